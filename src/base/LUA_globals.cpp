// Engine-to-script calls and the field setters of published tables. Every call looks its global up
// in the current (newest) state, calls it only when it is a function and leaves the stack as found.
#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/dbg_console.h"

float luacall_OneArg(const char* name, int arg, bool quiet) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return 0.0f;
  int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    if (!quiet) {
      S_ConsoleLocation(19, "luacall_OneArg", ".\\LUA_globals");
      S_ConsolePrintfE("Function:%s not defined in configuration file", name);
    }
    return 0.0f;
  }
  lua_pushnumber(L, arg);
  lua_call(L, 1, 1);
  if (!lua_isnumber(L, -1)) {
    S_ConsoleLocation(27, "luacall_OneArg", ".\\LUA_globals");
    S_ConsolePrintfE("Function:%s must return a number", name);
  }
  float result = static_cast<float>(lua_tonumber(L, -1));
  lua_settop(L, top);
  return result;
}

bool luacall_ExecuteString(lua_State* L, const char* text) {
  if (!L) return true;
  int top = lua_gettop(L);
  lua_getglobal(L, "Cmn_ExecuteString");
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, text ? text : "");
    lua_call(L, 1, 0);
  } else {
    S_ConsolePrintfE("function %s not defined in configuration file\n", "Cmn_ExecuteString");
  }
  lua_settop(L, top);
  return true;
}

bool luacall_GlobalWithText(const char* name, const char* text) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return false;
  int top = lua_gettop(L);
  lua_getglobal(L, name);
  bool called = false;
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, text ? text : "");
    lua_call(L, 1, 0);
    called = true;
  }
  lua_settop(L, top);
  return called;
}

void LUA_SetGlobalNumber(const char* name, double value) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return;
  lua_pushnumber(L, value);
  lua_setglobal(L, name);
}

void LUA_SetFieldBool(lua_State* L, const char* name, bool flag) {
  lua_pushstring(L, name);
  lua_pushnumber(L, flag ? 1 : 0);
  lua_settable(L, -3);
}

void LUA_SetFieldUInt(lua_State* L, const char* name, DWORD value) {
  lua_pushstring(L, name);
  lua_pushnumber(L, static_cast<double>(value));
  lua_settable(L, -3);
}

void LUA_SetFieldInt(lua_State* L, const char* name, int value) {
  lua_pushstring(L, name);
  lua_pushnumber(L, value);
  lua_settable(L, -3);
}

void LUA_SetFieldFloat(lua_State* L, const char* name, float value) {
  lua_pushstring(L, name);
  lua_pushnumber(L, value);
  lua_settable(L, -3);
}

void LUA_SetFieldString(lua_State* L, const char* name, const char* text) {
  lua_pushstring(L, name);
  lua_pushstring(L, text ? text : "");
  lua_settable(L, -3);
}

void LUA_SetFieldLString(lua_State* L, const char* name, const char* bytes, size_t n) {
  lua_pushstring(L, name);
  lua_pushlstring(L, bytes ? bytes : "", bytes ? n : 0);
  lua_settable(L, -3);
}
