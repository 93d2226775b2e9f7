// 2D planes (grid, vertices, buffers, drawing, failures), the fog states, and the presets and sprite
// plane across device reset and loss.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "support/render_fixture.h"
#include "app/resources/res_mngr.h"

namespace {

namespace d3d = plat::d3d;
using rqtest::RenderState;
using Strings = std::vector<std::string>;

// Fixture helpers read a plane's buffers back by locking them whole (offset 0, size 0), and count
// the device's live buffers.
class Plane : public rqtest::DeviceTest {
 protected:
  // Copies m_indexCount 16-bit indices out of the locked index buffer, so tests compare what
  // Create actually wrote.
  std::vector<WORD> Indices(G_CPrim2dPlane& p) {
    std::vector<WORD> v(size_t(p.m_indexCount));
    void* data = nullptr;
    EXPECT_EQ(p.m_ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(v.data(), data, v.size() * sizeof(WORD));
    p.m_ib->Unlock();
    return v;
  }
  // Copies m_vertexCount vertices the same way, one G_prim2d_vertex_s each.
  std::vector<G_prim2d_vertex_s> Vertices(G_CPrim2dPlane& p) {
    std::vector<G_prim2d_vertex_s> v(size_t(p.m_vertexCount));
    void* data = nullptr;
    EXPECT_EQ(p.m_vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(v.data(), data, v.size() * sizeof(G_prim2d_vertex_s));
    p.m_vb->Unlock();
    return v;
  }
  // Counts live resources whose description contains "-buffer", so a built plane counts two: its
  // vertex and index buffers.
  size_t LiveBuffers() {
    size_t n = 0;
    for (const std::string& s : d3d::LiveResources(dev_)) n += s.find("-buffer") != std::string::npos;
    return n;
  }
};

TEST_F(Plane, GridIndices) {
  struct Case {
    int w, h;
    std::vector<WORD> indices;
  };
  // For 2x1 each row holds 3 vertices, so cell 0 uses 0,1,3,4 and cell 1 uses 1,2,4,5. For 1x2 the
  // second cell moves up one row to 2,3,4,5.
  const Case cases[] = {
      {1, 1, {1, 0, 2, 1, 2, 3}},
      {2, 1, {1, 0, 3, 1, 3, 4, 2, 1, 4, 2, 4, 5}},
      {1, 2, {1, 0, 2, 1, 2, 3, 3, 2, 4, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    G_CPrim2dPlane p;
    ASSERT_EQ(p.Create(c.w, c.h), 0);
    EXPECT_EQ(p.m_vertexCount, (c.w + 1) * (c.h + 1));
    EXPECT_EQ(p.m_indexCount, c.w * c.h * 6);
    EXPECT_EQ(Indices(p), c.indices) << c.w << "x" << c.h;
    p.InvalidateDeviceObjects();
  }
  // Vertex buffer bytes are vertices × 32: 4×32 = 128 for 1x1 and 6×32 = 192 for the other two
  // grids. Index [1] is the 2x1 grid: 12 indices × 2 bytes = 24.
  EXPECT_EQ(Journal("d3d:CreateVertexBuffer"),
            (Strings{"d3d:CreateVertexBuffer 128 0x8 0x112 pool=1", "d3d:CreateVertexBuffer 192 0x8 0x112 pool=1",
                     "d3d:CreateVertexBuffer 192 0x8 0x112 pool=1"}));
  EXPECT_EQ(Journal("d3d:CreateIndexBuffer")[1], "d3d:CreateIndexBuffer 24 0x8 D3DFMT_INDEX16 pool=1");
}

// The unit plane spans -0.5..0.5 in x and y at z 0, with normal (0,0,-1). v is 1 on the bottom row
// and 0 on the top, so the texture maps once, upright.
TEST_F(Plane, UnitPlaneFacesMinusZAndMapsTheTextureOnce) {
  G_CPrim2dPlane p;
  ASSERT_EQ(p.Create(1, 1), 0);
  const std::vector<G_prim2d_vertex_s> v = Vertices(p);
  ASSERT_EQ(v.size(), 4u);
  struct Expect {
    float x, y, u, vv;
  };
  const Expect e[] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[size_t(i)].x, e[i].x) << i;
    EXPECT_EQ(v[size_t(i)].y, e[i].y) << i;
    EXPECT_EQ(v[size_t(i)].z, 0.f);
    EXPECT_EQ(v[size_t(i)].nx, 0.f);
    EXPECT_EQ(v[size_t(i)].nz, -1.f);
    EXPECT_EQ(v[size_t(i)].u, e[i].u) << i;
    EXPECT_EQ(v[size_t(i)].v, e[i].vv) << i;
  }
  // Other sizes and texture scales.
  EXPECT_EQ(p.FillVertices(4, 2, 3, 0.5f), 0);
  // FillVertices(4, 2, 3, 0.5) gives corners at ±2 in x and ±1 in y. Top-right vertex 3 takes u 3
  // and v 0.5.
  const std::vector<G_prim2d_vertex_s> w = Vertices(p);
  EXPECT_EQ(w[3].x, 2.f);
  EXPECT_EQ(w[3].y, 1.f);
  EXPECT_EQ(w[0].x, -2.f);
  EXPECT_EQ(w[3].u, 3.f);
  EXPECT_EQ(w[3].v, 0.5f);
  p.InvalidateDeviceObjects();
}

// Render sets the FVF, then the world transform (256 is D3DTS_WORLD), then the stream with stride
// 32 and the indices. It then draws a triangle list (4) over 6 vertices with 4 triangles for the
// 2x1 grid.
TEST_F(Plane, RenderDrawsTheGridWithTheWorldMatrix) {
  ASSERT_EQ(g_primSprite.Create(2, 1), 0);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 5, 6, 7);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  // Clearing the draw calls and marking the journal leaves only this Render's calls to check.
  d3d::ClearDrawCalls(dev_);
  Mark();
  EXPECT_EQ(g_primSprite.Render(&world), 0);
  EXPECT_EQ(Journal(), (Strings{"d3d:SetFVF 0x112", "d3d:SetTransform 256", "d3d:SetStreamSource 0 192 0 32",
                                "d3d:SetIndices 24 D3DFMT_INDEX16", "d3d:DrawIndexedPrimitive 4 0 0 6 0 4"}));
  dev_->EndScene();
  D3DMATRIX got;
  dev_->GetTransform(D3DTS_WORLD, &got);
  EXPECT_EQ(D3DXMATRIX(got), world);
  const std::vector<d3d::DrawCall> draws = d3d::DrawCalls(dev_);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].indices, (std::vector<UINT>{1, 0, 3, 1, 3, 4, 2, 1, 4, 2, 4, 5}));
  EXPECT_FALSE(log_.Contains("failed"));
}

