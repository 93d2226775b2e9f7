// Memory-backed D3DX meshes: device vertex and index buffers, a face attribute buffer and an
// attribute table, drawn through the device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/internal.h"
#include "platform/d3dx9/d3dx9_base.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/journal.h"

namespace plat::d3dx {
namespace {
// Counts the MeshImpl objects alive: the constructor raises it and the destructor lowers it, so a
// mesh whose creation fails after construction is still counted back down when Create releases it.
size_t g_liveMeshes = 0;
// -1 means no planned failure. Otherwise it is the number of CreateAny calls to let through before
// one call returns g_createFailResult; that call leaves it at -1. For example, 2 lets two calls
// through, fails the third, and lets every later call through.
int g_createFailSkip = -1;
HRESULT g_createFailResult = D3D_OK;
}  // namespace
size_t LiveMeshes() { return g_liveMeshes; }
// Arms one planned failure for the next mesh creation path. `successes` counts calls, not
// successful meshes: a call that fails for its own reasons still uses up one of them.
void FailMeshCreationAfter(int successes, HRESULT hr) {
  g_createFailSkip = successes;
  g_createFailResult = hr;
}
}  // namespace plat::d3dx
using plat::d3dx::g_createFailResult;
using plat::d3dx::g_createFailSkip;

namespace {

using plat::d3d::detail::InternalCalls;
using plat::d3d::detail::JournalCall;
using plat::d3d::detail::TakeForced;

// Marks an absent value: no neighbour in an adjacency entry, a vertex not yet renumbered in
// Optimize, or an attribute range that has no vertex yet.
constexpr DWORD kNone = 0xFFFFFFFF;

// D3DXMESH_VB_MANAGED wins when both pool flags are set. The same pool serves the vertex and the
// index buffer.
D3DPOOL PoolOf(DWORD options) {
  if (options & D3DXMESH_VB_MANAGED) return D3DPOOL_MANAGED;
  if (options & D3DXMESH_VB_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
  return D3DPOOL_DEFAULT;
}

// Scans up to the terminator element (Stream 0xFF) and returns the first stream-0 element with
// this usage and usage index. Elements on other streams are never found.
const D3DVERTEXELEMENT9* FindElement(const D3DVERTEXELEMENT9* decl, BYTE usage, BYTE index) {
  for (UINT i = 0; decl[i].Stream != 0xFF; ++i)
    if (decl[i].Stream == 0 && decl[i].Usage == usage && decl[i].UsageIndex == index) return &decl[i];
  return nullptr;
}

// A zero result means "not a float type". Clone then copies such elements bytewise instead of
// float by float, and ComputeTangent refuses a texture coordinate that is not float.
UINT FloatCount(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2: return 2;
    case D3DDECLTYPE_FLOAT3: return 3;
    case D3DDECLTYPE_FLOAT4: return 4;
    default: return 0;
  }
}

// Smallest-index representative of each vertex class.
struct UnionFind {
  std::vector<DWORD> parent;
  // Each vertex starts as its own class.
  explicit UnionFind(DWORD n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  // Uses path halving: each step repoints v at its grandparent, which shortens later searches.
  DWORD Find(DWORD v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
  // The smaller root always becomes the parent, so a class's root is its smallest index. For
  // example, Join(5, 2) and then Join(2, 7) leave 2 as the root of {2, 5, 7}.
  void Join(DWORD a, DWORD b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

// Keeps vertices and indices in device buffers, with 32-bit indices only under D3DXMESH_32BIT, and
// keeps face attributes and the attribute table in plain memory. The device holds the geometry
// that DrawSubset draws; the helpers below lock the buffers to read or rewrite it.
class MeshImpl final : public ComObject<ID3DXMesh, IID_IUnknown, IID_ID3DXMesh> {
 public:
  // The declaration, plus its terminator, must fit in decl_, so its length must be below
  // MAX_FVF_DECL_SIZE. 16-bit indices cap the vertex count at 65535. On any failure after
  // construction, Release runs the destructor, which lets go of any buffers already made.
  static HRESULT Create(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* decl, DWORD fvf,
                        IDirect3DDevice9* device, ID3DXMesh** out) {
    *out = nullptr;
    const UINT length = D3DXGetDeclLength(decl);
    if (!device || faces == 0 || vertices == 0 || length >= MAX_FVF_DECL_SIZE) return D3DERR_INVALIDCALL;
    if (!(options & D3DXMESH_32BIT) && vertices > 0xFFFF) return D3DERR_INVALIDCALL;
    // Capping the index count at 0x3FFFFFFF keeps the index buffer size in MakeBuffers within 32
    // bits: 0x3FFFFFFF * 4 = 0xFFFFFFFC.
    if (uint64_t(faces) * 3 > 0x3FFFFFFF) return E_OUTOFMEMORY;
    auto* m = new MeshImpl(device, options, fvf);
    // The length excludes the terminator, so one more element is copied to keep decl_ terminated.
    std::memcpy(m->decl_, decl, sizeof(D3DVERTEXELEMENT9) * (length + 1));
    m->stride_ = D3DXGetDeclVertexSize(decl, 0);
    const HRESULT hr = m->MakeBuffers(faces, vertices);
    // A zero stride (a declaration with no stream-0 data) is refused even when the buffers were
    // created.
    if (FAILED(hr) || m->stride_ == 0) {
      m->Release();
      return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    }
    *out = m;
    return D3D_OK;
  }

 private:
  // Runs on the final Release. The destructor then releases the declaration, the buffers and the
  // device.
  void LastReleased() override {
    plat::Journal("d3dx:DestroyMesh");
    delete this;
  }

 public:

  // Collects the faces that carry attribute `id` as runs of (first face, count). With an attribute
  // table, each matching nonempty range is one run. Without a table, it scans attrs_ and merges
  // neighbouring faces: for attributes [1,1,0,1] and id 1, the runs are (0,2) and (3,1). It stops
  // at the first failed draw, and the journal then records only the faces already drawn.
  HRESULT DrawSubset(DWORD id) override {
    HRESULT hr = D3D_OK;
    DWORD drawn = 0;
    if (!TakeForced("Mesh.DrawSubset", &hr)) {
      std::vector<std::pair<DWORD, DWORD>> runs;  // first face, count
      if (!table_.empty()) {
        for (const auto& r : table_)
          if (r.AttribId == id && r.FaceCount) runs.push_back({r.FaceStart, r.FaceCount});
      } else {
        for (DWORD f = 0; f < faces_; ++f) {
          if (attrs_[f] != id) continue;
          if (!runs.empty() && runs.back().first + runs.back().second == f) ++runs.back().second;
          else runs.push_back({f, 1});
        }
      }
      InternalCalls internal;
      for (const auto& run : runs) {
        // A mesh made from an FVF draws with SetFVF. Otherwise the vertex declaration is created
        // on the first draw and kept in vdecl_ until destruction.
        if (fvf_) {
          device_->SetFVF(fvf_);
        } else {
          if (!vdecl_) device_->CreateVertexDeclaration(decl_, &vdecl_);
          device_->SetVertexDeclaration(vdecl_);
        }
        device_->SetStreamSource(0, vb_, 0, stride_);
        device_->SetIndices(ib_);
        // The start index is the first face times 3. For example, run (4,2) starts at index 12 and
        // draws 2 triangles, with the whole vertex range visible to them.
        hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, verts_, run.first * 3, run.second);
        if (FAILED(hr)) break;
        drawn += run.second;
      }
    }
    JournalCall(hr, "d3dx:Mesh.DrawSubset %u faces=%u", unsigned(id), unsigned(drawn));
    return hr;
  }

  DWORD GetNumFaces() override { return faces_; }
  DWORD GetNumVertices() override { return verts_; }
  DWORD GetFVF() override { return fvf_; }
  // Copies the terminator too. Create's length check guarantees that the copy fits the caller's
  // MAX_FVF_DECL_SIZE array.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 out[MAX_FVF_DECL_SIZE]) override {
    if (!out) return D3DERR_INVALIDCALL;
    std::memcpy(out, decl_, sizeof(D3DVERTEXELEMENT9) * (D3DXGetDeclLength(decl_) + 1));
    return D3D_OK;
  }
  DWORD GetNumBytesPerVertex() override { return stride_; }
  DWORD GetOptions() override { return options_; }
  // Adds a reference that the caller must release, as do GetVertexBuffer and GetIndexBuffer.
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
  }

  // Turns the FVF into a declaration and keeps the FVF, so the clone draws with SetFVF.
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) override {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (!out || FAILED(D3DXDeclaratorFromFVF(fvf, decl))) return D3DERR_INVALIDCALL;
    return Clone(options, decl, fvf, device, out);
  }
  // Passes FVF 0, so the clone draws through a vertex declaration.
  HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device, ID3DXMesh** out) override {
    if (!out || !decl) return D3DERR_INVALIDCALL;
    return Clone(options, decl, 0, device, out);
  }

  HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    vb_->AddRef();
    *out = vb_;
    return D3D_OK;
  }
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    ib_->AddRef();
    *out = ib_;
    return D3D_OK;
  }
  // When TakeForced supplies a result, the buffer is not locked at all. Otherwise the whole buffer
  // is locked (offset 0, size 0).
  HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override {
    HRESULT hr = D3D_OK;
    if (TakeForced("Mesh.LockVertexBuffer", &hr)) return hr;
    return LockVB(flags, data);
  }
  // The stand-in's own locks: a forced result is for the caller's calls only.
  HRESULT LockVB(DWORD flags, LPVOID* data) {
    InternalCalls internal;
    return vb_->Lock(0, 0, data, flags);
  }
  HRESULT LockIB(DWORD flags, LPVOID* data) {
    InternalCalls internal;
    return ib_->Lock(0, 0, data, flags);
  }
  // Unlocking never consults TakeForced, so a lock taken earlier can always be released.
  HRESULT UnlockVertexBuffer() override {
    InternalCalls internal;
    return vb_->Unlock();
  }
  HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override {
    HRESULT hr = D3D_OK;
    if (TakeForced("Mesh.LockIndexBuffer", &hr)) return hr;
    return LockIB(flags, data);
  }
  HRESULT UnlockIndexBuffer() override {
    InternalCalls internal;
    return ib_->Unlock();
  }
  // Copies every entry without reading *size first. The array must therefore hold as many entries
  // as a call with a null table reports.
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
    if (!size) return D3DERR_INVALIDCALL;
    if (table) std::copy(table_.begin(), table_.end(), table);
    *size = DWORD(table_.size());
    return D3D_OK;
  }
  // Each range must lie inside the mesh's faces. The sum is taken in 64 bits so FaceStart
  // 0xFFFFFFFF plus FaceCount 2 is refused rather than wrapping. Attribute ids and vertex fields
  // are not checked. Setting zero ranges empties the table, and DrawSubset then scans attrs_.
  HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD n) override {
    if (!table && n) return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < n; ++i)
      if (uint64_t(table[i].FaceStart) + table[i].FaceCount > faces_) return D3DERR_INVALIDCALL;
    table_.assign(table, table + n);
    return D3D_OK;
  }

  // Edge e of a face runs from corner e to corner (e+1)%3. Each directed edge, taken between
  // representatives, is mapped to its face*3+edge entries. An edge's neighbour is the first other
  // face holding the reversed edge. For faces (0,1,2) and (2,1,3), edge (1,2) of face 0 meets edge
  // (2,1) of face 1, giving adjacency[1] = 1 and adjacency[3] = 0. With null reps, each vertex
  // represents itself.
  HRESULT ConvertPointRepsToAdjacency(const DWORD* reps, DWORD* adjacency) override {
    if (!adjacency) return D3DERR_INVALIDCALL;
    // A failed index lock yields all-zero indices, so every face then looks degenerate and finds
    // no neighbour.
    const std::vector<DWORD> idx = Indices();
    auto rep = [&](DWORD v) { return reps && v < verts_ ? reps[v] : v; };
    std::map<std::pair<DWORD, DWORD>, std::vector<DWORD>> edges;  // directed edge -> face*3+edge
    for (DWORD f = 0; f < faces_; ++f)
      for (DWORD e = 0; e < 3; ++e) edges[{rep(idx[3 * f + e]), rep(idx[3 * f + (e + 1) % 3])}].push_back(3 * f + e);
    for (DWORD f = 0; f < faces_; ++f) {
      for (DWORD e = 0; e < 3; ++e) {
        adjacency[3 * f + e] = kNone;
        auto it = edges.find({rep(idx[3 * f + (e + 1) % 3]), rep(idx[3 * f + e])});
        if (it == edges.end()) continue;
        for (DWORD other : it->second)
          if (other / 3 != f) {
            adjacency[3 * f + e] = other / 3;
            break;
          }
      }
    }
    return D3D_OK;
  }

  // Only pairs that list each other count: neighbour g must name f back. Corners are joined
  // crosswise, since the shared edge runs the other way in g. For example, face 0 = (0,1,2) with
  // edge 1 = (1,2), against face 1 = (4,5,6) with edge 0 = (4,5), joins 1 with 5 and 2 with 4.
  // That gives reps[5] = 1 and reps[4] = 2.
  HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* reps) override {
    if (!adjacency || !reps) return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    if (TakeForced("Mesh.ConvertAdjacencyToPointReps", &hr)) return hr;
    const std::vector<DWORD> idx = Indices();
    UnionFind u(verts_);
    for (DWORD f = 0; f < faces_; ++f) {
      for (DWORD e = 0; e < 3; ++e) {
        const DWORD g = adjacency[3 * f + e];
        if (g >= faces_) continue;
        for (DWORD k = 0; k < 3; ++k) {
          if (adjacency[3 * g + k] != f) continue;
          // Edge (a, b) of f lies against edge (c, d) of g, reversed: a joins d, b joins c.
          u.Join(idx[3 * f + e], idx[3 * g + (k + 1) % 3]);
          u.Join(idx[3 * f + (e + 1) % 3], idx[3 * g + k]);
          break;
        }
      }
    }
    // Vertices on no shared edge stay their own representative.
    for (DWORD v = 0; v < verts_; ++v) reps[v] = u.Find(v);
    return D3D_OK;
  }

  // Welds vertices whose positions differ by at most epsilon on every axis, then derives adjacency
  // from the welded edges. Sorting by x lets the inner loop stop once the x gap passes epsilon.
  // Joins are transitive: with epsilon 0.7 and x = 0, 0.6 and 1.2 (y and z equal), all three join
  // even though the ends lie 1.2 apart. Epsilon 0 welds exact duplicates only.
  HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override {
    if (!adjacency || epsilon < 0.f) return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    if (TakeForced("Mesh.GenerateAdjacency", &hr)) return hr;
    std::vector<D3DXVECTOR3> pos = Positions();
    std::vector<DWORD> order(verts_), reps(verts_);
    std::iota(order.begin(), order.end(), 0u);
    // Ties on x are broken by index so the order does not depend on the sort.
    std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return pos[a].x < pos[b].x || (pos[a].x == pos[b].x && a < b); });
    UnionFind u(verts_);
    for (size_t i = 0; i < order.size(); ++i) {
      for (size_t j = i + 1; j < order.size() && pos[order[j]].x - pos[order[i]].x <= epsilon; ++j) {
        const D3DXVECTOR3& a = pos[order[i]];
        const D3DXVECTOR3& b = pos[order[j]];
        if (std::fabs(a.y - b.y) <= epsilon && std::fabs(a.z - b.z) <= epsilon) u.Join(order[i], order[j]);
      }
    }
    for (DWORD v = 0; v < verts_; ++v) reps[v] = u.Find(v);
    return ConvertPointRepsToAdjacency(reps.data(), adjacency);
  }

  // Hands out attrs_ itself and ignores the flags, so writes land directly in the attributes that
  // DrawSubset and Optimize read. Unlocking does nothing.
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = attrs_.data();
    return D3D_OK;
  }
  HRESULT UnlockAttributeBuffer() override { return D3D_OK; }

  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjIn, DWORD* adjOut, DWORD* faceRemap,
                          ID3DXBuffer** vertexRemap) override {
    HRESULT hr = D3D_OK;
    // No vertex remap buffer is ever produced.
    if (vertexRemap) *vertexRemap = nullptr;
    if (!TakeForced("Mesh.OptimizeInplace", &hr)) hr = Optimize(flags, adjIn, adjOut, faceRemap);
    JournalCall(hr, "d3dx:Mesh.OptimizeInplace %08X", unsigned(flags));
    return hr;
  }

  // ---- helpers for the free functions ----
  std::vector<DWORD> Indices() {
    // Reads faces*3 indices through a read-only lock and widens 16-bit ones to DWORD. If the lock
    // fails, it returns zeros.
    std::vector<DWORD> out(size_t(faces_) * 3);
    void* p = nullptr;
    if (FAILED(LockIB(D3DLOCK_READONLY, &p))) return out;
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = Is32() ? static_cast<DWORD*>(p)[i] : static_cast<WORD*>(p)[i];
    UnlockIndexBuffer();
    return out;
  }
  // Narrows to WORD on 16-bit meshes. Create refuses more than 65535 vertices without
  // D3DXMESH_32BIT, so valid indices fit. If the lock fails, nothing is written.
  void SetIndices(const std::vector<DWORD>& in) {
    void* p = nullptr;
    if (FAILED(LockIB(0, &p))) return;
    for (size_t i = 0; i < in.size(); ++i) {
      if (Is32()) static_cast<DWORD*>(p)[i] = in[i];
      else static_cast<WORD*>(p)[i] = WORD(in[i]);
    }
    UnlockIndexBuffer();
  }
  // Takes the first 12 bytes of the position element (offset 0 when there is none) as three floats
  // per vertex. If they do not fit in the stride, or the lock fails, every position is zero.
  std::vector<D3DXVECTOR3> Positions() {
    std::vector<D3DXVECTOR3> out(verts_);
    const D3DVERTEXELEMENT9* e = FindElement(decl_, D3DDECLUSAGE_POSITION, 0);
    const UINT offset = e ? e->Offset : 0;
    void* p = nullptr;
    if (stride_ < offset + 12 || FAILED(LockVB(D3DLOCK_READONLY, &p))) return out;
    for (DWORD v = 0; v < verts_; ++v) std::memcpy(&out[v], static_cast<BYTE*>(p) + size_t(v) * stride_ + offset, 12);
    UnlockVertexBuffer();
    return out;
  }
  const D3DVERTEXELEMENT9* decl() const { return decl_; }
  UINT stride() const { return stride_; }

 private:
  // Holds a device reference for the mesh's lifetime; the destructor releases it after the
  // buffers.
  MeshImpl(IDirect3DDevice9* device, DWORD options, DWORD fvf) : device_(device), options_(options), fvf_(fvf) {
    device_->AddRef();
    ++plat::d3dx::g_liveMeshes;
  }
  ~MeshImpl() {
    if (vdecl_) vdecl_->Release();
    if (vb_) vb_->Release();
    if (ib_) ib_->Release();
    --plat::d3dx::g_liveMeshes;
    device_->Release();
  }
  bool Is32() const { return (options_ & D3DXMESH_32BIT) != 0; }

  // The new buffer pair is built before the old one is released. On failure the mesh therefore
  // keeps its previous buffers, counts and attributes. Success resets every face attribute to 0.
  HRESULT MakeBuffers(DWORD faces, DWORD vertices) {
    InternalCalls internal;
    const D3DPOOL pool = PoolOf(options_);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // The vertex buffer is limited to 0x7FFFFFFF bytes.
    if (uint64_t(vertices) * stride_ > 0x7FFFFFFF) return E_OUTOFMEMORY;
    HRESULT hr = device_->CreateVertexBuffer(vertices * stride_, 0, fvf_, pool, &vb, nullptr);
    if (FAILED(hr)) return hr;
    hr = device_->CreateIndexBuffer(faces * 3 * (Is32() ? 4 : 2), 0, Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool,
                                    &ib, nullptr);
    if (FAILED(hr)) {
      vb->Release();
      return hr;
    }
    if (vb_) vb_->Release();
    if (ib_) ib_->Release();
    vb_ = vb;
    ib_ = ib;
    faces_ = faces;
    verts_ = vertices;
    attrs_.assign(faces, 0);
    return D3D_OK;
  }

  // Builds a mesh with the same face and vertex counts on `device`, or on this mesh's device when
  // `device` is null. Vertex data is copied per destination element, matched by usage and usage
  // index. Equal types copy whole. Two float types copy the shorter float count: FLOAT3 into
  // FLOAT2 copies x and y, while FLOAT2 into FLOAT4 leaves z and w as created. Other pairs copy
  // the smaller byte size raw. Indices, attributes and the table are copied as they are.
  HRESULT Clone(DWORD options, const D3DVERTEXELEMENT9* decl, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) {
    HRESULT hr = D3D_OK;
    *out = nullptr;
    if (!TakeForced("Mesh.CloneMesh", &hr)) {
      ID3DXMesh* made = nullptr;
      // Create refuses a 16-bit clone of a mesh with more than 65535 vertices.
      hr = MeshImpl::Create(faces_, verts_, options, decl, fvf, device ? device : device_, &made);
      if (SUCCEEDED(hr)) {
        auto* m = static_cast<MeshImpl*>(made);
        void *src = nullptr, *dst = nullptr;
        LockVB(D3DLOCK_READONLY, &src);
        m->LockVB(0, &dst);
        for (UINT i = 0; m->decl_[i].Stream != 0xFF; ++i) {
          const D3DVERTEXELEMENT9& de = m->decl_[i];
          const D3DVERTEXELEMENT9* se = FindElement(decl_, de.Usage, de.UsageIndex);
          if (!se) continue;  // left zero
          const UINT ds = plat::d3d::DeclTypeSize(de.Type), ss = plat::d3d::DeclTypeSize(se->Type);
          const UINT df = FloatCount(de.Type), sf = FloatCount(se->Type);
          for (DWORD v = 0; v < verts_; ++v) {
            BYTE* d = static_cast<BYTE*>(dst) + size_t(v) * m->stride_ + de.Offset;
            const BYTE* s = static_cast<BYTE*>(src) + size_t(v) * stride_ + se->Offset;
            if (de.Type == se->Type) std::memcpy(d, s, ds);
            else if (df && sf) std::memcpy(d, s, 4 * std::min(df, sf));
            else std::memcpy(d, s, std::min(ds, ss));
          }
        }
        m->UnlockVertexBuffer();
        UnlockVertexBuffer();
        m->SetIndices(Indices());
        m->attrs_ = attrs_;
        m->table_ = table_;
        *out = m;
      }
    }
    JournalCall(hr, "d3dx:Mesh.CloneMesh %08X decl=%u", unsigned(options), D3DXGetDeclLength(decl));
    return hr;
  }

  // order maps each new face to its old face, and inverse maps the other way. The stable sort
  // keeps the original order among faces with equal attribute ids. Every index is checked before
  // anything is written, so D3DXERR_INVALIDMESH leaves the mesh untouched.
  HRESULT Optimize(DWORD flags, const DWORD* adjIn, DWORD* adjOut, DWORD* faceRemap) {
    std::vector<DWORD> idx = Indices();
    std::vector<DWORD> order(faces_);  // new face -> old face
    std::iota(order.begin(), order.end(), 0u);
    if (flags & D3DXMESHOPT_ATTRSORT)
      std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return attrs_[a] < attrs_[b]; });
    std::vector<DWORD> newIdx(idx.size()), newAttrs(faces_), inverse(faces_);
    for (DWORD f = 0; f < faces_; ++f) {
      inverse[order[f]] = f;
      newAttrs[f] = attrs_[order[f]];
      for (int k = 0; k < 3; ++k) newIdx[3 * f + k] = idx[3 * order[f] + k];
    }
    for (DWORD v : newIdx)
      if (v >= verts_) return D3DXERR_INVALIDMESH;
    DWORD newVerts = verts_;
    // For example, with 6 vertices and sorted faces (2,0,2) and (5,0,1), the renumbering is 2→0,
    // 0→1, 5→2 and 1→3, and the faces become (0,1,0) and (2,1,3). Without COMPACT, unused vertices
    // 3 and 4 follow as 4 and 5; with COMPACT, 4 vertices remain.
    if (flags & (D3DXMESHOPT_COMPACT | D3DXMESHOPT_VERTEXCACHE)) {
      // Vertices in first-use order; unused ones follow (dropped when compacting).
      std::vector<DWORD> remap(verts_, kNone), oldOf;
      for (DWORD& v : newIdx) {
        if (remap[v] == kNone) {
          remap[v] = DWORD(oldOf.size());
          oldOf.push_back(v);
        }
        v = remap[v];
      }
      if (!(flags & D3DXMESHOPT_COMPACT))
        for (DWORD v = 0; v < verts_; ++v)
          if (remap[v] == kNone) oldOf.push_back(v);
      newVerts = DWORD(oldOf.size());
      // The old vertex bytes are copied out first, because MakeBuffers may replace the buffer they
      // live in.
      std::vector<BYTE> oldBytes(size_t(verts_) * stride_);
      void* p = nullptr;
      if (FAILED(LockVB(D3DLOCK_READONLY, &p))) return D3DERR_INVALIDCALL;
      std::memcpy(oldBytes.data(), p, oldBytes.size());
      UnlockVertexBuffer();
      if (newVerts != verts_) {
        const HRESULT hr = MakeBuffers(faces_, newVerts);
        if (FAILED(hr)) return hr;
      }
      if (FAILED(LockVB(0, &p))) return D3DERR_INVALIDCALL;
      for (DWORD v = 0; v < newVerts; ++v)
        std::memcpy(static_cast<BYTE*>(p) + size_t(v) * stride_, oldBytes.data() + size_t(oldOf[v]) * stride_, stride_);
      UnlockVertexBuffer();
    }
    SetIndices(newIdx);
    attrs_ = newAttrs;
    // Only an attribute sort rebuilds the table, giving one range per run of equal ids. Otherwise
    // the old table is kept as it was.
    if (flags & D3DXMESHOPT_ATTRSORT) {
      table_.clear();
      for (DWORD f = 0; f < faces_; ++f) {
        if (table_.empty() || table_.back().AttribId != attrs_[f]) table_.push_back({attrs_[f], f, 0, kNone, 0});
        D3DXATTRIBUTERANGE& r = table_.back();
        ++r.FaceCount;
        for (int k = 0; k < 3; ++k) {
          const DWORD v = newIdx[3 * f + k];
          // The range grows to cover every index its faces use. For indices 3, 1 and 4, it goes
          // from start 3 count 1, to start 1 count 3, to start 1 count 4.
          const DWORD end = r.VertexStart == kNone ? v + 1 : std::max(r.VertexStart + r.VertexCount, v + 1);
          r.VertexStart = r.VertexStart == kNone ? v : std::min(r.VertexStart, v);
          r.VertexCount = end - r.VertexStart;
        }
      }
    }
    if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
    if (adjOut) {
      std::vector<DWORD> adj(size_t(faces_) * 3, kNone);
      for (DWORD f = 0; f < faces_; ++f)
        for (int k = 0; k < 3; ++k) {
          // Each old neighbour is renumbered to its new face. Without adjIn, every entry stays
          // kNone.
          const DWORD g = adjIn ? adjIn[3 * order[f] + k] : kNone;
          adj[3 * f + k] = g < faces_ ? inverse[g] : kNone;
        }
      std::copy(adj.begin(), adj.end(), adjOut);
    }
    return D3D_OK;
  }

  IDirect3DDevice9* device_;
  DWORD options_;
  DWORD fvf_;
  // A copy of the creation declaration, including its terminator.
  D3DVERTEXELEMENT9 decl_[MAX_FVF_DECL_SIZE];
  UINT stride_ = 0;
  DWORD faces_ = 0;
  DWORD verts_ = 0;
  IDirect3DVertexBuffer9* vb_ = nullptr;
  IDirect3DIndexBuffer9* ib_ = nullptr;
  IDirect3DVertexDeclaration9* vdecl_ = nullptr;
  // One attribute id per face, zero on creation.
  std::vector<DWORD> attrs_;
  // May be empty, in which case DrawSubset groups faces from attrs_ instead.
  std::vector<D3DXATTRIBUTERANGE> table_;
};

