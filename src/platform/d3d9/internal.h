// Implementation classes of the headless Direct3D 9. Not for engine code: the engine sees the
// interfaces of d3d9.h, tests the hooks of config.h.
#pragma once
#include <array>
#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/journal.h"

namespace plat::d3d::detail {

// The largest back buffer, surface or texture side the stand-in creates (as large as the largest
// adapters go); a larger one is refused with D3DERR_INVALIDCALL before any memory is taken.
constexpr UINT kMaxSurfaceSize = 16384;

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
  std::map<std::string, ForcedResult, std::less<>> forced;  // looked up by the method's C string
  std::function<bool(HWND, UINT*, UINT*)> clientSize;
  std::vector<DeviceImpl*> devices;          // live devices, oldest first
  int internalDepth = 0;                     // > 0 while D3DX objects drive the device
  bool recordDraws = false;                  // keep DrawCall records (only while a test asks)
};
ConfigState& Config();

// True (with the result) when a result is forced for the next call of `method`. Calls made
// inside an InternalCalls scope are never forced. Every device call asks, and almost always
// nothing is forced: that answer is one test of a flag that mirrors "the forced table is not empty".
extern bool g_anyForced;
bool TakeForcedLookup(const char* method, HRESULT* hr);
inline bool TakeForced(const char* method, HRESULT* hr) { return g_anyForced && TakeForcedLookup(method, hr); }
// One journal entry for a call; a failing result is appended as " -> 0x%08X". Calls made
// inside an InternalCalls scope leave no entry. JournalCallRecord writes it once the journal is
// known to be on; with GCC JournalCall tests that inline, so a device call pays nothing more while
// the journal is off.
void JournalCallRecord(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline bool InInternalCalls();
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::always_inline, gnu::format(printf, 2, 3)]] inline void JournalCall(HRESULT hr, const char* fmt, ...) {
  if (plat::JournalEnabled() && !InInternalCalls()) JournalCallRecord(hr, fmt, __builtin_va_arg_pack());
}
#else
void JournalCall(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#endif

// While alive, device calls are the stand-in's own (a sprite drawing its batch, a font using
// its sprite): they neither journal nor take forced results, and their draws are marked
// internal. The D3DX objects journal and force their own methods instead.
class InternalCalls {
 public:
  InternalCalls() { ++Config().internalDepth; }
  ~InternalCalls() { --Config().internalDepth; }
  InternalCalls(const InternalCalls&) = delete;
  InternalCalls& operator=(const InternalCalls&) = delete;
};
inline bool InInternalCalls() { return Config().internalDepth > 0; }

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
// zero the child holds one reference on its device. Bindings (render target, depth buffer,
// textures, streams, indices, shaders, declarations, and what a state block captured) keep an
// object alive without being counted, as the device's own references are invisible to the
// application. Implicit resources (back buffers, the automatic depth buffer) belong to the
// device, which destroys them itself. A sub-resource (mip level, cube face) shares its
// container's life.
class DeviceChild {
 public:
  DeviceChild(DeviceImpl* device, DeviceChild* container, bool implicit);
  virtual ~DeviceChild();
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;

  ULONG AddRefCount();
  ULONG ReleaseCount();
  void Bind();
  void Unbind();
  ULONG PublicRefs() const { return container_ ? container_->PublicRefs() : refs_; }
  ULONG Binds() const { return container_ ? container_->Binds() : binds_; }
  // Implicit resources only: the device is letting go of it.
  void DestroyImplicit();

  DeviceImpl* device() const { return device_; }
  bool implicit() const { return implicit_; }
  DeviceChild* container() const { return container_; }

  virtual std::string Describe() const = 0;
  // Reset refuses while the application holds a child that answers true.
  virtual bool BlocksReset() const { return false; }
  // Bytes of video memory (default pool) the child takes.
  virtual uint64_t VideoBytes() const { return 0; }

  // What the drawing back end keeps for this child (none with the null back end).
  std::unique_ptr<BackendObject> backendData;

 private:
  void DestroyIfUnused();

  DeviceImpl* device_;
  DeviceChild* container_;
  bool implicit_;
  ULONG refs_ = 0;
  ULONG binds_ = 0;
};

class Resource : public DeviceChild {
 public:
  Resource(DeviceImpl* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage, Resource* container,
           bool implicit)
      : DeviceChild(device, container, implicit), type_(type), pool_(pool), usage_(usage) {}

  D3DRESOURCETYPE type() const { return type_; }
  D3DPOOL pool() const { return pool_; }
  DWORD usage() const { return usage_; }
  DWORD priority = 0;

  virtual size_t Bytes() const = 0;
  bool BlocksReset() const override { return pool_ == D3DPOOL_DEFAULT; }
  uint64_t VideoBytes() const override { return pool_ == D3DPOOL_DEFAULT && !implicit() ? Bytes() : 0; }

 private:
  D3DRESOURCETYPE type_;
  D3DPOOL pool_;
  DWORD usage_;
};

// A device binding of a child: binds on copy, unbinds when dropped (which may free the child).
template <class T>
class Bound {
 public:
  Bound() = default;
  explicit Bound(T* p) : p_(p) {
    if (p_) p_->Bind();
  }
  Bound(const Bound& other) : Bound(other.p_) {}
  Bound& operator=(const Bound& other) {
    Reset(other.p_);
    return *this;
  }
  ~Bound() {
    if (p_) p_->Unbind();
  }
  void Reset(T* p) {
    if (p) p->Bind();  // first, so rebinding the same object never frees it
    T* old = p_;
    p_ = p;
    if (old) old->Unbind();
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Bound& other) const { return p_ == other.p_; }

 private:
  T* p_ = nullptr;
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
  // The memory for a reader or a writer: a clear that is still pending is written out first.
  BYTE* bits() {
    Settle();
    uniformBytes_ = 0;  // the caller may write: the surface is no longer known to be one value
    return memory_.data();
  }
  // The memory for a writer that replaces all of it: a pending clear is dropped, not written.
  BYTE* bitsForOverwrite() {
    stale_ = false;
    uniformBytes_ = 0;
    return memory_.data();
  }
  // When every pixel is known to hold one value (a clear, a copy of a cleared surface): its bytes.
  const BYTE* UniformPixel(UINT* bytes) const {
    *bytes = uniformBytes_;
    return uniformBytes_ ? uniform_ : nullptr;
  }
  // Every pixel = `pixel` (the format's bytes), written out only when the memory is asked for.
  void SetUniform(const BYTE* pixel, UINT bytes);
  UINT pitch() const { return pitch_; }
  bool locked() const { return locked_; }
  bool IsRenderTarget() const { return (params_.usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (params_.usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  // Fills rect (clipped to the surface) with `pixel` of `bytes` bytes. A fill of the whole surface
  // is kept as one value and written out when the memory is next asked for.
  void Fill(const RECT& rect, const BYTE* pixel, UINT bytes);
  // Depth/stencil fill: replaces the depth bits, the stencil bits or both.
  void FillDepthStencil(const RECT& rect, bool depth, float z, bool stencil, DWORD s);
  // Moves whenever the application writes the memory (unlock, copies), so a back end knows
  // when to upload it again.
  uint32_t version = 0;

 private:
  Params params_;
  IUnknown* containerInterface_;
  UINT pitch_;
  // Writes a pending uniform value into the memory.
  void Settle();
  // Whether the clipped rectangle is the whole surface.
  bool Whole(LONG left, LONG top, LONG right, LONG bottom) const {
    return left == 0 && top == 0 && right == LONG(params_.width) && bottom == LONG(params_.height);
  }

  std::vector<BYTE> memory_;
  bool locked_ = false;
  // Clears are the bulk of a frame's work on the memory, and most of it is never read: a surface
  // cleared whole keeps the value (uniformBytes_ > 0) and writes it out (stale_) only when asked.
  BYTE uniform_[16] = {};
  UINT uniformBytes_ = 0;
  bool stale_ = false;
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

// What plain and cube textures share: the resource and level calls of their interface over one
// storage of `faces` chains.
template <class Interface, D3DRESOURCETYPE kType>
class TextureBase : public Interface, public Resource {
 public:
  TextureBase(DeviceImpl* device, UINT faces, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
              D3DPOOL pool)
      : Resource(device, kType, pool, usage, nullptr, false),
        storage_(device, this, static_cast<Interface*>(this), faces, width, height, levels, usage, format, pool) {}

  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD SetPriority(DWORD p) override;
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return kType; }
  DWORD SetLOD(DWORD LODNew) override;
  DWORD GetLOD() override { return storage_.lod; }
  DWORD GetLevelCount() override { return storage_.levels(); }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return storage_.autoGenFilter; }
  void GenerateMipSubLevels() override {}
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;

  size_t Bytes() const override { return storage_.Bytes(); }
  TextureStorage& storage() { return storage_; }

 protected:
  TextureStorage storage_;
};

class TextureImpl final : public TextureBase<IDirect3DTexture9, D3DRTYPE_TEXTURE> {
 public:
  TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

  std::string Describe() const override;
};

class CubeTextureImpl final : public TextureBase<IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE> {
 public:
  CubeTextureImpl(DeviceImpl* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                   DWORD Flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

  std::string Describe() const override;
};

// ---------------------------------------------------------------------------------------------
// The Direct3D object (direct3d.cpp)
// ---------------------------------------------------------------------------------------------
class Direct3D9Impl final : public ComObject<IDirect3D9, IID_IUnknown, IID_IDirect3D9> {
 public:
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
  void LastReleased() override;
};

// ---------------------------------------------------------------------------------------------
// The device (device.cpp)
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Buffers, declarations, shaders (buffers.cpp, shaders.cpp)
// ---------------------------------------------------------------------------------------------

// Memory and lock rules shared by vertex and index buffers.
class BufferStorage {
 public:
  BufferStorage(UINT length, DWORD usage) : usage_(usage), memory_(length, 0) {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  UINT length() const { return UINT(memory_.size()); }
  const BYTE* data() const { return memory_.data(); }
  BYTE* data() { return memory_.data(); }
  UINT locks() const { return locks_; }
  // Moves at every unlock, so a back end knows when to upload the memory again.
  uint32_t version = 0;

 private:
  DWORD usage_;
  std::vector<BYTE> memory_;
  UINT locks_ = 0;
};

// What vertex and index buffers share: the resource calls of their interface and locked memory.
// `lockName` is the method name a forced failure of Lock is armed under.
template <class Interface, D3DRESOURCETYPE kType>
class BufferImpl : public Interface, public Resource {
 public:
  BufferImpl(DeviceImpl* device, UINT length, DWORD usage, D3DPOOL pool, const char* lockName)
      : Resource(device, kType, pool, usage, nullptr, false), storage_(length, usage), lockName_(lockName) {}

  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD SetPriority(DWORD p) override;
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return kType; }
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
  HRESULT Unlock() override { return storage_.Unlock(); }

  size_t Bytes() const override { return storage_.length(); }
  BufferStorage& storage() { return storage_; }

 protected:
  BufferStorage storage_;

 private:
  const char* lockName_;
};

class VertexBufferImpl final : public BufferImpl<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
 public:
  VertexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

  std::string Describe() const override;
  DWORD fvf() const { return fvf_; }

 private:
  DWORD fvf_;
};

class IndexBufferImpl final : public BufferImpl<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
 public:
  IndexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

  std::string Describe() const override;
  D3DFORMAT format() const { return format_; }
  UINT indexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }

 private:
  D3DFORMAT format_;
};

class VertexDeclarationImpl final : public IDirect3DVertexDeclaration9, public DeviceChild {
 public:
  // `elements` ends with the end marker.
  VertexDeclarationImpl(DeviceImpl* device, std::vector<D3DVERTEXELEMENT9> elements);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

  std::string Describe() const override;
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }
  // Bytes each stream's elements reach into a vertex (0 for streams the declaration leaves unused).
  UINT StreamExtent(UINT stream) const;

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};