// Render returns 0 both for a plane never built and for one whose index buffer failed. It draws
// nothing and logs the failure with code 326.
TEST_F(Plane, PlanesWithoutBuffersReportTheirFailedDraw) {
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  EXPECT_EQ(g_primPlane.Render(&world), 0);  // never built
  G_CPrim2dPlane halfBuilt;
  // Makes the next single CreateIndexBuffer fail; Create then reports E_FAIL while keeping its
  // vertex buffer.
  d3d::ForceResult("CreateIndexBuffer", E_OUTOFMEMORY, 1);
  EXPECT_EQ(halfBuilt.Create(1, 1), E_FAIL);
  // Marks the log so the checks below see only the half-built plane's Render.
  log_.Mark();
  EXPECT_EQ(halfBuilt.Render(&world), 0);
  halfBuilt.InvalidateDeviceObjects();
  dev_->EndScene();
  EXPECT_TRUE(Journal("d3d:DrawIndexedPrimitive").empty());
  EXPECT_TRUE(log_.Contains("l:326 f:G_CPrim2dPlane::Render file:.\\g_primitive"));
  EXPECT_TRUE(log_.Contains("Render:  G_CPrim2dPlane::Render(D3DXMATRIX *mat) failed 326\n"));
}

// Each case fails one step, and the result shows where Create stops. A vertex buffer failure
// returns 1 with nothing made. An index buffer failure returns E_FAIL with the vertex buffer kept.
// An index lock failure returns E_FAIL with both buffers kept. InvalidateDeviceObjects then leaves
// no live buffer in every case.
TEST_F(Plane, CreationFailures) {
  struct Case {
    const char* method;
    HRESULT result;
    bool vertexBuffer, indexBuffer;
  };
  const Case cases[] = {
      {"CreateVertexBuffer", 1, false, false},
      {"CreateIndexBuffer", E_FAIL, true, false},
      {"IndexBuffer.Lock", E_FAIL, true, true},
  };
  for (const Case& c : cases) {
    G_CPrim2dPlane p;
    d3d::ForceResult(c.method, E_OUTOFMEMORY, 1);
    EXPECT_EQ(p.Create(1, 1), c.result) << c.method;
    EXPECT_EQ(p.m_vb != nullptr, c.vertexBuffer) << c.method;
    EXPECT_EQ(p.m_ib != nullptr, c.indexBuffer) << c.method;
    p.InvalidateDeviceObjects();
    EXPECT_EQ(LiveBuffers(), 0u);
  }
  // A vertex buffer that cannot be locked stays unfilled; the plane is still made.
  G_CPrim2dPlane p;
  // With the vertex lock failing, Create still returns 0. The vertices stay zeroed, so nz reads 0
  // rather than -1.
  d3d::ForceResult("VertexBuffer.Lock", E_OUTOFMEMORY, 1);
  EXPECT_EQ(p.Create(1, 1), 0);
  for (const G_prim2d_vertex_s& v : Vertices(p)) EXPECT_EQ(v.nz, 0.f);
  p.InvalidateDeviceObjects();
}

