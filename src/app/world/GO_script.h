// The game world's calls into the game's script functions (movement, collision and checks defined
// in the configuration file): one way to call a function by its global name and read back a number.
#pragma once
#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/dbg_console.h"

// Calls a script function by its global name with the arguments pushed by `push`; the number it
// returns (0 when it is missing, logged with `missing`, or returns no number).
template <class Push>
float GO_CallScriptNumber(const char* name, const char* missing, int nargs, Push push) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return 0.f;
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    S_ConsolePrintfE(missing, name);
    return 0.f;
  }
  push(L);
  if (!LUA_EngineCall(L, name, nargs, 1)) {
    lua_settop(L, top);
    return 0.f;
  }
  float result = 0.f;
  if (lua_isnumber(L, -1))
    result = static_cast<float>(lua_tonumber(L, -1));
  else
    S_ConsolePrintfE("function %s must return a number", name);
  lua_settop(L, top);
  return result;
}
