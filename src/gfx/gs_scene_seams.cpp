#include "gfx/gs_scene_seams.h"

#include "journal.h"

namespace gseam {

D3DFORMAT HDRScene_TextureFormat() { return D3DFMT_UNKNOWN; }
CMeshMaterial* MatMapFindInName(const char*) { return nullptr; }
void* CMaterialEffect_Effect(CMaterialEffect*) { return nullptr; }
bool CMaterialEffect_SetTechnique(CMaterialEffect*) {
  plat::Journal("fx:SetTechnique");
  return true;
}
void CMaterialEffect_ApplyAutoParams(CMaterialEffect*, const D3DXMATRIX*, IDirect3DBaseTexture9*, IDirect3DBaseTexture9*,
                                     IDirect3DBaseTexture9*) {
  plat::Journal("fx:ApplyAutoParams");
}
void CMaterialEffect_ApplyWorldParams(CMaterialEffect*, const D3DXMATRIX*) { plat::Journal("fx:ApplyWorldParams"); }
void ID3DXEffect_Begin(void*) { plat::Journal("fx:Begin"); }
void ID3DXEffect_BeginPass(void*) { plat::Journal("fx:BeginPass"); }
void ID3DXEffect_CommitChanges(void*) { plat::Journal("fx:CommitChanges"); }
const D3DMATERIAL9* modif_color_ApplyToMaterial(void*, const D3DMATERIAL9* material) { return material; }

}  // namespace gseam
