// The calls the textures, scenes and scene meshes make into parts that are built separately: the
// HDR chain's texture format, the material map, material effects and their
// D3DX effect, and the colour modifiers of game objects. Until that part lands, each body records
// itself in the journal and gives a neutral answer (queries answer "nothing there" and do not
// journal); the part then fills the body in.
#pragma once
#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9mesh.h"

class CMeshMaterial;
class CMaterialEffect;
class CScene;

namespace gseam {

D3DFORMAT HDRScene_TextureFormat();          // query: D3DFMT_UNKNOWN until the HDR chain exists
CMeshMaterial* MatMapFindInName(const char* name);  // query: none
// The D3DX effect of a material's effect binding (query): none.
void* CMaterialEffect_Effect(CMaterialEffect* binding);
bool CMaterialEffect_SetTechnique(CMaterialEffect* binding);  // "fx:SetTechnique"
void CMaterialEffect_ApplyAutoParams(CMaterialEffect* binding, const D3DXMATRIX* world, IDirect3DBaseTexture9* tex0,
                                     IDirect3DBaseTexture9* normal, IDirect3DBaseTexture9* tex5);  // "fx:ApplyAutoParams"
void CMaterialEffect_ApplyWorldParams(CMaterialEffect* binding, const D3DXMATRIX* world);  // "fx:ApplyWorldParams"
void ID3DXEffect_Begin(void* effect);          // "fx:Begin"
void ID3DXEffect_BeginPass(void* effect);      // "fx:BeginPass"
void ID3DXEffect_CommitChanges(void* effect);  // "fx:CommitChanges"
// The material a game object's colour modifier makes of `material` this frame (query): unchanged.
const D3DMATERIAL9* modif_color_ApplyToMaterial(void* modifier, const D3DMATERIAL9* material);

}  // namespace gseam
