// The script library _App through a Lua state: command line, start time, GUID, registry values
// over the registry store, console and Command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "framework/dxut_engine.h"
#include "platform/dxut/dxut.h"
#include "platform/clock.h"
#include "support/log_capture.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "app/script/LuaF_app.h"
#include "app/shell/app_main.h"
#include "app/script/instance_lock.h"
#include "app/script/lua_modules.h"
#include "platform/text.h"
#include "platform/win32/registry.h"
#include "platform/win32/windows_lite.h"

namespace {

using testsupport::TempDir;

// Each test runs in its own process (one per test under ctest), in a temporary main directory with
// its own registry store and per-user data folder.
class AppLib : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockSetManual(true, 10.0);
    testsupport::KeepUserStoresIn(dir);
    plat::RegistryReload();
    ASSERT_NO_FATAL_FAILURE(testsupport::EnterMainDir(dir));
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
    OpenLuaModule(L, "Single");
    OpenLuaModule(L, "App");
    OpenLuaModule(L, "Sys");
    OpenLuaModule(L, "string_lua");
  }
  void TearDown() override {
    // The sub-keys stay for the process: a later test starts from none, as a fresh engine does.
    One("_App.RegSetSubKey(''); _App.RegSetAppSubKey('')");
    CloseAllLuaStates();
    S_ConsoleClose();
    APP_ReleaseInstanceLocks();
  }

  std::vector<std::string> Results(const std::string& chunk) { return testsupport::LuaResults(L, chunk); }
  std::string One(const std::string& chunk) { return testsupport::LuaOne(L, chunk); }

  TempDir dir;
  lua_State* L = nullptr;
};

// ---- command line and start time ----------------------------------------------------------------

