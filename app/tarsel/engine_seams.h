// The calls the start-up, turn and shutdown spine makes into subsystems that are built separately.
// Each is named after the operation it stands for (class and method joined by '_'). Until a subsystem
// lands, its body only records itself in the journal; the subsystem then fills the body in, so the
// spine itself never has to be rewired.
#pragma once
#include "framework/framework_seams.h"
#include "win32/win_types.h"

struct IDirect3DDevice9;

namespace seam {

// Framework (window, device and callbacks).
void DXUT_RegisterCallbacks();
void DXUTRenderFrame();

// Input (the GUI cursor and the cursor wrap of the input turn).
void GuiCursor_Turn();
void Sys_ClipCursorWrap();

// Graphics, resources, objects, GUI.
void G_HdwSetSave();
void G_CPrimParticles_Release();
void GO_CObjectList_DeleteAll();
void G_CDxDlgContainer_RemoveAll();

// Device callbacks and the framework's render step: HDR, the GUI container and its framework
// resources, the video-settings dialog, particles, resources, the frame render and the graphics
// settings and capabilities (the framework core's own are in framework/framework_seams.h). Queries
// answer "nothing there" and do not journal (they run every frame).
void G_CDxDlgContainer_OnCreateDevice(IDirect3DDevice9* device);
void G_CDxDlgContainer_OnResetDevice();
LRESULT G_CDxDlgContainer_MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing);
void G_CParticleManager_Init();  // with the sizes set by _Sys.SetInitParticleSize
void G_CPrimParticles_Create(int particles);
void G_CParticleManager_ClearInUse();
void G_HdwReadCaps(IDirect3DDevice9* device, DWORD backBufferFormat);
int G_GfxDetail_Quality();
int G_HdwCaps_HdrCubemap();
void G_CRender_Render();

}  // namespace seam
