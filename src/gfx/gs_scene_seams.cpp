/*
 * Supplies the HDR texture-format query, which currently answers D3DFMT_UNKNOWN.
 */
#include "gfx/gs_scene_seams.h"

#include "journal.h"

namespace gseam {

D3DFORMAT HDRScene_TextureFormat() { return D3DFMT_UNKNOWN; }

}  // namespace gseam
