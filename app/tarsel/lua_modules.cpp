/*
 * Opens script libraries by name. luaF_LibraryRegister splits its string into names, and
 * OpenLuaModule matches each against kModules with plat::FoldCompare and runs the opener. Standard
 * libraries open through their luaopen function; names of subsystems not built map to a no-op.
 */
#include "tarsel/lua_modules.h"

#include <lua.hpp>

#include <string>

#include "base/LUA_dbg.h"
#include "base/LUA_newstate.h"
#include "base/LUA_state.h"
#include "tarsel/app_state.h"
#include "text.h"

namespace {

// The opener runs through Lua with the library name as its one argument, and its results are
// dropped.
void OpenStd(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

void OpenString(lua_State* L) { OpenStd(L, luaopen_string, LUA_STRLIBNAME); }
void OpenTable(lua_State* L) { OpenStd(L, luaopen_table, LUA_TABLIBNAME); }
void OpenMath(lua_State* L) { OpenStd(L, luaopen_math, LUA_MATHLIBNAME); }
// Lua 5.0's io library brought os with it.
void OpenIo(lua_State* L) {
  OpenStd(L, luaopen_io, LUA_IOLIBNAME);
  OpenStd(L, luaopen_os, LUA_OSLIBNAME);
}
void OpenDebug(lua_State* L) { OpenStd(L, luaopen_debug, LUA_DBLIBNAME); }

void OpenCommon(lua_State* L) { RunScriptFile(L, "common\\cmn.lua", 0); }

// Libraries whose subsystems are not part of this build yet: the name is accepted and does nothing.
void NotYetBuilt(lua_State*) {}

struct ModuleEntry {
  const char* name;
  LuaModuleOpener open;
};

const ModuleEntry kModules[] = {
    {"string_lua", OpenString}, {"table_lua", OpenTable}, {"math_lua", OpenMath},
    {"io_lua", OpenIo},         {"debug_lua", OpenDebug}, {"Sys", NotYetBuilt},
    {"UD", NotYetBuilt},        {"NewState", LUA_OpenNewState}, {"Dbg", LUA_OpenDbg},
    {"Snd", NotYetBuilt},       {"Input", NotYetBuilt},   {"Gfx", NotYetBuilt},
    {"GfxSb", NotYetBuilt},     {"Net", NotYetBuilt},     {"GoL", NotYetBuilt},
    {"GO", NotYetBuilt},        {"App", NotYetBuilt},     {"Io", NotYetBuilt},
    {"Single", OpenSingleGlobals}, {"Common", OpenCommon},
};

// These are the separators of APP_CMDLINE_DELIMITERS plus the double quote, so "\"Sys\",Gfx"
// splits into Sys and Gfx.
bool IsModuleDelimiter(char c) { return c == ' ' || c == ',' || c == '"' || c == '\t' || c == '\n'; }

// lua_tonumber gives 0 for a missing or non-number argument, so it counts as off; 0.5 truncates to
// 0 and is off too.
int Truncated(lua_State* L, int index) { return static_cast<int>(lua_tonumber(L, index)); }

int luaF_FrameMove_Update(lua_State* L) {
  int flags = 0;
  if (Truncated(L, 1) != 0) flags |= FRAME_INPUT;
  if (Truncated(L, 2) != 0) flags |= FRAME_SOUND;
  if (Truncated(L, 3) != 0) flags |= FRAME_RENDER;
  lua_pushnumber(L, FrameStep(flags));
  return 1;
}

// _DEBUG_ answers 1 or 0 from start record byte 0, and _ADVENCEDVIDEO_ answers from
// advanced_video[0]. Any other key answers -1, and a non-string returns nothing.
int luaF_AskEngine(lua_State* L) {
  if (!lua_isstring(L, 1)) return 0;
  const char* key = lua_tostring(L, 1);
  if (plat::FoldCompare(key, "_DEBUG_") == 0) {
    lua_pushnumber(L, g_app.start_record[0] ? 1 : 0);
  } else if (plat::FoldCompare(key, "_ADVENCEDVIDEO_") == 0) {
    lua_pushnumber(L, g_app.advanced_video[0] ? 1 : 0);
  } else {
    lua_pushnumber(L, -1);
  }
  return 1;
}

}  // namespace

// An unknown name is ignored without error, and the first matching entry wins.
void OpenLuaModule(lua_State* L, const char* name) {
  for (const ModuleEntry& m : kModules) {
    if (plat::FoldCompare(name, m.name) == 0) {
      m.open(L);
      return;
    }
  }
}

void OpenSingleGlobals(lua_State* L) {
  lua_register(L, "_FrameMove_Update", luaF_FrameMove_Update);
  lua_register(L, "_AskEngine", luaF_AskEngine);
}

int luaF_LibraryRegister(lua_State* L) {
  if (!lua_isstring(L, 1)) return 0;  // neither a string nor a number
  size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  // The copy keeps its length, so embedded NULs survive and act as separators below.
  std::string copy(text, n);  // the script's own string stays untouched
  std::string token;
  auto flush = [&] {
    if (!token.empty()) OpenLuaModule(L, token.c_str());
    token.clear();
  };
  for (char c : copy) {
    if (IsModuleDelimiter(c) || c == 0) {
      flush();
    } else {
      token.push_back(c);
    }
  }
  flush();
  // The script gets its own argument back.
  lua_pushvalue(L, 1);
  return 1;
}
