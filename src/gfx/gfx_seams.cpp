#include "gfx/gfx_seams.h"

#include "journal.h"

G_render_seams_s& G_RenderSeams() {
  static G_render_seams_s* seams = new G_render_seams_s();
  return *seams;
}

namespace gseam {

void G_CParticleSystem_Render(int index, D3DXMATRIX* world) {
  if (auto& f = G_RenderSeams().G_CParticleSystem_Render) return f(index, world);
  plat::Journal("prt:Render %d", index);
}

}  // namespace gseam
