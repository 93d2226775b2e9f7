// The device: cooperative level, reset and present, resource creation, render targets and
// scenes, and the pipeline state kept for read-back. The other state families, geometry,
// shaders, drawing and copies live in pipeline.cpp, geometry.cpp, draw.cpp and copies.cpp;
// state blocks in state_blocks.cpp.
//
// Conventions every call follows: a forced result (TakeForced) comes first and does nothing
// else; arguments are checked as Direct3D checks them (D3DERR_INVALIDCALL); a state-setting
// call writes to Target() (the block being recorded, else the live state) and marks the
// recording mask; one JournalCall per call, failures included; read-back (Get*) of state a
// state block can hold fails on a pure device.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"
#include "platform/video.h"

namespace plat::d3d::detail {
namespace {

// Only the four _LOCKABLE depth formats count, and the created depth surfaces take their lockable
// flag from this rather than from any caller argument.
bool IsLockableDepthFormat(D3DFORMAT f) {
  return f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D32F_LOCKABLE || f == D3DFMT_D32_LOCKABLE || f == D3DFMT_S8_LOCKABLE;
}

// v & (v - 1) clears the lowest set bit, so only a single-bit value gives 0: 8 & 7 = 0 passes,
// while 6 & 5 = 4 fails. Zero is rejected explicitly.
bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

// The usage, pool and format rules every kind of texture follows.
bool TextureUsageOk(const Profile& profile, DWORD usage, D3DPOOL pool, D3DRESOURCETYPE type, D3DFORMAT format) {
  // Render-target and depth-stencil usage need the default pool, and dynamic usage is refused for
  // the managed and scratch pools. Scratch accepts any format GetFormatInfo knows, with no device
  // support check. Every other pool asks CheckFormatSupport with only the surface-usage bits.
  const DWORD surfaceUsage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
  if (surfaceUsage && pool != D3DPOOL_DEFAULT) return false;
  if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || pool == D3DPOOL_SCRATCH)) return false;
  if (pool == D3DPOOL_SCRATCH) return GetFormatInfo(format) != nullptr;
  return SUCCEEDED(CheckFormatSupport(profile, surfaceUsage, type, format));
}

// The levels a new texture gets out of a chain of `full`; 0 when the request cannot be met.
UINT TextureLevels(UINT requested, DWORD usage, UINT full) {
  // No level below the first is made (CheckDeviceFormat answers D3DOK_NOAUTOGEN): one level.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) return requested <= 1 ? 1 : 0;
  // A request of 0 takes the full chain. Otherwise the request must not exceed it: with full = 5,
  // a request of 3 gives 3 and a request of 7 gives 0, which the callers turn into
  // D3DERR_INVALIDCALL.
  return requested == 0 ? full : (requested <= full ? requested : 0);
}

const char* WindowWord(const D3DPRESENT_PARAMETERS* pp) { return pp->Windowed ? "windowed" : "fullscreen"; }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  return m;
}

// Row-major product r = a × b. MultiplyTransform passes the new matrix as a and the current one as
// b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// dynamic_cast yields null for any IDirect3DSurface9 this code did not make, so such surfaces fail
// every check that needs a SurfaceImpl.
SurfaceImpl* AsSurface(IDirect3DSurface9* s) { return s ? dynamic_cast<SurfaceImpl*>(s) : nullptr; }

// Bytes of a mip chain (times `faces`) before it exists, for the video-memory check.
size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces) {
  // Each level halves both sides, clamped at 1: for 256x64 with 3 levels, the bytes of 256x64,
  // 128x32 and 64x16 are summed. Cube textures pass faces = 6.
  size_t n = 0;
  for (UINT l = 0; l < levels; ++l) n += SurfaceBytes(format, std::max(1u, width >> l), std::max(1u, height >> l));
  return n * faces;
}

}  // namespace

