// _Gfx.LoadingScreenInfoState: whether the loading screen asks the script for its display while
// resources load (gfx/g_loadingScreen.h).
//
// Main thread only.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of L's stack (the _Gfx table being opened).
void luaF_Gfx_OpenLoadingScreen(lua_State* L);
