/*
 * Lua glue for the world's calls into scripts: the object, timer and collision callbacks each push
 * their arguments and call a global script function by name through one shared helper that returns
 * its number as a float. The stack top is restored on every path, so a missing function, a failed
 * call or a non-number result all yield 0.
 */
#include "app/script/LuaF_gocalls.h"

#include <lua.hpp>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "app/world/GO_list.h"
#include "app/world/GO_scriptCalls.h"

namespace {

// Calls a script function by its global name with the arguments pushed by `push`; the number it
// returns (0 when it is missing, logged with `missing`, or returns no number).
template <class Push>
float CallScriptNumber(const char* name, const char* missing, int nargs, Push push) {
  lua_State* L = CurrentLuaState();
  if (!L || !name) return 0.f;
  // Saved so every exit below can put the stack back where it was.
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    S_ConsolePrintfE(missing, name);
    return 0.f;
  }
  push(L);
  // One result is asked for. A failed call yields 0 with the stack restored.
  if (!LUA_EngineCall(L, name, nargs, 1)) {
    lua_settop(L, top);
    return 0.f;
  }
  float result = 0.f;
  if (lua_isnumber(L, -1))
    result = static_cast<float>(lua_tonumber(L, -1));
  else
    S_ConsolePrintfE("function %s must return a number", name);
  lua_settop(L, top);
  return result;
}

float ObjectCall(const char* name, CGameObject* obj, double number) {
  // The arguments are the object's handle, its table number and the caller's number, in that
  // order.
  return CallScriptNumber(name, "ERROR: function %s not defined in configuration file\n", 3, [&](lua_State* L) {
    lua_pushlightuserdata(L, GO_Objects().Handle(obj));
    lua_pushnumber(L, obj->table_num);
    lua_pushnumber(L, number);
  });
}

float TimerCall(const char* name, CGameObject* obj) {
  // Eight arguments: the handle, a null light userdata, the x, y and z of the next position, then
  // three zeros.
  return CallScriptNumber(name, "ssfunction %s not defined in configuration file\n", 8, [&](lua_State* L) {
    lua_pushlightuserdata(L, GO_Objects().Handle(obj));
    lua_pushlightuserdata(L, nullptr);
    lua_pushnumber(L, obj->nxt->position.x);
    lua_pushnumber(L, obj->nxt->position.y);
    lua_pushnumber(L, obj->nxt->position.z);
    for (int i = 0; i < 3; ++i) lua_pushnumber(L, 0);
  });
}

float CollideCall(const char* name, const coll_contact_s& contact, CGameObject* a, CGameObject* b) {
  lua_State* L = CurrentLuaState();
  if (!L) return 0.f;
  // The contact point, the contact normal and both bounding centres go into the global uc_obj_coll
  // before the call, so the script reads them there. This global is set even when the function
  // turns out to be missing.
  lua_newtable(L);
  LUA_SetFieldFloat(L, "cp_x", contact.point.x);
  LUA_SetFieldFloat(L, "cp_y", contact.point.y);
  LUA_SetFieldFloat(L, "cp_z", contact.point.z);
  LUA_SetFieldFloat(L, "cn_x", contact.normal.x);
  LUA_SetFieldFloat(L, "cn_y", contact.normal.y);
  LUA_SetFieldFloat(L, "cn_z", contact.normal.z);
  LUA_SetFieldFloat(L, "o1_x", a->bounding.vObjectCenter.x);
  LUA_SetFieldFloat(L, "o1_y", a->bounding.vObjectCenter.y);
  LUA_SetFieldFloat(L, "o1_z", a->bounding.vObjectCenter.z);
  LUA_SetFieldFloat(L, "o2_x", b->bounding.vObjectCenter.x);
  LUA_SetFieldFloat(L, "o2_y", b->bounding.vObjectCenter.y);
  LUA_SetFieldFloat(L, "o2_z", b->bounding.vObjectCenter.z);
  lua_setglobal(L, "uc_obj_coll");
  // The function itself receives only the two table numbers.
  return CallScriptNumber(name, "ssfunction %s not defined in configuration file", 2, [&](lua_State* s) {
    lua_pushnumber(s, a->table_num);
    lua_pushnumber(s, b->table_num);
  });
}

}  // namespace

void SCR_GO_RegisterScriptCalls() {
  GO_ScriptCalls calls;
  calls.object = ObjectCall;
  calls.timer = TimerCall;
  calls.collide = CollideCall;
  GO_ScriptCallsRegister(calls);
}