// Checks a declaration as CreateVertexDeclaration does; fills `out` (end marker included).
HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out);
// Length in tokens (end token included) and version of a shader token stream; false when the
// stream is not a shader of the expected kind (0xFFFE vertex, 0xFFFF pixel).
bool ParseShaderTokens(const DWORD* tokens, DWORD kindWord, std::vector<DWORD>* out);

template <class I>
class ShaderImpl final : public I, public DeviceChild {
 public:
  ShaderImpl(DeviceImpl* device, std::vector<DWORD> tokens);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;

  std::string Describe() const override;
  DWORD version() const { return tokens_.empty() ? 0 : tokens_[0]; }
  const std::vector<DWORD>& tokens() const { return tokens_; }

 private:
  std::vector<DWORD> tokens_;
};
using VertexShaderImpl = ShaderImpl<IDirect3DVertexShader9>;
using PixelShaderImpl = ShaderImpl<IDirect3DPixelShader9>;

// ---------------------------------------------------------------------------------------------
// Pipeline state (device.cpp, pipeline.cpp) and state blocks (state_blocks.cpp)
// ---------------------------------------------------------------------------------------------

inline constexpr DWORD kRenderStateCount = 256;
inline constexpr DWORD kStageCount = 8;         // texture stages
inline constexpr DWORD kStageStateCount = 33;   // D3DTSS_CONSTANT is the last
inline constexpr DWORD kSamplerSlots = 21;      // 0-15, the displacement-map sampler, 4 vertex samplers
inline constexpr DWORD kSamplerStateCount = 14; // D3DSAMP_DMAPOFFSET is the last
inline constexpr DWORD kStreamCount = 16;
inline constexpr DWORD kClipPlaneCount = D3DMAXUSERCLIPPLANES;
inline constexpr DWORD kIntConstantCount = 16;   // int4 registers
inline constexpr DWORD kBoolConstantCount = 16;

