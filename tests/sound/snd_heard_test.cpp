// What is heard, measured in the mix written to a WAV file (frequency and level per window): streams
// refilled by turns of a second or more, chained Ogg files whose second link changes its format,
// the listener around a statistics call, notes whose sample was deleted, and long sample names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "gfx/g_hdwset.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "support/sound_fixture.h"
#include "app/script/LuaF_snd.h"
#include "app/resources/res_mngr.h"

namespace {

using namespace sndtest;

class HeardMix : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    UseMixFile();
    CreateDevice();
    m_t0 = plat::ClockNow();
    g_hdw_set.fx = 1;  // the resource table loads effects only when they are switched on
    g_hdw_set.fx_vol = 100;
  }
  void TearDown() override {
    G_ResourceTable().DeleteAll();
    SoundTest::TearDown();
  }
  // Seconds of output so far: the mix file starts with the device.
  double Now() const { return plat::ClockNow() - m_t0; }
  // A mono tone of 22050 Hz as a WAV file "<name>.wav".
  void ToneWav(const std::string& name, double seconds, double hz) {
    WavShape s;
    s.data = SinePcm(int(22050 * seconds), 1, 22050, hz, 12000);
    WriteBytes(File(name + ".wav"), MakeWav(s));
  }
  double m_t0 = 0;
};

// ---- streams and long turns ------------------------------------------------------------------------

constexpr double kTones[6] = {300, 450, 600, 800, 1000, 1250};

// Half a second of each tone in turn: which one sounds tells where the stream is.
std::vector<int16_t> Tones(int count) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < count; ++i) {
    const std::vector<int16_t> t = SineSamples(22050, 1, 44100, kTones[i], 12000);
    pcm.insert(pcm.end(), t.begin(), t.end());
  }
  return pcm;
}

// The tone heard at t seconds after the start of a stream refilled at every turn of `turn` seconds
// (one second or more): after each refill the buffer holds the next second from where the stream
// should be, and a turn longer than that second hears the buffer again.
int ExpectedTone(double t, double turn) {
  const double k = std::floor(t / turn + 1e-9);
  const double pos = k * turn + std::fmod(t - k * turn, 1.0);
  return int(std::floor(pos / 0.5 + 1e-9)) % 6;
}

// Checks every 0.1 s window of the heard stretch [from, to) (times after the note's start) whose
// expected tone does not change inside it.
void ExpectTones(const std::vector<int16_t>& mix, double start, double from, double to, double turn,
                 const std::string& what) {
  int checked = 0, wrong = 0;
  for (double c = from + 0.05; c + 0.05 <= to; c += 0.1) {
    const int tone = ExpectedTone(c, turn);
    if (ExpectedTone(c - 0.045, turn) != tone || ExpectedTone(c + 0.045, turn) != tone) continue;
    const Heard h = Measure(mix, 0, start + c - 0.04, start + c + 0.04);
    ++checked;
    if (std::abs(h.hz - kTones[tone]) > 0.06 * kTones[tone] || h.rms < 4000) {
      if (++wrong <= 5)
        ADD_FAILURE() << what << ": at " << c << " s heard " << h.hz << " Hz (rms " << h.rms << "), expected "
                      << kTones[tone] << " Hz";
    }
  }
  EXPECT_GT(checked, int((to - from) * 5)) << what;
  EXPECT_EQ(wrong, 0) << what;
}

TEST_F(HeardMix, AStreamKeepsItsPlaceWithTurnsOfASecondOrMore) {
  WriteBytes(File("six.ogg"), MakeOgg(Tones(6), 1, 44100));
  ASSERT_GE(Load("six", "six", DSBCAPS_CTRLVOLUME, true), 0);
  struct Run {
    double turn, start;
  };
  std::vector<Run> runs;
  for (double turn : {1.0, 1.3, 2.0}) {
    const uint32_t id = g_track.AddNote2D("six", 0, 1, 1.0f, -1, 0);
    Turn(float(turn));  // the note starts
    runs.push_back({turn, Now()});
    for (int i = 0; i < 6; ++i) Turn(float(turn));
    EXPECT_TRUE(g_track.IsPlaying(id)) << turn;
    g_track.StopNote(id);
    Turn(0.1f);
    ASSERT_EQ(g_track.FindNote(id), -1);
  }
  const std::vector<int16_t> mix = Mix();
  for (const Run& r : runs)
    ExpectTones(mix, r.start, 0.0, 6 * r.turn, r.turn, "turns of " + std::to_string(r.turn) + " s");
}

