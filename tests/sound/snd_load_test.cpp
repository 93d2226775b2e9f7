// Sample loading: WAV and Ogg files, archives, the 3D fall-back, slots, reloads and bad files.
#include <gtest/gtest.h>

#include "base/s_file.h"
#include "platform/dsound/config.h"
#include "sound/snd_main.h"
#include "support/sound_fixture.h"
#include "support/mf_writer.h"
#include "app/shell/app_callbacks.h"

namespace {

using namespace sndtest;

class LoadTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    CreateDevice();
  }
  void WriteWav(const std::string& name, uint16_t channels = 1, uint16_t tag = 1, int frames = 2205) {
    WavShape s;
    s.channels = channels;
    s.tag = tag;
    s.data = SinePcm(frames, channels, 22050, 440);
    WriteBytes(File(name), MakeWav(s));
  }
  void WriteOgg(const std::string& name, double seconds, int channels = 2) {
    WriteBytes(File(name), MakeOgg(SineSamples(int(44100 * seconds), channels, 44100, 330), channels, 44100));
  }
};

TEST_F(LoadTest, AWavOnDiskLoadsWithItsDurationAndBuffers) {
  WriteWav("boom.wav");
  const int slot = Load("Boom", "boom", DSBCAPS_CTRLVOLUME, false, 3);
  ASSERT_EQ(slot, 0);
  const SndSample* s = g_snd.Sample(slot);
  EXPECT_STREQ(s->name, "Boom");
  EXPECT_NEAR(s->duration, 0.1f, 1e-6f);
  EXPECT_EQ(s->sound->Count(), 3u);
  EXPECT_EQ(s->creation_flags, DSBCAPS_CTRLVOLUME);
  EXPECT_EQ(g_snd.FindSample("boom"), 0);
  EXPECT_EQ(g_snd.FindSampleExact("boom"), -1);
  EXPECT_EQ(Load("boom", "boom", 0), 1);  // another name, another slot
  EXPECT_EQ(g_snd.FindSample("BOOM"), 0);
  EXPECT_EQ(g_snd.FindSampleExact("boom"), 1);
}

TEST_F(LoadTest, AnOggIsDecodedWholeWithTheStreamsFormat) {
  WriteOgg("tune.ogg", 0.5);
  const int slot = Load("tune", "tune", DSBCAPS_CTRLVOLUME);
  ASSERT_GE(slot, 0);
  const SndSample* s = g_snd.Sample(slot);
  EXPECT_NEAR(s->duration, 0.5f, 0.01f);
  std::vector<int16_t> ref = DecodeOgg(ReadBytes(File("tune.ogg")));
  std::vector<uint8_t> bytes = plat::ds::BufferBytes(s->sound->GetBuffer(0));
  ASSERT_EQ(bytes.size(), ref.size() * 2);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(int16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8), ref[i]) << i;
}

TEST_F(LoadTest, AnOggInAnArchiveIsLoadedFromTheEntry) {
  std::vector<uint8_t> ogg = MakeOgg(SineSamples(22050, 1, 44100, 200), 1, 44100);
  ASSERT_TRUE(testsupport::MfWrite(File("snd.mf"), {testsupport::MfFile(u"packed.ogg", std::string(ogg.begin(), ogg.end()))}));
  ASSERT_TRUE(FileSearch().AddMultiFile(u"snd.mf"));
  const int slot = Load("packed", "packed", 0);
  ASSERT_GE(slot, 0);
  EXPECT_NEAR(g_snd.Sample(slot)->duration, 0.5f, 0.01f);
  // Streamed from the archive: the encoded entry stays in memory.
  const int streamed = Load("packed2", "packed", 0, true);
  ASSERT_GE(streamed, 0);
  EXPECT_EQ(g_snd.Sample(streamed)->streamed, 0);  // half a second: too short to stream
  FileSearch().RemovePath(u"snd.mf");
}

