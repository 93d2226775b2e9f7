#include "tarsel/engine_seams.h"

#include "dxut/dxut.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/gs_renderTarget.h"
#include "journal.h"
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


void G_HdwSetSave() {
  plat::Journal("hdw:Save");
  ::G_HdwSetSave();
}

void G_HdwReadCaps(IDirect3DDevice9* device, DWORD format) {
  plat::Journal("hdw:ReadCaps %u", format);
  ::G_HdwReadCaps(device, 0, static_cast<D3DFORMAT>(format));
}
int G_GfxDetail_Quality() { return g_gfx_detail.quality; }
int G_HdwCaps_HdrCubemap() { return g_hdw_caps.hdr_cubemap; }
void G_CRender_Render() { g_render.Render(); }

}  // namespace seam
