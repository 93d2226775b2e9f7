// The calls the start-up, turn and shutdown spine makes into subsystems that are built separately.
// Each is named after the operation it stands for (class and method joined by '_'). Until a subsystem
// lands, its body only records itself in the journal; the subsystem then fills the body in, so the
// spine itself never has to be rewired.
#pragma once
#include "win32/win_types.h"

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

}  // namespace seam
