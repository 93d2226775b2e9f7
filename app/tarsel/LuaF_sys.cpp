// The script library _Sys. Each function reads its arguments by position without raising script
// errors; the table below is the library, in the order the functions are documented.
#include "tarsel/LuaF_sys.h"

#include <lua.hpp>

#include <string>

#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/gs_sceneDirect.h"
#include "tarsel/LuaF_sys_system.h"
#include "tarsel/lang.h"
#include "text.h"

namespace {

// Narrow script text (the ANSI code page is UTF-8 here) as UTF-16; empty without a text.
std::u16string WideArg(lua_State* L, int index) {
  const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
  return plat::Utf8ToUtf16(text ? text : "");
}

// ---- settings ------------------------------------------------------------------------------------

// Reads "hdw3.set"; a file that cannot be read gives the defaults and sets no_config_file.
int luaF_Sys_LoadHdwSet(lua_State*) {
  G_HdwSetLoadOrDefaults();
  return 0;
}

// ---- language ------------------------------------------------------------------------------------

// SetLang (file name) -> 1, language name, language extension (UTF-16 byte strings).
int luaF_Sys_SetLang(lua_State* L) {
  const std::u16string name = WideArg(L, 1);
  return LANG_PushSetLang(L, name.c_str());
}

// ---- resources (scenes and textures until the resource table lands) ------------------------------

// Res_SetScene {name, file, no_shadow, no_optimize, no_bbox, no_hidet} -> id, 0 when nothing was
// declared.
int luaF_Sys_Res_SetScene(lua_State* L) {
  if (!lua_istable(L, 1)) {
    lua_pushnumber(L, 0);
    return 1;
  }
  auto text = [&](const char* key) {
    lua_getfield(L, 1, key);
    std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return v;
  };
  auto flag = [&](const char* key) {
    lua_getfield(L, 1, key);
    const bool on = lua_isnumber(L, -1) && int(lua_tonumber(L, -1)) != 0;
    lua_pop(L, 1);
    return on;
  };
  const std::string name = text("name"), file = text("file");
  const int flags = (flag("no_hidet") ? 0 : 0x1) | (flag("no_shadow") ? 0 : 0x2) | (flag("no_optimize") ? 0 : 0x4) |
                    (flag("no_bbox") ? 0 : 0x8);
  const std::u16string wfile = plat::Utf8ToUtf16(file);
  lua_pushnumber(L, name.empty() || file.empty() ? 0 : G_SceneDirectAdd(name.c_str(), wfile.c_str(), flags));
  return 1;
}

// Res_Load () -> 0: the declared textures and scenes get their device objects.
int luaF_Sys_Res_Load(lua_State* L) {
  G_TextureTable().LoadDeviceObjects();
  G_SceneDirectLoadAll();
  lua_pushnumber(L, 0);
  return 1;
}

const luaL_Reg kSysFunctions[] = {
    {"SetLang", luaF_Sys_SetLang},
    {"LoadHdwSet", luaF_Sys_LoadHdwSet},
    {"Res_Load", luaF_Sys_Res_Load},
    {"Res_SetScene", luaF_Sys_Res_SetScene},
    {nullptr, nullptr},
};

}  // namespace

void LUA_OpenSys(lua_State* L) {
  luaL_register(L, "_Sys", kSysFunctions);
  LUA_SysAddSystemFunctions(L);
  lua_pop(L, 1);
}
