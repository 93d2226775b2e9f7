// The module loader behind the script global _LibraryRegister: the standard libraries, the script
// libraries of this room and base's _NewState by module name, and the engine globals of the module
// "Single" (_FrameMove_Update runs the shell's frame step through the rooms' hooks, app_state.h).
//
// Main thread only.
#pragma once

struct lua_State;

typedef void (*LuaModuleOpener)(lua_State* L);

// The loader itself, set as the global _LibraryRegister of every state.
int luaF_LibraryRegister(lua_State* L);

// Opens one module by name (compared without regard to case); unknown names are ignored.
void OpenLuaModule(lua_State* L, const char* name);

// The engine globals of the module "Single".
void luaF_Single_Open(lua_State* L);
