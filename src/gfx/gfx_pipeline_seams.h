// The calls the frame render and the script's render-pipeline functions make into parts that are
// built separately: the game objects (picking). Each
// is named after the operation it stands for. Until that part lands, its body records itself in
// the journal and gives a neutral answer; lookups find nothing and do not journal. The part then
// fills the body in.
//
// Tests (and only tests) may install their own function for any call through G_PipelineSeams(); an
// installed function is called instead of the body.
#pragma once
#include <functional>

#include "d3d9/d3d9.h"

class CScene;
class CSceneGroup;
class CMeshFont;
class CEffect;
class CSceneMesh;
struct D3DXMATRIX;

namespace gseam {

// The index of the named mesh in the scene, -1 when it has none of that name.
int CScene_FindMeshIdx(CScene* scene, const char* meshName);

// A script value as a game object for picking (query): -1 when it is none, 0 inactive, 1 active with
// its scene mesh (none when it has no mesh) and world matrix.
int GO_PickTarget(const void* value, CSceneMesh** mesh, const D3DXMATRIX** world);

}  // namespace gseam

struct G_pipeline_seams_s {
  std::function<int(CScene*, const char*)> CScene_FindMeshIdx;
  // The named effect lookup of _Gfx.MaterialExCreate (app/tarsel/LuaF_gfxmat.cpp answers from the
  // resource table when no test function is installed).
  std::function<int(const char*, CEffect**)> Res_Effect;
  std::function<int(const void*, CSceneMesh**, const D3DXMATRIX**)> GO_PickTarget;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_pipeline_seams_s& G_PipelineSeams();
