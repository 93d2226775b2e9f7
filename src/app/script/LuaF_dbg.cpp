/*
 * Traces a script through a Lua debug hook and registers the global debug helpers. Trace_Start
 * hooks calls, returns and lines, and Trace_StartCalls prints calls only. Both zero a process-wide
 * depth counter that the hook moves by 4 on each call and return. Trace_Show and Trace_Hide only
 * decide whether lines are printed; the depth keeps moving while hidden. Trace_Stop removes the
 * hook and leaves the depth where it stood.
 */
#include "app/script/LuaF_dbg.h"

#include <lua.hpp>

#include <cstdio>

#include "base/LUA_args.h"
#include "base/T_string.h"
#include "base/dbg_console.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser.h"

namespace {

// A longer trace line is cut to this size by snprintf, terminator included.
constexpr int kTraceLineBytes = 1024;
constexpr S_ConsoleColor kColorDbgI = 0x00FFFF;  // yellow

// Four columns of indent per nesting level; the printed level is this divided by 4.
int g_traceDepth = 0;
// Set by Trace_Show, cleared by Trace_Hide; it gates printing only.
BYTE g_traceShow = 0;

// Updates the depth after the event's line is printed. A call line therefore shows the caller's
// depth, and a return line the callee's: a first call prints at level 0 and its return at level 1.
// Returns from calls that began before the hook was set would push the depth below zero, so it is
// held at 0.
void DepthAfter(int event) {
  if (event == LUA_HOOKCALL) {
    g_traceDepth += 4;
  } else if (event == LUA_HOOKRET || event == LUA_HOOKTAILRET) {
    g_traceDepth -= 4;
    if (g_traceDepth < 0) g_traceDepth = 0;
  }
}

// While the show flag is set, every trace line goes to the console and the log: a trace nobody can
// read would be of no use to the script that asked for it.
void WriteTraceLine(const char* line) { S_ConsolePrintfI("%s", line); }

// Tail returns print as plain returns, and every event not named here prints as "count".
const char* EventName(int event) {
  switch (event) {
    case LUA_HOOKCALL:
      return "call";
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
      return "return";
    case LUA_HOOKLINE:
      return "line";
    default:
      return "count";
  }
}

// Prints every hooked event, with the level and an indent of g_traceDepth spaces. Each line also
// carries the current line, the function name ("?" when Lua has none) and the short source.
void TraceHook(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "nSl", ar);
  if (g_traceShow) {
    char line[kTraceLineBytes];
    std::snprintf(line, sizeof line, "[%d> %*s%s\t-- line:%d\tfn<%s> from:%s\n", g_traceDepth / 4, g_traceDepth, "",
                  EventName(ar->event), ar->currentline, ar->name ? ar->name : "?", ar->short_src);
    WriteTraceLine(line);
  }
  DepthAfter(ar->event);
}

// Prints call events only, but still passes returns to DepthAfter so the indentation stays in step
// with the call nesting.
void CallTraceHook(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "nSl", ar);
  if (g_traceShow && ar->event == LUA_HOOKCALL) {
    char line[kTraceLineBytes];
    std::snprintf(line, sizeof line, "[%d]%*s%s\t-- line:%d\tfn<%s> from:%s\n", g_traceDepth / 4, g_traceDepth, "", "",
                  ar->currentline, ar->name ? ar->name : "?", ar->short_src);
    WriteTraceLine(line);
  }
  DepthAfter(ar->event);
}

// The depth is zeroed only after the hook is installed, so the trace counts from the script's
// current position.
int luaF_Dbg_Trace_Start(lua_State* L) {
  S_ConsolePrintfI("\nStart trace\n");
  lua_sethook(L, TraceHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, 0);
  g_traceDepth = 0;
  return 0;
}

int luaF_Dbg_Trace_StartCalls(lua_State* L) {
  S_ConsolePrintfI("\nStart trace\n");
  lua_sethook(L, CallTraceHook, LUA_MASKCALL | LUA_MASKRET, 0);
  g_traceDepth = 0;
  return 0;
}

int luaF_Dbg_Trace_Show(lua_State*) {
  g_traceShow = 1;
  return 0;
}

int luaF_Dbg_Trace_Hide(lua_State*) {
  S_ConsolePrintfI("TraceHide!\n");
  g_traceShow = 0;
  return 0;
}

// The depth is kept; a later start zeroes it again.
int luaF_Dbg_Trace_Stop(lua_State* L) {
  S_ConsolePrintfI("End trace\n");
  lua_sethook(L, nullptr, 0, 0);
  return 0;
}

int luaF_DBG0(lua_State*) { return 0; }

int luaF_DBGI(lua_State* L) {
  const char* text = LUA_TextArg(L, 1);
  // The text is an argument, never the format: a '%' in it is printed as it is.
  if (text) S_ConsolePrintf(kColorDbgI, "%s", text);
  return 0;
}

int luaF_DBGE(lua_State* L) {
  (void)lua_tostring(L, 1);
  return 0;
}

int luaF_DBGW(lua_State* L) {
  size_t n = 0;
  const char* bytes = lua_tolstring(L, 1, &n);
  TCStringW text(bytes, static_cast<int>(n));
  (void)text;
  return 0;
}

// The message box is modal and owned by the main window, so the script waits until the user closes
// it.
int luaF_DBGM(lua_State* L) {
  const char* text = LUA_TextArg(L, 1);
  const char* caption = LUA_TextArg(L, 2);
  S_ConsolePrintfE("luamessage box\n");
  MessageBoxA(DXUTGetHWND(), text ? text : "", caption ? caption : "", MB_OK);
  return 0;
}

int luaF_HS(lua_State* L) {
  for (int i = 1; i <= 7; ++i) (void)lua_tonumber(L, i);
  return 0;
}

const luaL_Reg kDbg[] = {
    {"Trace_Start", luaF_Dbg_Trace_Start}, {"Trace_StartCalls", luaF_Dbg_Trace_StartCalls},
    {"Trace_Show", luaF_Dbg_Trace_Show},   {"Trace_Hide", luaF_Dbg_Trace_Hide},
    {"Trace_Stop", luaF_Dbg_Trace_Stop},   {nullptr, nullptr},
};

}  // namespace

void luaF_Dbg_Open(lua_State* L) {
  luaL_register(L, "_Dbg", kDbg);
  lua_pop(L, 1);
  lua_register(L, "DBG0", luaF_DBG0);
  lua_register(L, "DBGI", luaF_DBGI);
  lua_register(L, "DBGE", luaF_DBGE);
  lua_register(L, "DBGW", luaF_DBGW);
  lua_register(L, "DBGM", luaF_DBGM);
  lua_register(L, "HS", luaF_HS);
}

// The raw counter in columns, not levels: three nested calls read 12.
int SCR_Dbg_TraceDepth() { return g_traceDepth; }
