// Device children: the life rules every child shares, surfaces of real memory, textures.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"
#include "platform/journal.h"

namespace plat::d3d::detail {

// ---------------------------------------------------------------------------------------------
// Device children
// ---------------------------------------------------------------------------------------------

DeviceChild::DeviceChild(DeviceImpl* device, DeviceChild* container, bool implicit)
    : device_(device), container_(container), implicit_(implicit) {
  // Children with a container are reached through that container, so only stand-alone children are
  // registered; the destructor applies the same test, so each Register is matched by one
  // Unregister.
  if (!container_) device_->Register(this);
}

DeviceChild::~DeviceChild() {
  if (!container_) device_->Unregister(this);
}

// A contained surface forwards its count to its container, so one count covers a texture and all
// its levels. Only the step from 0 to 1 takes a device reference: two AddRefs on a fresh child
// leave refs_ at 2 but call device AddRef once.
ULONG DeviceChild::AddRefCount() {
  if (container_) return container_->AddRefCount();
  if (refs_++ == 0) device_->AddRef();
  return refs_;
}

// The reverse of AddRefCount: the step from 1 to 0 gives back the single device reference and
// destroys the child if nothing else holds it.
ULONG DeviceChild::ReleaseCount() {
  if (container_) return container_->ReleaseCount();
  if (refs_ == 0) return 0;  // an extra Release: ignored rather than freeing twice
  ULONG left = --refs_;
  if (left == 0) {
    // Copied out first, because DestroyIfUnused may run `delete this`, after which device_ can no
    // longer be read.
    DeviceImpl* device = device_;
    DestroyIfUnused();
    device->Release();  // after this object: the device may go with it
  }
  return left;
}

// Bindings are counted apart from COM references, so a child the device still has bound survives
// its last Release; like references, they are counted on the container.
void DeviceChild::Bind() {
  if (container_) {
    container_->Bind();
    return;
  }
  ++binds_;
}

void DeviceChild::Unbind() {
  if (container_) {
    container_->Unbind();
    return;
  }
  // The `binds_ > 0` test keeps an unmatched Unbind from wrapping the count; the object is
  // destroyed only when the last binding goes while no references remain.
  if (binds_ > 0 && --binds_ == 0) DestroyIfUnused();
}

// All three conditions must hold. Implicit children are the back buffer and the automatic
// depth-stencil surface (see the SurfaceImpl constructor), and they outlive every count until
// DestroyImplicit. The journal line comes before the delete because Describe needs the live
// object.
void DeviceChild::DestroyIfUnused() {
  if (refs_ == 0 && binds_ == 0 && !implicit_) {
    if (plat::JournalEnabled()) JournalCall(D3D_OK, "d3d:Destroy %s", Describe().c_str());
    delete this;
  }
}

void DeviceChild::DestroyImplicit() {
  if (implicit_) delete this;
}

// ---------------------------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(DeviceImpl* device, const Params& params, Resource* container, IUnknown* containerInterface)
    : Resource(device, D3DRTYPE_SURFACE, params.pool, params.usage, container,
               params.kind == SurfaceKind::BackBuffer || params.kind == SurfaceKind::AutoDepthStencil),
      params_(params),
      containerInterface_(containerInterface),
      pitch_(RowPitch(params.format, params.width)),
      memory_(SurfaceBytes(params.format, params.width, params.height), 0) {
  // A new surface is all zero bytes: one value already in the memory.
  const FormatInfo* f = GetFormatInfo(params.format);
  // Only an uncompressed format whose pixel fits in uniform_ can be held as one repeated value;
  // for compressed or oversized formats whole-surface fills take the per-pixel path.
  if (f && f->kind != FormatKind::Compressed && f->bytes > 0 && f->bytes <= sizeof uniform_) uniformBytes_ = f->bytes;
}

// Records the value only and marks the memory stale; the pixels are written later by Settle, so
// repeated whole-surface fills cost one copy each rather than one per pixel.
void SurfaceImpl::SetUniform(const BYTE* pixel, UINT bytes) {
  if (bytes == 0 || bytes > sizeof uniform_) return;
  std::memcpy(uniform_, pixel, bytes);
  uniformBytes_ = bytes;
  stale_ = true;
}

// Writes the recorded value into every pixel, stepping rows by pitch_ because a row may be longer
// than width times pixel size. For example, width 3 and 4-byte pixels write 12 bytes per row.
// uniformBytes_ is kept, so a later whole fill can still merge into the value.
void SurfaceImpl::Settle() {
  if (!stale_) return;
  stale_ = false;
  const UINT bytes = uniformBytes_;
  for (UINT y = 0; y < params_.height; ++y) {
    BYTE* row = memory_.data() + size_t(y) * pitch_;
    for (UINT x = 0; x < params_.width; ++x, row += bytes) std::memcpy(row, uniform_, bytes);
  }
}

HRESULT SurfaceImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DSurface9, IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DSurface9>(this, riid, ppv);
}