TEST_F(AppLib, CommandLineTokensAreSplitAtBlanksCommasTabsAndLineFeeds) {
  const char* line = " game.exe,,_START_\tmain  \n-x, _debug_ last _DEBUG_ ";
  g_app.command_line = line;
  EXPECT_EQ(One("return _App.CommandLineSize()"), "7");
  struct Case {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return _App.CommandLineGet(1)", "game.exe"},
      {"return _App.CommandLineGet(3)", "main"},
      {"return _App.CommandLineGet(3.9)", "main"},  // truncated toward zero
      {"return _App.CommandLineGet(7)", "_DEBUG_"},
      {"return _App.CommandLineGet(0)", "nil"},
      {"return _App.CommandLineGet(8)", "nil"},
      {"return _App.CommandLineGet(-1)", "nil"},
      {"return _App.CommandLineGet()", "nil"},
      {"return _App.CommandLineCheck('_DEBUG_')", "5"},  // the first of two
      {"return _App.CommandLineCheck('_debug_')", "5"},
      {"return _App.CommandLineCheck('_start_')", "2"},
      {"return _App.CommandLineCheck('mai')", "0"},
      {"return _App.CommandLineCheck()", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(One(c.chunk), c.expected) << c.chunk;
  EXPECT_EQ(std::string(g_app.command_line), line) << "the line itself is never written";
}

TEST_F(AppLib, CommandLineWithoutTokens) {
  for (const char* line : {static_cast<const char*>(nullptr), "", " ,\t\n"}) {
    g_app.command_line = line;
    EXPECT_EQ(One("return _App.CommandLineSize()"), "0");
    EXPECT_EQ(One("return _App.CommandLineGet(1)"), "nil");
    EXPECT_EQ(One("return _App.CommandLineCheck('x')"), "0");
  }
}

// The working copy holds 1023 bytes: what lies beyond is not seen, and a token the cut goes
// through is not handed out in part.
TEST_F(AppLib, CommandLineLongerThanItsWorkingCopy) {
  const std::string first(1000, 'a');
  const std::string cutToken = first + " " + std::string(30, 'b') + " tail";  // the b's span byte 1023
  g_app.command_line = cutToken.c_str();
  EXPECT_EQ(One("return _App.CommandLineSize()"), "1");
  EXPECT_EQ(One("return _App.CommandLineCheck('tail')"), "0");

  const std::string exact = first + " " + std::string(22, 'c') + " tail";  // the c's end at byte 1023
  g_app.command_line = exact.c_str();
  EXPECT_EQ(One("return _App.CommandLineSize()"), "2");
  EXPECT_EQ(One("return _App.CommandLineGet(2)"), std::string(22, 'c'));
}

TEST_F(AppLib, StartTimeIsTheOneTakenAtStart) {
  ParseCommandLine("", nullptr);
  const std::string t = One("return _App.GetStartTime()");
  EXPECT_EQ(t, g_app.start_time);
  ASSERT_EQ(t.size(), 15u);  // "%02d-%02d_%02d-%02d-%02d_"
  EXPECT_EQ(t.substr(2, 1) + t.substr(5, 1) + t.substr(8, 1) + t.substr(11, 1) + t.substr(14, 1), "-_--_");
}

// ---- GUID ---------------------------------------------------------------------------------------

TEST_F(AppLib, SetAppGUIDParsesOrZeroes) {
  EXPECT_EQ(One("return _App.SetAppGUID('{01234567-89ab-CDEF-0123-456789ABCDEF}')"), "0");
  const GUID expected = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_TRUE(APP_GetAppGUID() == expected);
  for (const char* bad : {"return _App.SetAppGUID('01234567-89ab-CDEF-0123-456789ABCDEF')",
                          "return _App.SetAppGUID('{0123}')", "return _App.SetAppGUID()"}) {
    EXPECT_EQ(One("return _App.SetAppGUID('{01234567-89ab-CDEF-0123-456789ABCDEF}')"), "0");
    EXPECT_EQ(One(bad), "1") << bad;
    EXPECT_TRUE(APP_GetAppGUID() == GUID{}) << bad;
  }
}

// ---- registry -----------------------------------------------------------------------------------

TEST_F(AppLib, RegistryValuesRoundTripUnderTheSubKeyAndPersist) {
  One("_App.RegSetSubKey('Software\\\\Studio\\\\Game')");
  One("_App.RegWriteInt(0, 'minus', -1)");
  One("_App.RegWriteInt(0, 'big', 4294967295)");
  One("_App.RegWriteInt(0, 'cut', 7.9)");
  One("_App.RegWriteFloat(0, 'f', 1.25)");
  One("_App.RegWriteString(0, 'name', 'Zażółć')");
  One("_App.RegWriteInt(1, 'minus', 5)");  // the other root
  // What a restarted engine reads back from the store.
  plat::RegistryReload();
  struct Case {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return _App.RegReadInt(0, 'minus')", "4294967295"},
      {"return _App.RegReadInt(0.9, 'minus')", "4294967295"},  // 0 after truncation: current user
      {"return _App.RegReadInt(1, 'minus')", "5"},
      {"return _App.RegReadInt(-3, 'minus')", "5"},            // any other root: local machine
      {"return _App.RegReadInt(0, 'big')", "4294967295"},
      {"return _App.RegReadInt(0, 'cut')", "7"},
      {"return _App.RegReadInt(0, 'missing')", "0"},
      {"return _App.RegReadInt(0, 'name')", "0"},  // another type reads as the default
      {"return _App.RegReadFloat(0, 'f')", "1.25"},
      {"return _App.RegReadFloat(0, 'missing')", "0"},
      {"return _App.RegReadString(0, 'name')", "Zażółć"},
  };
  for (const Case& c : cases) EXPECT_EQ(One(c.chunk), c.expected) << c.chunk;

  // The float is stored as "%f" text, under the named sub-key of the current user.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Studio\\Game", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  WCHAR text[32] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"f", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(std::u16string(text), u"1.250000");
  RegCloseKey(key);
}

TEST_F(AppLib, RegReadStringGivesThirtyTwoZerosForWhatItCannotHold) {
  One("_App.RegSetSubKey('Software\\\\Studio\\\\Strings')");
  const std::string zeros(32, '0');
  const std::string exact(32, 'x');
  One("_App.RegWriteString(0, 'exact', '" + exact + "')");
  One("_App.RegWriteString(0, 'long', '" + std::string(40, 'y') + "')");
  One("_App.RegWriteString(0, 'empty', '')");
  One("_App.RegWriteInt(0, 'number', 3)");
  EXPECT_EQ(One("return _App.RegReadString(0, 'exact')"), exact);
  EXPECT_EQ(One("return _App.RegReadString(0, 'long')"), zeros);
  EXPECT_EQ(One("return _App.RegReadString(0, 'missing')"), zeros);
  EXPECT_EQ(One("return _App.RegReadString(0, 'number')"), zeros);
  EXPECT_EQ(One("return _App.RegReadString(0, 'empty')"), "");
}

// A key that cannot be opened: writes do nothing, reads give their defaults and RegReadString nil.
TEST_F(AppLib, RegistryThatRefusesTheKey) {
  One("_App.RegSetSubKey('Software\\\\Studio\\\\Refused')");
  plat::RegistrySetRefuseWrites(true);  // the missing key cannot be created
  One("_App.RegWriteInt(0, 'n', 3)");
  EXPECT_EQ(One("return _App.RegReadInt(0, 'n')"), "0");
  EXPECT_EQ(One("return _App.RegReadFloat(0, 'n')"), "0");
  EXPECT_EQ(One("return _App.RegReadString(0, 'n')"), "nil");
  plat::RegistrySetRefuseWrites(false);
  EXPECT_EQ(One("return _App.RegReadInt(0, 'n')"), "0");
  EXPECT_EQ(One("return _App.RegReadString(0, 'n')"), std::string(32, '0'));
}

// Without a sub-key the values live in the root itself; a sub-key too long for its 260 characters
// is refused and reaches no key at all until the script names one that fits.
TEST_F(AppLib, SubKeyEmptyOrTooLong) {
  testsupport::LogCapture log;
  One("_App.RegWriteInt(0, 'top', 11)");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, u"top", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 11u);
  RegCloseKey(key);

  One("_App.RegSetSubKey('Software\\\\Fits')");
  One("_App.RegWriteInt(0, 'v', 1)");
  One("_App.RegSetSubKey(string.rep('k', 260))");
  EXPECT_TRUE(log.Contains("_App.RegSetSubKey: the sub-key is longer than 259 characters and was not set"));
  One("_App.RegWriteInt(0, 'v', 2)");
  EXPECT_EQ(One("return _App.RegReadInt(0, 'v')"), "0");
  EXPECT_EQ(One("return _App.RegReadString(0, 'v')"), "nil");
  One("_App.RegSetSubKey('Software\\\\' .. string.rep('k', 250))");  // 259 characters
  One("_App.RegWriteInt(0, 'v', 3)");
  EXPECT_EQ(One("return _App.RegReadInt(0, 'v')"), "3");
  One("_App.RegSetSubKey('Software\\\\Fits')");
  EXPECT_EQ(One("return _App.RegReadInt(0, 'v')"), "1") << "the refused key wrote nothing";

  One("_App.RegSetAppSubKey('Software\\\\Studio\\\\Input')");
  EXPECT_EQ(std::u16string(APP_GetAppSubKey()), u"Software\\Studio\\Input");
  One("_App.RegSetAppSubKey(string.rep('k', 300))");
  EXPECT_EQ(std::u16string(APP_GetAppSubKey()), u"");
}

// ---- console and Command --------------------------------------------------------------------------

TEST_F(AppLib, ConsoleInitOpensTheLogShowsTheConsoleAndHandsTypedLinesToTheScript) {
  OpenLuaModule(L, "table_lua");
  One("typed = {} function Cmn_ExecuteString(line) table.insert(typed, line) end");
  One("_App.ConsoleInit('Console', TOW('logs\\\\app.log'), 1, 2, 300, 200, 3)");
  EXPECT_TRUE(S_ConsoleGetWindow() != nullptr);
  EXPECT_TRUE(S_ConsoleIsVisible());
  EXPECT_TRUE(S_ConsoleHasLog() == false) << "the folder does not exist: no log";
  S_ConsoleClose();

  ASSERT_EQ(mkdir("logs", 0755), 0);
  One("_App.ConsoleInit('Console', TOW('logs\\\\app.log'), 1, 2, 300, 200, 3)");
  ASSERT_TRUE(S_ConsoleHasLog());
  S_ConsoleType(u"print('x y', 1 + 2)", true);
  S_ConsoleType(u"second", true);
  EXPECT_EQ(One("return table.getn(typed)"), "2");
  EXPECT_EQ(One("return typed[1]"), "print('x y', 1 + 2)");
  EXPECT_EQ(One("return typed[2]"), "second");
  S_ConsolePrintfI("after init\n");
  S_ConsoleClose();
  EXPECT_NE(testsupport::ReadFile(dir.File("logs/app.log")).find("after init"), std::string::npos);
}

// The log name is read as UTF-16 bytes up to its first zero character; an odd byte at the end is
// not part of it, and nothing past the string is read.
TEST_F(AppLib, ConsoleLogNameIsReadWithinItsBytes) {
  One("_App.ConsoleInit('c', TOW('odd.log') .. 'x', 0, 0, 0, 0, 2)");
  S_ConsolePrintfI("one\n");
  S_ConsoleClose();
  EXPECT_NE(testsupport::ReadFile(dir.File("odd.log")).find("one"), std::string::npos);

  // A terminator at the end is no part of the name.
  One("_App.ConsoleInit('c', TOW('z.log') .. string.char(0, 0), 0, 0, 0, 0, 2)");
  S_ConsolePrintfI("two\n");
  S_ConsoleClose();
  EXPECT_NE(testsupport::ReadFile(dir.File("z.log")).find("two"), std::string::npos);

  One("_App.ConsoleInit('c', nil, 0, 0, 0, 0, 2)");  // no name: no log, nothing printed
  EXPECT_FALSE(S_ConsoleHasLog());
}

// A log name may not lead out of the game's folders: "..", or an absolute path elsewhere, gives a
// console without a log and an error line; inside the main directory it is taken.
TEST_F(AppLib, ConsoleLogNameStaysInsideTheGamesFolders) {
  const std::string parentFile = dir.Path() + "/../escape_" + std::to_string(getpid()) + ".log";
  const struct {
    std::string name;
    bool log;
  } cases[] = {
      {"..\\\\escape_" + std::to_string(getpid()) + ".log", false},
      {"/tmp/engine_escape_" + std::to_string(getpid()) + ".log", false},
      {dir.Path() + "/inside.log", true},
      {"sub\\\\..\\\\folded.log", true},
  };
  for (const auto& c : cases) {
    One("_App.ConsoleInit('c', TOW('" + c.name + "'), 0, 0, 100, 100, 3)");
    EXPECT_EQ(S_ConsoleHasLog(), c.log) << c.name;
    if (!c.log) {
      EXPECT_NE(plat::Utf16ToUtf8(S_ConsoleGetText()).find("log file outside the game's folders refused"),
                std::string::npos)
          << c.name;
    }
    S_ConsoleClose();
  }
  EXPECT_FALSE(std::filesystem::exists(parentFile));
  EXPECT_FALSE(std::filesystem::exists("/tmp/engine_escape_" + std::to_string(getpid()) + ".log"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("inside.log")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("folded.log")));
}

// A zero character inside the log name would cut it to another name: the name is refused with a
// log line and no log is written, neither under the cut name nor under the whole one.
TEST_F(AppLib, ConsoleLogNameWithAZeroCharacterInsideIsRefused) {
  for (const char* name : {"TOW('y.log') .. string.char(0, 0) .. TOW('more')", "string.char(0, 0) .. TOW('w.log')"}) {
    One(std::string("_App.ConsoleInit('c', ") + name + ", 0, 0, 100, 100, 3)");
    EXPECT_FALSE(S_ConsoleHasLog()) << name;
    EXPECT_NE(plat::Utf16ToUtf8(S_ConsoleGetText()).find("_App.ConsoleInit: name with a zero byte refused"),
              std::string::npos)
        << name;
    S_ConsoleClose();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("y.log")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("w.log")));
}

