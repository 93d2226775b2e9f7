#pragma once
struct lua_State;
// Registers the test-only table _T in a state.
void LUA_OpenT(lua_State* L);
