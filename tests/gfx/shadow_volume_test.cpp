// Shadow-volume meshes built from meshes of the D3DX stand-in: closed models, models with holes,
// the index width of large results, and every failure of the D3DX calls on the way.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_scene.h"
#include "support/render_fixture.h"
#include "support/bmf_writer.h"

namespace {

struct Geometry {
  std::vector<D3DXVECTOR3> positions;
  std::vector<DWORD> indices;
  DWORD options = 0;
};

// Each face of a unit cube on its own four vertices (split, as a model with flat normals is), so
// only positions tell which corners are shared. `skip` leaves one side out (-1: none).
Geometry Cube(int skip = -1) {
  // Each row lists the four cube corners of one side, and corner c sits at (c & 1, (c >> 1) & 1,
  // (c >> 2) & 1); for example, corner 6 is (0, 1, 1).
  const int sides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  Geometry g;
  for (int s = 0; s < 6; ++s) {
    if (s == skip) continue;
    // Each kept side appends four new vertices, so its indices start at the current vertex count.
    // With one side skipped the cube has 20 vertices and 10 faces.
    const DWORD base = DWORD(g.positions.size());
    for (int k = 0; k < 4; ++k) {
      const int c = sides[s][k];
      g.positions.push_back(D3DXVECTOR3(float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1)));
    }
    // The triangles 0,1,2 and 0,2,3 split the side's quad along its 0–2 diagonal.
    for (DWORD i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
  }
  return g;
}

// A flat grid of n x n squares (two faces each) on shared vertices.
Geometry Grid(int n) {
  Geometry g;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) g.positions.push_back(D3DXVECTOR3(float(x), float(y), 0.f));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // a is the lower-left corner of square (x, y) in rows of n + 1 vertices. For n = 3 and
      // square (1, 1) this gives a = 5, b = 6, c = 9 and d = 10.
      const DWORD a = DWORD(y * (n + 1) + x), b = a + 1, c = a + DWORD(n + 1), d = c + 1;
      for (DWORD i : {a, c, d, a, d, b}) g.indices.push_back(i);
    }
  // The grid asks for 32-bit indices even when small, so a test can see whether the result falls
  // back to 16 bits when its vertices fit.
  g.options = D3DXMESH_32BIT;
  return g;
}

// The result mesh read back: one position and one normal per vertex, with indices widened to DWORD
// whatever their width in the mesh.
struct Output {
  std::vector<D3DXVECTOR3> positions, normals;
  std::vector<DWORD> indices;
  DWORD options = 0;
};

using Key = std::array<float, 6>;

class ShadowVolumes : public rqtest::DeviceTest {
 protected:
  void TearDown() override {
    // Resets the D3DX and device fault injection in the same way the failure test does between its
    // cases, so a forced failure cannot reach the next test.
    plat::d3dx::FailMeshCreationAfter(-1, D3D_OK);
    plat::d3d::ClearForcedResults();
    DeviceTest::TearDown();
  }

