// The "Single" globals and the library names of the module loader, in a Lua state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/s_file.h"
#include "platform/clock.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "app/script/lua_modules.h"
#include "app/shell/app_callbacks.h"
#include "app/state/app_state.h"

namespace {

class Single : public testsupport::MainDirTest {
 protected:
  void SetUp() override {
    // The clock is switched to manual before the base SetUp runs and before the state is opened.
    plat::ClockSetManual(true, 10.0);
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    Open(0);
  }

  void Open(BYTE debug) {
    // The state opened here is taken back through CurrentLuaState and given the Single globals and
    // the string_lua module; only the debug-mode test passes 1.
    ASSERT_TRUE(LUA_Open(debug));
    L = CurrentLuaState();
    luaF_Single_Open(L);
    OpenLuaModule(L, "string_lua");
  }

  std::vector<std::string> Results(const std::string& chunk) { return testsupport::LuaResults(L, chunk); }
  std::string One(const std::string& chunk) { return testsupport::LuaOne(L, chunk); }
};

using Strings = std::vector<std::string>;

// -1 means the hook was not called, since every call stores a flag set of 0 or more.
int g_stepFlags = -1;

// _FrameMove_Update hands its three flags (a number of magnitude 1 or more sets one) to the shell's
// engine turn through the rooms' hooks and gives back its result; while that is not registered the
// global does nothing and gives 0.
TEST_F(Single, FrameMoveUpdateRunsTheRegisteredEngineTurnWithItsFlags) {
  AppRoomHooks hooks;
  hooks.frame_step = [](int flags) {
    g_stepFlags = flags;
    return 5;
  };
  AppRoomsRegister(hooks);
  struct Case {
    const char* args;
    int flags;
  } cases[] = {{"1, 0, 0", FRAME_INPUT},  {"0, 1, 0", FRAME_SOUND}, {"0, 0, 1", FRAME_RENDER},
               {"1, 1, 1", FRAME_INPUT | FRAME_SOUND | FRAME_RENDER}, {"0.5, -1, 0/0", FRAME_SOUND}, {"", 0}};
  for (const Case& c : cases) {
    g_stepFlags = -1;
    EXPECT_EQ(One(std::string("return _FrameMove_Update(") + c.args + ")"), "5") << c.args;
    EXPECT_EQ(g_stepFlags, c.flags) << c.args;
  }
  // Registering empty hooks removes the engine turn, so the global gives 0 without calling the
  // hook; AppRegisterEngineHost registers the host again afterwards.
  AppRoomsRegister(AppRoomHooks{});
  g_stepFlags = -1;
  EXPECT_EQ(One("return _FrameMove_Update(1, 1, 1)"), "0");
  EXPECT_EQ(g_stepFlags, -1);
  AppRegisterEngineHost();
}

TEST_F(Single, TowAndTosConvertBetweenTextAndUtf16Bytes) {
  // TOW gives UTF-16 with the low byte first, two bytes per unit, so the four-character UTF-8 text
  // below gives 8 bytes.
  EXPECT_EQ(One("return TOW('abc')"), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(One("return TOS(TOW('abc'))"), "abc");
  EXPECT_EQ(One("return #TOW('\xC5\xBC\xC3\xB3\xC5\x82w')"), "8");  // four characters
  EXPECT_EQ(One("return TOS(TOW('\xC5\xBC\xC3\xB3\xC5\x82w'))"), "\xC5\xBC\xC3\xB3\xC5\x82w");
  EXPECT_EQ(One("return TOW('')"), "");
  EXPECT_EQ(One("return TOW()"), "");
  // TOS needs at least one whole unit: an empty text or a single byte gives nil, and an odd
  // trailing byte is dropped.
  EXPECT_EQ(One("return TOS('')"), "nil");
  EXPECT_EQ(One("return TOS('a')"), "nil");                            // half a unit
  EXPECT_EQ(One("return TOS('a\\0b')"), "a");                          // the odd byte is left
  EXPECT_EQ(One("return TOS()"), "nil");
}

TEST_F(Single, Tou8ReturnsTheConvertedBytesWithTheirZero) {
  struct Case {
    const char* arg;
    std::string result;
  } cases[] = {
      {"TOW('A')", std::string("A\0", 2)},
      {"TOW('\xC5\xBC')", std::string("\xC5\xBC\0", 3)},
      {"TOW('abcd')", std::string("abcd\0", 5)},
      {"''", std::string("\0", 1)},
      {"'x'", std::string("\0", 1)},  // one byte holds no unit
  };
  // TOU8 ends its result with a zero byte, so the one unit 'A' gives two bytes, and a text too
  // short for a unit gives only the zero. No argument, or a table, gives no result at all.
  for (const auto& c : cases) EXPECT_EQ(One(std::string("return TOU8(") + c.arg + ")"), c.result) << c.arg;
  EXPECT_EQ(Results("return TOU8()").size(), 0u);
  EXPECT_EQ(Results("return TOU8({})").size(), 0u);
}

TEST_F(Single, Tou8LogsOnlyUnitsAndBytesThatExist) {
  One("return TOU8(TOW('A'))");
  // The len field counts the units plus the zero (2 for one unit, 4 for three, 1 for none). The
  // code list runs from the last unit back, and num1 shows the unit with its bytes swapped: 65·256
  // = 16640.
  EXPECT_TRUE(log.Contains("len 2 string:A inny:A  kodu:65,\n")) << log.Text();
  EXPECT_TRUE(log.Contains("result:A num65,0\n"));
  EXPECT_TRUE(log.Contains("num1:&#16640;\n"));
  EXPECT_TRUE(log.Contains("num2:&#65;\n"));
  log.Mark();
  One("return TOU8(TOW('abc'))");
  EXPECT_TRUE(log.Contains("len 4 string:abc inny:abc  kodu:99,98,97,\n")) << log.Text();
  EXPECT_TRUE(log.Contains("result:abc num97,98,99\n"));
  log.Mark();
  One("return TOU8('')");
  EXPECT_TRUE(log.Contains("len 1 string: inny:  kodu:\n")) << log.Text();
  EXPECT_TRUE(log.Contains("result: num0\n"));
  // The num1 and num2 lines appear only when a unit exists; Mark keeps the earlier calls' lines
  // out of this check.
  EXPECT_FALSE(log.Contains("num1:"));
}

TEST_F(Single, CalcTable) {
  struct Case {
    const char* call;
    Strings results;
  } cases[] = {
      {"_Calc(1, 3, 4)", {"5"}},
      {"_Calc(1.9, 3, 4)", {"5"}},
      {"_Calc(2, 2, 3, 6)", {"7"}},
      {"_Calc(3, 3, 4)", {"0.6", "0.8"}},
      {"_Calc(3, 0, 0)", {"0", "0"}},
      {"_Calc(4, 0, 0, 5)", {"0", "0", "1"}},
      {"_Calc(4, 0, 0, 0)", {"0", "0", "0"}},
      {"_Calc(5, 1, 2, 3)", {}},
      {"_Calc(0/0, 1, 2)", {}},
      {"_Calc()", {}},
  };
  // Mode 1 is the length of (a, b) and mode 2 of (a, b, c), so (3, 4) gives 5 and (2, 3, 6) gives
  // 7. The mode is truncated, so 1.9 acts as 1. Modes 3 and 4 normalize and give zeros for a zero
  // vector. An unknown mode, a NaN mode or none gives no results.
  for (const auto& c : cases) {
    // Single precision: round to 6 digits before comparing.
    auto r = Results(std::string("local t = {") + c.call +
                     "} for i = 1, #t do t[i] = string.format('%.6g', t[i]) end return unpack(t)");
    EXPECT_EQ(r, c.results) << c.call;
  }
}

TEST_F(Single, DoFileSearchRunsThroughTheSearchListAndKeepsTheStateOpen) {
  dir.Write("common/good.lua", "ran = (ran or 0) + 1\n");
  dir.Write("bad.lua", "x = = 1\n");
  FileSearch().AddPath(u"common");
  // good.lua is found through the added common path, and a missing file still gives 1. A failing
  // file gives 0, and only a two-argument call whose second argument is 1 keeps the failure line
  // out of the log.
  struct Case {
    const char* call;
    const char* result;
    bool logged;  // the failure line of a call without keep-going
  } cases[] = {
      {"_DoFileSearch('good.lua')", "1", false},
      {"_DoFileSearch('missing.lua')", "1", false},
      {"_DoFileSearch('bad.lua', 1)", "0", false},
      {"_DoFileSearch('bad.lua')", "0", true},
      {"_DoFileSearch('bad.lua', 1, 1)", "0", true},  // keep-going needs exactly two arguments
      {"_DoFileSearch('bad.lua', 2)", "0", true},
      {"_DoFileSearch(nil, 1)", "0", false},
  };
  for (const auto& c : cases) {
    log.Mark();
    EXPECT_EQ(One(std::string("return ") + c.call), c.result) << c.call;
    EXPECT_EQ(log.Contains("_DoFileSearch: bad.lua failed\n"), c.logged) << c.call;
  }
  // Only the first case ran good.lua, and no failure closed the state.
  EXPECT_EQ(One("return ran"), "1");
  EXPECT_EQ(One("return _DoFileSearch()"), "0");
  EXPECT_TRUE(log.Contains("_DoFileSearch: no file name\n"));
  EXPECT_EQ(LUA_StateCount(), 1);
}

TEST_F(Single, DoFileSearchInDebugModeReportsAndGoesOn) {
  dir.Write("bad.lua", "x = = 1\n");
  // The state is reopened with debug set, which adds the DoFILE error line before the usual
  // failure line.
  CloseAllLuaStates();
  Open(1);
  EXPECT_EQ(One("return _DoFileSearch('bad.lua')"), "0");
  EXPECT_TRUE(log.Contains("-=DoFILE bad.lua ERROR=-"));
  EXPECT_TRUE(log.Contains("_DoFileSearch: bad.lua failed\n"));
  EXPECT_EQ(LUA_StateCount(), 1);
}

TEST_F(Single, TestRunReportsEverySortWithoutBugs) {
  EXPECT_EQ(Results("return _Test()").size(), 0u);
  // Each of these passes logs one line ending in 49, 1, 0.000000 and 0; the other passes log none.
  for (int pass : {1, 2, 5, 6, 8, 9, 10, 14}) {
    EXPECT_TRUE(log.Contains(std::to_string(pass) + "\t49\t1\t0.000000\t0\n")) << pass;
  }
  for (int pass : {3, 4, 7, 11, 12, 13, 15, 16}) {
    EXPECT_FALSE(log.Contains("\n" + std::to_string(pass) + "\t49\t")) << pass;
  }
  EXPECT_FALSE(log.Contains("BUG"));
}

TEST_F(Single, LibraryNamesOpenIoAndTheHostPathedIoLibrary) {
  dir.Write("sub/keep.txt", "");
  // The text form opens _Io, io and os together.
  EXPECT_EQ(One("_LibraryRegister('IO, \"io_lua\"') return type(_Io) .. ' ' .. type(io) .. ' ' .. type(os)"),
            "table table table");
  // Paths are matched without regard to case, with backslashes as separators. The file made
  // through 'SUB\\Out.txt' keeps the case of the name it was created with, as the read from disk
  // shows.
  EXPECT_EQ(One("local f = io.open('SUB\\\\Out.txt', 'w') f:write('line1\\nline2\\n') f:close() "
                "local got = '' for l in io.lines('sub\\\\OUT.TXT') do got = got .. l .. ';' end return got"),
            "line1;line2;");
  EXPECT_EQ(testsupport::ReadFile(dir.Path() + "/sub/Out.txt"), "line1\nline2\n");
  EXPECT_EQ(One("return os.rename('sub\\\\out.txt', 'SUB\\\\moved.txt') and 1 or 0"), "1");
  EXPECT_EQ(One("io.output('sub\\\\written.txt') io.write('w') io.close() io.output(io.stdout) "
                "io.input('SUB\\\\WRITTEN.TXT') local s = io.read('*a') io.close() io.input(io.stdin) return s"),
            "w");
  EXPECT_EQ(One("return os.remove('Sub\\\\Moved.txt') and 1 or 0"), "1");
  EXPECT_EQ(One("return io.open('sub\\\\moved.txt') == nil and 1 or 0"), "1");
  // _Io.FileIsPresent gives 1 for the file written above through io.output.
  EXPECT_EQ(One("_LibraryRegister('io') return _Io.FileIsPresent('sub\\\\written.txt')"), "1");
}

}  // namespace
