// The script library _Sys. Each function reads its arguments by position without raising script
// errors; the table below is the library, in the order the functions are documented.
#include "app/script/LuaF_sys.h"

#include <lua.hpp>

#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "gfx/g_hdwset.h"
#include "app/script/LuaF_rescalls.h"
#include "app/script/LuaF_sys_res.h"
#include "app/script/LuaF_sys_system.h"
#include "platform/text.h"

namespace {

// ---- settings ------------------------------------------------------------------------------------

// Reads "hdw3.set"; a file that cannot be read gives the defaults and sets no_config_file.
int luaF_Sys_LoadHdwSet(lua_State*) {
  G_HdwSetLoadOrDefaults();
  return 0;
}

// ---- language ------------------------------------------------------------------------------------

// SetLang (file name) -> 1, language name, language extension (UTF-16 byte strings).
int luaF_Sys_SetLang(lua_State* L) {
  bool refused = false;
  LUA_NameArg(L, 1, "_Sys.SetLang", &refused);
  if (refused) return SCR_Sys_PushSetLang(L, nullptr);  // read nothing, as for a file not found
  const std::u16string name = LUA_WideArg(L, 1);
  return SCR_Sys_PushSetLang(L, name.c_str());
}

const luaL_Reg kSysFunctions[] = {
    {"SetLang", luaF_Sys_SetLang},
    {"LoadHdwSet", luaF_Sys_LoadHdwSet},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Sys_Open(lua_State* L) {
  luaL_register(L, "_Sys", kSysFunctions);
  luaF_Sys_OpenSystem(L);
  lua_pop(L, 1);
  luaF_Sys_OpenRes(L);
}
