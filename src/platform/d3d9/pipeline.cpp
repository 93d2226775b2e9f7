// Pipeline state beyond render states and transforms: texture stages, samplers and textures,
// material and lights, clip planes and scissor, shaders and their constants; the cursor and
// queries.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"
#include "platform/journal.h"

namespace plat::d3d::detail {
namespace {

// Takes the contiguous run from COLOROP through TEXCOORDINDEX plus the separately numbered types
// listed after it. Any other value, including the gaps in the enum, fails Set/GetTextureStageState
// with D3DERR_INVALIDCALL before it can index stageStates.
bool IsStageStateType(DWORD t) {
  return (t >= D3DTSS_COLOROP && t <= D3DTSS_TEXCOORDINDEX) || t == D3DTSS_BUMPENVLSCALE ||
         t == D3DTSS_BUMPENVLOFFSET || t == D3DTSS_TEXTURETRANSFORMFLAGS || t == D3DTSS_COLORARG0 ||
         t == D3DTSS_ALPHAARG0 || t == D3DTSS_RESULTARG || t == D3DTSS_CONSTANT;
}

// The light LightEnable makes when the index was never set.
D3DLIGHT9 DefaultLight() {
  // Value-initialisation zeroes every member not set below: specular, ambient, position, range and
  // attenuations. The light is therefore white, directional along +z, and passes ValidLight
  // because its direction is nonzero.
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1.f, 1.f, 1.f, 0.f};
  l.Direction = {0.f, 0.f, 1.f};
  return l;
}

// Directional lights need a nonzero direction. Spot lights need that too, plus 0 <= Theta <= Phi
// <= pi, and then must pass the point-light checks: Range within [0, sqrt(FLT_MAX)] and no
// negative attenuation. Unknown types fail, so a spot light with Theta 0.5 and Phi 0.3 is
// rejected.
bool ValidLight(const D3DLIGHT9& l) {
  // A range at this bound still squares to at most FLT_MAX, about 1.8e19 squared.
  const float rangeMax = std::sqrt(FLT_MAX);
  const bool zeroDirection = l.Direction.x == 0.f && l.Direction.y == 0.f && l.Direction.z == 0.f;
  switch (l.Type) {
    case D3DLIGHT_DIRECTIONAL:
      return !zeroDirection;
    case D3DLIGHT_SPOT:
      // Each test is written as a negated comparison so that a NaN angle, for which every
      // comparison is false, is rejected rather than accepted.
      if (zeroDirection || !(l.Theta >= 0.f) || !(l.Phi >= l.Theta) || !(l.Phi <= std::numbers::pi_v<float>)) return false;
      // After its own checks a spot light must also meet the point light's range and attenuation
      // rules.
      [[fallthrough]];
    case D3DLIGHT_POINT:
      return l.Range >= 0.f && l.Range <= rangeMax && l.Attenuation0 >= 0.f && l.Attenuation1 >= 0.f &&
             l.Attenuation2 >= 0.f;
    default:
      return false;
  }
}

// Formats a journal name such as "vs_3_0" from the version token. Major and minor are each at most
// 255, so "ps_255_255" still fits the 16-byte buffers the callers pass; snprintf would truncate
// anything longer.
const char* ShaderName(DWORD version, bool vertex, char* buf, size_t size) {
  std::snprintf(buf, size, "%s_%u_%u", vertex ? "vs" : "ps", unsigned(D3DSHADER_VERSION_MAJOR(version)),
                unsigned(D3DSHADER_VERSION_MINOR(version)));
  return buf;
}

}  // namespace

