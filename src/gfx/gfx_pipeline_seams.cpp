#include "gfx/gfx_pipeline_seams.h"

#include "gfx/gs_scene.h"
#include "journal.h"

G_pipeline_seams_s& G_PipelineSeams() {
  static G_pipeline_seams_s* s = new G_pipeline_seams_s;  // never destroyed: used until exit
  return *s;
}

namespace gseam {

void G_CDxDlgContainer_OnRender(float elapsedTime) {
  if (auto& f = G_PipelineSeams().G_CDxDlgContainer_OnRender) return f(elapsedTime);
  plat::Journal("gui:OnRender");
}

void G_CDxDlgContainer_CursorTextureReset() {
  if (auto& f = G_PipelineSeams().G_CDxDlgContainer_CursorTextureReset) return f();
  plat::Journal("gui:CursorTextureReset");
}

IDirect3DStateBlock9* DXUTDialogResourceManager_StateBlock() {
  if (auto& f = G_PipelineSeams().DXUTDialogResourceManager_StateBlock) return f();
  return nullptr;
}

int CScene_FindMeshIdx(CScene* scene, const char* meshName) {
  if (auto& f = G_PipelineSeams().CScene_FindMeshIdx) return f(scene, meshName);
  return scene ? scene->FindMeshIdx(meshName) : -1;
}

}  // namespace gseam
