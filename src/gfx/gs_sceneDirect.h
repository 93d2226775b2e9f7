// Scenes declared and loaded by name while the resource table is not there yet: _Sys.Res_SetScene
// declares into this list, _Sys.Res_Load loads what is declared, and the render queue's scene lookup
// (Res_SceneSlot) finds the loaded scenes by name. Device loss drops the scenes, the next reset builds
// them again; shutdown deletes them. The resource table takes all of this over.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "win32/win_types.h"

class CScene;

// Declares a scene file under a name with its creation flags; the id, 0 for an empty or known name.
uint32_t G_SceneDirectAdd(const char* name, const WCHAR* file, int flags);
// Builds every declared scene not built yet; 1 when a file was not found or did not parse, else 0.
int G_SceneDirectLoadAll();
// The slot of a declared scene (its scene, or none while not loaded); none for an unknown name.
CScene** G_SceneDirectSlot(const char* name);
// Device loss: the scenes go, their declarations stay.
void G_SceneDirectRelease();
// Shutdown: scenes and declarations go.
void G_SceneDirectDeleteAll();