DeviceImpl::DeviceImpl(Direct3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                       const Profile& profile, const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d),
      adapter_(adapter),
      type_(type),
      focus_(focus),
      behavior_(behavior),
      profile_(profile),
      caps_(CapsFor(profile, adapter, type)),
      pp_(pp) {
  // The device holds a reference on its Direct3D object until LastReleased releases it.
  d3d_->AddRef();
  // i × 257 spreads 0..255 over the whole WORD range (255 × 257 = 65535), giving an identity ramp.
  for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = WORD(i * 257);
  // Software vertex processing runs vs_3_0 with 8192 float constants; hardware has its caps.
  const bool software = (behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
  vsFloatRegisters_ = software ? 8192 : caps_.MaxVertexShaderConst;
  const DWORD psMajor = D3DSHADER_VERSION_MAJOR(caps_.PixelShaderVersion);
  // The pixel-shader constant count follows the major version: 3 or more gives 224, 2 gives 32, 1
  // gives 8, and no shader gives 0. DefaultState sizes psFloat from this.
  psFloatRegisters_ = psMajor >= 3 ? 224 : psMajor == 2 ? 32 : psMajor == 1 ? 8 : 0;
  // The implicit surfaces must exist first, because ResetState binds backBuffers_[0] and
  // autoDepth_ as the initial targets.
  CreateImplicitSurfaces();
  ResetState();
  // Registered here and removed again in LastReleased.
  Config().devices.push_back(this);
  // A GL back end replaces backend_ only when the video mode is not Null and creation succeeds. It
  // draws into the device window, or into the focus window when none was given.
  if (video::Current() != video::Mode::Null)
    if (auto gl = CreateGlBackend(this, pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_)) backend_ = std::move(gl);
}

DeviceImpl::~DeviceImpl() = default;

DeviceImpl* DeviceImpl::From(IDirect3DDevice9* device) { return device ? dynamic_cast<DeviceImpl*>(device) : nullptr; }

Backend& DeviceImpl::BackendOf(IDirect3DDevice9* device) {
  // A device pointer that is null or not a DeviceImpl gets one shared null back end, made on first
  // use.
  static const std::unique_ptr<Backend> none = CreateNullBackend();
  DeviceImpl* d = From(device);
  return d ? d->backend() : *none;
}

// The teardown order matters: recording and target bindings are dropped before the surfaces they
// hold. The display mode is restored and the device unregistered before it deletes itself. d3d_ is
// copied out first, because members are gone after delete this.
void DeviceImpl::LastReleased() {
  JournalCall(D3D_OK, "d3d:DestroyDevice");
  // Every child the application still held kept a reference, so what is left now is bound
  // only or implicit: dropping the bindings frees it.
  DropRecording();
  DestroyImplicitSurfaces();
  state_ = PipelineState{};
  if (!pp_.Windowed) SetFullscreenMode(adapter_, nullptr);
  auto& devices = Config().devices;
  devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
  Direct3D9Impl* d3d = d3d_;
  delete this;
  d3d->Release();
}

// ---------------------------------------------------------------------------------------------
// Implicit surfaces and state
// ---------------------------------------------------------------------------------------------

void DeviceImpl::CreateImplicitSurfaces() {
  // One surface per back buffer, each lockable only when the present flags ask for a lockable back
  // buffer.
  for (UINT i = 0; i < pp_.BackBufferCount; ++i) {
    SurfaceImpl::Params p{SurfaceKind::BackBuffer,
                          pp_.BackBufferWidth,
                          pp_.BackBufferHeight,
                          pp_.BackBufferFormat,
                          D3DPOOL_DEFAULT,
                          D3DUSAGE_RENDERTARGET,
                          pp_.MultiSampleType,
                          pp_.MultiSampleQuality,
                          (pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0};
    backBuffers_.push_back(new SurfaceImpl(this, p));
  }
  if (pp_.EnableAutoDepthStencil) {
    SurfaceImpl::Params p{SurfaceKind::AutoDepthStencil,
                          pp_.BackBufferWidth,
                          pp_.BackBufferHeight,
                          pp_.AutoDepthStencilFormat,
                          D3DPOOL_DEFAULT,
                          D3DUSAGE_DEPTHSTENCIL,
                          pp_.MultiSampleType,
                          pp_.MultiSampleQuality,
                          IsLockableDepthFormat(pp_.AutoDepthStencilFormat)};
    autoDepth_ = new SurfaceImpl(this, p);
  }
}

void DeviceImpl::DestroyImplicitSurfaces() {
  // The slots give up their bindings first; then every implicit surface is destroyed and the lists
  // are emptied.
  for (auto& rt : renderTargets_) BindTarget(rt, nullptr);
  BindTarget(depthStencil_, nullptr);
  for (SurfaceImpl* s : backBuffers_) s->DestroyImplicit();
  backBuffers_.clear();
  if (autoDepth_) autoDepth_->DestroyImplicit();
  autoDepth_ = nullptr;
}

void DeviceImpl::BindTarget(SurfaceImpl*& slot, SurfaceImpl* surface) {
  if (surface) surface->Bind();  // first, so rebinding the same surface never frees it
  // Unbinding the old surface last means a slot never briefly holds a surface whose binding was
  // already dropped.
  SurfaceImpl* old = slot;
  slot = surface;
  if (old) old->Unbind();
}

PipelineState DeviceImpl::DefaultState() const {
  PipelineState s;
  // Render-state defaults depend on whether an automatic depth-stencil surface exists.
  for (DWORD i = 0; i < kRenderStateCount; ++i) s.renderStates[i] = DefaultRenderState(i, pp_.EnableAutoDepthStencil != 0);
  for (DWORD stage = 0; stage < kStageCount; ++stage)
    for (DWORD t = 0; t < kStageStateCount; ++t) s.stageStates[stage][t] = DefaultTextureStageState(stage, t);
  for (auto& sampler : s.samplerStates)
    for (DWORD t = 0; t < kSamplerStateCount; ++t) sampler[t] = DefaultSamplerState(t);
  s.viewport = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.f, 1.f};
  s.scissor = {0, 0, LONG(pp_.BackBufferWidth), LONG(pp_.BackBufferHeight)};
  // Each constant register holds four floats, so 256 registers give 1024 zeros.
  s.vsFloat.assign(vsFloatRegisters_ * 4, 0.f);
  s.psFloat.assign(psFloatRegisters_ * 4, 0.f);
  return s;
}

void DeviceImpl::ResetState() {
  DropRecording();
  state_ = DefaultState();
  // Target 0 becomes the first back buffer, or none when there are no back buffers. Every other
  // target is unbound, and the depth slot gets autoDepth_, which may be null.
  BindTarget(renderTargets_[0], backBuffers_.empty() ? nullptr : backBuffers_[0]);
  for (size_t i = 1; i < renderTargets_.size(); ++i) BindTarget(renderTargets_[i], nullptr);
  BindTarget(depthStencil_, autoDepth_);
  inScene = false;
}

void DeviceImpl::DropRecording() {
  StateBlockImpl* block = recording_;
  recording_ = nullptr;
  // recording_ is cleared before the block's binding is dropped, so nothing sees a half-released
  // block through recording_.
  if (block) block->Unbind();
}

size_t DeviceImpl::LiveDefaultPool() const {
  // Counts only objects that block a reset and that the application still references. Reset fails
  // while this is above 0.
  return size_t(std::count_if(children_.begin(), children_.end(),
                              [](const DeviceChild* c) { return c->BlocksReset() && c->PublicRefs() > 0; }));
}

uint64_t DeviceImpl::DefaultPoolBytes() const {
  uint64_t n = 0;
  for (const DeviceChild* c : children_) n += c->VideoBytes();
  return n;
}

// Only default-pool requests count against profile_.textureMemory. With 64 MiB allowed and 60 MiB
// in use, an 8 MiB request gets D3DERR_OUTOFVIDEOMEMORY.
HRESULT DeviceImpl::CheckNewResource(D3DPOOL pool, size_t bytes) {
  if (pool != D3DPOOL_DEFAULT) return D3D_OK;
  uint64_t used = DefaultPoolBytes();
  return used + bytes > profile_.textureMemory ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::TestCooperativeLevel() {
  HRESULT hr;
  // TakeForced returns true and fills hr when a result has been forced for this call.
  if (!TakeForced("TestCooperativeLevel", &hr)) {
    switch (coop) {
      case CooperativeState::Operational:
        hr = D3D_OK;
        break;
      case CooperativeState::Lost:
        hr = D3DERR_DEVICELOST;
        break;
      case CooperativeState::NotReset:
        hr = D3DERR_DEVICENOTRESET;
        break;
    }
  }
  JournalCall(hr, "d3d:TestCooperativeLevel");
  return hr;
}

UINT DeviceImpl::GetAvailableTextureMem() {
  uint64_t used = DefaultPoolBytes();
  // The free amount is clamped to 0 when usage reaches the limit, and to the UINT maximum because
  // the result is 32-bit.
  uint64_t left = used >= profile_.textureMemory ? 0 : profile_.textureMemory - used;
  return UINT(std::min<uint64_t>(left, 0xFFFFFFFFu));
}

HRESULT DeviceImpl::GetDirect3D(IDirect3D9** ppD3D9) {
  if (!ppD3D9) return D3DERR_INVALIDCALL;
  // The caller receives its own reference, as COM getters give.
  d3d_->AddRef();
  *ppD3D9 = d3d_;
  return D3D_OK;
}

HRESULT DeviceImpl::GetDeviceCaps(D3DCAPS9* pCaps) {
  if (!pCaps) return D3DERR_INVALIDCALL;
  *pCaps = caps_;
  return D3D_OK;
}

HRESULT DeviceImpl::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
  if (iSwapChain != 0 || !pMode) return D3DERR_INVALIDCALL;
  *pMode = CurrentDisplayMode(adapter_);
  return D3D_OK;
}

HRESULT DeviceImpl::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = {adapter_, type_, focus_, behavior_};
  return D3D_OK;
}

HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* pp) {
  char what[64] = "";
  // The journal text is built first, so forced, failed and successful resets log the same
  // description.
  if (pp) std::snprintf(what, sizeof what, " %ux%u %s", pp->BackBufferWidth, pp->BackBufferHeight, WindowWord(pp));
  HRESULT hr;
  if (TakeForced("Reset", &hr)) {
    // A forced result still moves the cooperative state: DEVICELOST makes the device Lost, any
    // other failure makes it NotReset, and success makes it Operational.
    if (hr == D3DERR_DEVICELOST)
      coop = CooperativeState::Lost;
    else
      coop = FAILED(hr) ? CooperativeState::NotReset : CooperativeState::Operational;
    JournalCall(hr, "d3d:Reset%s", what);
    return hr;
  }
  // Validation works on a zeroed copy and writes the adjusted parameters back to the caller's
  // structure, even when validation fails.
  D3DPRESENT_PARAMETERS local{};
  if (!pp) {
    hr = D3DERR_INVALIDCALL;
  } else if (coop == CooperativeState::Lost) {
    hr = D3DERR_DEVICELOST;
  } else if (LiveDefaultPool() > 0) {
    // Default-pool objects and state blocks cannot survive a reset: the application must
    // release them first.
    hr = D3DERR_INVALIDCALL;
  } else {
    local = *pp;
    hr = ValidatePresentParameters(adapter_, type_, profile_, focus_, &local);
    *pp = local;
  }
  if (FAILED(hr)) {
    // A failed reset leaves the device waiting for a good one.
    if (coop == CooperativeState::Operational) coop = CooperativeState::NotReset;
    JournalCall(hr, "d3d:Reset%s", what);
    return hr;
  }
  // The old implicit surfaces were made from the old pp_, so they go before pp_ is replaced. The
  // new ones are made, and ResetState binds them, only after the display mode has changed.
  DestroyImplicitSurfaces();
  pp_ = local;
  if (pp_.Windowed) {
    SetFullscreenMode(adapter_, nullptr);
  } else {
    // The display mode takes the back-buffer size, 60 Hz when no refresh rate was given, and the X
    // variant of an alpha back-buffer format (A8R8G8B8 becomes X8R8G8B8, A1R5G5B5 becomes
    // X1R5G5B5). Other formats are kept.
    D3DDISPLAYMODE mode{pp_.BackBufferWidth, pp_.BackBufferHeight,
                        pp_.FullScreen_RefreshRateInHz ? pp_.FullScreen_RefreshRateInHz : 60,
                        pp_.BackBufferFormat == D3DFMT_A8R8G8B8   ? D3DFMT_X8R8G8B8
                        : pp_.BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                  : pp_.BackBufferFormat};
    SetFullscreenMode(adapter_, &mode);
  }
  CreateImplicitSurfaces();
  ResetState();
  backend_->Reset();
  coop = CooperativeState::Operational;
  JournalCall(D3D_OK, "d3d:Reset%s", what);
  return D3D_OK;
}