// The device pointer is handed out with a reference added, which the caller must release.
HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = device();
  device()->AddRef();
  return D3D_OK;
}

// Only managed resources take a new priority; the old value is returned either way, so for other
// pools the call just reads it.
DWORD SurfaceImpl::SetPriority(DWORD p) {
  DWORD old = priority;
  if (pool() == D3DPOOL_MANAGED) priority = p;
  return old;
}

// Texture levels answer for their texture's interface; a surface with no container interface
// answers for the device.
HRESULT SurfaceImpl::GetContainer(REFIID riid, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  *ppContainer = nullptr;
  if (containerInterface_) return containerInterface_->QueryInterface(riid, ppContainer);
  // A stand-alone surface's container is the device.
  return device()->QueryInterface(riid, ppContainer);
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  pDesc->Format = params_.format;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = params_.usage;
  pDesc->Pool = params_.pool;
  pDesc->MultiSampleType = params_.multiSample;
  pDesc->MultiSampleQuality = params_.multiSampleQuality;
  pDesc->Width = params_.width;
  pDesc->Height = params_.height;
  return D3D_OK;
}

// A result supplied by TakeForced is returned before any check. Otherwise the call fails for a
// null output, a surface not made lockable, a lock already held, or no memory. The rectangle's
// right and bottom are exclusive: on an 8x8 surface {2,2,8,8} is accepted and a right of 9 is
// refused.
HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  HRESULT hr;
  if (TakeForced("LockRect", &hr)) return hr;
  if (!pLockedRect || !params_.lockable || locked_ || memory_.empty()) return D3DERR_INVALIDCALL;
  UINT x = 0, y = 0;
  if (pRect) {
    if (pRect->left < 0 || pRect->top < 0 || pRect->right <= pRect->left || pRect->bottom <= pRect->top ||
        UINT(pRect->right) > params_.width || UINT(pRect->bottom) > params_.height)
      return D3DERR_INVALIDCALL;
    x = UINT(pRect->left);
    y = UINT(pRect->top);
  }
  const FormatInfo* f = GetFormatInfo(params_.format);
  size_t offset;
  // Compressed formats are addressed in 4x4 blocks, with f->bytes per block. A lock at x=8, y=4
  // starts at one block row down and two blocks across: pitch_ + 2 * f->bytes.
  if (f->kind == FormatKind::Compressed) {
    if (x % 4 || y % 4) return D3DERR_INVALIDCALL;  // locks of block formats are block aligned
    offset = size_t(y / 4) * pitch_ + size_t(x / 4) * f->bytes;
  } else {
    offset = size_t(y) * pitch_ + size_t(x) * f->bytes;
  }
  // When the back end holds the current pixels, they are copied back first so the caller sees
  // them, not stale memory.
  if (device()->backend().OwnsPixels(this)) device()->backend().ReadBack(this);
  pLockedRect->Pitch = INT(pitch_);
  pLockedRect->pBits = bits() + offset;
  locked_ = true;
  return D3D_OK;
}

// Each unlock raises version, so anything holding an older number can tell the contents may have
// changed.
HRESULT SurfaceImpl::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  ++version;
  return D3D_OK;
}

std::string SurfaceImpl::Describe() const {
  // Indexed by SurfaceKind's value, so the names must stay in the enumerators' order.
  static const char* const kNames[] = {"back-buffer", "auto-depth-stencil", "render-target",
                                       "depth-stencil", "offscreen-plain",   "texture-level"};
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %ux%u %s pool=%u", kNames[int(params_.kind)], params_.width, params_.height,
                FormatName(params_.format), unsigned(params_.pool));
  return buf;
}

// The rectangle is clipped to the surface first. For example, {-5,0,100,10} on a 64x8 surface
// becomes {0,0,64,8}, which is the whole surface. A whole fill whose pixel size matches the format
// becomes a uniform value without touching memory; any other fill writes the covered pixels.
void SurfaceImpl::Fill(const RECT& rect, const BYTE* pixel, UINT bytes) {
  LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
  LONG right = std::min<LONG>(rect.right, LONG(params_.width)), bottom = std::min<LONG>(rect.bottom, LONG(params_.height));
  if (left >= right || top >= bottom || bytes == 0) return;
  const FormatInfo* f = GetFormatInfo(params_.format);
  if (Whole(left, top, right, bottom) && f && f->kind != FormatKind::Compressed && f->bytes == bytes &&
      bytes <= sizeof uniform_) {
    SetUniform(pixel, bytes);
    return;
  }
  BYTE* base = bits();
  for (LONG y = top; y < bottom; ++y) {
    BYTE* row = base + size_t(y) * pitch_ + size_t(left) * bytes;
    for (LONG x = left; x < right; ++x, row += bytes) std::memcpy(row, pixel, bytes);
  }
}

