#include "base/LUA_newstate.h"

#include <lua.hpp>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"

namespace {

// Whether L (or a coroutine of it) belongs to the same Lua state as other: threads of one state
// share its registry.
bool SameState(lua_State* L, lua_State* other) {
  if (!L || !other) return false;
  return lua_topointer(L, LUA_REGISTRYINDEX) == lua_topointer(other, LUA_REGISTRYINDEX);
}

int luaF_NewState_Open(lua_State* L) {
  BYTE debug = lua_tonumber(L, 1) != 0 ? 1 : 0;
  LUA_PushFlag(L, LUA_Open(debug));
  return 1;
}

int luaF_NewState_DoFile(lua_State* L) {
  lua_State* current = CurrentLuaState();
  bool refused = false;
  const char* name = LUA_NameArg(L, 1, "_NewState.DoFile", &refused);
  if (refused) {
    lua_pushnumber(L, 0);
    return 1;
  }
  lua_pushnumber(L, current ? RunScriptFile(current, name ? name : "", 0) : 0);
  return 1;
}

int luaF_NewState_CallMain(lua_State* L) {
  lua_State* current = CurrentLuaState();
  lua_pushnumber(L, current ? CallScriptMain(current) : 0);
  return 1;
}

int luaF_NewState_CloseCurrent(lua_State* L) {
  lua_State* current = CurrentLuaState();
  if (!current) return 0;
  // Closing the state that runs this very call would pull the ground from under the script: only
  // states the script opened may be closed.
  if (SameState(L, current)) {
    S_ConsolePrintfE("_NewState.CloseCurrent: a script cannot close the state it runs in\n");
    return 0;
  }
  CloseCurrentLuaState();
  return 0;
}

int luaF_NewState_Exec(lua_State* L) {
  bool refused = false;
  const char* name = LUA_NameArg(L, 1, "_NewState.Exec", &refused);
  if (refused) {
    lua_pushnumber(L, 0);
    return 1;
  }
  int below = LUA_StateCount();
  // The debug flag comes from the first argument read as a number, so a file name opens the new
  // state in non-debug mode (the flag is process-wide: the caller's mode switches with it).
  const BYTE debug = lua_tonumber(L, 1) != 0 ? 1 : 0;
  if (!LUA_Open(debug)) {
    lua_pushnumber(L, 0);
    return 1;
  }
  lua_State* state = CurrentLuaState();
  int result = RunScriptFile(state, name ? name : "", 0);
  if (result != 0) result = CallScriptMain(state);
  // States the script left open above its own go with it, so the caller's state is current again.
  while (LUA_StateCount() > below + 1) CloseCurrentLuaState();
  if (CurrentLuaState() == state) CloseCurrentLuaState();
  lua_pushnumber(L, result);
  return 1;
}

const luaL_Reg kNewState[] = {
    {"Open", luaF_NewState_Open},         {"DoFile", luaF_NewState_DoFile}, {"CallMain", luaF_NewState_CallMain},
    {"CloseCurrent", luaF_NewState_CloseCurrent}, {"Exec", luaF_NewState_Exec},     {nullptr, nullptr},
};

}  // namespace

void LUA_OpenNewState(lua_State* L) {
  luaL_register(L, "_NewState", kNewState);
  lua_pop(L, 1);
}
