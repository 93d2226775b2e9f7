// The device as a script lives with it: creation through the framework, turns, loss and reset
// with the script's ucOnResetDevice, input reaching the callbacks, and the device's end at shutdown.
#include <gtest/gtest.h>

#include "support/engine_run.h"
#include "support/log_capture.h"

namespace {

using e2e::EngineDir;
using e2e::RunResult;

// Each position must have been found (not -1) and lie strictly after the one before it. The
// failure names the sequence and the step, so {3, 7, 5} with "loss" fails as "loss step 2".
void ExpectInOrder(const RunResult& r, const std::vector<int>& positions, const char* what) {
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], 0) << what << " step " << i;
    if (i > 0) {
      EXPECT_LT(positions[i - 1], positions[i]) << what << " step " << i;
    }
  }
}

// ucOnResetDevice counts its calls in `resets` and marks the name it is handed; the expected
// journal shows that name is "ucOnResetDevice". turn() moves the test clock by 0.02 s and runs one
// frame update with all three flags set.
const char* kHeader =
    "_LibraryRegister('Single')\n"
    "resets = 0\n"
    "function ucOnResetDevice(name) resets = resets + 1; _T.Mark('ucOnResetDevice ' .. name) end\n"
    "function turn() _T.Advance(0.02); _FrameMove_Update(1, 1, 1) end\n";

// The first ucOnResetDevice mark comes before "create 1", so creating the device already counts
// one reset. The count stays 1 through the failed present and two turns, and reaches 2 only after
// the device is made resettable and one more turn runs.
TEST(Device, LossAndResetReachTheScriptOnceAndShutdownEndsTheDeviceInOrder) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('device test')\n"
                           "  _T.Mark('create ' .. _T.CreateDevice(1, 640, 480))\n"
                           "  _T.Mark('loop ' .. _T.MainLoopStart())\n"
                           "  turn()\n"
                           "  _T.LoseDevice()\n"
                           "  _T.Post(15, 0, 0)\n"  // WM_PAINT presents and finds the device lost
                           "  turn()\n"
                           "  turn()\n"
                           "  _T.Mark('still lost resets=' .. resets)\n"
                           "  _T.DeviceResettable()\n"
                           "  turn()\n"
                           "  _T.Mark('reset resets=' .. resets)\n"
                           "  turn()\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:ucOnResetDevice ucOnResetDevice", "script:create 1", "script:loop 0",
                                      "script:still lost resets=1", "script:ucOnResetDevice ucOnResetDevice",
                                      "script:reset resets=2"}));
  // After the loss is reported by Present and confirmed by TestCooperativeLevel, the script still
  // sees resets=1. Only then do the lost callback and a windowed 640x480 Reset run, followed by
  // the reset callbacks that bring the count to 2.
  ExpectInOrder(r,
                {r.JournalIndex("d3d:Present -> 0x88760868"), r.JournalIndex("d3d:TestCooperativeLevel -> 0x88760868"),
                 r.JournalIndex("script:still lost resets=1"), r.JournalNth("cb:OnLostDevice", 1),
                 r.JournalIndex("d3d:Reset 640x480 windowed"), r.JournalNth("cb:OnResetDevice", 2),
                 r.JournalNth("script:ucOnResetDevice ucOnResetDevice", 2), r.JournalIndex("script:reset resets=2")},
                "loss");
  // Shutdown starts only after main() returns and ends with the log. JournalLast picks the lost
  // callback that shutdown itself causes, not the earlier one from the simulated loss.
  ExpectInOrder(r,
                {r.JournalIndex("app:MainReturned"), r.JournalIndex("app:ShutdownApp"), r.JournalIndex("dxut:Shutdown"),
                 r.JournalIndex("dxut:WM_CLOSE destroy"), r.JournalLast("cb:OnLostDevice"),
                 r.JournalIndex("cb:OnDestroyDevice"), r.JournalIndex("d3d:DestroyDevice"),
                 r.JournalIndex("d3d:DestroyDirect3D"), r.JournalIndex("log:End")},
                "shutdown");
  // Exactly one create and one destroy callback show that the loss was handled by the lost and
  // reset path and never re-created the device.
  EXPECT_EQ(r.JournalWith("cb:OnCreateDevice").size(), 1u);
  EXPECT_EQ(r.JournalWith("cb:OnDestroyDevice").size(), 1u);
}

