#include "tarsel/engine_seams.h"

#include "gfx/g_hdwset.h"
#include "journal.h"

namespace seam {

void DXUT_RegisterCallbacks() { plat::Journal("dxut:SetCallbacks"); }
void DXUTRenderFrame() { plat::Journal("dxut:RenderFrame"); }

void KeyQueue_Clear() { plat::Journal("inp:KeyQueueClear"); }
void RawMice_ClearMotion() { plat::Journal("inp:RawMiceClear"); }
void APP_CInputUser_Update() { plat::Journal("inp:PlayersUpdate"); }
void GuiCursor_Turn() { plat::Journal("gui:CursorTurn"); }
void Sys_ClipCursorWrap() { plat::Journal("sys:ClipCursorWrap"); }
void Input_LostDevice() { plat::Journal("inp:LostDevice"); }

void SND_CTrack_FrameMove(float seconds) { plat::Journal("snd:FrameMove %.4f", seconds); }
void SND_CDirectSound_StopAllSamples() { plat::Journal("snd:StopAllSamples"); }
void SND_CTrack_ClearNotes() { plat::Journal("snd:ClearNotes"); }
void SND_CTrack_DestroyTrack() { plat::Journal("snd:DestroyTrack"); }
void SND_CSound_DestroyDevice() { plat::Journal("snd:DestroyDevice"); }

void G_HdwSetSave() {
  plat::Journal("hdw:Save");
  ::G_HdwSetSave();
}
void SYS_CResourceTexture_DeleteAll() { plat::Journal("tex:DeleteAll"); }
void G_CPrimParticles_Release() { plat::Journal("prt:Release"); }
void SYS_CResource_DeleteAll() { plat::Journal("res:DeleteAll"); }
void GO_CObjectList_DeleteAll() { plat::Journal("go:DeleteAll"); }
void G_CDxDlgContainer_RemoveAll() { plat::Journal("gui:RemoveAll"); }

void NET_CreateJobLock() { plat::Journal("net:CreateLock"); }
void NET_StopAndFreeJobs() { plat::Journal("net:StopAndFree"); }

}  // namespace seam
