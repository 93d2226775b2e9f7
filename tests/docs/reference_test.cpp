// The game programmer's reference in docs/ against the engine itself: every function a script
// library registers is documented there and nothing else is, and every Lua example of the pages runs
// in the test engine without a script error.
//
// The pages mark what the test reads:
//   - an entry of a registered function is a heading "### `_Lib.Name`" (or "### `GLOBAL`" for the
//     engine globals), one per function;
//   - an example is a fenced block opened by ```lua; each one runs on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "support/engine_run.h"
#include "support/log_capture.h"
#include "support/main_dir.h"
#include "app/script/lua_modules.h"
#include "framework/dxut_engine.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDocs = fs::path(ENGINE_SOURCE_DIR) / "docs";

// Every module a script can ask _LibraryRegister for, except "Common" (which runs a script file).
const char* const kModules[] = {"string_lua", "table_lua", "math_lua", "io_lua", "debug_lua", "Sys",
                                "UD",         "NewState",  "Dbg",      "Snd",    "Input",     "Gfx",
                                "GfxSb",      "Net",       "GoL",      "GO",     "App",       "Io",
                                "Single"};

struct Example {
  std::string page;
  int line = 0;  // of the opening fence
  std::string code;
};

struct Pages {
  std::map<std::string, std::string> entries;  // documented name -> page
  std::vector<std::string> repeated;           // names documented more than once
  std::vector<Example> examples;
};

std::vector<fs::path> PageFiles() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kDocs)) return files;
  for (const auto& e : fs::directory_iterator(kDocs))
    if (e.is_regular_file() && e.path().extension() == ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

Pages ReadPages() {
  Pages p;
  for (const fs::path& file : PageFiles()) {
    std::ifstream in(file);
    const std::string page = file.filename().string();
    std::string line;
    int number = 0;
    bool inLua = false, inOther = false;
    Example current;
    while (std::getline(in, line)) {
      ++number;
      if (inLua) {
        if (line.rfind("```", 0) == 0) {
          p.examples.push_back(current);
          inLua = false;
        } else {
          current.code += line + "\n";
        }
        continue;
      }
      if (inOther) {
        if (line.rfind("```", 0) == 0) inOther = false;
        continue;
      }
      if (line == "```lua") {
        inLua = true;
        current = Example{page, number, ""};
        continue;
      }
      if (line.rfind("```", 0) == 0) {
        inOther = true;
        continue;
      }
      if (line.rfind("### `", 0) == 0) {
        const size_t end = line.find('`', 5);
        if (end == std::string::npos) continue;
        const std::string name = line.substr(5, end - 5);
        if (!p.entries.emplace(name, page).second) p.repeated.push_back(name);
      }
    }
    EXPECT_FALSE(inLua || inOther) << page << ": a fenced block is not closed";
  }
  return p;
}

// What a state with every module registered offers: "_Lib.Name" for each function of a library table
// (a global table whose name begins with '_'), and the name of each engine function among the globals
// (a C function whose name begins with '_' or a capital; Lua's own functions are all lower case).
std::set<std::string> RegisteredFunctions(lua_State* L) {
  static const char* kWalk =
      "local names = {}\n"
      "for k, v in pairs(_G) do\n"
      "  if type(k) == 'string' and string.find(k, '^[_A-Z]') then\n"
      "    if type(v) == 'table' and k ~= '_G' then\n"
      "      for f, g in pairs(v) do\n"
      "        if type(f) == 'string' and type(g) == 'function' then table.insert(names, k .. '.' .. f) end\n"
      "      end\n"
      "    elseif type(v) == 'function' and debug.getinfo(v, 'S').what == 'C' then\n"
      "      table.insert(names, k)\n"
      "    end\n"
      "  end\n"
      "end\n"
      "return table.concat(names, '\\n')\n";
  std::set<std::string> names;
  const int top = lua_gettop(L);
  if (luaL_loadstring(L, kWalk) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, top);
    return names;
  }
  std::istringstream list(lua_tostring(L, -1));
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) names.insert(name);
  lua_settop(L, top);
  return names;
}