TEST_F(HeardMix, AStreamThatDoesNotLoopEndsWithTurnsOfTwoSeconds) {
  WriteBytes(File("five.ogg"), MakeOgg(Tones(5), 1, 44100));  // 2.5 s
  ASSERT_GE(Load("five", "five", DSBCAPS_CTRLVOLUME, true), 0);
  const uint32_t id = g_track.AddNote2D("five", 0, 0, 1.0f, -1, 0);
  Turn(2.0f);
  const double start = Now();
  int turns = 0;
  while (g_track.FindNote(id) != -1 && turns < 10) {
    Turn(2.0f);
    ++turns;
  }
  EXPECT_LE(turns, 2) << "the end of the stream was heard after 2.5 s";
  const std::vector<int16_t> mix = Mix();
  ExpectTones(mix, start, 0.0, 2.5, 2.0, "a stream of 2.5 s");
}

// ---- chained Ogg files ---------------------------------------------------------------------------

std::vector<uint8_t> Chain(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(HeardMix, AChainedOggIsHeardUpToTheLinkThatChangesItsFormat) {
  struct Case {
    const char* name;
    int channels1, rate1, channels2, rate2;
    double seconds1, seconds2;
    double heard;  // seconds: the first link alone, or both when they share their format
  } cases[] = {
      {"rate", 1, 8000, 1, 44100, 1.5, 3.0, 1.5},
      {"chan", 2, 44100, 1, 44100, 1.5, 3.0, 1.5},
      {"same", 1, 44100, 1, 44100, 1.5, 1.0, 2.5},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> ogg = Chain(
        MakeOgg(SineSamples(int(c.rate1 * c.seconds1), c.channels1, c.rate1, 500, 12000), c.channels1, c.rate1, 11),
        MakeOgg(SineSamples(int(c.rate2 * c.seconds2), c.channels2, c.rate2, 1500, 12000), c.channels2, c.rate2, 22));
    for (bool streamed : {false, true}) {
      const std::string name = std::string(c.name) + (streamed ? "_s" : "_w");
      const std::string what = name;
      WriteBytes(File(name + ".ogg"), ogg);
      const int slot = Load(name.c_str(), name.c_str(), DSBCAPS_CTRLVOLUME, streamed);
      ASSERT_GE(slot, 0) << what;
      EXPECT_NEAR(g_snd.Sample(slot)->duration, c.heard, 0.01) << what;
      const uint32_t id = g_track.AddNote2D(name.c_str(), 0, 0, 1.0f, -1, 0);
      Turn(0.1f);
      const double start = Now();
      while (g_track.FindNote(id) != -1 && Now() - start < c.heard + 3.0) Turn(0.1f);
      EXPECT_LT(Now() - start, c.heard + 1.0) << what << ": the note ends after what is heard";
      const std::vector<int16_t> mix = Mix();
      for (double t = 0.05; t + 0.1 < c.heard; t += 0.1) {
        const Heard h = Measure(mix, 0, start + t, start + t + 0.08);
        const double want = t < c.seconds1 - 0.05 ? 500 : t > c.seconds1 + 0.05 ? 1500 : 0;
        if (want == 0) continue;
        EXPECT_NEAR(h.hz, want, want * 0.06) << what << " at " << t;
        EXPECT_GT(h.rms, 4000) << what << " at " << t;
      }
      // Afterwards no tone: the second link of another format is never heard.
      for (double t = c.heard + 0.1; t + 0.1 < Now() - start; t += 0.1)
        EXPECT_EQ(Measure(mix, 0, start + t, start + t + 0.08).hz, 0) << what << " at " << t;
      g_snd.FreeSample(slot);
    }
  }
}

// A whole-loaded Ogg is as long as what decodes, whatever its last page claims.
TEST_F(HeardMix, AWholeLoadedOggTrustsNoClaimedLength) {
  std::vector<uint8_t> ogg = MakeOgg(SineSamples(22050, 1, 44100, 500, 12000), 1, 44100);
  // The last page's granule position (bytes 6..13 of its header) claims 2^27 - 1000 frames.
  size_t last = 0;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i)
    if (ogg[i] == 'O' && ogg[i + 1] == 'g' && ogg[i + 2] == 'g' && ogg[i + 3] == 'S') last = i;
  const uint64_t claimed = (uint64_t(1) << 27) - 1000;
  for (int b = 0; b < 8; ++b) ogg[last + 6 + size_t(b)] = uint8_t(claimed >> (8 * b));
  // The page's checksum (bytes 22..25) no longer matches: vorbisfile would skip the page. Recompute it.
  auto crc = [](const uint8_t* p, size_t n) {
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) {
      r ^= uint32_t(p[i]) << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
    }
    return r;
  };
  for (int b = 0; b < 4; ++b) ogg[last + 22 + size_t(b)] = 0;
  const uint32_t sum = crc(ogg.data() + last, ogg.size() - last);
  for (int b = 0; b < 4; ++b) ogg[last + 22 + size_t(b)] = uint8_t(sum >> (8 * b));
  WriteBytes(File("claim.ogg"), ogg);
  const int slot = Load("claim", "claim", DSBCAPS_CTRLVOLUME, false);
  ASSERT_GE(slot, 0);
  EXPECT_LT(g_snd.Sample(slot)->duration, 1.0f);
  const uint32_t id = g_track.AddNote2D("claim", 0, 0, 1.0f, -1, 0);
  Turn(0.1f);
  const double start = Now();
  for (int i = 0; i < 8; ++i) Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(id), -1);
  const std::vector<int16_t> mix = Mix();
  EXPECT_NEAR(Measure(mix, 0, start + 0.1, start + 0.4).hz, 500, 30);
  EXPECT_EQ(Measure(mix, 0, start + 0.6, start + 0.8).rms, 0);
}