// Only used to describe the vertex layout in journal lines.
std::string DeclText(DWORD fvf, const D3DVERTEXELEMENT9* decl) {
  char buf[48];
  if (fvf) std::snprintf(buf, sizeof buf, "fvf=%X", unsigned(fvf));
  else std::snprintf(buf, sizeof buf, "decl=%u", D3DXGetDeclLength(decl));
  return buf;
}

// A planned failure takes precedence over TakeForced and over every argument check. A null
// declaration, including one from a failed FVF conversion, gives D3DERR_INVALIDCALL. Every outcome
// is journaled.
HRESULT CreateAny(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* decl, DWORD fvf,
                  IDirect3DDevice9* device, ID3DXMesh** out) {
  HRESULT hr = D3D_OK;
  if (out) *out = nullptr;
  if (g_createFailSkip >= 0 && g_createFailSkip-- == 0) {
    hr = g_createFailResult;
    if (out) *out = nullptr;
  } else if (!TakeForced("D3DXCreateMesh", &hr)) hr = out && decl ? MeshImpl::Create(faces, vertices, options, decl, fvf, device, out)
                                                           : D3DERR_INVALIDCALL;
  JournalCall(hr, "d3dx:CreateMesh %u %u %X %s", unsigned(faces), unsigned(vertices), unsigned(options),
              DeclText(fvf, decl).c_str());
  return hr;
}

}  // namespace

