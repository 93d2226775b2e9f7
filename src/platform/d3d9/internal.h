// Implementation classes of the headless Direct3D 9. Not for engine code: the engine sees the
// interfaces of d3d9.h, tests the hooks of config.h.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "d3d9/config.h"
#include "d3d9/d3d9.h"

namespace plat::d3d::detail {

class DeviceImpl;

// ---------------------------------------------------------------------------------------------
// Process-wide configuration state (config.cpp)
// ---------------------------------------------------------------------------------------------
struct ForcedResult {
  HRESULT hr;
  int remaining;  // < 0: forever
};

struct ConfigState {
  std::vector<Adapter> adapters;
  std::vector<bool> fullscreen;              // per adapter: a full-screen device owns the mode
  std::vector<D3DDISPLAYMODE> fullscreenMode;
  std::map<std::string, ForcedResult> forced;
  std::function<bool(HWND, UINT*, UINT*)> clientSize;
  std::vector<DeviceImpl*> devices;          // live devices, oldest first
};
ConfigState& Config();

// True (with the result) when a result is forced for the next call of `method`.
bool TakeForced(const char* method, HRESULT* hr);
// One journal entry for a call; a failing result is appended as " -> 0x%08X".
void JournalCall(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

const Adapter* AdapterAt(UINT adapter);
// The adapter's display mode now: the full-screen device's mode, else the desktop.
D3DDISPLAYMODE CurrentDisplayMode(UINT adapter);
void SetFullscreenMode(UINT adapter, const D3DDISPLAYMODE* mode);  // nullptr: back to the desktop

// ---------------------------------------------------------------------------------------------
// Format and device-type answers (direct3d.cpp), shared by the Direct3D object and the device
// ---------------------------------------------------------------------------------------------
HRESULT CheckDeviceTypeSupport(UINT adapter, D3DDEVTYPE type);
HRESULT CheckFormatSupport(const Profile& profile, DWORD usage, D3DRESOURCETYPE rtype, D3DFORMAT format);
HRESULT CheckBackBufferPair(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed);
HRESULT CheckMultiSampleSupport(const Profile& profile, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                                DWORD* qualityLevels);
HRESULT CheckDepthStencilPair(const Profile& profile, D3DFORMAT renderTarget, D3DFORMAT depthStencil);
// Checks presentation parameters for a device on `adapter` and fills in what the application
// left to Direct3D (window-sized back buffer, desktop format, one back buffer).
HRESULT ValidatePresentParameters(UINT adapter, D3DDEVTYPE type, const Profile& profile, HWND focusWindow,
                                  D3DPRESENT_PARAMETERS* pp);

// ---------------------------------------------------------------------------------------------
// Resources (resources.cpp)
// ---------------------------------------------------------------------------------------------

// Life of every device child. The public count is what AddRef/Release see; while it is above
// zero the resource holds one reference on its device. Bindings (render target, depth buffer)
// keep an object alive without being counted, as the device's own references are invisible
// to the application. Implicit resources (back buffers, the automatic depth buffer) belong to
// the device, which destroys them itself. A sub-resource (mip level, cube face) shares its
// container's life.
class Resource {
 public:
  Resource(DeviceImpl* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage, Resource* container,
           bool implicit);
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  ULONG AddRefCount();
  ULONG ReleaseCount();
  void Bind();
  void Unbind();
  ULONG PublicRefs() const { return container_ ? container_->PublicRefs() : refs_; }
  ULONG Binds() const { return container_ ? container_->Binds() : binds_; }
  // Implicit resources only: the device is letting go of it.
  void DestroyImplicit();

  DeviceImpl* device() const { return device_; }
  D3DRESOURCETYPE type() const { return type_; }
  D3DPOOL pool() const { return pool_; }
  DWORD usage() const { return usage_; }
  bool implicit() const { return implicit_; }
  Resource* container() const { return container_; }
  DWORD priority = 0;

  virtual std::string Describe() const = 0;
  virtual size_t Bytes() const = 0;

 private:
  void DestroyIfUnused();

  DeviceImpl* device_;
  D3DRESOURCETYPE type_;
  D3DPOOL pool_;
  DWORD usage_;
  Resource* container_;
  bool implicit_;
  ULONG refs_ = 0;
  ULONG binds_ = 0;
};

enum class SurfaceKind { BackBuffer, AutoDepthStencil, RenderTarget, DepthStencil, OffscreenPlain, TextureLevel };

class SurfaceImpl final : public IDirect3DSurface9, public Resource {
 public:
  struct Params {
    SurfaceKind kind;
    UINT width;
    UINT height;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD usage;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = true;
  };
  // `container`/`containerInterface`: the owning texture of a level or face surface.
  SurfaceImpl(DeviceImpl* device, const Params& params, Resource* container = nullptr,
              IUnknown* containerInterface = nullptr);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  // IDirect3DResource9
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD SetPriority(DWORD p) override;
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  // IDirect3DSurface9
  HRESULT GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;

  std::string Describe() const override;
  size_t Bytes() const override { return memory_.size(); }

  SurfaceKind kind() const { return params_.kind; }
  UINT width() const { return params_.width; }
  UINT height() const { return params_.height; }
  D3DFORMAT format() const { return params_.format; }
  D3DMULTISAMPLE_TYPE multiSample() const { return params_.multiSample; }
  BYTE* bits() { return memory_.data(); }
  UINT pitch() const { return pitch_; }
  bool locked() const { return locked_; }
  bool IsRenderTarget() const { return (params_.usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (params_.usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  // Fills rect (clipped to the surface) with `pixel` of `bytes` bytes.
  void Fill(const RECT& rect, const BYTE* pixel, UINT bytes);
  // Depth/stencil fill: replaces the depth bits, the stencil bits or both.
  void FillDepthStencil(const RECT& rect, bool depth, float z, bool stencil, DWORD s);

 private:
  Params params_;
  IUnknown* containerInterface_;
  UINT pitch_;
  std::vector<BYTE> memory_;
  bool locked_ = false;
};

// Mip levels (and cube faces) of a texture, each a surface of real memory.
class TextureStorage {
 public:
  TextureStorage(DeviceImpl* device, Resource* owner, IUnknown* ownerInterface, UINT faces, UINT width, UINT height,
                 UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  UINT levels() const { return levels_; }
  SurfaceImpl* Surface(UINT face, UINT level) const;
  size_t Bytes() const;
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  D3DFORMAT format() const { return format_; }
  DWORD lod = 0;
  D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;

 private:
  UINT faces_;
  UINT width_;
  UINT height_;
  UINT levels_;
  D3DFORMAT format_;
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;  // face-major
};

// Full mip chain length for a size.
UINT FullMipCount(UINT width, UINT height);

class TextureImpl final : public IDirect3DTexture9, public Resource {
 public:
  TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD SetPriority(DWORD p) override;
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD LODNew) override;
  DWORD GetLOD() override { return storage_.lod; }
  DWORD GetLevelCount() override { return storage_.levels(); }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return storage_.autoGenFilter; }
  void GenerateMipSubLevels() override {}
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

  std::string Describe() const override;
  size_t Bytes() const override { return storage_.Bytes(); }

 private:
  TextureStorage storage_;
};

class CubeTextureImpl final : public IDirect3DCubeTexture9, public Resource {
 public:
  CubeTextureImpl(DeviceImpl* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD SetPriority(DWORD p) override;
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD SetLOD(DWORD LODNew) override;
  DWORD GetLOD() override { return storage_.lod; }
  DWORD GetLevelCount() override { return storage_.levels(); }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return storage_.autoGenFilter; }
  void GenerateMipSubLevels() override {}
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                   DWORD Flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

  std::string Describe() const override;
  size_t Bytes() const override { return storage_.Bytes(); }

 private:
  TextureStorage storage_;
};

// ---------------------------------------------------------------------------------------------
// The Direct3D object (direct3d.cpp)
// ---------------------------------------------------------------------------------------------
class Direct3D9Impl final : public IDirect3D9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
  UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
  HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                          BOOL bWindowed) override;
  HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                     D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                      D3DFORMAT TargetFormat) override;
  HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
  HMONITOR GetAdapterMonitor(UINT Adapter) override;
  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pPresentationParameters,
                       IDirect3DDevice9** ppReturnedDeviceInterface) override;

