#include "gfx/gfx_pipeline_seams.h"

#include "base/dbg_console.h"
#include "gfx/g_texture.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_sceneDirect.h"
#include "journal.h"

G_pipeline_seams_s& G_PipelineSeams() {
  static G_pipeline_seams_s* s = new G_pipeline_seams_s;  // never destroyed: used until exit
  return *s;
}

namespace gseam {

namespace {

// What the resource table says for a name it does not hold.
void NotFound(const char* name) { S_ConsolePrintfE(":Can't find resource! [name:%s]\n", name ? name : ""); }

}  // namespace

CScene** Res_SceneSlot(const char* name) {
  if (auto& f = G_PipelineSeams().Res_SceneSlot) return f(name);
  if (CScene** slot = G_SceneDirectSlot(name)) return slot;  // scenes declared before the table exists
  NotFound(name);
  return nullptr;
}

CSceneGroup** Res_SceneGroupSlot(const char* name) {
  if (auto& f = G_PipelineSeams().Res_SceneGroupSlot) return f(name);
  NotFound(name);
  return nullptr;
}

CMeshFont** Res_FontSlot(const char* name) {
  if (auto& f = G_PipelineSeams().Res_FontSlot) return f(name);
  NotFound(name);
  return nullptr;
}

int Res_StateBlockSlot(const char* name, IDirect3DStateBlock9*** slot) {
  if (auto& f = G_PipelineSeams().Res_StateBlockSlot) return f(name, slot);
  NotFound(name);
  return RES_SLOT_NONE;
}

bool Res_IsTexture(const void* p) {
  if (auto& f = G_PipelineSeams().Res_IsTexture) return f(p);
  return false;
}

IDirect3DBaseTexture9* Res_DeviceTexture(const char* name) {
  if (auto& f = G_PipelineSeams().Res_DeviceTexture) return f(name);
  // The texture table answers for its names, as the resource lookup falls back on it.
  if (G_CTexture* t = G_TextureTable().GetObj(name, false)) return t->texture;
  NotFound(name);
  return nullptr;
}

int CScene_FindMeshIdx(CScene* scene, const char* meshName) {
  if (auto& f = G_PipelineSeams().CScene_FindMeshIdx) return f(scene, meshName);
  return scene ? scene->FindMeshIdx(meshName) : -1;
}

int Res_Effect(const char* name, CEffect** effect) {
  if (auto& f = G_PipelineSeams().Res_Effect) return f(name, effect);
  NotFound(name);
  return RES_SLOT_NONE;
}

void G_LoadingScreenInfoState(int state) { plat::Journal("loading:InfoState %d", state); }

int GO_PickTarget(const void* value, CSceneMesh** mesh, const D3DXMATRIX** world) {
  if (auto& f = G_PipelineSeams().GO_PickTarget) return f(value, mesh, world);
  return -1;
}

}  // namespace gseam