HRESULT DeviceImpl::Present(const RECT*, const RECT*, HWND, const void*) {
  HRESULT hr;
  // The rectangles and window arguments are ignored. A device that is not Operational reports
  // DEVICELOST, and a present inside BeginScene/EndScene is refused.
  if (!TakeForced("Present", &hr)) {
    if (coop != CooperativeState::Operational)
      hr = D3DERR_DEVICELOST;
    else if (inScene)
      hr = D3DERR_INVALIDCALL;
    else {
      hr = D3D_OK;
      ++presentCount;
      backend_->Present();
    }
  }
  JournalCall(hr, "d3d:Present");
  return hr;
}

HRESULT DeviceImpl::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** pp) {
  HRESULT hr;
  if (TakeForced("GetBackBuffer", &hr)) return hr;
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  // Only swap chain 0 exists; iBackBuffer must be below BackBufferCount.
  if (iSwapChain != 0 || iBackBuffer >= backBuffers_.size()) return D3DERR_INVALIDCALL;
  backBuffers_[iBackBuffer]->AddRef();
  *pp = backBuffers_[iBackBuffer];
  return D3D_OK;
}

HRESULT DeviceImpl::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* s) {
  if (iSwapChain != 0 || !s) return D3DERR_INVALIDCALL;
  s->InVBlank = FALSE;
  s->ScanLine = 0;
  return D3D_OK;
}

void DeviceImpl::SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) {
  // Bad arguments are ignored silently and not journalled, because the call returns nothing.
  if (iSwapChain != 0 || !pRamp) return;
  gamma_ = *pRamp;
  JournalCall(D3D_OK, "d3d:SetGammaRamp %u", unsigned(Flags));
}

