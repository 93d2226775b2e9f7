// The main road end to end: the engine starts in a main directory, runs the start script, calls its
// main, serves turns and shuts down in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

// A main that returns normally gives exit code 0, and ShutdownApp still runs after it.
TEST(Spine, MainThatReturnsEndsTheProgramWithExitCodeZero) {
  EngineDir d;
  d.Write("_main.lua", "function main() _T.Mark('main ran') end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(r.JournalIndex("script:main ran"), 0);
  EXPECT_GE(r.JournalIndex("app:ShutdownApp"), 0);
}

// The token is matched without regard to case and also inside a comma-separated argument, and the
// next argument names the script, with .lua added when it is missing. With no next argument, or a
// name that cannot be opened, the engine falls back to _main.lua.
TEST(Spine, StartTokenChoosesTheStartScript) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"_START_", "other"}, "other.lua"},
      {{"_start_", "other.lua"}, "other.lua"},
      {{"x,_START_,", "other"}, "other.lua"},
      {{"_START_"}, "_main.lua"},              // no name after the token
      {{"_START_", "missing"}, "_main.lua"},   // a name that cannot be opened
  };
  // Each case gets its own directory, so no case sees the files or journal of an earlier one.
  for (const auto& c : cases) {
    EngineDir d;
    d.Write("_main.lua", "function main() _T.Mark('_main.lua') end\n");
    d.Write("other.lua", "function main() _T.Mark('other.lua') end\n");
    auto r = d.Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    // Exactly one script Mark is expected, proving that only the chosen script ran.
    EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:" + c.file}) << c.args[0];
  }
}

// A name ending in .LUA is not taken as already having the extension, so the engine opens
// GAME.LUA.lua rather than falling back to _main.lua.
TEST(Spine, StartNameWithExtensionOnlyInCapitalsGetsLuaAppended) {
  EngineDir d;
  d.Write("_main.lua", "function main() _T.Mark('default') end\n");
  d.Write("GAME.LUA.lua", "function main() _T.Mark('appended') end\n");
  auto r = d.Run({"_START_", "GAME.LUA"});
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:appended"});
}

// The arguments split on commas, tabs and newlines, and the tokens match in any case; _AskEngine
// answers 1 or 0 for the two known tokens and -1 for the unknown name x.
TEST(Spine, DebugAndAdvancedVideoTokensMatchWithoutCaseBetweenAnySeparators) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main() _T.Mark('debug=' .. _AskEngine('_debug_') .. ' video=' .. "
          "_AskEngine('_ADVENCEDVIDEO_') .. ' other=' .. _AskEngine('x')) end\n");
  auto r = d.Run({"a,,_Debug_\t", "\n_advencedvideo_"});
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:debug=1 video=1 other=-1"});
  // The same directory is run again with an argument holding neither token, so both known tokens
  // answer 0.
  auto plain = d.Run({"nothing"});
  EXPECT_EQ(plain.JournalWith("script:"), std::vector<std::string>{"script:debug=0 video=0 other=-1"});
}

// Outside debug mode an error in main ends the process with code 1 before ShutdownApp, and the
// message reaches standard error.
TEST(Spine, ScriptErrorInMainEndsTheProcessWithCodeOneWithoutShutdown) {
  EngineDir d;
  d.Write("_main.lua", "function main() error('boom') end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("boom"), std::string::npos);
  EXPECT_EQ(r.JournalIndex("app:ShutdownApp"), -1);
}

// The start script does not compile; in debug mode that is fatal, and _lasterror.err starts with a
// space and names the file.
TEST(Spine, FailingStartScriptInDebugModeWritesLastErrorAndFails) {
  EngineDir d;
  d.Write("_main.lua", "function main( end\n");
  auto r = d.Run({"_DEBUG_"});
  EXPECT_EQ(r.exitCode, 1);
  std::string err = d.Read("_lasterror.err");
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], ' ');
  EXPECT_NE(err.find("_main.lua"), std::string::npos);
  EXPECT_EQ(r.JournalIndex("app:ShutdownApp"), -1);
}

// Outside debug mode the failed load is not fatal: the engine still looks for main, logs that it
// is not defined, and shuts down with code 0.
TEST(Spine, FailingStartScriptOutsideDebugModeStillLooksForMainAndShutsDown) {
  EngineDir d;
  d.Write("_main.lua", "function main( end\n");
  auto r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(d.Read("test.log").find("eRR:function main() not defined\n"), std::string::npos);
  EXPECT_GE(r.JournalIndex("app:ShutdownApp"), 0);
}

// End... plus its newline is 7 characters, so the log's last seven characters must be exactly that
// line.
TEST(Spine, LogEndsWithEndLine) {
  EngineDir d;
  d.Write("_main.lua", "function main() end\n");
  auto r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
  std::string log = d.Read("test.log");
  EXPECT_NE(log.find("LUA INFO: Open Lua state no.1 \n"), std::string::npos);
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log.substr(log.size() - 7), "End...\n");
}

// The text returned by the script's _ERRORMESSAGE is what reaches _lasterror.err.
TEST(Spine, ErrorInMainInDebugModeIsReportedAndShutdownFollows) {
  EngineDir d;
  d.Write("_main.lua",
          "function _ERRORMESSAGE(m) return 'handled: ' .. m end\n"
          "function main() error('bad turn') end\n");
  auto r = d.Run({"_DEBUG_"});
  EXPECT_EQ(r.exitCode, 1);  // the shutdown is orderly, and the exit code still says the game failed
  EXPECT_NE(d.Read("_lasterror.err").find("handled: "), std::string::npos);
  EXPECT_GE(r.JournalIndex("app:ShutdownApp"), 0);
}

