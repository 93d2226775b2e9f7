/*
 * Scene-group calls pass through to CSceneGroup, and a null group has no scene and selects 0.
 * CMeshFont is empty, and RES_MeshFontInit answers 1 without reading its arguments.
 */
#include "tarsel/res_payload.h"

#include "gfx/gs_sceneGroup.h"

CSceneGroup* RES_NewSceneGroup(const char* name, CScene* scene, const char* selection) {
  auto* g = new CSceneGroup;
  g->Create(name, scene, selection);
  return g;
}
void RES_DeleteSceneGroup(CSceneGroup* group) { delete group; }
void RES_SceneGroupSetScene(CSceneGroup* group, CScene* scene) {
  if (group) group->scene = scene;
}
CScene* RES_SceneGroupScene(CSceneGroup* group) { return group ? group->scene : nullptr; }
int RES_SceneGroupSelect(CSceneGroup* group, const char* selection) {
  return group ? group->Select(group->scene, selection) : 0;
}

// Mesh fonts are not in the engine yet: a font never builds.
class CMeshFont {};

CMeshFont* RES_NewMeshFont() { return new CMeshFont; }
void RES_DeleteMeshFont(CMeshFont* font) { delete font; }
int RES_MeshFontInit(CMeshFont*, CScene*, float, float, const char*) { return 1; }
