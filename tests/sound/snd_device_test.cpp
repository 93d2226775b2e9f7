// The sound device: the device list, creation by number, the hand-over of note parameters to a
// buffer and of the listener, and a streamed sample across a reload.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dsound/config.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "support/sound_fixture.h"
#include "app/shell/app_callbacks.h"

namespace {

using namespace sndtest;

class DeviceTest : public SoundTest {};

// Builds a GUID whose first field is n and whose other fields are zero, so each numbered test
// device gets its own comparable id.
GUID Guid(uint32_t n) { return GUID{n, 0, 0, {0}}; }

// Twenty devices are offered, named "card " plus the letter u'a' + i, so device 1 is "card b".
// Devices 3 and 7 carry the true flag and fail to open.
TEST_F(DeviceTest, TheListKeepsTheFirstSixteenDevicesThatOpen) {
  std::vector<plat::ds::DeviceEntry> devices;
  for (uint32_t i = 1; i <= 20; ++i)
    devices.push_back({Guid(i), u"card " + std::u16string(1, char16_t(u'a' + i)), i == 3 || i == 7});
  plat::ds::SetDevices(devices);
  ASSERT_EQ(g_snd.EnumDevices(), DS_OK);
  // Only devices 1 to 16 are considered. Dropping 3 and 7 leaves 14: 1, 2, 4, 5, 6 and 8 to 16.
  EXPECT_EQ(g_snd.m_deviceCount, 14);  // 16 listed, two of them cannot be opened
  EXPECT_EQ(g_snd.m_deviceGuids[0], Guid(1));
  // Guid(3) was dropped, so the third entry is device 4.
  EXPECT_EQ(g_snd.m_deviceGuids[2], Guid(4));
  // The last entry, index 13, is device 16, whose name letter is u'a' + 16, giving 'q'.
  EXPECT_EQ(std::u16string(g_snd.m_deviceNames[13]), u"card q");
  // Device numbers are list index + 1; a number above the count takes the default device.
  g_snd.CreateDevice(g_main_hwnd, 3);
  // Number 3 is index 2, which holds device 4, named "card e".
  EXPECT_TRUE(m_log->Contains("Create sound device card e\n"));
  EXPECT_NE(g_snd.Manager(), nullptr);
  // Marks the log so that the next check covers only what the second creation writes.
  m_log->Mark();
  // 40 is above the count of 14, so the default device is created. No "Create sound device" line
  // is logged, yet a manager still exists.
  g_snd.CreateDevice(g_main_hwnd, 40);
  EXPECT_FALSE(m_log->Contains("Create sound device"));
  EXPECT_NE(g_snd.Manager(), nullptr);
}

TEST_F(DeviceTest, AFailedCreationIsReportedWithTheDevicesName) {
  plat::ds::SetDevices({{Guid(1), u"flaky", false}});
  ASSERT_EQ(g_snd.EnumDevices(), DS_OK);
  // Only the failure flag changes after enumeration, so the list still holds "flaky" when its
  // creation fails.
  plat::ds::SetDevices({{Guid(1), u"flaky", true}});
  g_snd.CreateDevice(g_main_hwnd, 1);
  EXPECT_EQ(g_snd.Manager(), nullptr);
  EXPECT_TRUE(m_log->Contains("f:SND_CSound::CreateDevice file:.\\snd_dev"));
  EXPECT_TRUE(m_log->Contains("Error creating sound device flaky\n"));
}

// Each test starts with a device, a one-second mono 440 Hz tone loaded with 3D, volume and
// frequency control, and a 3D note on it. That note is already playing after one turn.
class HandOverTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    CreateDevice();
    WavShape s;
    s.data = SinePcm(22050, 1, 22050, 440);
    WriteBytes(File("t.wav"), MakeWav(s));
    slot = Load("t", "t", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY);
    ASSERT_GE(slot, 0);
    id = g_track.AddNote3D("t", 0, 1, 1, 2, 3, 0, 0, 0);
    Turn(0.1f);
    ASSERT_TRUE(g_track.IsPlaying(id));
  }
  // Keeps only the journal entries that start with "ds3d:" or "ds:Set"; rfind with position 0 is a
  // prefix test. These are the calls made to the buffers and the listener.
  std::vector<std::string> Calls() {
    std::vector<std::string> v;
    for (const std::string& e : plat::JournalEntries())
      if (e.rfind("ds3d:", 0) == 0 || e.rfind("ds:Set", 0) == 0) v.push_back(e);
    return v;
  }
  int slot = -1;
  uint32_t id = 0;
};