TEST(Spine, FrameMoveUpdateReturnsZeroAndRefillsTheRing) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  for i = 1, 3 do\n"
          "    _T.Mark('r=' .. _FrameMove_Update(1, 1, 1))\n"
          "    local w, v = _T.Ring(8 * i)\n"
          "    _T.Mark('w=' .. w .. ' v=' .. v)\n"
          "  end\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  // Start-up filled all 2048 values (the write index wrapped back to 0) and each turn refills the
  // next eight: the generator's draws 2049 to 2056, 2057 to 2064 and so on, each over 32767.
  std::vector<std::string> want;
  // This redoes the generator the test expects: the state starts at 1, and each draw multiplies it
  // by 214013 and adds 2531011, wrapping at 2^32 in uint32_t. It then keeps bits 16 to 30 and
  // divides by 32767, giving a value from 0 to 1.
  uint32_t state = 1;
  // Index 0 is unused so that draw[n] is the n-th draw, and 2048 + 24 covers three turns of eight.
  float draw[2048 + 24 + 1] = {};
  for (int n = 1; n <= 2048 + 24; ++n) {
    state = state * 214013u + 2531011u;
    draw[n] = float((state >> 16) & 0x7FFF) / 32767.0f;
  }
  for (int turn = 1; turn <= 3; ++turn) {
    char line[64];
    // Turn 1 reads ring index 8 and expects draw 2056; turn 2 reads index 16 and expects draw
    // 2064. The %.14g format matches the text the script's concatenation gives a number.
    std::snprintf(line, sizeof line, "script:w=%d v=%.14g", 8 * turn, double(draw[2048 + 8 * turn]));
    want.insert(want.end(), {"script:r=0", line});
  }
  EXPECT_EQ(r.JournalWith("script:"), want);
  // Each of the three turns, all flags set, renders one frame and updates the players once.
  EXPECT_EQ(r.JournalWith("dxut:RenderFrame").size(), 3u);
  EXPECT_EQ(r.JournalWith("inp:PlayersUpdate").size(), 3u);
}

// A flag of _FrameMove_Update asks for its part of the turn when the number truncates to an int
// other than 0: magnitudes below 1 and NaN do not, huge numbers of either sign do.
TEST(Spine, TurnFlagsCountWhenTheyTruncateToNonZero) {
  // The first and third arguments are the input and render flags and the sound flag stays 0.
  // Traced: 0.99 and -0.99 truncate to 0, NaN counts as off, 1e300 counts as on, and 2.5 truncates
  // to 2 and counts as on.
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  for _, v in ipairs({0.99, -0.99, 0 / 0, 1, -1, 1e300, -1e300, 2.5, 0}) do\n"
          "    _T.Mark('flag')\n"
          "    _FrameMove_Update(v, 0, v)\n"
          "  end\n"
          "end\n");
  auto r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> seen;
  // Only the marks and the two kinds of work entry are kept, so other journal entries in between
  // do not matter.
  for (const std::string& e : r.journal)
    if (e == "script:flag" || e == "inp:PlayersUpdate" || e == "dxut:RenderFrame") seen.push_back(e);
  std::vector<std::string> want;
  for (bool on : {false, false, false, true, true, true, true, true, false}) {
    want.push_back("script:flag");
    if (on) want.insert(want.end(), {"inp:PlayersUpdate", "dxut:RenderFrame"});
  }
  EXPECT_EQ(seen, want);
}

TEST(Spine, SoundClockGathersUntilItExceedsOneMillisecond) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  _T.SetFrameTime(0.0005)\n"
          "  _FrameMove_Update(0, 1, 0)\n"  // 0.0005 gathered
          "  _FrameMove_Update(0, 0.5, 0)\n"  // 0.5 truncates to 0: no sound turn, 0.001 gathered
          "  _FrameMove_Update(0, 1, 0)\n"  // 0.0015 > 0.001: the sound turn runs with it
          "  _FrameMove_Update(0, 1, 0)\n"  // 0.0005 again: gathering
          "end\n");
  auto r = d.Run();
  // One sound turn ran, carrying the 0.0015 gathered over three turns; the fourth turn's 0.0005 is
  // still being gathered.
  EXPECT_EQ(r.JournalWith("snd:FrameMove"), std::vector<std::string>{"snd:FrameMove 0.0015"});
  // The render flag is 0 on every turn, so no frame is rendered.
  EXPECT_TRUE(r.JournalWith("dxut:RenderFrame").empty());
}

TEST(Spine, ShutdownRunsItsStepsInOrder) {
  EngineDir d;
  d.Write("_main.lua", "function main() end\n");
  auto r = d.Run();
  const std::vector<std::string> order = {
      "app:MainReturned",  "app:ShutdownApp",   "inp:LostDevice",
      "snd:StopAllSamples", "snd:ClearNotes",   "snd:DestroyTrack",   "tex:DeleteAll",
      "prt:Release",       "res:DeleteAll",     "snd:DestroyDevice",  "go:DeleteAll",
      "gui:RemoveAll",     "dxut:Shutdown",     "net:StopAndFree",    "log:End",
      "pool:FreeAll",      "console:Close",     "app:Exit 0",
  };
  // Each step must come after the one before it; a missing step gives -1 and fails the comparison.
  int last = -1;
  for (const auto& step : order) {
    int at = r.JournalIndex(step);
    EXPECT_GT(at, last) << step;
    last = at;
  }
  // The settings were saved on the way (the script wrote none).
  EXPECT_EQ(d.Read("hdw3.set").size(), 164u);
}

}  // namespace
