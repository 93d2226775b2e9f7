// The calls the textures, scenes and scene meshes make into parts that are built separately: the
// HDR chain's texture format. Until that part lands, each body records
// itself in the journal and gives a neutral answer (queries answer "nothing there" and do not
// journal); the part then fills the body in.
#pragma once
#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9mesh.h"

class CScene;

namespace gseam {

D3DFORMAT HDRScene_TextureFormat();          // query: D3DFMT_UNKNOWN until the HDR chain exists

}  // namespace gseam
