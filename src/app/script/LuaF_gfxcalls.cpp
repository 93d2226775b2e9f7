#include "app/script/LuaF_gfxcalls.h"

#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "gfx/g_scriptCalls.h"

namespace {

// The location lines name the GUI's source, as they did when the GUI made these calls itself: the
// documented log lines and the scripts' log readers know them by it.
constexpr const char* kSource = "gs_dxdlg";
constexpr int kLineNoHandler = 61;
constexpr int kLineNotNumber = 74;

// The loading screen's globals are optional: a script without them gets no message.
void LoadingScreenCall(const char* name) { luacall_OneArg(name, 0, true); }

}  // namespace

void SCR_Gfx_RegisterScriptCalls() {
  G_ScriptCalls calls;
  calls.dialog_reset = luacall_OnResetDevice;
  calls.dialog_event = luacall_OnGUIEvent;
  calls.loading_screen = LoadingScreenCall;
  G_ScriptCallsRegister(calls);
}

void luacall_OnResetDevice(const char* name) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    S_ConsolePrintfE("luacall_OnResetDevice %s not defined in configuration file", name);
    lua_settop(L, top);
    return;
  }
  LUA_EngineCall(L, name, 0, 0);
  lua_settop(L, top);
}

bool luacall_OnGUIEvent(const char* name, UINT event, int controlId, CDXUTControl* control) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return false;
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    S_ConsoleLocation(kLineNoHandler, "luacall_OnGUIEvent", kSource);
    S_ConsolePrintfE("%s not defined in configuration file", name);
    lua_settop(L, top);
    return false;
  }
  lua_pushnumber(L, double(event));
  lua_pushnumber(L, double(controlId));
  lua_pushlightuserdata(L, control);
  bool result = false;
  if (LUA_EngineCall(L, name, 3, 1)) {
    if (lua_isnumber(L, -1)) {
      result = lua_tonumber(L, -1) != 0.0;
    } else {
      S_ConsoleLocation(kLineNotNumber, "luacall_OnGUIEvent", kSource);
      S_ConsolePrintfE("function %s must return a number", name);
    }
  }
  lua_settop(L, top);
  return result;
}
