#include "app/script/LuaF_rescalls.h"

#include <lua.hpp>

#include <string_view>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/T_string.h"
#include "base/dbg_console.h"
#include "app/resources/lang.h"
#include "app/resources/res_scriptCalls.h"

namespace {

void StateBlockCall(const char* name) { luacall_OneArg(name, 0, false); }

bool LangSetCall(const WCHAR* key, const WCHAR* text, size_t length, int line) {
  lua_State* L = CurrentLuaState();
  if (!L) return false;
  const int top = lua_gettop(L);
  lua_getglobal(L, "uc_LangSet");
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  {
    TCString narrow(key);
    lua_pushstring(L, narrow.c_str());
  }
  LUA_PushUtf16(L, text, length);
  if (!LUA_EngineCall(L, "uc_LangSet", 2, 1)) {
    lua_settop(L, top);
    return true;  // the script took the call; its error was dealt with as an error of main
  }
  bool found = true;
  if (!lua_isnumber(L, -1)) {
    // The key counts as found: the script took the call, it only answered oddly.
    S_ConsolePrintfE(u"uc_LangSet must return a number (key%s line%d)\n", key, line);
  } else {
    // The result truncated toward zero decides: 0 or more is success.
    found = lua_tonumber(L, -1) > -1.0;
  }
  lua_settop(L, top);
  return found;
}

}  // namespace

void SCR_Sys_RegisterScriptCalls() {
  RES_ScriptCalls calls;
  calls.state_block = StateBlockCall;
  calls.lang_set = LangSetCall;
  RES_ScriptCallsRegister(calls);
}

int SCR_Sys_PushSetLang(lua_State* L, const WCHAR* fileName) {
  const int result = LANG_SetLang(fileName);
  lua_pushnumber(L, result);
  const std::u16string_view name(LANG_GetName()), ext(LANG_GetExt());
  LUA_PushUtf16(L, name.data(), name.size());
  LUA_PushUtf16(L, ext.data(), ext.size());
  return 3;
}
