// State blocks: predefined groups captured from the device, and blocks recorded between
// BeginStateBlock and EndStateBlock. While a block is recorded, the state-setting calls write
// into it and leave the device's state alone; Apply writes the block's part back.
#include <algorithm>

#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {
namespace {

// Which predefined blocks capture a render state besides D3DSBT_ALL (its table's block column);
// the fog start, end and density, specular and shade mode belong to both pipelines.
enum class BlockClass { Neither, Pixel, Vertex, Both };
struct BlockOf {
  D3DRENDERSTATETYPE state;
  BlockClass block;
};
// Built from the D3D9_RENDER_STATES list, taking each entry's name and block column and ignoring
// its other columns.
constexpr BlockOf kRenderStateBlocks[] = {
#define BLOCK_OF(name, value, def, block, ...) {D3DRS_##name, BlockClass::block},
    D3D9_RENDER_STATES(BLOCK_OF)
#undef BLOCK_OF
};

// The name used in journal lines and Describe; a recorded block, type 0, falls to the default.
const char* TypeName(DWORD type) {
  switch (type) {
    case D3DSBT_ALL:
      return "all";
    case D3DSBT_PIXELSTATE:
      return "pixel";
    case D3DSBT_VERTEXSTATE:
      return "vertex";
    default:
      return "recorded";
  }
}

// Copies whole registers of perRegister elements wherever the mask is set, stopping at the end of
// the mask or of the array. With perRegister 4, a set bit 2 copies elements 8 to 11.
template <class T, size_t N>
void CopyRegisters(const std::vector<bool>& mask, size_t perRegister, const std::array<T, N>& from,
                   std::array<T, N>& to) {
  for (size_t r = 0; r < mask.size() && (r + 1) * perRegister <= N; ++r)
    if (mask[r]) std::copy_n(from.begin() + r * perRegister, perRegister, to.begin() + r * perRegister);
}

// The float constants are held as vectors of four floats per register; copying stops at the end of
// the mask or of the shorter vector.
void CopyRegisters(const std::vector<bool>& mask, const std::vector<float>& from, std::vector<float>& to) {
  for (size_t r = 0; r < mask.size() && (r + 1) * 4 <= from.size() && (r + 1) * 4 <= to.size(); ++r)
    if (mask[r]) std::copy_n(from.begin() + r * 4, 4, to.begin() + r * 4);
}

// Turns a bitset into the vector<bool> that the CopyRegisters overloads take.
template <size_t N>
std::vector<bool> Bits(const std::bitset<N>& bits) {
  std::vector<bool> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = bits[i];
  return v;
}

}  // namespace

// Builds the capture mask of a block type, with the float-constant masks sized to the device's
// register counts. D3DSBT_ALL is pixel plus vertex plus what only it covers: textures, transforms,
// viewport, scissor, material, indices, stream sources, clip planes and every sampler state. Any
// other type value, such as 0 for a recorded block, sets none of the three flags and yields an
// empty mask.
StateMask MaskForType(D3DSTATEBLOCKTYPE type, size_t vsFloatRegisters, size_t psFloatRegisters) {
  StateMask m;
  m.vsFloat.assign(vsFloatRegisters, false);
  m.psFloat.assign(psFloatRegisters, false);
  const bool all = type == D3DSBT_ALL;
  const bool pixel = all || type == D3DSBT_PIXELSTATE;
  const bool vertex = all || type == D3DSBT_VERTEXSTATE;
  if (all) m.renderStates.set();
  if (pixel) {
    for (const BlockOf& b : kRenderStateBlocks)
      if (b.block == BlockClass::Pixel || b.block == BlockClass::Both) m.renderStates.set(b.state);
    // A pixel block takes these texture-stage states of every stage. For each of 16 sampler slots
    // it takes every sampler state from ADDRESSU up to, but not including, DMAPOFFSET.
    for (auto& stage : m.stageStates)
      for (DWORD t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 32}) stage.set(t);
    for (DWORD slot = 0; slot < 16; ++slot)
      for (DWORD t = D3DSAMP_ADDRESSU; t < D3DSAMP_DMAPOFFSET; ++t) m.samplerStates[slot].set(t);
    m.pixelShader = true;
    m.psFloat.assign(psFloatRegisters, true);
    m.psInt.set();
    m.psBool.set();
  }
  if (vertex) {
    for (const BlockOf& b : kRenderStateBlocks)
      if (b.block == BlockClass::Vertex || b.block == BlockClass::Both) m.renderStates.set(b.state);
    for (auto& stage : m.stageStates) {
      stage.set(D3DTSS_TEXCOORDINDEX);
      stage.set(D3DTSS_TEXTURETRANSFORMFLAGS);
    }
    // DMAPOFFSET is the only sampler state a vertex block takes.
    for (auto& sampler : m.samplerStates) sampler.set(D3DSAMP_DMAPOFFSET);
    m.allLights = true;
    m.vertexShader = true;
    m.vsFloat.assign(vsFloatRegisters, true);
    m.vsInt.set();
    m.vsBool.set();
    // A vertex block takes stream frequencies but not stream sources, which only D3DSBT_ALL
    // captures.
    m.streamFrequencies.set();
    m.vertexFormat = true;
  }
  if (all) {
    for (auto& sampler : m.samplerStates) sampler.set();
    m.textures.set();
    m.allTransforms = true;
    m.viewport = m.scissor = m.material = m.indices = true;
    m.streams.set();
    m.clipPlanes.set();
  }
  return m;
}

