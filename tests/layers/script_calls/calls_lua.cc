// The script-call check's own fixture: an object that calls into scripts three ways (the Lua API, a
// base function handed a state, a base function that reaches the current state) and keeps a block
// reference, which the check lets pass. Built as a library of its own, never linked; named .cc so the
// test folders' program globs leave it out.
#include <lua.hpp>

#include "base/LUA_blocks.h"
#include "base/LUA_state.h"

int FixtureCallsLua(void* block) {
  lua_State* L = CurrentLuaState();
  LUA_SetFieldInt(L, "n", 1);
  LUA_BlockRef ref(block);
  return lua_gettop(L) + (ref ? 1 : 0);
}
