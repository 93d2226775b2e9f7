// Fixture: a world object that calls into scripts itself (as the objects' callbacks once did),
// through the Lua API and a base function handed a state, and keeps a block reference, which the
// check lets pass.
#include <lua.hpp>

#include "base/LUA_blocks.h"
#include "base/LUA_state.h"

float WorldCallsScript(void* block) {
  lua_State* L = CurrentLuaState();
  LUA_SetFieldFloat(L, "cp_x", 1.f);
  LUA_BlockRef ref(block);
  return float(lua_gettop(L)) + (ref ? 1.f : 0.f);
}
