// _Gfx.IsMeshPicked: which of a list of game objects a ray from the virtual cursor through a
// rectangle of the screen hits first. The matrices and the rectangle are read only as blocks the
// engine handed out; anything else is refused with a log line.
//
// Main thread only.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of L's stack (the _Gfx table being opened).
void luaF_Gfx_OpenPicking(lua_State* L);
