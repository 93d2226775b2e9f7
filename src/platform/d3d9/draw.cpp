// Draw calls: checked as Direct3D checks them (inside a scene, a vertex format set, every
// stream and index read inside its buffer), counted, recorded with the vertices and indices they
// read only while a test asks for draw records, and handed to the device's drawing back end (the
// OpenGL one draws them; a headless device's null back end lets them go).
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"

namespace plat::d3d {

// Gives the vertex count a draw reads. Four triangles read 12 vertices as a list and 6 as a strip
// or fan, and 3 lines read 4 as a strip. An unknown type gives 0.
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST:
      return count;
    case D3DPT_LINELIST:
      return 2 * count;
    case D3DPT_LINESTRIP:
      return count + 1;
    case D3DPT_TRIANGLELIST:
      return 3 * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return count + 2;
    default:
      return 0;
  }
}

}  // namespace plat::d3d

namespace plat::d3d::detail {
namespace {

// At most this many draw records are kept; RecordDraw drops the oldest once the limit is passed.
constexpr size_t kKeptDraws = 1024;

// Relies on the primitive types being numbered contiguously from point list to triangle fan.
bool ValidPrimitiveType(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Reads `count` indices of `format` from `data`; false when one lies outside [min, min + num).
// Without `out` the indices are only checked.
bool ReadIndices(const BYTE* data, D3DFORMAT format, UINT count, UINT min, UINT num, std::vector<UINT>* out) {
  // The output is sized before reading. If an index is out of range, it keeps the indices read so
  // far and default values after them.
  if (out) out->resize(count);
  // Computed in 64 bits so min + num cannot wrap. With min 10 and num 5, indices 10 through 14 are
  // accepted.
  const uint64_t end = uint64_t(min) + num;
  for (UINT i = 0; i < count; ++i) {
    UINT v;
    // Any format other than INDEX32 is read as 16-bit. memcpy lets index data be unaligned.
    if (format == D3DFMT_INDEX32) {
      uint32_t x;
      std::memcpy(&x, data + size_t(i) * 4, 4);
      v = x;
    } else {
      uint16_t x;
      std::memcpy(&x, data + size_t(i) * 2, 2);
      v = x;
    }
    if (v < min || v >= end) return false;
    if (out) (*out)[i] = v;
  }
  return true;
}

}  // namespace

bool DeviceImpl::DrawRefused(D3DPRIMITIVETYPE type, UINT primitives) const {
  // A draw outside a scene, with an unknown primitive type, or with more primitives than the caps
  // allow is refused before any buffer is examined.
  return !inScene || !ValidPrimitiveType(type) || primitives > caps_.MaxPrimitiveCount;
}

HRESULT DeviceImpl::CheckVertexStreams(int64_t first, UINT count) const {
  // A vertex format is required even when no vertices are checked.
  if (!HasVertexFormat()) return D3DERR_INVALIDCALL;
  const VertexDeclarationImpl* decl = state_.declaration.get();
  if (count == 0) return D3D_OK;
  if (first < 0) return D3DERR_INVALIDCALL;
  for (UINT s = 0; s < kStreamCount; ++s) {
    // With a declaration, each stream reports the bytes it reads per vertex; with an FVF, only
    // stream 0 is read, one FVF vertex size per vertex.
    const UINT extent = decl ? decl->StreamExtent(s) : (s == 0 ? FvfVertexSize(state_.fvf) : 0);
    if (extent == 0) continue;  // a stream the vertex format does not read
    const StreamSlot& slot = state_.streams[s];
    VertexBufferImpl* vb = slot.buffer.get();
    // Every stream the format reads needs a bound buffer, a nonzero stride and no outstanding
    // lock.
    if (!vb || slot.stride == 0 || vb->storage().locks() > 0) return D3DERR_INVALIDCALL;
    // The last vertex's start plus its extent must fit in the buffer. With offset 0, stride 32,
    // first 10, count 4 and extent 32, the end is 0 + 13*32 + 32 = 448 bytes.
    const uint64_t end = uint64_t(slot.offset) + uint64_t(first + count - 1) * slot.stride + extent;
    if (end > vb->storage().length()) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

namespace {
// Draw records copy vertices and indices: only while a test asks for them.
bool KeepDraws() { return Config().recordDraws; }
}  // namespace

template <class Fill>
void DeviceImpl::Drawn(const char* method, const DrawRequest& request, Fill&& fill) {
  // Without records a draw is only counted; with records, RecordDraw does the counting, so each
  // draw adds one either way. The back end draws in both cases.
  if (!KeepDraws()) {
    ++drawCount;
  } else {
    DrawCall c;
    c.method = method;
    c.type = request.type;
    c.primitiveCount = request.primitiveCount;
    fill(c);
    RecordDraw(std::move(c));
  }
  backend_->Draw(request);
}

void DeviceImpl::ReleaseUserMemory(bool indices) {
  // After a user-pointer draw, stream 0 is left unbound, and for indexed ones the index buffer
  // too. A later buffer draw must bind them again.
  StreamSlot& slot = state_.streams[0];
  slot.buffer.Reset(nullptr);
  slot.offset = slot.stride = 0;
  if (indices) state_.indices.Reset(nullptr);
}

void DeviceImpl::RecordDraw(DrawCall call) {
  call.fvf = state_.fvf;
  // Records the texture in stage 0 through its base-texture interface, or null when none is set.
  call.texture0 = state_.textures[0] ? dynamic_cast<IDirect3DBaseTexture9*>(state_.textures[0].get()) : nullptr;
  call.internal = InInternalCalls();
  draws.push_back(std::move(call));
  // Records form a bounded queue, so the 1025th record pushes out the first.
  if (draws.size() > kKeptDraws) draws.pop_front();
  ++drawCount;
}

namespace {

// Bytes of stream 0 for vertices [first, first + count), as far as the buffer holds them.
std::vector<BYTE> StreamBytes(const StreamSlot& slot, uint64_t first, UINT count) {
  std::vector<BYTE> out;
  VertexBufferImpl* vb = slot.buffer.get();
  if (!vb || slot.stride == 0) return out;
  // Clipped to the buffer's length: a range running past the end is cut short, and one starting
  // past it yields no bytes.
  const uint64_t begin = slot.offset + first * slot.stride;
  const uint64_t end = std::min<uint64_t>(begin + uint64_t(count) * slot.stride, vb->storage().length());
  if (begin < end) out.assign(vb->storage().data() + begin, vb->storage().data() + end);
  return out;
}

}  // namespace

HRESULT DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
  HRESULT hr = D3D_OK;
  const UINT vertices = VerticesForPrimitives(PrimitiveType, PrimitiveCount);
  // A forced result skips all checks and drawing; it is only journaled and returned.
  if (TakeForced("DrawPrimitive", &hr)) {
  } else if (DrawRefused(PrimitiveType, PrimitiveCount)) {
    hr = D3DERR_INVALIDCALL;
  } else if (PrimitiveCount > 0) {  // nothing to draw is no error
    // StartVertex is unsigned, so widened here it is never negative and only the bounds test
    // matters.
    hr = CheckVertexStreams(StartVertex, vertices);
    if (SUCCEEDED(hr)) {
      const DrawRequest r{.type = PrimitiveType, .primitiveCount = PrimitiveCount, .vertexCount = vertices,
                          .startVertex = StartVertex};
      Drawn("DrawPrimitive", r, [&](DrawCall& c) {
        c.startVertex = StartVertex;
        c.numVertices = vertices;
        c.stride = state_.streams[0].stride;
        c.firstVertex = StartVertex;
        c.vertices = StreamBytes(state_.streams[0], StartVertex, vertices);
      });
    }
  }
  JournalCall(hr, "d3d:DrawPrimitive %u %u %u", unsigned(PrimitiveType), StartVertex, PrimitiveCount);
  return hr;
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                         UINT NumVertices, UINT StartIndex, UINT PrimitiveCount) {
  HRESULT hr = D3D_OK;
  const UINT count = VerticesForPrimitives(PrimitiveType, PrimitiveCount);
  IndexBufferImpl* ib = state_.indices.get();
  std::vector<UINT> indices;
  if (TakeForced("DrawIndexedPrimitive", &hr)) {
  } else if (DrawRefused(PrimitiveType, PrimitiveCount)) {
    hr = D3DERR_INVALIDCALL;
  } else if (PrimitiveCount == 0) {
  } else if (!ib || ib->storage().locks() > 0 || NumVertices == 0 ||
             (uint64_t(StartIndex) + count) * ib->indexSize() > ib->storage().length()) {
    // Refused when no index buffer is set, it is locked, NumVertices is 0, or the index range runs
    // past its end. StartIndex 6 with 3 two-byte indices needs 18 bytes.
    hr = D3DERR_INVALIDCALL;
  } else if (!ReadIndices(ib->storage().data() + size_t(StartIndex) * ib->indexSize(), ib->format(), count,
                          MinVertexIndex, NumVertices, KeepDraws() ? &indices : nullptr)) {
    hr = D3DERR_INVALIDCALL;  // an index outside the vertex range the call names
  } else {
    // Indices are relative to BaseVertexIndex, so vertices read start at BaseVertexIndex +
    // MinVertexIndex. A base of -4 with min 10 starts at vertex 6, and a negative sum fails in
    // CheckVertexStreams.
    const int64_t first = int64_t(BaseVertexIndex) + MinVertexIndex;
    hr = CheckVertexStreams(first, NumVertices);
    if (SUCCEEDED(hr)) {
      const DrawRequest r{.type = PrimitiveType, .primitiveCount = PrimitiveCount, .vertexCount = count,
                          .indexed = true, .baseVertexIndex = BaseVertexIndex, .minVertexIndex = MinVertexIndex,
                          .numVertices = NumVertices, .startIndex = StartIndex};
      Drawn("DrawIndexedPrimitive", r, [&](DrawCall& c) {
        c.baseVertexIndex = BaseVertexIndex;
        c.minVertexIndex = MinVertexIndex;
        c.numVertices = NumVertices;
        c.startIndex = StartIndex;
        c.stride = state_.streams[0].stride;
        c.firstVertex = UINT(first);
        c.vertices = StreamBytes(state_.streams[0], uint64_t(first), NumVertices);
        // indices holds values only when records are kept, since ReadIndices otherwise got no
        // output vector.
        c.indices = std::move(indices);
      });
    }
  }
  JournalCall(hr, "d3d:DrawIndexedPrimitive %u %d %u %u %u %u", unsigned(PrimitiveType), BaseVertexIndex,
              MinVertexIndex, NumVertices, StartIndex, PrimitiveCount);
  return hr;
}

HRESULT DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                    const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
  HRESULT hr = D3D_OK;
  const UINT vertices = VerticesForPrimitives(PrimitiveType, PrimitiveCount);
  if (TakeForced("DrawPrimitiveUP", &hr)) {
  } else if (DrawRefused(PrimitiveType, PrimitiveCount) || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
             !HasVertexFormat()) {
    // Also refused without vertex data, with a zero stride, or with no vertex format set.
    hr = D3DERR_INVALIDCALL;
  } else {
    if (PrimitiveCount > 0) {
      const DrawRequest r{.type = PrimitiveType, .primitiveCount = PrimitiveCount, .vertexCount = vertices,
                          .userVertices = static_cast<const BYTE*>(pVertexStreamZeroData),
                          .userStride = VertexStreamZeroStride};
      Drawn("DrawPrimitiveUP", r, [&](DrawCall& c) {
        c.numVertices = vertices;
        c.stride = VertexStreamZeroStride;
        c.vertices.assign(r.userVertices, r.userVertices + size_t(vertices) * VertexStreamZeroStride);
      });
    }
    // Stream 0 is released even for zero primitives, but not when the call is refused.
    ReleaseUserMemory(false);
  }
  JournalCall(hr, "d3d:DrawPrimitiveUP %u %u %u", unsigned(PrimitiveType), PrimitiveCount, VertexStreamZeroStride);
  return hr;
}

HRESULT DeviceImpl::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                           UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                           const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
  HRESULT hr = D3D_OK;
  const UINT count = VerticesForPrimitives(PrimitiveType, PrimitiveCount);
  std::vector<UINT> indices;
  if (TakeForced("DrawIndexedPrimitiveUP", &hr)) {
  } else if (DrawRefused(PrimitiveType, PrimitiveCount) || !pIndexData || !pVertexStreamZeroData ||
             VertexStreamZeroStride == 0 || (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) ||
             !HasVertexFormat()) {
    hr = D3DERR_INVALIDCALL;
  } else if (PrimitiveCount > 0 && (NumVertices == 0 || !ReadIndices(static_cast<const BYTE*>(pIndexData),
                                                                     IndexDataFormat, count, MinVertexIndex,
                                                                     NumVertices, KeepDraws() ? &indices : nullptr))) {
    // With primitives, NumVertices must be nonzero and every index must lie in [MinVertexIndex,
    // MinVertexIndex + NumVertices). A zero-primitive call skips both checks.
    hr = D3DERR_INVALIDCALL;
  } else {
    if (PrimitiveCount > 0) {
      const DrawRequest r{.type = PrimitiveType, .primitiveCount = PrimitiveCount, .vertexCount = count,
                          .indexed = true, .minVertexIndex = MinVertexIndex, .numVertices = NumVertices,
                          .userVertices = static_cast<const BYTE*>(pVertexStreamZeroData),
                          .userStride = VertexStreamZeroStride, .userIndices = pIndexData,
                          .userIndexFormat = IndexDataFormat};
      Drawn("DrawIndexedPrimitiveUP", r, [&](DrawCall& c) {
        c.minVertexIndex = MinVertexIndex;
        c.numVertices = NumVertices;
        c.stride = VertexStreamZeroStride;
        c.firstVertex = MinVertexIndex;
        // The record copies only the named vertex range, starting MinVertexIndex vertices into the
        // user data.
        const BYTE* data = r.userVertices + size_t(MinVertexIndex) * VertexStreamZeroStride;
        c.vertices.assign(data, data + size_t(NumVertices) * VertexStreamZeroStride);
        c.indices = std::move(indices);
      });
    }
    // Releases both stream 0 and the index buffer, even when there were no primitives.
    ReleaseUserMemory(true);
  }
  JournalCall(hr, "d3d:DrawIndexedPrimitiveUP %u %u %u %u %s %u", unsigned(PrimitiveType), MinVertexIndex,
              NumVertices, PrimitiveCount, FormatName(IndexDataFormat), VertexStreamZeroStride);
  return hr;
}

}  // namespace plat::d3d::detail
