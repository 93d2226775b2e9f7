// The script library _Dbg: a Lua debug hook that follows calls, and the global debug helpers DBG0,
// DBGI, DBGE, DBGW, DBGM and HS (scripts may keep debug calls in place: most of them do nothing).
#pragma once

struct lua_State;

// Registers the table _Dbg and the global helpers in a state (the module "Dbg").
void luaF_Dbg_Open(lua_State* L);

// The trace state, process-wide: the call depth (steps of 4, never below 0) and the show flag.
int SCR_Dbg_TraceDepth();
