// The script library _Snd: results, volume groups, listener tables, statistics texts and the log
// lines for bad input.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/LUA_state.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "support/sound_fixture.h"
#include "support/lua_eval.h"
#include "app/script/LuaF_snd.h"
#include "app/resources/res_mngr.h"
#include "gfx/g_hdwset.h"

namespace {

using namespace sndtest;
using testsupport::LuaOne;

class SndLuaTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    CreateDevice();
    // LUA_Open has to succeed before CurrentLuaState can hand back the state that _Snd is opened
    // into.
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
    luaF_Snd_Open(L);
    WavShape s;
    s.data = SinePcm(22050, 1, 22050, 440);
    WriteBytes(File("ping.wav"), MakeWav(s));
  }
  void TearDown() override {
    G_ResourceTable().DeleteAll();
    CloseAllLuaStates();
    SoundTest::TearDown();
  }
  // Declares the sample "ping" in the resource table and loads it: its slot as text.
  std::string LoadPing(const char* words, int buffers, float minDistance = 1, float maxDistance = 100) {
    // Effects are switched on at full volume before loading. The clamping test relies on this:
    // volume 1 becomes 0 dB.
    g_hdw_set.fx = 1;
    g_hdw_set.fx_vol = 100;
    G_ResourceTable().AddSound(words, "ping", u"ping", buffers, minDistance, maxDistance);
    G_ResourceTable().LoadDeviceObjects();
    CRes* r = G_ResourceTable().Find("ping");
    // A sample that is missing or failed to load gives "-1". The test then fails on the expected
    // slot text instead of dereferencing a null resource.
    return std::to_string(r && r->loaded ? r->sample_slot : -1);
  }
  lua_State* L = nullptr;
};

// Note ids count up from 1. Calls that make no note, such as an unknown name or a missing
// argument, return 0 and use up no id. That is why 'PING' gets 1 after the failed 'nothing'.
TEST_F(SndLuaTest, PlayCallsReturnNoteIdsAndZeroWhenNothingWasMade) {
  EXPECT_EQ(LoadPing("cvol cpan cfreq", 2), "0");
  EXPECT_EQ(LuaOne(L, "return _Snd.PlayEasy('nothing')"), "0");
  EXPECT_TRUE(m_log->Contains("_Snd.PlayEasy: no sample named nothing is loaded"));
  EXPECT_EQ(LuaOne(L, "return _Snd.PlayEasy()"), "0");
  // Sample names match without regard to case: 'PING' here and 'Ping' below both find "ping".
  EXPECT_EQ(LuaOne(L, "return _Snd.PlayEasy('PING')"), "1");
  EXPECT_EQ(LuaOne(L, "return _Snd.Play2D('ping', 0.5, 1)"), "2");
  EXPECT_EQ(LuaOne(L, "return _Snd.Play2DEx('ping', 0, 0, 0.5, 44100, -1)"), "3");
  // A note is not reported as playing until the track advances. The same call returns 1 after
  // FrameMove.
  EXPECT_EQ(LuaOne(L, "return _Snd.IsPlayingId(1)"), "0");
  g_track.FrameMove(0.1f);
  EXPECT_EQ(LuaOne(L, "return _Snd.IsPlayingId(1)"), "1");
  EXPECT_EQ(LuaOne(L, "return _Snd.GetNoteTime(2)"), "1");
  EXPECT_EQ(LuaOne(L, "return _Snd.GetSampleTime('Ping')"), "1");
  EXPECT_EQ(LuaOne(L, "return _Snd.GetSampleTime('none')"), "-1");
  // Stop answers 1 while note 3 still exists. Once the next FrameMove has run, the stopped note is
  // gone and Stop answers 0.
  EXPECT_EQ(LuaOne(L, "return _Snd.Stop(3)"), "1");
  g_track.FrameMove(0.1f);
  EXPECT_EQ(LuaOne(L, "return _Snd.Stop(3)"), "0");
  EXPECT_EQ(LuaOne(L, "return _Snd.Pause(99)"), "0");
  EXPECT_TRUE(m_log->Contains("_Snd.Pause: no note 99"));
  EXPECT_EQ(LuaOne(L, "return _Snd.Stop(-1)"), "0");
  EXPECT_EQ(LuaOne(L, "return _Snd.AdjustNoteVol(1, 0, 0.5)"), "1");
  EXPECT_EQ(LuaOne(L, "return _Snd.AdjustNoteVol(77, 0, 0.5)"), "0");
}

