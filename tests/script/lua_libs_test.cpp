// The script libraries _NewState and _Dbg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "app/script/LuaF_dbg.h"
#include "base/LUA_newstate.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/dxut/dxut_state.h"
#include "support/main_dir.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

class LuaLibs : public testsupport::MainDirTest {
 protected:
  // Opens a state through MainDirTest with the given debug flag, then registers the NewState and
  // Dbg libraries by running _LibraryRegister inside it, so every test's scripts can reach
  // _NewState and _Dbg.
  lua_State* Open(BYTE debug = 0) {
    lua_State* L = MainDirTest::Open(debug);
    Run(L, "_LibraryRegister('NewState Dbg')");
    return L;
  }
  // Runs a chunk named "t" (so trace lines say "from:t").
  static void Run(lua_State* L, const std::string& chunk) {
    // An ASSERT inside this helper ends only Run, not the calling test; the streamed message is
    // the Lua error string left on top of the stack.
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=t"), 0) << lua_tostring(L, -1);
    // Calls the chunk with no arguments, no results and no message handler, so a runtime error
    // leaves its plain error string for the failure message.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  }
};

// ---- _NewState ---------------------------------------------------------------------------------

TEST_F(LuaLibs, OpenDoFileCallMainRunASecondScriptThatGetsTheEngineCallsUntilClosed) {
  // main returns 7 and ping adds 100, so CallMain's result and a later engine call can each be
  // told apart from a default 0.
  dir.Write("second.lua", "function main() return 7 end\nfunction ping(x) return x + 100 end\n");
  lua_State* first = Open();
  Run(first,
      "r_open = _NewState.Open(0)\n"
      "r_do = _NewState.DoFile('second.lua')\n"
      "r_main = _NewState.CallMain()\n");
  EXPECT_EQ(Global(first, "r_open"), 1);
  EXPECT_EQ(Global(first, "r_do"), 1);
  EXPECT_EQ(Global(first, "r_main"), 7);
  // Opening the second state makes it current, leaving first beneath it on the engine's stack.
  EXPECT_EQ(LUA_StateCount(), 2);
  EXPECT_NE(CurrentLuaState(), first);
  EXPECT_EQ(luacall_OneArg("ping", 1, false), 101.0f);  // engine calls go to the newest state
  Run(first, "_NewState.CloseCurrent()");
  EXPECT_EQ(CurrentLuaState(), first);
  // Once the newer state is closed, ping is no longer defined in the current state, so the engine
  // call yields 0 instead of 101.
  EXPECT_EQ(luacall_OneArg("ping", 1, true), 0.0f);
}

TEST_F(LuaLibs, OpenSwitchesTheProcessWideDebugFlag) {
  lua_State* L = Open(0);
  // The state was opened with flag 0, yet Open(1) from inside it sets the process-wide flag and
  // logs the debug-mode line; closing and reopening with 0 resets the flag to 0.
  Run(L, "_NewState.Open(1)");
  EXPECT_EQ(LUA_DebugFlag(), 1);
  EXPECT_TRUE(log.Contains("LUA IN DEBUGMODE\n"));
  Run(L, "_NewState.CloseCurrent() _NewState.Open(0)");
  EXPECT_EQ(LUA_DebugFlag(), 0);
}

TEST_F(LuaLibs, WithoutACurrentStateTheFunctionsReturnZero) {
  // A state of its own, not on the engine's stack, which is empty.
  std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
  // The unique_ptr's deleter is lua_close, so this state is closed at the end of the test even
  // when an assertion fails.
  luaL_openlibs(L.get());
  LUA_OpenNewState(L.get());
  // select('#', ...) counts CloseCurrent's results, so c being 0 means the call returned nothing
  // at all.
  Run(L.get(), "a = _NewState.DoFile('x.lua') b = _NewState.CallMain() c = select('#', _NewState.CloseCurrent())");
  EXPECT_EQ(Global(L.get(), "a"), 0);
  EXPECT_EQ(Global(L.get(), "b"), 0);
  EXPECT_EQ(Global(L.get(), "c"), 0);
  EXPECT_EQ(LUA_StateCount(), 0);
}

TEST_F(LuaLibs, ExecOfAMissingFileRunsNoMain) {
  lua_State* L = Open();
  // Exec still returns 1 for a missing file and logs that main is undefined; no extra state
  // remains and the caller's state stays current.
  Run(L, "r = _NewState.Exec('missing.lua')");
  EXPECT_EQ(Global(L, "r"), 1);
  EXPECT_TRUE(log.Contains("eRR:function main() not defined\n"));
  EXPECT_EQ(LUA_StateCount(), 1);
  EXPECT_EQ(CurrentLuaState(), L);
}

// Exec reads its first argument as the debug flag of the new state: a file name reads as 0, so the
// script runs in non-debug mode (main's own result comes back) and the process-wide flag is 0 after.
TEST_F(LuaLibs, ExecTakesTheDebugFlagFromItsFirstArgument) {
  dir.Write("x.lua", "function main() ran = 1 return 5 end\n");
  for (BYTE debug : {BYTE(0), BYTE(1)}) {
    lua_State* L = Open(debug);
    Run(L, "r = _NewState.Exec('x.lua')");
    EXPECT_EQ(Global(L, "r"), 5) << int(debug);
    EXPECT_EQ(LUA_DebugFlag(), 0);
    EXPECT_EQ(LUA_StateCount(), 1);
    // Emptying the engine's stack here means the next pass of the loop opens its state from none.
    CloseAllLuaStates();
  }
}

TEST_F(LuaLibs, ExecClosesWhatItsScriptLeftOpen) {
  dir.Write("opener.lua",
            "_LibraryRegister('NewState')\n"
            "_NewState.Open(0) _NewState.Open(0)\n"
            "function main() return 3 end\n");
  lua_State* L = Open();
  Run(L, "r = _NewState.Exec('opener.lua')");
  EXPECT_EQ(Global(L, "r"), 3);
  EXPECT_EQ(LUA_StateCount(), 1);
  EXPECT_EQ(CurrentLuaState(), L);
}

TEST_F(LuaLibs, CloseCurrentRefusesTheStateRunningTheCall) {
  dir.Write("self.lua",
            "_LibraryRegister('NewState')\n"
            "function main() _NewState.CloseCurrent() return 0 end\n");
  lua_State* L = Open();
  Run(L, "_NewState.CloseCurrent()");
  EXPECT_EQ(LUA_StateCount(), 1);
  // coroutine.wrap runs the call on a Lua thread of its own, and the close is still refused.
  Run(L, "coroutine.wrap(function() _NewState.CloseCurrent() end)()");
  EXPECT_EQ(LUA_StateCount(), 1);
  EXPECT_TRUE(log.Contains("_NewState.CloseCurrent: a script cannot close the state it runs in\n"));
  // A second state whose main tries to close itself stays open until its opener closes it.
  Run(L, "_NewState.Open(0) _NewState.DoFile('self.lua') _NewState.CallMain()");
  EXPECT_EQ(LUA_StateCount(), 2);
  // Called from the opener, CloseCurrent does close the second state and makes L current again.
  Run(L, "_NewState.CloseCurrent()");
  EXPECT_EQ(LUA_StateCount(), 1);
  EXPECT_EQ(CurrentLuaState(), L);
}

// ---- _Dbg --------------------------------------------------------------------------------------

int DepthFn(lua_State* L) {
  // The hook counts this C function's own call as well, so a script calling depth() sees one level
  // more than its caller.
  lua_pushnumber(L, SCR_Dbg_TraceDepth());
  return 1;
}

TEST_F(LuaLibs, TraceKeepsTheCallDepthInStepsOfFourAndNeverBelowZero) {
  lua_State* L = Open();
  lua_register(L, "depth", DepthFn);
  Run(L,
      "function inner() return depth() end\n"
      "function outer() local d = inner() return d end\n"
      "function tail() return inner() end\n"
      "function deep() _Dbg.Trace_StartCalls() end\n"
      "function top() deep() end\n");
  // Tracing starts two calls deep: the returns from there leave the depth at 0.
  Run(L, "top()");
  // The returns from deep and top would take the depth below zero, but it is held at 0.
  EXPECT_EQ(SCR_Dbg_TraceDepth(), 0);
  Run(L, "d1 = outer() d2 = tail()");
  EXPECT_EQ(Global(L, "d1"), 16);  // the chunk, outer, inner and depth itself
  EXPECT_EQ(Global(L, "d2"), 16);
  EXPECT_EQ(SCR_Dbg_TraceDepth(), 0);  // the tail call's return counted as a return
  Run(L, "_Dbg.Trace_Stop() before = depth() d3 = outer()");
  EXPECT_EQ(Global(L, "d3"), Global(L, "before"));  // no hook, no counting
  EXPECT_EQ(lua_gethook(L), nullptr);
  Run(L, "_Dbg.Trace_Start() d4 = outer() _Dbg.Trace_Stop()");
  // Started inside the chunk, the trace counts only outer, inner and depth: 3 calls times 4 gives
  // 12, against 16 when the chunk is counted too.
  EXPECT_EQ(Global(L, "d4"), 12);
}

TEST_F(LuaLibs, ShownTraceLinesGoToTheLog) {
  lua_State* L = Open();
  Run(L,
      "function inner()\n"
      "  return 1\n"
      "end\n"
      "function outer()\n"
      "  return inner() + 1\n"
      "end\n");
  log.Mark();
  Run(L, "_Dbg.Trace_Show() _Dbg.Trace_Start() outer() _Dbg.Trace_Hide() outer() _Dbg.Trace_Stop()");
  std::string text = log.Text();
  // rfind at position 0 checks that the text starts with this line.
  EXPECT_EQ(text.rfind("\nStart trace\n", 0), 0u);
  // Each line shows the depth in brackets, indented four more spaces per level, then the event,
  // source line, function and chunk name.
  EXPECT_NE(text.find("[1>     line\t-- line:5\tfn<outer> from:t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[2>         line\t-- line:2\tfn<inner> from:t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[2>         return\t-- line:2\tfn<inner> from:t\n"), std::string::npos) << text;
  size_t hide = text.find("TraceHide!\n");
  ASSERT_NE(hide, std::string::npos);
  // After Trace_Hide the second outer() writes nothing, so only the hide and end lines follow.
  EXPECT_EQ(text.substr(hide), "TraceHide!\nEnd trace\n");

  log.Mark();
  Run(L, "_Dbg.Trace_Show() _Dbg.Trace_StartCalls() outer() _Dbg.Trace_Stop() _Dbg.Trace_Hide()");
  text = log.Text();
  // With StartCalls the depth marker closes with ] instead of >, and only call events appear.
  EXPECT_NE(text.find("[1]    \t-- line:"), std::string::npos) << text;
  EXPECT_NE(text.find("\tfn<inner> from:t\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("return\t"), std::string::npos) << text;  // calls only
  EXPECT_EQ(text.find("line\t"), std::string::npos) << text;
}

TEST_F(LuaLibs, TraceStopWithoutAHookOnlyLogs) {
  lua_State* L = Open();
  log.Mark();
  Run(L, "_Dbg.Trace_Stop()");
  // Without a hook, Stop writes only the end line and still leaves no hook installed.
  EXPECT_EQ(log.Text(), "End trace\n");
  EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(LuaLibs, QuietHelpersHaveNoEffect) {
  lua_State* L = Open();
  log.Mark();
  Run(L,
      "n = select('#', DBG0(1, 'x', {}))"
      " + select('#', DBGE('text %s %d'))"
      " + select('#', DBGE())"
      " + select('#', DBGW('a\\0b\\0c'))"
      " + select('#', DBGW({}))"
      " + select('#', HS(1, 2, 3, 4, 5, 6, 7))"
      " + select('#', HS('x', nil))");
  EXPECT_EQ(Global(L, "n"), 0);
  EXPECT_EQ(log.Text(), "");
  // An empty stack after the chunk shows that no helper left values behind.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaLibs, DbgmLogsAndShowsABoxOwnedByTheMainWindow) {
  lua_State* L = Open();
  // The handle is only stored as the focus window and compared with the recorded box owner.
  HWND main = reinterpret_cast<HWND>(0x1234);
  GetDXUTState().hwndFocus = main;
  // Clearing the records makes the size check count only this DBGM call.
  plat::ClearMessageBoxRecords();
  Run(L, "n = select('#', DBGM('Something happened', 'Script'))");
  EXPECT_EQ(Global(L, "n"), 0);
  EXPECT_TRUE(log.Contains("eRR:luamessage box\n"));
  auto boxes = plat::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, main);
  EXPECT_EQ(boxes[0].text, u"Something happened");
  EXPECT_EQ(boxes[0].caption, u"Script");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));
  // Resetting the focus window keeps this handle out of later tests.
  GetDXUTState().hwndFocus = nullptr;
}

// Builds its own console with a log file and registers only the Dbg library through luaF_Dbg_Open,
// without the fixture.
TEST(LuaDbgColour, DbgiWritesItsTextInYellow) {
  TempDir dir;
  S_ConsoleSetMirror(false);
  std::string path = dir.File("log.html");
  ASSERT_NE(S_ConsoleInit(S_CONSOLE_INIT_WINDOW | S_CONSOLE_INIT_LOG, nullptr, "c", path.c_str(), 0, 0, 100, 100),
            nullptr);
  ASSERT_TRUE(LUA_Open(0));
  lua_State* L = CurrentLuaState();
  luaF_Dbg_Open(L);
  // The % signs reach the log unchanged, showing that DBGI does not format its text, and the
  // newline turns into <BR>.
  ASSERT_EQ(luaL_dostring(L, "DBGI('50% sure %s\\n')"), 0);
  CloseAllLuaStates();
  // The log file is read only after the states and the console are closed.
  S_ConsoleClose();
  EXPECT_NE(ReadFile(path).find("<FONT color=\"#FFFF00\">50% sure %s<BR></FONT>"), std::string::npos)
      << ReadFile(path);
}

}  // namespace
