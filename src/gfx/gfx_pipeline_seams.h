// Lookups of the script's render-pipeline functions that tests may answer instead of the real
// tables: a function installed through G_PipelineSeams() (tests only) is called in place of the
// real lookup.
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
}  // namespace gseam

struct G_pipeline_seams_s {
  std::function<int(CScene*, const char*)> CScene_FindMeshIdx;
  // The named effect lookup of _Gfx.MaterialExCreate (app/tarsel/LuaF_gfxmat.cpp answers from the
  // resource table when no test function is installed).
  std::function<int(const char*, CEffect**)> Res_Effect;
  // The game-object lookup of _Gfx.IsMeshPicked (app/tarsel/LuaF_gfxmat.cpp answers from the
  // object list when no test function is installed).
  std::function<int(const void*, CSceneMesh**, const D3DXMATRIX**)> GO_PickTarget;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_pipeline_seams_s& G_PipelineSeams();
