// The calls the frame render and the script's render-pipeline functions make into parts that are
// built separately: the resource table with the records' object slots (scenes, scene groups, mesh fonts, scripted state
// blocks, textures). Each is named after the operation it stands for. Until that part lands, its
// body records itself in the journal and gives a neutral answer; lookups find nothing (as an empty
// resource table does, with its log line) and do not journal. The part then fills the body in.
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

// What a state-block lookup found.
constexpr int RES_SLOT_NONE = 0;   // no record of that name
constexpr int RES_SLOT_OK = 1;     // a scripted state-block record; its slot is handed back
constexpr int RES_SLOT_OTHER = 2;  // a record of another kind: it holds no state block

namespace gseam {

// Resource lookups by name (FindResourceByName over the resource and texture tables): the address
// of the record's object slot of that kind, none when no record has the name (logged by the lookup)
// or the record is of another kind.
CScene** Res_SceneSlot(const char* name);
CSceneGroup** Res_SceneGroupSlot(const char* name);
CMeshFont** Res_FontSlot(const char* name);
// RES_SLOT_*; *slot is set only for RES_SLOT_OK.
int Res_StateBlockSlot(const char* name, IDirect3DStateBlock9*** slot);
// The device texture of the named texture, none when unknown or not created.
IDirect3DBaseTexture9* Res_DeviceTexture(const char* name);
// Whether a pointer a script hands over is a texture the engine gave out (false until the texture
// subsystem lands: no texture is given out before).
bool Res_IsTexture(const void* p);
// The index of the named mesh in the scene, -1 when it has none of that name.
int CScene_FindMeshIdx(CScene* scene, const char* meshName);

// The effect object of the named effect record (query): RES_SLOT_OK with *effect set (none while the
// record's effect is not created), RES_SLOT_OTHER for a record of another kind (logged as the
// lookup logs it), RES_SLOT_NONE for an unknown name.
int Res_Effect(const char* name, CEffect** effect);
// The loading screen's information switch. "loading:InfoState <flag>"
void G_LoadingScreenInfoState(int state);
// A script value as a game object for picking (query): -1 when it is none, 0 inactive, 1 active with
// its scene mesh (none when it has no mesh) and world matrix.
int GO_PickTarget(const void* value, CSceneMesh** mesh, const D3DXMATRIX** world);

}  // namespace gseam

struct G_pipeline_seams_s {
  std::function<CScene**(const char*)> Res_SceneSlot;
  std::function<CSceneGroup**(const char*)> Res_SceneGroupSlot;
  std::function<CMeshFont**(const char*)> Res_FontSlot;
  std::function<int(const char*, IDirect3DStateBlock9***)> Res_StateBlockSlot;
  std::function<IDirect3DBaseTexture9*(const char*)> Res_DeviceTexture;
  std::function<bool(const void*)> Res_IsTexture;
  std::function<int(CScene*, const char*)> CScene_FindMeshIdx;
  std::function<int(const char*, CEffect**)> Res_Effect;
  std::function<int(const void*, CSceneMesh**, const D3DXMATRIX**)> GO_PickTarget;
};
// The installed test functions (built on first use, never destroyed); all empty at start.
G_pipeline_seams_s& G_PipelineSeams();
