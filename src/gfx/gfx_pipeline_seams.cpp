/*
 * Holds the single process-wide table of test lookups and sends the mesh-index lookup to an
 * installed test function before the scene itself.
 */
#include "gfx/gfx_pipeline_seams.h"

#include "gfx/gs_scene.h"
#include "journal.h"

G_pipeline_seams_s& G_PipelineSeams() {
  static G_pipeline_seams_s* s = new G_pipeline_seams_s;  // never destroyed: used until exit
  return *s;
}

namespace gseam {

int CScene_FindMeshIdx(CScene* scene, const char* meshName) {
  if (auto& f = G_PipelineSeams().CScene_FindMeshIdx) return f(scene, meshName);
  return scene ? scene->FindMeshIdx(meshName) : -1;
}
}  // namespace gseam
