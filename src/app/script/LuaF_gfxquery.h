// The scene queries of _Gfx: the size of a scene's mesh, a node's note track, and the angles of a
// direction.
//
// Main thread only.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of L's stack (the _Gfx table being opened).
void luaF_Gfx_OpenQueries(lua_State* L);
