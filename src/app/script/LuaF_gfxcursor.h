// The software cursor of the GUI as _Gfx sets it: shown or hidden, and its position (the pixel of
// the GUI's mouse messages).
//
// Main thread only.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of L's stack (the _Gfx table being opened).
void luaF_Gfx_OpenCursor(lua_State* L);
