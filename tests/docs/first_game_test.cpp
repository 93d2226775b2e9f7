// The example game of "Writing a game" (examples/first_game) runs headless in the test engine as a
// player would start it, and the page's Lua blocks, pasted one after the other as a reader copies
// them, are that script and run as the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/engine_run.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = fs::path(ENGINE_SOURCE_DIR) / "examples" / "first_game";

// The Lua blocks of the page in page order, each as the page shows it, a blank line between two.
std::string PastedPageBlocks(int* blocks) {
  std::ifstream page(fs::path(ENGINE_SOURCE_DIR) / "docs" / "writing_a_game.md");
  std::string line, block, pasted;
  bool in = false;
  *blocks = 0;
  while (std::getline(page, line)) {
    if (!in && line.rfind("```lua", 0) == 0) {
      in = true;
      block.clear();
    } else if (in && line.rfind("```", 0) == 0) {
      in = false;
      if ((*blocks)++ > 0) pasted += "\n";
      pasted += block;
    } else if (in) {
      block += line + "\n";
    }
  }
  return pasted;
}

// What a headless run of the game prints: its screen, its loads, the sound, a ball that moves for
// 40 turns of 0.05 s, and the dialog's text read back.
void ExpectTheGameRan(const e2e::RunResult& r) {
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("first game: screen 640x480\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("first game: resources loaded, 0 failed\n"), std::string::npos) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("first game: ding note (\\d+)\n"))) << r.out;
  EXPECT_GT(std::stoi(m[1]), 0) << "the sound plays";
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("the ball went from x = (-?[0-9.]+) to x = (-?[0-9.]+)\n")))
      << r.out;
  EXPECT_GT(std::stod(m[2]), std::stod(m[1]) + 1.0) << "the ball moves to the right for 2 s";
  EXPECT_NE(r.out.find("first game: Dings: 0\n"), std::string::npos) << "the dialog's text reads back";
  EXPECT_GE(r.JournalIndex("gfx:Render"), 0);
  // No error line, except the one the page explains: the level's own materials are not restyled by
  // an extended material of the material map.
  std::istringstream lines(r.out + r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("eRR") == std::string::npos) continue;
    EXPECT_NE(line.find("NOT found in matmap"), std::string::npos) << line;
  }
}

TEST(FirstGame, RunsWithItsSceneSoundObjectAndDialog) {
  e2e::EngineDir d;
  d.CopyExample("first_game");
  ExpectTheGameRan(d.Run({"-constantframetime:0.05"}));
}

// A reader who pastes the page's blocks in order into an empty _main.lua beside the assets has the
// game: every name is defined before it is used and main is whole.
TEST(FirstGame, ThePageBlocksPastedInOrderRunAsTheGame) {
  int blocks = 0;
  const std::string pasted = PastedPageBlocks(&blocks);
  ASSERT_GE(blocks, 5);
  e2e::EngineDir d;
  d.CopyExample("first_game");
  d.Write("_main.lua", pasted);
  ExpectTheGameRan(d.Run({"-constantframetime:0.05"}));
}

// A player's click on the dialog's button: the test's start script runs the game's own script with
// the engine turn wrapped so that the mouse moves onto the button and clicks it (window messages, as
// the window would send them); the handler plays the sound and counts the click.
TEST(FirstGame, TheButtonPlaysTheSoundAndCountsTheClick) {
  e2e::EngineDir d;
  d.CopyExample("first_game");
  d.Write("click.lua",
          "dofile('_main.lua')\n"
          "local turn, update = 0, _FrameMove_Update\n"
          "local at = 120 + 45 * 65536  -- the middle of the button\n"
          "local play = _Snd.PlayEasy\n"
          "_Snd.PlayEasy = function(name) local id = play(name) print('click test: note ' .. id) return id end\n"
          "function _FrameMove_Update(input, sound, render)\n"
          "  turn = turn + 1\n"
          "  if turn == 5 then _T.MouseMove(120, 45) end\n"
          "  if turn == 6 then _T.Post(513, 1, at) end\n"
          "  if turn == 7 then _T.Post(514, 0, at) end\n"
          "  return update(input, sound, render)\n"
          "end\n");
  const e2e::RunResult r = d.Run({"_START_", "click", "-constantframetime:0.05"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("first game: Dings: 1\n"), std::string::npos) << r.out;
  // The start's note, then the click's: both play.
  EXPECT_NE(r.out.find("click test: note 1\nfirst game: ding note 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("click test: note 2\n"), std::string::npos) << r.out;
}

// The test script of the headless page, as the page shows it, run beside the first game in the test
// engine: the clock it moves makes every turn 0.05 s of game time and of sound, and its click counts.
TEST(FirstGame, TheHeadlessPagesTestScriptClicksAndRecordsTwoSecondsOfSound) {
  std::ifstream page(fs::path(ENGINE_SOURCE_DIR) / "docs" / "headless.md");
  std::string line, script;
  bool in = false, found = false;
  while (std::getline(page, line)) {
    if (!found && line == "```lua fragment") {
      in = true;
      script.clear();
    } else if (in && line.rfind("```", 0) == 0) {
      in = false;
      found = script.rfind("-- test.lua", 0) == 0;
    } else if (in) {
      script += line + "\n";
    }
  }
  ASSERT_TRUE(found) << "docs/headless.md shows no block beginning with \"-- test.lua\"";
  e2e::EngineDir d;
  d.CopyExample("first_game");
  d.Write("test.lua", script);
  const std::string wav = (d.Path() / "first.wav").string();
  const e2e::RunResult r = d.Run({"_START_", "test"}, {{"ENGINE_AUDIO", "file"}, {"ENGINE_AUDIO_OUT", wav}});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("first game: Dings: 1\n"), std::string::npos) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("the ball went from x = (-?[0-9.]+) to x = (-?[0-9.]+)\n")))
      << r.out;
  EXPECT_GT(std::stod(m[2]), std::stod(m[1]) + 3.0) << "40 turns of 0.05 s: the ball crosses the floor";
  // 16-bit stereo at 44.1 kHz after the 44-byte header: two seconds, the start's ding, the click's
  // ding (pressed at 0.3 s, let go at 0.35 s), then silence.
  const std::string bytes = testsupport::ReadFile(wav);
  ASSERT_GT(bytes.size(), 44u);
  const size_t frames = (bytes.size() - 44) / 4;
  EXPECT_EQ(frames, 88200u);
  auto peak = [&](double from, double to) {
    int most = 0;
    for (size_t f = size_t(from * 44100); f < size_t(to * 44100) && f < frames; ++f) {
      const size_t at = 44 + f * 4;
      const int v = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
      most = std::max(most, std::abs(v));
    }
    return most;
  };
  EXPECT_GT(peak(0.0, 0.25), 5000) << "the start's ding";
  EXPECT_GT(peak(0.4, 0.6), 5000) << "the click's ding";
  EXPECT_EQ(peak(1.0, 2.0), 0) << "silence after both";
}

// The page and the example are one game: the example's script is the page's blocks pasted in order.
TEST(FirstGame, ThePageBlocksPastedInOrderAreTheExampleScript) {
  int blocks = 0;
  const std::string pasted = PastedPageBlocks(&blocks);
  ASSERT_GE(blocks, 5);
  EXPECT_EQ(pasted, testsupport::ReadFile((kGame / "_main.lua").string()))
      << "docs/writing_a_game.md's Lua blocks pasted in order differ from examples/first_game/_main.lua";
}

}  // namespace
