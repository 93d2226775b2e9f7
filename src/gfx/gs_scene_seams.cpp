#include "gfx/gs_scene_seams.h"

#include "journal.h"

namespace gseam {

void G_LoadingScreenInfo() { plat::Journal("loading:Info"); }
D3DFORMAT HDRScene_TextureFormat() { return D3DFMT_UNKNOWN; }
const D3DMATERIAL9* modif_color_ApplyToMaterial(void*, const D3DMATERIAL9* material) { return material; }

}  // namespace gseam
