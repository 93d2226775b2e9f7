// The calls the frame render and the script's render-pipeline functions make into parts that are
// built separately: the GUI container (dialogs, cursor, the framework's dialog state block). Each is
// named after the operation it stands for. Until that part lands, its body records itself in the
// journal and gives a neutral answer; lookups find nothing and do not journal. The part then fills
// the body in.
//
// Tests (and only tests) may install their own function for any call through G_PipelineSeams(); an
// installed function is called instead of the body.
#pragma once
#include <functional>

#include "d3d9/d3d9.h"

class CScene;
class CSceneGroup;
class CMeshFont;

namespace gseam {

// The GUI dialogs and the software cursor draw themselves. "gui:OnRender"
void G_CDxDlgContainer_OnRender(float elapsedTime);
// The cursor's texture cache is dropped, so the next frame sets the cursor texture again.
// "gui:CursorTextureReset"
void G_CDxDlgContainer_CursorTextureReset();
// The full-state block of the framework's dialog resource manager (query), none while the GUI
// resources have no device objects.
IDirect3DStateBlock9* DXUTDialogResourceManager_StateBlock();

// The index of the named mesh in the scene, -1 when it has none of that name.
int CScene_FindMeshIdx(CScene* scene, const char* meshName);

}  // namespace gseam

struct G_pipeline_seams_s {
  std::function<void(float)> G_CDxDlgContainer_OnRender;
  std::function<void()> G_CDxDlgContainer_CursorTextureReset;
  std::function<IDirect3DStateBlock9*()> DXUTDialogResourceManager_StateBlock;
  std::function<int(CScene*, const char*)> CScene_FindMeshIdx;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_pipeline_seams_s& G_PipelineSeams();
