// Render-queue entries drawn by the OpenGL back end off screen, checked against what each entry's
// own material says, whatever the entries before it left on the device: a mesh drawn through an
// effect between two plain meshes, an untextured mesh after a textured one, and mesh-font text after
// a texture and a material of another entry.
//
// The frames are unlit but for the ambient state (white), so a fixed-function mesh shows its
// material's ambient colour exactly; boxes stand side by side under an orthographic camera.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/engine_host.h"
#include "base/s_file.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_primitive.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "picture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "support/bmf_writer.h"
#include "support/letter_scene.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

constexpr UINT kWidth = 96, kHeight = 32;
constexpr uint32_t kClear = 0xFF203040u;

// A box of one unit around the origin with one material of this ambient colour (position, normal,
// texture coordinates).
std::string BoxScene(const D3DCOLORVALUE& ambient) {
  testsupport::BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 100;
  m.material.diffuse = {ambient.r, ambient.g, ambient.b, 1.f};
  m.material.ambient = {ambient.r, ambient.g, ambient.b, 1.f};
  w.Material(m, {{"_NamE_", "box"}});
  std::vector<float> v;
  std::vector<uint32_t> idx;
  const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
  testsupport::BmfWriter::BoxMesh(lo, hi, &v, &idx);
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32, v, idx, std::vector<uint32_t>(idx.size() / 3, 0));
  w.Object(o, "Box", {100});
  w.End();
  return w.Str();
}

bool BuildScene(CScene* scene, const std::string& bytes) {
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead reader;
  return reader.Read(bmf, &io) && scene->Create(bmf, MESH_CREATE_MAIN) && scene->MeshCount() == 1;
}

// Draws every face in one colour, blue, through its own shaders.
const char* kBlueEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 BlueVS(float4 pos : POSITION) : POSITION { return mul(pos, WorldViewProj); }
float4 BluePS() : COLOR0 { return float4(0.0f, 0.0f, 1.0f, 1.0f); }
technique Blue
{
  pass P0
  {
    CullMode = None;
    VertexShader = compile vs_2_0 BlueVS();
    PixelShader = compile ps_2_0 BluePS();
  }
}
)";

// A solid texture of one colour.
IDirect3DTexture9* SolidTexture(IDirect3DDevice9* dev, uint32_t argb) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT r{};
  if (SUCCEEDED(t->LockRect(0, &r, nullptr, 0))) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = argb;
    t->UnlockRect(0);
  }
  return t;
}

class GlRenderQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = device_.Open(kWidth, kHeight);
    ASSERT_NE(dev_, nullptr);
    g_d3d_device = dev_;
    g_gfx_detail = gfx_detail_s{};
    G_RendererStateReset();
    g_renderer.ctx = &ctx_;
    g_renderer.viewport = {0, 0, kWidth, kHeight, 0, 1};
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    // Six units across 96 pixels: 16 pixels a unit, the origin at (48, 16).
    D3DXMatrixOrthoLH(&proj_, 6.f, 2.f, 0.1f, 20.f);
  }
  void TearDown() override {
    for (CScene*& s : slots_) delete s;
    slots_.clear();
    G_TextureTable().DeleteAll();
    G_RendererStateReset();
    g_d3d_device = nullptr;
  }

  // A box scene of this colour; its slot, as a resource record holds it.
  CScene** Box(const D3DCOLORVALUE& ambient) {
    auto* scene = new CScene;
    EXPECT_TRUE(BuildScene(scene, BoxScene(ambient)));
    slots_.push_back(scene);
    return &slots_.back();
  }
  // World matrices: the box's centre at x (units) and z (the sort draws a higher z first when no
  // camera eye is known).
  D3DXMATRIX* At(float x, float z) {
    worlds_.emplace_back();
    D3DXMatrixTranslation(&worlds_.back(), x, 0.f, z);
    return &worlds_.back();
  }
  // The helpers every frame starts with: camera, projection, lighting by the white ambient state.
  void Begin(G_CRenderLayer* layer) {
    RQ_AddTransform(Fresh(layer), D3DTS_VIEW, &view_);
    RQ_AddTransform(Fresh(layer), D3DTS_PROJECTION, &proj_);
    RQ_AddRenderState(Fresh(layer), D3DRS_LIGHTING, TRUE, 0);
    RQ_AddRenderState(Fresh(layer), D3DRS_AMBIENT, 0xFFFFFFFFu, 0);
    RQ_AddRenderState(Fresh(layer), D3DRS_CULLMODE, D3DCULL_NONE, 0);
  }
  // The layer with its scratch entry emptied: the next builder's entry carries nothing of the last.
  static G_CRenderLayer* Fresh(G_CRenderLayer* layer) {
    layer->scratch = RQ_entry_s{};
    return layer;
  }
  static void Mesh(G_CRenderLayer* layer, CScene** slot, D3DXMATRIX* world, CMeshMaterial* material = nullptr) {
    layer->scratch = RQ_entry_s{};
    RQ_AddSceneMesh(layer, slot, 0, world, 0, material, nullptr, nullptr);
  }
  // One frame of the layers, in order; the back buffer.
  gltest::Picture Frame(std::initializer_list<G_CRenderLayer*> layers) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.f, 0);
    dev_->BeginScene();
    for (G_CRenderLayer* l : layers) l->Render(0, 0, 1);
    dev_->EndScene();
    return gltest::BackBuffer(dev_);
  }
  static uint32_t Rgb(const gltest::Picture& p, unsigned x, unsigned y) { return p.At(x, y) & 0xFFFFFF; }

  gltest::OffscreenDevice device_;
  IDirect3DDevice9* dev_ = nullptr;
  G_target_ctx_s ctx_{};
  D3DXMATRIX view_, proj_;
  // Entries point into these: a deque keeps its elements where they are.
  std::deque<CScene*> slots_;
  std::deque<D3DXMATRIX> worlds_;
};

