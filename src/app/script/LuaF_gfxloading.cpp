/*
 * Adds _Gfx.LoadingScreenInfoState, which gives the loading screen a flag of 1 for any nonzero
 * integer argument (2 and -1 alike) and 0 otherwise.
 */
#include "app/script/LuaF_gfxloading.h"

#include <lua.hpp>

#include "base/LUA_args.h"
#include "gfx/g_loadingScreen.h"

namespace {

// _Gfx.LoadingScreenInfoState(flag)
int luaF_Gfx_LoadingScreenInfoState(lua_State* L) {
  G_LoadingScreenInfoState(LUA_IntArg(L, 1) != 0 ? 1 : 0);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"LoadingScreenInfoState", luaF_Gfx_LoadingScreenInfoState},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenLoadingScreen(lua_State* L) { luaL_register(L, nullptr, kFunctions); }