// FVF 0, or one that D3DXDeclaratorFromFVF refuses, reaches CreateAny as a null declaration and is
// refused there.
HRESULT D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF, IDirect3DDevice9* pDevice,
                          ID3DXMesh** ppMesh) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  const bool ok = FVF != 0 && SUCCEEDED(D3DXDeclaratorFromFVF(FVF, decl));
  return CreateAny(NumFaces, NumVertices, Options, ok ? decl : nullptr, FVF, pDevice, ppMesh);
}

HRESULT D3DXCreateMesh(DWORD NumFaces, DWORD NumVertices, DWORD Options, const D3DVERTEXELEMENT9* pDeclaration,
                       IDirect3DDevice9* pDevice, ID3DXMesh** ppMesh) {
  return CreateAny(NumFaces, NumVertices, Options, pDeclaration, 0, pDevice, ppMesh);
}

// Works only on meshes made here. It needs a position and a texture coordinate of at least two
// floats, and writes a tangent or binormal only when its index is not D3DX_DEFAULT and its element
// is FLOAT3. The last two arguments are not read.
HRESULT D3DXComputeTangent(ID3DXMesh* Mesh, DWORD TexStage, DWORD TangentIndex, DWORD BinormIndex, DWORD,
                           const DWORD*) {
  HRESULT hr = D3D_OK;
  auto* m = dynamic_cast<MeshImpl*>(Mesh);
  if (!TakeForced("D3DXComputeTangent", &hr)) {
    const D3DVERTEXELEMENT9* pe = m ? FindElement(m->decl(), D3DDECLUSAGE_POSITION, 0) : nullptr;
    const D3DVERTEXELEMENT9* te = m ? FindElement(m->decl(), D3DDECLUSAGE_TEXCOORD, BYTE(TexStage)) : nullptr;
    const D3DVERTEXELEMENT9* ta = m && TangentIndex != D3DX_DEFAULT ? FindElement(m->decl(), D3DDECLUSAGE_TANGENT, BYTE(TangentIndex)) : nullptr;
    const D3DVERTEXELEMENT9* bi = m && BinormIndex != D3DX_DEFAULT ? FindElement(m->decl(), D3DDECLUSAGE_BINORMAL, BYTE(BinormIndex)) : nullptr;
    void* p = nullptr;
    if (!pe || !te || FloatCount(te->Type) < 2 || (ta && ta->Type != D3DDECLTYPE_FLOAT3) ||
        (bi && bi->Type != D3DDECLTYPE_FLOAT3) || FAILED(m->LockVB(0, &p))) {
      hr = D3DERR_INVALIDCALL;
    } else {
      const std::vector<DWORD> idx = m->Indices();
      const DWORD n = m->GetNumVertices();
      const UINT stride = m->stride();
      auto at = [&](DWORD v, UINT offset) { return reinterpret_cast<float*>(static_cast<BYTE*>(p) + size_t(v) * stride + offset); };
      std::vector<D3DXVECTOR3> tan(n), bin(n);
      for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        const DWORD a = idx[f], b = idx[f + 1], c = idx[f + 2];
        if (a >= n || b >= n || c >= n) continue;
        D3DXVECTOR3 p0, p1, p2;
        std::memcpy(&p0.x, at(a, pe->Offset), 12);
        std::memcpy(&p1.x, at(b, pe->Offset), 12);
        std::memcpy(&p2.x, at(c, pe->Offset), 12);
        const float* t0 = at(a, te->Offset);
        const float* t1 = at(b, te->Offset);
        const float* t2 = at(c, te->Offset);
        const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
        // For example, positions (0,0,0), (1,0,0), (0,1,0) with coordinates (0,0), (1,0), (0,1)
        // give s1 = r2 = 1 and det = 1, so the tangent is (1,0,0) and the binormal is (0,1,0).
        const float s1 = t1[0] - t0[0], s2 = t2[0] - t0[0], r1 = t1[1] - t0[1], r2 = t2[1] - t0[1];
        const float det = s1 * r2 - s2 * r1;
        // Triangles whose texture coordinates span no area are skipped, so they add nothing to
        // their vertices.
        if (std::fabs(det) < 1e-20f) continue;
        const float inv = 1.f / det;
        const D3DXVECTOR3 t = (e1 * r2 - e2 * r1) * inv, bv = (e2 * s1 - e1 * s2) * inv;
        for (DWORD v : {a, b, c}) {
          tan[v] += t;
          bin[v] += bv;
        }
      }
      // Each vertex gets the normalized sum over its triangles.
      for (DWORD v = 0; v < n; ++v) {
        D3DXVec3Normalize(&tan[v], &tan[v]);
        D3DXVec3Normalize(&bin[v], &bin[v]);
        if (ta) std::memcpy(at(v, ta->Offset), &tan[v], 12);
        if (bi) std::memcpy(at(v, bi->Offset), &bin[v], 12);
      }
      m->UnlockVertexBuffer();
    }
  }
  JournalCall(hr, "d3dx:ComputeTangent");
  return hr;
}

