// The DirectSound stand-in on its own: bytes, cursors on the clock, locks, ranges, duplicates, 3D
// with deferred settings, loss and restore, released objects, and the mix in a WAV file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/dsound/config.h"
#include "platform/dsound/dsound.h"
#include "support/sound_fixture.h"
#include "app/shell/app_callbacks.h"

namespace {

using sndtest::SoundTest;

class DsTest : public SoundTest {
 protected:
  virtual void ChooseOutput() {}
  void SetUp() override {
    SoundTest::SetUp();
    ChooseOutput();
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(g_main_hwnd, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    if (ds) ds->Release();
    SoundTest::TearDown();
  }
  // A buffer of `frames` frames of 16-bit mono (or stereo) at `rate`.
  LPDIRECTSOUNDBUFFER Make(DWORD flags, int frames, int channels = 1, DWORD rate = 44100, HRESULT* result = nullptr) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, WORD(channels), rate, rate * 2 * channels, WORD(2 * channels), 16, 0};
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = DWORD(frames * 2 * channels);
    d.lpwfxFormat = &f;
    LPDIRECTSOUNDBUFFER b = nullptr;
    HRESULT hr = ds->CreateSoundBuffer(&d, &b, nullptr);
    if (result) *result = hr;
    return b;
  }
  // The primary buffer with 3D control, the one the listener is asked from.
  LPDIRECTSOUNDBUFFER Primary3D() {
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    LPDIRECTSOUNDBUFFER primary = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    return primary;
  }
  static void Fill(LPDIRECTSOUNDBUFFER b, const std::vector<uint8_t>& bytes) {
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n, bytes.size());
    std::memcpy(p, bytes.data(), n);
    ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
  }
  static DWORD Cursor(LPDIRECTSOUNDBUFFER b) {
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    return play;
  }
  static DWORD Status(LPDIRECTSOUNDBUFFER b) {
    DWORD s = 0;
    b->GetStatus(&s);
    return s;
  }
  LPDIRECTSOUND8 ds = nullptr;
};

TEST_F(DsTest, CursorsFollowTheClockAtTheBuffersFrequency) {
  LPDIRECTSOUNDBUFFER b = Make(DSBCAPS_CTRLFREQUENCY, 44100);  // one second
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  plat::ClockAdvance(0.25);
  EXPECT_EQ(Cursor(b), 11025u * 2);
  DWORD play = 0, write = 0;
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(write, play + 441 * 2);  // 10 ms ahead
  ASSERT_EQ(b->SetFrequency(88200), DS_OK);
  plat::ClockAdvance(0.25);
  EXPECT_EQ(Cursor(b), 33075u * 2);
  // A buffer played once stops at its end, its cursor back at the start.
  plat::ClockAdvance(0.25);
  EXPECT_EQ(Status(b) & DSBSTATUS_PLAYING, 0u);
  EXPECT_EQ(Cursor(b), 0u);
  // A looping one wraps.
  ASSERT_EQ(b->SetFrequency(44100), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  plat::ClockAdvance(1.5);
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(Cursor(b), 22050u * 2);
  ASSERT_EQ(b->Stop(), DS_OK);
  plat::ClockAdvance(1.0);
  EXPECT_EQ(Cursor(b), 22050u * 2);
  b->Release();
}

TEST_F(DsTest, LocksWrapIntoASecondRegionAndAreChecked) {
  LPDIRECTSOUNDBUFFER b = Make(0, 100);  // 200 bytes
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(b->Lock(150, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 50u);
  EXPECT_EQ(n2, 50u);
  std::memset(p1, 1, n1);
  std::memset(p2, 2, n2);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  std::vector<uint8_t> bytes = plat::ds::BufferBytes(b);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[49], 2);
  EXPECT_EQ(bytes[50], 0);
  EXPECT_EQ(bytes[150], 1);
  EXPECT_EQ(bytes[199], 1);
  struct Case {
    DWORD offset, bytes;
    bool second;
    HRESULT expected;
  } cases[] = {{0, 0, true, DSERR_INVALIDPARAM},
               {0, 201, true, DSERR_INVALIDPARAM},
               {200, 1, true, DSERR_INVALIDPARAM},
               {150, 100, false, DSERR_INVALIDPARAM},
               {0, 200, false, DS_OK}};
  for (const Case& c : cases) {
    HRESULT hr = b->Lock(c.offset, c.bytes, &p1, &n1, c.second ? &p2 : nullptr, c.second ? &n2 : nullptr, 0);
    EXPECT_EQ(hr, c.expected) << c.offset << " " << c.bytes;
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    }
  }
  EXPECT_EQ(b->Unlock(p1, 10, nullptr, 0), DSERR_INVALIDPARAM);  // nothing is locked any more
  b->Release();
}