void DeviceImpl::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) {
  if (iSwapChain == 0 && pRamp) *pRamp = gamma_;
}

// ---------------------------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  UINT levels = 0;
  // Checks run in order: forced result, arguments (a shared handle is always refused), usage and
  // pool, size and power-of-two caps (skipped for scratch), mip levels, then video memory.
  if (TakeForced("CreateTexture", &hr)) {
  } else if (!ppTexture || pSharedHandle || Width == 0 || Height == 0 || Width > kMaxSurfaceSize ||
             Height > kMaxSurfaceSize || Pool > D3DPOOL_SCRATCH) {
    hr = D3DERR_INVALIDCALL;
  } else if (!TextureUsageOk(profile_, Usage, Pool, D3DRTYPE_TEXTURE, Format)) {
    hr = D3DERR_INVALIDCALL;
  } else if (Pool != D3DPOOL_SCRATCH &&
             (Width > caps_.MaxTextureWidth || Height > caps_.MaxTextureHeight ||
              ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps_.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
               (!IsPow2(Width) || !IsPow2(Height))))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    levels = TextureLevels(Levels, Usage, FullMipCount(Width, Height));
    if (levels == 0)
      hr = D3DERR_INVALIDCALL;
    else
      hr = CheckNewResource(Pool, ChainBytes(Format, Width, Height, levels, 1));
  }
  // The output is cleared whenever it is non-null, so every failure returns null.
  if (ppTexture) *ppTexture = nullptr;
  // levels stays 0 on a forced result, so a forced success creates nothing and leaves the output
  // null.
  if (SUCCEEDED(hr) && levels) {
    auto* t = new TextureImpl(this, Width, Height, levels, Usage, Format, Pool);
    // The new object is handed out with a reference owned by the caller.
    t->AddRef();
    *ppTexture = t;
  }
  JournalCall(hr, "d3d:CreateTexture %ux%u %s pool=%u", Width, Height, FormatName(Format), unsigned(Pool));
  return hr;
}

HRESULT DeviceImpl::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  UINT levels = 0;
  if (TakeForced("CreateCubeTexture", &hr)) {
  } else if (!ppCubeTexture || pSharedHandle || EdgeLength == 0 || EdgeLength > kMaxSurfaceSize ||
             Pool > D3DPOOL_SCRATCH ||
             !(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) {
    hr = D3DERR_INVALIDCALL;
  } else if (!TextureUsageOk(profile_, Usage, Pool, D3DRTYPE_CUBETEXTURE, Format)) {
    hr = D3DERR_INVALIDCALL;
  } else if (Pool != D3DPOOL_SCRATCH &&
             (EdgeLength > caps_.MaxTextureWidth ||
              ((caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !IsPow2(EdgeLength)))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    levels = TextureLevels(Levels, Usage, FullMipCount(EdgeLength, EdgeLength));
    if (levels == 0)
      hr = D3DERR_INVALIDCALL;
    else
      hr = CheckNewResource(Pool, ChainBytes(Format, EdgeLength, EdgeLength, levels, 6));
  }
  if (ppCubeTexture) *ppCubeTexture = nullptr;
  if (SUCCEEDED(hr) && levels) {
    auto* t = new CubeTextureImpl(this, EdgeLength, levels, Usage, Format, Pool);
    t->AddRef();
    *ppCubeTexture = t;
  }
  JournalCall(hr, "d3d:CreateCubeTexture %ux%u %s pool=%u", EdgeLength, EdgeLength, FormatName(Format),
              unsigned(Pool));
  return hr;
}

HRESULT DeviceImpl::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                       DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                       HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  DWORD levels = 0;
  if (TakeForced("CreateRenderTarget", &hr)) {
  } else if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || Width > kMaxSurfaceSize ||
             Height > kMaxSurfaceSize ||
             FAILED(CheckFormatSupport(profile_, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, Format))) {
    hr = D3DERR_INVALIDCALL;
  } else if (MultiSample != D3DMULTISAMPLE_NONE &&
             (FAILED(CheckMultiSampleSupport(profile_, Format, MultiSample, &levels)) ||
              MultisampleQuality >= levels || Lockable)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    hr = CheckNewResource(D3DPOOL_DEFAULT, SurfaceBytes(Format, Width, Height));
  }
  if (ppSurface) *ppSurface = nullptr;
  if (SUCCEEDED(hr)) {
    SurfaceImpl::Params p{SurfaceKind::RenderTarget, Width, Height, Format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                          MultiSample, MultisampleQuality, Lockable != 0};
    auto* s = new SurfaceImpl(this, p);
    s->AddRef();
    *ppSurface = s;
  }
  JournalCall(hr, "d3d:CreateRenderTarget %ux%u %s pool=0", Width, Height, FormatName(Format));
  return hr;
}