// The confinement holds for the path the file system follows, not for its text: a folder or a name
// inside the main directory that is a link to somewhere else does not take the log out; a link that
// stays inside does.
TEST_F(AppLib, ConsoleLogNameThroughALinkStaysInsideTheGamesFolders) {
  TempDir outside;
  namespace fs = std::filesystem;
  fs::create_directory_symlink(outside.Path(), dir.File("linkdir"));
  fs::create_directories(dir.File("real/deeper"));
  fs::create_directory_symlink(dir.File("real"), dir.File("innerlink"));
  fs::create_directory_symlink(outside.Path(), dir.File("real/outlink"));
  outside.Write("existing.log", "keep");
  fs::create_symlink(outside.File("existing.log"), dir.File("leaf.log"));
  fs::create_symlink(outside.File("created.log"), dir.File("dangling.log"));
  dir.Write("real/target.log", "");
  fs::create_symlink(dir.File("real/target.log"), dir.File("innerleaf.log"));
  const struct {
    const char* name;
    bool log;
  } cases[] = {
      {"linkdir\\\\escape5.log", false},
      {"innerlink\\\\outlink\\\\escape6.log", false},
      {"real\\\\deeper\\\\..\\\\outlink\\\\escape7.log", false},
      {"leaf.log", false},
      {"dangling.log", false},  // a link to nothing cannot be checked
      {"innerlink\\\\deeper\\\\in.log", true},
      {"innerleaf.log", true},
  };
  for (const auto& c : cases) {
    One(std::string("_App.ConsoleInit('c', TOW('") + c.name + "'), 0, 0, 100, 100, 3)");
    EXPECT_EQ(S_ConsoleHasLog(), c.log) << c.name;
    EXPECT_EQ(plat::Utf16ToUtf8(S_ConsoleGetText()).find("log file outside the game's folders refused") !=
                  std::string::npos,
              !c.log)
        << c.name;
    S_ConsolePrintfI("in log\n");
    S_ConsoleClose();
  }
  // Nothing was written outside; the links inside led to files inside.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(testsupport::ReadFile(outside.File("existing.log")), "keep");
  EXPECT_TRUE(fs::exists(dir.File("real/deeper/in.log")));
  EXPECT_NE(testsupport::ReadFile(dir.File("real/target.log")).find("in log"), std::string::npos);
}

