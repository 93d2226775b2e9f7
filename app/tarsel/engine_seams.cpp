#include "tarsel/engine_seams.h"

#include "dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/gs_renderTarget.h"
#include "journal.h"
#include "tarsel/Input_dx.h"
#include "tarsel/app_callbacks.h"

namespace seam {

void DXUT_RegisterCallbacks() {
  plat::Journal("dxut:SetCallbacks");
  DXUTSetCallbackDeviceCreated(OnCreateDevice);
  DXUTSetCallbackDeviceReset(OnResetDevice);
  DXUTSetCallbackDeviceLost(OnLostDevice);
  DXUTSetCallbackDeviceDestroyed(OnDestroyDevice);
  DXUTSetCallbackMsgProc(MsgProc);
  DXUTSetCallbackKeyboard(KeyboardProc);
  DXUTSetCallbackMouse(MouseProc, true);
  DXUTSetCallbackFrameRender(OnFrameRender);
  DXUTSetCallbackFrameMove(OnFrameMove);
}
void DXUTRenderFrame() { ::DXUTRenderFrame(); }

void GuiCursor_Turn() {
  plat::Journal("gui:CursorTurn");
  // The input side of the GUI cursor: who moves it and whether its button is held.
  for (int p = 0; p < 4; ++p) {
    float dx = 0.0f, dy = 0.0f;
    if (APP_PlayerCursorMove(p, &dx, &dy)) plat::Journal("gui:CursorMove %d %g %g", p, dx, dy);
  }
  if (APP_GuiButtonHeld()) plat::Journal("gui:CursorHeld");
}
void Sys_ClipCursorWrap() { plat::Journal("sys:ClipCursorWrap"); }

void G_HdwSetSave() {
  plat::Journal("hdw:Save");
  ::G_HdwSetSave();
}
void G_CPrimParticles_Release() { plat::Journal("prt:Release"); }
void GO_CObjectList_DeleteAll() { plat::Journal("go:DeleteAll"); }
void G_CDxDlgContainer_RemoveAll() { plat::Journal("gui:RemoveAll"); }

void G_CDxDlgContainer_OnCreateDevice(IDirect3DDevice9*) { plat::Journal("gui:OnCreateDevice"); }
void G_CDxDlgContainer_OnResetDevice() { plat::Journal("gui:OnResetDevice"); }
LRESULT G_CDxDlgContainer_MsgProc(HWND, UINT msg, WPARAM, LPARAM, bool*) {
  plat::Journal("gui:MsgProc 0x%04X", msg);
  return 0;
}
void DXUTGuiResources_OnLostDevice() { plat::Journal("gui:ResourcesLost"); }
void DXUTGuiResources_OnDestroyDevice() { plat::Journal("gui:ResourcesDestroy"); }
bool G_CVideoSettingsDlg_IsOpen() { return false; }
bool G_CVideoSettingsDlg_IsActive() { return false; }
void G_CVideoSettingsDlg_MsgProc(HWND, UINT msg, WPARAM, LPARAM) { plat::Journal("vsd:MsgProc 0x%04X", msg); }
void G_CVideoSettingsDlg_OnRender(float) { plat::Journal("vsd:OnRender"); }
void G_CVideoSettingsDlg_OnDestroyDevice() { plat::Journal("vsd:OnDestroyDevice"); }
void G_CParticleManager_Init() { plat::Journal("prt:Init"); }
void G_CPrimParticles_Create(int particles) { plat::Journal("prt:Create %d", particles); }
void G_CParticleManager_ClearInUse() { plat::Journal("prt:ClearInUse"); }
void G_HdwReadCaps(IDirect3DDevice9* device, DWORD format) {
  plat::Journal("hdw:ReadCaps %u", format);
  ::G_HdwReadCaps(device, 0, static_cast<D3DFORMAT>(format));
}
int G_GfxDetail_Quality() { return g_gfx_detail.quality; }
int G_HdwCaps_HdrCubemap() { return g_hdw_caps.hdr_cubemap; }
void G_CRender_Render() { g_render.Render(); }

}  // namespace seam
