#pragma once
struct lua_State;
// Registers the test-only table _T in a state.
void InstallTestLibrary(lua_State* L);
