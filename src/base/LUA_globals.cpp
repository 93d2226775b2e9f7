// Engine-to-script calls and the field setters of published tables. Every call looks its global up
// in the current (newest) state, calls it only when it is a function and leaves the stack as found.
#include <lua.hpp>

#include <string>

#include "base/LUA_state.h"
#include "base/LUA_args.h"
#include "base/dbg_console.h"

namespace {

constexpr int kLineNotFunction = 19;
constexpr int kLineNotNumber = 27;

}  // namespace

bool LUA_EngineCall(lua_State* L, const char* name, int nargs, int nresults) {
  const int base = lua_gettop(L) - nargs;  // the function's slot
  // Debug mode reports through the script's own error handler when it has one, else through the
  // engine's (the message and where it came from), as main's protected call does.
  int handler = 0;
  if (LUA_DebugFlag()) {
    LUA_PushErrorHandler(L);
    lua_insert(L, base);
    handler = base;
  }
  const int status = lua_pcall(L, nargs, nresults, handler);
  if (handler) lua_remove(L, handler);
  if (status == 0) return true;
  const char* m = lua_tostring(L, -1);
  std::string err = m ? m : "(error object is not a string)";
  lua_pop(L, 1);
  if (!LUA_DebugFlag()) LUA_EndOnUncaughtError(err.c_str());
  S_ConsolePrintfE("CALL %s()\t%s\n", name ? name : "?", err.c_str());
  LUA_WriteLastError(err.c_str());
  return false;
}

float luacall_OneArg(const char* name, int arg, bool quiet) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return 0.0f;
  int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    if (!quiet) {
      S_ConsoleLocation(kLineNotFunction, "luacall_OneArg", ".\\LUA_globals");
      S_ConsolePrintfE("Function:%s not defined in configuration file", name);
    }
    return 0.0f;
  }
  lua_pushnumber(L, arg);
  if (!LUA_EngineCall(L, name, 1, 1)) {
    lua_settop(L, top);
    return 0.0f;
  }
  if (!lua_isnumber(L, -1)) {
    S_ConsoleLocation(kLineNotNumber, "luacall_OneArg", ".\\LUA_globals");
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
    LUA_EngineCall(L, "Cmn_ExecuteString", 1, 0);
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
    LUA_EngineCall(L, name, 1, 0);
    called = true;
  }
  lua_settop(L, top);
  return called;
}

namespace {

// Sets the global named by the upvalue-free arguments (name, value) of the protected call below: a
// metamethod of the globals table may raise an error.
int SetGlobalProtected(lua_State* L) {
  lua_settable(L, LUA_GLOBALSINDEX);
  return 0;
}

}  // namespace

void LUA_SetGlobalNumber(const char* name, double value) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, SetGlobalProtected);
  lua_pushstring(L, name);
  lua_pushnumber(L, value);
  LUA_EngineCall(L, name, 2, 0);
  lua_settop(L, top);
}

void LUA_SetFieldBool(lua_State* L, const char* name, bool flag) {
  lua_pushstring(L, name);
  LUA_PushFlag(L, flag);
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
