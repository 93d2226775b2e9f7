// Documented defaults of the render, texture-stage and sampler states, as a new or reset
// device has them (the render states' are their table's, render_state_table.h).
// Float-valued states are kept as the bits of the float, as SetRenderState receives them.
#include <bit>

#include "platform/d3d9/config.h"

namespace plat::d3d {
namespace {

constexpr DWORD F(float f) { return std::bit_cast<DWORD>(f); }  // the table's float defaults

}  // namespace

DWORD DefaultRenderState(DWORD state, bool autoDepthStencil) {
  switch (state) {
#define DEFAULT_OF(name, value, def, ...) \
  case D3DRS_##name:                      \
    return DWORD(def);
    D3D9_RENDER_STATES(DEFAULT_OF)
#undef DEFAULT_OF
    default:
      return 0;  // a code no state uses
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
