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
//   "d3d:SetTextureStageState <stage> <type> <value hex>"  "d3d:SetSamplerState <sampler> <type> <value hex>"
//   "d3d:SetTexture <stage> <texture kind WxH format pool=n|null>"  "d3d:SetMaterial"
//   "d3d:SetLight <index> <type>"  "d3d:LightEnable <index> <0|1>"  "d3d:SetClipPlane <index>"
//   "d3d:SetScissorRect <l> <t> <r> <b>"  "d3d:ValidateDevice"
//   "d3d:CreateVertexBuffer <length> <usage hex> <fvf hex> pool=<n>"
//   "d3d:CreateIndexBuffer <length> <usage hex> <format> pool=<n>"  "d3d:CreateVertexDeclaration <elements>"
//   "d3d:SetVertexDeclaration <element count|null>"  "d3d:SetFVF <fvf hex>"
//   "d3d:SetStreamSource <stream> <buffer length|null> <offset> <stride>"
//   "d3d:SetStreamSourceFreq <stream> <setting hex>"  "d3d:SetIndices <buffer length> <format>|null"
//   "d3d:Create<Vertex|Pixel>Shader <vs_x_y|ps_x_y>"  "d3d:Set<Vertex|Pixel>Shader <vs_x_y|ps_x_y|null>"
//   "d3d:Set<Vertex|Pixel>ShaderConstant<F|I|B> <start> <count>"
//   "d3d:CreateStateBlock <all|pixel|vertex>"  "d3d:BeginStateBlock"  "d3d:EndStateBlock"
//   "d3d:StateBlock.Capture <kind>"  "d3d:StateBlock.Apply <kind>"   (kind: all|pixel|vertex|recorded)
//   "d3d:DrawPrimitive <type> <start> <count>"
//   "d3d:DrawIndexedPrimitive <type> <base> <min> <vertices> <start> <count>"
//   "d3d:DrawPrimitiveUP <type> <count> <stride>"
//   "d3d:DrawIndexedPrimitiveUP <type> <min> <vertices> <count> <index format> <stride>"
//   "d3d:StretchRect <filter>"  "d3d:UpdateSurface"  "d3d:UpdateTexture"
//   "d3d:SetCursorProperties <hx> <hy>"  "d3d:SetCursorPosition <x> <y>"  "d3d:ShowCursor <0|1>"
//   "d3d:CreateQuery <type>"  "d3d:PerfBeginEvent <name>"  "d3d:PerfEndEvent"
//   "d3d:Destroy <description>"   (any device child freed: "vertex-buffer 96 pool=1", "state-block all", ...)
// Calls the D3DX objects make on the device for themselves leave no entry (their own entries
// "d3dx:..." say what they did) and never take forced results.
// A call that fails has " -> 0x<HRESULT>" appended, e.g. "d3d:Reset 640x480 windowed -> 0x8876086C".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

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
  D3DDISPLAYMODE desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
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
// The real desktop of a window system (its size, read when the window back end starts): the
// adapter's desktop mode takes that size, and its full-screen modes are the standard ones that fit
// in it plus the desktop's own size, so full screen at the desktop's size is a mode the adapter has.
void UseWindowSystemDesktop(UINT adapter, UINT width, UINT height);

// Reports the client size of a window, for windowed devices created with a zero back-buffer
// size. The window stand-in installs one; without it the size is 640 x 480.
void SetClientSizeProvider(std::function<bool(HWND, UINT* width, UINT* height)> provider);