// Only depth formats are written. z is clamped to [0,1] and scaled to the depth field. For 4 bytes
// with 24 depth and 8 stencil bits, z=0.5 gives 0.5*0xFFFFFF+0.5 = 0x800000, shifted to 0x80000000
// under mask 0xFFFFFF00, with stencil under 0xFF. Only the requested parts change; the rest of
// each word is kept.
void SurfaceImpl::FillDepthStencil(const RECT& rect, bool depth, float z, bool stencil, DWORD s) {
  const FormatInfo* f = GetFormatInfo(params_.format);
  if (!f || f->kind != FormatKind::Depth) return;
  LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
  LONG right = std::min<LONG>(rect.right, LONG(params_.width)), bottom = std::min<LONG>(rect.bottom, LONG(params_.height));
  z = std::clamp(z, 0.f, 1.f);
  // Depth in the high bits, stencil in the low bits, as the formats are named.
  const UINT wordBits = f->bytes * 8;
  const UINT stencilBits = f->stencilBits;
  const UINT depthBits = f->depthBits;
  const uint64_t depthMax = depthBits ? (uint64_t(1) << depthBits) - 1 : 0;
  DWORD depthValue;
  // This format stores the float's own bits rather than a scaled integer.
  if (params_.format == D3DFMT_D32F_LOCKABLE) {
    std::memcpy(&depthValue, &z, 4);
  } else {
    depthValue = DWORD(double(z) * double(depthMax) + 0.5);
  }
  // A 32-bit depth field fills the word, and shifting by a zero distance of 32 bits is avoided by
  // taking the whole word directly.
  const DWORD depthMask = depthBits >= 32 ? 0xFFFFFFFFu : DWORD(depthMax << (wordBits - depthBits));
  const DWORD depthPart = depthBits >= 32 ? depthValue : DWORD(uint64_t(depthValue) << (wordBits - depthBits));
  const DWORD stencilMask = stencilBits ? (1u << stencilBits) - 1 : 0;
  const auto combine = [&](DWORD v) {
    if (depth && depthBits) v = (v & ~depthMask) | (depthPart & depthMask);
    if (stencil && stencilMask) v = (v & ~stencilMask) | (s & stencilMask);
    return v;
  };
  // Values are combined in a DWORD, so pixels wider than 4 bytes are left alone, as is an empty
  // clipped rectangle.
  if (left >= right || top >= bottom || f->bytes > 4) return;
  // A whole surface of one value stays one value: the cleared parts are merged into it.
  if (Whole(left, top, right, bottom) && uniformBytes_ == f->bytes) {
    DWORD v = 0;
    std::memcpy(&v, uniform_, f->bytes);
    v = combine(v);
    BYTE pixel[4];
    std::memcpy(pixel, &v, f->bytes);
    SetUniform(pixel, f->bytes);
    return;
  }
  BYTE* base = bits();
  for (LONG y = top; y < bottom; ++y) {
    BYTE* p = base + size_t(y) * pitch_ + size_t(left) * f->bytes;
    for (LONG x = left; x < right; ++x, p += f->bytes) {
      DWORD v = 0;
      std::memcpy(&v, p, f->bytes);
      v = combine(v);
      std::memcpy(p, &v, f->bytes);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------------------------

UINT FullMipCount(UINT width, UINT height) {
  // Counts levels down to 1x1 on the larger side. For 256x64 the size runs 256, 128, ..., 1, which
  // is 9 levels; a 0 or 1 size gives 1.
  UINT n = 1, size = std::max(width, height);
  while (size > 1) {
    size >>= 1;
    ++n;
  }
  return n;
}

// Surfaces are stored face by face, all levels of a face together, at index face*levels+level.
// Each level halves the size but never below 1: 100x30 at level 5 is 3x1. A level can be locked
// only outside the default pool or when dynamic, and never as a render target or depth stencil.
TextureStorage::TextureStorage(DeviceImpl* device, Resource* owner, IUnknown* ownerInterface, UINT faces, UINT width,
                               UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : faces_(faces), width_(width), height_(height), levels_(levels), format_(format) {
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      SurfaceImpl::Params p{SurfaceKind::TextureLevel,
                            std::max(1u, width >> level),
                            std::max(1u, height >> level),
                            format,
                            pool,
                            usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                                     D3DUSAGE_AUTOGENMIPMAP),
                            D3DMULTISAMPLE_NONE,
                            0,
                            lockable && !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))};
      surfaces_.push_back(std::make_unique<SurfaceImpl>(device, p, owner, ownerInterface));
    }
  }
}