// The slot of a sampler number (0-15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0-3), or -1.
int SamplerSlot(DWORD sampler);

struct StreamSlot {
  Bound<VertexBufferImpl> buffer;
  UINT offset = 0;
  UINT stride = 0;
  UINT frequency = 1;
};

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

// Pipeline state that Reset returns to its defaults; state blocks hold one too. New state
// families join here (and in StateMask).
struct PipelineState {
  std::array<DWORD, kRenderStateCount> renderStates{};
  std::map<DWORD, D3DMATRIX> transforms;  // absent: identity
  D3DVIEWPORT9 viewport{};
  std::array<std::array<DWORD, kStageStateCount>, kStageCount> stageStates{};
  std::array<std::array<DWORD, kSamplerStateCount>, kSamplerSlots> samplerStates{};
  std::array<Bound<Resource>, kSamplerSlots> textures;
  D3DMATERIAL9 material{};
  std::map<DWORD, LightSlot> lights;
  std::array<std::array<float, 4>, kClipPlaneCount> clipPlanes{};
  RECT scissor{};
  DWORD fvf = 0;
  Bound<VertexDeclarationImpl> declaration;
  std::array<StreamSlot, kStreamCount> streams;
  Bound<IndexBufferImpl> indices;
  Bound<VertexShaderImpl> vertexShader;
  Bound<PixelShaderImpl> pixelShader;
  std::vector<float> vsFloat;  // 4 per register
  std::array<int, 4 * kIntConstantCount> vsInt{};
  std::array<BOOL, kBoolConstantCount> vsBool{};
  std::vector<float> psFloat;
  std::array<int, 4 * kIntConstantCount> psInt{};
  std::array<BOOL, kBoolConstantCount> psBool{};
};