// Copies each part of from that the mask selects into to, and leaves the rest of to as it was.
// Capture, Apply and CreateStateBlock all go through here and differ only in direction.
void CopyMasked(const PipelineState& from, PipelineState& to, const StateMask& mask) {
  for (DWORD i = 0; i < kRenderStateCount; ++i)
    if (mask.renderStates[i]) to.renderStates[i] = from.renderStates[i];
  for (DWORD s = 0; s < kStageCount; ++s)
    for (DWORD t = 0; t < kStageStateCount; ++t)
      if (mask.stageStates[s][t]) to.stageStates[s][t] = from.stageStates[s][t];
  for (DWORD s = 0; s < kSamplerSlots; ++s) {
    for (DWORD t = 0; t < kSamplerStateCount; ++t)
      if (mask.samplerStates[s][t]) to.samplerStates[s][t] = from.samplerStates[s][t];
    if (mask.textures[s]) to.textures[s] = from.textures[s];
  }
  // A transform absent from the map is identity, so a masked transform that from lacks is erased
  // from to, which returns it to identity.
  if (mask.allTransforms) {
    to.transforms = from.transforms;
  } else {
    for (DWORD t : mask.transforms) {
      auto it = from.transforms.find(t);
      if (it != from.transforms.end())
        to.transforms[t] = it->second;
      else
        to.transforms.erase(t);  // identity
    }
  }
  if (mask.viewport) to.viewport = from.viewport;
  if (mask.scissor) to.scissor = from.scissor;
  if (mask.material) to.material = from.material;
  if (mask.vertexFormat) {
    to.fvf = from.fvf;
    to.declaration = from.declaration;
  }
  if (mask.indices) to.indices = from.indices;
  // Buffer, offset and stride follow the streams mask; the frequency has a mask of its own.
  for (DWORD s = 0; s < kStreamCount; ++s) {
    if (mask.streams[s]) {
      to.streams[s].buffer = from.streams[s].buffer;
      to.streams[s].offset = from.streams[s].offset;
      to.streams[s].stride = from.streams[s].stride;
    }
    if (mask.streamFrequencies[s]) to.streams[s].frequency = from.streams[s].frequency;
  }
  for (DWORD p = 0; p < kClipPlaneCount; ++p)
    if (mask.clipPlanes[p]) to.clipPlanes[p] = from.clipPlanes[p];
  // With allLights, every light of from is copied along with its enable flag; lights that only to
  // holds are kept.
  if (mask.allLights) {
    for (const auto& [index, slot] : from.lights) to.lights[index] = slot;
  } else {
    for (DWORD index : mask.lights) {
      auto it = from.lights.find(index);
      if (it != from.lights.end()) to.lights[index].light = it->second.light;
    }
    // An enable for a light that to lacks creates that light with from's data, so the enable has a
    // light to act on. A light that from lacks is skipped.
    for (DWORD index : mask.lightEnables) {
      auto it = from.lights.find(index);
      if (it == from.lights.end()) continue;
      auto [slot, created] = to.lights.try_emplace(index);
      if (created) slot->second.light = it->second.light;  // enabling an unknown light makes it
      slot->second.enabled = it->second.enabled;
    }
  }
  if (mask.vertexShader) to.vertexShader = from.vertexShader;
  if (mask.pixelShader) to.pixelShader = from.pixelShader;
  // Float and int registers are four values wide; bool registers are one value wide.
  CopyRegisters(mask.vsFloat, from.vsFloat, to.vsFloat);
  CopyRegisters(mask.psFloat, from.psFloat, to.psFloat);
  CopyRegisters(Bits(mask.vsInt), 4, from.vsInt, to.vsInt);
  CopyRegisters(Bits(mask.psInt), 4, from.psInt, to.psInt);
  CopyRegisters(Bits(mask.vsBool), 1, from.vsBool, to.vsBool);
  CopyRegisters(Bits(mask.psBool), 1, from.psBool, to.psBool);
}

