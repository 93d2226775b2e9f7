// The resource functions of the script library _Sys (Res_SetId, Res_Load, Res_Delete, the
// declarations, the listing and the scene name readers).
#pragma once

struct lua_State;

// Adds the resource functions to the table _Sys (created when missing).
void luaF_Sys_OpenRes(lua_State* L);
