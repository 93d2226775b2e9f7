// The particle renderer on the headless device: its buffers and fixed indices, batches of 1024
// quads, the corners and texture coordinates of each quad by render mode, and what happens when a
// buffer cannot be made or locked, across device loss and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_primParticles.h"
#include "support/render_fixture.h"
#include "app/resources/res_mngr.h"

namespace {

namespace d3d = plat::d3d;
using Strings = std::vector<std::string>;

constexpr float kEps = 1e-5f;

G_particle_vertex_s Particle(float x, float y, float z, float size, DWORD color, float rot = 0.f,
                             float l = 0.f, float t = 0.f, float r = 1.f, float b = 1.f) {
  G_particle_vertex_s v{};
  v.pos = D3DXVECTOR3(x, y, z);
  v.size = size;
  v.color = color;
  v.rot = rot;
  v.left = l;
  v.top = t;
  v.right = r;
  v.bottom = b;
  return v;
}

class ParticleRender : public rqtest::DeviceTest {
 protected:
  void SetUp() override {
    rqtest::DeviceTest::SetUp();
    ASSERT_EQ(g_primParticles.Create(1024), 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    Mark();
    d3d::ClearDrawCalls(dev_);
  }
  void TearDown() override {
    dev_->EndScene();
    rqtest::DeviceTest::TearDown();
  }
  // The corners of every quad drawn so far, in draw order.
  std::vector<G_prim_particle_vertex_s> Corners() {
    std::vector<G_prim_particle_vertex_s> out;
    for (const d3d::DrawCall& c : d3d::DrawCalls(dev_)) {
      EXPECT_EQ(c.stride, 32u);
      const size_t n = c.vertices.size() / sizeof(G_prim_particle_vertex_s);
      const size_t at = out.size();
      out.resize(at + n);
      std::memcpy(static_cast<void*>(out.data() + at), c.vertices.data(), n * sizeof(G_prim_particle_vertex_s));
    }
    return out;
  }
  size_t LiveBuffers() {
    size_t n = 0;
    for (const std::string& s : d3d::LiveResources(dev_)) n += s.find("-buffer") != std::string::npos;
    return n;
  }
};

void ExpectCorner(const G_prim_particle_vertex_s& c, float x, float y, float z, float u, float v, DWORD color,
                  const std::string& what) {
  EXPECT_NEAR(c.x, x, kEps) << what;
  EXPECT_NEAR(c.y, y, kEps) << what;
  EXPECT_NEAR(c.z, z, kEps) << what;
  EXPECT_FLOAT_EQ(c.u, u) << what;
  EXPECT_FLOAT_EQ(c.v, v) << what;
  EXPECT_EQ(c.color, color) << what;
}

TEST_F(ParticleRender, BuffersAreDynamicDefaultPoolAndIndicesMakeTwoTrianglesPerQuad) {
  // Created in SetUp: 1024 quads of 4 vertices of 32 bytes; 6 indices of 16 bits per quad. The
  // format's own size is the stride.
  EXPECT_EQ(D3DXGetFVFVertexSize(G_PARTICLE_FVF), G_PARTICLE_STRIDE);
  g_primParticles.Release();
  Mark();
  ASSERT_EQ(g_primParticles.Create(1024), 0);
  EXPECT_EQ(Journal("d3d:Create"), (Strings{"d3d:CreateVertexBuffer 131072 0x208 0x242 pool=0",
                                            "d3d:CreateIndexBuffer 12288 0x8 D3DFMT_INDEX16 pool=0"}));
  void* data = nullptr;
  ASSERT_EQ(g_primParticles.m_ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const WORD* idx = static_cast<const WORD*>(data);
  const std::vector<WORD> first(idx, idx + 12), last(idx + 6 * 1023, idx + 6 * 1024);
  g_primParticles.m_ib->Unlock();
  EXPECT_EQ(first, (std::vector<WORD>{0, 1, 2, 3, 0, 2, 4, 5, 6, 7, 4, 6}));
  EXPECT_EQ(last, (std::vector<WORD>{4092, 4093, 4094, 4095, 4092, 4094}));
  // Creating again does not leak the first pair.
  ASSERT_EQ(g_primParticles.Create(1024), 0);
  EXPECT_EQ(LiveBuffers(), 2u);
}

TEST_F(ParticleRender, ManyParticlesDrawInBatchesOf1024EachWithItsOwnDiscardingLock) {
  std::vector<G_particle_vertex_s> ps;
  for (int i = 0; i < 2500; ++i) ps.push_back(Particle(float(i), 0.f, 0.f, 0.5f, 0xFF000000u | DWORD(i)));
  ASSERT_EQ(g_primParticles.Render(PRT_RENDER_OWN_RECT, nullptr, ps.data(), 2500), 0);

  const std::vector<d3d::DrawCall> calls = d3d::DrawCalls(dev_);
  ASSERT_EQ(calls.size(), 3u);
  const UINT vertices[] = {4096, 4096, 1808}, prims[] = {2048, 2048, 904};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].method, "DrawIndexedPrimitive");
    EXPECT_EQ(calls[i].type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(calls[i].numVertices, vertices[i]);
    EXPECT_EQ(calls[i].primitiveCount, prims[i]);
    EXPECT_EQ(calls[i].startIndex, 0u);
    EXPECT_EQ(calls[i].fvf, 0x242u);
  }
  // Each batch starts at the buffer's first quad with the next particles.
  const std::vector<G_prim_particle_vertex_s> c = Corners();
  ASSERT_EQ(c.size(), 4u * 2500);
  EXPECT_EQ(c[4 * 1024].color, 0xFF000000u | 1024u);
  EXPECT_NEAR(c[4 * 2499 + 2].x, 2499.5f, kEps);
  EXPECT_EQ(c[4 * 2499 + 2].color, 0xFF000000u | 2499u);
  // The states every draw needs, set once per call; the lighting stays off afterwards.
  EXPECT_EQ(Journal("d3d:SetFVF"), (Strings{"d3d:SetFVF 0x242"}));
  EXPECT_EQ(Journal("d3d:SetStreamSource"), (Strings{"d3d:SetStreamSource 0 131072 0 32"}));
  EXPECT_EQ(Journal("d3d:SetIndices"), (Strings{"d3d:SetIndices 12288 D3DFMT_INDEX16"}));
  EXPECT_EQ(Journal("d3d:SetTransform"), Strings{});
  EXPECT_EQ(rqtest::RenderState(dev_, D3DRS_LIGHTING), 0u);
}

TEST_F(ParticleRender, IdentityViewGivesASquareOnItsCornerWithTheRectangleMapped) {
  const G_particle_vertex_s p = Particle(0.f, 0.f, 0.f, 1.f, 0x80FF2040u, 0.f, 0.25f, 0.5f, 0.75f, 1.f);
  ASSERT_EQ(g_primParticles.Render(PRT_RENDER_OWN_RECT, nullptr, &p, 1), 0);
  const std::vector<G_prim_particle_vertex_s> c = Corners();
  ASSERT_EQ(c.size(), 4u);
  ExpectCorner(c[0], -1.f, 0.f, 0.f, 0.25f, 0.5f, 0x80FF2040u, "corner 0");
  ExpectCorner(c[1], 0.f, 1.f, 0.f, 0.75f, 0.5f, 0x80FF2040u, "corner 1");
  ExpectCorner(c[2], 1.f, 0.f, 0.f, 0.75f, 1.f, 0x80FF2040u, "corner 2");
  ExpectCorner(c[3], 0.f, -1.f, 0.f, 0.25f, 1.f, 0x80FF2040u, "corner 3");
}

TEST_F(ParticleRender, QuadsFaceTheCameraInTheParticlesSpace) {
  // The camera looks along +x: its right is -z, its up +y in world space.
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  g_renderer.view = view;
  const G_particle_vertex_s p = Particle(5.f, 0.f, 0.f, 2.f, 0xFFFFFFFFu);
  ASSERT_EQ(g_primParticles.Render(PRT_RENDER_OWN_RECT, nullptr, &p, 1), 0);
  std::vector<G_prim_particle_vertex_s> c = Corners();
  ASSERT_EQ(c.size(), 4u);
  ExpectCorner(c[0], 5.f, 0.f, 2.f, 0.f, 0.f, 0xFFFFFFFFu, "corner 0 = p - 2R");
  ExpectCorner(c[1], 5.f, 2.f, 0.f, 1.f, 0.f, 0xFFFFFFFFu, "corner 1 = p + 2U");

  // With a world matrix the axes are taken from world x view, so that after the world transform the
  // quad still faces the camera: a world turned a quarter about y takes the camera's right to +x.
  D3DXMATRIX world;
  D3DXMatrixRotationY(&world, D3DX_PI / 2);
  d3d::ClearDrawCalls(dev_);
  Mark();
  ASSERT_EQ(g_primParticles.Render(PRT_RENDER_OWN_RECT, &world, &p, 1), 0);
  EXPECT_EQ(Journal("d3d:SetTransform"), (Strings{"d3d:SetTransform 256"}));
  c = Corners();
  ASSERT_EQ(c.size(), 4u);
  D3DXVECTOR3 local(c[2].x - 5.f, c[2].y, c[2].z), turned;  // + 2R in the particles' space
  D3DXVec3TransformNormal(&turned, &local, &world);
  EXPECT_NEAR(turned.x, 0.f, kEps);
  EXPECT_NEAR(turned.z, -2.f, kEps);
}

TEST_F(ParticleRender, ModesChooseWhichValuesComeFromEachParticle) {
  const G_particle_vertex_s ps[2] = {Particle(0, 0, 0, 1.f, 0xFF0000FFu, 0.f, 0.f, 0.f, 0.5f, 0.5f),
                                     Particle(10, 0, 0, 3.f, 0xFF00FF00u, D3DX_PI / 2, 0.5f, 0.5f, 1.f, 1.f)};
  struct Case {
    int mode;
    float size;     // of the second quad
    DWORD color;    // of the second quad
    float right;    // the second quad's rectangle
    bool turned;    // corner 1 at p + sR
  };
  const Case cases[] = {
      {PRT_RENDER_FIRST, 1.f, 0xFF0000FFu, 0.5f, false},
      {PRT_RENDER_OWN, 3.f, 0xFF00FF00u, 0.5f, false},
      {PRT_RENDER_OWN_RECT, 3.f, 0xFF00FF00u, 1.f, false},
      {PRT_RENDER_ROTATED, 3.f, 0xFF00FF00u, 1.f, true},
  };
  for (const Case& k : cases) {
    d3d::ClearDrawCalls(dev_);
    ASSERT_EQ(g_primParticles.Render(k.mode, nullptr, ps, 2), 0);
    const std::vector<G_prim_particle_vertex_s> c = Corners();
    ASSERT_EQ(c.size(), 8u);
    const std::string m = "mode " + std::to_string(k.mode);
    // The first quad is the same in every mode (its rotation is 0).
    ExpectCorner(c[1], 0.f, 1.f, 0.f, 0.5f, 0.f, 0xFF0000FFu, m + " first quad");
    const float corner1x = k.turned ? 10.f + k.size : 10.f, corner1y = k.turned ? 0.f : k.size;
    ExpectCorner(c[5], corner1x, corner1y, 0.f, k.right, k.right == 1.f ? 0.5f : 0.f, k.color, m + " corner 1");
    // A quarter turn makes R' = -U, so corner 0 moves from p - sR to p + sU.
    const float corner0x = k.turned ? 10.f : 10.f - k.size, corner0y = k.turned ? k.size : 0.f;
    EXPECT_NEAR(c[4].x, corner0x, kEps) << m;
    EXPECT_NEAR(c[4].y, corner0y, kEps) << m;
  }
}

TEST_F(ParticleRender, NothingToDrawLocksAndDrawsNothing) {
  const G_particle_vertex_s p = Particle(0, 0, 0, 1.f, 0xFFFFFFFFu);
  ASSERT_EQ(g_primParticles.Render(PRT_RENDER_OWN, nullptr, &p, 0), 0);
  EXPECT_TRUE(d3d::DrawCalls(dev_).empty());
  EXPECT_EQ(Journal("d3d:"), Strings{});
}

TEST_F(ParticleRender, AFailedLockIsLoggedAndEndsTheCallWithItsCode) {
  std::vector<G_particle_vertex_s> ps(1500, Particle(0, 0, 0, 1.f, 0xFFFFFFFFu));
  d3d::ForceResult("VertexBuffer.Lock", E_OUTOFMEMORY, 1);
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_OWN, nullptr, ps.data(), 1500), E_OUTOFMEMORY);
  EXPECT_TRUE(d3d::DrawCalls(dev_).empty());
  EXPECT_TRUE(log_.Contains("Particle: Lock error:" + std::to_string(int(E_OUTOFMEMORY)) + "\n"));
  // The next call draws again.
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_OWN, nullptr, ps.data(), 1500), 0);
  EXPECT_EQ(d3d::DrawCalls(dev_).size(), 2u);
}