// WAV files are read from disk only. Where none is on disk the load's line says so (and that an
// archive's copy is not read) instead of calling the file damaged; a load the Ogg rescues logs nothing.
TEST_F(LoadTest, AWavNotOnDiskIsReportedAsLookedForOnDiskOnly) {
  WavShape shape;
  shape.data = SinePcm(2205, 1, 22050, 440);
  const std::vector<uint8_t> wav = MakeWav(shape);
  const std::vector<uint8_t> ogg = MakeOgg(SineSamples(22050, 1, 44100, 200), 1, 44100);
  ASSERT_TRUE(testsupport::MfWrite(File("pack.mf"), {testsupport::MfFile(u"inpack.wav", std::string(wav.begin(), wav.end())),
                                                     testsupport::MfFile(u"oggpack.ogg", std::string(ogg.begin(), ogg.end()))}));
  ASSERT_TRUE(FileSearch().AddMultiFile(u"pack.mf"));
  WriteBytes(File("broken.wav"), std::vector<uint8_t>(wav.begin(), wav.begin() + 30));
  struct Case {
    const char* file;
    bool loads;
    const char* line;  // expected in the log ("" : no error line at all)
  } cases[] = {
      {"inpack", false, " load snd inpack.wav - no WAV file on disk (WAV files are looked for on disk only; the one in an archive is not read).\n"},
      {"nowhere", false, " load snd nowhere.wav - no WAV file on disk (WAV files are looked for on disk only).\n"},
      {"oggpack", true, ""},
      {"broken", false, "Invalid wave file format."},
  };
  for (const Case& c : cases) {
    m_log->Mark();
    const int slot = Load(c.file, c.file, DSBCAPS_CTRLVOLUME);
    EXPECT_EQ(slot >= 0, c.loads) << c.file;
    const std::string log = m_log->Text();
    if (*c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.file << ":\n" << log;
    } else {
      EXPECT_EQ(log.find("eRR"), std::string::npos) << c.file << ":\n" << log;
    }
    if (c.file != std::string("broken")) {
      EXPECT_EQ(log.find("Invalid wave file format"), std::string::npos) << c.file << ":\n" << log;
    }
  }
  FileSearch().RemovePath(u"pack.mf");
}

// Every sample must be PCM: the line speaks of 3D control only for a sample that asked for it, and
// says it once (a 3D sample is not made again as 2D from a file no sample can be made of).
TEST_F(LoadTest, AWavThatIsNotPcmFailsWithoutTryingTheOgg) {
  WriteWav("odd.wav", 1, 3);
  WriteOgg("odd.ogg", 0.5);
  struct Case {
    DWORD flags;
    const char* line;
  } cases[] = {
      {0, "Wave file must be PCM.\n"},
      {DSBCAPS_CTRL3D, "Wave file must be PCM for 3D control.\n"},
  };
  for (const Case& c : cases) {
    m_log->Mark();
    EXPECT_EQ(Load("odd", "odd", c.flags), -1);
    const std::string log = m_log->Text();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("must be PCM"), log.rfind("must be PCM")) << "said once:\n" << log;
    EXPECT_EQ(g_snd.FindSample("odd"), -1);
    EXPECT_STREQ(g_snd.Sample(0)->name, "");
  }
}

