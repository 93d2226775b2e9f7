// The engine brought up for the turn and script-call benchmarks as the engine does it: the window,
// a 640 x 480 windowed device with the engine's callbacks, and one Lua state with _Gfx, _GfxSb, _UD
// and the engine globals, plus `bare`, a C function that does nothing but return a number (the baseline
// of every script-call benchmark). The journal stays off and the clock is the real one.
#pragma once
#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "base/LUA_state.h"
#include "framework/dxut_engine.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "app/script/LuaF_gfx.h"
#include "app/script/LuaF_ud.h"
#include "app/shell/app_callbacks.h"
#include "app/shell/app_main.h"
#include "app/script/lua_modules.h"

namespace benchengine {

inline int Bare(lua_State* L) {
  lua_pushnumber(L, 0);
  return 1;
}

inline lua_State* Up() {
  static lua_State* L = [] {
    RegisterFrameworkCallbacks();
    if (FAILED(DXUTInit(false, true, false)) || FAILED(DXUTCreateWindow(u"bench")) ||
        FAILED(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, IsDeviceAcceptable, ModifyDeviceSettings)))
      std::abort();
    g_hdw_caps.screen_x = 640;
    g_hdw_caps.screen_y = 480;
    g_app_flags.app_active = 1;
    if (!LUA_Open(0)) std::abort();
    lua_State* s = CurrentLuaState();
    luaF_Gfx_Open(s);
    luaF_GfxSb_Open(s);
    luaF_Single_Open(s);
    luaF_UD_Open(s);  // the blocks the queue builders take
    lua_register(s, "bare", Bare);
    return s;
  }();
  return L;
}

inline void Do(const std::string& chunk) {
  lua_State* L = Up();
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
}

// Calls the global Lua function `name` with one number.
inline void Call(const char* name, double n) {
  lua_State* L = Up();
  lua_getglobal(L, name);
  lua_pushnumber(L, n);
  lua_call(L, 1, 0);
}

}  // namespace benchengine
