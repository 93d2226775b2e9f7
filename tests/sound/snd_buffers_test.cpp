// The buffer classes: the RIFF reader, the turn of duplicate buffers, filling and restoring.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dsound/config.h"
#include "platform/dsound/resource.h"
#include "platform/journal.h"
#include "sound/snd_buffers.h"
#include "sound/snd_main.h"
#include "support/sound_fixture.h"
#include "app/shell/app_callbacks.h"
#include "platform/text.h"

namespace {

using sndtest::MakeWav;
using sndtest::SoundTest;
using sndtest::WavShape;

// Each case builds an image with MakeWav. A well-formed one must give its format tag and its four
// data bytes, and a malformed one must fail and leave no format.
TEST(WaveReader, ReadsTheFormatAndDataOfWellFormedFiles) {
  struct Case {
    const char* what;
    WavShape desc;
    bool ok;
    WORD tag;
  };
  WavShape pcm;
  pcm.data = {1, 2, 3, 4};
  WavShape list = pcm;
  list.listBefore = true;
  WavShape adpcm = pcm;
  adpcm.tag = 2;
  adpcm.extra = {9, 9, 9, 9};
  // A 14-byte fmt chunk is refused.
  WavShape shortFmt = pcm;
  shortFmt.fmtSize = 14;
  WavShape noData = pcm;
  noData.noData = true;
  WavShape badExtra = adpcm;
  badExtra.fmtSize = 19;  // claims 4 extra bytes but holds 1
  const Case cases[] = {{"pcm", pcm, true, 1},         {"list chunk before fmt", list, true, 1},
                        {"non-pcm extra", adpcm, true, 2}, {"fmt of 14 bytes", shortFmt, false, 0},
                        {"no data chunk", noData, false, 0}, {"extra bytes missing", badExtra, false, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MakeWav(c.desc);
    CWaveReader r;
    EXPECT_EQ(SUCCEEDED(r.OpenImage(image.data(), image.size())), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(r.GetFormat(), nullptr) << c.what;
      continue;
    }
    ASSERT_NE(r.GetFormat(), nullptr);
    EXPECT_EQ(r.GetFormat()->wFormatTag, c.tag) << c.what;
    EXPECT_EQ(r.GetSize(), 4u) << c.what;
    uint8_t buf[8] = {};
    DWORD n = 0;
    // Asking for 8 bytes gives the 4 that are there and still returns S_OK, so a short read is not
    // an error.
    EXPECT_EQ(r.Read(buf, 8, &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 4);
    // Only the non-PCM case carries extra format bytes, and cbSize reports them: 4.
    if (c.tag == 2) {
      EXPECT_EQ(r.GetFormat()->cbSize, 4);
    }
  }
}

TEST(WaveReader, TruncatedAndForeignImagesGiveNoFormat) {
  WavShape s;
  s.data = std::vector<uint8_t>(100, 5);
  std::vector<uint8_t> image = MakeWav(s);
  // Cutting the image to each of these lengths, from empty up to 40 bytes, must make the open
  // fail.
  for (size_t cut : {size_t(0), size_t(4), size_t(11), size_t(20), size_t(40)}) {
    CWaveReader r;
    EXPECT_TRUE(FAILED(r.OpenImage(image.data(), cut))) << cut;
  }
  // A data chunk cut short gives what is there.
  CWaveReader r;
  // Dropping the last 10 bytes leaves 90 of the 100 data bytes, and GetSize reports those 90
  // rather than failing.
  ASSERT_EQ(r.OpenImage(image.data(), image.size() - 10), S_OK);
  EXPECT_EQ(r.GetSize(), 90u);
  // A RIFF image whose form type is "AVI " is refused even by a reader that has opened an image
  // before.
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
  EXPECT_TRUE(FAILED(r.OpenImage(junk.data(), junk.size())));
}

// When no file has the name, Open finds the image registered under type WAVE. Clear removes it so
// that it does not reach later tests.
TEST(WaveReader, AFileThatDoesNotExistIsLookedUpAmongTheResources) {
  WavShape s;
  s.data = {7, 7};
  plat::res::Register(u"beep", u"WAVE", MakeWav(s));
  CWaveReader r;
  EXPECT_EQ(r.Open(u"beep"), S_OK);
  EXPECT_EQ(r.GetSize(), 2u);
  EXPECT_TRUE(FAILED(r.Open(u"nothing")));
  plat::res::Clear();
}

class BufferTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(dev->Init(g_main_hwnd, DSSCL_PRIORITY, nullptr), S_OK);
  }
  // The sound is deleted before the device is reset, so its buffers go before the device that made
  // them.
  void TearDown() override {
    delete sound;
    sound = nullptr;
    dev.reset();
    SoundTest::TearDown();
  }
  // The sound is mono PCM at 22050 Hz with `bits` per sample and `count` buffers.
  CSound* Make(const std::vector<uint8_t>& pcm, WORD bits, DWORD flags, DWORD count) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 22050u * (bits / 8), WORD(bits / 8), bits, 0};
    CSound* s = nullptr;
    EXPECT_EQ(dev->CreateFromMemory(&s, pcm.data(), DWORD(pcm.size()), &f, flags, DS3DALG_DEFAULT, count), S_OK);
    return s;
  }
  std::unique_ptr<CSoundDevice> dev = std::make_unique<CSoundDevice>();
  CSound* sound = nullptr;
};

