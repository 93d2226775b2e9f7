#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/T_memalloc.h"
#include "base/engine_host.h"
#include "base/s_file.h"
#include "support/main_dir.h"
#include "support/mf_writer.h"
#include "app/shell/app_callbacks.h"

namespace {

class LuaHost : public testsupport::MainDirTest {
 protected:
  static void Run(lua_State* L, const char* chunk) {
    ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
  }
};

TEST_F(LuaHost, NewStateBecomesCurrentAndTheDebugFlagIsShared) {
  EXPECT_EQ(CurrentLuaState(), nullptr);
  lua_State* a = Open(0);
  EXPECT_EQ(LUA_DebugFlag(), 0);
  lua_State* b = Open(1);
  EXPECT_NE(a, b);
  EXPECT_EQ(CurrentLuaState(), b);
  EXPECT_EQ(LUA_DebugFlag(), 1);
  EXPECT_EQ(LUA_StateCount(), 2);
  EXPECT_TRUE(log.Contains("LUA INFO: Open Lua state no.2 \n"));
  EXPECT_TRUE(log.Contains("LUA IN DEBUGMODE\n"));
  CloseCurrentLuaState();
  EXPECT_EQ(CurrentLuaState(), a);
}

TEST_F(LuaHost, NewStateHasOnlyTheBaseLibraryAndTheLoader) {
  lua_State* L = Open();
  Run(L, "ok = (type(coroutine) == 'table' and type(_LibraryRegister) == 'function' and string == nil "
         "and io == nil) and 1 or 0");
  EXPECT_EQ(Global(L, "ok"), 1);
}

// The module loader is an entry of base's table of calls upward: while it is not registered a state
// opens without the global, and it is there again once the application registers its tables.
TEST_F(LuaHost, AStateOpenedWithoutARegisteredLoaderHasNoLoaderGlobal) {
  EngineHostRegisterUpcalls(EngineHostUpcalls{});
  EXPECT_EQ(EngineHostLibraryRegister(), nullptr);
  lua_State* L = Open();
  Run(L, "ok = (_LibraryRegister == nil) and 1 or 0");
  EXPECT_EQ(Global(L, "ok"), 1);
  AppRegisterEngineHost();
  L = Open();
  Run(L, "ok = type(_LibraryRegister) == 'function' and 1 or 0");
  EXPECT_EQ(Global(L, "ok"), 1);
}

TEST_F(LuaHost, LuaHeapLivesOnTheScriptPool) {
  int before = MemScript().GetStats(0).allocs;
  lua_State* L = Open();
  Run(L, "t = {} for i = 1, 1000 do t[i] = tostring(i) end");
  EXPECT_GT(MemScript().GetStats(0).allocs, before + 1000);
}

TEST_F(LuaHost, RunScriptFileResults) {
  dir.Write("good.lua", "ran = 1\n");
  dir.Write("bad.lua", "x = = 1\n");
  dir.Write("common/sub.lua", "sub = 7\n");
  lua_State* L = Open(0);
  EXPECT_EQ(RunScriptFile(L, "good.lua", 0), 1);
  EXPECT_EQ(Global(L, "ran"), 1);
  EXPECT_EQ(RunScriptFile(L, "missing.lua", 0), 1);  // not found counts as success
  EXPECT_EQ(RunScriptFile(L, "bad.lua", 0), 0);      // fails silently outside debug mode
  EXPECT_FALSE(log.Contains("DoFILE"));
}

TEST_F(LuaHost, ScriptsRunFromAnArchiveOfTheSearchList) {
  using testsupport::MfFile;
  ASSERT_TRUE(testsupport::MfWrite(dir.File("main.mf"), {MfFile(u"packed.lua", "packed = 3\n", 1),
                                                        MfFile(u"broken.lua", "x = = 1\n", 2)}));
  std::u16string archive = std::u16string(SYS_GetMainDir()) + u"main.mf";
  ASSERT_TRUE(FileSearch().AddMultiFile(archive.c_str()));
  for (BYTE debug : {0, 1}) {  // the archive path does not depend on the debug flag
    lua_State* L = Open(debug);
    EXPECT_EQ(RunScriptFile(L, "common\\packed.lua", 0), 1);  // found by its file name alone
    EXPECT_EQ(Global(L, "packed"), 3);
    log.Mark();
    EXPECT_EQ(RunScriptFile(L, "broken.lua", 0), 0);  // reported, never ends the process
    std::string text = log.Text();
    EXPECT_NE(text.find("eRR:lua_dobuffer filename:broken.lua :[string \"broken.lua\"]:1:"), std::string::npos)
        << text;
    EXPECT_NE(text.find("eRR:lua_dobuffer filename:broken.lua\n"), std::string::npos);
    CloseCurrentLuaState();
  }
}

TEST_F(LuaHost, DebugModeFailureWithNoExitFlagReportsAndReturnsZero) {
  dir.Write("bad.lua", "x = = 1\n");
  lua_State* L = Open(1);
  int top = lua_gettop(L);
  EXPECT_EQ(RunScriptFile(L, "bad.lua", 1), 0);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(log.Contains("\n-=DoFILE bad.lua ERROR=-\n\t\t"));
}

TEST_F(LuaHost, DebugModeFailureWritesLastErrorAndEndsTheProcessWithCodeOne) {
  dir.Write("bad.lua", "x = = 1\n");
  EXPECT_EXIT(
      {
        lua_State* L = Open(1);
        RunScriptFile(L, "bad.lua", 0);
      },
      ::testing::ExitedWithCode(1), "");
  std::string err = dir.Read("_lasterror.err");
  ASSERT_GT(err.size(), 1u);
  EXPECT_EQ(err[0], ' ');
  EXPECT_NE(err.find("bad.lua"), std::string::npos);
  EXPECT_NE(err.find("bad.lua:1:"), std::string::npos);
}

TEST_F(LuaHost, LastErrorIsCutTo2047Bytes) {
  LUA_WriteLastError(std::string(5000, 'e').c_str());
  std::string err = dir.Read("_lasterror.err");
  EXPECT_EQ(err.size(), 2047u);
  EXPECT_EQ(err.substr(0, 2), " e");
}

TEST_F(LuaHost, CallScriptMainOutsideDebugMode) {
  struct Case {
    const char* script;
    int result;
    const char* logged;
  } cases[] = {
      {"function main() return 2.9 end", 2, nullptr},
      {"function main() return -2.9 end", -2, nullptr},
      {"function main() end", 0, "function main(); noret  \n"},
      {"function main() return 'x' end", 0, "function main(); noret  \n"},
      {"main = 5", 1, "eRR:function main() not defined\n"},
      // Results no int holds stop at the limits; NaN reads as 0.
      {"function main() return 1e10 end", INT_MAX, nullptr},
      {"function main() return -1e10 end", INT_MIN, nullptr},
      {"function main() return 0/0 end", 0, nullptr},
  };
  for (const auto& c : cases) {
    lua_State* L = Open(0);
    Run(L, c.script);
    int top = lua_gettop(L);
    EXPECT_EQ(CallScriptMain(L), c.result) << c.script;
    EXPECT_EQ(lua_gettop(L), top);
    if (c.logged) { EXPECT_TRUE(log.Contains(c.logged)) << c.script; }
    CloseCurrentLuaState();
  }
}

TEST_F(LuaHost, CallScriptMainInDebugModeReportsErrorsAndWritesLastError) {
  lua_State* L = Open(1);
  Run(L, "function _ERRORMESSAGE(m) return 'H:' .. m end function main() error('oops', 0) end");
  EXPECT_EQ(CallScriptMain(L), 1);
  EXPECT_TRUE(log.Contains("eRR:CALL main()\tH:oops\n"));
  EXPECT_EQ(dir.Read("_lasterror.err"), " H:oops");

  // Without a handler of the script's the engine's keeps the message and says where it came from.
  Run(L, "_ERRORMESSAGE = nil\nfunction main()\n  error('lost?')\nend");
  EXPECT_EQ(CallScriptMain(L), 1);
  EXPECT_TRUE(log.Contains("eRR:CALL main()\t[string \"_ERRORMESSAGE = nil...\"]:3: lost?\nstack traceback:\n"
                           "\t[C]: in function 'error'\n"
                           "\t[string \"_ERRORMESSAGE = nil...\"]:3: in function <[string \"_ERRORMESSAGE = nil...\"]:2>"))
      << log.Text();
  EXPECT_EQ(log.Text().find("error in error handling"), std::string::npos);
  EXPECT_EQ(dir.Read("_lasterror.err").rfind(" [string \"_ERRORMESSAGE = nil...\"]:3: lost?\nstack traceback:", 0), 0u);

  Run(L, "function main() return 42 end");
  EXPECT_EQ(CallScriptMain(L), 0);  // debug mode: 0 means success whatever main returns
}

TEST_F(LuaHost, ErrorInMainOutsideDebugModeEndsTheProcessWithCodeOne) {
  EXPECT_EXIT(
      {
        lua_State* L = Open(0);
        Run(L, "function main() error('fatal') end");
        CallScriptMain(L);
      },
      ::testing::ExitedWithCode(1), "fatal");
}

TEST_F(LuaHost, OneArgCallsAndTheirReports) {
  lua_State* L = Open();
  Run(L, "function twice(x) return 2 * x end t = {} function text() return 'no' end");
  int top = lua_gettop(L);
  EXPECT_FLOAT_EQ(luacall_OneArg("twice", 21, false), 42.0f);
  EXPECT_EQ(luacall_OneArg("t", 1, true), 0.0f);
  EXPECT_FALSE(log.Contains("Function:t not defined"));
  EXPECT_EQ(luacall_OneArg("t", 1, false), 0.0f);
  EXPECT_TRUE(log.Contains("eRR:l:19 f:luacall_OneArg file:.\\LUA_globals \n"));
  EXPECT_TRUE(log.Contains("eRR:Function:t not defined in configuration file"));
  EXPECT_EQ(luacall_OneArg("text", 1, false), 0.0f);
  EXPECT_TRUE(log.Contains("eRR:Function:text must return a number"));
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaHost, ExecuteStringCallsTheScriptsCommandHandler) {
  lua_State* L = Open();
  EXPECT_TRUE(luacall_ExecuteString(L, "help"));
  EXPECT_TRUE(log.Contains("function Cmn_ExecuteString not defined in configuration file\n"));
  Run(L, "function Cmn_ExecuteString(s) got = s end");
  EXPECT_TRUE(luacall_ExecuteString(L, "help"));
  lua_getglobal(L, "got");
  EXPECT_STREQ(lua_tostring(L, -1), "help");
}

TEST_F(LuaHost, FieldSettersFillTheTableOnTopAndKeepTheStack) {
  lua_State* L = Open();
  lua_newtable(L);
  int top = lua_gettop(L);
  LUA_SetFieldBool(L, "b", true);
  LUA_SetFieldUInt(L, "u", 4000000000u);
  LUA_SetFieldInt(L, "i", -7);
  LUA_SetFieldFloat(L, "f", 0.5f);
  LUA_SetFieldString(L, "s", "text");
  LUA_SetFieldLString(L, "l", "a\0b", 3);
  EXPECT_EQ(lua_gettop(L), top);
  lua_setglobal(L, "uc_test");
  Run(L, "ok = (uc_test.b == 1 and uc_test.u == 4000000000 and uc_test.i == -7 and uc_test.f == 0.5 "
         "and uc_test.s == 'text' and uc_test.l == 'a\\0b') and 1 or 0");
  EXPECT_EQ(Global(L, "ok"), 1);
}

struct Counted {
  static inline int deleted = 0;
};

TEST_F(LuaHost, MemoryRegistryFreesEveryBlockOfAClosingState) {
  lua_State* a = Open();
  lua_State* b = Open();
  // Interleave the owners so that removals re-sort the index under a walk.
  std::vector<void*> ofA, ofB;
  for (int i = 0; i < 40; ++i) {
    (i % 3 ? ofA : ofB).push_back(LUA_StateMemAlloc(16 + i, i % 3 ? a : b));
  }
  int* obj = new int(5);
  EXPECT_TRUE(LUA_StateMemRegister(obj, a, LUA_StateMemKind::Block, [](void* p) {
    delete static_cast<int*>(p);
    ++Counted::deleted;
  }));
  EXPECT_FALSE(LUA_StateMemRegister(obj, a, LUA_StateMemKind::Block, nullptr));  // registered once only

  LUA_StateMemFreeAll(a);
  for (void* p : ofA) EXPECT_EQ(LUA_StateMemOwner(p), nullptr);
  for (void* p : ofB) EXPECT_EQ(LUA_StateMemOwner(p), b);
  EXPECT_EQ(Counted::deleted, 1);
  EXPECT_EQ(LUA_StateMemFree(ofA[0]), 0);  // already gone
  EXPECT_EQ(LUA_StateMemFree(ofB[0]), 1);
  LUA_StateMemFreeAll(a);  // nothing left for a: nothing happens
}

// Blocks freed one by one, first, last and from the middle of what an owner holds, leave exactly the
// others to the owner's close; a deleter that frees another block of the closing owner is safe.
TEST_F(LuaHost, MemoryRegistryKeepsEachOwnersRemainingBlocksWhateverIsFreedFirst) {
  lua_State* a = Open();
  lua_State* b = Open();
  std::vector<void*> ofA, ofB;
  for (int i = 0; i < 12; ++i) {
    ofA.push_back(LUA_StateMemAlloc(8, a));
    ofB.push_back(LUA_StateMemAlloc(8, b));
  }
  for (int i : {0, 11, 5, 6, 1}) EXPECT_EQ(LUA_StateMemFree(ofA[size_t(i)]), 1) << i;
  for (int i : {0, 11, 5, 6, 1}) EXPECT_EQ(LUA_StateMemOwner(ofA[size_t(i)]), nullptr) << i;
  for (int i : {2, 3, 4, 7, 8, 9, 10}) EXPECT_EQ(LUA_StateMemOwner(ofA[size_t(i)]), a) << i;
  static void* s_other = nullptr;
  static int s_deleted = 0;
  s_deleted = 0;
  s_other = ofA[3];
  int* first = new int(1);
  ASSERT_TRUE(LUA_StateMemRegister(first, a, LUA_StateMemKind::Block, [](void* p) {
    delete static_cast<int*>(p);
    ++s_deleted;
    LUA_StateMemFree(s_other);  // a block of the same owner, freed from inside the close
  }));
  LUA_StateMemFreeAll(a);
  EXPECT_EQ(s_deleted, 1);
  for (void* p : ofA) EXPECT_EQ(LUA_StateMemOwner(p), nullptr);
  for (void* p : ofB) EXPECT_EQ(LUA_StateMemOwner(p), b);
  EXPECT_EQ(LUA_StateMemFree(ofB[11]), 1);
  EXPECT_EQ(LUA_StateMemFree(ofB[0]), 1);
  LUA_StateMemFreeAll(b);
  for (void* p : ofB) EXPECT_EQ(LUA_StateMemOwner(p), nullptr);
}

TEST_F(LuaHost, ClosingAStateFreesItsBlocks) {
  Open();
  lua_State* b = Open();
  void* p = LUA_StateMemAlloc(100, b);
  ASSERT_NE(p, nullptr);
  CloseCurrentLuaState();
  EXPECT_EQ(LUA_StateMemOwner(p), nullptr);
}

// A finalizer that opens a state while its own state closes: exactly the closed state leaves the
// stack, the opened one stays current, and the blocks the finalizer made go with the closed state.
int OpenStateAndHoldBlock(lua_State* L) {
  LUA_StateMemAlloc(16, L);
  LUA_Open(0);
  return 0;
}

TEST_F(LuaHost, AFinalizerThatOpensAStateLeavesTheStackConsistent) {
  lua_State* a = Open();
  lua_State* b = Open();
  lua_pushcfunction(b, OpenStateAndHoldBlock);
  lua_setglobal(b, "opener");
  Run(b, "local p = newproxy(true); getmetatable(p).__gc = function() opener() end; keep = p");
  CloseCurrentLuaState();
  ASSERT_EQ(LUA_StateCount(), 2);
  lua_State* c = CurrentLuaState();
  EXPECT_NE(c, b);
  EXPECT_NE(c, a);
  Run(c, "x = 1");  // the current state is alive
  CloseCurrentLuaState();
  EXPECT_EQ(CurrentLuaState(), a);
  CloseAllLuaStates();
  EXPECT_EQ(LUA_StateCount(), 0);
}

TEST_F(LuaHost, OpeningMoreStatesThanTheLimitIsRefused) {
  for (int i = 0; i < LUA_MAX_STATES; ++i) ASSERT_TRUE(LUA_Open(0)) << i;
  EXPECT_FALSE(LUA_Open(0));
  EXPECT_EQ(LUA_StateCount(), LUA_MAX_STATES);
  EXPECT_TRUE(log.Contains("states are open, no more are opened"));
  CloseCurrentLuaState();
  EXPECT_TRUE(LUA_Open(0));
}

// Engine-to-script calls made while a coroutine runs leave the main thread intact; in debug mode an
// error inside one is reported and the script goes on.
int EngineCallFromScript(lua_State*) {
  luacall_OneArg("cb", 7, false);
  return 0;
}

TEST_F(LuaHost, EngineCallsInsideACoroutineLeaveTheMainThreadIntact) {
  lua_State* L = Open(1);
  lua_register(L, "engine", EngineCallFromScript);
  Run(L, "seen = 0\n"
         "function cb(n) seen = seen + n; if seen > 7 then error('cb boom') end; return 0 end\n"
         "co = coroutine.create(function() engine(); coroutine.yield(); engine(); return 5 end)\n"
         "a, b = coroutine.resume(co)\n"
         "c, d = coroutine.resume(co)\n"
         "after = 1\n");
  EXPECT_EQ(Global(L, "seen"), 14);
  EXPECT_EQ(Global(L, "d"), 5);  // the coroutine finished normally: the error stayed in the call
  EXPECT_EQ(Global(L, "after"), 1);
  EXPECT_TRUE(log.Contains("CALL cb()"));
  EXPECT_TRUE(log.Contains("cb boom"));
}

}  // namespace