HRESULT DeviceImpl::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                              D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL,
                                              IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  DWORD levels = 0;
  if (TakeForced("CreateDepthStencilSurface", &hr)) {
  } else if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || Width > kMaxSurfaceSize ||
             Height > kMaxSurfaceSize ||
             FAILED(CheckFormatSupport(profile_, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, Format))) {
    hr = D3DERR_INVALIDCALL;
  } else if (MultiSample != D3DMULTISAMPLE_NONE &&
             (FAILED(CheckMultiSampleSupport(profile_, Format, MultiSample, &levels)) ||
              MultisampleQuality >= levels)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    hr = CheckNewResource(D3DPOOL_DEFAULT, SurfaceBytes(Format, Width, Height));
  }
  if (ppSurface) *ppSurface = nullptr;
  if (SUCCEEDED(hr)) {
    // The Lockable argument is ignored here; lockability comes from the format alone.
    SurfaceImpl::Params p{SurfaceKind::DepthStencil, Width, Height, Format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                          MultiSample, MultisampleQuality, IsLockableDepthFormat(Format)};
    auto* s = new SurfaceImpl(this, p);
    s->AddRef();
    *ppSurface = s;
  }
  JournalCall(hr, "d3d:CreateDepthStencilSurface %ux%u %s pool=0", Width, Height, FormatName(Format));
  return hr;
}

HRESULT DeviceImpl::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  if (TakeForced("CreateOffscreenPlainSurface", &hr)) {
  } else if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || Width > kMaxSurfaceSize ||
             Height > kMaxSurfaceSize || Pool == D3DPOOL_MANAGED ||
             Pool > D3DPOOL_SCRATCH) {
    hr = D3DERR_INVALIDCALL;
  } else if (Pool == D3DPOOL_SCRATCH ? !GetFormatInfo(Format)
                                     : FAILED(CheckFormatSupport(profile_, 0, D3DRTYPE_SURFACE, Format))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    hr = CheckNewResource(Pool, SurfaceBytes(Format, Width, Height));
  }
  if (ppSurface) *ppSurface = nullptr;
  if (SUCCEEDED(hr)) {
    // Offscreen plain surfaces are always created lockable.
    SurfaceImpl::Params p{SurfaceKind::OffscreenPlain, Width, Height, Format, Pool, 0, D3DMULTISAMPLE_NONE, 0, true};
    auto* s = new SurfaceImpl(this, p);
    s->AddRef();
    *ppSurface = s;
  }
  JournalCall(hr, "d3d:CreateOffscreenPlainSurface %ux%u %s pool=%u", Width, Height, FormatName(Format),
              unsigned(Pool));
  return hr;
}

HRESULT DeviceImpl::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
  SurfaceImpl* src = AsSurface(pRenderTarget);
  SurfaceImpl* dst = AsSurface(pDestSurface);
  D3DSURFACE_DESC sd, dd;
  if (!src || !dst || src == dst || FAILED(src->GetDesc(&sd)) || FAILED(dst->GetDesc(&dd))) return D3DERR_INVALIDCALL;
  // The source must be a non-multisampled render target, and the destination a system-memory
  // surface of the same size and format.
  if (!src->IsRenderTarget() || sd.MultiSampleType != D3DMULTISAMPLE_NONE || dd.Pool != D3DPOOL_SYSTEMMEM ||
      sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format)
    return D3DERR_INVALIDCALL;
  // The back end first writes its pixels into the source memory, so the copy sees what was drawn.
  backend_->ReadBack(src);
  UINT bytes = 0;
  // A surface of one uniform pixel is passed on as that pixel rather than copied byte by byte.
  if (const BYTE* pixel = src->UniformPixel(&bytes))
    dst->SetUniform(pixel, bytes);
  else
    std::memcpy(dst->bitsForOverwrite(), src->bits(), dst->Bytes());
  // The version bump marks the destination contents as changed.
  ++dst->version;
  return D3D_OK;
}

