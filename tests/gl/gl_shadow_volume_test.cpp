// Stencil shadow volumes drawn the way the engine draws them: three render targets over one layer
// of scene meshes. The first draws the meshes with the ambient light only, the second (locked, with
// an extended material whose effect extrudes the shadow-volume meshes away from the light) counts
// the volumes into the stencil buffer, and the third draws the lit meshes again where the stencil
// stayed clear. On the OpenGL back end a shadow falls on the ground beside the block; on the null
// back end the same frame leaves the same journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_renderTarget.h"
#include "gfx/gs_scene.h"
#include "platform/journal.h"
#include "picture.h"
#include "shadow_volume_effect.h"
#include "support/bmf_writer.h"
#include "support/d3d_params.h"
#include "platform/video.h"

namespace {

constexpr UINT kSize = 96;

// Appends a flat quad as two triangles, wound so that its outside is its front (clockwise seen from
// outside, as Direct3D culls).
void Face(std::vector<float>& v, std::vector<uint32_t>& idx, const D3DXVECTOR3 (&c)[4], const D3DXVECTOR3& n) {
  const uint32_t base = uint32_t(v.size() / 6);
  for (const D3DXVECTOR3& p : c) v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  D3DXVECTOR3 e1 = c[1] - c[0], e2 = c[2] - c[1], cr;
  D3DXVec3Cross(&cr, &e1, &e2);
  if (D3DXVec3Dot(&cr, &n) > 0)
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  else
    idx.insert(idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
}

// One mesh with one material: a box from lo to hi, or the square top of it when `groundOnly`.
std::string SceneFile(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DCOLORVALUE& colour, bool groundOnly) {
  testsupport::BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 100;
  m.material.diffuse = {colour.r, colour.g, colour.b, 1.f};
  m.material.ambient = {colour.r, colour.g, colour.b, 1.f};
  w.Material(m, {{"_NamE_", groundOnly ? "ground" : "block"}});
  std::vector<float> v;
  std::vector<uint32_t> idx;
  const D3DXVECTOR3 top[4] = {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  Face(v, idx, top, {0, 1, 0});
  if (!groundOnly) {
    const D3DXVECTOR3 bottom[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    const D3DXVECTOR3 left[4] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}};
    const D3DXVECTOR3 right[4] = {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
    const D3DXVECTOR3 front[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    const D3DXVECTOR3 back[4] = {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    Face(v, idx, bottom, {0, -1, 0});
    Face(v, idx, left, {-1, 0, 0});
    Face(v, idx, right, {1, 0, 0});
    Face(v, idx, front, {0, 0, -1});
    Face(v, idx, back, {0, 0, 1});
  }
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ | D3DFVF_NORMAL, 24, v, idx, std::vector<uint32_t>(idx.size() / 3, 0));
  w.Object(o, groundOnly ? "Ground" : "Block", {100});
  w.End();
  return w.Str();
}

bool BuildScene(CScene* scene, const std::string& bytes, int flags) {
  bmf_scene_s bmf;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead reader;
  if (!reader.Read(bmf, &io)) return false;
  return scene->Create(bmf, flags) && scene->MeshCount() == 1;
}

// The frame: a grey ground, an orange block standing on it and a point light up on the left.
class ShadowFrame {
 public:
  explicit ShadowFrame(IDirect3DDevice9* dev) : dev_(dev) {}
  ~ShadowFrame() {
    g_render.TargetClear();
    g_render.OrderListClear();
    g_renderLayerList.LayerClearAll();
    G_RendererStateReset();
    G_TextureTable().DeleteAll();
  }

  // Builds the scenes, the volume effect and the targets. Empty when all went well, else what failed.
  std::string Build() {
    g_gfx_detail = gfx_detail_s{};
    g_hdw_caps.stencil_present = 1;
    G_RendererStateReset();
    if (!BuildScene(&ground_, SceneFile({-4, -0.1f, -4}, {4, 0, 4}, {0.8f, 0.8f, 0.8f, 1}, true), MESH_CREATE_MAIN))
      return "ground scene";
    if (!BuildScene(&block_, SceneFile({-0.6f, 0, -0.6f}, {0.6f, 1.4f, 0.6f}, {1.f, 0.55f, 0.2f, 1}, false),
                    MESH_CREATE_MAIN | MESH_CREATE_SHADOW | MESH_CREATE_SHADOW_FROM_MAIN))
      return "block scene";
    if (!block_.meshes[0]->shadow) return "the block has no shadow volume";
    if (ground_.meshes[0]->shadow) return "the ground casts a shadow";
    ID3DXEffect* fx = nullptr;
    const std::string volume = VolumeEffect();
    if (volume.empty()) return "volume effect file";
    if (FAILED(D3DXCreateEffect(dev_, volume.c_str(), UINT(volume.size()), nullptr, nullptr,
                                D3DXSHADER_PARTIALPRECISION, nullptr, &fx, nullptr)))
      return "volume effect";
    effect_.effect = fx;
    effect_.Init(dev_);
    binding_.effect = &effect_;
    volumeMaterial_.effect = &binding_;

    D3DXMatrixIdentity(&world_);
    const D3DXVECTOR3 at(0.9f, 0.2f, 0.9f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view_, &eye_, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj_, 3.14159265f / 3, 1.f, 0.5f, 100.f);
    light_ = D3DLIGHT9{};
    light_.Type = D3DLIGHT_POINT;
    light_.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light_.Position = {-3.f, 3.5f, -1.f};
    light_.Range = 100.f;
    light_.Attenuation0 = 1.f;

    // Layers: "begin" clears and begins the scene, "scene" holds the meshes, "end" ends it.
    for (const char* name : {"begin", "scene", "end"}) g_renderLayerList.LayerInsert(name, RQ_SORT_NONE);
    struct OrderOf {
      const char* name;
      std::vector<const char*> layers;
    };
    for (const OrderOf& o : {OrderOf{"ambient", {"begin", "scene"}}, OrderOf{"volumes", {"scene"}},
                             OrderOf{"lit", {"scene", "end"}}}) {
      g_render.orders.OrderListAdd(o.name);
      for (const char* layer : o.layers) g_render.orders.FindOrder(o.name)->OrderInsert(layer, 0, 1, 1);
    }

    G_CRenderLayer* begin = g_renderLayerList.FindLayer("begin");
    RQ_AddRenderState(Fresh(begin), D3DRS_ALPHABLENDENABLE, FALSE, 0);
    RQ_AddClearScreen(Fresh(begin), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203048u, 1.f, 0,
                      nullptr);
    RQ_AddSceneBegin(Fresh(begin), 0);

    G_CRenderLayer* scene = g_renderLayerList.FindLayer("scene");
    RQ_AddCamera(Fresh(scene), &view_, &eye_, 0, 0);
    RQ_AddTransform(Fresh(scene), D3DTS_PROJECTION, &proj_);
    RQ_AddRenderState(Fresh(scene), D3DRS_AMBIENT, 0xFF505050u, 0);
    RQ_AddLightsClear(Fresh(scene));
    RQ_AddLightEntry(Fresh(scene), &light_);
    groundSlot_ = &ground_;
    blockSlot_ = &block_;
    RQ_AddSceneMesh(scene, &groundSlot_, 0, &world_, 1, nullptr, nullptr, nullptr);
    RQ_AddSceneMesh(scene, &blockSlot_, 0, &world_, 1, nullptr, nullptr, nullptr);

    RQ_AddSceneEnd(Fresh(g_renderLayerList.FindLayer("end")), 0);

    G_render_target_s t{};
    t.kind = RT_normal;
    t.order = g_render.orders.FindOrder("ambient");
    t.ctx.only_ambient = 1;
    t.ctx.shader_light_only = 1;  // the ambient pass: no light reaches the device
    g_render.TargetAdd(&t);
    t = G_render_target_s{};
    t.kind = RT_locked;
    t.order = g_render.orders.FindOrder("volumes");
    t.ctx.use_shadow_mesh = 1;
    t.ctx.clrs_locked = 1;
    t.ctx.materialEx = &volumeMaterial_;
    g_render.TargetAdd(&t);
    t = G_render_target_s{};
    t.kind = RT_normal;
    t.order = g_render.orders.FindOrder("lit");
    t.ctx.render_with_volume_shadow = 1;
    g_render.TargetAdd(&t);
    return "";
  }

  void Render() { g_render.Render(); }

 private:
  // The layer with its scratch entry emptied: the next builder's entry carries nothing of the last.
  static G_CRenderLayer* Fresh(G_CRenderLayer* layer) {
    layer->scratch = RQ_entry_s{};
    return layer;
  }

  IDirect3DDevice9* dev_;
  CScene ground_, block_;
  CScene* groundSlot_ = nullptr;
  CScene* blockSlot_ = nullptr;
  CEffect effect_;
  CMaterialEffect binding_;
  CMeshMaterial volumeMaterial_;
  D3DXMATRIX world_, view_, proj_;
  D3DXVECTOR3 eye_{-1.2f, 4.2f, -4.f};
  D3DLIGHT9 light_{};
};

class GlShadowVolume : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::JournalEnable(false);
    plat::video::SetMode(plat::video::Mode::Null);
  }

  // Draws the frame on a new device of the mode; the journal of the frame (from the first layer
  // built to the last draw) and, off screen, the picture.
  void DrawFrame(plat::video::Mode mode, std::vector<std::string>* journal, gltest::Picture* picture) {
    plat::d3d::ResetConfiguration();
    plat::video::SetMode(mode);
    const size_t errorsBefore = plat::d3d::gl::ErrorCount();
    IDirect3D9* d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(kSize, kSize);
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
    g_d3d_device = dev;
    plat::JournalEnable(true);
    plat::JournalClear();
    {
      ShadowFrame frame(dev);
      const std::string failed = frame.Build();
      EXPECT_EQ(failed, "");
      if (failed.empty()) frame.Render();
      *journal = plat::JournalEntries();
      plat::JournalEnable(false);
      if (picture) {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        *picture = gltest::Capture(back);
        back->Release();
      }
    }
    g_d3d_device = nullptr;
    EXPECT_EQ(plat::d3d::gl::ErrorCount(), errorsBefore) << "GL errors while drawing";
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(d3d9->Release(), 0u);
  }
};

TEST_F(GlShadowVolume, TheBlockCastsAShadowOnTheGround) {
  std::vector<std::string> journal;
  gltest::Picture p;
  DrawFrame(plat::video::Mode::Offscreen, &journal, &p);
  ASSERT_EQ(p.width, kSize);
  auto grey = [&](unsigned x, unsigned y) { return int(p.At(x, y) >> 8 & 0xFF); };
  // The ground: where the block hides the light only the ambient light is left (0.8 x 0x50), beside
  // the shadow the point light adds its share; the block's top faces the light.
  const int shadow = grey(64, 50), lit = grey(60, 76);
  EXPECT_NEAR(shadow, 64, 4);
  EXPECT_GT(lit, shadow + 80);
  const uint32_t top = p.At(40, 43);
  EXPECT_GT(int(top >> 16 & 0xFF), 200) << std::hex << top;
  EXPECT_LT(int(top & 0xFF), 120) << std::hex << top;
  const std::string diff = gltest::CompareWithReference("shadow_volume", p);
  EXPECT_TRUE(diff.empty()) << diff;
}

// The null back end draws nothing, and the frame's journal is the one of the drawn frame: the
// drawing back end adds and changes no call. The volume pass draws the block's volume mesh (12
// faces and 36 edge quads) inside the volume effect's pass.
TEST_F(GlShadowVolume, TheNullBackEndKeepsTheFramesJournal) {
  std::vector<std::string> drawn, headless;
  DrawFrame(plat::video::Mode::Offscreen, &drawn, nullptr);
  const size_t drawsBefore = plat::d3d::gl::DrawCallsIssued();
  DrawFrame(plat::video::Mode::Null, &headless, nullptr);
  EXPECT_EQ(plat::d3d::gl::DrawCallsIssued(), drawsBefore);
  EXPECT_EQ(headless, drawn);
  const auto at = std::find(headless.begin(), headless.end(), "d3dx:Effect.BeginPass 0");
  ASSERT_NE(at, headless.end());
  ASSERT_LT(at + 2, headless.end());
  EXPECT_EQ(at[1], "d3dx:Mesh.DrawSubset 0 faces=48");
  EXPECT_EQ(at[2], "d3dx:Effect.EndPass");
  EXPECT_EQ(std::count_if(headless.begin(), headless.end(),
                          [](const std::string& e) { return e.rfind("d3dx:Mesh.DrawSubset", 0) == 0; }),
            5)
      << "ground and block in the ambient and the lit pass, the block's volume between them";
}

}  // namespace
