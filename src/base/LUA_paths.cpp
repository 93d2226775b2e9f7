// Host paths for Lua's own file functions, and the reduced package library behind require.
#include "base/LUA_paths.h"

#include <sys/stat.h>

#include <lua.hpp>

#include <string>
#include <string_view>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "platform/win32/fs.h"

namespace {

// Upvalue 1: the original function; upvalue 2: how many leading arguments are file names; upvalue 3:
// the function's name for the log.
int PathArgsCall(lua_State* L) {
  const int pathArgs = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2)));
  const int top = lua_gettop(L);
  for (int i = 1; i <= pathArgs && i <= top; ++i) {
    if (lua_type(L, i) != LUA_TSTRING) continue;  // file handles, nil, numbers stay as they are
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    // Refused as a file that cannot be opened is: nil and a message.
    if (LUA_RefuseZeroName(lua_tostring(L, lua_upvalueindex(3)), s, n)) {
      lua_pushnil(L);
      lua_pushfstring(L, "%s: name with a zero byte refused", s);
      return 2;
    }
    const std::string host = plat::HostPathA(std::string_view(s, n));
    lua_pushlstring(L, host.data(), host.size());
    lua_replace(L, i);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, top, LUA_MULTRET);
  return lua_gettop(L);
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Lua file searcher: each template of package.path with "?" replaced by the name as given.
// Returns the loaded chunk, or the list of names tried; a file that does not compile is an error,
// as it is for Lua's own searcher.
int SearchLuaFile(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  if (!name) {
    lua_pushstring(L, "\n\tno module name");
    return 1;
  }
  // Lua 5.0 scripts set the global LUA_PATH for require; it comes before package.path.
  lua_getglobal(L, "LUA_PATH");
  if (!lua_isstring(L, -1)) {
    lua_pop(L, 1);
    lua_getglobal(L, LUA_LOADLIBNAME);
    if (lua_istable(L, -1)) lua_getfield(L, -1, "path");
  }
  const char* path = LUA_TextArg(L, -1);
  if (!path) {
    lua_pushstring(L, "\n\tpackage.path is not a string");
    return 1;
  }
  std::string tried;
  std::string_view templates(path);
  while (!templates.empty()) {
    size_t semi = templates.find(';');
    std::string_view one = templates.substr(0, semi);
    templates = semi == std::string_view::npos ? std::string_view() : templates.substr(semi + 1);
    if (one.empty()) continue;
    std::string file;
    for (char c : one) {
      if (c == '?') {
        file += name;
      } else {
        file += c;
      }
    }
    const std::string host = plat::HostPathA(file);
    if (!IsRegularFile(host)) {
      tried += "\n\tno file '" + file + "'";
      continue;
    }
    if (luaL_loadfile(L, host.c_str()) != 0) {
      std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
      lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", name, file.c_str(), msg.c_str());
      lua_error(L);
    }
    return 1;
  }
  lua_pushlstring(L, tried.data(), tried.size());
  return 1;
}

// require as Lua has it, but a module name with a zero byte is refused: Lua hands the searchers the
// name up to that byte, which would load another module. Upvalue 1: Lua's require.
int RequireChecked(lua_State* L) {
  size_t n = 0;
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
  if (LUA_RefuseZeroName("require", name, n)) {
    return luaL_error(L, "module '%s' not found:\n\tname with a zero byte refused", name);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

void LUA_WrapPathArgs(lua_State* L, const char* table, const char* field, int pathArgs) {
  if (!L || !field) return;
  const int top = lua_gettop(L);
  if (table) {
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) {
      lua_settop(L, top);
      return;
    }
  } else {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  }
  lua_getfield(L, -1, field);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_pushnumber(L, pathArgs);
  const std::string qualified = table ? std::string(table) + "." + field : std::string(field);
  lua_pushlstring(L, qualified.data(), qualified.size());
  lua_pushcclosure(L, PathArgsCall, 3);
  lua_setfield(L, -2, field);
  lua_settop(L, top);
}

void LUA_OpenRequire(lua_State* L) {
  if (!L) return;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, luaopen_package);
  lua_pushstring(L, LUA_LOADLIBNAME);
  lua_call(L, 1, 0);
  lua_getglobal(L, LUA_LOADLIBNAME);
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushstring(L, "?;?.lua");
    lua_setfield(L, -2, "path");
    // Searchers: the preload table first, then Lua files; nothing that loads native code.
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_pushcfunction(L, SearchLuaFile);
      lua_rawseti(L, -2, 2);
      for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 3; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
      }
    }
  }
  lua_getglobal(L, "require");
  if (lua_isfunction(L, -1)) {
    lua_pushcclosure(L, RequireChecked, 1);
    lua_setglobal(L, "require");
  }
  lua_settop(L, top);
}