// Hostile numbers for the window and the console geometry are held to the window layer's range.
TEST_F(AppLib, HostileGeometryIsClamped) {
  One("_App.DXUTCreateWindow('huge', 1e300, -1e300, 0)");
  ASSERT_TRUE(DXUTGetHWND() != nullptr);
  One("_App.ConsoleInit('c', nil, 1e300, 0/0, 1e300, -1e300, 1)");
  EXPECT_TRUE(S_ConsoleGetWindow() != nullptr);
}

TEST_F(AppLib, CommandShowsOrHidesTheConsoleOrLogsTheUnknownText) {
  One("_App.DXUTCreateWindow('cmd test', 0, 0, 0)");
  ASSERT_TRUE(DXUTGetHWND() != nullptr);
  One("_App.ConsoleInit('c', TOW('cmd.log'), 0, 0, 100, 100, 3)");
  One("_App.ConsoleHide()");
  EXPECT_FALSE(S_ConsoleIsVisible());
  SetForegroundWindow(nullptr);
  EXPECT_EQ(One("return _App.Command('please consoleshow now')"), "please consoleshow now");
  EXPECT_TRUE(S_ConsoleIsVisible());
  EXPECT_EQ(GetForegroundWindow(), DXUTGetHWND());
  EXPECT_EQ(One("return _App.Command('consolehide')"), "consolehide");
  EXPECT_FALSE(S_ConsoleIsVisible());
  EXPECT_EQ(One("return _App.Command('ConsoleShow')"), "<0 results>");  // the keyword is case-sensitive
  EXPECT_EQ(One("return _App.Command()"), "<0 results>");
  EXPECT_FALSE(S_ConsoleIsVisible());
  One("_App.ConsoleActive()");
  EXPECT_TRUE(S_ConsoleIsVisible());
  EXPECT_TRUE(S_ConsoleIsForeground());
  S_ConsoleClose();
  const std::string log = testsupport::ReadFile(dir.File("cmd.log"));
  EXPECT_NE(log.find("eRR:_App.Command - Lvl: nie znaleziono komendy: ConsoleShow \n"), std::string::npos) << log;
  EXPECT_NE(log.find("eRR:_App.Command - Lvl: nie znaleziono komendy:  \n"), std::string::npos) << log;
}

}  // namespace
