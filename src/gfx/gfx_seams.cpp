/*
 * Keeps the process-wide table of test functions and forwards scene time and scene drawing to an
 * installed function, and otherwise to the scene.
 */
#include "gfx/gfx_seams.h"

#include "gfx/gs_scene.h"

G_render_seams_s& G_RenderSeams() {
  static G_render_seams_s* seams = new G_render_seams_s();
  return *seams;
}

namespace gseam {

void CScene_AddTime(CScene* scene, float seconds) {
  if (auto& f = G_RenderSeams().CScene_AddTime) return f(scene, seconds);
  scene->AddTime(seconds);
}
void CScene_Render(CScene* scene) {
  if (auto& f = G_RenderSeams().CScene_Render) return f(scene);
  scene->Render();
}

}  // namespace gseam
