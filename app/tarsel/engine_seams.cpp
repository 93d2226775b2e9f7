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

void G_CParticleManager_Init() { plat::Journal("prt:Init"); }
void G_CParticleManager_ClearInUse() { plat::Journal("prt:ClearInUse"); }
void G_HdwReadCaps(IDirect3DDevice9* device, DWORD format) {
  plat::Journal("hdw:ReadCaps %u", format);
  ::G_HdwReadCaps(device, 0, static_cast<D3DFORMAT>(format));
}
int G_GfxDetail_Quality() { return g_gfx_detail.quality; }
int G_HdwCaps_HdrCubemap() { return g_hdw_caps.hdr_cubemap; }
void G_CRender_Render() { g_render.Render(); }

int G_CParticleManager_Start(G_particle_params_s*, D3DXMATRIX*, bounding_s*, const coll_tri_list_s*, const D3DXVECTOR3&,
                             D3DXMATRIX*, bounding_s*, const D3DXVECTOR3&) {
  plat::Journal("prt:Start");
  return -1;
}
int G_CParticleSystem_Update(int index, float, const D3DXVECTOR3&, D3DXMATRIX*, bounding_s*) {
  plat::Journal("prt:Update %d", index);
  return 0;
}
void G_CParticleSystem_Stop(int index) { plat::Journal("prt:Stop %d", index); }
void G_CParticleSystem_Finish(int index) { plat::Journal("prt:Finish %d", index); }
bool G_CParticleSystem_EndEmission(int index) {
  plat::Journal("prt:EndEmission %d", index);
  return false;
}
void G_particle_params_SetTexture(G_particle_params_s*, CMeshMaterial*) { plat::Journal("prt:SetTexture"); }

}  // namespace seam