  // Vertices are XYZ plus NORMAL, 24 bytes each. Only the 12 position bytes are written, and the
  // normals stay as the mesh was created. If creation fails, a test expectation records it and
  // null is returned.
  ID3DXMesh* Make(const Geometry& g) {
    ID3DXMesh* m = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(DWORD(g.indices.size() / 3), DWORD(g.positions.size()), g.options | D3DXMESH_MANAGED,
                                D3DFVF_XYZ | D3DFVF_NORMAL, dev_, &m),
              D3D_OK);
    if (!m) return nullptr;
    void* p = nullptr;
    m->LockVertexBuffer(0, &p);
    for (size_t i = 0; i < g.positions.size(); ++i) std::memcpy(static_cast<BYTE*>(p) + 24 * i, &g.positions[i], 12);
    m->UnlockVertexBuffer();
    m->LockIndexBuffer(0, &p);
    for (size_t i = 0; i < g.indices.size(); ++i) {
      // The index width written here must match the D3DXMESH_32BIT option the mesh was created
      // with, or the buffer would be read with the wrong stride.
      if (g.options & D3DXMESH_32BIT) static_cast<DWORD*>(p)[i] = g.indices[i];
      else static_cast<WORD*>(p)[i] = WORD(g.indices[i]);
    }
    m->UnlockIndexBuffer();
    return m;
  }

  static Output Read(ID3DXMesh* m) {
    Output o;
    o.options = m->GetOptions();
    // Offsets 0 and 12 below assume the 24-byte layout that Make creates, so any other stride is
    // reported first.
    EXPECT_EQ(m->GetNumBytesPerVertex(), 24u);
    void* p = nullptr;
    m->LockVertexBuffer(D3DLOCK_READONLY, &p);
    for (DWORD v = 0; v < m->GetNumVertices(); ++v) {
      D3DXVECTOR3 pos, nrm;
      std::memcpy(&pos, static_cast<BYTE*>(p) + 24 * v, 12);
      std::memcpy(&nrm, static_cast<BYTE*>(p) + 24 * v + 12, 12);
      o.positions.push_back(pos);
      o.normals.push_back(nrm);
    }
    m->UnlockVertexBuffer();
    m->LockIndexBuffer(D3DLOCK_READONLY, &p);
    for (DWORD i = 0; i < m->GetNumFaces() * 3; ++i)
      o.indices.push_back(o.options & D3DXMESH_32BIT ? static_cast<DWORD*>(p)[i] : static_cast<WORD*>(p)[i]);
    m->UnlockIndexBuffer();
    return o;
  }

  // A volume is closed when, by positions, every edge of a face is matched by the reverse edge of
  // another (edges of zero length, inside the degenerate quads, do not count).
  static ::testing::AssertionResult Closed(const Output& o) {
    // Each directed edge is counted under a key of from-xyz then to-xyz. Floats are compared
    // exactly, so corners match only if they hold equal coordinates. If two triangles share a–b,
    // the map holds a→b once and b→a once, and the pair balances. An open edge finds no reverse
    // and fails with a count of 0.
    std::map<Key, int> edges;
    // f + 2 < size ignores a trailing incomplete face instead of indexing past the end.
    for (size_t f = 0; f + 2 < o.indices.size(); f += 3)
      for (int k = 0; k < 3; ++k) {
        // at() throws on an index beyond the vertex list rather than reading past it.
        const D3DXVECTOR3 a = o.positions.at(o.indices[f + k]), b = o.positions.at(o.indices[f + (k + 1) % 3]);
        if (a == b) continue;
        ++edges[Key{a.x, a.y, a.z, b.x, b.y, b.z}];
      }
    for (const auto& [e, n] : edges) {
      auto back = edges.find(Key{e[3], e[4], e[5], e[0], e[1], e[2]});
      const int m = back == edges.end() ? 0 : back->second;
      if (m != n)
        return ::testing::AssertionFailure() << "edge (" << e[0] << "," << e[1] << "," << e[2] << ")->(" << e[3] << ","
                                             << e[4] << "," << e[5] << ") " << n << " times, back " << m;
    }
    return ::testing::AssertionSuccess();
  }

  ID3DXMesh* Build(const Geometry& g, HRESULT want = D3D_OK) {
    ID3DXMesh* src = Make(g);
    // The pointer is seeded with a non-null value that is not a mesh, so a call that never writes
    // out cannot pass as a null result. The caller owns and releases what is returned.
    ID3DXMesh* out = reinterpret_cast<ID3DXMesh*>(this);  // must be overwritten
    EXPECT_EQ(CSceneMesh::CreateShadowVolumeMesh(dev_, src, &out), want);
    if (src) src->Release();
    return out;
  }
};