// Which parts of a PipelineState a state block holds.
struct StateMask {
  std::bitset<kRenderStateCount> renderStates;
  std::array<std::bitset<kStageStateCount>, kStageCount> stageStates;
  std::array<std::bitset<kSamplerStateCount>, kSamplerSlots> samplerStates;
  std::bitset<kSamplerSlots> textures;
  bool allTransforms = false;  // the whole transform table (every transform exists, identity by default)
  std::set<DWORD> transforms;
  bool viewport = false;
  bool scissor = false;
  bool material = false;
  bool vertexFormat = false;  // FVF and declaration, which replace each other
  bool indices = false;
  bool vertexShader = false;
  bool pixelShader = false;
  std::bitset<kStreamCount> streams;
  std::bitset<kStreamCount> streamFrequencies;
  std::bitset<kClipPlaneCount> clipPlanes;
  bool allLights = false;  // every light the device knows, at capture time
  std::set<DWORD> lights;
  std::set<DWORD> lightEnables;
  std::vector<bool> vsFloat;
  std::vector<bool> psFloat;
  std::bitset<kIntConstantCount> vsInt, psInt;
  std::bitset<kBoolConstantCount> vsBool, psBool;
};

// The mask of a predefined block type, for constant tables of the given sizes.
StateMask MaskForType(D3DSTATEBLOCKTYPE type, size_t vsFloatRegisters, size_t psFloatRegisters);
// Copies the masked parts of `from` into `to` (lights: see StateMask::allLights).
void CopyMasked(const PipelineState& from, PipelineState& to, const StateMask& mask);