HRESULT DeviceImpl::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
  SurfaceImpl* s = AsSurface(pSurface);
  // Only default-pool render targets and offscreen plain surfaces can be filled. A format
  // PackColor cannot write (compressed, depth, video) is refused.
  if (!s || s->pool() != D3DPOOL_DEFAULT || !(s->IsRenderTarget() || s->kind() == SurfaceKind::OffscreenPlain))
    return D3DERR_INVALIDCALL;
  BYTE pixel[16];
  UINT bytes = PackColor(s->format(), color, pixel);
  if (!bytes) return D3DERR_INVALIDCALL;
  RECT r = pRect ? *pRect : RECT{0, 0, LONG(s->width()), LONG(s->height())};
  // Pixels held by the back end are filled there. Otherwise the memory is filled directly and the
  // version is bumped so later readers see the change.
  if (backend_->OwnsPixels(s)) {
    backend_->ColorFill(s, r, color);
  } else {
    s->Fill(r, pixel, bytes);
    ++s->version;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Targets and scenes
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::SetRenderTarget(DWORD index, IDirect3DSurface9* pRenderTarget) {
  SurfaceImpl* s = AsSurface(pRenderTarget);
  HRESULT hr = D3D_OK;
  if (TakeForced("SetRenderTarget", &hr)) {
  } else if (index >= caps_.NumSimultaneousRTs || index >= renderTargets_.size() || (index == 0 && !pRenderTarget) ||
      (pRenderTarget && (!s || !s->IsRenderTarget() || s->device() != this))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    BindTarget(renderTargets_[index], s);
    // A new first target brings a viewport and a scissor rectangle covering all of it.
    if (index == 0) {
      state_.viewport = {0, 0, s->width(), s->height(), 0.f, 1.f};
      state_.scissor = {0, 0, LONG(s->width()), LONG(s->height())};
    }
  }
  JournalCall(hr, "d3d:SetRenderTarget %u", unsigned(index));
  return hr;
}

HRESULT DeviceImpl::GetRenderTarget(DWORD index, IDirect3DSurface9** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  if (index >= caps_.NumSimultaneousRTs || index >= renderTargets_.size()) return D3DERR_INVALIDCALL;
  // An empty slot is reported as D3DERR_NOTFOUND with a null output.
  if (!renderTargets_[index]) return D3DERR_NOTFOUND;
  renderTargets_[index]->AddRef();
  *pp = renderTargets_[index];
  return D3D_OK;
}

HRESULT DeviceImpl::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
  SurfaceImpl* s = AsSurface(pNewZStencil);
  HRESULT hr = D3D_OK;
  // Null unbinds the depth surface. Otherwise the surface must be a depth-stencil surface of this
  // device.
  if (pNewZStencil && (!s || !s->IsDepthStencil() || s->device() != this))
    hr = D3DERR_INVALIDCALL;
  else
    BindTarget(depthStencil_, s);
  JournalCall(hr, "d3d:SetDepthStencilSurface");
  return hr;
}

HRESULT DeviceImpl::GetDepthStencilSurface(IDirect3DSurface9** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  if (!depthStencil_) return D3DERR_NOTFOUND;
  depthStencil_->AddRef();
  *pp = depthStencil_;
  return D3D_OK;
}

HRESULT DeviceImpl::BeginScene() {
  HRESULT hr;
  if (!TakeForced("BeginScene", &hr)) {
    // Scenes do not nest: a second BeginScene, or an EndScene outside a scene, is refused.
    if (inScene) {
      hr = D3DERR_INVALIDCALL;
    } else {
      hr = D3D_OK;
      inScene = true;
    }
  }
  JournalCall(hr, "d3d:BeginScene");
  return hr;
}

HRESULT DeviceImpl::EndScene() {
  HRESULT hr;
  if (!TakeForced("EndScene", &hr)) {
    if (!inScene) {
      hr = D3DERR_INVALIDCALL;
    } else {
      hr = D3D_OK;
      inScene = false;
    }
  }
  JournalCall(hr, "d3d:EndScene");
  return hr;
}

