// The example game read as a player plays it at long frames: with 35 ms frames _GoL.FrameMove runs
// three physics steps, each with an input turn, before the frame's own turn; every tap fires once,
// whichever of those turns it came in, and Escape ends the game.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_run.h"

namespace {

// The lines of `out` that match `pattern`, in order.
std::vector<std::string> Lines(const std::string& out, const std::string& pattern) {
  std::vector<std::string> lines;
  const std::regex re(pattern);
  for (std::sregex_iterator i(out.begin(), out.end(), re), end; i != end; ++i) lines.push_back(i->str());
  return lines;
}

// The test's start script runs the game's own script and, at the frames given, posts a tap of Space
// (down and up in one go, so both are handled in one input turn): "physics" before _GoL.FrameMove
// (handled in its first step's turn), "step" from an object's function in the second physics step
// (handled in the second step's turn), "turn" before _FrameMove_Update (handled in that turn). At
// `escape` Escape goes down and stays down.
std::string TapScript(const std::vector<std::pair<int, std::string>>& taps, int escape) {
  std::string table;
  for (const auto& t : taps) table += "[" + std::to_string(t.first) + "] = '" + t.second + "', ";
  return "dofile('_main.lua')\n"
         "local taps = {" + table + "}\n"
         "local frame, calls = 0, 0\n"
         "local function tap() _T.Key(32, 1) _T.Key(32, 0) end\n"
         "local move, update, wall = _GoL.FrameMove, _FrameMove_Update, Objects_Wall\n"
         "_GoL.FrameMove = function(mode)\n"
         "  frame, calls = frame + 1, 0\n"
         "  if taps[frame] == 'physics' then tap() end\n"
         "  if frame == " + std::to_string(escape) + " then _T.Key(27, 1) end\n"
         "  return move(mode)\n"
         "end\n"
         "function Objects_Wall(obj, number, dt)\n"
         "  calls = calls + 1\n"
         "  if taps[frame] == 'step' and calls == 6 then tap() end  -- five objects: the second step\n"
         "  return wall(obj, number, dt)\n"
         "end\n"
         "function _FrameMove_Update(input, sound, render)\n"
         "  if taps[frame] == 'turn' then taps[frame] = nil tap() end\n"
         "  return update(input, sound, render)\n"
         "end\n";
}

TEST(ExampleInput, AtFramesOf35MsEveryTapFiresOnceAndEscapeEndsTheGame) {
  e2e::EngineDir d;
  d.CopyExample();
  const std::vector<std::pair<int, std::string>> taps = {
      {5, "physics"}, {8, "step"},  {11, "turn"},    {14, "physics"}, {17, "step"},
      {20, "turn"},   {23, "physics"}, {26, "step"}, {29, "turn"},    {32, "physics"}};
  d.Write("taps.lua", TapScript(taps, 40));
  const e2e::RunResult r = d.Run({"_START_", "taps", "-constantframetime:0.035"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // A tap in a physics step is read in its own frame; one in the frame's own turn, in the next.
  std::vector<std::string> expected;
  for (const auto& t : taps)
    expected.push_back("demo: input: player 1 fires at turn " + std::to_string(t.second == "turn" ? t.first + 1 : t.first));
  EXPECT_EQ(Lines(r.out, "demo: input: player 1 fires at turn \\d+"), expected) << r.out;
  EXPECT_EQ(Lines(r.out, "demo: input: Escape at turn \\d+"), std::vector<std::string>{"demo: input: Escape at turn 40"})
      << r.out;
  EXPECT_NE(r.out.find("demo: main returns\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("demo: turn 60 of 60"), std::string::npos) << "the game ended on Escape";
}

}  // namespace