TEST_F(ShadowVolumes, AClosedCubeGetsAQuadOnEveryEdgeAndNoPatch) {
  ID3DXMesh* m = Build(Cube());
  ASSERT_NE(m, nullptr);
  // Each of the 12 faces gets its own three vertices: 12 × 3 = 36.
  EXPECT_EQ(m->GetNumVertices(), 36u);
  // The cube has 12 edges and 6 side diagonals. Each of these 18 shared edges gets a quad of two
  // faces, which makes 36 faces on top of the 12 source faces.
  EXPECT_EQ(m->GetNumFaces(), 12u + 36u);
  const Output o = Read(m);
  EXPECT_EQ(o.options & D3DXMESH_32BIT, 0u);
  EXPECT_EQ(o.options & D3DXMESH_WRITEONLY, DWORD(D3DXMESH_WRITEONLY));
  EXPECT_TRUE(Closed(o));
  // Twelve faces are the source's, each on its own three vertices with its flat normal; the other 36
  // are degenerate quad halves, two of whose corners lie at one place.
  std::vector<bool> seen(12, false);
  int quads = 0;
  for (size_t f = 0; f < o.indices.size(); f += 3) {
    const DWORD i0 = o.indices[f], i1 = o.indices[f + 1], i2 = o.indices[f + 2];
    const D3DXVECTOR3 p0 = o.positions[i0], p1 = o.positions[i1], p2 = o.positions[i2];
    // A face with two corners at one place is half of a degenerate edge quad. Any other face must
    // be a copied source face.
    if (p0 == p1 || p1 == p2 || p0 == p2) {
      ++quads;
      continue;
    }
    // A source face must sit on three consecutive vertices starting at a multiple of 3, which is
    // its own triple.
    ASSERT_TRUE(i0 % 3 == 0 && i1 == i0 + 1 && i2 == i0 + 2) << f / 3;
    EXPECT_FALSE(seen[i0 / 3]);
    seen[i0 / 3] = true;
    // The expected normal is the normalized cross product of p1 − p0 and p2 − p1. All three
    // vertices of the face must carry exactly this value.
    D3DXVECTOR3 n, e1 = p1 - p0, e2 = p2 - p1;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    for (DWORD k = 0; k < 3; ++k) EXPECT_EQ(o.normals[i0 + k], n) << f / 3;
    EXPECT_FLOAT_EQ(D3DXVec3Length(&n), 1.f);
  }
  // Two halves for each of the 18 shared edges.
  EXPECT_EQ(quads, 36);
  m->Release();
}

TEST_F(ShadowVolumes, OpenEdgesAreClosedWithFacesOnlyAtTheHole) {
  struct Case {
    const char* what;
    Geometry g;
    DWORD sourceFaces, sharedEdges, openEdges;
  };
  Geometry triangle;
  triangle.positions = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0)};
  triangle.indices = {0, 1, 2};
  // In the grid, the 21 shared edges are 6 interior horizontal edges, 6 interior vertical edges
  // and 9 diagonals, and the 12 open edges form the border: 21 × 2 + 12 = 54 = 18 × 3.
  const Case cases[] = {
      {"box without a lid", Cube(3), 10, 14, 4},
      {"one triangle", triangle, 1, 0, 3},
      {"a flat square of 3 x 3", Grid(3), 18, 21, 12},
  };
  for (const Case& c : cases) {
    ID3DXMesh* m = Build(c.g);
    ASSERT_NE(m, nullptr) << c.what;
    const Output o = Read(m);
    EXPECT_TRUE(Closed(o)) << c.what;
    // Three vertices per source face plus three per open edge. For the grid this is (18 + 12) × 3
    // = 90.
    EXPECT_EQ(m->GetNumVertices(), (c.sourceFaces + c.openEdges) * 3) << c.what;
    // Having more faces than the source plus two per shared edge shows that patch faces were added
    // to cover the hole. For the grid, more than 60 faces are expected.
    EXPECT_GT(m->GetNumFaces(), c.sourceFaces + 2 * c.sharedEdges) << c.what << ": patch faces";
    // At most seven extra faces per open edge. For the grid the upper bound is 60 + 84 = 144.
    EXPECT_LE(m->GetNumFaces(), c.sourceFaces + 2 * c.sharedEdges + 7 * c.openEdges) << c.what;
    m->Release();
  }
}