class StateBlockImpl final : public IDirect3DStateBlock9, public DeviceChild {
 public:
  // type 0: a block recorded between BeginStateBlock and EndStateBlock.
  StateBlockImpl(DeviceImpl* device, DWORD type);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT Capture() override;
  HRESULT Apply() override;

  std::string Describe() const override;
  bool BlocksReset() const override { return true; }  // state blocks go before a reset
  const char* KindName() const;

  PipelineState state;
  StateMask mask;

 private:
  DWORD type_;
};

class QueryImpl final : public IDirect3DQuery9, public DeviceChild {
 public:
  QueryImpl(DeviceImpl* device, D3DQUERYTYPE type);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  D3DQUERYTYPE GetType() override { return type_; }
  DWORD GetDataSize() override;
  HRESULT Issue(DWORD dwIssueFlags) override;
  HRESULT GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override;

  std::string Describe() const override;

 private:
  D3DQUERYTYPE type_;
  bool begun_ = false;
  bool ended_ = false;
  UINT drawsAtBegin_ = 0;
  UINT result_ = 0;
};

// Data size of a query type the device supports, or 0 when it supports none of that type.
DWORD QueryDataSize(D3DQUERYTYPE type);

// ---------------------------------------------------------------------------------------------
// The device (device.cpp, pipeline.cpp, geometry.cpp, draw.cpp, copies.cpp)
// ---------------------------------------------------------------------------------------------