TEST_F(GlRenderQueue, AnEffectMeshBetweenTwoPlainMeshesDrawsAsInTwoLayers) {
  CScene** red = Box({1, 0, 0, 1});
  CScene** middle = Box({1, 1, 1, 1});
  CScene** green = Box({0, 1, 0, 1});
  CEffect fx;
  ID3DXEffect* d3dx = nullptr;
  ASSERT_EQ(D3DXCreateEffect(dev_, kBlueEffect, UINT(std::strlen(kBlueEffect)), nullptr, nullptr,
                             D3DXSHADER_PARTIALPRECISION, nullptr, &d3dx, nullptr),
            D3D_OK);
  fx.effect = d3dx;
  fx.Init(dev_);
  CMaterialEffect binding;
  binding.effect = &fx;
  CMeshMaterial blue;
  blue.effect = &binding;
  // A yellow sprite right of the boxes.
  G_CPrim2dPlane plane;
  ASSERT_EQ(plane.Create(1, 1), D3D_OK);
  plane.FillVertices(0.5f, 0.5f, 1.f, 1.f);
  D3DMATERIAL9 yellowColour{};
  yellowColour.Ambient = {1, 1, 0, 1};
  yellowColour.Diffuse = {1, 1, 0, 1};
  CMeshMaterial yellow;
  yellow.material = &yellowColour;

  // The entries in queue order, given places from the left: red box, blue (effect) box, green box,
  // sprite. The sort keeps the order given (each entry stands nearer than the one before).
  enum Kind { kRed, kBlue, kGreen, kSprite };
  float z = 10.f;
  auto add = [&](G_CRenderLayer* layer, Kind k) {
    z -= 1.f;
    switch (k) {
      case kRed: Mesh(layer, red, At(-1.5f, z)); break;
      case kBlue: Mesh(layer, middle, At(0.f, z), &blue); break;
      case kGreen: Mesh(layer, green, At(1.5f, z)); break;
      case kSprite:
        RQ_AddSprite(Fresh(layer), &plane, At(2.6f, z), &yellow);
        break;
    }
  };
  auto layers = [&](std::deque<G_CRenderLayer>& out, std::initializer_list<std::initializer_list<Kind>> split) {
    z = 10.f;
    for (const auto& kinds : split) {
      out.emplace_back();
      if (out.size() == 1) Begin(&out.back());
      for (Kind k : kinds) add(&out.back(), k);
    }
  };
  auto frame = [&](std::deque<G_CRenderLayer>& ls) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.f, 0);
    dev_->BeginScene();
    for (G_CRenderLayer& l : ls) l.Render(0, 0, 1);
    dev_->EndScene();
    return gltest::BackBuffer(dev_);
  };

  // Apart: the effect's mesh ends its layer.
  std::deque<G_CRenderLayer> apart;
  layers(apart, {{kRed, kBlue}, {kGreen, kSprite}});
  const gltest::Picture reference = frame(apart);
  EXPECT_EQ(Rgb(reference, 24, 16), 0xFF0000u);
  EXPECT_EQ(Rgb(reference, 48, 16), 0x0000FFu);
  EXPECT_EQ(Rgb(reference, 72, 16), 0x00FF00u);
  EXPECT_EQ(Rgb(reference, 90, 16), 0xFFFF00u);
  EXPECT_EQ(Rgb(reference, 4, 16), kClear & 0xFFFFFF);
  // In one layer: a plain mesh right after the effect's (in its run), a sprite after it, the
  // effect's mesh first in the run; each frame drawn after the one before.
  const struct Case {
    const char* what;
    std::initializer_list<Kind> order;
  } cases[] = {
      {"plain mesh, effect mesh, plain mesh, sprite", {kRed, kBlue, kGreen, kSprite}},
      {"plain mesh, effect mesh, sprite, plain mesh", {kRed, kBlue, kSprite, kGreen}},
      {"effect mesh, plain mesh, plain mesh, sprite", {kBlue, kGreen, kRed, kSprite}},
      {"effect mesh, sprite, plain mesh, plain mesh", {kBlue, kSprite, kRed, kGreen}},
  };
  for (const Case& c : cases) {
    std::deque<G_CRenderLayer> one;
    layers(one, {c.order});
    const gltest::Picture p = frame(one);
    EXPECT_EQ(Rgb(p, 72, 16), 0x00FF00u) << c.what;
    EXPECT_TRUE(p.pixels == reference.pixels) << c.what << ": one layer draws what two layers draw";
  }
  fx.Release();
  plane.InvalidateDeviceObjects();
}

