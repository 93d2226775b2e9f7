// The calls the render queue makes into the parts of the renderer that are built separately (scenes,
// scene groups, meshes and their materials and effects, the mesh font, particles, the HDR chain,
// bounding volumes). Each is named after the operation it stands for (class and method joined by
// '_'). Until that part lands, its body records itself in the journal and gives a neutral answer;
// queries answer "nothing there" and do not journal. The part then fills the body in.
//
// Tests (and only tests) may install their own function for any call through G_RenderSeams(); an
// installed function is called instead of the body.
//
// Scenes, scene meshes and their materials are built: those calls run the real code (CScene,
// CSceneMesh, CMeshMaterial, ID3DXMesh::DrawSubset); their test hooks stay for the queue tests. Scene
// groups and the mesh font are called directly.
#pragma once
#include <functional>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "gfx/gs_renderLayer.h"

namespace gseam {

void CScene_AddTime(CScene* scene, float seconds);          // "scene:AddTime <seconds>"
void CScene_Render(CScene* scene);                          // "scene:Render"
// Meshes in the scene (query).
int CScene_MeshCount(CScene* scene);
// Prepares subset 0 of mesh `meshIdx` of the scene, main variant, with the material override, the
// colour modifier and the context into `out`; false when there is nothing to draw.
// "mesh:PrepareSubset <index>"
bool CSceneMesh_PrepareSubset(CScene* scene, int meshIdx, CMeshMaterial* material, void* colour,
                              G_target_ctx_s* ctx, mesh_subset_state_s* out);
// Applies `next` against `previous` with the world matrix (one Begin/BeginPass per effect).
// "mesh:SetSubsetState"
void CSceneMesh_SetSubsetState(mesh_subset_state_s* previous, mesh_subset_state_s* next, const D3DXMATRIX* world);
void ID3DXMesh_DrawSubset(void* mesh, DWORD subset);  // "mesh:DrawSubset <subset>"
void ID3DXEffect_EndPass(void* effect);               // "fx:EndPass"
void ID3DXEffect_End(void* effect);                   // "fx:End"
// Selects the technique of the material's effect when it has one. "mat:SetTechnique"
void CMeshMaterial_SetTechnique(CMeshMaterial* material);
// SetMaterial, state block and stage-0 texture of the material. "mat:Apply"
int CMeshMaterial_Apply(CMeshMaterial* material);
// The particle system at an index of the particle manager draws itself. "prt:Render <index>"
void G_CParticleSystem_Render(int index, D3DXMATRIX* world);
// The box of a bounding record (query); false when none.
bool bounding_GetBox(const bounding_s* bounding, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax);

}  // namespace gseam

struct G_render_seams_s {
  std::function<void(CScene*, float)> CScene_AddTime;
  std::function<void(CScene*)> CScene_Render;
  std::function<int(CScene*)> CScene_MeshCount;
  std::function<bool(CScene*, int, CMeshMaterial*, void*, G_target_ctx_s*, mesh_subset_state_s*)>
      CSceneMesh_PrepareSubset;
  std::function<void(mesh_subset_state_s*, mesh_subset_state_s*, const D3DXMATRIX*)> CSceneMesh_SetSubsetState;
  std::function<void(void*, DWORD)> ID3DXMesh_DrawSubset;
  std::function<void(void*)> ID3DXEffect_EndPass;
  std::function<void(void*)> ID3DXEffect_End;
  std::function<void(CMeshMaterial*)> CMeshMaterial_SetTechnique;
  std::function<int(CMeshMaterial*)> CMeshMaterial_Apply;
  std::function<void(int, D3DXMATRIX*)> G_CParticleSystem_Render;
  std::function<bool(const bounding_s*, D3DXVECTOR3*, D3DXVECTOR3*)> bounding_GetBox;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_render_seams_s& G_RenderSeams();
