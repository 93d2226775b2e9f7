// The extended materials of _Gfx, built from script tables: those stored in the material map by
// name and the nameless ones.
//
// Script-given pointers (materials, parameter values) are read only when the engine handed them out:
// materials it made, blocks a script holds through the engine. Anything else is refused with a log
// line.
#pragma once

struct lua_State;

// Adds the functions to the table at the top of the stack (the _Gfx table being opened).
void luaF_Gfx_OpenMaterials(lua_State* L);

// Argument i as an extended material a script may hand back (one of the material map, or a nameless
// one); none for nil, none with a log line naming `use` for any other value.
class CMeshMaterial;
CMeshMaterial* SCR_Gfx_ScriptMaterial(lua_State* L, int i, const char* use);

// Extended materials made without a name that are alive now. They outlive the state that made them
// (render queues and game objects hold them across states) and go at the end of the shutdown, when
// nothing draws any more.
int SCR_Gfx_NamelessMaterials();
void SCR_Gfx_FreeNamelessMaterials();
// Whether a pointer is a material the engine made for a script (a material-map entry or a nameless
// material).
bool SCR_Gfx_IsMaterial(const void* p);