TEST_F(SndLuaTest, OutOfRangeVolumesAreReportedAndClamped) {
  ASSERT_EQ(LoadPing("cvol cpan", 1), "0");
  // Volume 5 is clamped to 1 and pan -3 to -1, and each clamp gets its own log line. In the note
  // these read as 0 dB volume and -10000 pan.
  EXPECT_EQ(LuaOne(L, "return _Snd.Play2DEx('ping', 0, 1, 5, -1, -3)"), "1");
  EXPECT_TRUE(m_log->Contains("_Snd.Play2DEx: volume 5.000000 out of range 0..1, 1 used"));
  EXPECT_TRUE(m_log->Contains("_Snd.Play2DEx: pan -3.000000 out of range -1..1, -1 used"));
  g_track.FrameMove(0.1f);
  const SndNote* n = g_track.Note(g_track.FindNote(1));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->play.volume_db, 0);
  EXPECT_EQ(n->play.pan_db, -10000);
  // Both global settings are reported in one line. The fx volume is held to 1.0 and the music
  // volume to 0.0.
  LuaOne(L, "_Snd.SetGlobalVolume(500, -2)");
  EXPECT_TRUE(m_log->Contains("_Snd.SetGlobalVolume: settings 500.000000 -2.000000 out of range"));
  EXPECT_EQ(g_snd.m_fxVolume, 1.0f);
  EXPECT_EQ(g_snd.m_musicVolume, 0.0f);
}

TEST_F(SndLuaTest, VolumeGroupsFollowTheirNumbers) {
  // Group 33 reads back as group 1, and its mask is bit 1, value 2. Traced: 33 gives group 1, and
  // 1 << 1 is 2.
  EXPECT_EQ(LuaOne(L, "_Snd.SetActiveVolId(33) return _Snd.GetActiveVolId()"), "1");
  EXPECT_EQ(g_snd.m_activeVolIdMask, 2u);
  // Group numbers outside 0-31, NaN included, change nothing.
  for (const char* g : {"40", "32", "-1", "0/0", "-(0/0)", "1/0", "-1/0", "1e300", "-2147483648", "2147483647"}) {
    m_log->Mark();
    LuaOne(L, std::string("_Snd.SetVolIdVolume(") + g + ", 0.5)");
    for (float v : g_snd.m_groupVolumes) EXPECT_EQ(v, 1.0f) << g;
    EXPECT_TRUE(m_log->Contains("_Snd.SetVolIdVolume: no volume group")) << g;
  }
  // The fraction is dropped, so 31.5 selects group 31. The value is reset afterwards so it cannot
  // affect the group 3 check.
  LuaOne(L, "_Snd.SetVolIdVolume(31.5, 0.75)");
  EXPECT_EQ(g_snd.m_groupVolumes[31], 0.75f);
  g_snd.m_groupVolumes[31] = 1.0f;
  LuaOne(L, "_Snd.SetVolIdVolume(3, 0.25)");
  EXPECT_EQ(g_snd.m_groupVolumes[3], 0.25f);
  // Each nonzero argument sets the bit at its position. Arguments 1 and 3 are nonzero, giving
  // 0b1010, which is 0xA.
  LuaOne(L, "_Snd.SetVolIdChange(0, 1, 0, 1)");
  EXPECT_EQ(g_snd.m_changeMask, 0xAu);
}