// Forced results: the next `count` calls of `method` ("CreateDevice", "Direct3DCreate9",
// "Reset", "Present", "TestCooperativeLevel", "BeginScene", "EndScene", "Clear",
// "SetRenderState", "GetRenderState", "SetViewport", "SetTransform", "CreateTexture",
// "CreateCubeTexture", "CreateRenderTarget", "CreateDepthStencilSurface",
// "CreateOffscreenPlainSurface", "GetBackBuffer", "LockRect", and every device method named
// in the journal list above by its method name ("SetTextureStageState", "CreateVertexBuffer",
// "DrawIndexedPrimitive", "EndStateBlock", ...); object methods as "VertexBuffer.Lock",
// "IndexBuffer.Lock", "StateBlock.Capture", "StateBlock.Apply", "Query.GetData"; the D3DX
// objects as "D3DXCreateSprite", "D3DXCreateFont", "Sprite.Begin", "Sprite.Draw",
// "Sprite.Flush", "Sprite.End", "Sprite.OnResetDevice", "Font.DrawText", "Font.PreloadText",
// "Font.OnResetDevice") return `hr` without doing anything (a forced Font.DrawText returns 0);
// a negative count forces every call until cleared.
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
// Textures, stand-alone surfaces and buffers of the default pool, and state blocks, that the
// application still holds references to (the back buffer and automatic depth buffer count
// while the application holds them): exactly what makes Reset fail.
size_t LiveDefaultPoolResources(IDirect3DDevice9* device);
// All device children alive on the device, any pool, sorted, the implicit ones excluded:
// "<kind> <w>x<h> <format> pool=<n> refs=<n>" for textures and surfaces,
// "vertex-buffer <length> pool=<n> refs=<n>", "index-buffer <length> <format> pool=<n> refs=<n>",
// "vertex-declaration <n> elements refs=<n>", "vertex-shader vs_2_0 refs=<n>",
// "pixel-shader ps_2_0 refs=<n>", "state-block <all|pixel|vertex|recorded> refs=<n>",
// "query <type> refs=<n>". Objects kept alive by bindings alone show refs=0.
std::vector<std::string> LiveResources(IDirect3DDevice9* device);
UINT PresentCount(IDirect3DDevice9* device);
bool InScene(IDirect3DDevice9* device);
// Render-state default as a fresh or reset device has it.
DWORD DefaultRenderState(DWORD state, bool autoDepthStencil);
// Texture-stage-state default of a stage (stage 0 modulates, the others are disabled).
DWORD DefaultTextureStageState(DWORD stage, DWORD type);
// Sampler-state default (the same for every sampler).
DWORD DefaultSamplerState(DWORD type);

// One draw call the device accepted, with what it read: the vertices of stream 0 it used
// (for buffer draws the bytes of vertices [first, first + count) of the bound buffer, for UP
// draws the caller's bytes) and the indices.
struct DrawCall {
  std::string method;  // "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  INT baseVertexIndex = 0;
  UINT minVertexIndex = 0;
  UINT numVertices = 0;
  UINT startVertex = 0;  // DrawPrimitive
  UINT startIndex = 0;   // DrawIndexedPrimitive
  DWORD fvf = 0;         // the FVF in force (0 with a declaration)
  UINT stride = 0;       // stream 0
  UINT firstVertex = 0;  // absolute index in stream 0 of vertices[0]
  std::vector<BYTE> vertices;
  std::vector<UINT> indices;
  IDirect3DBaseTexture9* texture0 = nullptr;  // bound to stage 0 at the draw (not referenced)
  bool internal = false;                      // made by a D3DX object for itself
};
// Draw calls are kept only while recording is on (off at start and after ResetConfiguration), so a
// device that no test watches copies no vertices; a test that reads DrawCalls switches it on.
void RecordDrawCalls(bool on);
// The most recent draw calls (at most 1024) recorded while recording was on, oldest first;
// ClearDrawCalls forgets them.
std::vector<DrawCall> DrawCalls(IDirect3DDevice9* device);
void ClearDrawCalls(IDirect3DDevice9* device);
// Vertices a draw of `count` primitives reads (0 for an unknown type).
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT count);

// The hardware cursor as SetCursorProperties/SetCursorPosition/ShowCursor left it.
struct CursorState {
  bool hasImage = false;
  UINT hotSpotX = 0;
  UINT hotSpotY = 0;
  UINT width = 0;
  UINT height = 0;
  std::vector<DWORD> pixels;  // A8R8G8B8, row by row
  int x = 0;
  int y = 0;
  bool visible = false;
};
CursorState GetCursorState(IDirect3DDevice9* device);
// True between BeginStateBlock and EndStateBlock.
bool RecordingStateBlock(IDirect3DDevice9* device);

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
