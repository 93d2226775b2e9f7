// The resource table's hands on the scene-group and mesh-font objects it owns.
#pragma once

class CScene;
class CSceneGroup;
class CMeshFont;

// A new group over `scene` (none while the scene is not loaded) with the members whose names hold
// `selection`.
CSceneGroup* RES_NewSceneGroup(const char* name, CScene* scene, const char* selection);
void RES_DeleteSceneGroup(CSceneGroup* group);
void RES_SceneGroupSetScene(CSceneGroup* group, CScene* scene);
// Appends the members of the group's scene whose names hold `selection`; how many.
int RES_SceneGroupSelect(CSceneGroup* group, const char* selection);

CMeshFont* RES_NewMeshFont();
void RES_DeleteMeshFont(CMeshFont* font);
// 0 when the font was built over the scene's letter meshes.
int RES_MeshFontInit(CMeshFont* font, CScene* scene, float spaceWidth, float letterSpacing, const char* alphabet);
