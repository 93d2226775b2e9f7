/*
 * Holds the process-wide configuration of the headless Direct3D 9 layer and the test hooks that
 * read or change it. A lazily built ConfigState is shared by everything here. It holds the
 * adapters, per-adapter full-screen flags and modes, forced results, live devices and the
 * client-size provider. Adapter setters ignore out-of-range ordinals instead of failing. Forced
 * results sit in a map keyed by method name: TakeForcedLookup consumes them, and g_anyForced
 * mirrors whether any remain. CapsFor turns a Profile into a D3DCAPS9, and the device queries
 * resolve their argument through DeviceImpl::From, returning neutral values when it is not a known
 * device.
 */
#include "platform/d3d9/config.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/d3d9/back_buffer_limit.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/ddraw.h"
#include "platform/d3d9/internal.h"
#include "platform/journal.h"

namespace plat::d3d {
namespace detail {

// Returns the single shared state, built on first use with one standard adapter.
ConfigState& Config() {
  static ConfigState* s = [] {
    auto* c = new ConfigState;  // never destroyed: devices may be released during exit
    // adapters, fullscreen and fullscreenMode are parallel vectors indexed by adapter ordinal;
    // they start with one entry each, and SetAdapters resizes all three together, since
    // CurrentDisplayMode and SetFullscreenMode index the flag vectors after checking the bound
    // against adapters only.
    c->adapters.push_back(Adapter::Standard(0));
    c->fullscreen.assign(1, false);
    c->fullscreenMode.assign(1, D3DDISPLAYMODE{});
    return c;
  }();
  return *s;
}

// Kept equal to !forced.empty() by every function here that changes the map.
bool g_anyForced = false;

// Returns true and writes the stored HRESULT when `method` has a forced entry; calls made while
// InInternalCalls() is true never consume one.
bool TakeForcedLookup(const char* method, HRESULT* hr) {
  auto& forced = Config().forced;
  if (forced.empty() || InInternalCalls()) return false;
  auto it = forced.find(method);
  if (it == forced.end()) return false;
  *hr = it->second.hr;
  // A positive count is decremented and the entry erased when it reaches zero: count 2 answers two
  // calls, and the third finds nothing. A negative count is never decremented, so it answers every
  // call until cleared.
  if (it->second.remaining > 0 && --it->second.remaining == 0) forced.erase(it);
  g_anyForced = !forced.empty();
  return true;
}

namespace {
// Formats into a 512-byte buffer, so longer text is truncated by vsnprintf; a failing HRESULT is
// appended in hex after the formatted text.
void JournalCallV(HRESULT hr, const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  if (FAILED(hr))
    plat::Journal("%s -> 0x%08X", buf, (unsigned)hr);
  else
    plat::Journal("%s", buf);
}
}  // namespace

// Unlike JournalCall, formats and journals without checking JournalEnabled or InInternalCalls.
void JournalCallRecord(HRESULT hr, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  JournalCallV(hr, fmt, ap);
  va_end(ap);
}

#if !(defined(__GNUC__) && !defined(__clang__))
void JournalCall(HRESULT hr, const char* fmt, ...) {
  // Returns before any formatting when journaling is off or during internal calls, so D3DX
  // objects' own device calls leave no entry.
  if (!plat::JournalEnabled() || InInternalCalls()) return;
  va_list ap;
  va_start(ap, fmt);
  JournalCallV(hr, fmt, ap);
  va_end(ap);
}
#endif

// nullptr for an ordinal past the end of the adapter list.
const Adapter* AdapterAt(UINT adapter) {
  const auto& a = Config().adapters;
  return adapter < a.size() ? &a[adapter] : nullptr;
}

// Unknown adapter gives a zeroed mode; otherwise the stored full-screen mode while the adapter's
// flag is set, else its desktop mode.
D3DDISPLAYMODE CurrentDisplayMode(UINT adapter) {
  ConfigState& c = Config();
  if (adapter >= c.adapters.size()) return D3DDISPLAYMODE{};
  if (c.fullscreen[adapter]) return c.fullscreenMode[adapter];
  return c.adapters[adapter].desktop;
}

void SetFullscreenMode(UINT adapter, const D3DDISPLAYMODE* mode) {
  ConfigState& c = Config();
  if (adapter >= c.adapters.size()) return;
  // A null mode only clears the flag; the last stored full-screen mode stays, but
  // CurrentDisplayMode ignores it while the flag is false.
  c.fullscreen[adapter] = mode != nullptr;
  if (mode) c.fullscreenMode[adapter] = *mode;
}

}  // namespace detail

using detail::Config;
using detail::DeviceImpl;

// ---------------------------------------------------------------------------------------------
// Profiles and capabilities
// ---------------------------------------------------------------------------------------------

Profile Profile::Modern() { return Profile{}; }

// Starts from the Modern defaults and changes only the fields below; 128ull << 20 is 134217728
// bytes.
Profile Profile::ShaderModel2() {
  Profile p;
  p.name = "sm2";
  p.vertexShaderVersion = D3DVS_VERSION(2, 0);
  p.pixelShaderVersion = D3DPS_VERSION(2, 0);
  p.maxTextureWidth = p.maxTextureHeight = 2048;
  p.numSimultaneousRTs = 1;
  p.floatBlending = false;
  p.floatFiltering = false;
  p.floatCubeRenderTargets = false;
  p.textureMemory = 128ull << 20;
  return p;
}

// Shader versions of 0 make CapsFor report zero shader constants, declaration types, shader
// instruction counts and shader-2.0 capability records.
Profile Profile::FixedFunction() {
  Profile p;
  p.name = "fixed";
  p.vertexShaderVersion = 0;
  p.pixelShaderVersion = 0;
  p.hardwareTransformAndLight = false;
  p.pureDevice = false;
  p.maxTextureWidth = p.maxTextureHeight = 2048;
  p.pow2TexturesOnly = true;
  p.maxAnisotropy = 1;
  p.maxSimultaneousTextures = 4;
  p.numSimultaneousRTs = 1;
  p.cubeRenderTargets = false;
  p.floatTextures = p.floatRenderTargets = p.floatCubeRenderTargets = false;
  p.floatBlending = p.floatFiltering = false;
  p.twoSidedStencil = false;
  p.mixedDepthBitDepths = false;
  p.bumpEnvMapLuminance = false;
  p.textureMemory = 64ull << 20;
  // An empty list leaves this profile with no multisample types.
  p.multiSampleTypes.clear();
  p.nonMaskableQualityLevels = 0;
  return p;
}

D3DCAPS9 CapsFor(const Profile& p, UINT adapter, D3DDEVTYPE type) {
  const DWORD vsMajor = D3DSHADER_VERSION_MAJOR(p.vertexShaderVersion);
  const DWORD psMajor = D3DSHADER_VERSION_MAJOR(p.pixelShaderVersion);
  // Shader-model-3 features need both majors at 3 or more: vs 3.0 with ps 2.0 gives sm3 false, so
  // PS20Caps takes the 2.0 record and MaxPShaderInstructionsExecuted is 96, while
  // MaxVertexShader30InstructionSlots is still 32768.
  const bool sm3 = vsMajor >= 3 && psMajor >= 3;
  const bool aniso = p.maxAnisotropy > 1;

  // Value-initialised, so every field not assigned below reports 0.
  D3DCAPS9 c{};
  c.DeviceType = type;
  c.AdapterOrdinal = adapter;
  c.Caps = D3DCAPS_READ_SCANLINE;
  // No automatic mip maps: a texture made with D3DUSAGE_AUTOGENMIPMAP keeps its one level, as
  // CheckDeviceFormat says (D3DOK_NOAUTOGEN).
  c.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
  if (p.fullscreenGamma) c.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
  c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                            D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
  c.CursorCaps = D3DCURSORCAPS_COLOR;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
              D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_TEXTURENONLOCALVIDMEM | D3DDEVCAPS_DRAWPRIMITIVES2 |
              D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
  if (p.hardwareTransformAndLight) {
    c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    if (p.pureDevice) c.DevCaps |= D3DDEVCAPS_PUREDEVICE;
  }
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPPLANESCALEDPOINTS |
                        D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
  if (psMajor >= 2)
    c.PrimitiveMiscCaps |= D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_PERSTAGECONSTANT |
                           D3DPMISCCAPS_FOGANDSPECULARALPHA | D3DPMISCCAPS_SEPARATEALPHABLEND;
  if (sm3)
    c.PrimitiveMiscCaps |= D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING |
                           D3DPMISCCAPS_FOGVERTEXCLAMPED;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG |
                 D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST |
                 D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_MULTISAMPLE_TOGGLE;
  if (aniso) c.RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  // The two BOTH factors set the source and destination factors together: a source factor only.
  c.SrcBlendCaps = 0x3FFF;
  c.DestBlendCaps = c.SrcBlendCaps & ~DWORD(D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA);
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                D3DPSHADECAPS_FOGGOURAUD;
  // No volume textures: the device has no way to make one (CheckDeviceFormat refuses them), as
  // many cards of the time did without them.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                  D3DPTEXTURECAPS_MIPMAP;
  if (p.cubeTextures) c.TextureCaps |= D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  if (p.pow2TexturesOnly) c.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_CUBEMAP_POW2;
  DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                  D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  if (aniso) filters |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.TextureFilterCaps = c.CubeTextureFilterCaps = filters;
  c.TextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
      D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
               D3DLINECAPS_FOG | D3DLINECAPS_ANTIALIAS;
  c.MaxTextureWidth = p.maxTextureWidth;
  c.MaxTextureHeight = p.maxTextureHeight;
  c.MaxTextureRepeat = 8192;
  // The aspect-ratio limit equals the maximum width, 4096 for Modern and 2048 for the other two
  // profiles.
  c.MaxTextureAspectRatio = p.maxTextureWidth;
  c.MaxAnisotropy = p.maxAnisotropy;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -16384.f;
  c.GuardBandRight = c.GuardBandBottom = 16384.f;
  c.ExtentsAdjust = 0.f;
  // Without stencil formats StencilCaps stays 0, and two-sided stencil is only added on top of
  // stencil support.
  if (p.stencil) {
    c.StencilCaps = 0xFF;
    if (p.twoSidedStencil) c.StencilCaps |= D3DSTENCILCAPS_TWOSIDED;
  }
  c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c.TextureOpCaps = 0x03FFFFFF;
  // Both bump-map texture ops are cleared out of the full operation mask when the profile lacks
  // them.
  if (!p.bumpEnvMap) c.TextureOpCaps &= ~DWORD(D3DTEXOPCAPS_BUMPENVMAP);
  if (!p.bumpEnvMapLuminance) c.TextureOpCaps &= ~DWORD(D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = p.maxSimultaneousTextures;
  // Without hardware T&L VertexProcessingCaps stays 0.
  if (p.hardwareTransformAndLight)
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  c.MaxActiveLights = p.maxActiveLights;
  c.MaxUserClipPlanes = 6;
  // One matrix: no vertex blending (ValidateDevice refuses the states that ask for it), as on many
  // cards of the time; skinned meshes blend in vertex shaders.
  c.MaxVertexBlendMatrices = 1;
  c.MaxVertexBlendMatrixIndex = 0;
  c.MaxPointSize = 64.f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 16;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = p.vertexShaderVersion;
  // 256 constants for vs 2.0 or later, 96 for vs 1.x, none without vertex shaders.
  c.MaxVertexShaderConst = vsMajor >= 2 ? 256 : (vsMajor >= 1 ? 96 : 0);
  c.PixelShaderVersion = p.pixelShaderVersion;
  c.PixelShader1xMaxValue = psMajor >= 1 ? 65504.f : 0.f;
  c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
               D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
  c.MasterAdapterOrdinal = adapter;
  c.AdapterOrdinalInGroup = 0;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = vsMajor >= 2 ? 0x3FF : 0;
  c.NumSimultaneousRTs = p.numSimultaneousRTs;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                            D3DPTFILTERCAPS_MAGFLINEAR;
  // The shader-2.0 capability records stay zeroed below shader model 2; sm3 chooses the larger
  // record.
  if (vsMajor >= 2) c.VS20Caps = sm3 ? D3DVSHADERCAPS2_0{D3DVS20CAPS_PREDICATION, 24, 32, 4} : D3DVSHADERCAPS2_0{0, 0, 12, 1};
  if (psMajor >= 2)
    c.PS20Caps = sm3 ? D3DPSHADERCAPS2_0{0x1F, 24, 32, 4, 512} : D3DPSHADERCAPS2_0{0, 0, 12, 0, 96};
  if (sm3) c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  c.MaxVShaderInstructionsExecuted = vsMajor >= 2 ? 65535 : 0;
  c.MaxPShaderInstructionsExecuted = sm3 ? 65535 : (psMajor >= 2 ? 96 : 0);
  c.MaxVertexShader30InstructionSlots = vsMajor >= 3 ? 32768 : 0;
  c.MaxPixelShader30InstructionSlots = psMajor >= 3 ? 32768 : 0;
  // Runs last so the profile's hook can override any value set above.
  if (p.adjustCaps) p.adjustCaps(c);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Adapters
// ---------------------------------------------------------------------------------------------

std::vector<D3DDISPLAYMODE> StandardModes(UINT maxWidth, UINT maxHeight) {
  static const UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                                   {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1440, 900},
                                   {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}};
  std::vector<D3DDISPLAYMODE> modes;
  // Every fitting size in X8R8G8B8 comes before any R5G6B5 mode, which is the enumeration order.
  // StandardModes(1280, 1024) keeps the 8 sizes up to 1280x1024 (1360x768 is too wide), giving 16
  // modes.
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (const auto& s : kSizes)
      if (s[0] <= maxWidth && s[1] <= maxHeight) modes.push_back({s[0], s[1], 60, f});
  return modes;
}

// The default desktop is 1920x1080, so 1600x1200 and 1920x1200 are excluded: 13 sizes, 26 modes.
Adapter Adapter::Standard(UINT ordinal) {
  Adapter a;
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%u", ordinal + 1);
  a.deviceName = name;
  // Only the last GUID byte changes, so adapters with different ordinals report different
  // identifiers.
  a.deviceIdentifier.Data4[7] = BYTE(ordinal + 1);
  a.modes = StandardModes(a.desktop.Width, a.desktop.Height);
  return a;
}

// Replaces every adapter and clears all full-screen state. An empty list is accepted, after which
// every adapter lookup here fails.
void SetAdapters(const std::vector<Adapter>& adapters) {
  auto& c = Config();
  c.adapters = adapters;
  c.fullscreen.assign(adapters.size(), false);
  c.fullscreenMode.assign(adapters.size(), D3DDISPLAYMODE{});
}

const std::vector<Adapter>& Adapters() { return Config().adapters; }

// Only adapters present now change; a later SetAdapters brings in the profiles carried by the new
// Adapter values.
void SetProfile(const Profile& profile) {
  for (Adapter& a : Config().adapters) a.profile = profile;
}

void SetAdapterProfile(UINT adapter, const Profile& profile) {
  auto& a = Config().adapters;
  if (adapter < a.size()) a[adapter].profile = profile;
}

void SetDesktopMode(UINT adapter, const D3DDISPLAYMODE& mode) {
  auto& a = Config().adapters;
  if (adapter < a.size()) a[adapter].desktop = mode;
}

void SetDesktopFormat(UINT adapter, D3DFORMAT format) {
  auto& a = Config().adapters;
  if (adapter < a.size()) a[adapter].desktop.Format = format;
}

// A zero size is ignored; the desktop keeps its format and refresh rate. For 1366x768 the standard
// list keeps 5 sizes per format (1152x864 and 1280x800 are too tall), and 1366x768 is then added
// in both formats, giving 12 modes.
void UseWindowSystemDesktop(UINT adapter, UINT width, UINT height) {
  auto& a = Config().adapters;
  if (adapter >= a.size() || width == 0 || height == 0) return;
  Adapter& ad = a[adapter];
  ad.desktop.Width = width;
  ad.desktop.Height = height;
  ad.modes = StandardModes(width, height);
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    const bool listed = std::any_of(ad.modes.begin(), ad.modes.end(), [&](const D3DDISPLAYMODE& m) {
      return m.Width == width && m.Height == height && m.Format == f;
    });
    // The desktop size is added only where the standard list lacks it, so a standard desktop size
    // such as 1920x1080 is not listed twice.
    if (!listed) ad.modes.push_back({width, height, ad.desktop.RefreshRate, f});
  }
}

// Passing nullptr removes the provider, as ResetConfiguration does.
void SetClientSizeProvider(std::function<bool(HWND, UINT*, UINT*)> provider) {
  Config().clientSize = std::move(provider);
}

// ---------------------------------------------------------------------------------------------
// Forcing
// ---------------------------------------------------------------------------------------------

void ForceResult(const std::string& method, HRESULT hr, int count) {
  // Count 0 removes the entry. Any other count replaces an existing entry for the method, so a
  // second ForceResult does not add to the first; negative counts are stored as given.
  auto& forced = Config().forced;
  if (count == 0)
    forced.erase(method);
  else
    forced[method] = detail::ForcedResult{hr, count};
  detail::g_anyForced = !forced.empty();
}

void ClearForcedResults() {
  Config().forced.clear();
  detail::g_anyForced = false;
}

void RecordDrawCalls(bool on) { Config().recordDraws = on; }

void FailDeviceCreation(HRESULT hr, int count) { ForceResult("CreateDevice", hr, count); }

namespace {
// Starts at detail::kMaxSurfaceSize and always lies in [1, kMaxSurfaceSize] because
// SetMaxBackBufferSide clamps: 0 becomes 1.
UINT g_maxBackBufferSide = detail::kMaxSurfaceSize;
}  // namespace

UINT MaxBackBufferSide() { return g_maxBackBufferSide; }
void SetMaxBackBufferSide(UINT side) { g_maxBackBufferSide = std::clamp<UINT>(side, 1, detail::kMaxSurfaceSize); }

// Restores configuration only. Live devices, their coop state and their recorded draws are left as
// they are; SetAdapters also clears every full-screen flag.
void ResetConfiguration() {
  SetMaxBackBufferSide(detail::kMaxSurfaceSize);
  SetAdapters({Adapter::Standard(0)});
  ClearForcedResults();
  RecordDrawCalls(false);
  Config().clientSize = nullptr;
  plat::ddraw::UseAdapterCards();
  plat::ddraw::SetAvailable(true);
}

// ---------------------------------------------------------------------------------------------
// Device loss and queries
// ---------------------------------------------------------------------------------------------

namespace {

// Returns a copy, so callers iterate a snapshot. nullptr selects every live device, and an
// unrecognised device selects none.
std::vector<DeviceImpl*> Targets(IDirect3DDevice9* device) {
  if (!device) return Config().devices;
  DeviceImpl* d = DeviceImpl::From(device);
  return d ? std::vector<DeviceImpl*>{d} : std::vector<DeviceImpl*>{};
}

}  // namespace

void LoseDevice(IDirect3DDevice9* device) {
  // The journal entry is written even when no device was targeted.
  for (DeviceImpl* d : Targets(device)) d->coop = CooperativeState::Lost;
  detail::JournalCall(D3D_OK, "d3d:DeviceLost");
}

void MakeDeviceResettable(IDirect3DDevice9* device) {
  // Only Lost devices become NotReset; an Operational device is left as it is.
  for (DeviceImpl* d : Targets(device))
    if (d->coop == CooperativeState::Lost) d->coop = CooperativeState::NotReset;
  detail::JournalCall(D3D_OK, "d3d:DeviceResettable");
}

CooperativeState GetCooperativeState(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  // A pointer that is not a known device reads as Lost.
  return d ? d->coop : CooperativeState::Lost;
}

IDirect3DDevice9* CurrentDevice() {
  const auto& devices = Config().devices;
  // The last entry of the device list, or nullptr when it is empty.
  return devices.empty() ? nullptr : devices.back();
}

std::vector<IDirect3DDevice9*> LiveDevices() {
  const auto& devices = Config().devices;
  return std::vector<IDirect3DDevice9*>(devices.begin(), devices.end());
}

// AddRef followed by Release leaves the count unchanged and returns it as it was before the call.
ULONG RefCount(IUnknown* object) {
  if (!object) return 0;
  object->AddRef();
  return object->Release();
}

size_t LiveDefaultPoolResources(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  return d ? d->LiveDefaultPool() : 0;
}

std::vector<std::string> LiveResources(IDirect3DDevice9* device) {
  std::vector<std::string> out;
  DeviceImpl* d = DeviceImpl::From(device);
  if (!d) return out;
  for (detail::DeviceChild* c : d->children())
    if (!c->implicit()) out.push_back(c->Describe() + " refs=" + std::to_string(c->PublicRefs()));
  std::sort(out.begin(), out.end());
  return out;
}

UINT PresentCount(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  return d ? d->presentCount : 0;
}

bool InScene(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  return d && d->inScene;
}

std::vector<DrawCall> DrawCalls(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  // Returns a copy, so later draws or ClearDrawCalls do not change a list already returned.
  return d ? std::vector<DrawCall>(d->draws.begin(), d->draws.end()) : std::vector<DrawCall>{};
}

void ClearDrawCalls(IDirect3DDevice9* device) {
  if (DeviceImpl* d = DeviceImpl::From(device)) d->draws.clear();
}

CursorState GetCursorState(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  return d ? d->cursor : CursorState{};
}

bool RecordingStateBlock(IDirect3DDevice9* device) {
  DeviceImpl* d = DeviceImpl::From(device);
  return d && d->recording();
}

bool GetSurfaceMemory(IDirect3DSurface9* surface, SurfaceMemory* memory) {
  // The dynamic_cast rejects surfaces not implemented by this layer, as well as null.
  auto* s = dynamic_cast<detail::SurfaceImpl*>(surface);
  if (!s || !memory) return false;
  detail::Backend& backend = s->device()->backend();
  // When the backend owns the pixels it reads them back first. The caller then gets the surface's
  // own memory pointer, not a copy.
  if (backend.OwnsPixels(s)) backend.ReadBack(s);
  memory->bits = s->bits();
  memory->pitch = INT(s->pitch());
  memory->width = s->width();
  memory->height = s->height();
  memory->format = s->format();
  return true;
}

bool ReadSurfacePixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR* color) {
  SurfaceMemory m;
  // Compressed formats are refused because one pixel has no byte offset of its own in a
  // block-compressed layout.
  if (!GetSurfaceMemory(surface, &m) || x >= m.width || y >= m.height || IsCompressedFormat(m.format)) return false;
  const FormatInfo* f = GetFormatInfo(m.format);
  if (!f) return false;
  // Byte offset is y * pitch + x * bytes per pixel: at (3, 2) with pitch 2560 and 4 bytes that is
  // 5132.
  return ReadPixel(m.format, m.bits + size_t(y) * m.pitch + size_t(x) * f->bytes, color);
}

}  // namespace plat::d3d
