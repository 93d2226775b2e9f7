/*
 * Evaluates Lua chunks for tests, turning their results into strings and restoring the stack
 * height every time. It also maps a script's light userdata to the engine memory it stands for.
 */
#include "support/lua_eval.h"

#include <lua.hpp>

#include "base/LUA_blocks.h"
#include "base/LUA_iohandles.h"

namespace testsupport {

std::vector<std::string> LuaResults(lua_State* L, const std::string& chunk) {
  const int top = lua_gettop(L);
  // On a load or runtime error, the message is the value on top of the stack.
  if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return {"error: " + err};
  }
  std::vector<std::string> out;
  for (int i = top + 1; i <= lua_gettop(L); ++i) {
    size_t n = 0;
    // lua_tolstring gives null for anything that is neither a string nor a number, and that is
    // printed as "nil".
    const char* s = lua_isnil(L, i) ? nullptr : lua_tolstring(L, i, &n);
    out.push_back(s ? std::string(s, n) : "nil");
  }
  lua_settop(L, top);
  return out;
}

std::string LuaOne(lua_State* L, const std::string& chunk) {
  auto r = LuaResults(L, chunk);
  // A chunk returning nothing gives "<0 results>".
  if (r.size() == 1) return r[0];
  std::string many = "<";
  many += std::to_string(r.size());
  return many + " results>";
}

void* ScriptPointer(const void* value) {
  // The _UD block table is searched first, then the _Io blocks, and the value itself is returned
  // when neither holds it.
  if (void* p = LUA_BlockFind(value, nullptr, nullptr)) return p;
  if (void* p = LUA_IoBlockFind(value, nullptr)) return p;
  return const_cast<void*>(value);
}

void* ScriptPointerAt(lua_State* L, int i) { return ScriptPointer(lua_touserdata(L, i)); }

}  // namespace testsupport