// Samplers 0 to 15 map to slots 0 to 15. D3DDMAPSAMPLER and the four vertex texture samplers map
// to slots 16 to 20, so D3DVERTEXTEXTURESAMPLER0 becomes slot 17. Values 16 to 255 and anything
// past D3DVERTEXTEXTURESAMPLER3 give -1, which every caller treats as an invalid call.
int SamplerSlot(DWORD sampler) {
  if (sampler < 16) return int(sampler);
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return int(16 + sampler - D3DDMAPSAMPLER);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Texture stages, samplers, textures
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::ValidateDevice(DWORD* pNumPasses) {
  HRESULT hr = D3D_OK;
  // When TakeForced reports a queued result for this method, the empty branch skips all checks and
  // state changes. The hr it left is then journalled and returned, and pNumPasses is not written.
  // Every method below uses the same pattern.
  if (TakeForced("ValidateDevice", &hr)) {
  } else if (!pNumPasses) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // Vertex blending of the fixed function past the matrices the card has (a vertex shader
    // blends by itself): D3DVBF_nWEIGHTS takes n + 1 matrices, tweening two.
    const DWORD blend = state_.renderStates[D3DRS_VERTEXBLEND];
    // DISABLE and 0WEIGHTS need one matrix, TWEENING two, and 1WEIGHTS to 3WEIGHTS need weights +
    // 1 (2WEIGHTS gives 3). Any other value yields ~0, which exceeds every MaxVertexBlendMatrices
    // and so always conflicts.
    const DWORD matrices = blend == D3DVBF_DISABLE || blend == D3DVBF_0WEIGHTS ? 1
                           : blend == D3DVBF_TWEENING                        ? 2
                           : blend <= D3DVBF_3WEIGHTS                        ? blend + 1
                                                                              : ~DWORD(0);
    // The matrix limit applies only without a vertex shader. Indexed blending is rejected outright
    // when the caps allow no matrix index at all.
    if (!state_.vertexShader.get() &&
        (matrices > caps_.MaxVertexBlendMatrices ||
         (state_.renderStates[D3DRS_INDEXEDVERTEXBLENDENABLE] && caps_.MaxVertexBlendMatrixIndex == 0)))
      hr = D3DERR_CONFLICTINGRENDERSTATE;
    // The blend cascade runs until the first disabled colour stage; each operation in it must
    // be one the card can do.
    for (DWORD stage = 0; stage < kStageCount && SUCCEEDED(hr); ++stage) {
      // The loop also stops at the first failure, so the first error found is the one returned.
      const DWORD colorOp = state_.stageStates[stage][D3DTSS_COLOROP];
      if (colorOp == D3DTOP_DISABLE) break;
      const DWORD alphaOp = state_.stageStates[stage][D3DTSS_ALPHAOP];
      // The caps bit for operation n is 1 << (n - 1); D3DTOP_MODULATE (4), for example, needs bit
      // 3. The range test runs first, so the shift never exceeds 25. A disabled alpha operation is
      // allowed under an enabled colour operation.
      if (stage >= caps_.MaxTextureBlendStages)
        hr = D3DERR_TOOMANYOPERATIONS;
      else if (colorOp < D3DTOP_DISABLE || colorOp > D3DTOP_LERP || !(caps_.TextureOpCaps & (1u << (colorOp - 1))))
        hr = D3DERR_UNSUPPORTEDCOLOROPERATION;
      else if (alphaOp != D3DTOP_DISABLE &&
               (alphaOp < D3DTOP_DISABLE || alphaOp > D3DTOP_LERP || !(caps_.TextureOpCaps & (1u << (alphaOp - 1)))))
        hr = D3DERR_UNSUPPORTEDALPHAOPERATION;
    }
    *pNumPasses = SUCCEEDED(hr) ? 1 : 0;
  }
  JournalCall(hr, "d3d:ValidateDevice");
  return hr;
}

HRESULT DeviceImpl::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetTextureStageState", &hr)) {
  } else if (Stage >= kStageCount || !IsStageStateType(Type)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // Target() picks the state that receives the write. A non-null Recording() mask marks exactly
    // this stage and type as captured.
    Target().stageStates[Stage][Type] = Value;
    if (StateMask* m = Recording()) m->stageStates[Stage].set(Type);
  }
  JournalCall(hr, "d3d:SetTextureStageState %u %u 0x%X", unsigned(Stage), unsigned(Type), unsigned(Value));
  return hr;
}

HRESULT DeviceImpl::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
  // Getters always read the live state_, never Target(), and refuse on a pure device.
  if (!pValue || IsPure() || Stage >= kStageCount || !IsStageStateType(Type)) return D3DERR_INVALIDCALL;
  *pValue = state_.stageStates[Stage][Type];
  return D3D_OK;
}

