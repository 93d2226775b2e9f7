// The hardware capabilities as scripts see them: the table uc_gfx_caps, built from the render layer's
// capability record and its machine probe (gfx/g_hdwcaps.h).
//
// Main thread only.
#pragma once

struct lua_State;

// Runs the probe and stores the table uc_gfx_caps as a global of L (the work of
// _Gfx.GetMaxGfxDetail).
void SCR_Gfx_PublishCaps(lua_State* L);
