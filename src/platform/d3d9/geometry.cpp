// Geometry: vertex and index buffer creation, vertex formats (FVF and declarations), streams
// and indices.
#include <cstdio>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {
namespace {

// Usage bits a buffer may carry.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;

// Pool values above D3DPOOL_SYSTEMMEM are refused, which leaves DEFAULT, MANAGED and SYSTEMMEM for
// buffers. Any usage bit outside kBufferUsages fails. DYNAMIC is refused only together with
// MANAGED, so DYNAMIC in DEFAULT passes and DYNAMIC in MANAGED returns false.
bool ValidBufferPoolAndUsage(D3DPOOL pool, DWORD usage) {
  if (pool > D3DPOOL_SYSTEMMEM) return false;  // buffers have no scratch pool
  if (usage & ~kBufferUsages) return false;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return false;
  return true;
}

}  // namespace

HRESULT DeviceImpl::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  // The output is nulled before any check, so every failing path hands back nullptr.
  if (ppVertexBuffer) *ppVertexBuffer = nullptr;
  // When TakeForced returns true, validation and CheckNewResource are both skipped and the result
  // is whatever hr then holds; if that is a success, the buffer is still created below.
  if (TakeForced("CreateVertexBuffer", &hr)) {
  } else if (!ppVertexBuffer || pSharedHandle || Length == 0 || !ValidBufferPoolAndUsage(Pool, Usage)) {
    hr = D3DERR_INVALIDCALL;
  } else if (FVF != 0 && (FvfVertexSize(FVF) == 0 || Length < FvfVertexSize(FVF))) {
    hr = D3DERR_INVALIDCALL;  // a buffer of a vertex format holds at least one vertex
  } else {
    // CheckNewResource has the last say and runs only after every argument check has passed.
    hr = CheckNewResource(Pool, Length);
  }
  if (SUCCEEDED(hr) && ppVertexBuffer) {
    // The new object gets one reference, which the caller owns through *ppVertexBuffer.
    auto* vb = new VertexBufferImpl(this, Length, Usage, FVF, Pool);
    vb->AddRef();
    *ppVertexBuffer = vb;
  }
  // The call is journalled on every outcome, failures and forced results included.
  JournalCall(hr, "d3d:CreateVertexBuffer %u 0x%X 0x%X pool=%u", Length, unsigned(Usage), unsigned(FVF),
              unsigned(Pool));
  return hr;
}

HRESULT DeviceImpl::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
  HRESULT hr = D3D_OK;
  if (ppIndexBuffer) *ppIndexBuffer = nullptr;
  if (TakeForced("CreateIndexBuffer", &hr)) {
  } else if (!ppIndexBuffer || pSharedHandle || Length == 0 || !ValidBufferPoolAndUsage(Pool, Usage) ||
             (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) ||
             (Format == D3DFMT_INDEX32 && caps_.MaxVertexIndex <= 0xFFFF)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    hr = CheckNewResource(Pool, Length);
  }
  if (SUCCEEDED(hr) && ppIndexBuffer) {
    auto* ib = new IndexBufferImpl(this, Length, Usage, Format, Pool);
    ib->AddRef();
    *ppIndexBuffer = ib;
  }
  JournalCall(hr, "d3d:CreateIndexBuffer %u 0x%X %s pool=%u", Length, unsigned(Usage), FormatName(Format),
              unsigned(Pool));
  return hr;
}

HRESULT DeviceImpl::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                            IDirect3DVertexDeclaration9** ppDecl) {
  HRESULT hr = D3D_OK;
  std::vector<D3DVERTEXELEMENT9> elements;
  if (ppDecl) *ppDecl = nullptr;
  if (TakeForced("CreateVertexDeclaration", &hr)) {
  } else if (!ppDecl) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // ValidateDeclaration both checks the element list and fills `elements`, which the new
    // declaration is built from.
    hr = ValidateDeclaration(pVertexElements, &elements);
  }
  if (SUCCEEDED(hr) && ppDecl) {
    auto* d = new VertexDeclarationImpl(this, elements);
    d->AddRef();
    *ppDecl = d;
  }
  // The logged count is one less than the stored element count. An empty vector logs 0 instead of
  // wrapping around.
  JournalCall(hr, "d3d:CreateVertexDeclaration %zu", elements.empty() ? size_t(0) : elements.size() - 1);
  return hr;
}

HRESULT DeviceImpl::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
  HRESULT hr = D3D_OK;
  // dynamic_cast yields null for an interface that is not this implementation's declaration, and
  // the next check then rejects it.
  auto* d = pDecl ? dynamic_cast<VertexDeclarationImpl*>(pDecl) : nullptr;
  if (TakeForced("SetVertexDeclaration", &hr)) {
  } else if (pDecl && (!d || d->device() != this)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    // A declaration replaces the FVF, and the other way round.
    PipelineState& t = Target();
    t.declaration.Reset(d);
    // Setting a declaration zeroes the FVF, just as SetFVF drops the declaration, so at most one
    // of the two describes the vertex format.
    t.fvf = 0;
    // While a state block records, the mask marks the vertex format as captured.
    if (StateMask* m = Recording()) m->vertexFormat = true;
  }
  if (d)
    JournalCall(hr, "d3d:SetVertexDeclaration %zu", d->elements().size() - 1);
  else
    JournalCall(hr, "d3d:SetVertexDeclaration null");
  return hr;
}

