// The script libraries _NewState and _Dbg as a game uses them: a start script runs further states and
// traces its own calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_run.h"
#include "support/utf16_file.h"

namespace {

using e2e::EngineDir;

// The journal shows each call finishing before the next Mark: DoFile and CallMain of the opened
// state, and Exec, which loads third.lua and runs its main inside the one call, giving back main's
// 9.
TEST(ScriptLibs, StartScriptRunsFurtherStatesAndTracesACall) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('NewState Dbg')\n"
          "function traced(x) return x end\n"
          "function main()\n"
          "  _T.Mark('first')\n"
          "  if _NewState.Open(0) == 1 then\n"
          "    _T.Mark('do=' .. _NewState.DoFile('second.lua'))\n"
          "    _T.Mark('main=' .. _NewState.CallMain())\n"
          "    _NewState.CloseCurrent()\n"
          "  end\n"
          "  _T.Mark('exec=' .. _NewState.Exec('third.lua'))\n"
          "  _Dbg.Trace_Show()\n"
          "  _Dbg.Trace_StartCalls()\n"
          "  traced(1)\n"
          "  _Dbg.Trace_Stop()\n"
          "  _Dbg.Trace_Hide()\n"
          "  DBGI('yellow note\\n')\n"
          "  _T.Mark('back in first')\n"
          "end\n");
  d.Write("second.lua", "function main() _T.Mark('second main') return 4 end\n");
  d.Write("third.lua", "function main() _T.Mark('third main') return 9 end\n");
  // No _DEBUG_ token is passed; the variable sends the engine's log to test.log, where the state
  // and trace lines are looked for.
  auto r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:first", "script:do=1", "script:second main", "script:main=4",
                                      "script:third main", "script:exec=9", "script:back in first"}));
  std::string log = d.Read("test.log");
  // The line must be found twice, once for Open and once for the state Exec makes after
  // CloseCurrent, which is also logged as number 2.
  size_t second = log.find("LUA INFO: Open Lua state no.2 \n");
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_NE(log.find("LUA INFO: Open Lua state no.2 \n", second + 1), std::string::npos);  // Exec's state
  // The three trace lines are checked by position, so the call to traced must fall between the
  // start and the end of the trace.
  size_t start = log.find("\nStart trace\n");
  size_t call = log.find("\tfn<traced> from:");
  size_t end = log.find("End trace\n");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(call, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(start, call);
  EXPECT_LT(call, end);
  // Trace_Hide's own line comes directly before the text DBGI wrote, with no other log line
  // between them.
  EXPECT_NE(log.find("TraceHide!\nyellow note\n"), std::string::npos) << log;
}

TEST(ScriptLibs, ExecTakesTheDebugFlagFromItsArgumentReadAsANumber) {
  // A file name reads as 0: the new state runs in non-debug mode, so its failing script does not end
  // the program, and (the flag being process-wide) neither does a failing file of the caller later.
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('NewState')\n"
          "function main()\n"
          "  _T.Mark('exec=' .. _NewState.Exec('third.lua'))\n"
          "  _T.Mark('dofile=' .. _NewState.DoFile('bad.lua'))\n"
          "end\n");
  // Both files hold the same syntax error, so each load fails; exec=0 and dofile=0 are the values
  // the calls return for those failures.
  d.Write("third.lua", "x = = 1\nfunction main() end\n");
  d.Write("bad.lua", "x = = 1\n");
  // _DEBUG_ puts the first state into debug mode, which is why the debug-mode line is expected
  // exactly once.
  auto r = d.Run({"_DEBUG_"}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:exec=0", "script:dofile=0"}));
  std::string log = d.Read("test.log");
  size_t first = log.find("LUA IN DEBUGMODE\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("LUA IN DEBUGMODE\n", first + 1), std::string::npos) << log;  // the state of Exec
  // Neither the debug-mode DoFile report nor _lasterror.err appears, although the failing DoFile
  // runs in the first state, which started in debug mode.
  EXPECT_EQ(log.find("-=DoFILE"), std::string::npos) << log;
  EXPECT_FALSE(d.Exists("_lasterror.err"));
}

// The second state reads uc_exit_from_app as 1 while the first still reads nil, so the exit
// request reaches only the newest state; the last Mark shows the script still runs after a second
// CloseCurrent.
TEST(ScriptLibs, EngineCallsGoToTheNewestStateUntilItCloses) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('NewState Single')\n"
          "function main()\n"
          "  _T.CreateWindow('two states')\n"
          "  _NewState.Open(0)\n"
          "  _NewState.DoFile('second.lua')\n"
          "  _T.Close()\n"
          "  _FrameMove_Update(1, 0, 0)\n"  // the close request is taken
          "  _FrameMove_Update(1, 0, 0)\n"  // and published to the current state
          "  _T.Mark('second sees exit=' .. _NewState.CallMain())\n"
          "  _T.Mark('first sees exit=' .. tostring(uc_exit_from_app))\n"
          "  _NewState.CloseCurrent()\n"
          "  _NewState.CloseCurrent()\n"
          "  _T.Mark('still running')\n"
          "end\n");
  // The script returns -1 when the flag is unset, so a request that did not reach this state would
  // show as exit=-1 rather than 1.
  d.Write("second.lua", "function main() return uc_exit_from_app or -1 end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:second sees exit=1", "script:first sees exit=nil",
                                      "script:still running"}));
}

TEST(ScriptLibs, LanguageFileSetsTheMessageTexts) {
  EngineDir d;
  d.Write("common/english.lng",
          testsupport::Utf16Bytes("SECTION_START SYSTEM\n lang_name \"English\"\n lang_ext \"en\"\nSECTION_END\n"
                                  "SECTION_START INTERNAL\n 1 \"No device\"\n 11 \"Game\"\nSECTION_END\n",
                                  testsupport::Utf16Form::LEWithMark, true));
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  local ok, name, ext = _T.SetLang('english.lng')\n"  // found through the common folder
          "  _T.Mark(ok .. ' ' .. TOS(name) .. ' ' .. TOS(ext) .. ' [' .. _T.Message(1) .. '] [' .. "
          "_T.Message(11) .. '] [' .. _T.Message(2) .. ']')\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  // Message 2 is not in the INTERNAL section and comes back empty; the name and extension come
  // from the SYSTEM section as SetLang's second and third results.
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:1 English en [No device] [Game] []"});
}

}  // namespace
