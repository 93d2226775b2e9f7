// The screen and device settings of _Gfx: the back buffer's size, the windowed flag, the graphics
// detail and the capabilities, the texture table's names, the resolution change, the gamma ramp and
// the aspect factor.
//
// Main thread only.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of L's stack (the _Gfx table being opened).
void luaF_Gfx_OpenScreen(lua_State* L);