HRESULT DeviceImpl::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
  HRESULT hr = D3D_OK;
  const int slot = SamplerSlot(Sampler);
  if (TakeForced("SetSamplerState", &hr)) {
  } else if (slot < 0 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_DMAPOFFSET) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().samplerStates[slot][Type] = Value;
    if (StateMask* m = Recording()) m->samplerStates[slot].set(Type);
  }
  JournalCall(hr, "d3d:SetSamplerState %u %u 0x%X", unsigned(Sampler), unsigned(Type), unsigned(Value));
  return hr;
}

HRESULT DeviceImpl::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
  const int slot = SamplerSlot(Sampler);
  if (!pValue || IsPure() || slot < 0 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_DMAPOFFSET)
    return D3DERR_INVALIDCALL;
  *pValue = state_.samplerStates[slot][Type];
  return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
  HRESULT hr = D3D_OK;
  const int slot = SamplerSlot(Stage);
  // An object from another implementation fails the cast and is rejected below, as is a texture
  // from another device. A null pTexture unbinds the slot.
  Resource* texture = pTexture ? dynamic_cast<Resource*>(pTexture) : nullptr;
  if (TakeForced("SetTexture", &hr)) {
  } else if (slot < 0 || (pTexture && (!texture || texture->device() != this))) {
    hr = D3DERR_INVALIDCALL;
  } else if (texture && texture->pool() != D3DPOOL_DEFAULT && texture->pool() != D3DPOOL_MANAGED) {
    hr = D3DERR_INVALIDCALL;  // system-memory and scratch textures cannot be sampled
  } else {
    // Both texture and vertex-texture samplers share this slot table, so a vertex texture lands in
    // slots 17 to 20.
    Target().textures[slot].Reset(texture);
    if (StateMask* m = Recording()) m->textures.set(slot);
  }
  if (plat::JournalEnabled())  // the description is built only for the journal
    JournalCall(hr, "d3d:SetTexture %u %s", unsigned(Stage), texture ? texture->Describe().c_str() : "null");
  return hr;
}

HRESULT DeviceImpl::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
  const int slot = SamplerSlot(Stage);
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  // The out pointer was nulled before these checks, so a caller sees null on every failure.
  if (IsPure() || slot < 0) return D3DERR_INVALIDCALL;
  if (Resource* r = state_.textures[slot].get()) {
    *ppTexture = dynamic_cast<IDirect3DBaseTexture9*>(r);
    if (*ppTexture) (*ppTexture)->AddRef();
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Material, lights, clip planes, scissor
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::SetMaterial(const D3DMATERIAL9* pMaterial) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetMaterial", &hr)) {
  } else if (!pMaterial) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // The material is copied without any check of its values.
    Target().material = *pMaterial;
    if (StateMask* m = Recording()) m->material = true;
  }
  JournalCall(hr, "d3d:SetMaterial");
  return hr;
}

HRESULT DeviceImpl::GetMaterial(D3DMATERIAL9* pMaterial) {
  if (!pMaterial || IsPure()) return D3DERR_INVALIDCALL;
  *pMaterial = state_.material;
  return D3D_OK;
}

HRESULT DeviceImpl::SetLight(DWORD Index, const D3DLIGHT9* pLight) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetLight", &hr)) {
  } else if (!pLight || !ValidLight(*pLight)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // Lights live in a map keyed by index, so any DWORD index works. Only the light field is
    // written, so an existing slot keeps its enable flag.
    Target().lights[Index].light = *pLight;
    if (StateMask* m = Recording()) m->lights.insert(Index);
  }
  JournalCall(hr, "d3d:SetLight %u %u", unsigned(Index), pLight ? unsigned(pLight->Type) : 0u);
  return hr;
}

HRESULT DeviceImpl::GetLight(DWORD Index, D3DLIGHT9* pLight) {
  if (!pLight || IsPure()) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(Index);
  // An index that was never set or enabled has no slot and is an invalid call.
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *pLight = it->second.light;
  return D3D_OK;
}

