// Vertex declarations, shader objects (the token bytes they were made from) and queries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d::detail {
namespace {

// Hands out the child's device with one reference added for the caller, as every GetDevice here
// needs.
HRESULT DeviceOf(DeviceChild* child, IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = child->device();
  child->device()->AddRef();
  return D3D_OK;
}

// Matches D3DDECL_END, which ends every list that ValidateDeclaration stores.
bool IsEndMarker(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED; }

// Longest token stream a shader may have; a stream without an end token within it is refused.
constexpr size_t kMaxShaderTokens = 1u << 20;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Vertex declarations
// ---------------------------------------------------------------------------------------------

HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out) {
  // Walks the caller's elements up to the end marker. The marker may sit at index
  // MAXD3DDECLLENGTH, but an element at or beyond it is refused. Each element needs a known
  // stream, a 4-byte-aligned offset, a type DeclTypeSize knows, and method, usage and usage index
  // in range. A second element with the same usage and index fails the whole list. The stored copy
  // always ends with the marker, which Describe and StreamExtent allow for.
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  std::set<std::pair<BYTE, BYTE>> usages;
  for (size_t i = 0;; ++i) {
    const D3DVERTEXELEMENT9& e = elements[i];
    if (IsEndMarker(e)) break;
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    if (e.Stream >= kStreamCount || e.Offset % 4 || DeclTypeSize(e.Type) == 0 ||
        e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || e.Usage > D3DDECLUSAGE_SAMPLE ||
        e.UsageIndex > MAXD3DDECLUSAGEINDEX)
      return D3DERR_INVALIDCALL;
    if (!usages.insert({e.Usage, e.UsageIndex}).second) return D3DERR_INVALIDCALL;  // one element per usage
    list.push_back(e);
  }
  list.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
  if (out) *out = std::move(list);
  return D3D_OK;
}

VertexDeclarationImpl::VertexDeclarationImpl(DeviceImpl* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceChild(device, nullptr, false), elements_(std::move(elements)) {}

HRESULT VertexDeclarationImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DVertexDeclaration9, IID_IUnknown, IID_IDirect3DVertexDeclaration9>(this, riid, ppv);
}

HRESULT VertexDeclarationImpl::GetDevice(IDirect3DDevice9** ppDevice) { return DeviceOf(this, ppDevice); }

// The count includes the end marker. A null pElement asks for the count only; otherwise pElement
// must hold that many elements.
HRESULT VertexDeclarationImpl::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
  if (!pNumElements) return D3DERR_INVALIDCALL;
  *pNumElements = UINT(elements_.size());
  if (pElement) std::copy(elements_.begin(), elements_.end(), pElement);
  return D3D_OK;
}

// The bytes one vertex of the stream spans, which is the furthest end of its elements: an 8-byte
// element at offset 12 beside a 12-byte one at 0 gives 20. A stream that no element uses gives 0.
UINT VertexDeclarationImpl::StreamExtent(UINT stream) const {
  UINT extent = 0;
  for (const D3DVERTEXELEMENT9& e : elements_)
    if (!IsEndMarker(e) && e.Stream == stream) extent = std::max(extent, UINT(e.Offset) + DeclTypeSize(e.Type));
  return extent;
}