TEST_F(ParticleRender, WithoutBuffersNothingIsDrawn) {
  struct Case {
    const char* method;
  };
  const Case cases[] = {{"CreateVertexBuffer"}, {"CreateIndexBuffer"}, {"IndexBuffer.Lock"}};
  const G_particle_vertex_s p = Particle(0, 0, 0, 1.f, 0xFFFFFFFFu);
  for (const Case& c : cases) {
    log_.Mark();
    d3d::ForceResult(c.method, E_OUTOFMEMORY, 1);
    EXPECT_EQ(g_primParticles.Create(1024), E_OUTOFMEMORY) << c.method;
    EXPECT_FALSE(g_primParticles.HasBuffers()) << c.method;
    EXPECT_EQ(LiveBuffers(), 0u) << c.method;
    EXPECT_TRUE(log_.Contains("Particle: ")) << c.method;
    EXPECT_EQ(g_primParticles.Render(PRT_RENDER_OWN, nullptr, &p, 1), 0) << c.method;
    EXPECT_TRUE(d3d::DrawCalls(dev_).empty()) << c.method;
  }
  ASSERT_EQ(g_primParticles.Create(1024), 0);
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_OWN, nullptr, &p, 1), 0);
  EXPECT_EQ(d3d::DrawCalls(dev_).size(), 1u);
}

TEST_F(ParticleRender, LossReleasesAndResetRecreatesTheBuffers) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    G_ResourceTable().OnLostDevice();
    EXPECT_FALSE(g_primParticles.HasBuffers());
    EXPECT_EQ(d3d::LiveDefaultPoolResources(dev_), 0u);
    G_ResourceTable().OnResetDevice();
    EXPECT_TRUE(g_primParticles.HasBuffers());
  }
  EXPECT_EQ(Journal("prt:"), (Strings{"prt:Release", "prt:Create 1024", "prt:Release", "prt:Create 1024"}));
}

}  // namespace