HRESULT DeviceImpl::LightEnable(DWORD Index, BOOL Enable) {
  HRESULT hr = D3D_OK;
  if (TakeForced("LightEnable", &hr)) {
  } else {
    PipelineState& target = Target();
    // The requested index is left out of the count, so re-enabling an already lit light cannot
    // fail. With MaxActiveLights 8 and eight other lights on, enabling a ninth fails; if the index
    // is one of those eight, the count is 7 and the call succeeds.
    size_t enabled = 0;
    for (const auto& [index, slot] : target.lights)
      if (slot.enabled && index != Index) ++enabled;
    // Disabling never hits the limit, and while recording_ is set the limit is not checked.
    if (Enable && !recording_ && enabled >= caps_.MaxActiveLights) {
      hr = D3DERR_INVALIDCALL;  // more lights than the card lights at once
    } else {
      // try_emplace makes a slot only for a new index. That slot gets DefaultLight, even when the
      // call is disabling it.
      auto [slot, created] = target.lights.try_emplace(Index);
      if (created) slot->second.light = DefaultLight();
      slot->second.enabled = Enable != FALSE;
      // Enables are recorded separately from light values, so a block can capture one without the
      // other.
      if (StateMask* m = Recording()) m->lightEnables.insert(Index);
    }
  }
  JournalCall(hr, "d3d:LightEnable %u %u", unsigned(Index), Enable ? 1u : 0u);
  return hr;
}

HRESULT DeviceImpl::GetLightEnable(DWORD Index, BOOL* pEnable) {
  if (!pEnable || IsPure()) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(Index);
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *pEnable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT DeviceImpl::SetClipPlane(DWORD Index, const float* pPlane) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetClipPlane", &hr)) {
  } else if (!pPlane || Index >= caps_.MaxUserClipPlanes || Index >= kClipPlaneCount) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // A plane is four floats, the coefficients a, b, c and d.
    std::copy_n(pPlane, 4, Target().clipPlanes[Index].begin());
    if (StateMask* m = Recording()) m->clipPlanes.set(Index);
  }
  JournalCall(hr, "d3d:SetClipPlane %u", unsigned(Index));
  return hr;
}

HRESULT DeviceImpl::GetClipPlane(DWORD Index, float* pPlane) {
  if (!pPlane || IsPure() || Index >= caps_.MaxUserClipPlanes || Index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  std::copy_n(state_.clipPlanes[Index].begin(), 4, pPlane);
  return D3D_OK;
}

HRESULT DeviceImpl::SetScissorRect(const RECT* pRect) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetScissorRect", &hr)) {
  } else if (!pRect) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().scissor = *pRect;
    if (StateMask* m = Recording()) m->scissor = true;
  }
  // The rectangle is journalled whenever one was passed, even if the call failed.
  if (pRect)
    JournalCall(hr, "d3d:SetScissorRect %d %d %d %d", int(pRect->left), int(pRect->top), int(pRect->right),
                int(pRect->bottom));
  else
    JournalCall(hr, "d3d:SetScissorRect");
  return hr;
}

HRESULT DeviceImpl::GetScissorRect(RECT* pRect) {
  if (!pRect || IsPure()) return D3DERR_INVALIDCALL;
  *pRect = state_.scissor;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Shaders and their constants
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) {
  HRESULT hr = D3D_OK;
  std::vector<DWORD> tokens;
  if (ppShader) *ppShader = nullptr;
  // Software vertex processing runs every vertex shader model; hardware what its caps say.
  const bool software = (behavior_ & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
  const DWORD highest = software ? DWORD(D3DVS_VERSION(3, 0)) : caps_.VertexShaderVersion;
  if (TakeForced("CreateVertexShader", &hr)) {
  } else if (!ppShader || !ParseShaderTokens(pFunction, 0xFFFE, &tokens) || tokens[0] > highest) {
    hr = D3DERR_INVALIDCALL;
  } else {
    auto* s = new VertexShaderImpl(this, std::move(tokens));
    // The reference taken here is the one handed to the caller through ppShader.
    s->AddRef();
    *ppShader = s;
  }
  char name[16] = "?";
  // The name comes from the raw first token, so a rejected shader is still journalled by its
  // claimed version; a null function keeps "?".
  if (pFunction) ShaderName(pFunction[0], true, name, sizeof name);
  JournalCall(hr, "d3d:CreateVertexShader %s", name);
  return hr;
}

HRESULT DeviceImpl::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) {
  HRESULT hr = D3D_OK;
  std::vector<DWORD> tokens;
  if (ppShader) *ppShader = nullptr;
  if (TakeForced("CreatePixelShader", &hr)) {
  } else if (!ppShader || !ParseShaderTokens(pFunction, 0xFFFF, &tokens) || tokens[0] > caps_.PixelShaderVersion) {
    hr = D3DERR_INVALIDCALL;
  } else {
    auto* s = new PixelShaderImpl(this, std::move(tokens));
    s->AddRef();
    *ppShader = s;
  }
  char name[16] = "?";
  if (pFunction) ShaderName(pFunction[0], false, name, sizeof name);
  JournalCall(hr, "d3d:CreatePixelShader %s", name);
  return hr;
}