TEST_F(ShadowVolumes, MoreThan65535VerticesTakeWideIndices) {
  // 106 x 106 squares: 22472 faces, so the result has more than 65535 vertices.
  ID3DXMesh* m = Build(Grid(106));
  // The source faces alone need 3 × 22472 = 67416 vertices, which is beyond what 16-bit indices
  // can address.
  ASSERT_NE(m, nullptr);
  EXPECT_GT(m->GetNumVertices(), 65535u);
  const Output o = Read(m);
  EXPECT_EQ(o.options & D3DXMESH_32BIT, DWORD(D3DXMESH_32BIT));
  EXPECT_TRUE(Closed(o));
  m->Release();

  // Grid(2) has 8 faces and 8 open edges, so (8 + 8) × 3 = 48 vertices. This fits 16-bit indices
  // even though the source uses 32 bits.
  ID3DXMesh* small = Build(Grid(2));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->GetOptions() & D3DXMESH_32BIT, 0u) << "16-bit indices from a 32-bit source";
  EXPECT_TRUE(Closed(Read(small)));
  small->Release();
}

TEST_F(ShadowVolumes, AFailingCallEndsTheBuildWithItsResultAndLeavesNoMesh) {
  struct Case {
    const char* method;  // forced once; none: a mesh creation fails after `successes`
    int successes;
    HRESULT hr;
  };
  // A case names a device-call key to force once, or has a null method together with the number of
  // mesh creations allowed to succeed before one fails. This covers the working, patch and final
  // meshes in turn.
  const Case cases[] = {
      {"Mesh.CloneMesh", 0, E_OUTOFMEMORY},
      {"Mesh.GenerateAdjacency", 0, D3DERR_INVALIDCALL},
      {"Mesh.ConvertAdjacencyToPointReps", 0, E_FAIL},
      {"Mesh.LockVertexBuffer", 0, D3DERR_INVALIDCALL},
      {"Mesh.LockIndexBuffer", 0, D3DERR_NOTAVAILABLE},
      {nullptr, 0, E_OUTOFMEMORY},  // the working mesh
      {nullptr, 1, D3DERR_OUTOFVIDEOMEMORY},  // the patch mesh
      {nullptr, 2, E_FAIL},  // the final mesh
  };
  ID3DXMesh* src = Make(Cube(3));
  ASSERT_NE(src, nullptr);
  // After every failed build the live mesh count must return to this value, so any intermediate
  // mesh created before the failure must have been released.
  const size_t live = plat::d3dx::LiveMeshes();
  for (const Case& c : cases) {
    if (c.method) plat::d3d::ForceResult(c.method, c.hr);
    else plat::d3dx::FailMeshCreationAfter(c.successes, c.hr);
    // Seeded with the source pointer, so a failing call has to overwrite it with null itself.
    ID3DXMesh* out = src;
    EXPECT_EQ(CSceneMesh::CreateShadowVolumeMesh(dev_, src, &out), c.hr) << (c.method ? c.method : "create");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plat::d3dx::LiveMeshes(), live) << (c.method ? c.method : "create") << c.successes;
    plat::d3d::ClearForcedResults();
    plat::d3dx::FailMeshCreationAfter(-1, D3D_OK);
  }
  // A null output pointer or a null source is rejected. With a null source the output is still
  // cleared.
  EXPECT_EQ(CSceneMesh::CreateShadowVolumeMesh(dev_, src, nullptr), D3DERR_INVALIDCALL);
  ID3DXMesh* out = src;
  EXPECT_EQ(CSceneMesh::CreateShadowVolumeMesh(dev_, nullptr, &out), D3DERR_INVALIDCALL);
  EXPECT_EQ(out, nullptr);
  src->Release();
}

