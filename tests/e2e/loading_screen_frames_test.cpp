// What a load presents, as a player sees it: the loading screen wipes the back buffers to black only
// while nothing drawn has been presented; a load started after drawn frames presents drawn frames
// only, the first after the script's clear callback and then one per 0.05 s after its info callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_run.h"

namespace {

// The journal's presents, render steps, black clears and the script's marks, in order.
std::vector<std::string> Frames(const e2e::RunResult& r) {
  std::vector<std::string> out;
  for (const std::string& e : r.journal)
    if (e == "d3d:Present" || e == "dxut:RenderFrame" || e.rfind("script:", 0) == 0 ||
        e.rfind("d3d:Clear 0x1 0x00000000", 0) == 0)
      out.push_back(e == "d3d:Clear 0x1 0x00000000 0 0" ? "black" : e);
  return out;
}

TEST(LoadingScreenFrames, ALoadAfterDrawnFramesPresentsNoBlackFrame) {
  e2e::EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single, Sys, Gfx, GfxSb, App, string_lua')\n"
          "function ucLoadingScreenInfoClear() _T.Mark('clear') return 0 end\n"
          "function ucLoadingScreenInfo() _T.Mark('info') return 0 end\n"
          "function turn(name) _T.Mark(name) _T.Advance(0.02) _FrameMove_Update(1, 1, 1) end\n"
          "function main()\n"
          "  _Sys.LoadHdwSet()\n"
          "  _T.CreateWindow('ls')\n"
          "  _T.CreateDevice(1, 64, 48)\n"
          "  _T.MainLoopStart()\n"
          "  _Gfx.LayerInsert({{name = 'L'}})\n"
          "  _Gfx.OrderListAdd('o')\n"
          "  _Gfx.OrderInsert({{name = 'L'}})\n"
          "  _Gfx.TargetAdd({order = 'o', type = 'normal'})\n"
          "  _Gfx.TargetAdd({type = 'present'})\n"
          "  _T.Mark('on before drawing') _Gfx.LoadingScreenInfoState(1)\n"
          "  turn('turn 1')\n"
          "  for i = 1, 10 do _Sys.Res_SetMesh('m' .. i, 'm', 1) end\n"
          "  _T.Advance(1)\n"
          "  _T.Mark('load') _Sys.Res_Load()\n"
          "  turn('turn 2')\n"
          "  for i = 1, 10 do _Sys.Res_SetMesh('n' .. i, 'm', 1) end\n"
          "  _T.Mark('fast load') _Sys.Res_Load()\n"
          "  _T.Mark('on again') _Gfx.LoadingScreenInfoState(1)\n"
          "  turn('turn 3')\n"
          "end\n");
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> frame = {"dxut:RenderFrame", "d3d:Present"};
  std::vector<std::string> expected = {"script:on before drawing"};
  // Nothing drawn yet: the wipe, then the clear callback and a frame.
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {"black", "d3d:Present"});
  expected.push_back("script:clear");
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("script:turn 1");
  expected.insert(expected.end(), frame.begin(), frame.end());
  // A load after drawn frames: the clear callback's frame, then the info callback's (the last
  // frame was long enough ago); ten records at one moment draw no more.
  expected.insert(expected.end(), {"script:load", "script:clear"});
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("script:info");
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("script:turn 2");
  expected.insert(expected.end(), frame.begin(), frame.end());
  // A fast load (within 0.05 s of the last loading frame): the clear callback's frame alone.
  expected.insert(expected.end(), {"script:fast load", "script:clear"});
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {"script:on again", "script:clear"});
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("script:turn 3");
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(Frames(r), expected);
}

}  // namespace
