// Stencil shadow volumes of scene meshes. Every face gets its own three vertices with the face's flat
// normal, and every edge two faces share gets a degenerate quad between their copies of it: when a
// vertex program pushes the faces turned away from the light back along the light's direction, the
// quads open into the volume's sides. Edges only one face has (holes in the model) are closed with
// extra faces first, so the volume stays closed.
#include <cmath>
#include <cstring>

#include "base/T_memalloc.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/com_ref.h"
#include "gfx/gs_scene.h"

namespace {

const D3DVERTEXELEMENT9 kShadowDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};

struct shadow_vertex_s {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
};
static_assert(sizeof(shadow_vertex_s) == 24);

bool EdgeSet(const int32_t e[2]) { return e[0] != -1 || e[1] != -1; }
bool EdgeComplete(const int32_t e[2]) { return e[0] != -1 && e[1] != -1; }

// What the build holds; released on every way out.
struct ShadowBuild {
  ComRef<ID3DXMesh> clone, work, patch, final_mesh;
  bool clone_vb = false, clone_ib = false, work_vb = false, work_ib = false, patch_vb = false, patch_ib = false;
  DWORD* adjacency = nullptr;
  DWORD* reps = nullptr;
  shadow_edge_s* edges = nullptr;

  ~ShadowBuild() {
    if (clone_ib) clone->UnlockIndexBuffer();
    if (clone_vb) clone->UnlockVertexBuffer();
    if (work_ib) work->UnlockIndexBuffer();
    if (work_vb) work->UnlockVertexBuffer();
    if (patch_ib) patch->UnlockIndexBuffer();
    if (patch_vb) patch->UnlockVertexBuffer();
    // Released in the order they were made, after every lock is undone.
    clone.Reset();
    work.Reset();
    patch.Reset();
    final_mesh.Reset();
    for (void* p : {static_cast<void*>(adjacency), static_cast<void*>(reps), static_cast<void*>(edges)})
      if (p) MemGeneral().Free(p);
  }
};

// Emits the two triangles joining a face's copy of an edge (new0) with its neighbour's (new1).
void EmitQuad(DWORD* idx, DWORD* n, const int32_t new0[2], const int32_t new1[2]) {
  const DWORD q[6] = {DWORD(new0[1]), DWORD(new0[0]), DWORD(new1[0]), DWORD(new1[1]), DWORD(new1[0]), DWORD(new0[0])};
  std::memcpy(idx + *n, q, sizeof q);
  *n += 6;
}

}  // namespace

int FindEdgeEntry(int32_t a, int32_t b, const shadow_edge_s* table, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t* e = table[i].old_edge;
    if ((e[0] == -1 && e[1] == -1) || (e[0] == b && e[1] == a)) return i;
  }
  return -1;
}