HRESULT DeviceImpl::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
  if (!ppDecl) return D3DERR_INVALIDCALL;
  *ppDecl = nullptr;
  // A pure device refuses to report its state, and *ppDecl is left null.
  if (IsPure()) return D3DERR_INVALIDCALL;
  // The returned declaration carries an added reference for the caller to release. With none set,
  // the call still succeeds and returns null.
  if (VertexDeclarationImpl* d = state_.declaration.get()) {
    d->AddRef();
    *ppDecl = d;
  }
  return D3D_OK;
}

HRESULT DeviceImpl::SetFVF(DWORD FVF) {
  HRESULT hr = D3D_OK;
  // No FVF value is validated here. Any value, 0 included, is stored, and the declaration is
  // cleared.
  if (!TakeForced("SetFVF", &hr)) {
    PipelineState& t = Target();
    t.fvf = FVF;
    t.declaration.Reset(nullptr);
    if (StateMask* m = Recording()) m->vertexFormat = true;
  }
  JournalCall(hr, "d3d:SetFVF 0x%X", unsigned(FVF));
  return hr;
}

HRESULT DeviceImpl::GetFVF(DWORD* pFVF) {
  if (!pFVF || IsPure()) return D3DERR_INVALIDCALL;
  *pFVF = state_.fvf;
  return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                    UINT Stride) {
  HRESULT hr = D3D_OK;
  auto* vb = pStreamData ? dynamic_cast<VertexBufferImpl*>(pStreamData) : nullptr;
  // With the STREAMOFFSET capability, offsets must be multiples of 4 (8 passes, 6 fails). Without
  // it, only 0 is allowed.
  const bool offsets = (caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0;
  if (TakeForced("SetStreamSource", &hr)) {
  } else if (StreamNumber >= kStreamCount || (pStreamData && (!vb || vb->device() != this)) ||
             Stride > caps_.MaxStreamStride || (offsets ? OffsetInBytes % 4 != 0 : OffsetInBytes != 0)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    StreamSlot& slot = Target().streams[StreamNumber];
    // A null buffer unbinds the stream but still stores the given offset and stride.
    slot.buffer.Reset(vb);
    slot.offset = OffsetInBytes;
    slot.stride = Stride;
    // Each stream has its own bit in the recording mask, so only streams that were actually set
    // are captured.
    if (StateMask* m = Recording()) m->streams.set(StreamNumber);
  }
  if (vb)
    JournalCall(hr, "d3d:SetStreamSource %u %u %u %u", StreamNumber, vb->storage().length(), OffsetInBytes, Stride);
  else
    JournalCall(hr, "d3d:SetStreamSource %u null %u %u", StreamNumber, OffsetInBytes, Stride);
  return hr;
}

HRESULT DeviceImpl::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                    UINT* pStride) {
  if (!ppStreamData || !pOffsetInBytes || !pStride) return D3DERR_INVALIDCALL;
  *ppStreamData = nullptr;
  // On a pure device or a bad stream number, only *ppStreamData has been written (to null); the
  // offset and stride outputs are left untouched.
  if (IsPure() || StreamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  const StreamSlot& slot = state_.streams[StreamNumber];
  if (VertexBufferImpl* vb = slot.buffer.get()) {
    vb->AddRef();
    *ppStreamData = vb;
  }
  *pOffsetInBytes = slot.offset;
  *pStride = slot.stride;
  return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSourceFreq(UINT StreamNumber, UINT Setting) {
  HRESULT hr = D3D_OK;
  if (TakeForced("SetStreamSourceFreq", &hr)) {
  } else if (StreamNumber >= kStreamCount ||
             ((Setting & D3DSTREAMSOURCE_INDEXEDDATA) && (Setting & D3DSTREAMSOURCE_INSTANCEDATA))) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().streams[StreamNumber].frequency = Setting;
    if (StateMask* m = Recording()) m->streamFrequencies.set(StreamNumber);
  }
  JournalCall(hr, "d3d:SetStreamSourceFreq %u 0x%X", StreamNumber, Setting);
  return hr;
}

HRESULT DeviceImpl::GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) {
  if (!pSetting || IsPure() || StreamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  *pSetting = state_.streams[StreamNumber].frequency;
  return D3D_OK;
}

HRESULT DeviceImpl::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
  HRESULT hr = D3D_OK;
  auto* ib = pIndexData ? dynamic_cast<IndexBufferImpl*>(pIndexData) : nullptr;
  if (TakeForced("SetIndices", &hr)) {
  } else if (pIndexData && (!ib || ib->device() != this)) {
    hr = D3DERR_INVALIDCALL;
  } else {
    Target().indices.Reset(ib);
    if (StateMask* m = Recording()) m->indices = true;
  }
  if (ib)
    JournalCall(hr, "d3d:SetIndices %u %s", ib->storage().length(), FormatName(ib->format()));
  else
    JournalCall(hr, "d3d:SetIndices null");
  return hr;
}

HRESULT DeviceImpl::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
  if (!ppIndexData) return D3DERR_INVALIDCALL;
  *ppIndexData = nullptr;
  if (IsPure()) return D3DERR_INVALIDCALL;
  // Success with a null result means no index buffer is bound. A non-null result carries an added
  // reference.
  if (IndexBufferImpl* ib = state_.indices.get()) {
    ib->AddRef();
    *ppIndexData = ib;
  }
  return D3D_OK;
}

}  // namespace plat::d3d::detail