TEST_F(GlRenderQueue, AMeshWithoutATextureDrawsUntexturedWhateverWasDrawnBefore) {
  CScene** copper = Box({1, 1, 1, 1});
  CScene** floor = Box({1, 1, 1, 1});
  G_CTexture texture;
  texture.texture = SolidTexture(dev_, 0xFFFF00FFu);  // magenta
  ASSERT_NE(texture.texture, nullptr);
  (*copper)->meshes[0]->subsets[0].textures[0] = &texture;
  D3DXMATRIX* left = At(-1.5f, 2.f);
  D3DXMATRIX* right = At(1.5f, 1.f);
  {
    // In the next layer of the frame that drew the textured box.
    G_CRenderLayer first, second;
    Begin(&first);
    Mesh(&first, copper, left);
    Mesh(&second, floor, right);
    const gltest::Picture p = Frame({&first, &second});
    EXPECT_EQ(Rgb(p, 24, 16), 0xFF00FFu) << "the textured box";
    EXPECT_EQ(Rgb(p, 72, 16), 0xFFFFFFu) << "the untextured box in the next layer shows its material";
  }
  {
    // First in its run, the textured box drawn last in the frame before.
    G_CRenderLayer layer;
    Begin(&layer);
    Mesh(&layer, floor, At(1.5f, 2.f));
    Mesh(&layer, copper, At(-1.5f, 1.f));
    Frame({&layer});
    const gltest::Picture p = Frame({&layer});
    EXPECT_EQ(Rgb(p, 24, 16), 0xFF00FFu);
    EXPECT_EQ(Rgb(p, 72, 16), 0xFFFFFFu) << "the untextured box after the frame before";
  }
  // The same through a whole scene drawn after a texture another entry left on the stage.
  dev_->SetTexture(0, texture.texture);
  G_CRenderLayer scene;
  Begin(&scene);
  RQ_AddScene(Fresh(&scene), floor);
  const gltest::Picture whole = Frame({&scene});
  EXPECT_EQ(Rgb(whole, 48, 16), 0xFFFFFFu);
}

TEST_F(GlRenderQueue, MeshFontTextTakesItsFontsMaterialWhateverWasDrawnBefore) {
  CScene letters;
  letters.Create(lettertest::ParseScene(lettertest::LetterSceneBmf(dev_, "IHL"), "abecadlo.bmf"), 0);
  ASSERT_EQ(letters.MeshCount(), 3);
  letters.colours[0]->Ambient = {1.f, 0.5f, 0.f, 1.f};  // the letters' one material: orange
  CMeshFont font;
  font.Init(&letters, 0.f, 0.1f, "IHL");
  IDirect3DTexture9* greenTexture = SolidTexture(dev_, 0xFF00FF00u);
  ASSERT_NE(greenTexture, nullptr);
  D3DMATERIAL9 white{};
  white.Ambient = {1, 1, 1, 1};
  auto frame = [&](bool greenBefore) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.f, 0);
    dev_->BeginScene();
    dev_->SetTransform(D3DTS_VIEW, &view_);
    dev_->SetTransform(D3DTS_PROJECTION, &proj_);
    dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev_->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // What an entry before the text (a sprite, a textured mesh) leaves on the device.
    dev_->SetTexture(0, greenBefore ? greenTexture : nullptr);
    dev_->SetMaterial(&white);
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 1.5f, 1.5f, 1.f);
    const float scale = 1.5f;
    EXPECT_EQ(font.Render(&world, &scale, nullptr, 1, "HI"), 0);
    dev_->EndScene();
    return gltest::BackBuffer(dev_);
  };
  const gltest::Picture clean = frame(false);
  const gltest::Picture after = frame(true);
  int orange = 0;
  for (uint32_t c : clean.pixels) orange += (c & 0xFFFFFF) == 0xFF7F00u || (c & 0xFFFFFF) == 0xFF8000u;
  EXPECT_GT(orange, 20) << "the letters show their material's colour";
  EXPECT_EQ(after.pixels, clean.pixels) << "a texture and material left by an entry before change nothing";
  greenTexture->Release();
}

