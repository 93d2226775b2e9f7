// The script library _Sys: clock values, the stored graphics and sound settings, the cursor and
// the window, curves, memory figures, language files, the shell and the resource functions.
#pragma once

struct lua_State;

// Registers the table _Sys (module "Sys" of _LibraryRegister); an existing global table of that
// name receives the functions.
void luaF_Sys_Open(lua_State* L);
