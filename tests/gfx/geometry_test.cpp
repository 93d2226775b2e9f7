// Geometry helpers: the bounding record's transforms and side test, the orientation builders, the
// collision triangles of a mesh, the moving-sphere contact and the ray test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_geometry.h"
#include "support/d3d_params.h"

namespace {

void ExpectRows(const D3DXMATRIX& m, const std::vector<std::vector<float>>& rows, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], rows[r][c], eps) << "row " << r << " col " << c;
}
const std::vector<std::vector<float>> kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST(Geometry, G_MatrixFromDirection) {
  struct Case {
    D3DXVECTOR3 d;
    std::vector<std::vector<float>> rows;
  };
  const Case cases[] = {
      {{0, 0, 0}, kIdentity},
      {{0, 1, 0}, kIdentity},
      {{1, -1, 0}, kIdentity},  // the components sum to 0
      {{0, 0, 1}, kIdentity},
      {{1, 0, 0}, {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}},
      {{0, 0, -2}, {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
      // Straight down has no horizontal axis: identity, not a collapsed matrix.
      {{0, -1, 0}, kIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d.x << " " << c.d.y << " " << c.d.z);
    D3DXMATRIX m;
    D3DXVECTOR3 d = c.d;
    G_MatrixFromDirection(&m, &d);
    ExpectRows(m, c.rows);
    EXPECT_EQ(d, c.d);  // the direction is not changed
  }
}

TEST(Geometry, MatrixFromDirectionUpNudgesTheCallersDirection) {
  const D3DXVECTOR3 up(0, 1, 0), pos(5, 6, 7);
  D3DXMATRIX m;
  D3DXVECTOR3 d(1, 1, 0);
  G_MatrixFromDirectionUp(&m, &d, &pos, &up);
  EXPECT_FLOAT_EQ(d.x, 0.9999f);
  EXPECT_FLOAT_EQ(d.y, 1.f);
  EXPECT_EQ(m._41, 5.f);
  EXPECT_EQ(m._43, 7.f);
  D3DXVECTOR3 z(m._31, m._32, m._33), dn;
  D3DXVec3Normalize(&dn, &d);
  EXPECT_NEAR(D3DXVec3Dot(&z, &dn), 1.f, 1e-6f);
  // Equal to up: y is lifted first.
  D3DXVECTOR3 same(0, 1, 0);
  G_MatrixFromDirectionUp(&m, &same, &pos, &up);
  EXPECT_FLOAT_EQ(same.y, 1.0001f);
  // Summing to 0: identity without the position.
  D3DXVECTOR3 zero(2, -2, 0);
  G_MatrixFromDirectionUp(&m, &zero, &pos, &up);
  ExpectRows(m, kIdentity);
}

TEST(Geometry, TestSphereSides) {
  bounding_s b{};
  b.SetBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 10, 10));
  struct Case {
    int mask;
    D3DXVECTOR3 c;
    float r;
    int side;
  };
  const Case cases[] = {
      {0, {-5, 5, 5}, 1, 0},
      {63, {5, 5, 5}, 1, 0},
      {63, {0.5f, 5, -5}, 1, 1},    // crosses min.x and lies below min.z: x is tested first
      {63, {9.5f, 5, 5}, 1, 2},
      {63, {5, 0.5f, 5}, 1, 4},
      {63, {5, 9.5f, 5}, 1, 8},
      {48, {5, 5, 0.5f}, 1, 0},     // straddles min.z, centre inside: z sides need the whole sphere out
      {48, {5, 5, -1.5f}, 1, 16},
      {48, {5, 5, 11.5f}, 1, 32},
      {2, {0.5f, 5, 5}, 1, 0},      // only +x in the mask
      {63, {NAN, 5, 5}, 1, 0},      // NaN compares false everywhere
  };
  for (const Case& c : cases)
    EXPECT_EQ(b.TestSphereSides(c.mask, c.c, c.r), c.side) << c.mask << " " << c.c.x << " " << c.c.z;
}

