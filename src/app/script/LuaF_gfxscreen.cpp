/*
 * Adds the screen and settings functions of _Gfx. These cover the back-buffer size and window
 * mode, the detail levels kept in g_gfx_detail, the hardware caps, the texture names, resolution
 * changes and checks, the gamma ramp and the aspect multiplier. Functions that report a table
 * store it as a global (uc_gfx_detail, uc_res_textures, uc_gfx_caps) and return nothing, so a
 * script calls them and then reads that global.
 */
#include "app/script/LuaF_gfxscreen.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "platform/dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "app/script/LuaF_gfxcaps.h"

namespace {

// _Gfx.GetScreenSize()
int luaF_Gfx_GetScreenSize(lua_State* L) {
  // Without a back-buffer description, both sizes are pushed as 0.
  const D3DSURFACE_DESC* d = DXUTGetBackBufferSurfaceDesc();
  lua_pushnumber(L, d ? d->Width : 0);
  lua_pushnumber(L, d ? d->Height : 0);
  return 2;
}

// _Gfx.IsWindowed()
int luaF_Gfx_IsWindowed(lua_State* L) {
  LUA_PushFlag(L, DXUTIsWindowed());
  return 1;
}

// Pairs a script key with a member of gfx_detail_s. GetGfxDetail and SetGfxDetail both walk
// kDetailKeys, so a key added here is both read and written.
struct detail_key_s {
  const char* key;
  int32_t gfx_detail_s::*field;
};
const detail_key_s kDetailKeys[] = {
    {"texture_only_diffuse", &gfx_detail_s::texture_only_diffuse},
    {"texture_quality", &gfx_detail_s::texture_quality},
    {"texture_size_change", &gfx_detail_s::texture_size_change},
    {"mesh_detail", &gfx_detail_s::mesh_detail},
    {"shadow", &gfx_detail_s::shadow},
    {"detail", &gfx_detail_s::detail},
    {"quality", &gfx_detail_s::quality},
};

// _Gfx.GetGfxDetail()
int luaF_Gfx_GetGfxDetail(lua_State* L) {
  lua_newtable(L);
  for (const detail_key_s& k : kDetailKeys) LUA_SetFieldInt(L, k.key, g_gfx_detail.*k.field);
  lua_setglobal(L, "uc_gfx_detail");
  return 0;
}

// _Gfx.SetGfxDetail(table)
int luaF_Gfx_SetGfxDetail(lua_State* L) {
  if (lua_istable(L, 1)) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, -2);
        // Keys outside kDetailKeys are ignored. A value that is neither a number nor a numeric
        // string reaches LUA_NumberToInt as 0.
        for (const detail_key_s& k : kDetailKeys)
          if (!std::strcmp(key, k.key)) g_gfx_detail.*k.field = LUA_NumberToInt(lua_tonumber(L, -1));
      }
      lua_pop(L, 1);
    }
  }
  const gfx_detail_s& d = g_gfx_detail;
  // This runs even without a table, so a bare call reapplies the stencil choice and logs the
  // current levels.
  G_HdwSetDeviceStencil(d.shadow);
  S_ConsolePrintfI("_Gfx_SetGfxDetail quality:%d detail:%d texture:%d texture_size:%d meshdetail:%d shadow:%d \n",
                   d.quality, d.detail, d.texture_quality, d.texture_size_change, d.mesh_detail, d.shadow);
  return 0;
}

// _Gfx.GetMaxGfxDetail()
int luaF_Gfx_GetMaxGfxDetail(lua_State* L) {
  SCR_Gfx_PublishCaps(L);
  return 0;
}

// _Gfx.GetTextures()
int luaF_Gfx_GetTextures(lua_State* L) {
  SYS_CResourceTexture& table = G_TextureTable();
  lua_newtable(L);
  for (int i = 0; i < table.Count(); ++i) {
    char text[16];
    // Maps each texture name to its 1-based position as a string, so the third entry gives name =
    // "3"; a repeated name keeps the later position.
    std::snprintf(text, sizeof text, "%d", i + 1);
    LUA_SetFieldString(L, table.NameAt(i), text);
  }
  lua_setglobal(L, "uc_res_textures");
  return 0;
}