// Forcing the present result reports a loss on a working device, which the next turn resets at
// once. Forcing the reset result makes the Reset itself fail, which takes the destroy and create
// path instead.
TEST(Device, ForcedPresentAndResetResultsTakeTheirPaths) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('forced')\n"
                           "  _T.CreateDevice(1, 800, 600)\n"
                           "  _T.PresentResult(2289436776)\n"  // 0x88760868: the present reports a loss
                           "  _T.Post(15, 0, 0)\n"
                           "  turn()\n"  // the device itself works: the step resets it at once
                           "  _T.Mark('one resets=' .. resets)\n"
                           "  _T.LoseDevice()\n"
                           "  _T.Post(15, 0, 0)\n"
                           "  turn()\n"
                           "  _T.DeviceResettable()\n"
                           "  _T.ResetResult(2289436780)\n"  // 0x8876086C: the reset fails, so it is re-created
                           "  turn()\n"
                           "  _T.Mark('two resets=' .. resets)\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The count is 1 from creation plus 1 from the immediate reset after the forced loss report.
  EXPECT_EQ(r.JournalWith("script:one"), std::vector<std::string>{"script:one resets=2"});
  // The turn while the device is truly lost adds nothing. The single turn after it becomes
  // resettable adds the third reset, through re-creation.
  EXPECT_EQ(r.JournalWith("script:two"), std::vector<std::string>{"script:two resets=3"});
  // The failed Reset is followed by the destroy callback, a second 800x600 device creation and its
  // create callback. Only after those does the third reset callback run, ahead of the script's
  // mark.
  ExpectInOrder(r,
                {r.JournalIndex("d3d:Reset 800x600 windowed -> 0x8876086C"), r.JournalNth("cb:OnDestroyDevice", 1),
                 r.JournalNth("d3d:CreateDevice 800x600 windowed", 2), r.JournalNth("cb:OnCreateDevice", 2),
                 r.JournalNth("cb:OnResetDevice", 3), r.JournalIndex("script:two resets=3")},
                "re-create");
}

// No kHeader here, since only the return values of MainLoopStart matter.
TEST(Device, MainLoopStartTwiceFailsAndSetsTheExitCode) {
  EngineDir d;
  d.Write("_main.lua",
          "function main()\n"
          "  _T.CreateWindow('loop')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  _T.Mark('first ' .. _T.MainLoopStart())\n"
          "  _T.Mark('second ' .. _T.MainLoopStart())\n"
          "end\n");
  auto r = d.Run();
  // The first start returns 0. The second returns a nonzero failure value, and that failure alone
  // turns the exit code to 1 although main() returns normally.
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:first 0", "script:second 2147500037"}));
  EXPECT_EQ(r.exitCode, 1);
}

// Only the third update sets the second flag, and the exact one-entry match shows that the first
// two updates logged no sound FrameMove. Its 0.1000 shows that the 0.25 s advance reached the
// sound clock clamped.
TEST(Device, FrameClockIsClampedAndFeedsTheSoundClock) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  _T.CreateWindow('clock')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  _FrameMove_Update(0, 0, 1)\n"
          "  _T.Advance(0.25)\n"
          "  _FrameMove_Update(0, 0, 1)\n"  // a long frame moves the clock by 0.1 s only
          "  _FrameMove_Update(0, 1, 0)\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("snd:FrameMove"), std::vector<std::string>{"snd:FrameMove 0.1000"});
}

