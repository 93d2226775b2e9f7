// The script library _NewState: scripts open further Lua states, run a script file and its main in
// them and close them again. The newest state is the engine's current state.
#pragma once

struct lua_State;

// Registers the table _NewState in a state (the module "NewState").
void LUA_OpenNewState(lua_State* L);