std::string VertexDeclarationImpl::Describe() const {
  char buf[64];
  // Minus one for the end marker that ValidateDeclaration appends.
  std::snprintf(buf, sizeof buf, "vertex-declaration %zu elements", elements_.size() - 1);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------------------------

bool ParseShaderTokens(const DWORD* tokens, DWORD kindWord, std::vector<DWORD>* out) {
  // The version token's upper half must equal the caller's kind word, and its major version must
  // be 1 to 3.
  if (!tokens || (tokens[0] >> 16) != kindWord) return false;
  const DWORD major = D3DSHADER_VERSION_MAJOR(tokens[0]);
  if (major < 1 || major > 3) return false;
  size_t i = 1;
  // Each step moves i to the next instruction. Comments are skipped by their size field, and
  // shader model 2 and later by the length field of the instruction token. A 1.x def skips its
  // destination and four values; any other 1.x instruction skips its parameter tokens, which have
  // the top bit set. The stream is kept up to and including its end token; with no end token
  // before kMaxShaderTokens it is refused.
  while (i < kMaxShaderTokens) {
    const DWORD t = tokens[i];
    if (t == D3DSIO_END) {
      ++i;
      if (out) out->assign(tokens, tokens + i);
      return true;
    }
    const DWORD op = t & D3DSI_OPCODE_MASK;
    if (op == D3DSIO_COMMENT) {
      i += 1 + ((t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
    } else if (major >= 2) {
      i += 1 + ((t & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT);
    } else if (op == D3DSIO_DEF) {
      i += 6;  // destination and four raw values
    } else {
      ++i;
      while (i < kMaxShaderTokens && (tokens[i] & 0x80000000u)) ++i;  // parameter tokens
    }
  }
  return false;
}

template <class I>
ShaderImpl<I>::ShaderImpl(DeviceImpl* device, std::vector<DWORD> tokens)
    : DeviceChild(device, nullptr, false), tokens_(std::move(tokens)) {}

template <class I>
HRESULT ShaderImpl<I>::QueryInterface(REFIID riid, void** ppv) {
  if constexpr (std::is_same_v<I, IDirect3DVertexShader9>)
    return ComAnswer<I, IID_IUnknown, IID_IDirect3DVertexShader9>(this, riid, ppv);
  else
    return ComAnswer<I, IID_IUnknown, IID_IDirect3DPixelShader9>(this, riid, ppv);
}

template <class I>
HRESULT ShaderImpl<I>::GetDevice(IDirect3DDevice9** ppDevice) {
  return DeviceOf(this, ppDevice);
}

template <class I>
HRESULT ShaderImpl<I>::GetFunction(void* pData, UINT* pSizeOfData) {
  // A null pData reports the byte count only. A buffer smaller than the tokens fails and leaves
  // *pSizeOfData as given.
  if (!pSizeOfData) return D3DERR_INVALIDCALL;
  const UINT bytes = UINT(tokens_.size() * sizeof(DWORD));
  if (pData) {
    if (*pSizeOfData < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(pData, tokens_.data(), bytes);
  }
  *pSizeOfData = bytes;
  return D3D_OK;
}

template <class I>
std::string ShaderImpl<I>::Describe() const {
  // For a version token of 2.0 this gives "vertex-shader vs_2_0".
  const bool vertex = std::is_same_v<I, IDirect3DVertexShader9>;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s_%u_%u", vertex ? "vertex-shader" : "pixel-shader", vertex ? "vs" : "ps",
                unsigned(D3DSHADER_VERSION_MAJOR(version())), unsigned(D3DSHADER_VERSION_MINOR(version())));
  return buf;
}

// Explicit instantiations, because the member definitions are in this .cpp file.
template class ShaderImpl<IDirect3DVertexShader9>;
template class ShaderImpl<IDirect3DPixelShader9>;

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

DWORD QueryDataSize(D3DQUERYTYPE type) {
  // The bytes GetData copies: a BOOL for an event, a DWORD for an occlusion count, and 0 for any
  // other type, so GetData copies nothing for those.
  switch (type) {
    case D3DQUERYTYPE_EVENT:
      return sizeof(BOOL);
    case D3DQUERYTYPE_OCCLUSION:
      return sizeof(DWORD);
    default:
      return 0;
  }
}

QueryImpl::QueryImpl(DeviceImpl* device, D3DQUERYTYPE type) : DeviceChild(device, nullptr, false), type_(type) {}

HRESULT QueryImpl::QueryInterface(REFIID riid, void** ppv) {
  return ComAnswer<IDirect3DQuery9, IID_IUnknown, IID_IDirect3DQuery9>(this, riid, ppv);
}

HRESULT QueryImpl::GetDevice(IDirect3DDevice9** ppDevice) { return DeviceOf(this, ppDevice); }

DWORD QueryImpl::GetDataSize() { return QueryDataSize(type_); }

HRESULT QueryImpl::Issue(DWORD flags) {
  // Only an occlusion query takes a begin, which records the device's draw count; a begin on any
  // other type fails below because it is not an end.
  if (flags == D3DISSUE_BEGIN && type_ == D3DQUERYTYPE_OCCLUSION) {
    begun_ = true;
    ended_ = false;
    drawsAtBegin_ = device()->drawCount;
    return D3D_OK;
  }
  if (flags != D3DISSUE_END) return D3DERR_INVALIDCALL;
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    if (!begun_) return D3DERR_INVALIDCALL;
    // Nothing is rasterised: a bracket that drew anything counts the whole viewport visible.
    D3DVIEWPORT9 vp{};
    device()->GetViewport(&vp);
    // With a 640x480 viewport and at least one draw since the begin this is 307200; with no draw
    // it is 0.
    result_ = device()->drawCount != drawsAtBegin_ ? vp.Width * vp.Height : 0;
  } else {
    // An event, or any other type that is not occlusion, simply reports done.
    result_ = TRUE;
  }
  begun_ = false;
  ended_ = true;
  return D3D_OK;
}

HRESULT QueryImpl::GetData(void* pData, DWORD dwSize, DWORD) {
  HRESULT hr;
  // A result forced through the test hooks comes before every other check.
  if (TakeForced("Query.GetData", &hr)) return hr;
  // The headless device finishes everything at once: an ended query always has its answer.
  if (!ended_) return D3DERR_INVALIDCALL;
  if (pData) {
    // A null pData only asks whether the answer is ready; a buffer smaller than GetDataSize fails.
    if (dwSize < GetDataSize()) return D3DERR_INVALIDCALL;
    std::memcpy(pData, &result_, GetDataSize());
  }
  return S_OK;
}

std::string QueryImpl::Describe() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "query %u", unsigned(type_));
  return buf;
}

}  // namespace plat::d3d::detail
