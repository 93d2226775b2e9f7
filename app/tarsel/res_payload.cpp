#include "tarsel/res_payload.h"

// Scene groups and mesh fonts are not in the engine yet: a group is a plain record of its scene and
// a font never builds.
class CSceneGroup {
 public:
  CScene* scene = nullptr;
};
class CMeshFont {};

CSceneGroup* RES_NewSceneGroup(const char*, CScene* scene, const char*) {
  auto* g = new CSceneGroup;
  g->scene = scene;
  return g;
}
void RES_DeleteSceneGroup(CSceneGroup* group) { delete group; }
void RES_SceneGroupSetScene(CSceneGroup* group, CScene* scene) {
  if (group) group->scene = scene;
}
CScene* RES_SceneGroupScene(CSceneGroup* group) { return group ? group->scene : nullptr; }
int RES_SceneGroupSelect(CSceneGroup*, const char*) { return 0; }

CMeshFont* RES_NewMeshFont() { return new CMeshFont; }
void RES_DeleteMeshFont(CMeshFont* font) { delete font; }
int RES_MeshFontInit(CMeshFont*, CScene*, float, float, const char*) { return 1; }
