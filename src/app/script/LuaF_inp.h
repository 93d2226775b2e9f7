// The script library _Inp: device detection and start, keys, the player records and their hold
// counters, sensitivities, player count and menu mode, and the DirectInput configuration dialog.
#pragma once

struct lua_State;

// Registers the table _Inp (module "Input" of _LibraryRegister).
void luaF_Inp_Open(lua_State* L);