HRESULT DeviceImpl::SetVertexShader(IDirect3DVertexShader9* pShader) {
  HRESULT hr = D3D_OK;
  auto* s = pShader ? dynamic_cast<VertexShaderImpl*>(pShader) : nullptr;
  if (TakeForced("SetVertexShader", &hr)) {
  } else if (pShader && (!s || s->device() != this)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().vertexShader.Reset(s);
    if (StateMask* m = Recording()) m->vertexShader = true;
  }
  // "null" remains both for unbinding and for a cast that failed.
  char name[16] = "null";
  if (s) ShaderName(s->version(), true, name, sizeof name);
  JournalCall(hr, "d3d:SetVertexShader %s", name);
  return hr;
}

HRESULT DeviceImpl::GetVertexShader(IDirect3DVertexShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  *ppShader = nullptr;
  if (IsPure()) return D3DERR_INVALIDCALL;
  // As with textures, the caller gets its own reference, and an unbound shader returns D3D_OK with
  // null.
  if (VertexShaderImpl* s = state_.vertexShader.get()) {
    s->AddRef();
    *ppShader = s;
  }
  return D3D_OK;
}

HRESULT DeviceImpl::SetPixelShader(IDirect3DPixelShader9* pShader) {
  HRESULT hr = D3D_OK;
  auto* s = pShader ? dynamic_cast<PixelShaderImpl*>(pShader) : nullptr;
  if (TakeForced("SetPixelShader", &hr)) {
  } else if (pShader && (!s || s->device() != this)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().pixelShader.Reset(s);
    if (StateMask* m = Recording()) m->pixelShader = true;
  }
  char name[16] = "null";
  if (s) ShaderName(s->version(), false, name, sizeof name);
  JournalCall(hr, "d3d:SetPixelShader %s", name);
  return hr;
}

HRESULT DeviceImpl::GetPixelShader(IDirect3DPixelShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  *ppShader = nullptr;
  if (IsPure()) return D3DERR_INVALIDCALL;
  if (PixelShaderImpl* s = state_.pixelShader.get()) {
    s->AddRef();
    *ppShader = s;
  }
  return D3D_OK;
}

namespace {

// Where one family of constants lives in a pipeline state, and its recording mask.
struct ConstantTable {
  // values points at register 0 of the chosen array, and registerBytes is the size of one
  // register.
  BYTE* values;        // register 0
  size_t registers;
  size_t registerBytes;
  // floatMask is used only for float constants, while mask is used only for int and bool
  // constants. Whichever does not apply, or both when not recording, stays null.
  std::vector<bool>* floatMask;
  std::bitset<16>* mask;
};

}  // namespace