TEST_F(SndLuaTest, TheListenerTableKeepsTheValuesItDoesNotName) {
  LuaOne(L, "_Snd.SetListener({flRolloffFactor = 2, vPosition = {x = 1, yy = 2, zed = 3}, other = 5})");
  // A whole-table set marks every listener bit, 0xFF. Nothing reaches the listener until the next
  // FrameMove.
  EXPECT_EQ(g_track.ListenerBits(), 0xFFu);
  g_track.FrameMove(0.1f);
  DS3DLISTENER r{};
  // The structure size must be filled in before GetAllParameters, as DirectSound requires.
  r.dwSize = sizeof r;
  ASSERT_NE(g_snd.Listener(), nullptr);
  g_snd.Listener()->GetAllParameters(&r);
  EXPECT_EQ(r.flRolloffFactor, 2.0f);
  EXPECT_EQ(r.vPosition.x, 1.0f);
  EXPECT_EQ(r.vPosition.y, 2.0f);
  EXPECT_EQ(r.vPosition.z, 3.0f);
  EXPECT_EQ(r.vOrientFront.y, 1.0f);  // the set-up's front stays
  EXPECT_EQ(r.flDistanceFactor, 1.0f);
  LuaOne(L, "_Snd.AdjustListenerPos(4, 5, 6)");
  // Adjusting the position marks only bit 0x01 instead of the whole listener.
  EXPECT_EQ(g_track.ListenerBits(), 0x01u);
  g_track.FrameMove(0.1f);
  g_snd.Listener()->GetAllParameters(&r);
  EXPECT_EQ(r.vPosition.z, 6.0f);
}

// A 3D note of a sample loaded without 3D control plays as a 2D note: the first such call says so,
// once for that sample; a 3D sample says nothing.
TEST_F(SndLuaTest, A3DNoteOfA2DSampleIsSaidOnce) {
  LoadPing("cvol", 1);
  // Each 3D call on the 2D sample still returns a nonzero note id. It plays, just without a
  // position.
  for (int i = 0; i < 3; ++i) EXPECT_NE(LuaOne(L, "return _Snd.Play3DEx('ping', 0, 0, 1, 2, 3)"), "0");
  EXPECT_NE(LuaOne(L, "return _Snd.Play3D('ping', 0, 0)"), "0");
  const std::string line = "_Snd.Play3DEx: ping is a 2D sample (not loaded with 3D control): its notes play without a position\n";
  const std::string text = m_log->Text();
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // Searching after the end of the first line finds no second mention. This covers the later
  // Play3D call too.
  EXPECT_EQ(text.find("is a 2D sample", text.find(line) + line.size()), std::string::npos) << text;
}

TEST_F(SndLuaTest, StatisticsTextsAndPlayOrders) {
  // With nothing loaded, the overall text is empty, one slot gives nil and the totals are zero.
  EXPECT_EQ(LuaOne(L, "return _Snd.StatsStr()"), "");
  EXPECT_EQ(LuaOne(L, "return _Snd.StatsStrSingle(5)"), "nil");
  EXPECT_EQ(LuaOne(L, "return _Snd.StatsStrTime()"), "FOUND 0 SAMPLES - TOTAL MEM:0 TIME:0.000000\n");
  EXPECT_EQ(LuaOne(L, "return _Snd.Stats()"), "<0 results>");
  LuaOne(L, "_Snd.PlayOrderId3(1, 2, 3)");
  EXPECT_TRUE(m_log->Contains("play order unsuported!\n"));
  // The sample is loaded with 3D control and distances of 2 and 50. These show up as flMinDistance
  // and flMaxDistance in the full statistics.
  LoadPing("use3d cvol", 1, 2, 50);
  LuaOne(L, "_Snd.Play3DEx('ping', 0, 1, 1, 2, 3)");
  g_track.FrameMove(0.1f);
  EXPECT_EQ(LuaOne(L, "return _Snd.StatsStrFull()"),
            "     nid#    1 name[ping]hdw[0-0] time:1.000000 currtime:0.000000 adjustF:0x0 waitforId:0[tabpos:0]\n"
            "    loop PLAYING vol:1.000000 vol_id:0x1 freq:0 3D:\n"
            "...... vPosition[1.000000;2.000000;3.000000]\n...... flMinDistance:2.000000\n"
            "...... flMaxDistance:50.000000\n...... vVelocity[0.000000;0.000000;0.000000]\n"
            "...... dwInsideConeAngle:360\n...... dwOutsideConeAngle:360\n"
            "...... vConeOrientation[0.000000;-1.000000;0.000000]\n...... lConeOutsideVolume:0\n"
            "...... dwMode(Virtualization):0\n");
}

}  // namespace
