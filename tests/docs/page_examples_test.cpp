// Examples of the reference that promise an outcome, run as a game runs them and held to it: the
// page's Lua block, found by the words its first line begins with, runs in the test engine after the
// device is made, then the test's own lines drive the turns and report what came of it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/engine_run.h"
#include "support/log_capture.h"
#include "support/page_block.h"

namespace {

namespace fs = std::filesystem;

// Runs the block in the test engine beside the example game's common\ folder, then `after` (the
// turns and what they report through _T.Mark). Returns the run.
e2e::RunResult RunExample(e2e::EngineDir& d, const std::string& block, const std::string& after) {
  const fs::path common = fs::path(ENGINE_SOURCE_DIR) / "examples" / "demo" / "common";
  for (const auto& entry : fs::directory_iterator(common))
    if (entry.is_regular_file())
      d.Write("common/" + entry.path().filename().string(), testsupport::ReadFile(entry.path().string()));
  d.Write("example.lua", block);
  d.Write("_main.lua",
          "_LibraryRegister('string_lua, table_lua, math_lua, Single, App, Sys, UD, Gfx, GfxSb, GoL, GO, Io')\n"
          "function main()\n"
          "  _App.DXUTInit(1, 1, 1)\n"
          "  _App.DXUTCreateWindow('page example', 0, 0, 13565952)\n"
          "  if _App.DXUTCreateDevice(1, 320, 240) ~= 1 then _T.Mark('no device') return end\n"
          "  _App.DXUTMainLoopStart()\n"
          "  dofile('example.lua')\n" +
              after +
              "  _T.Mark('done')\n"
              "  _App.DXUTMainLoopEnd()\n"
              "end\n");
  return d.Run({"-constantframetime:0.02"}, {{"ENGINE_T_LOG", "test.log"}, {"ENGINE_MANUAL_CLOCK", "1"}});
}

// The number a _T.Mark("<name> <number>") reported, NaN when none.
double Marked(const e2e::RunResult& r, const std::string& name) {
  for (const std::string& e : r.JournalWith("script:" + name + " ")) return std::stod(e.substr(8 + name.size()));
  return std::nan("");
}

TEST(PageExamples, TheBallOfGoMdRestsOnItsFloor) {
  const std::string block = testsupport::PageBlock("go.md", "lua", "-- A ball of radius 0.25 dropped");
  ASSERT_FALSE(block.empty());
  e2e::EngineDir d;
  const e2e::RunResult r = RunExample(d, block,
                                      "  local lowest, highest = 10, -10\n"
                                      "  for turn = 1, 150 do\n"
                                      "    _GoL.FrameMove(1)\n"
                                      "    _FrameMove_Update(1, 1, 1)\n"
                                      "    local x, y, z = _GO.GetPos(docs_ball)\n"
                                      "    if y < lowest then lowest = y end\n"
                                      "    if turn > 100 and y > highest then highest = y end\n"
                                      "  end\n"
                                      "  _T.Mark('lowest ' .. lowest)\n"
                                      "  _T.Mark('rest ' .. highest)\n"
                                      "  local vx, vy, vz = _GO.GetVelPhi(docs_ball)\n"
                                      "  _T.Mark('speed ' .. math.abs(vy))\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << d.Read("test.log").substr(0, 4000);
  ASSERT_GE(r.JournalIndex("script:done"), 0) << r.err;
  // It never went through the floor, and after two seconds it lies on it: its centre one radius
  // above the slab's top, all but still.
  EXPECT_GE(Marked(r, "lowest"), 0.25 - 0.005);
  EXPECT_NEAR(Marked(r, "rest"), 0.25, 0.005);
  EXPECT_LT(Marked(r, "speed"), 0.2);
}

}  // namespace
