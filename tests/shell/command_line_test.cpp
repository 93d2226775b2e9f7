#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/app_main.h"
#include "app/state/app_state.h"
#include "support/log_capture.h"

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

// The engine's own tokens are read from the first 511 bytes: a token the cut goes through is dropped,
// not read in part (a start name cut short would start another script).
TEST(CommandLine, ATokenCutAtTheEndOfTheBufferIsDropped) {
  const std::string cut = std::string(495, ' ') + "_START_ levelname";  // 512 bytes: the name loses its "e"
  ParseCommandLine(cut.c_str(), nullptr);
  EXPECT_EQ(StartName(), "");
  const std::string fits = std::string(494, ' ') + "_START_ levelname";  // 511 bytes
  ParseCommandLine(fits.c_str(), nullptr);
  EXPECT_EQ(StartName(), "levelname.lua");
}

// Where a reader's limit falls decides whether the token at the cut is whole: a token is read only
// when the cut does not go through it.
TEST(CommandLine, TokensAreReadWholeUpToTheLimitWhereverItFalls) {
  struct Case {
    const char* line;
    size_t limit;
    std::vector<std::string> tokens;
  } cases[] = {
      {"ab cd", 9, {"ab", "cd"}},      // no cut
      {"ab cd", 4, {"ab"}},            // the cut goes through "cd"
      {"ab cd", 5, {"ab", "cd"}},      // the cut is the line's end
      {"ab cd ef", 5, {"ab", "cd"}},   // the cut falls on the delimiter after "cd"
      {"ab cd", 3, {"ab"}},            // the cut falls where "cd" begins: "ab" is whole
      {"ab,cd", 2, {"ab"}},            // a comma delimits as a space does
      {"abcd", 2, {}},                 // the only token is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + std::to_string(c.limit));
    EXPECT_EQ(APP_CommandTokens(c.line, c.limit), c.tokens);
  }
}

// The log says which reader stops where: start-up at 511 bytes, _App at 1023.
TEST(CommandLine, ALongLineIsLoggedWithWhereEachReaderStops) {
  struct Case {
    size_t length;
    const char* logged;
  } cases[] = {
      {511, ""},
      {512, "eRR:command line of 512 bytes: the engine's own tokens are read from its first 511 bytes; _App reads "
            "it whole\n"},
      {1023, "eRR:command line of 1023 bytes: the engine's own tokens are read from its first 511 bytes; _App "
             "reads it whole\n"},
      {1024, "eRR:command line of 1024 bytes: the engine's own tokens are read from its first 511 bytes, _App's "
             "from its first 1023; the rest is ignored\n"},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    const std::string line = "_DEBUG_" + std::string(c.length - 7, ' ');
    ParseCommandLine(line.c_str(), nullptr);
    EXPECT_EQ(log.Text(), c.logged) << c.length;
    EXPECT_EQ(g_app.start_record[0], 1) << c.length;
  }
}

}  // namespace