TEST(DocsReference, EveryRegisteredFunctionIsDocumentedAndNothingElse) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(testsupport::EnterMainDir(dir));
  ASSERT_TRUE(LUA_Open(0));
  lua_State* L = CurrentLuaState();
  for (const char* m : kModules) OpenLuaModule(L, m);
  const std::set<std::string> registered = RegisteredFunctions(L);
  CloseAllLuaStates();
  S_ConsoleClose();

  const Pages pages = ReadPages();
  // A library that registers fewer than this many functions would mean the walk went wrong.
  ASSERT_GT(registered.size(), 300u);
  std::vector<std::string> undocumented, unknown;
  for (const std::string& name : registered)
    if (!pages.entries.count(name)) undocumented.push_back(name);
  for (const auto& [name, page] : pages.entries)
    if (!registered.count(name)) unknown.push_back(name + " (" + page + ")");
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& n : v) s += "\n  " + n;
    return s;
  };
  EXPECT_TRUE(undocumented.empty()) << undocumented.size() << " registered functions have no entry:"
                                    << join(undocumented);
  EXPECT_TRUE(unknown.empty()) << "entries of functions that are not registered:" << join(unknown);
  EXPECT_TRUE(pages.repeated.empty()) << "documented twice:" << join(pages.repeated);
}

// The examples run one after another in the test engine's start script, after it has made its
// window and device as a game does (headless), beside the example game's common\ folder, each as a chunk of its own with its own globals (a
// table that reads through to the engine's). A script error of any example is reported with the page
// and line of its block; an example that ended the engine or broke an engine-to-script call shows as
// a bad exit code.
TEST(DocsReference, EveryExampleRunsInTheTestEngine) {
  const Pages pages = ReadPages();
  ASSERT_FALSE(pages.examples.empty());
  e2e::EngineDir d;
  // The example game's shared files (scenes, curves, letters, effects) are where the pages' examples
  // name them: in common\ of the main directory.
  const fs::path common = fs::path(ENGINE_SOURCE_DIR) / "examples" / "demo" / "common";
  for (const auto& entry : fs::directory_iterator(common))
    if (entry.is_regular_file()) d.Write("common/" + entry.path().filename().string(), testsupport::ReadFile(entry.path().string()));
  std::string where;
  for (size_t i = 0; i < pages.examples.size(); ++i) {
    const Example& e = pages.examples[i];
    d.Write("docex/" + std::to_string(i + 1) + ".lua", e.code);
    where += "[" + std::to_string(i + 1) + "] = '" + e.page + ":" + std::to_string(e.line) + "',\n";
  }
  d.Write("_main.lua",
          "_LibraryRegister('string_lua, table_lua, math_lua, io_lua, debug_lua, Single, App, Sys, UD, NewState, "
          "Dbg, Snd, Input, Gfx, GfxSb, Net, GoL, GO, Io')\n"
          "local WHERE = {\n" + where + "}\n"
          "function main()\n"
          "  _App.DXUTInit(1, 1, 1)\n"
          "  _App.DXUTCreateWindow('docs examples', 0, 0, 13565952)\n"
          "  if _App.DXUTCreateDevice(1, 320, 240) ~= 1 then _T.Mark('no device') return end\n"
          "  _App.DXUTMainLoopStart()\n"
          "  local ran = 0\n"
          "  for i = 1, " + std::to_string(pages.examples.size()) + " do\n"
          "    local chunk, err = loadfile('docex/' .. i .. '.lua')\n"
          "    if chunk then\n"
          "      setfenv(chunk, setmetatable({}, {__index = _G}))\n"
          "      local ok, e = pcall(chunk)\n"
          "      if not ok then err = e end\n"
          "    end\n"
          "    if err then _T.Mark('failed ' .. WHERE[i] .. ': ' .. tostring(err)) else ran = ran + 1 end\n"
          "  end\n"
          "  _T.Mark('ran ' .. ran)\n"
          "  _App.DXUTMainLoopEnd()\n"
          "end\n");
  d.SetTimeLimit(300);
  const e2e::RunResult r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}, {"ENGINE_MANUAL_CLOCK", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err << d.Read("test.log").substr(0, 20000);
  std::string failed;
  for (const std::string& f : r.JournalWith("script:failed ")) failed += "\n" + f.substr(14);
  EXPECT_TRUE(failed.empty()) << failed;
  EXPECT_GE(r.JournalIndex("script:ran " + std::to_string(pages.examples.size())), 0)
      << "not every example ran to its end" << r.err;
}

}  // namespace