TEST_F(GlRenderQueue, AnEffectWhoseHlslDoesNotCompileIsNotMadeAndItsLoadLogsTheCompiler) {
  // On a device that draws, an effect's shaders are compiled as it is made: a fault in a function's
  // body fails the creation (the load logs the compiler's first lines) instead of its first draw.
  testsupport::TempDir dir;
  ASSERT_TRUE(FileSearch().AddPath(plat::W(dir.Path()).c_str()));
  const struct Case {
    const char* file;
    const char* source;
    const char* logged;  // of the compiler's message
    const char* notLogged;
  } cases[] = {
      {"undeclared.fx",
       "float4 PS() : COLOR { return float4(missing, 1, 1, 1); }\n"
       "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n",
       "missing", nullptr},
      {"syntax.fx",
       "float4x4 W : WORLD;\nfloat4 VS(float4 p : POSITION) : POSITION { return mul(p, W) }\n"
       "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n",
       "syntax.fx: VS (vs_2_0): ", nullptr},
      // The pixel function fails while the vertex function, compiled first, is sound: the message
      // names the one that failed.
      {"pixel.fx",
       "float4x4 W : WORLD;\n"
       "float4 GoodVS(float4 p : POSITION) : POSITION { return mul(p, W); }\n"
       "float4 BadPS() : COLOR { return float4(missing, 1, 1, 1); }\n"
       "technique T { pass P { VertexShader = compile vs_2_0 GoodVS(); PixelShader = compile ps_2_0 BadPS(); } }\n",
       "pixel.fx: BadPS (ps_2_0): ", "GoodVS"},
      // A fault in a function that only the pixel function calls is the pixel function's.
      {"helper.fx",
       "float4 Tint(float4 c) { return c * missing; }\n"
       "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
       "float4 PS() : COLOR { return Tint(float4(1, 1, 1, 1)); }\n"
       "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
       "helper.fx: PS (ps_2_0): ", "VS (vs_2_0)"},
      // Both fail: the first of the pass, as before.
      {"both.fx",
       "float4 VS(float4 p : POSITION) : POSITION { return p * nothing; }\n"
       "float4 PS() : COLOR { return float4(missing, 1, 1, 1); }\n"
       "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
       "both.fx: VS (vs_2_0): ", "PS (ps_2_0)"},
      // A fault in a function no pass reaches is that function's own.
      {"unused.fx",
       "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
       "float4 Unused() : COLOR { return float4(missing, 1, 1, 1); }\n"
       "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n",
       "unused.fx: Unused: ", "VS (vs_2_0)"},
  };
  testsupport::LogCapture log;
  for (const Case& c : cases) {
    dir.Write(c.file, c.source);
    CEffect fx;
    log.Mark();
    EXPECT_NE(fx.CreateEffect(dev_, plat::W(c.file).c_str()), 0) << c.file;
    EXPECT_EQ(fx.effect, nullptr);
    EXPECT_TRUE(log.Contains(std::string("CreateEffect[") + c.file + "]::error")) << log.Text();
    EXPECT_TRUE(log.Contains("hr = 0x80004005")) << log.Text();
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    if (c.notLogged) {
      EXPECT_FALSE(log.Contains(c.notLogged)) << log.Text();
    }
  }
  // The blue effect compiles, from a file as from memory.
  dir.Write("blue.fx", kBlueEffect);
  CEffect fx;
  EXPECT_EQ(fx.CreateEffect(dev_, u"blue.fx"), 0);
  EXPECT_NE(fx.effect, nullptr);
  fx.Release();
  FileSearch().RemovePath(plat::W(dir.Path()).c_str());
}

}  // namespace
