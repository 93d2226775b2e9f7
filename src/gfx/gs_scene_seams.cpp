#include "gfx/gs_scene_seams.h"

#include "journal.h"

namespace gseam {

void G_LoadingScreenInfo() { plat::Journal("loading:Info"); }
D3DFORMAT HDRScene_TextureFormat() { return D3DFMT_UNKNOWN; }
HRESULT CSceneMesh_CreateShadowVolumeMesh(IDirect3DDevice9*, ID3DXMesh*, ID3DXMesh** out) {
  plat::Journal("mesh:CreateShadowVolumeMesh");
  if (out) *out = nullptr;
  return S_OK;
}
void CScene_CalcFontMetrics(CScene*) { plat::Journal("scene:CalcFontMetrics"); }
const D3DMATERIAL9* modif_color_ApplyToMaterial(void*, const D3DMATERIAL9* material) { return material; }

}  // namespace gseam
