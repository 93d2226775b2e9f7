#include "gfx/gfx_seams.h"

#include "gfx/gs_scene.h"
#include "journal.h"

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
int CScene_MeshCount(CScene* scene) {
  if (auto& f = G_RenderSeams().CScene_MeshCount) return f(scene);
  return scene->MeshCount();
}
bool CSceneMesh_PrepareSubset(CScene* scene, int meshIdx, CMeshMaterial* material, void* colour,
                              G_target_ctx_s* ctx, mesh_subset_state_s* out) {
  if (auto& f = G_RenderSeams().CSceneMesh_PrepareSubset) return f(scene, meshIdx, material, colour, ctx, out);
  return scene->meshes[meshIdx]->PrepareSubset(0, nullptr, material, colour, ctx, 0, out);
}
void CSceneMesh_SetSubsetState(mesh_subset_state_s* previous, mesh_subset_state_s* next, const D3DXMATRIX* world) {
  if (auto& f = G_RenderSeams().CSceneMesh_SetSubsetState) return f(previous, next, world);
  CSceneMesh::SetSubsetState(previous, next, world);
}
void ID3DXMesh_DrawSubset(void* mesh, DWORD subset) {
  if (auto& f = G_RenderSeams().ID3DXMesh_DrawSubset) return f(mesh, subset);
  if (mesh) static_cast<ID3DXMesh*>(mesh)->DrawSubset(subset);
}
void ID3DXEffect_EndPass(void* effect) {
  if (auto& f = G_RenderSeams().ID3DXEffect_EndPass) return f(effect);
  plat::Journal("fx:EndPass");
}
void ID3DXEffect_End(void* effect) {
  if (auto& f = G_RenderSeams().ID3DXEffect_End) return f(effect);
  plat::Journal("fx:End");
}
void CMeshMaterial_SetTechnique(CMeshMaterial* material) {
  if (auto& f = G_RenderSeams().CMeshMaterial_SetTechnique) return f(material);
  plat::Journal("mat:SetTechnique");
}
int CMeshMaterial_Apply(CMeshMaterial* material) {
  if (auto& f = G_RenderSeams().CMeshMaterial_Apply) return f(material);
  return material->Apply();
}
void G_CParticleSystem_Render(int index, D3DXMATRIX* world) {
  if (auto& f = G_RenderSeams().G_CParticleSystem_Render) return f(index, world);
  plat::Journal("prt:Render %d", index);
}
bool bounding_GetBox(const bounding_s* bounding, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) {
  if (auto& f = G_RenderSeams().bounding_GetBox) return f(bounding, boxMin, boxMax);
  return false;
}

}  // namespace gseam
