// The Lua host under scripts that push it: errors raised inside engine-to-script calls of a second
// state, and a script that runs itself through _NewState.Exec without end.
#include <gtest/gtest.h>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

// The second state's ucOnResetDevice raises while CreateDevice runs. In debug mode the error is
// reported, CreateDevice still returns 1, and main goes on to its end mark and an ordered
// shutdown.
TEST(LuaHostFailure, DebugModeErrorInACallbackOfASecondStateIsReportedAndTheGameGoesOn) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('NewState, Single')\n"
          "function main()\n"
          "  _T.CreateWindow('second state')\n"
          "  _NewState.Open(1)\n"
          "  _NewState.DoFile('second.lua')\n"
          "  _T.Mark('create ' .. _T.CreateDevice(1, 640, 480))\n"
          "  _NewState.CloseCurrent()\n"
          "  _T.Mark('end')\n"
          "end\n");
  // Only the second state defines the callback, so the error is raised inside an engine call into
  // that state, not into the start script.
  d.Write("second.lua", "function ucOnResetDevice() error('second boom') end\n");
  // The "_DEBUG_" argument selects debug mode, and ENGINE_T_LOG routes the log to test.log, which
  // is read below.
  auto r = d.Run({"_DEBUG_"}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:create 1", "script:end"}));
  EXPECT_GE(r.JournalIndex("app:ShutdownApp"), 0);  // shut down in order
  const std::string log = d.Read("test.log");
  EXPECT_NE(log.find("second boom"), std::string::npos) << log;
  // The error must appear only as a reported error; the log must hold no "PANIC" line.
  EXPECT_EQ(log.find("PANIC"), std::string::npos) << log;
  EXPECT_NE(d.Read("_lasterror.err").find("second boom"), std::string::npos);
}

// Without debug mode, the same kind of error in the start script's own callback ends the process
// with code 1, and the message goes to stderr.
TEST(LuaHostFailure, NonDebugErrorInACallbackEndsTheProcessWithCodeOne) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function ucOnResetDevice() error('reset boom') end\n"
          "function main()\n"
          "  _T.CreateWindow('non debug')\n"
          "  _T.Mark('create ' .. _T.CreateDevice(1, 640, 480))\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 1);
  // CreateDevice never returns here, so the mark after it is never made.
  EXPECT_TRUE(r.JournalWith("script:").empty());
  EXPECT_NE(r.err.find("reset boom"), std::string::npos) << r.err;
}

// self.lua calls Exec on itself, so states nest until the engine refuses to open another one. The
// refused Exec returns 0, and each state on the way back adds 1.
TEST(LuaHostFailure, ExecThatRunsItselfStopsAtTheStateLimit) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('NewState')\n"
          "function main() _T.Mark('top ' .. _NewState.Exec('self.lua')) end\n");
  d.Write("self.lua",
          "_LibraryRegister('NewState')\n"
          "function main() return _NewState.Exec('self.lua') + 1 end\n");
  auto r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
  // Every state below the limit adds one to the 0 of the refused open.
  const auto marks = r.JournalWith("script:");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0], "script:top 199");
  // The refusal is written to the log with this text.
  EXPECT_NE(d.Read("test.log").find("states are open, no more are opened"), std::string::npos);
}

}  // namespace