HRESULT CSceneMesh::CreateShadowVolumeMesh(IDirect3DDevice9* device, ID3DXMesh* source, ID3DXMesh** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!source) return D3DERR_INVALIDCALL;
  ShadowBuild b;
  HRESULT hr = source->CloneMesh(D3DXMESH_32BIT, kShadowDecl, device, b.clone.Put());
  if (FAILED(hr)) return hr;
  const DWORD faces = b.clone->GetNumFaces(), verts = b.clone->GetNumVertices();

  // Vertices at the same place share one representative, so an edge is found again from the
  // neighbouring face even where the model splits vertices for normals or texture seams.
  b.adjacency = static_cast<DWORD*>(MemGeneral().Malloc(sizeof(DWORD) * 3 * size_t(faces)));
  b.reps = static_cast<DWORD*>(MemGeneral().Malloc(sizeof(DWORD) * size_t(verts)));
  if (!b.adjacency || !b.reps) return E_OUTOFMEMORY;
  if (FAILED(hr = b.clone->GenerateAdjacency(0.0001f, b.adjacency))) return hr;
  if (FAILED(hr = b.clone->ConvertAdjacencyToPointReps(b.adjacency, b.reps))) return hr;
  MemGeneral().Free(b.adjacency);
  b.adjacency = nullptr;
  void *srcV = nullptr, *srcI = nullptr;
  if (FAILED(hr = b.clone->LockVertexBuffer(D3DLOCK_READONLY, &srcV))) return hr;
  b.clone_vb = true;
  if (FAILED(hr = b.clone->LockIndexBuffer(D3DLOCK_READONLY, &srcI))) return hr;
  b.clone_ib = true;
  const auto* sv = static_cast<const shadow_vertex_s*>(srcV);
  const auto* si = static_cast<const DWORD*>(srcI);

  const int entries = int(faces * 3);
  b.edges = static_cast<shadow_edge_s*>(MemGeneral().Malloc(sizeof(shadow_edge_s) * size_t(entries)));
  if (!b.edges) return E_OUTOFMEMORY;
  std::memset(b.edges, 0xFF, sizeof(shadow_edge_s) * size_t(entries));
  const DWORD workFaces = faces + 2 * faces * 3;
  if (FAILED(hr = D3DXCreateMesh(workFaces, faces * 3, D3DXMESH_32BIT, kShadowDecl, device, b.work.Put()))) return hr;
  void *wv = nullptr, *wi = nullptr;
  if (FAILED(hr = b.work->LockVertexBuffer(0, &wv))) return hr;
  b.work_vb = true;
  if (FAILED(hr = b.work->LockIndexBuffer(0, &wi))) return hr;
  b.work_ib = true;
  auto* nv = static_cast<shadow_vertex_s*>(wv);
  auto* ni = static_cast<DWORD*>(wi);
  std::memset(static_cast<void*>(nv), 0, sizeof(shadow_vertex_s) * size_t(faces) * 3);
  std::memset(ni, 0, sizeof(DWORD) * size_t(workFaces) * 3);

  DWORD emitted = 0;
  int used = 0;
  for (DWORD f = 0; f < faces; ++f) {
    DWORD src[3], rep[3];
    for (int k = 0; k < 3; ++k) {
      src[k] = si[3 * f + k];
      if (src[k] >= verts) return D3DERR_INVALIDCALL;
      rep[k] = b.reps[src[k]];
      nv[3 * f + k] = sv[src[k]];
      ni[emitted++] = 3 * f + k;
    }
    const D3DXVECTOR3 e1 = nv[3 * f + 1].position - nv[3 * f].position;
    const D3DXVECTOR3 e2 = nv[3 * f + 2].position - nv[3 * f + 1].position;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &e1, &e2);
    D3DXVec3Normalize(&normal, &normal);
    for (int k = 0; k < 3; ++k) nv[3 * f + k].normal = normal;
    for (int k = 0; k < 3; ++k) {
      const int32_t ra = int32_t(rep[k]), rb = int32_t(rep[(k + 1) % 3]);
      const int32_t va = int32_t(3 * f + k), vb = int32_t(3 * f + (k + 1) % 3);
      const int at = FindEdgeEntry(ra, rb, b.edges, entries);
      if (at < 0) return D3DERR_INVALIDCALL;
      shadow_edge_s& e = b.edges[at];
      if (!EdgeSet(e.old_edge)) {
        e.old_edge[0] = ra;
        e.old_edge[1] = rb;
        e.new_edge0[0] = va;
        e.new_edge0[1] = vb;
        ++used;
        continue;
      }
      // The same edge met from the neighbouring face: join the two copies, and drop the entry so the
      // table keeps only edges still waiting for their second face.
      e.new_edge1[0] = va;
      e.new_edge1[1] = vb;
      EmitQuad(ni, &emitted, e.new_edge0, e.new_edge1);
      b.edges[at] = b.edges[used - 1];
      std::memset(&b.edges[used - 1], 0xFF, sizeof(shadow_edge_s));
      --used;
    }
  }

  // The entries left are open edges: patch the holes.
  const DWORD patchFaces = emitted / 3 + 7 * DWORD(used);
  const DWORD patchVerts = (faces + DWORD(used)) * 3;
  if (FAILED(hr = D3DXCreateMesh(patchFaces, patchVerts, D3DXMESH_32BIT, kShadowDecl, device, b.patch.Put()))) return hr;
  void *pv = nullptr, *pi = nullptr;
  if (FAILED(hr = b.patch->LockVertexBuffer(0, &pv))) return hr;
  b.patch_vb = true;
  if (FAILED(hr = b.patch->LockIndexBuffer(0, &pi))) return hr;
  b.patch_ib = true;
  auto* qv = static_cast<shadow_vertex_s*>(pv);
  auto* qi = static_cast<DWORD*>(pi);
  std::memset(static_cast<void*>(qv), 0, sizeof(shadow_vertex_s) * size_t(patchVerts));
  std::memset(qi, 0, sizeof(DWORD) * size_t(patchFaces) * 3);
  std::memcpy(qv, nv, sizeof(shadow_vertex_s) * size_t(faces) * 3);
  std::memcpy(qi, ni, sizeof(DWORD) * size_t(emitted));
  DWORD nextVertex = faces * 3;
  for (int i = 0; i < used; ++i) {
    shadow_edge_s& e = b.edges[i];
    if (!EdgeSet(e.old_edge)) continue;
    if (EdgeComplete(e.new_edge1)) {
      EmitQuad(qi, &emitted, e.new_edge0, e.new_edge1);
      continue;
    }
    for (int j = i + 1; j < used; ++j) {
      shadow_edge_s& o = b.edges[j];
      if (!EdgeSet(o.old_edge) || EdgeComplete(o.new_edge1)) continue;
      const bool startsAtMyEnd = o.old_edge[0] == e.old_edge[1];
      const bool endsAtMyStart = o.old_edge[1] == e.old_edge[0];
      if (startsAtMyEnd && endsAtMyStart) {
        // The last two edges of an opening lie against each other: the later one joins this one.
        o.new_edge1[0] = e.new_edge0[0];
        o.new_edge1[1] = e.new_edge0[1];
        break;
      }
      if (!startsAtMyEnd && !endsAtMyStart) continue;
      if (nextVertex + 3 > patchVerts || emitted + 15 > patchFaces * 3) break;
      // Two open edges a->b and b->c that follow each other: a face (c, b, a) closes both, and its
      // third edge a->c becomes the opening's edge that the later entry carries on.
      const shadow_edge_s& first = startsAtMyEnd ? e : o;
      const shadow_edge_s& second = startsAtMyEnd ? o : e;
      const DWORD n = nextVertex;
      qv[n] = qv[second.new_edge0[1]];
      qv[n + 1] = qv[first.new_edge0[1]];
      qv[n + 2] = qv[first.new_edge0[0]];
      D3DXVECTOR3 d0 = qv[n + 1].position - qv[n].position, d1 = qv[n + 2].position - qv[n + 1].position, normal;
      D3DXVec3Normalize(&d0, &d0);
      D3DXVec3Normalize(&d1, &d1);
      D3DXVec3Cross(&normal, &d0, &d1);
      for (DWORD k = 0; k < 3; ++k) qv[n + k].normal = normal;
      nextVertex += 3;
      qi[emitted++] = n;
      qi[emitted++] = n + 1;
      qi[emitted++] = n + 2;
      const int32_t firstPatch[2] = {int32_t(n + 1), int32_t(n + 2)};
      const int32_t secondPatch[2] = {int32_t(n), int32_t(n + 1)};
      EmitQuad(qi, &emitted, first.new_edge0, firstPatch);
      EmitQuad(qi, &emitted, second.new_edge0, secondPatch);
      const int32_t a = first.old_edge[0], c = second.old_edge[1];
      o.old_edge[0] = a;
      o.old_edge[1] = c;
      o.new_edge0[0] = int32_t(n + 2);
      o.new_edge0[1] = int32_t(n);
      break;
    }
  }

  const DWORD finalFaces = emitted / 3;
  const bool wide = patchVerts > 0xFFFF;
  if (FAILED(hr = D3DXCreateMesh(finalFaces, patchVerts, D3DXMESH_WRITEONLY | (wide ? D3DXMESH_32BIT : 0), kShadowDecl,
                                 device, b.final_mesh.Put())))
    return hr;
  void *fv = nullptr, *fi = nullptr;
  if (FAILED(hr = b.final_mesh->LockVertexBuffer(0, &fv))) return hr;
  std::memcpy(fv, qv, sizeof(shadow_vertex_s) * size_t(patchVerts));
  b.final_mesh->UnlockVertexBuffer();
  if (FAILED(hr = b.final_mesh->LockIndexBuffer(0, &fi))) return hr;
  if (wide) {
    std::memcpy(fi, qi, sizeof(DWORD) * size_t(emitted));
  } else {
    auto* w = static_cast<WORD*>(fi);
    for (DWORD k = 0; k < emitted; ++k) w[k] = WORD(qi[k]);
  }
  b.final_mesh->UnlockIndexBuffer();
  *out = b.final_mesh.Detach();
  return D3D_OK;
}