// Two cycles show that a plane invalidated after loss can be built again at the next reset.
TEST_F(Plane, RebuiltAtEveryResetReleasedAtEveryLoss) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_EQ(g_primSprite.Create(1, 1), 0);
    EXPECT_EQ(LiveBuffers(), 2u);
    EXPECT_EQ(g_primSprite.InvalidateDeviceObjects(), 0);
    EXPECT_EQ(LiveBuffers(), 0u);
    EXPECT_EQ(g_primSprite.m_vb, nullptr);
  }
  // Creating over a built plane does not leak the old buffers.
  ASSERT_EQ(g_primSprite.Create(1, 1), 0);
  // A 2x2 Create over a built 1x1 plane still leaves exactly two live buffers.
  ASSERT_EQ(g_primSprite.Create(2, 2), 0);
  EXPECT_EQ(LiveBuffers(), 2u);
}

// Zero or negative sizes return 1 with no buffers and counts left at 0. So does 300x300: its
// 301×301 = 90601 vertices exceed what 16-bit indices can address.
TEST_F(Plane, GridsThatCannotBeBuiltAreRefused) {
  G_CPrim2dPlane p;
  for (auto [w, h] : {std::pair{0, 1}, std::pair{1, -1}, std::pair{300, 300}}) {
    EXPECT_EQ(p.Create(w, h), 1) << w << "x" << h;
    EXPECT_EQ(p.m_vb, nullptr);
    EXPECT_EQ(p.m_vertexCount, 0);
  }
  EXPECT_EQ(LiveBuffers(), 0u);
}

// ---- fog ----------------------------------------------------------------------------------------------

class Fog : public rqtest::DeviceTest {};

