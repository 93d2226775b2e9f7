// The device's failure paths as a script meets them: a creation whose system font or sprite fails,
// and a script error raised inside ucOnResetDevice, must leave no device reachable, nothing alive
// and the framework able to create a device again.
#include <gtest/gtest.h>

#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

using e2e::EngineDir;

const char* kHeader =
    "_LibraryRegister('Single, App, Gfx, GfxSb, string_lua')\n"
    "function mark(s) _T.Mark(s) end\n";

// The framework's lines at shutdown tell whether the device went with no reference left.
void ExpectNoLeftReference(const e2e::RunResult& r) {
  EXPECT_EQ(r.out.find("DXUTERR_NONZEROREFCOUNT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DXUTCleanup3DEnvironment r:1"), std::string::npos) << r.out;
}

TEST(DeviceFailure, AFailedSystemFontLeavesNoDeviceForScriptsToReach) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('font fails')\n"
                           "  _T.Force('D3DXCreateFont', 0x8007000E)\n"
                           "  mark('create ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "  _GfxSb.SetRenderState(7, 1)\n"  // reached the freed device before
                           "  _GfxSb.SetTextureStageState(0, 1, 2)\n"
                           "  mark('create again ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "  _GfxSb.SetRenderState(7, 1)\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 8) << r.err;  // the error box of DXUTERR_CREATINGDEVICEOBJECTS
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:create -1", "script:create again 1"}));
  ExpectNoLeftReference(r);
}

TEST(DeviceFailure, AFailedSpriteAtCreationReleasesWhatTheResetMade) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('sprite fails')\n"
                           "  _T.Force('D3DXCreateSprite', 0x8007000E)\n"
                           "  mark('create ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "  mark('create again ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 9) << r.err;  // the error box of DXUTERR_RESETTINGDEVICEOBJECTS
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:create -1", "script:create again 1"}));
  // The failed reset's objects went through the lost callback, so the first device was gone before
  // the script went on.
  EXPECT_LT(r.JournalIndex("sprite:Create"), r.JournalIndex("cb:OnLostDevice"));
  EXPECT_GE(r.JournalIndex("d3d:DestroyDevice"), 0);
  EXPECT_LT(r.JournalIndex("d3d:DestroyDevice"), r.JournalIndex("script:create -1"));
  ExpectNoLeftReference(r);
}

// A back buffer larger than the adapter allows is refused: the call returns -1 and the engine goes on.
TEST(DeviceFailure, AHugeBackBufferIsRefused) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "function main()\n"
                           "  _T.CreateWindow('huge')\n"
                           "  mark('huge ' .. _App.DXUTCreateDevice(1, 100000, 100000))\n"
                           "  mark('normal ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:huge -1", "script:normal 1"})) << r.err;
  ExpectNoLeftReference(r);
}

// In debug mode an error inside ucOnResetDevice is reported and the engine goes on: the device it
// was called for works, and so do a new device and the main loop.
TEST(DeviceFailure, AnErrorInsideTheResetCallbackLeavesTheFrameworkUsable) {
  EngineDir d;
  d.Write("_main.lua", std::string(kHeader) +
                           "fail = true\n"
                           "function ucOnResetDevice() if fail then fail = false; error('reset boom') end end\n"
                           "function main()\n"
                           "  _T.CreateWindow('reset error')\n"
                           "  mark('first ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "  mark('create ' .. _App.DXUTCreateDevice(1, 640, 480))\n"
                           "  mark('loop ' .. _T.MainLoopStart())\n"
                           "end\n");
  auto r = d.Run({"_DEBUG_"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:first 1", "script:create 1", "script:loop 0"}));
  EXPECT_NE(d.Read("_lasterror.err").find("reset boom"), std::string::npos);
  ExpectNoLeftReference(r);
}

}  // namespace