// Out-of-range face or level gives nullptr, which every caller turns into D3DERR_INVALIDCALL.
SurfaceImpl* TextureStorage::Surface(UINT face, UINT level) const {
  if (face >= faces_ || level >= levels_) return nullptr;
  return surfaces_[size_t(face) * levels_ + level].get();
}

size_t TextureStorage::Bytes() const {
  size_t n = 0;
  for (const auto& s : surfaces_) n += s->Bytes();
  return n;
}

namespace {

// Face 0 stands for every face, since all faces of a level share the same size and format.
HRESULT LevelDesc(const TextureStorage& s, UINT level, D3DSURFACE_DESC* desc) {
  SurfaceImpl* surface = s.Surface(0, level);
  if (!surface || !desc) return D3DERR_INVALIDCALL;
  return surface->GetDesc(desc);
}

// *out is cleared before the surface is checked, so a failed call leaves the caller a null pointer
// rather than stale data; on success the caller owns one reference.
HRESULT HandOut(SurfaceImpl* surface, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!surface) return D3DERR_INVALIDCALL;
  surface->AddRef();
  *out = surface;
  return D3D_OK;
}

std::string DescribeTexture(const char* kind, const TextureStorage& s, D3DPOOL pool) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %ux%u %s pool=%u", kind, s.width(), s.height(), FormatName(s.format()),
                unsigned(pool));
  return buf;
}

}  // namespace

template <class Interface, D3DRESOURCETYPE kType>
HRESULT TextureBase<Interface, kType>::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = device();
  device()->AddRef();
  return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType>
DWORD TextureBase<Interface, kType>::SetPriority(DWORD p) {
  DWORD old = priority;
  if (pool() == D3DPOOL_MANAGED) priority = p;
  return old;
}

template <class Interface, D3DRESOURCETYPE kType>
DWORD TextureBase<Interface, kType>::SetLOD(DWORD LODNew) {
  DWORD old = storage_.lod;
  // Managed textures only; the LOD is clamped to the last level, so with 5 levels a request of 9
  // is stored as 4. The old value is returned either way.
  if (pool() == D3DPOOL_MANAGED) storage_.lod = std::min<DWORD>(LODNew, storage_.levels() - 1);
  return old;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT TextureBase<Interface, kType>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
  // D3DTEXF_NONE is refused and leaves the stored filter unchanged.
  if (FilterType == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
  storage_.autoGenFilter = FilterType;
  return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT TextureBase<Interface, kType>::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  return LevelDesc(storage_, Level, pDesc);
}

// The member templates are defined in this file, so both texture kinds are instantiated here for
// other files to link against.
template class TextureBase<IDirect3DTexture9, D3DRTYPE_TEXTURE>;
template class TextureBase<IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE>;

TextureImpl::TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : TextureBase(device, 1, width, height, levels, usage, format, pool) {}

HRESULT TextureImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DTexture9, IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DTexture9>(this, riid, ppv);
}

HRESULT TextureImpl::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
  return HandOut(storage_.Surface(0, Level), ppSurfaceLevel);
}

HRESULT TextureImpl::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  SurfaceImpl* s = storage_.Surface(0, Level);
  return s ? s->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT TextureImpl::UnlockRect(UINT Level) {
  SurfaceImpl* s = storage_.Surface(0, Level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

std::string TextureImpl::Describe() const { return DescribeTexture("texture", storage_, pool()); }

// A cube texture is six square faces sharing one edge length.
CubeTextureImpl::CubeTextureImpl(DeviceImpl* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool)
    : TextureBase(device, 6, edge, edge, levels, usage, format, pool) {}

HRESULT CubeTextureImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DCubeTexture9, IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DCubeTexture9>(this, riid, ppv);
}

HRESULT CubeTextureImpl::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                           IDirect3DSurface9** ppCubeMapSurface) {
  // The cube face value is used directly as the face index 0 to 5; other values make Surface
  // return nullptr.
  return HandOut(storage_.Surface(FaceType, Level), ppCubeMapSurface);
}

HRESULT CubeTextureImpl::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                  const RECT* pRect, DWORD Flags) {
  SurfaceImpl* s = storage_.Surface(FaceType, Level);
  return s ? s->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTextureImpl::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) {
  SurfaceImpl* s = storage_.Surface(FaceType, Level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

std::string CubeTextureImpl::Describe() const { return DescribeTexture("cube-texture", storage_, pool()); }

}  // namespace plat::d3d::detail