TEST_F(BufferTest, BuffersAreHandedOutInTurn) {
  sound = Make(std::vector<uint8_t>(2000, 1), 16, 0, 3);
  std::vector<int> picks;
  for (int i = 0; i < 4; ++i) {
    LPDIRECTSOUNDBUFFER b = sound->PickBuffer();
    picks.push_back(sound->IndexOf(b));
    b->Play(0, 0, DSBPLAY_LOOPING);
  }
  // With three buffers the turn starts after buffer 0, giving 1, 2, 0, and the fourth pick wraps
  // to 1, which was still playing.
  EXPECT_EQ(picks, (std::vector<int>{1, 2, 0, 1}));
  DWORD status = 0;
  sound->GetBuffer(1)->GetStatus(&status);  // stopped to be handed out, then played again above
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  // Index 3 is past the three buffers, so it gives null.
  EXPECT_EQ(sound->GetBuffer(3), nullptr);
}

TEST_F(BufferTest, ShortDataIsPaddedWithSilenceOfItsKind) {
  WAVEFORMATEX f8{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwBufferBytes = 10;
  d.lpwfxFormat = &f8;
  LPDIRECTSOUNDBUFFER b = nullptr;
  ASSERT_EQ(dev->Get()->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  CWaveReader* reader = new CWaveReader;
  const uint8_t data[3] = {1, 2, 3};
  reader->OpenMemory(data, 3, &f8);
  CSound padded(&b, 10, reader, 1, 0);
  // Three bytes fill a 10-byte 8-bit buffer, and the rest is 128, which is 8-bit silence.
  EXPECT_EQ(plat::ds::BufferBytes(b), (std::vector<uint8_t>{1, 2, 3, 128, 128, 128, 128, 128, 128, 128}));
  // Filling with repeat set copies the data again and again until the buffer is full: 1, 2, 3, 1,
  // 2, 3, 1, 2, 3, 1.
  padded.FillBuffer(b, true);
  EXPECT_EQ(plat::ds::BufferBytes(b), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1}));
}

TEST_F(BufferTest, ALostBufferIsRefilledFromTheSoundsOwnCopy) {
  std::vector<uint8_t> pcm(400, 9);
  sound = Make(pcm, 16, 0, 1);
  // The caller's bytes are zeroed, so the 9s seen after Play can only come from the copy that the
  // sound keeps.
  pcm.assign(400, 0);  // the loader's block is gone
  plat::ds::LoseAllBuffers();
  EXPECT_EQ(sound->Play(0, 0, 0, -1, 0, 0), DS_OK);
  EXPECT_EQ(plat::ds::BufferBytes(sound->GetBuffer(0)), std::vector<uint8_t>(400, 9));
}

TEST_F(BufferTest, RestoringGivesUpAfterABoundedNumberOfAttempts) {
  sound = Make(std::vector<uint8_t>(100, 1), 16, 0, 1);
  plat::ds::LoseAllBuffers();
  // Every Restore now fails. The counters are reset so that RestoreCalls counts only the attempts
  // of the next call.
  plat::ds::SetRestoreFailures(-1);
  plat::ds::ResetCounters();
  bool restored = true;
  EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(0), &restored), DSERR_BUFFERLOST);
  EXPECT_FALSE(restored);
  EXPECT_EQ(plat::ds::RestoreCalls(), CSound::kMaxRestoreAttempts);
  EXPECT_TRUE(m_log->Contains("restore gave up"));
  // Three failures are within the limit: S_OK here shows that kMaxRestoreAttempts is at least 4.
  plat::ds::SetRestoreFailures(3);
  EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(0), &restored), S_OK);
  EXPECT_TRUE(restored);
  // The buffer is no longer lost, so the call gives S_FALSE and reports that nothing was restored.
  EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(0), &restored), S_FALSE);  // not lost
  EXPECT_FALSE(restored);
}

TEST_F(BufferTest, EffectsBuffersAreMadeOneByOneOthersAreDuplicated) {
  WavShape s;
  s.data = std::vector<uint8_t>(100, 3);
  sndtest::WriteBytes(File("a.wav"), MakeWav(s));
  const std::u16string path = plat::Utf8ToUtf16(File("a.wav"));
  // For three buffers, plain flags give one create and two duplicates. With CTRLFX each buffer is
  // created on its own, because duplicating an effects buffer is refused. The journal is cleared
  // so that each pass counts only its own calls.
  for (DWORD flags : {DWORD(0), DSBCAPS_CTRLFX}) {
    plat::JournalClear();
    CSound* made = nullptr;
    ASSERT_EQ(dev->CreateFromFile(&made, path.c_str(), flags, DS3DALG_DEFAULT, 3), S_OK);
    int creates = 0, dups = 0;
    for (const std::string& e : plat::JournalEntries()) {
      creates += e.rfind("ds:CreateSoundBuffer", 0) == 0;
      dups += e.rfind("ds:DuplicateSoundBuffer", 0) == 0;
    }
    EXPECT_EQ(creates, flags ? 3 : 1);
    EXPECT_EQ(dups, flags ? 0 : 2);
    delete made;
  }
  plat::ds::SetVirtualizationUnavailable(true);
  CSound* made = nullptr;
  // With virtualization unavailable, asking for full HRTF gives DS_NO_VIRTUALIZATION instead of
  // S_OK.
  EXPECT_EQ(dev->CreateFromFile(&made, path.c_str(), DSBCAPS_CTRL3D, DS3DALG_HRTF_FULL, 1), DS_NO_VIRTUALIZATION);
  delete made;
}

TEST_F(BufferTest, A3DPlayWithARecordTheBufferRefusesDoesNotPlay) {
  sound = Make(std::vector<uint8_t>(100, 1), 16, DSBCAPS_CTRL3D, 1);
  // A zeroed record has dwSize 0, which a 3D buffer refuses. The play must fail and leave the
  // sound not playing.
  DS3DBUFFER zero{};
  EXPECT_TRUE(FAILED(sound->Play3D(&zero, 0, 0, 0, 0, 0)));
  EXPECT_FALSE(sound->IsPlaying());
}

}  // namespace
