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

// Input.
void KeyQueue_Clear();
void RawMice_ClearMotion();
void APP_CInputUser_Update();
void GuiCursor_Turn();
void Sys_ClipCursorWrap();
void RawMice_Init();  // count and register the raw-input mice (before the main window is created)
void Input_LostDevice();  // clear the key table, release the DirectInput devices

// Sound.
void SND_CTrack_FrameMove(float seconds);
void SND_CDirectSound_StopAllSamples();
void SND_CTrack_ClearNotes();
void SND_CTrack_DestroyTrack();
void SND_CSound_DestroyDevice();

// Graphics, resources, objects, GUI.
void G_HdwSetSave();
void SYS_CResourceTexture_DeleteAll();
void G_CPrimParticles_Release();
void SYS_CResource_DeleteAll();
void GO_CObjectList_DeleteAll();
void G_CDxDlgContainer_RemoveAll();

// HTTP jobs.
void NET_CreateJobLock();
void NET_StopAndFreeJobs();

// Device callbacks and the framework's render step: HDR, the GUI container and its framework
// resources, the video-settings dialog, particles, sound device, resources, input devices, raw
// input, the frame render and the graphics settings and capabilities (the framework core's own
// are in framework/framework_seams.h). Queries
// answer "nothing there" and do not journal (they run every frame).
void HDRScene_OnCreateDevice(IDirect3DDevice9* device);
void HDRScene_CreateResources();
void HDRScene_DestroyResources();
void G_CDxDlgContainer_OnCreateDevice(IDirect3DDevice9* device);
void G_CDxDlgContainer_OnResetDevice();
LRESULT G_CDxDlgContainer_MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing);
void G_CParticleManager_Init();  // with the sizes set by _Sys.SetInitParticleSize
void G_CParticleManager_ClearInUse();
// The settings record's sound fields: device index, fx_vol, music_vol.
void G_HdwSet_SoundSettings(int* device, float* fxVolume, float* musicVolume);
void SND_CSound_CreateDevice(HWND wnd, int device);
void SND_CDirectSound_SetGlobalVolume(float fxVolume, float musicVolume);
void SND_CTrack_CreateTrack(int notes);
void G_HdwReadCaps(IDirect3DDevice9* device, DWORD backBufferFormat);
int G_GfxDetail_Quality();
int G_HdwCaps_HdrCubemap();
void SYS_CResource_OnResetDevice();
void SYS_CResource_OnLostDevice();
void Input_ResetDevice();
bool RawMice_InUse();
void RawInput_OnRawInput(WPARAM wParam, LPARAM lParam);
void APP_CInputUser_OnMouse(int message, int x, int y);  // the message's offset from WM_MOUSEMOVE
void G_CRender_Render();

}  // namespace seam