// ---- the listener and the statistics -------------------------------------------------------------

TEST_F(HeardMix, TheHardwareStatisticsDoNotUndoAListenerMoveThatIsStillPending) {
  ToneWav("bee", 2.0, 440);
  ASSERT_GE(Load("bee", "bee", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME), 0);
  ASSERT_NE(g_snd.Listener(), nullptr);
  g_track.AddNote3D("bee", 0, 1, 0, 0, 0, 0, 0, 0);
  Turn(0.1f);
  Turn(0.1f);
  const double centred = Now();
  g_track.SetListenerPosition(-4, 0, 0);  // the note is now on the listener's right
  EXPECT_NE(SCR_Snd_StatsHdw().find("Listener \n...... vPosition[0.000000;0.000000;0.000000]"), std::string::npos);
  Turn(0.1f);
  const double moved = Now();
  Turn(0.3f);
  const std::vector<int16_t> mix = Mix();
  const Heard l0 = Measure(mix, 0, centred - 0.09, centred), r0 = Measure(mix, 1, centred - 0.09, centred);
  EXPECT_NEAR(l0.rms, r0.rms, r0.rms * 0.01);
  const Heard l = Measure(mix, 0, moved + 0.05, moved + 0.25), r = Measure(mix, 1, moved + 0.05, moved + 0.25);
  EXPECT_GT(r.rms, 3.0 * l.rms) << "left " << l.rms << " right " << r.rms;
  // Without a move pending, the statistics keep what they read.
  SCR_Snd_StatsHdw();
  EXPECT_EQ(g_snd.m_listenerRecord.vPosition.x, -4.0f);
}

// ---- notes of deleted samples --------------------------------------------------------------------

TEST_F(HeardMix, ALoopingNoteEndsWhenItsSampleIsDeleted) {
  ToneWav("loop", 0.5, 440);
  ASSERT_NE(G_ResourceTable().AddSound("cvol", "loop", u"loop", 1, 1, 100), 0u);
  G_ResourceTable().LoadDeviceObjects();
  const uint32_t id = g_track.AddNote2D("loop", 0, 1, 1.0f, -1, 0);
  for (int i = 0; i < 10; ++i) Turn(0.1f);  // past its half second: only the loop keeps it
  EXPECT_TRUE(g_track.IsPlaying(id));
  const double before = Now();
  G_ResourceTable().ReleaseDeviceObjects(true);  // _Sys.Res_Delete
  EXPECT_FALSE(g_track.IsPlaying(id));
  Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(id), -1);
  Turn(0.2f);
  const std::vector<int16_t> mix = Mix();
  EXPECT_NEAR(Measure(mix, 0, before - 0.3, before).hz, 440, 25);
  EXPECT_EQ(Measure(mix, 0, before + 0.01, Now()).rms, 0);
}