TEST_F(ShadowVolumes, AnExtrudedLetterIsClosedAndNeedsNoPatch) {
  for (const char* text : {"O", "A", "e"}) {
    ID3DXMesh* src = nullptr;
    ASSERT_EQ(D3DXCreateTextA(dev_, nullptr, text, 0.002f, 0.2f, &src, nullptr, nullptr), D3D_OK);
    ID3DXMesh* out = nullptr;
    ASSERT_EQ(CSceneMesh::CreateShadowVolumeMesh(dev_, src, &out), D3D_OK) << text;
    const DWORD faces = src->GetNumFaces();
    // A closed mesh has no open edges, so the vertices are only the three per source face.
    EXPECT_EQ(out->GetNumVertices(), 3 * faces) << text << ": no open edge";
    // In a closed mesh every edge is shared by two faces, so there are 3 × faces / 2 edges. For
    // example, 100 faces give 150 edges, 300 quad faces and 400 faces in total.
    EXPECT_EQ(out->GetNumFaces(), faces + 2 * (3 * faces / 2)) << text << ": a quad on every edge";
    EXPECT_TRUE(Closed(Read(out))) << text;
    out->Release();
    src->Release();
  }
}

TEST(ShadowEdges, FindEdgeEntryTakesTheReverseEdgeOrTheFirstFreeEntry) {
  // Entries 2 and 3 are filled with −1, which is what the last expectation treats as a free entry.
  const shadow_edge_s table[4] = {{{1, 2}, {0, 1}, {-1, -1}},
                                  {{2, 3}, {3, 4}, {-1, -1}},
                                  {{-1, -1}, {-1, -1}, {-1, -1}},
                                  {{-1, -1}, {-1, -1}, {-1, -1}}};
  EXPECT_EQ(FindEdgeEntry(2, 1, table, 4), 0);
  EXPECT_EQ(FindEdgeEntry(3, 2, table, 4), 1);
  // Entry 0 holds 1→2, the same direction. Only a reversed pair matches, so the search goes on to
  // the first free entry, 2.
  EXPECT_EQ(FindEdgeEntry(1, 2, table, 4), 2) << "the same direction is another edge";
  // A count of 2 limits the search to the two occupied entries. With neither one matching 7→8, the
  // result is −1.
  EXPECT_EQ(FindEdgeEntry(7, 8, table, 2), -1);
}

TEST_F(ShadowVolumes, ASceneMeshMadeWithTheShadowFlagCarriesItsVolume) {
  testsupport::BmfWriter w(1.f);
  bmf_material_block_s mat{};
  mat.id = 50;
  w.Material(mat, {});
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  // A square of four XYZ vertices (12 bytes each) in the z = 0 plane, drawn as two triangles. Its
  // outline is open, so the volume has to patch it.
  o.main = w.Mesh(D3DFVF_XYZ, 12, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {0, 1, 2, 0, 2, 3}, {});
  w.Object(o, "quad", {50});
  w.End();
  const std::string bytes = w.Str();
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  ASSERT_TRUE(r.Read(bmf, &io));
  // Resets the global detail settings to their defaults before building scenes.
  g_gfx_detail = gfx_detail_s{};
  // Three builds: without the shadow flag, with it, and with it plus MESH_CREATE_SHADOW_FROM_MAIN.
  // Only the last two must produce a shadow mesh.
  for (int flags : {0, MESH_CREATE_SHADOW, MESH_CREATE_SHADOW | MESH_CREATE_SHADOW_FROM_MAIN}) {
    CScene scene;
    scene.Create(bmf, flags);
    CSceneMesh* mesh = scene.meshes[0];
    if (!(flags & MESH_CREATE_SHADOW)) {
      EXPECT_EQ(mesh->shadow, nullptr);
      continue;
    }
    ASSERT_NE(mesh->shadow, nullptr) << flags;
    EXPECT_TRUE(Closed(Read(mesh->shadow)));
    // Targets that draw shadow meshes take it.
    G_target_ctx_s ctx{};
    // With use_shadow_mesh set, PrepareSubset must select the shadow mesh rather than the main
    // mesh into the subset state.
    ctx.use_shadow_mesh = 1;
    mesh_subset_state_s s{};
    ASSERT_TRUE(mesh->PrepareSubset(0, nullptr, nullptr, nullptr, &ctx, 0, &s));
    EXPECT_EQ(s.mesh, mesh->shadow);
  }
  // Empties the global texture table so that later tests start with no entries.
  G_TextureTable().DeleteAll();
}

}  // namespace
