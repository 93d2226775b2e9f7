// require as scripts written for Lua 5.0 use it, and engine-style names for Lua's own file functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <string>

#include "base/LUA_paths.h"
#include "base/LUA_state.h"
#include "base/s_file.h"
#include "support/main_dir.h"
#include "app/script/lua_modules.h"

namespace {

// Builds on MainDirTest: the files written with dir are what the chunks reach by engine-style
// names. Eval uses L, which is not assigned in this class.
class LuaPaths : public testsupport::MainDirTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first; if it fails fatally, the return here means no state is opened.
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    ASSERT_NE(Open(), nullptr);
  }

  // Runs a chunk that returns one value; its text, or "error: ..." when it raised one.
  std::string Eval(const std::string& chunk) {
    // Whether loading fails or the call fails, one message is left on the stack, and it is popped,
    // so many Evals in a row keep the stack balanced.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      // An error value that is not a string or number reads as "?".
      std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_pop(L, 1);
      return "error: " + err;
    }
    // A nil, table or boolean result reads as "nil", and a number is turned to text, so 2 comes
    // back as "2".
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return out;
  }
};

// The cases run in order on one state. The second name differs from the first, so it runs
// Tools.lua a second time. The third name is cached and does not, which makes loaded_times 2. In
// the C++ text, four backslashes reach Lua as one.
TEST_F(LuaPaths, RequireLoadsLuaFilesByEngineNames) {
  dir.Write("Common/Tools.lua", "loaded_times = (loaded_times or 0) + 1 return 'tools'\n");
  dir.Write("plain.lua", "return 'plain'\n");
  struct Case {
    const char* chunk;
    const char* result;
  } cases[] = {
      {"return require('common\\\\tools')", "tools"},
      {"return require('COMMON\\\\TOOLS.LUA')", "tools"},  // another name: loaded again
      {"return require('common\\\\tools')", "tools"},      // already loaded
      {"return loaded_times", "2"},
      {"return require('plain')", "plain"},
      {"package.preload.virtual = function() return 'preloaded' end return require('virtual')", "preloaded"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.chunk), c.result) << c.chunk;
}

// What Lua 5.0 scripts count on and the 5.1 base no longer does: require along the global LUA_PATH,
// table.getn / table.setn with the field "n", collectgarbage with a number.
TEST_F(LuaPaths, Lua50BehavioursAreKept) {
  dir.Write("mods/m.lua", "return 'from LUA_PATH'\n");
  // Without this module the getn and setn cases would find no compatibility functions, as in the
  // compat tests.
  OpenLuaModule(L, "table_lua");
  struct Case {
    const char* chunk;
    const char* result;
  } cases[] = {
      {"LUA_PATH = 'mods\\\\?.lua' return require('m')", "from LUA_PATH"},
      {"return table.getn({1, 2, 3})", "3"},
      {"return table.getn({1, 2, 3, n = 7})", "7"},
      {"local t = {n = 0} table.setn(t, 4) return t.n", "4"},
      {"collectgarbage(0) return 'collected'", "collected"},
      {"return type(collectgarbage('count'))", "number"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.chunk), c.result) << c.chunk;
}

// Two loaders, a path of "?;?.lua" and an empty cpath leave require no way to native.so; the miss
// is reported as no 'native.lua'. A syntax error names the file it came from.
TEST_F(LuaPaths, RequireCannotReachNativeCode) {
  dir.Write("native.so", "not really a library");
  dir.Write("broken.lua", "x = = 1\n");
  EXPECT_EQ(Eval("return tostring(package.loadlib)"), "nil");
  EXPECT_EQ(Eval("return #package.loaders"), "2");
  EXPECT_EQ(Eval("return package.path"), "?;?.lua");
  EXPECT_EQ(Eval("return package.cpath"), "");
  std::string missing = Eval("return require('native')");
  EXPECT_EQ(missing.rfind("error: ", 0), 0u) << missing;
  EXPECT_NE(missing.find("no file 'native.lua'"), std::string::npos) << missing;
  std::string broken = Eval("return require('broken')");
  EXPECT_NE(broken.find("error loading module 'broken' from file 'broken.lua'"), std::string::npos) << broken;
}

// Case and separator differences still find Scripts/Part.lua, so both calls run it and part
// reaches 2. A missing file makes dofile raise, while loadfile returns nil.
TEST_F(LuaPaths, DofileAndLoadfileTakeEngineNames) {
  dir.Write("Scripts/Part.lua", "part = (part or 0) + 1 return 'part'\n");
  EXPECT_EQ(Eval("return dofile('scripts\\\\PART.lua')"), "part");
  EXPECT_EQ(Eval("return loadfile('SCRIPTS/part.LUA')()"), "part");
  EXPECT_EQ(Eval("return part"), "2");
  EXPECT_EQ(Eval("return dofile('" + dir.Path() + "/Scripts/Part.lua')"), "part");  // host paths pass
  std::string err = Eval("return dofile('scripts\\\\none.lua')");
  EXPECT_EQ(err.rfind("error: ", 0), 0u);
  EXPECT_EQ(Eval("local f, e = loadfile('none.lua') return tostring(f)"), "nil");
}

// Only argument 1 of probe is wrapped: its backslash becomes a slash, the second string keeps its
// backslash, and a number passes unchanged. Wrapping an absent function does not create it.
TEST_F(LuaPaths, WrappingLeavesOtherArgumentsAndMissingFunctionsAlone) {
  EXPECT_EQ(Eval("function probe(a, b, c) return tostring(a) .. '|' .. tostring(b) .. '|' .. tostring(c) end "
                 "return 1"),
            "1");
  LUA_WrapPathArgs(L, nullptr, "probe", 1);
  LUA_WrapPathArgs(L, nullptr, "absent", 1);
  LUA_WrapPathArgs(L, "notatable", "x", 1);
  EXPECT_EQ(Eval("return probe('a\\\\b', 'c\\\\d', 5)"), "a/b|c\\d|5");
  EXPECT_EQ(Eval("return probe(7, 'c\\\\d')"), "7|c\\d|nil");
  EXPECT_EQ(Eval("return tostring(absent)"), "nil");
}

}  // namespace
