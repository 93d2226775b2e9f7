#include <gtest/gtest.h>

#include <string>

#include "app/shell/app_main.h"

namespace {

std::string StartName() { return reinterpret_cast<const char*>(g_app.start_record + 1); }

TEST(CommandLine, StartRecordTable) {
  struct Case {
    const char* line;
    const char* name;
    int debug;
    int video;
  } cases[] = {
      {"", "", 0, 0},
      {"_START_ game", "game.lua", 0, 0},
      {"_START_ a.lua", "a.lua", 0, 0},
      {"_START_ A.LUA", "A.LUA.lua", 0, 0},       // the extension search is case-sensitive
      {"_START_", "", 0, 0},                      // nothing follows: the name stays empty
      {" ,\t\n_start_,,game\t_debug_", "game.lua", 1, 0},
      {"_ADVENCEDVIDEO_", "", 0, 1},
      {"x _advencedvideo_ y _DeBuG_", "", 1, 1},
      {"_START_ a _START_ b", "b.lua", 0, 0},
  };
  for (const auto& c : cases) {
    ParseCommandLine(c.line, nullptr);
    EXPECT_EQ(StartName(), c.name) << c.line;
    EXPECT_EQ(g_app.start_record[0], c.debug) << c.line;
    EXPECT_EQ(g_app_flags.advanced_video[0], c.video) << c.line;
    EXPECT_EQ(g_app_flags.advanced_video[1], c.video) << c.line;
    EXPECT_EQ(g_app.command_line, c.line);
  }
}

TEST(CommandLine, ResetsFlagsAndDefaults) {
  g_app_flags.exit_request = 1;
  g_app.inactive_sleep_ms = 5;
  ParseCommandLine(nullptr, nullptr);
  EXPECT_EQ(g_app_flags.exit_request, 0);
  EXPECT_EQ(g_app.inactive_sleep_ms, 100);
  // "%02d-%02d_%02d-%02d-%02d_": month, day, hour, minute, second.
  std::string t = g_app.start_time;
  ASSERT_EQ(t.size(), 15u);
  EXPECT_EQ(t[2], '-');
  EXPECT_EQ(t[5], '_');
  EXPECT_EQ(t[14], '_');
}

TEST(CommandLine, OverlongStartNameFallsBackToTheDefault) {
  std::string line = "_START_ " + std::string(300, 'n');
  ParseCommandLine(line.c_str(), nullptr);
  EXPECT_EQ(StartName(), "");
}

TEST(CommandLine, OverlongCommandLineIsParsedUpToItsBuffer) {
  std::string line = std::string(600, ' ') + "_DEBUG_";
  ParseCommandLine(line.c_str(), nullptr);
  EXPECT_EQ(g_app.start_record[0], 0);
  std::string early = "_DEBUG_" + std::string(600, ' ');
  ParseCommandLine(early.c_str(), nullptr);
  EXPECT_EQ(g_app.start_record[0], 1);
}

}  // namespace