TEST(Geometry, TransformBoxAndSphere) {
  bounding_s src{}, dst{};
  src.SetBox(D3DXVECTOR3(-1, -2, -3), D3DXVECTOR3(1, 2, 3));
  src.vObjectCenter = D3DXVECTOR3(1, 0, 0);
  src.fObjectRadius = 2;
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  dst.TransformBox(&src, &id);
  EXPECT_EQ(std::memcmp(&dst.vBBoxMin, &src.vBBoxMin, sizeof(float) * 33), 0);
  // 45 degrees about y: wider in x and z, corners the rotated ones in the source order.
  D3DXMATRIX rot;
  D3DXMatrixRotationY(&rot, 3.14159265f / 4);
  dst.TransformBox(&src, &rot);
  const float half = (1 + 3) / std::sqrt(2.f);
  EXPECT_NEAR(dst.vBBoxMax.x, half, 1e-5f);
  EXPECT_NEAR(dst.vBBoxMax.z, half, 1e-5f);
  EXPECT_NEAR(dst.vBBoxSize.y, 4, 1e-5f);
  D3DXVECTOR3 c7;
  D3DXVec3TransformCoord(&c7, &src.vBBoxCorners[7], &rot);
  EXPECT_NEAR(dst.vBBoxCorners[7].x, c7.x, 1e-6f);
  EXPECT_EQ(dst.vObjectCenter, D3DXVECTOR3(0, 0, 0));  // the sphere is another operation
  // A uniform scale multiplies the radius, wherever the centre is.
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, 3, 3, 3);
  s._41 = 10;
  dst.TransformSphere(&src, src.fObjectRadius, &s);
  EXPECT_NEAR(dst.fObjectRadius, 6, 1e-5f);
  EXPECT_NEAR(dst.vObjectCenter.x, 13, 1e-5f);
}

coll_tri_s Tri(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c) {
  coll_tri_s t{};
  t.a = a, t.b = b, t.c = c;
  const D3DXVECTOR3 e1 = b - a, e2 = c - a;
  D3DXVec3Cross(&t.normal, &e1, &e2);
  D3DXVec3Normalize(&t.normal, &t.normal);
  D3DXPlaneFromPoints(&t.plane, &a, &b, &c);
  return t;
}

// A large floor triangle at height y facing up (normal +y).
coll_tri_s Floor(float y) { return Tri({-10, y, -10}, {-10, y, 10}, {10, y, -10}); }

