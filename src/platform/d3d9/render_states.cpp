// Documented defaults of the render, texture-stage and sampler states, as a new or reset
// device has them.
// Float-valued states are kept as the bits of the float, as SetRenderState receives them.
#include <bit>

#include "platform/d3d9/config.h"

namespace plat::d3d {
namespace {

constexpr DWORD F(float f) { return std::bit_cast<DWORD>(f); }

}  // namespace

DWORD DefaultRenderState(DWORD state, bool autoDepthStencil) {
  switch (state) {
    case D3DRS_ZENABLE:
      return autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    case D3DRS_FILLMODE:
      return D3DFILL_SOLID;
    case D3DRS_SHADEMODE:
      return D3DSHADE_GOURAUD;
    case D3DRS_ZWRITEENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_MULTISAMPLEANTIALIAS:
      return TRUE;
    case D3DRS_SRCBLEND:
    case D3DRS_SRCBLENDALPHA:
      return D3DBLEND_ONE;
    case D3DRS_DESTBLEND:
    case D3DRS_DESTBLENDALPHA:
      return D3DBLEND_ZERO;
    case D3DRS_CULLMODE:
      return D3DCULL_CCW;
    case D3DRS_ZFUNC:
      return D3DCMP_LESSEQUAL;
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
    case D3DRS_CCW_STENCILFUNC:
      return D3DCMP_ALWAYS;
    case D3DRS_FOGSTART:
    case D3DRS_TWEENFACTOR:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_ADAPTIVETESS_X:
    case D3DRS_ADAPTIVETESS_Y:
    case D3DRS_ADAPTIVETESS_W:
      return F(0.f);
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_MINTESSELLATIONLEVEL:
    case D3DRS_MAXTESSELLATIONLEVEL:
    case D3DRS_ADAPTIVETESS_Z:
      return F(1.f);
    case D3DRS_POINTSIZE_MAX:
      return F(64.f);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
      return D3DSTENCILOP_KEEP;
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_BLENDFACTOR:
      return 0xFFFFFFFF;
    case D3DRS_DIFFUSEMATERIALSOURCE:
      return D3DMCS_COLOR1;
    case D3DRS_SPECULARMATERIALSOURCE:
      return D3DMCS_COLOR2;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3:
      return 0x0000000F;
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA:
      return D3DBLENDOP_ADD;
    case D3DRS_POSITIONDEGREE:
      return D3DDEGREE_CUBIC;
    case D3DRS_NORMALDEGREE:
      return D3DDEGREE_LINEAR;
    default:
      // FALSE, 0, D3DFOG_NONE, D3DMCS_MATERIAL, D3DVBF_DISABLE, D3DPATCHEDGE_DISCRETE,
      // D3DDMT_ENABLE and the codes no state uses.
      return 0;
  }
}

DWORD DefaultTextureStageState(DWORD stage, DWORD type) {
  switch (type) {
    case D3DTSS_COLOROP:
      return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
      return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
      return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
      return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
      return stage;
    default:
      // Bump-map matrix, scale and offset are 0.0 (all bits zero), texture transforms are
      // disabled, the per-stage constant is 0.
      return 0;
  }
}

DWORD DefaultSamplerState(DWORD type) {
  switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
      return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
      return D3DTEXF_POINT;
    case D3DSAMP_MAXANISOTROPY:
      return 1;
    default:
      // Border colour 0x00000000, no mip filter, LOD bias 0.0, top mip level, no sRGB,
      // element 0, displacement offset 0.
      return 0;
  }
}

}  // namespace plat::d3d