TEST_F(DsTest, VolumePanAndFrequencyKeepTheirRangesAndNeedTheirControls) {
  LPDIRECTSOUNDBUFFER all = Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 10);
  LPDIRECTSOUNDBUFFER none = Make(0, 10);
  EXPECT_EQ(all->SetVolume(0), DS_OK);
  EXPECT_EQ(all->SetVolume(-10000), DS_OK);
  EXPECT_EQ(all->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetPan(10000), DS_OK);
  EXPECT_EQ(all->SetPan(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetFrequency(0), DS_OK);
  EXPECT_EQ(all->SetFrequency(100), DS_OK);
  EXPECT_EQ(all->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetFrequency(200001), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetFrequency(0xFFFFFFFF), DSERR_INVALIDPARAM);
  LONG v = 1;
  EXPECT_EQ(all->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, -10000);
  EXPECT_EQ(none->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(none->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(none->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  all->Release();
  none->Release();
}

TEST_F(DsTest, CreationChecksFormatsAnd3DRules) {
  HRESULT hr = S_OK;
  EXPECT_EQ(Make(DSBCAPS_CTRL3D, 10, 2, 44100, &hr), nullptr);
  EXPECT_EQ(hr, DSERR_INVALIDPARAM);  // 3D needs mono
  EXPECT_EQ(Make(DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 10, 1, 44100, &hr), nullptr);
  EXPECT_EQ(hr, DSERR_INVALIDPARAM);
  EXPECT_EQ(Make(0, 10, 1, 50, &hr), nullptr);
  EXPECT_EQ(hr, DSERR_BADFORMAT);
  LPDIRECTSOUNDBUFFER b = Make(0, 10);
  LPDIRECTSOUND3DBUFFER b3 = nullptr;
  EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), E_NOINTERFACE);
  b->Release();
}

TEST_F(DsTest, DuplicatesShareBytesButKeepTheirOwnCursors) {
  LPDIRECTSOUNDBUFFER a = Make(DSBCAPS_CTRLVOLUME, 44100);
  Fill(a, std::vector<uint8_t>(88200, 7));
  LPDIRECTSOUNDBUFFER b = nullptr;
  ASSERT_EQ(ds->DuplicateSoundBuffer(a, &b), DS_OK);
  EXPECT_EQ(plat::ds::BufferBytes(b), plat::ds::BufferBytes(a));
  a->Play(0, 0, 0);
  plat::ClockAdvance(0.5);
  EXPECT_EQ(Cursor(a), 44100u);
  EXPECT_EQ(Cursor(b), 0u);
  EXPECT_EQ(Status(b), 0u);
  LPDIRECTSOUNDBUFFER fx = Make(DSBCAPS_CTRLFX, 10);
  LPDIRECTSOUNDBUFFER dup = nullptr;
  EXPECT_EQ(ds->DuplicateSoundBuffer(fx, &dup), DSERR_INVALIDCALL);
  fx->Release();
  a->Release();
  b->Release();
}

TEST_F(DsTest, Deferred3DSettingsWaitForTheCommit) {
  LPDIRECTSOUNDBUFFER primary = Primary3D();
  ASSERT_NE(primary, nullptr);
  LPDIRECTSOUND3DLISTENER listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  primary->Release();
  LPDIRECTSOUNDBUFFER b = Make(DSBCAPS_CTRL3D, 10);
  LPDIRECTSOUND3DBUFFER b3 = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
  EXPECT_EQ(b3->SetPosition(1, 2, 3, DS3D_DEFERRED), DS_OK);
  DS3DBUFFER p{};
  p.dwSize = sizeof p;
  b3->GetAllParameters(&p);
  EXPECT_EQ(p.vPosition.x, 0.0f);
  EXPECT_EQ(listener->SetPosition(5, 0, 0, DS3D_DEFERRED), DS_OK);
  DS3DLISTENER l{};
  l.dwSize = sizeof l;
  listener->GetAllParameters(&l);
  EXPECT_EQ(l.vPosition.x, 0.0f);
  EXPECT_EQ(listener->CommitDeferredSettings(), DS_OK);
  b3->GetAllParameters(&p);
  EXPECT_EQ(p.vPosition.z, 3.0f);
  listener->GetAllParameters(&l);
  EXPECT_EQ(l.vPosition.x, 5.0f);
  DS3DBUFFER bad = p;
  bad.dwSize = 0;
  EXPECT_EQ(b3->SetAllParameters(&bad, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  b3->Release();
  b->Release();
  listener->Release();
}

TEST_F(DsTest, LostBuffersRefuseToPlayUntilRestoredAndComeBackScrambled) {
  LPDIRECTSOUNDBUFFER b = Make(0, 100);
  Fill(b, std::vector<uint8_t>(200, 1));
  b->Play(0, 0, DSBPLAY_LOOPING);
  plat::ds::LoseAllBuffers();
  EXPECT_EQ(Status(b), DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
  void* p = nullptr;
  DWORD n = 0;
  EXPECT_EQ(b->Lock(0, 10, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  plat::ds::SetRestoreFailures(2);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DS_OK);
  EXPECT_EQ(Status(b), 0u);
  EXPECT_EQ(plat::ds::BufferBytes(b)[0], plat::ds::kRestoredFill);
  EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
  b->Release();
}

// The listener counts as a live object from its first query to its last release, so that the
// count of live objects comes back to where it was.
TEST_F(DsTest, TheListenerIsALiveObjectFromItsQueryToItsRelease) {
  LPDIRECTSOUNDBUFFER primary = Primary3D();
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(plat::ds::LiveObjects(), 2);
  LPDIRECTSOUND3DLISTENER listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  EXPECT_EQ(plat::ds::LiveObjects(), 3);
  primary->Release();
  EXPECT_EQ(plat::ds::LiveObjects(), 2);
  EXPECT_EQ(listener->Release(), 0u);
  EXPECT_EQ(plat::ds::LiveObjects(), 1);
}

TEST_F(DsTest, CallsOnReleasedObjectsAreCaught) {
  LPDIRECTSOUNDBUFFER b = Make(0, 10);
  EXPECT_EQ(plat::ds::LiveObjects(), 2);
  b->Release();
  EXPECT_EQ(plat::ds::LiveObjects(), 1);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(plat::ds::ReleasedObjectCalls(), 1);
  plat::ds::ResetCounters();  // the fixture checks that no call reached a released object
}

// A released buffer object waits to be made anew for a later buffer: the objects kept are as many
// as were ever alive at once, not as many as were ever made, and the new buffer starts afresh.
TEST_F(DsTest, ReleasedBufferObjectsAreMadeAnewInsteadOfKeptForEver) {
  LPDIRECTSOUNDBUFFER first = Make(DSBCAPS_CTRLVOLUME, 10);
  ASSERT_EQ(first->SetVolume(-500), DS_OK);
  ASSERT_EQ(first->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  first->Release();
  const size_t kept = plat::ds::KeptBytes();
  for (int i = 0; i < 300; ++i) {
    LPDIRECTSOUNDBUFFER b = Make(DSBCAPS_CTRLVOLUME, 10 + i);
    ASSERT_EQ(b, first) << i;  // the one object, made anew
    LONG volume = 1;
    ASSERT_EQ(b->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(Status(b), 0u);
    DWORD bytes = 0;
    ASSERT_EQ(b->GetCaps(nullptr, &bytes), DS_OK);
    EXPECT_EQ(bytes, DWORD(10 + i) * 2);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    b->Release();
  }
  EXPECT_EQ(plat::ds::KeptBytes(), kept);
  EXPECT_EQ(plat::ds::KeptBufferObjects(), 1u);
  // Calls on it while it waits are still caught, a duplicate of it too.
  LPDIRECTSOUNDBUFFER dup = nullptr;
  EXPECT_EQ(ds->DuplicateSoundBuffer(first, &dup), DSERR_INVALIDCALL);
  EXPECT_EQ(dup, nullptr);
  EXPECT_EQ(first->Play(0, 0, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(plat::ds::ReleasedObjectCalls(), 2);
  plat::ds::ResetCounters();  // the fixture checks that no call reached a released object
}

// Buffers made anew go to the end of the creation order, which the mixer and the listings follow;
// the first released is the first made anew.
TEST_F(DsTest, BuffersMadeAnewTakeTheirPlaceAtTheEndOfTheCreationOrder) {
  LPDIRECTSOUNDBUFFER a = Make(0, 10), b = Make(0, 10), c = Make(0, 10), d = Make(0, 10);
  c->Release();
  a->Release();
  LPDIRECTSOUNDBUFFER e = Make(0, 20), f = Make(0, 30);
  EXPECT_EQ(e, c);
  EXPECT_EQ(f, a);
  EXPECT_EQ(plat::ds::LiveBuffers(), (std::vector<IDirectSoundBuffer*>{b, d, e, f}));
  EXPECT_EQ(plat::ds::KeptBufferObjects(), 0u);
  for (LPDIRECTSOUNDBUFFER x : {b, d, e, f}) x->Release();
  EXPECT_EQ(plat::ds::LiveBuffers().size(), 0u);
}

TEST_F(DsTest, EnumerationListsThePrimaryDriverFirstThenTheDevices) {
  plat::ds::SetDevices({{{1, 0, 0, {0}}, u"first", false}, {{2, 0, 0, {0}}, u"second", true}});
  std::vector<std::pair<bool, std::u16string>> seen;
  DirectSoundEnumerateW(
      [](LPGUID g, LPCWSTR d, LPCWSTR, LPVOID c) -> BOOL {
        static_cast<std::vector<std::pair<bool, std::u16string>>*>(c)->push_back({g != nullptr, d});
        return TRUE;
      },
      &seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].first);
  EXPECT_EQ(seen[1].second, u"first");
  EXPECT_TRUE(seen[2].first);
  LPDIRECTSOUND8 d = nullptr;
  GUID second{2, 0, 0, {0}};
  EXPECT_EQ(DirectSoundCreate8(&second, &d, nullptr), DSERR_NODRIVER);
  GUID first{1, 0, 0, {0}};
  ASSERT_EQ(DirectSoundCreate8(&first, &d, nullptr), DS_OK);
  EXPECT_EQ(d->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  d->Release();
}

// The mix written to a WAV file on the platform clock.
class DsFileTest : public DsTest {
 protected:
  void ChooseOutput() override { plat::ds::SetAudioMode(plat::ds::AudioMode::File, File("mix.wav")); }
};

TEST_F(DsFileTest, TheMixFollowsVolumePanAndTheClock) {
  const int frames = 4410;
  std::vector<uint8_t> pcm;
  for (int i = 0; i < frames; ++i) {
    const int16_t v = int16_t((i % 200) * 100 - 10000);
    pcm.push_back(uint8_t(v));
    pcm.push_back(uint8_t(uint16_t(v) >> 8));
  }
  LPDIRECTSOUNDBUFFER b = Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, frames);
  Fill(b, pcm);
  plat::ClockAdvance(0.1);  // 4410 frames of silence first
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  plat::ClockAdvance(0.2);
  ASSERT_EQ(b->SetPan(-10000), DS_OK);  // after its end: changes nothing heard
  plat::ds::Sync();
  std::vector<int16_t> mix = sndtest::ReadMixWav(File("mix.wav"));
  ASSERT_EQ(mix.size(), size_t(13230) * 2);
  for (int i = 0; i < 4410; ++i) ASSERT_EQ(mix[size_t(i) * 2], 0) << i;
  for (int i = 0; i < frames; ++i) {
    const int16_t want = int16_t(pcm[size_t(i) * 2] | pcm[size_t(i) * 2 + 1] << 8);
    ASSERT_EQ(mix[size_t(4410 + i) * 2], want) << i;
    ASSERT_EQ(mix[size_t(4410 + i) * 2 + 1], want) << i;
  }
  EXPECT_EQ(mix.back(), 0);
  // Hard left at half the amplitude (-602 hundredths of a decibel).
  ASSERT_EQ(b->SetVolume(-602), DS_OK);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  plat::ClockAdvance(0.05);
  plat::ds::Sync();
  mix = sndtest::ReadMixWav(File("mix.wav"));
  const size_t at = size_t(13230 + 100) * 2;
  const int16_t src = int16_t(pcm[200] | pcm[201] << 8);
  EXPECT_NEAR(mix[at], src / 2, 40);
  EXPECT_EQ(mix[at + 1], 0);
  b->Release();
}

// The sound card through SDL's dummy driver: its audio thread pulls the mix while the main thread
// calls in. Under ThreadSanitizer this is where a lock taken in two orders shows (the stand-in's
// lock around opening the card, the card's lock around the mix).
class DsCardTest : public DsTest {
 protected:
  void ChooseOutput() override {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::ds::SetAudioMode(plat::ds::AudioMode::Device);
  }
};

TEST_F(DsCardTest, TheCardsThreadMovesCursorsWhileTheMainThreadCalls) {
  ASSERT_EQ(plat::ds::CurrentAudioMode(), plat::ds::AudioMode::Device) << "the dummy card did not open";
  LPDIRECTSOUNDBUFFER b = Make(DSBCAPS_CTRLVOLUME, 44100);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The card's thread runs on real time; the main thread keeps calling in meanwhile, as a game does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Cursor(b) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(b->SetVolume(-100), DS_OK);
  EXPECT_NE(Cursor(b), 0u) << "the card never pulled the mix";
  EXPECT_EQ(b->Release(), 0u);
  // Closing the card waits for its callback; the device goes with the fixture.
}

}  // namespace