// Float fog states travel as their DWORD bit patterns, hence bit_cast.
TEST_F(Fog, StatesByModeAndKind) {
  const DWORD start = std::bit_cast<DWORD>(10.f), end = std::bit_cast<DWORD>(90.f),
              density = std::bit_cast<DWORD>(0.25f);
  char buf[64];
  // Formats the journal line that a SetRenderState with these values produces.
  auto rs = [&](DWORD state, DWORD value) {
    std::snprintf(buf, sizeof buf, "d3d:SetRenderState %u 0x%X", unsigned(state), unsigned(value));
    return std::string(buf);
  };
  struct Case {
    int enable, table, mode, range;
    Strings expected;
  };
  // Disabled fog sets only FOGENABLE 0. Table fog sets FOGTABLEMODE plus start and end for linear
  // mode. Vertex fog sets FOGVERTEXMODE, then RANGEFOGENABLE only when range is 1, then density
  // for the EXP modes.
  const Case cases[] = {
      {0, 1, D3DFOG_LINEAR, 1, {rs(D3DRS_FOGENABLE, 0)}},
      {1, 1, D3DFOG_LINEAR, 1,
       {rs(D3DRS_FOGENABLE, 1), rs(D3DRS_FOGCOLOR, 0xFF336699), rs(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR),
        rs(D3DRS_FOGSTART, start), rs(D3DRS_FOGEND, end)}},
      {1, 0, D3DFOG_EXP, 1,
       {rs(D3DRS_FOGENABLE, 1), rs(D3DRS_FOGCOLOR, 0xFF336699), rs(D3DRS_FOGVERTEXMODE, D3DFOG_EXP),
        rs(D3DRS_RANGEFOGENABLE, 1), rs(D3DRS_FOGDENSITY, density)}},
      {1, 0, D3DFOG_EXP2, 0,
       {rs(D3DRS_FOGENABLE, 1), rs(D3DRS_FOGCOLOR, 0xFF336699), rs(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2),
        rs(D3DRS_FOGDENSITY, density)}},
  };
  for (const Case& c : cases) {
    Mark();
    G_SetFog(c.enable, c.table, 0xFF336699, c.mode, c.range, 10.f, 90.f, 0.25f);
    EXPECT_EQ(Journal(), c.expected) << c.enable << c.table << c.mode << c.range;
  }
  // Range fog, once on, stays on: a later vertex fog without it does not switch it off.
  EXPECT_EQ(RenderState(dev_, D3DRS_RANGEFOGENABLE), 1u);
}

}  // namespace

// ---- device life --------------------------------------------------------------------------------------

namespace {

// Fixture for the reset and loss steps of the resource table.
class DeviceLife : public rqtest::DeviceTest {};

// The resource side's reset step records the presets and builds the sprite plane; its loss step
// releases both, so the device can be reset.
TEST_F(DeviceLife, ResetBuildsAndLossReleasesPresetsAndSpritePlane) {
  // Two cycles check that reset after loss rebuilds cleanly. After each loss no default-pool or
  // other resource may remain, or the device could not be reset.
  for (int cycle = 0; cycle < 2; ++cycle) {
    G_ResourceTable().OnResetDevice();
    EXPECT_NE(g_stateblocks.Block(0), nullptr);
    EXPECT_NE(g_primSprite.m_vb, nullptr);
    EXPECT_NE(g_primSprite.m_ib, nullptr);
    // The sprite plane is built 1x1, hence 6 indices.
    EXPECT_EQ(g_primSprite.m_indexCount, 6);
    G_ResourceTable().OnLostDevice();
    EXPECT_EQ(g_stateblocks.Block(0), nullptr);
    EXPECT_EQ(g_primSprite.m_vb, nullptr);
    EXPECT_EQ(d3d::LiveDefaultPoolResources(dev_), 0u);
    EXPECT_TRUE(d3d::LiveResources(dev_).empty());
  }
}

}  // namespace
