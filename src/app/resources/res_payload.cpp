/*
 * Gives the resource table plain functions to make, point, fill and free scene groups and mesh
 * fonts. A null group or font is refused by the set, select and init calls.
 */
#include "app/resources/res_payload.h"

#include "gfx/gs_meshFont.h"
#include "gfx/gs_sceneGroup.h"

CSceneGroup* RES_NewSceneGroup(const char* name, CScene* scene, const char* selection) {
  auto* g = new CSceneGroup;
  g->Create(name, scene, selection);
  return g;
}
void RES_DeleteSceneGroup(CSceneGroup* group) { delete group; }
void RES_SceneGroupSetScene(CSceneGroup* group, CScene* scene) {
  if (group) group->SetScene(scene);
}
int RES_SceneGroupSelect(CSceneGroup* group, const char* selection) {
  // The selection runs over the scene the group already holds, so RES_SceneGroupSetScene must come
  // first. A null group selects nothing and gives 0.
  return group ? group->Select(group->scene, selection) : 0;
}

CMeshFont* RES_NewMeshFont() { return new CMeshFont; }
void RES_DeleteMeshFont(CMeshFont* font) { delete font; }
int RES_MeshFontInit(CMeshFont* font, CScene* scene, float spaceWidth, float letterSpacing, const char* alphabet) {
  // A null font gives 1, a failure, since only 0 means the font was built.
  return font ? font->Init(scene, spaceWidth, letterSpacing, alphabet) : 1;
}
