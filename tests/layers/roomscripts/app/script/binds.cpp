// Fixture: the script room's object, whose calls into scripts the check lets pass.
#include <lua.hpp>

#include "base/LUA_state.h"

int ScriptBinds(lua_State* L) {
  LUA_SetFieldFloat(L, "x", 1.f);
  lua_pushnumber(L, lua_gettop(CurrentLuaState()));
  return 1;
}