HRESULT DeviceImpl::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
  HRESULT hr = D3D_OK;
  const FormatInfo* depthInfo = depthStencil_ ? GetFormatInfo(depthStencil_->format()) : nullptr;
  if (TakeForced("Clear", &hr)) {
  } else if ((Count != 0) != (pRects != nullptr)) {
    hr = D3DERR_INVALIDCALL;
  } else if ((Flags & D3DCLEAR_TARGET) && !renderTargets_[0]) {
    hr = D3DERR_INVALIDCALL;
  } else if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) {
    hr = D3DERR_INVALIDCALL;
  } else if ((Flags & D3DCLEAR_STENCIL) && (!depthInfo || depthInfo->stencilBits == 0)) {
    hr = D3DERR_INVALIDCALL;
  } else if ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.f && Z <= 1.f)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    const D3DVIEWPORT9& vp = state_.viewport;
    // The viewport becomes a RECT with exclusive right and bottom edges.
    const RECT view{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    std::vector<RECT> rects;
    if (Count == 0) {
      rects.push_back(view);
    } else {
      for (DWORD i = 0; i < Count; ++i) {
        // Each rectangle is clipped to the viewport, and empty results are dropped: with a 640x480
        // viewport at 0,0, (-10,-10,100,100) becomes (0,0,100,100). When every rectangle clips
        // away, nothing is filled.
        RECT r{std::max(pRects[i].x1, view.left), std::max(pRects[i].y1, view.top),
               std::min(pRects[i].x2, view.right), std::min(pRects[i].y2, view.bottom)};
        if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
      }
    }
    // The back end clears the colour targets whose pixels it holds (their memory is read back from
    // it before anyone sees it). Depth is never read back, so its memory is cleared always; a
    // whole clear costs nothing until the memory is asked for.
    if (Flags & D3DCLEAR_TARGET) {
      for (SurfaceImpl* rt : renderTargets_) {
        if (!rt || backend_->OwnsPixels(rt)) continue;
        BYTE pixel[16];
        UINT bytes = PackColor(rt->format(), Color, pixel);
        for (const RECT& r : rects) rt->Fill(r, pixel, bytes);
      }
    }
    if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
      for (const RECT& r : rects)
        depthStencil_->FillDepthStencil(r, Flags & D3DCLEAR_ZBUFFER, Z, Flags & D3DCLEAR_STENCIL, Stencil);
    // The back end sees the same clipped list and flags for the pixels it holds.
    backend_->Clear(rects, Flags, Color, Z, Stencil);
  }
  JournalCall(hr, "d3d:Clear 0x%X 0x%08X %g %u", unsigned(Flags), unsigned(Color), double(Z), unsigned(Stencil));
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Pipeline state
// ---------------------------------------------------------------------------------------------

HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetTransform", &hr)) {
  } else if (!pMatrix) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // Target() is the block being recorded, or the live state when nothing is recording; the mask
    // records which transform was set.
    Target().transforms[State] = *pMatrix;
    if (StateMask* m = Recording()) m->transforms.insert(State);
  }
  JournalCall(hr, "d3d:SetTransform %u", unsigned(State));
  return hr;
}

HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
  // A pure device keeps no state for the application to read back.
  if (!pMatrix || IsPure()) return D3DERR_INVALIDCALL;
  auto it = state_.transforms.find(State);
  *pMatrix = it == state_.transforms.end() ? Identity() : it->second;
  return D3D_OK;
}

HRESULT DeviceImpl::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
  if (!pMatrix) return D3DERR_INVALIDCALL;
  auto it = state_.transforms.find(State);
  // The current matrix is read from the live state, with identity when unset, and the new one is
  // multiplied on its left.
  const D3DMATRIX current = it == state_.transforms.end() ? Identity() : it->second;
  Target().transforms[State] = Multiply(*pMatrix, current);
  if (StateMask* m = Recording()) m->transforms.insert(State);
  JournalCall(D3D_OK, "d3d:MultiplyTransform %u", unsigned(State));
  return D3D_OK;
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT9* vp) {
  HRESULT hr = D3D_OK;
  SurfaceImpl* rt = renderTargets_[0];
  if (TakeForced("SetViewport", &hr)) {
  } else if (!vp || !rt || uint64_t(vp->X) + vp->Width > rt->width() || uint64_t(vp->Y) + vp->Height > rt->height()) {
    hr = D3DERR_INVALIDCALL;  // a viewport must lie inside the render target
  } else {
    Target().viewport = *vp;
    if (StateMask* m = Recording()) m->viewport = true;
  }
  if (vp)
    JournalCall(hr, "d3d:SetViewport %u %u %u %u", unsigned(vp->X), unsigned(vp->Y), unsigned(vp->Width),
                unsigned(vp->Height));
  else
    JournalCall(hr, "d3d:SetViewport");
  return hr;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT9* pViewport) {
  if (!pViewport) return D3DERR_INVALIDCALL;
  *pViewport = state_.viewport;
  return D3D_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetRenderState", &hr)) {
  } else if (State >= state_.renderStates.size()) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().renderStates[State] = Value;
    if (StateMask* m = Recording()) m->renderStates.set(State);
  }
  JournalCall(hr, "d3d:SetRenderState %u 0x%X", unsigned(State), unsigned(Value));
  return hr;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
  HRESULT hr;
  // A forced result comes before the argument and pure-device checks.
  if (TakeForced("GetRenderState", &hr)) return hr;
  if (!pValue || IsPure() || State >= state_.renderStates.size()) return D3DERR_INVALIDCALL;
  *pValue = state_.renderStates[State];
  return D3D_OK;
}

}  // namespace plat::d3d::detail
