// Particles drawn by the OpenGL back end off screen: the particle renderer's camera-facing quads,
// textured with a soft spot and blended, turned within the view plane, and sharing the first
// particle's values, compared with a reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_primParticles.h"
#include "gfx/gs_renderLayer.h"
#include "picture.h"

namespace {

constexpr UINT kSize = 64;
// World units to pixels at z = 0 for the camera below (3 units back, 60 degrees of view).
constexpr float kPixelsPerUnit = 32.f / 1.7320508f;

int Px(float x) { return int(std::lround(32.f + x * kPixelsPerUnit)); }
int Py(float y) { return int(std::lround(32.f - y * kPixelsPerUnit)); }

G_particle_vertex_s Particle(float x, float y, float size, DWORD color, float rot = 0.f) {
  G_particle_vertex_s v{};
  v.pos = D3DXVECTOR3(x, y, 0.f);
  v.color = color;
  v.left = 0.f;
  v.top = 0.f;
  v.right = 1.f;
  v.bottom = 1.f;
  v.size = size;
  v.rot = rot;
  return v;
}

TEST(GlParticles, ABatchOfColouredTexturedAndTurnedQuads) {
  gltest::OffscreenDevice device;
  IDirect3DDevice9* dev = device.Open(kSize, kSize);
  ASSERT_NE(dev, nullptr);
  g_d3d_device = dev;
  G_RendererStateReset();
  ASSERT_EQ(g_primParticles.Create(1024), 0);

  // A white spot whose alpha falls off from the centre.
  IDirect3DTexture9* spot = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &spot, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(spot->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float r = std::hypot(float(x) - 7.5f, float(y) - 7.5f) / 8.f;
      const DWORD a = DWORD(std::lround(255.f * std::fmax(0.f, 1.f - r)));
      const DWORD c = a << 24 | 0xFFFFFF;
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
    }
  spot->UnlockRect(0);

  D3DXMATRIX view, proj, world;
  const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 3, 1.f, 0.5f, 20.f);
  D3DXMatrixIdentity(&world);
  g_renderer.view = view;
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);

  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830, 1.f, 0);
  dev->BeginScene();
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);

  // Top row: soft spots in their own colours (mode 2).
  dev->SetTexture(0, spot);
  const G_particle_vertex_s spots[3] = {Particle(-1.f, 1.f, 0.45f, 0xFFFF3030u), Particle(0.f, 1.f, 0.45f, 0xFF30FF30u),
                                        Particle(1.f, 1.f, 0.45f, 0xFF3030FFu)};
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_OWN_RECT, &world, spots, 3), 0);
  dev->SetTexture(0, nullptr);

  // Middle row: solid quads turned by 0, 1/8 and 1/4 of a half turn (mode 3).
  const float pi = 3.14159265f;
  const G_particle_vertex_s turned[3] = {Particle(-1.f, 0.f, 0.45f, 0xFFFFD020u, 0.f),
                                         Particle(0.f, 0.f, 0.45f, 0xFFFFD020u, pi / 8),
                                         Particle(1.f, 0.f, 0.45f, 0xFFFFD020u, pi / 4)};
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_ROTATED, nullptr, turned, 3), 0);

  // Bottom row: every quad takes the first one's colour and size (mode 0).
  const G_particle_vertex_s shared[3] = {Particle(-1.f, -1.f, 0.3f, 0xFFE040E0u),
                                         Particle(0.f, -1.f, 0.6f, 0xFF00FFFFu), Particle(1.f, -1.f, 0.1f, 0xFFFFFFFFu)};
  EXPECT_EQ(g_primParticles.Render(PRT_RENDER_FIRST, nullptr, shared, 3), 0);
  dev->EndScene();

  const gltest::Picture p = gltest::BackBuffer(dev);
  ASSERT_EQ(p.width, kSize);

  // Spots: each centre is its colour, nearly opaque.
  EXPECT_GT((p.At(Px(-1), Py(1)) >> 16) & 0xFF, 0xC0u);
  EXPECT_GT((p.At(Px(0), Py(1)) >> 8) & 0xFF, 0xC0u);
  EXPECT_GT(p.At(Px(1), Py(1)) & 0xFF, 0xC0u);
  // A square standing on its corner leaves the corners of its box empty; turned by a quarter of a
  // half turn it is an upright square that fills them.
  const float d = 0.25f;
  EXPECT_EQ(p.At(Px(-1 + d), Py(d)) & 0xFFFFFF, 0x101830u);
  EXPECT_EQ(p.At(Px(1 + d), Py(d)) & 0xFFFFFF, 0xFFD020u);
  EXPECT_EQ(p.At(Px(-1), Py(0)) & 0xFFFFFF, 0xFFD020u);
  // Shared values: all three magenta and as small as the first.
  for (float x : {-1.f, 0.f, 1.f}) {
    EXPECT_EQ(p.At(Px(x), Py(-1)) & 0xFFFFFF, 0xE040E0u) << x;
    EXPECT_EQ(p.At(Px(x + 0.4f), Py(-1)) & 0xFFFFFF, 0x101830u) << x;
  }
  const std::string diff = gltest::CompareWithReference("particles", p);
  EXPECT_TRUE(diff.empty()) << diff;

  spot->Release();
  g_primParticles.Release();
  g_d3d_device = nullptr;
}

}  // namespace
