// Configuration and test hooks of the headless Direct3D 9.
//
// What the machine looks like (adapters, their display modes, the desktop, the capability
// profile of each adapter) is set here before the device is created; results can be forced
// (creation failure, Reset/Present results, device loss), and the live objects can be queried.
// All of it is main-thread state, like the device itself.
//
// Journal entries (plat::Journal, when switched on), one per call:
//   "d3d:Direct3DCreate9"  "d3d:CreateDevice <w>x<h> windowed|fullscreen"  "d3d:DestroyDevice"
//   "d3d:Reset <w>x<h> windowed|fullscreen"  "d3d:Present"  "d3d:TestCooperativeLevel"
//   "d3d:BeginScene"  "d3d:EndScene"  "d3d:Clear <flags hex> <colour hex> <z> <stencil>"
//   "d3d:SetRenderState <state> <value hex>"  "d3d:SetTransform <state>"
//   "d3d:SetViewport <x> <y> <w> <h>"  "d3d:SetRenderTarget <index>"  "d3d:SetDepthStencilSurface"
//   "d3d:Create<Texture|CubeTexture|RenderTarget|DepthStencilSurface|OffscreenPlainSurface> <w>x<h> <format> pool=<n>"
//   "d3d:Destroy <kind> <w>x<h> pool=<n>"   (a texture or stand-alone surface freed)
//   "d3d:DeviceLost"  "d3d:DeviceResettable"   (test hooks)
// A call that fails has " -> 0x<HRESULT>" appended, e.g. "d3d:Reset 640x480 windowed -> 0x8876086C".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"

namespace plat::d3d {

// A CheckDeviceFormat answer that overrides the profile's rules: matched on the exact
// format, resource type and usage.
struct FormatRule {
  D3DFORMAT format;
  D3DRESOURCETYPE resourceType;
  DWORD usage;
  HRESULT result;
};

// What the graphics hardware of one adapter can do. The device capabilities (D3DCAPS9) and
// the format checks follow from these switches.
struct Profile {
  std::string name = "modern";
  DWORD vertexShaderVersion = D3DVS_VERSION(3, 0);
  DWORD pixelShaderVersion = D3DPS_VERSION(3, 0);
  bool hardwareTransformAndLight = true;  // D3DDEVCAPS_HWTRANSFORMANDLIGHT
  bool pureDevice = true;                 // D3DDEVCAPS_PUREDEVICE
  DWORD maxTextureWidth = 4096;
  DWORD maxTextureHeight = 4096;
  bool pow2TexturesOnly = false;  // D3DPTEXTURECAPS_POW2 without NONPOW2CONDITIONAL
  DWORD maxAnisotropy = 16;
  DWORD maxActiveLights = 8;
  DWORD maxSimultaneousTextures = 8;
  DWORD numSimultaneousRTs = 4;
  bool cubeTextures = true;       // D3DPTEXTURECAPS_CUBEMAP
  bool cubeRenderTargets = true;  // integer colour formats as cube render targets
  bool floatTextures = true;      // R16F .. A32B32G32R32F sampled as textures
  bool floatRenderTargets = true; // R16F .. A32B32G32R32F as render-target textures
  bool floatCubeRenderTargets = true;
  bool floatBlending = true;            // D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING on float formats
  bool floatFiltering = true;           // D3DUSAGE_QUERY_FILTER on float formats
  bool postPixelShaderBlending = true;  // D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING on integer formats
  bool dxtTextures = true;
  bool stencil = true;          // the depth-stencil formats D24S8, D24X4S4, D15S1 exist
  bool twoSidedStencil = true;  // D3DSTENCILCAPS_TWOSIDED
  bool depth32 = false;         // D3DFMT_D32 exists
  bool mixedDepthBitDepths = true;  // a 16-bit target may use a 24-bit depth buffer and vice versa
  bool bumpEnvMap = true;           // V8U8 and D3DTEXOPCAPS_BUMPENVMAP
  bool bumpEnvMapLuminance = true;  // L6V5U5, X8L8V8U8 and D3DTEXOPCAPS_BUMPENVMAPLUMINANCE
  bool fullscreenGamma = true;      // D3DCAPS2_FULLSCREENGAMMA
  bool referenceDevice = false;     // D3DDEVTYPE_REF is installed
  uint64_t textureMemory = 256ull << 20;  // bytes; what GetAvailableTextureMem starts from
  std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
  DWORD nonMaskableQualityLevels = 4;
  std::vector<FormatRule> formatRules;            // consulted before the switches above
  std::function<void(D3DCAPS9&)> adjustCaps;      // last word on the capability record

