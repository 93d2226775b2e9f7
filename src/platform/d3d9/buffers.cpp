// Vertex and index buffers: real memory, lock ranges checked, nested locks counted.
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {

// Contents after a discarding lock are not the old ones; a recognisable pattern makes code
// that relies on them show.
constexpr BYTE kDiscardedByte = 0xCD;

// Gives a pointer into the buffer's own memory and counts one more open lock; each lock needs a
// matching Unlock.
HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Discarding needs a dynamic buffer and a writable lock; any other combination is refused before
  // anything changes.
  if ((flags & D3DLOCK_DISCARD) && (!(usage_ & D3DUSAGE_DYNAMIC) || (flags & D3DLOCK_READONLY)))
    return D3DERR_INVALIDCALL;
  const UINT length = this->length();
  if (size == 0) {
    // Zero size locks from the offset to the end (everything when the offset is zero too).
    if (offset > length) return D3DERR_INVALIDCALL;
  } else if (uint64_t(offset) + size > length) {
    return D3DERR_INVALIDCALL;
  }
  // The fill happens only when no lock is open, so a nested discarding lock does not overwrite
  // data the outer lock is still writing.
  if ((flags & D3DLOCK_DISCARD) && locks_ == 0) std::memset(memory_.data(), kDiscardedByte, memory_.size());
  *data = memory_.data() + offset;
  ++locks_;
  return D3D_OK;
}

HRESULT BufferStorage::Unlock() {
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  --locks_;
  // Each unlock counts as a change, so a back end that compares versions uploads the memory again.
  ++version;
  return D3D_OK;
}

namespace {

// The returned device carries a new reference, which the caller must release.
HRESULT DeviceOf(DeviceChild* child, IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = child->device();
  child->device()->AddRef();
  return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Both kinds
// ---------------------------------------------------------------------------------------------

template <class Interface, D3DRESOURCETYPE kType>
HRESULT BufferImpl<Interface, kType>::GetDevice(IDirect3DDevice9** ppDevice) {
  return DeviceOf(this, ppDevice);
}

template <class Interface, D3DRESOURCETYPE kType>
DWORD BufferImpl<Interface, kType>::SetPriority(DWORD p) {
  DWORD old = priority;
  // Outside the managed pool the priority is left as it is, but the stored value is still
  // returned.
  if (pool() == D3DPOOL_MANAGED) priority = p;
  return old;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT BufferImpl<Interface, kType>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
  HRESULT hr;
  // When TakeForced yields a result for this kind's lock name, that result is returned and the
  // storage is never locked, so no Unlock is owed.
  if (TakeForced(lockName_, &hr)) {
    if (ppbData) *ppbData = nullptr;
    return hr;
  }
  return storage_.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

// The template's members are defined in this file, so both buffer kinds are instantiated here.
template class BufferImpl<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
template class BufferImpl<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

// ---------------------------------------------------------------------------------------------
// Vertex buffers
// ---------------------------------------------------------------------------------------------

VertexBufferImpl::VertexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : BufferImpl(device, length, usage, pool, "VertexBuffer.Lock"), fvf_(fvf) {}

HRESULT VertexBufferImpl::QueryInterface(REFIID riid, void** ppv) {
  // Only the listed interface ids are answered.
  return ComAnswer<IDirect3DVertexBuffer9, IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DVertexBuffer9>(this, riid, ppv);
}

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage(), pool(), storage_.length(), fvf_};
  return D3D_OK;
}

std::string VertexBufferImpl::Describe() const {
  char buf[64];
  // The description is cut to fit the buffer if it runs longer.
  std::snprintf(buf, sizeof buf, "vertex-buffer %u pool=%u", storage_.length(), unsigned(pool()));
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Index buffers
// ---------------------------------------------------------------------------------------------

IndexBufferImpl::IndexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferImpl(device, length, usage, pool, "IndexBuffer.Lock"), format_(format) {}

HRESULT IndexBufferImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DIndexBuffer9, IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DIndexBuffer9>(this, riid, ppv);
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {format_, D3DRTYPE_INDEXBUFFER, usage(), pool(), storage_.length()};
  return D3D_OK;
}

std::string IndexBufferImpl::Describe() const {
  char buf[80];
  std::snprintf(buf, sizeof buf, "index-buffer %u %s pool=%u", storage_.length(), FormatName(format_),
                unsigned(pool()));
  return buf;
}

}  // namespace plat::d3d::detail
