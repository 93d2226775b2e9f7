// Lua's own file functions on this platform. Scripts name files the engine's way ("common\x.lua",
// backslashes, any case); Lua's functions open them with the C library, which needs host paths. The
// functions that take file names are wrapped so their name arguments pass through the engine's path
// translation first. A host path passes through unchanged.
//
// `require` (part of the base library in Lua 5.0) is provided by 5.1's package library, cut back to
// what 5.0's require could do: package.preload and a search of Lua files along package.path
// ("?;?.lua" by default, the name put in verbatim as 5.0 did). Native modules cannot be loaded: the
// C searchers and package.loadlib are removed.
#pragma once

struct lua_State;

// Replaces table[field] (a global when table is null) by a function that translates its first
// pathArgs string arguments to host paths and calls the original. Nothing happens when the field is
// not a function.
void LUA_WrapPathArgs(lua_State* L, const char* table, const char* field, int pathArgs);

// Opens the package library in its reduced form (require, package.preload, package.loaded,
// package.path and the Lua file searcher).
void LUA_OpenRequire(lua_State* L);

// Lua 5.0 behaviours the engine keeps on top of the 5.1 base, so 5.0 scripts run unchanged
// (LUA_compat50.cpp): collectgarbage with a number collects and unpack takes 5.0's size (base
// library); table.getn, table.setn and the table functions that use the size count as 5.0 did
// (table library); string.gsub deletes a match whose replacement function gives no string (string
// library). Each is called after its library is opened.
void LUA_Compat50Base(lua_State* L);
void LUA_Compat50Table(lua_State* L);
void LUA_Compat50String(lua_State* L);