// Shared by the six constant setters. method names the call for TakeForced and the journal. The
// float file is sized at run time (vector size / 4), while int and bool use fixed counts. For
// example, SetVertexShaderConstantF(10, data, 3) copies 48 bytes to byte offset 160 and marks
// registers 10 to 12.
HRESULT DeviceImpl::SetConstants(const char* method, bool vertex, ConstantKind kind, UINT start, const void* data,
                                 UINT count) {
  HRESULT hr = D3D_OK;
  if (TakeForced(method, &hr)) {
  } else {
    PipelineState& t = Target();
    StateMask* m = Recording();
    ConstantTable table{};
    switch (kind) {
      case ConstantKind::Float: {
        std::vector<float>& v = vertex ? t.vsFloat : t.psFloat;
        table = {reinterpret_cast<BYTE*>(v.data()), v.size() / 4, 4 * sizeof(float),
                 m ? (vertex ? &m->vsFloat : &m->psFloat) : nullptr, nullptr};
        break;
      }
      case ConstantKind::Int:
        table = {reinterpret_cast<BYTE*>((vertex ? t.vsInt : t.psInt).data()), kIntConstantCount, 4 * sizeof(int),
                 nullptr, m ? (vertex ? &m->vsInt : &m->psInt) : nullptr};
        break;
      case ConstantKind::Bool:
        table = {reinterpret_cast<BYTE*>((vertex ? t.vsBool : t.psBool).data()), kBoolConstantCount, sizeof(BOOL),
                 nullptr, m ? (vertex ? &m->vsBool : &m->psBool) : nullptr};
        break;
    }
    // The sum is taken in 64 bits so it cannot wrap. With start 0xFFFFFFFF and count 2, 32-bit
    // arithmetic would give 1 and pass. A null data pointer fails even when count is 0.
    if (!data || uint64_t(start) + count > table.registers) {
      hr = D3DERR_INVALIDCALL;
    } else {
      if (count) std::memcpy(table.values + start * table.registerBytes, data, count * table.registerBytes);
      for (UINT r = start; r < start + count; ++r) {
        // Float registers beyond the mask's size are stored but not marked.
        if (table.floatMask && r < table.floatMask->size()) (*table.floatMask)[r] = true;
        if (table.mask) table.mask->set(r);
      }
    }
  }
  JournalCall(hr, "d3d:%s %u %u", method, unsigned(start), unsigned(count));
  return hr;
}

// Mirrors SetConstants' table choice but reads only the live state_, and refuses on a pure device.
HRESULT DeviceImpl::GetConstants(bool vertex, ConstantKind kind, UINT start, void* data, UINT count) {
  if (!data || IsPure()) return D3DERR_INVALIDCALL;
  const BYTE* values = nullptr;
  size_t registers = 0, bytes = 0;
  switch (kind) {
    case ConstantKind::Float: {
      const std::vector<float>& v = vertex ? state_.vsFloat : state_.psFloat;
      values = reinterpret_cast<const BYTE*>(v.data());
      registers = v.size() / 4;
      bytes = 4 * sizeof(float);
      break;
    }
    case ConstantKind::Int:
      values = reinterpret_cast<const BYTE*>((vertex ? state_.vsInt : state_.psInt).data());
      registers = kIntConstantCount;
      bytes = 4 * sizeof(int);
      break;
    case ConstantKind::Bool:
      values = reinterpret_cast<const BYTE*>((vertex ? state_.vsBool : state_.psBool).data());
      registers = kBoolConstantCount;
      bytes = sizeof(BOOL);
      break;
  }
  // The same 64-bit range check as the setter, so reading zero registers at the end is allowed.
  if (uint64_t(start) + count > registers) return D3DERR_INVALIDCALL;
  if (count) std::memcpy(data, values + start * bytes, count * bytes);
  return D3D_OK;
}

