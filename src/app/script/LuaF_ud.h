// The script value library _UD: engine values that scripts hold as light userdata (floats, float
// arrays, strings, vectors, matrices, colours, Direct3D materials and lights, bounding records,
// particle templates), their arithmetic, and the Lud map through which scripts share pointers by
// name. Also the globals _Mat_ToDegree and _Mat_ToRadian.
//
// Every block is owned by the Lua state that made it and goes with that state (or earlier with
// _UD.Destroy); engine fields that keep a block hold a reference that keeps its memory (see
// base/LUA_blocks.h). Each block knows its kind and size: a function refuses, with a log line, a
// pointer that _UD did not make, a block of another kind or one too small for what it reads or
// writes, so a script can never reach past a block. The generic views (FloatWrite, FloatTab...,
// StringWrite) take any block of plain values; no _UD function but Destroy takes a particle
// template. A freed block also leaves the Lud map.
//
// Main thread only.
#pragma once
#include <cstddef>

#include "base/LUA_blocks.h"

struct lua_State;
struct luaL_Reg;

// Registers _Mat_ToDegree and _Mat_ToRadian, then the table _UD (module "UD" of _LibraryRegister).
void luaF_UD_Open(lua_State* L);

// A zeroed block of `size` bytes and the given kind owned by L's state, known to _UD like its own
// blocks (the particle templates): its address (the script is handed LUA_BlockValueOf of it); none
// when the size is 0, too large or memory fails.
void* SCR_UD_BlockAlloc(lua_State* L, size_t size, LUA_BlockKind kind);
// The byte size of the live block at that address made by _UD, 0 for any other address.
size_t SCR_UD_BlockSize(const void* block);
// The number of live blocks made by _UD (all states).
int SCR_UD_BlockCount();

// The library's functions in their registration order, ending with {nullptr, nullptr}.
const luaL_Reg* SCR_UD_Functions();

// _UD.ParticleCreateTab (table): a particle template (gfx/g_particleParams.h) read from the table, as
// a light-userdata handle; nil when no block could be allocated.
int luaF_UD_ParticleCreateTab(lua_State* L);

// The Lud map: the script's value stored under a name (case of A-Z ignored), none when absent; the number
// of names. The map lives for the whole program and owns nothing.
void* SCR_UD_LudGet(const char* name);
int SCR_UD_LudCount();