// A stereo file declared 3D loads as a 2D sample, and the log says so in an information line, not
// in an error about a load that then succeeded.
TEST_F(LoadTest, A3DSampleFromAStereoWavFallsBackTo2D) {
  WriteWav("wide.wav", 2);
  const int slot = Load("wide", "wide", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(m_log->Contains("wide.wav - Wave file must be mono for 3D control; loaded as a 2D sound.\n"))
      << m_log->Text();
  EXPECT_FALSE(m_log->Contains("eRR")) << m_log->Text();
  EXPECT_EQ(g_snd.Sample(slot)->is3d, 0);
  EXPECT_EQ(g_snd.Sample(slot)->creation_flags, DSBCAPS_CTRLVOLUME);
  WriteWav("mono.wav", 1);
  const int mono = Load("mono", "mono", DSBCAPS_CTRL3D);
  ASSERT_GE(mono, 0);
  EXPECT_EQ(g_snd.Sample(mono)->is3d, 1);
}

TEST_F(LoadTest, BadFilesGetALogLineAndLeaveTheSlotFree) {
  WavShape s;
  s.data = SinePcm(100, 1, 22050, 440);
  std::vector<uint8_t> wav = MakeWav(s);
  wav.resize(30);
  WriteBytes(File("cut.wav"), wav);
  std::vector<uint8_t> ogg = MakeOgg(SineSamples(44100, 1, 44100, 200), 1, 44100);
  std::vector<uint8_t> cutOgg(ogg.begin(), ogg.begin() + 60);
  WriteBytes(File("cutogg.ogg"), cutOgg);
  std::vector<uint8_t> garbage(500, 0x41);
  WriteBytes(File("junk.ogg"), garbage);
  for (const char* name : {"cut", "cutogg", "junk", "missing"}) {
    m_log->Mark();
    EXPECT_EQ(Load(name, name, 0), -1) << name;
    EXPECT_EQ(g_snd.FindSample(name), -1) << name;
  }
  EXPECT_EQ(g_snd.FindFreeSlot(), 0);
}

// A whole Ogg stream that holds no sample at all is no sound: the load fails and the slot stays free.
TEST_F(LoadTest, AnOggOfNoSamplesIsRefused) {
  WriteBytes(File("silent.ogg"), MakeOgg({}, 1, 44100));
  EXPECT_EQ(Load("silent", "silent", 0), -1);
  EXPECT_EQ(g_snd.FindSample("silent"), -1);
  EXPECT_EQ(g_snd.FindFreeSlot(), 0);
}

TEST_F(LoadTest, TheSlotsRunOutAtTheHundredAndTwentyNinthSample) {
  WriteWav("s.wav", 1, 1, 10);
  for (int i = 0; i < SND_MAX_SAMPLES; ++i) ASSERT_EQ(Load(("s" + std::to_string(i)).c_str(), "s", 0), i);
  int slot = 0;
  EXPECT_EQ(g_snd.LoadSample(&slot, "one more", 1, u"s", 0, false, false, 1, 10, 0), 1);
  EXPECT_EQ(slot, -1);
}

TEST_F(LoadTest, LoadingTheSameNameAgainReusesTheSlotAndRestoresItsPositions) {
  WriteWav("loop.wav", 1, 1, 22050);
  const int slot = Load("loop", "loop", DSBCAPS_CTRLVOLUME);
  SndPlayBlock b{};
  b.play_flags = DSBPLAY_LOOPING;
  b.frequency = -1;
  ASSERT_EQ(g_snd.PlaySample(slot, b, 0), DS_OK);
  Turn(0.25f);
  g_snd.SavePlayPositions();
  EXPECT_EQ(g_snd.Sample(slot)->restore_flags[0], 1);
  EXPECT_EQ(g_snd.Sample(slot)->saved_positions[0], 5512 * 2);
  EXPECT_EQ(Load("loop", "loop", DSBCAPS_CTRLVOLUME), slot);
  DWORD play = 0;
  g_snd.Sample(slot)->sound->GetBuffer(0)->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 5512u * 2);
}

TEST_F(LoadTest, WithoutADeviceNothingLoads) {
  WriteWav("x.wav");
  g_snd.DestroyDevice();
  EXPECT_EQ(Load("x", "x", 0), -1);
  plat::ds::SetDefaultCreateFails(true);
  g_snd.CreateDevice(g_main_hwnd, 0);
  EXPECT_TRUE(m_log->Contains("Error creating sound device \n"));
  EXPECT_EQ(Load("x", "x", 0), -1);
}

TEST_F(LoadTest, AStreamedOggOfSeveralSecondsKeepsItsEncodedFile) {
  WriteOgg("music.ogg", 3.0);
  const int slot = Load("music", "music", DSBCAPS_CTRLVOLUME, true);
  ASSERT_GE(slot, 0);
  const SndSample* s = g_snd.Sample(slot);
  EXPECT_EQ(s->streamed, 1);
  ASSERT_NE(s->stream_buffer, nullptr);
  EXPECT_NEAR(s->duration, 3.0f, 0.01f);
  EXPECT_EQ(plat::ds::BufferBytes(s->sound->GetBuffer(0)).size(), 44100u * 4);
  // The buffer starts filled with the stream's first second.
  std::vector<int16_t> ref = DecodeOgg(ReadBytes(File("music.ogg")));
  std::vector<uint8_t> bytes = plat::ds::BufferBytes(s->sound->GetBuffer(0));
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(int16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8), ref[i]) << i;
}

}  // namespace