// ---------------------------------------------------------------------------------------------
// The state-block object
// ---------------------------------------------------------------------------------------------

StateBlockImpl::StateBlockImpl(DeviceImpl* device, DWORD type)
    : DeviceChild(device, nullptr, false),
      state(device->DefaultState()),
      // A recorded block (type 0) starts empty; each recorded call adds its part.
      mask(MaskForType(D3DSTATEBLOCKTYPE(type), device->vsFloatRegisters(), device->psFloatRegisters())),
      type_(type) {}

HRESULT StateBlockImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DStateBlock9, IID_IUnknown, IID_IDirect3DStateBlock9>(this, riid, ppv);
}

// Hands out the device with a reference added for the caller.
HRESULT StateBlockImpl::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = device();
  device()->AddRef();
  return D3D_OK;
}

// Refreshes the block from the device's current state under the mask, and is refused while a block
// is being recorded. Every outcome is journalled, forced ones included.
HRESULT StateBlockImpl::Capture() {
  HRESULT hr = D3D_OK;
  if (TakeForced("StateBlock.Capture", &hr)) {
  } else if (device()->recording()) {
    hr = D3DERR_INVALIDCALL;
  } else {
    CopyMasked(device()->state(), state, mask);
  }
  JournalCall(hr, "d3d:StateBlock.Capture %s", KindName());
  return hr;
}

// The reverse of Capture: writes the block's masked part into the device's state, and is refused
// while recording.
HRESULT StateBlockImpl::Apply() {
  HRESULT hr = D3D_OK;
  if (TakeForced("StateBlock.Apply", &hr)) {
  } else if (device()->recording()) {
    hr = D3DERR_INVALIDCALL;
  } else {
    CopyMasked(state, device()->state(), mask);
  }
  JournalCall(hr, "d3d:StateBlock.Apply %s", KindName());
  return hr;
}

const char* StateBlockImpl::KindName() const { return TypeName(type_); }

std::string StateBlockImpl::Describe() const { return std::string("state-block ") + KindName(); }

// ---------------------------------------------------------------------------------------------
// Device methods
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) {
  HRESULT hr = D3D_OK;
  // The output is cleared first so that every failure leaves it null.
  if (ppSB) *ppSB = nullptr;
  if (TakeForced("CreateStateBlock", &hr)) {
  } else if (!ppSB || Type < D3DSBT_ALL || Type > D3DSBT_VERTEXSTATE || recording_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    auto* block = new StateBlockImpl(this, Type);
    // A new block holds the device's state as of its creation, taken at once under its mask.
    CopyMasked(state_, block->state, block->mask);
    block->AddRef();
    *ppSB = block;
  }
  JournalCall(hr, "d3d:CreateStateBlock %s", TypeName(Type));
  return hr;
}

HRESULT DeviceImpl::BeginStateBlock() {
  HRESULT hr = D3D_OK;
  if (TakeForced("BeginStateBlock", &hr)) {
  } else if (recording_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // A second BeginStateBlock before EndStateBlock fails. The new block, type 0, starts from the
    // device's default state.
    recording_ = new StateBlockImpl(this, 0);
    recording_->Bind();  // the device's own hold until EndStateBlock
  }
  JournalCall(hr, "d3d:BeginStateBlock");
  return hr;
}

HRESULT DeviceImpl::EndStateBlock(IDirect3DStateBlock9** ppSB) {
  HRESULT hr = D3D_OK;
  if (ppSB) *ppSB = nullptr;
  if (TakeForced("EndStateBlock", &hr)) {
    DropRecording();  // a failed end still ends the recording; what was recorded is lost
  } else if (!ppSB || !recording_) {
    hr = D3DERR_INVALIDCALL;
  } else {
    StateBlockImpl* block = recording_;
    recording_ = nullptr;
    // The caller's reference is added before the device's own hold is dropped, so the block has a
    // holder throughout.
    block->AddRef();
    block->Unbind();
    *ppSB = block;
  }
  JournalCall(hr, "d3d:EndStateBlock");
  return hr;
}

}  // namespace plat::d3d::detail
