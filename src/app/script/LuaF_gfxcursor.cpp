#include "app/script/LuaF_gfxcursor.h"

#include <lua.hpp>

#include <cmath>

#include "base/dbg_console.h"
#include "gfx/gs_dxdlg.h"
#include "app/script/LuaF_dlg.h"

namespace {

// _Gfx.CursorSetPos(x, y)
int luaF_Gfx_CursorSetPos(lua_State* L) {
  const double x = lua_tonumber(L, 1), y = lua_tonumber(L, 2);
  // The cursor's position becomes the pixel of the GUI's mouse messages: a position that is no
  // number of pixels is refused, one far off the screen is held at the limit of dialog coordinates.
  if (std::isnan(x) || std::isnan(y)) {
    S_ConsolePrintfE("_Gfx.CursorSetPos: a position that is not a number is refused\n");
    return 0;
  }
  const double limit = DLG_COORD_LIMIT;
  g_dlgContainer.CursorSetPos(float(std::fmax(-limit, std::fmin(limit, x))), float(std::fmax(-limit, std::fmin(limit, y))));
  return 0;
}

// _Gfx.CursorShow(on)
int luaF_Gfx_CursorShow(lua_State* L) {
  g_dlgContainer.CursorShow(lua_tonumber(L, 1) != 0.0);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"CursorSetPos", luaF_Gfx_CursorSetPos},
    {"CursorShow", luaF_Gfx_CursorShow},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenCursor(lua_State* L) { luaL_register(L, nullptr, kFunctions); }