TEST(Geometry, CollideSphereTriListTakesTheNearestFacingTriangle) {
  for (bool nearFirst : {true, false}) {
    coll_tri_s tris[2] = {Floor(-0.3f), Floor(-0.5f)};
    if (!nearFirst) std::swap(tris[0], tris[1]);
    coll_tri_list_s list;
    list.count = 2;
    list.tris = tris;
    D3DXVECTOR3 dir(0, -5, 0);
    coll_contact_s contact{};
    EXPECT_TRUE(G_CollideSphereTriList(D3DXVECTOR3(-1, 0, -1), 1.f, &dir, &list, &contact));
    EXPECT_NEAR(contact.distance, 0.3f, 1e-6f);
    EXPECT_NEAR(contact.point.y, -0.3f, 1e-6f);
    EXPECT_EQ(contact.normal, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(dir, D3DXVECTOR3(0, -1, 0));  // normalised in place
    list.tris = nullptr;
  }
  // Moving away from the triangle (its normal along the motion): no contact.
  coll_tri_s up = Floor(-0.3f);
  coll_tri_list_s list;
  list.count = 1;
  list.tris = &up;
  D3DXVECTOR3 dir(0, 1, 0);
  coll_contact_s contact{};
  EXPECT_FALSE(G_CollideSphereTriList(D3DXVECTOR3(-1, 0, -1), 1.f, &dir, &list, &contact));
  // The foot of the perpendicular outside the triangle: no contact.
  dir = D3DXVECTOR3(0, -1, 0);
  EXPECT_FALSE(G_CollideSphereTriList(D3DXVECTOR3(8, 0, 8), 1.f, &dir, &list, &contact));
  list.tris = nullptr;
  // An empty list writes only the distance.
  coll_tri_list_s empty;
  contact.distance = -1;
  EXPECT_FALSE(G_CollideSphereTriList(D3DXVECTOR3(0, 0, 0), 2.f, &dir, &empty, &contact));
  EXPECT_EQ(contact.distance, 2.f);
}

TEST(Geometry, G_PointInTriangle) {
  const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  EXPECT_TRUE(G_PointInTriangle(D3DXVECTOR3(0.2f, 0.2f, 0), a, b, c));
  EXPECT_TRUE(G_PointInTriangle(D3DXVECTOR3(0.5f, 0, 0), a, b, c));  // on an edge
  EXPECT_FALSE(G_PointInTriangle(D3DXVECTOR3(1, 1, 0), a, b, c));
  EXPECT_FALSE(G_PointInTriangle(D3DXVECTOR3(NAN, 0, 0), a, b, c));
  EXPECT_TRUE(G_PointInTriangle(D3DXVECTOR3(5, 5, 0), a, a, a));  // degenerate: every point
}

class GeometryMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::d3d::ResetConfiguration();
    d3d9_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams();
    ASSERT_EQ(d3d9_->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              D3D_OK);
  }
  void TearDown() override {
    if (dev_) {
      EXPECT_EQ(dev_->Release(), 0u);
    }
    if (d3d9_) d3d9_->Release();
  }
  // A mesh of four vertices (a unit square in the xz plane at y = 0) and the given faces.
  ID3DXMesh* Square(const std::vector<uint32_t>& indices, bool wide) {
    ID3DXMesh* m = nullptr;
    const DWORD faces = DWORD(indices.size() / 3);
    EXPECT_EQ(D3DXCreateMeshFVF(faces, 4, D3DXMESH_SYSTEMMEM | (wide ? D3DXMESH_32BIT : 0), D3DFVF_XYZ, dev_, &m),
              D3D_OK);
    const float v[] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1};
    void* p = nullptr;
    m->LockVertexBuffer(0, &p);
    std::memcpy(p, v, sizeof(v));
    m->UnlockVertexBuffer();
    m->LockIndexBuffer(0, &p);
    for (size_t i = 0; i < indices.size(); ++i) {
      if (wide)
        static_cast<DWORD*>(p)[i] = indices[i];
      else
        static_cast<WORD*>(p)[i] = WORD(indices[i]);
    }
    m->UnlockIndexBuffer();
    return m;
  }
  IDirect3D9* d3d9_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
};

TEST_F(GeometryMesh, TriangleListsHonourWideIndicesAndSkipFacesOutOfRange) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    // The second face names vertex 70000 (or 9 for 16-bit): it has no position and is left out.
    ID3DXMesh* m = Square({0, 1, 2, 2, 1, wide ? 70000u : 9u, 1, 3, 2}, wide);
    coll_tri_list_s list;
    CollisionTriListFromMesh(&list, m);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.tris[1].a, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(list.tris[1].c, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(list.tris[0].normal, D3DXVECTOR3(0, 1, 0));
    list.Free();
    m->Release();
  }
  // A mesh whose every face is out of range gives an empty list.
  ID3DXMesh* bad = Square({5, 6, 7}, false);
  coll_tri_list_s list;
  CollisionTriListFromMesh(&list, bad);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.tris, nullptr);
  bad->Release();
}

TEST_F(GeometryMesh, MeshRayIntersectThroughTheWorldMatrix) {
  ID3DXMesh* m = Square({0, 1, 2, 1, 3, 2}, false);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10, 0, 0);
  const D3DXVECTOR3 down(0, -1, 0);
  EXPECT_TRUE(G_MeshRayIntersect(D3DXVECTOR3(10.5f, 5, 0.5f), down, m, &world));
  EXPECT_FALSE(G_MeshRayIntersect(D3DXVECTOR3(0.5f, 5, 0.5f), down, m, &world));
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);  // no inverse: a miss
  EXPECT_FALSE(G_MeshRayIntersect(D3DXVECTOR3(0.5f, 5, 0.5f), down, m, &flat));
  EXPECT_FALSE(G_MeshRayIntersect(D3DXVECTOR3(0.5f, 5, 0.5f), down, nullptr, &world));
  m->Release();
}

}  // namespace