// _Gfx.DlgHdwNewResolution(table)
int luaF_Gfx_DlgHdwNewResolution(lua_State* L) {
  // Keys left out keep these values, and shadow -1 is passed on as it is when the table gives
  // none.
  int32_t format = 0, width = 0, height = 0, shadow = -1;
  bool useDefault = false, check = false;
  if (lua_istable(L, 1)) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, -2);
        const int32_t value = LUA_NumberToInt(lua_tonumber(L, -1));
        // The keys default and check accept a boolean or a number, and any nonzero number counts
        // as true.
        const bool flag = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : value != 0;
        if (!std::strcmp(key, "d3dcolor_format")) format = value;
        else if (!std::strcmp(key, "width")) width = value;
        else if (!std::strcmp(key, "height")) height = value;
        else if (!std::strcmp(key, "shadow")) shadow = value;
        else if (!std::strcmp(key, "default")) useDefault = flag;
        else if (!std::strcmp(key, "check")) check = flag;
      }
      lua_pop(L, 1);
    }
  }
  // A check returns its result and the current width and height before any detail clear or
  // resolution change, whatever else the table held.
  if (check) {
    int32_t w = 0, h = 0;
    const bool ok = G_HdwCheckCurrentSettings(&w, &h);
    LUA_PushFlag(L, ok);
    lua_pushnumber(L, w);
    lua_pushnumber(L, h);
    return 3;
  }
  // The live block too: the record's alone would be overwritten by the next save.
  if (useDefault) G_HdwSetClearGfxDetail();
  lua_pushnumber(L, G_HdwChangeResolution(format, width, height, shadow));
  return 1;
}

// _Gfx.SetGamma(r, g, b)
int luaF_Gfx_SetGamma(lua_State* L) {
  IDirect3DDevice9* dev = g_d3d_device;
  if (!dev) return 0;
  D3DCAPS9 caps{};
  // Without a device or fullscreen gamma support, the call does nothing.
  if (FAILED(dev->GetDeviceCaps(&caps)) || !(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)) return 0;
  D3DGAMMARAMP ramp{};
  WORD* channels[3] = {ramp.red, ramp.green, ramp.blue};
  for (int c = 0; c < 3; ++c) {
    // Each channel's ramp is linear. A factor of 1.0 gives step 257, so entry 255 reaches 65535;
    // with 2.0 the step is 514 and entries from 128 on are held at 65535.
    const uint16_t step = static_cast<uint16_t>(LUA_NumberToInt(double(LUA_FloatArg(L, c + 1) * 257.f)));
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v = i * step;
      channels[c][i] = static_cast<WORD>(v > 65535 ? 65535 : v);
    }
  }
  dev->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  return 0;
}

// _Gfx.SetAspectMul(value)
int luaF_Gfx_SetAspectMul(lua_State* L) {
  g_hdw_caps.aspect_mul = LUA_FloatArg(L, 1);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"GetScreenSize", luaF_Gfx_GetScreenSize},
    {"SetGfxDetail", luaF_Gfx_SetGfxDetail},
    {"GetGfxDetail", luaF_Gfx_GetGfxDetail},
    {"GetMaxGfxDetail", luaF_Gfx_GetMaxGfxDetail},
    {"GetTextures", luaF_Gfx_GetTextures},
    {"DlgHdwNewResolution", luaF_Gfx_DlgHdwNewResolution},
    {"IsWindowed", luaF_Gfx_IsWindowed},
    {"SetGamma", luaF_Gfx_SetGamma},
    {"SetAspectMul", luaF_Gfx_SetAspectMul},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenScreen(lua_State* L) { luaL_register(L, nullptr, kFunctions); }