// The key and the mouse move are posted before the mark, so finding their handling after it shows
// they are delivered by the turn, not at posting. The key message 0x0100 is seen by the GUI before
// the input layer records the mouse at 10,20.
TEST(Device, KeysAndMouseReachTheCallbacksThroughTheInputTurn) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('input')\n"
                           "  _T.CreateDevice(1, 640, 480)\n"
                           "  _T.Key(65, 1)\n"
                           "  _T.MouseMove(10, 20)\n"
                           "  _T.Mark('posted')\n"
                           "  turn()\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  int posted = r.JournalIndex("script:posted");
  ExpectInOrder(r, {posted, r.JournalIndex("gui:MsgProc 0x0100"), r.JournalIndex("inp:Mouse 0 10 20")}, "input");
}

}  // namespace

namespace {

// The settings a game meets after the device: the shadow setting resets the device with a stencil
// (keeping its window and size), the settings step (`_Gfx.Dlg` kind 13) keeps the size the game
// made the device with until a resolution change names another, and every HDR target is made anew
// at the back buffer's size at each reset.
TEST(Device, SettingsStepsKeepTheGamesSizeAndTheHdrTargetsFollowIt) {
  EngineDir d;
  // The HDR step is turned on below, so the demo example's three shader files are copied under
  // common/ first.
  for (const char* f : {"FinalPass.psh", "Luminance.psh", "PostProcessing.psh"})
    d.Write(std::string("common/") + f, testsupport::ReadFile(std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/" + f));
  // The console writes to logs/settings.txt, which the test reads after the run to check the
  // stencil reset, the size change and the HDR targets.
  d.Write("_main.lua",
          "_LibraryRegister('Single, App, Sys, Gfx, Io, string_lua')\n"
          "function size(what) local w, h = _App.GetScreenSize(); _T.Mark(what .. ' ' .. w .. 'x' .. h) end\n"
          "function main()\n"
          "  _Io.Dir_Create('logs')\n"
          "  _App.ConsoleInit('console', TOW('logs\\\\settings.txt'), 0, 0, 400, 300, 3)\n"
          "  _App.DXUTInit(1, 1, 0)\n"
          "  _Sys.LoadHdwSet()\n"
          "  _App.DXUTCreateWindow('settings', 0, 0, 13565952)\n"
          "  _T.Mark('create ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
          "  _App.DXUTMainLoopStart()\n"
          "  _Gfx.HdrApply(1)\n"
          "  _Gfx.SetGfxDetail({quality = 2, shadow = 1})\n"
          "  size('shadow')\n"
          "  _Gfx.Dlg({kind = 13})\n"
          "  size('applied')\n"
          "  _T.Mark('change ' .. _Gfx.DlgHdwNewResolution({width = 800, height = 600}))\n"
          "  _Gfx.Dlg({kind = 13})\n"
          "  size('named')\n"
          "  _App.DXUTMainLoopEnd()\n"
          "end\n");
  const RunResult r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Neither the shadow setting nor the first settings step changes the 640x480 size the game
  // chose. The resolution change returns 0 and takes effect only at the next settings step.
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:create 1", "script:shadow 640x480",
                                                                "script:applied 640x480", "script:change 0",
                                                                "script:named 800x600"}));
  const std::string log = d.Read("logs/settings.txt");
  EXPECT_NE(log.find("STENCIL:TurnOn SUCCESS: the device was reset with a stencil buffer (640x480)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Device settings applied: the back buffer changes from 640x480 to 800x600"), std::string::npos)
      << log;
  // A settings step with no new resolution must not log a change from a size to itself.
  EXPECT_EQ(log.find("the back buffer changes from 640x480 to 640x480"), std::string::npos);
  // Both target sizes must appear, the 640x480 one before the 800x600 one, showing the targets
  // were made anew after the resize.
  const size_t small = log.find("HDRScene::CreateResources() - Texture Created 640x480");
  const size_t large = log.find("HDRScene::CreateResources() - Texture Created 800x600");
  EXPECT_NE(small, std::string::npos) << log;
  EXPECT_NE(large, std::string::npos) << log;
  EXPECT_LT(small, large);
}

}  // namespace
