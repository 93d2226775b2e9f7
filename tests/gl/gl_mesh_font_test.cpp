// 3D text of the mesh font drawn by the OpenGL back end off screen: letters cut from text meshes
// of the D3DX stand-in, made a letter scene, lit and drawn centred through a text's world matrix.
#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_scene.h"
#include "picture.h"
#include "support/letter_scene.h"

namespace {

constexpr UINT kWidth = 160, kHeight = 64;

TEST(GlMeshFont, LettersOfAMeshFontText) {
  gltest::OffscreenDevice device;
  IDirect3DDevice9* dev = device.Open(kWidth, kHeight);
  ASSERT_NE(dev, nullptr);
  g_d3d_device = dev;
  g_gfx_detail = gfx_detail_s{};
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  g_renderer.viewport = {0, 0, kWidth, kHeight, 0, 1};
  {
    CScene letters;
    letters.Create(lettertest::ParseScene(lettertest::LetterSceneBmf(dev, "HELO!"), "abecadlo.bmf"), 0);
    ASSERT_EQ(letters.MeshCount(), 5);
    D3DMATERIAL9* colour = letters.colours[0];
    colour->Diffuse = {1.f, 0.6f, 0.1f, 1.f};
    colour->Ambient = {0.3f, 0.2f, 0.1f, 1.f};
    CMeshFont font;
    font.Init(&letters, 0.f, 0.1f, "HELO!");

    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
    dev->BeginScene();
    D3DXMATRIX view, proj;
    const D3DXVECTOR3 eye(0, 0.4f, -2.6f), at(0, 0.4f, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 3.14159f / 3, float(kWidth) / float(kHeight), 0.5f, 20.f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light.Direction = {0.3f, -0.3f, 1.f};
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0.f, 0.f, 0.f);
    const float scale = 1.f;
    EXPECT_EQ(font.Render(&world, &scale, nullptr, 1, "HELLO!"), 0);
    dev->EndScene();

    const gltest::Picture frame = gltest::BackBuffer(dev);
    ASSERT_EQ(frame.width, kWidth);
    // Letters are lit orange on the dark background; the middle of the "O" stays background.
    int lit = 0;
    for (uint32_t p : frame.pixels) lit += ((p >> 16) & 0xFF) > 0x80;
    EXPECT_GT(lit, int(kWidth * kHeight / 30));
    const std::string diff = gltest::CompareWithReference("mesh_font", frame);
    EXPECT_TRUE(diff.empty()) << diff;
  }
  G_TextureTable().DeleteAll();
  g_renderer.ctx = nullptr;
  g_d3d_device = nullptr;
}

}  // namespace