// Tests every triangle and counts every hit, keeping the nearest one. On equal distances the
// earlier face wins, because the comparison is strict. Triangles with out-of-range indices are
// skipped. With no hit, it still returns D3D_OK, with *pHit FALSE and zero outputs. No hit buffer
// is ever produced.
HRESULT D3DXIntersect(ID3DXMesh* pMesh, const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, BOOL* pHit,
                      DWORD* pFaceIndex, FLOAT* pU, FLOAT* pV, FLOAT* pDist, ID3DXBuffer** ppAllHits,
                      DWORD* pCountOfHits) {
  auto* m = dynamic_cast<MeshImpl*>(pMesh);
  if (!m || !pRayPos || !pRayDir || !pHit) return D3DERR_INVALIDCALL;
  if (ppAllHits) *ppAllHits = nullptr;
  const std::vector<DWORD> idx = m->Indices();
  const std::vector<D3DXVECTOR3> pos = m->Positions();
  BOOL hit = FALSE;
  DWORD face = 0, count = 0;
  FLOAT bestU = 0, bestV = 0, best = 0;
  for (size_t f = 0; f + 2 < idx.size(); f += 3) {
    if (idx[f] >= pos.size() || idx[f + 1] >= pos.size() || idx[f + 2] >= pos.size()) continue;
    FLOAT u, v, d;
    if (!D3DXIntersectTri(&pos[idx[f]], &pos[idx[f + 1]], &pos[idx[f + 2]], pRayPos, pRayDir, &u, &v, &d)) continue;
    ++count;
    if (!hit || d < best) {
      hit = TRUE;
      face = DWORD(f / 3);
      bestU = u;
      bestV = v;
      best = d;
    }
  }
  *pHit = hit;
  if (pFaceIndex) *pFaceIndex = face;
  if (pU) *pU = bestU;
  if (pV) *pV = bestV;
  if (pDist) *pDist = best;
  if (pCountOfHits) *pCountOfHits = count;
  return D3D_OK;
}