  // Shader model 3 card with floating-point targets, blending and filtering (the default).
  static Profile Modern();
  // Shader model 2 card: float textures and render targets, no float blending or filtering,
  // no float cube render targets.
  static Profile ShaderModel2();
  // Fixed-function card: no shaders, no hardware T&L, no float formats, no cube render
  // targets, power-of-two textures, 2048 maximum, 64 MB.
  static Profile FixedFunction();
};

// The capability record a device on an adapter with this profile reports.
D3DCAPS9 CapsFor(const Profile& profile, UINT adapter = 0, D3DDEVTYPE type = D3DDEVTYPE_HAL);

// One display adapter.
struct Adapter {
  std::string driver = "headless.dll";
  std::string description = "Headless Display Adapter";
  std::string deviceName = "\\\\.\\DISPLAY1";
  DWORD vendorId = 0x1234;
  DWORD deviceId = 0x0001;
  DWORD subSysId = 0;
  DWORD revision = 0;
  int64_t driverVersion = 0x0006000e000b0000ll;
  GUID deviceIdentifier = {0x5d3d9000, 0x0001, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 1}};
  DWORD whqlLevel = 1;
  D3DDISPLAYMODE desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;  // full-screen modes, all formats, in enumeration order
  Profile profile;
  HMONITOR monitor = nullptr;   // nullptr: a handle made up from the ordinal
  DWORD videoMemory = 256u << 20;  // bytes the video-memory probe reports for this card

  // Adapter `ordinal` (device name "\\.\DISPLAY<ordinal+1>") with the standard mode list up
  // to the desktop size.
  static Adapter Standard(UINT ordinal = 0);
};

// 640x480 .. 1920x1080 in X8R8G8B8 and R5G6B5 at 60 Hz, no larger than width x height.
std::vector<D3DDISPLAYMODE> StandardModes(UINT maxWidth = 1920, UINT maxHeight = 1200);

// The machine: by default one Adapter::Standard(0).
void SetAdapters(const std::vector<Adapter>& adapters);
const std::vector<Adapter>& Adapters();
// The same profile on every adapter.
void SetProfile(const Profile& profile);
void SetAdapterProfile(UINT adapter, const Profile& profile);
// The desktop mode (what GetAdapterDisplayMode reports while no full-screen device owns the
// adapter); a windowed device whose adapter format changes sees this.
void SetDesktopMode(UINT adapter, const D3DDISPLAYMODE& mode);
void SetDesktopFormat(UINT adapter, D3DFORMAT format);

// Reports the client size of a window, for windowed devices created with a zero back-buffer
// size. The window stand-in installs one; without it the size is 640 x 480.
void SetClientSizeProvider(std::function<bool(HWND, UINT* width, UINT* height)> provider);

// Forced results: the next `count` calls of `method` ("CreateDevice", "Direct3DCreate9",
// "Reset", "Present", "TestCooperativeLevel", "BeginScene", "EndScene", "Clear",
// "SetRenderState", "GetRenderState", "SetViewport", "SetTransform", "CreateTexture",
// "CreateCubeTexture", "CreateRenderTarget", "CreateDepthStencilSurface",
// "CreateOffscreenPlainSurface", "GetBackBuffer", "LockRect") return `hr` without doing
// anything; a negative count forces every call until cleared.
// A forced failing Reset leaves the device not reset (D3DERR_DEVICELOST keeps it lost).
void ForceResult(const std::string& method, HRESULT hr, int count = 1);
void ClearForcedResults();
// Shorthand for ForceResult("CreateDevice", hr, count).
void FailDeviceCreation(HRESULT hr = D3DERR_NOTAVAILABLE, int count = 1);

// Back to the default machine, no forced results, no client-size provider, DirectDraw cards
// derived from the adapters and available.
void ResetConfiguration();

// Device loss. LoseDevice: TestCooperativeLevel and Present return D3DERR_DEVICELOST and Reset
// fails with it. MakeDeviceResettable: TestCooperativeLevel returns D3DERR_DEVICENOTRESET and
// Reset may succeed. A successful Reset makes the device operational again.
// `device` nullptr means every live device.
enum class CooperativeState { Operational, Lost, NotReset };
void LoseDevice(IDirect3DDevice9* device = nullptr);
void MakeDeviceResettable(IDirect3DDevice9* device = nullptr);
CooperativeState GetCooperativeState(IDirect3DDevice9* device);

// Queries. None of them changes a reference count.
IDirect3DDevice9* CurrentDevice();  // the most recently created live device, or nullptr
std::vector<IDirect3DDevice9*> LiveDevices();
ULONG RefCount(IUnknown* object);
// Textures and stand-alone surfaces of the default pool the application still holds
// references to (the back buffer and automatic depth buffer count while the application
// holds them): exactly what makes Reset fail.
size_t LiveDefaultPoolResources(IDirect3DDevice9* device);
// All textures and stand-alone surfaces alive on the device, any pool, as
// "<kind> <w>x<h> <format> pool=<n> refs=<n>", the implicit ones excluded.
std::vector<std::string> LiveResources(IDirect3DDevice9* device);
UINT PresentCount(IDirect3DDevice9* device);
bool InScene(IDirect3DDevice9* device);
// Render-state default as a fresh or reset device has it.
DWORD DefaultRenderState(DWORD state, bool autoDepthStencil);

// Direct access to a surface's memory whatever its lockability (screenshots, tests).
struct SurfaceMemory {
  BYTE* bits = nullptr;
  INT pitch = 0;
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};
bool GetSurfaceMemory(IDirect3DSurface9* surface, SurfaceMemory* memory);
// One pixel of a surface as a colour (false outside the surface or for formats without one).
bool ReadSurfacePixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR* color);

}  // namespace plat::d3d
