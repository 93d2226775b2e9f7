// The calls the render queue makes into the parts of the renderer that are built separately (scenes,
// scene groups, meshes and their materials and effects, the mesh font, particles, the HDR chain).
// Each is named after the operation it stands for (class and method joined by
// '_'). Until that part lands, its body records itself in the journal and gives a neutral answer;
// queries answer "nothing there" and do not journal. The part then fills the body in.
//
// Tests (and only tests) may install their own function for any call through G_RenderSeams(); an
// installed function is called instead of the body.
//
// Scenes, mesh runs, materials and their effects, scene groups and the mesh font are called directly.
#pragma once
#include <functional>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "gfx/gs_renderLayer.h"

namespace gseam {

// The particle system at an index of the particle manager draws itself. "prt:Render <index>"
void G_CParticleSystem_Render(int index, D3DXMATRIX* world);

}  // namespace gseam

struct G_render_seams_s {
  std::function<void(int, D3DXMATRIX*)> G_CParticleSystem_Render;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_render_seams_s& G_RenderSeams();