 private:
  ULONG refs_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The device (device.cpp)
// ---------------------------------------------------------------------------------------------

// Pipeline state that Reset returns to its defaults. New state families join here.
struct PipelineState {
  std::array<DWORD, 256> renderStates{};
  std::map<DWORD, D3DMATRIX> transforms;  // absent: identity
  D3DVIEWPORT9 viewport{};
};

class DeviceImpl final : public IDirect3DDevice9 {
 public:
  DeviceImpl(Direct3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const Profile& profile,
             const D3DPRESENT_PARAMETERS& pp);
  static DeviceImpl* From(IDirect3DDevice9* device);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Life
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const void* pDirtyRegion) override;
  HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface9** ppBackBuffer) override;
  HRESULT GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
  void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
  void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
  // Resources
  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
  HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                             HANDLE* pSharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                    DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                    HANDLE* pSharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
  HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  // Targets and scenes
  HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
  // Pipeline state
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;

  // For resources and the test hooks.
  void Register(Resource* r) { resources_.insert(r); }
  void Unregister(Resource* r) { resources_.erase(r); }
  const std::set<Resource*>& resources() const { return resources_; }
  size_t LiveDefaultPool() const;
  const Profile& profile() const { return profile_; }
  CooperativeState coop = CooperativeState::Operational;
  UINT presentCount = 0;
  bool inScene = false;
  ULONG refs() const { return refs_; }

 private:
  ~DeviceImpl() override;
  void CreateImplicitSurfaces();
  void DestroyImplicitSurfaces();
  void ResetState();
  void BindTarget(SurfaceImpl*& slot, SurfaceImpl* surface);
  bool IsPure() const { return (behavior_ & D3DCREATE_PUREDEVICE) != 0; }
  uint64_t DefaultPoolBytes() const;
  HRESULT CheckNewResource(D3DPOOL pool, size_t bytes);

  ULONG refs_ = 1;
  Direct3D9Impl* d3d_;
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behavior_;
  Profile profile_;
  D3DCAPS9 caps_;
  D3DPRESENT_PARAMETERS pp_;
  D3DGAMMARAMP gamma_;
  std::vector<SurfaceImpl*> backBuffers_;
  SurfaceImpl* autoDepth_ = nullptr;
  std::array<SurfaceImpl*, 4> renderTargets_{};
  SurfaceImpl* depthStencil_ = nullptr;
  PipelineState state_;
  std::set<Resource*> resources_;
};

}  // namespace plat::d3d::detail
