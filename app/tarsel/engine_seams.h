// The calls the start-up, turn and shutdown spine makes into subsystems that are built separately.
// Each is named after the operation it stands for (class and method joined by '_'). Until a subsystem
// lands, its body only records itself in the journal; the subsystem then fills the body in, so the
// spine itself never has to be rewired.
#pragma once
#include "win32/win_types.h"

struct IDirect3DDevice9;

namespace seam {

// Framework (window, device and callbacks).
void DXUT_RegisterCallbacks();
void DXUTRenderFrame();


// Graphics, resources, objects, GUI.
void G_HdwSetSave();

// Device callbacks and the framework's render step: HDR, particles, resources, the frame render and the graphics
// settings and capabilities. Queries
// answer "nothing there" and do not journal (they run every frame).
void G_HdwReadCaps(IDirect3DDevice9* device, DWORD backBufferFormat);
int G_GfxDetail_Quality();
int G_HdwCaps_HdrCubemap();
void G_CRender_Render();

}  // namespace seam