TEST_F(HandOverTest, EachPendingTargetGoesToTheBufferByItsOwnCallDeferredAndCommitted) {
  struct Case {
    const char* what;
    std::function<void()> adjust;
    std::vector<std::string> calls;
  } cases[] = {
      {"position", [&] { g_track.AdjustNotePos(id, 0, 4, 5, 6); }, {"ds3d:SetPosition 1", "ds3d:Commit"}},
      {"cones", [&] { g_track.AdjustNoteInConAng(id, 0, 90); }, {"ds3d:SetConeAngles 1", "ds3d:Commit"}},
      {"mode", [&] { g_track.AdjustNoteMode(id, 0, 1); }, {"ds3d:SetMode 1", "ds3d:Commit"}},
      {"two at once",
       [&] {
         // Two pending 3D targets are not sent one by one but together, as a single
         // SetAllParameters.
         g_track.AdjustNotePos(id, 0, 4, 5, 6);
         g_track.AdjustNoteMinDist(id, 0, 2);
       },
       {"ds3d:SetAllParameters 1", "ds3d:Commit"}},
      {"volume and frequency",
       [&] {
         // Volume and frequency go through the plain buffer's own setters, and the 3D commit still
         // follows them.
         g_track.AdjustNoteVol(id, 0, 0.5f);
         g_track.AdjustNoteFreq(id, 0, 11025);
       },
       {"ds:SetVolume -693", "ds:SetFrequency 11025", "ds3d:Commit"}},
      {"pan without pan control", [&] { g_track.AdjustNotePan(id, 0, 0.5f); }, {"ds3d:Commit"}},
      {"frequency left as it is", [&] { g_track.AdjustNoteFreq(id, 0, -1); }, {"ds3d:Commit"}},
  };
  // The cases run in order on the same note, so the state read back at the end holds what the
  // earlier cases set.
  for (const Case& c : cases) {
    c.adjust();
    // The adjustment calls come before the clear, so every expected call must come from the turn,
    // not from the adjust methods.
    plat::JournalClear();
    Turn(0.1f);
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  DS3DBUFFER p{};
  p.dwSize = sizeof p;
  LPDIRECTSOUND3DBUFFER b3 = nullptr;
  // Takes the 3D interface of the note's buffer; the Release below returns that reference.
  ASSERT_EQ(g_snd.Buffer(slot, 0)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
  b3->GetAllParameters(&p);
  b3->Release();
  // Position z comes from the "two at once" case, the minimum distance from the same case, and the
  // inside cone angle from "cones".
  EXPECT_EQ(p.vPosition.z, 6.0f);
  EXPECT_EQ(p.flMinDistance, 2.0f);
  EXPECT_EQ(p.dwInsideConeAngle, 90u);
}

TEST_F(HandOverTest, TheListenerGetsOneSetterPerSingleChangeAndAllForMore) {
  g_track.SetListenerPosition(1, 0, 0);
  plat::JournalClear();
  Turn(0.1f);
  // One changed listener value gives one matching setter.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ds3d:Listener.SetPosition 1", "ds3d:Commit"}));
  g_track.SetListenerRolloffFactor(2);
  g_track.SetListenerDopplerFactor(1);
  plat::JournalClear();
  Turn(0.1f);
  // Two changed values go together through SetAllParameters.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ds3d:Listener.SetAllParameters 1", "ds3d:Commit"}));
  DS3DLISTENER r{};
  r.dwSize = sizeof r;
  g_snd.Listener()->GetAllParameters(&r);
  EXPECT_EQ(r.vPosition.x, 1.0f);
  EXPECT_EQ(r.flRolloffFactor, 2.0f);
  // After the turn has handed the changes over, no listener change is left pending.
  EXPECT_EQ(g_track.ListenerBits(), 0u);
}

TEST_F(SoundTest, AStreamedSampleLoadedAgainResumesWhereItWas) {
  CreateDevice();
  const std::vector<uint8_t> ogg = MakeOgg(SineSamples(44100 * 3, 1, 44100, 220), 1, 44100);
  WriteBytes(File("m.ogg"), ogg);
  const int slot = Load("m", "m", DSBCAPS_CTRLVOLUME, true);
  ASSERT_GE(slot, 0);
  SndStreamBuffer* stream = g_snd.Sample(slot)->stream_buffer;
  const uint32_t id = g_track.AddNote2D("m", 0, 1, 1, -1, 0);
  // The first turn starts the note, so twelve turns play 1.1 s.
  for (int i = 0; i < 12; ++i) Turn(0.1f);  // 1.1 s played
  // What a device loss and the reload after the reset do.
  g_snd.SavePlayPositions();
  const int saved = g_snd.Sample(slot)->saved_positions[0];
  // 1.1 s at 44100 Hz is 48510 frames, with a tolerance of 10.
  EXPECT_NEAR(saved, 44100 * 11 / 10, 10);
  ASSERT_EQ(Load("m", "m", DSBCAPS_CTRLVOLUME, true), slot);
  EXPECT_EQ(g_snd.Sample(slot)->stream_buffer, stream);  // the stream objects stay
  // The kept stream object now points at the buffer made by the reload.
  EXPECT_EQ(stream->Buffer(), g_snd.Sample(slot)->sound->GetBuffer(0));
  Turn(0.1f);
  EXPECT_TRUE(g_track.IsPlaying(id));
  // The turn has used the saved position, so its restore flag is cleared.
  EXPECT_EQ(g_snd.Sample(slot)->restore_flags[0], 0);
  // The new buffer holds the stream from the saved frame on.
  const std::vector<int16_t> ref = DecodeOgg(ogg);
  const std::vector<uint8_t> bytes = plat::ds::BufferBytes(g_snd.Sample(slot)->sound->GetBuffer(0));
  // Rebuilds little-endian 16-bit samples from the buffer bytes. Since the file is mono, sample k
  // matches decoded sample saved + k.
  for (int k = 0; k < 100; ++k)
    ASSERT_EQ(int16_t(bytes[size_t(k) * 2] | bytes[size_t(k) * 2 + 1] << 8), ref[size_t(saved + k)]) << k;
  // A reload that fails leaves no stream behind.
  std::vector<uint8_t> junk(300, 1);
  // Overwrites the file with bytes that are not Ogg, so the next reload fails.
  WriteBytes(File("m.ogg"), junk);
  EXPECT_EQ(Load("m", "m", DSBCAPS_CTRLVOLUME, true), -1);
  EXPECT_EQ(g_snd.Sample(slot)->stream_buffer, nullptr);
  Turn(0.1f);
  Turn(0.1f);
  // Two turns after the failed reload, the note on that sample is gone.
  EXPECT_EQ(g_track.FindNote(id), -1);
}

}  // namespace
