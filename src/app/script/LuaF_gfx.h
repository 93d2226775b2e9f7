// The script libraries of the render pipeline: _Gfx (render-queue builders, layers, orders, targets,
// fades, the immediate scene render and the HDR switches) and _GfxSb (device states set at once and
// scripted state blocks queued).
//
// Functions that need an active layer, an active order or a current target context do nothing
// without one and return 0 (for SetObjMatrix and SetObjMaterialEx: 1, "no such entry").
#pragma once

struct lua_State;

// Register the global tables _Gfx and _GfxSb (an existing global table of that name receives the
// functions).
void luaF_Gfx_Open(lua_State* L);
void luaF_GfxSb_Open(lua_State* L);