class DeviceImpl final : public ComObject<IDirect3DDevice9, IID_IUnknown, IID_IDirect3DDevice9> {
 public:
  DeviceImpl(Direct3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const Profile& profile,
             const D3DPRESENT_PARAMETERS& pp);
  static DeviceImpl* From(IDirect3DDevice9* device);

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
  HRESULT ValidateDevice(DWORD* pNumPasses) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
  HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT SetScissorRect(const RECT* pRect) override;
  HRESULT GetScissorRect(RECT* pRect) override;
  // Geometry
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
  HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                  IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT SetFVF(DWORD FVF) override;
  HRESULT GetFVF(DWORD* pFVF) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                          UINT Stride) override;
  HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                          UINT* pStride) override;
  HRESULT SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
  HRESULT GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
  // Shaders
  HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
  HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
  HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
  HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
  HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
  HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
  HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
  HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
  HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
  HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  // State blocks
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override;
  // Drawing
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                               UINT NumVertices, UINT StartIndex, UINT PrimitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                          UINT VertexStreamZeroStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                 UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  // Copies
  HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                      const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
  // Cursor
  HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
  void SetCursorPosition(int X, int Y, DWORD Flags) override;
  BOOL ShowCursor(BOOL bShow) override;
  // Queries
  HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

  // For resources, state blocks and the test hooks.
  void Register(DeviceChild* c) { children_.insert(c); }
  void Unregister(DeviceChild* c) { children_.erase(c); }
  const std::set<DeviceChild*>& children() const { return children_; }
  size_t LiveDefaultPool() const;
  const Profile& profile() const { return profile_; }
  const D3DCAPS9& caps() const { return caps_; }
  // The live pipeline state (a state block applies to it and captures from it).
  PipelineState& state() { return state_; }
  bool recording() const { return recording_ != nullptr; }
  // A pipeline state with its defaults (constant tables sized for this device).
  PipelineState DefaultState() const;
  size_t vsFloatRegisters() const { return vsFloatRegisters_; }
  size_t psFloatRegisters() const { return psFloatRegisters_; }
  CooperativeState coop = CooperativeState::Operational;
  UINT presentCount = 0;
  UINT drawCount = 0;  // successful draw calls, for occlusion queries
  bool inScene = false;
  std::deque<DrawCall> draws;  // the most recent draw calls, oldest first
  CursorState cursor;
  // The drawing back end (the null back end when headless) and what it reads of the device.
  Backend& backend() const { return *backend_; }
  // The back end of `device`, or one that draws nothing for a device that is not the stand-in's.
  static Backend& BackendOf(IDirect3DDevice9* device);
  SurfaceImpl* renderTarget(size_t i) const { return renderTargets_[i]; }
  SurfaceImpl* depthStencil() const { return depthStencil_; }
  SurfaceImpl* backBuffer(size_t i) const { return i < backBuffers_.size() ? backBuffers_[i] : nullptr; }
  const D3DPRESENT_PARAMETERS& presentParams() const { return pp_; }
  HWND focusWindow() const { return focus_; }

 private:
  ~DeviceImpl() override;
  // The application let go of the device: its children go, then its reference on the Direct3D object.
  void LastReleased() override;
  void CreateImplicitSurfaces();
  void DestroyImplicitSurfaces();
  void ResetState();
  void DropRecording();
  void BindTarget(SurfaceImpl*& slot, SurfaceImpl* surface);
  bool IsPure() const { return (behavior_ & D3DCREATE_PUREDEVICE) != 0; }
  uint64_t DefaultPoolBytes() const;
  HRESULT CheckNewResource(D3DPOOL pool, size_t bytes);
  // Where Set* calls write: the block being recorded, or the live state.
  PipelineState& Target() { return recording_ ? recording_->state : state_; }
  StateMask* Recording() { return recording_ ? &recording_->mask : nullptr; }
  // Shared by the draw calls: vertex format set, streams bound and long enough for vertices
  // [first, first + count) (count 0: no stream check), nothing locked.
  HRESULT CheckVertexStreams(int64_t first, UINT count) const;
  // The checks every draw call makes first: inside a scene, a known primitive type, not more
  // primitives than the device takes.
  bool DrawRefused(D3DPRIMITIVETYPE type, UINT primitives) const;
  bool HasVertexFormat() const { return state_.declaration || state_.fvf != 0; }
  // A draw that passed its checks: counted, recorded while a test asks for records (`fill` adds
  // what only this call knows), then handed to the back end.
  template <class Fill>
  void Drawn(const char* method, const DrawRequest& request, Fill&& fill);
  void RecordDraw(DrawCall call);
  // A user-memory draw is over: the caller's vertices (and indices) were bound for it alone.
  void ReleaseUserMemory(bool indices);
  enum class ConstantKind { Float, Int, Bool };
  HRESULT SetConstants(const char* method, bool vertex, ConstantKind kind, UINT start, const void* data, UINT count);
  HRESULT GetConstants(bool vertex, ConstantKind kind, UINT start, void* data, UINT count);

  // Declared before the state and the children below, so that it outlives them (members go in
  // reverse order). The null back end until the constructor has chosen.
  std::unique_ptr<Backend> backend_ = CreateNullBackend();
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
  size_t vsFloatRegisters_;
  size_t psFloatRegisters_;
  PipelineState state_;
  StateBlockImpl* recording_ = nullptr;  // bound while recording
  std::set<DeviceChild*> children_;
};

}  // namespace plat::d3d::detail