// Counts are in registers: one register is four floats or four ints, but a single BOOL for the B
// variants.
HRESULT DeviceImpl::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
  return SetConstants("SetVertexShaderConstantF", true, ConstantKind::Float, StartRegister, pConstantData,
                      Vector4fCount);
}
HRESULT DeviceImpl::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
  return GetConstants(true, ConstantKind::Float, StartRegister, pConstantData, Vector4fCount);
}
HRESULT DeviceImpl::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) {
  return SetConstants("SetVertexShaderConstantI", true, ConstantKind::Int, StartRegister, pConstantData,
                      Vector4iCount);
}
HRESULT DeviceImpl::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) {
  return GetConstants(true, ConstantKind::Int, StartRegister, pConstantData, Vector4iCount);
}
HRESULT DeviceImpl::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) {
  return SetConstants("SetVertexShaderConstantB", true, ConstantKind::Bool, StartRegister, pConstantData, BoolCount);
}
HRESULT DeviceImpl::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) {
  return GetConstants(true, ConstantKind::Bool, StartRegister, pConstantData, BoolCount);
}
HRESULT DeviceImpl::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
  return SetConstants("SetPixelShaderConstantF", false, ConstantKind::Float, StartRegister, pConstantData,
                      Vector4fCount);
}
HRESULT DeviceImpl::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
  return GetConstants(false, ConstantKind::Float, StartRegister, pConstantData, Vector4fCount);
}
HRESULT DeviceImpl::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) {
  return SetConstants("SetPixelShaderConstantI", false, ConstantKind::Int, StartRegister, pConstantData,
                      Vector4iCount);
}
HRESULT DeviceImpl::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) {
  return GetConstants(false, ConstantKind::Int, StartRegister, pConstantData, Vector4iCount);
}
HRESULT DeviceImpl::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) {
  return SetConstants("SetPixelShaderConstantB", false, ConstantKind::Bool, StartRegister, pConstantData, BoolCount);
}
HRESULT DeviceImpl::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) {
  return GetConstants(false, ConstantKind::Bool, StartRegister, pConstantData, BoolCount);
}

// ---------------------------------------------------------------------------------------------
// Cursor and queries
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) {
  HRESULT hr = D3D_OK;
  auto* s = pCursorBitmap ? dynamic_cast<SurfaceImpl*>(pCursorBitmap) : nullptr;
  if (TakeForced("SetCursorProperties", &hr)) {
  } else if (!s || s->device() != this || s->format() != D3DFMT_A8R8G8B8 || XHotSpot >= s->width() ||
             YHotSpot >= s->height() || s->width() > pp_.BackBufferWidth || s->height() > pp_.BackBufferHeight) {
    hr = D3DERR_INVALIDCALL;
  } else {
    cursor.hasImage = true;
    cursor.hotSpotX = XHotSpot;
    cursor.hotSpotY = YHotSpot;
    cursor.width = s->width();
    cursor.height = s->height();
    // The cursor keeps its own tightly packed copy, so later writes to the surface do not change
    // it.
    cursor.pixels.resize(size_t(s->width()) * s->height());
    // Rows are copied one by one because pitch can exceed width * 4. A 32x32 cursor with pitch 256
    // copies 128 bytes from each of its 32 rows.
    for (UINT y = 0; y < s->height(); ++y)
      std::memcpy(&cursor.pixels[size_t(y) * s->width()], s->bits() + size_t(y) * s->pitch(), s->width() * 4);
  }
  JournalCall(hr, "d3d:SetCursorProperties %u %u", unsigned(XHotSpot), unsigned(YHotSpot));
  return hr;
}

void DeviceImpl::SetCursorPosition(int X, int Y, DWORD) {
  // The position is stored without bounds checks, and the flags argument is ignored.
  cursor.x = X;
  cursor.y = Y;
  JournalCall(D3D_OK, "d3d:SetCursorPosition %d %d", X, Y);
}

BOOL DeviceImpl::ShowCursor(BOOL bShow) {
  const BOOL previous = cursor.visible ? TRUE : FALSE;
  // The previous visibility is returned, so a caller can restore it.
  cursor.visible = bShow != FALSE;
  JournalCall(D3D_OK, "d3d:ShowCursor %d", bShow ? 1 : 0);
  return previous;
}

HRESULT DeviceImpl::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) {
  HRESULT hr = D3D_OK;
  if (ppQuery) *ppQuery = nullptr;
  if (TakeForced("CreateQuery", &hr)) {
  } else if (QueryDataSize(Type) == 0) {
    hr = D3DERR_NOTAVAILABLE;
  } else if (ppQuery) {  // without an out pointer: only whether the type is supported
    auto* q = new QueryImpl(this, Type);
    q->AddRef();
    *ppQuery = q;
  }
  JournalCall(hr, "d3d:CreateQuery %u", unsigned(Type));
  return hr;
}

}  // namespace plat::d3d::detail
