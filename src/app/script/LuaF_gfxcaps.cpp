/*
 * Runs the render layer's machine probe and builds a new table from its outputs and from the
 * global capability record g_hdw_caps. It then stores that table as the global uc_gfx_caps,
 * replacing any earlier one.
 */
#include "app/script/LuaF_gfxcaps.h"

#include <lua.hpp>

#include "base/LUA_state.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "platform/win32/win_types.h"

void SCR_Gfx_PublishCaps(lua_State* L) {
  if (!L) return;
  // The probe's outputs start at 1 core and zeros, so a figure the probe leaves untouched is
  // published as that starting value.
  DWORD cores = 1, memoryMax = 0, memoryFree = 0, mhz = 0, videoMemory = 0;
  G_HdwCheckVideoCard(&cores, &memoryMax, &memoryFree, &mhz, &videoMemory);
  const hdw_caps_s& c = g_hdw_caps;
  lua_newtable(L);
  LUA_SetFieldUInt(L, "sys_memory_max", memoryMax);
  LUA_SetFieldUInt(L, "sys_memory_free", memoryFree);
  LUA_SetFieldUInt(L, "sys_cpu_speed", mhz);
  LUA_SetFieldUInt(L, "sys_cpu_cores", cores);
  LUA_SetFieldInt(L, "screen_x", c.screen_x);
  LUA_SetFieldInt(L, "screen_y", c.screen_y);
  LUA_SetFieldInt(L, "screen_aspect", c.screen_aspect);
  // Shifting right by 20 divides by 1,048,576 and drops the remainder, so 805,306,368 is published
  // as 768; the card's figure is shifted the same way.
  LUA_SetFieldUInt(L, "video_memory_texture", c.video_memory_texture >> 20);
  LUA_SetFieldUInt(L, "video_memory_card", videoMemory >> 20);
  LUA_SetFieldInt(L, "texture_max_x", c.texture_max_x);
  LUA_SetFieldInt(L, "texture_max_y", c.texture_max_y);
  LUA_SetFieldInt(L, "texture_size_shift", c.texture_size_shift);
  LUA_SetFieldInt(L, "texture_dxt1", c.texture_dxt1);
  LUA_SetFieldInt(L, "texture_dxt5", c.texture_dxt5);
  LUA_SetFieldInt(L, "texture_cube_map", c.texture_cube_map);
  LUA_SetFieldInt(L, "texture_cube_map_rendertarget", c.texture_cube_map_rendertarget);
  LUA_SetFieldInt(L, "hdw_lights_max", c.hdw_lights_max);
  LUA_SetFieldInt(L, "hdw_TandL", c.hdw_TandL);
  LUA_SetFieldInt(L, "hdw_shadow", c.hdw_shadow);
  // Only the two HDR flags become Lua booleans; every other figure is a number.
  LUA_SetFieldBool(L, "hdr_support", c.hdr_support != 0);
  LUA_SetFieldBool(L, "hdr_cubemap", c.hdr_cubemap != 0);
  LUA_SetFieldInt(L, "shader_pixel", c.shader_pixel);
  LUA_SetFieldInt(L, "shader_vertex", c.shader_vertex);
  LUA_SetFieldInt(L, "no_config_file", g_hdw_set.no_config_file);
  lua_setglobal(L, "uc_gfx_caps");
}