// ---- WAV files asked to stream -------------------------------------------------------------------

// Only Ogg files stream: a WAV declared with "stream" is played whole, and the log says so, instead
// of a note that plays a buffer nothing fills.
TEST_F(HeardMix, AWavDeclaredToStreamIsHeardWholeAndTheLogSaysItDoesNotStream) {
  ToneWav("music", 1.5, 440);
  g_hdw_set.music = 1;  // music is loaded only when it is switched on
  g_hdw_set.music_vol = 100;
  ASSERT_NE(G_ResourceTable().AddSound("stream music cvol", "music", u"music", 1, 1, 10), 0u);
  G_ResourceTable().LoadDeviceObjects();
  const int slot = g_snd.FindSample("music");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_snd.Sample(slot)->streamed, 0);
  EXPECT_TRUE(m_log->Contains("music.wav - WAV files do not stream; the sample is loaded whole.\n")) << m_log->Text();
  EXPECT_FALSE(m_log->Contains("eRR:")) << m_log->Text();
  const uint32_t id = g_track.AddNote2D("music", 0, 0, 1.0f, -1, 0);
  Turn(0.1f);
  const double start = Now();
  for (int i = 0; i < 20; ++i) Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(id), -1) << "the note ends with its sample";
  const std::vector<int16_t> mix = Mix();
  for (double t : {0.1, 0.7, 1.2}) {
    const Heard h = Measure(mix, 0, start + t, start + t + 0.2);
    EXPECT_NEAR(h.hz, 440, 25) << t;
    EXPECT_GT(h.rms, 4000) << t;
  }
  EXPECT_EQ(Measure(mix, 0, start + 1.7, start + 1.9).rms, 0);
}

// ---- sample names --------------------------------------------------------------------------------

TEST_F(HeardMix, SampleNamesAreRefusedWhenTooLongAndHeardUpToTheLongestThatFits) {
  ToneWav("tone", 1.0, 440);
  for (size_t length : {size_t(128), size_t(131), size_t(200)}) {
    const std::string name(length, 'n');
    m_log->Mark();
    EXPECT_EQ(G_ResourceTable().AddSound("cvol", name.c_str(), u"tone", 1, 1, 100), 0u) << length;
    EXPECT_TRUE(m_log->Contains("sound resource name of " + std::to_string(length) + " characters refused")) << length;
    int slot = -1;
    EXPECT_NE(g_snd.LoadSample(&slot, name.c_str(), 1, u"tone", DSBCAPS_CTRLVOLUME, false, false, 1, 100, 0), 0);
    EXPECT_EQ(g_track.AddNote2D(name.c_str(), 0, 0, 1.0f, -1, 0), 0u) << length;
  }
  // Declared, loaded and deleted again and again: the name always finds its slot, which is freed.
  const std::string longest(SND_MAX_NAME_LENGTH, 'x');
  for (int round = 0; round < SND_MAX_SAMPLES + 2; ++round) {
    ASSERT_NE(G_ResourceTable().AddSound("cvol", longest.c_str(), u"tone", 1, 1, 100), 0u) << round;
    ASSERT_EQ(G_ResourceTable().LoadDeviceObjects(), 0) << round;
    G_ResourceTable().ReleaseDeviceObjects(true);
  }
  EXPECT_EQ(SCR_Snd_StatsTime(), "FOUND 0 SAMPLES - TOTAL MEM:0 TIME:0.000000\n");
  ASSERT_NE(G_ResourceTable().AddSound("cvol", longest.c_str(), u"tone", 1, 1, 100), 0u);
  ASSERT_EQ(G_ResourceTable().LoadDeviceObjects(), 0);
  const uint32_t id = g_track.AddNote2D(longest.c_str(), 0, 0, 1.0f, -1, 0);
  ASSERT_NE(id, 0u);
  Turn(0.1f);
  const double start = Now();
  EXPECT_TRUE(g_track.IsPlaying(id));
  Turn(0.3f);
  EXPECT_NEAR(Measure(Mix(), 0, start + 0.05, start + 0.25).hz, 440, 25);
}

}  // namespace
