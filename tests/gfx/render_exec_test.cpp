// Executing a render layer on the headless device: the helper run, the visible walk with mesh runs,
// pass mode, culling, lights, clears and the transform state. Whole scenes and mesh runs draw real
// scene meshes with real materials and effects; particles are the journaling stand-ins.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/g_hdwcaps.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_primitive.h"
#include "support/mesh_scene_fixture.h"
#include "gfx/gs_meshFont.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_sceneGroup.h"
#include "gfx/gs_scene.h"
#include "support/render_fixture.h"
#include "platform/journal.h"
#include "app/shell/app_main.h"

namespace {

using rqtest::RenderState;
using rqtest::Translation;
using Strings = std::vector<std::string>;

class Exec : public rqtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    g_renderer.ctx = &ctx_;
    g_frame_time = 0.025f;
    // Particle entries name systems of the pool (free ones: they journal and draw nothing).
    g_particleManager.Init(16, 8);
    Mark();
  }
  void TearDown() override {
    g_particleManager.Clear();
    if (inScene_) dev_->EndScene();
    scene_ = nullptr;
    real_.reset();
    effect_.reset();
    delete binding_;
    DeviceTest::TearDown();
  }

  // Mesh entries draw mesh i of a real scene of `count` meshes; with an effect every mesh's material
  // shares one binding over one effect, so consecutive meshes share one pass.
  void RealMeshes(int count, bool withEffect) {
    real_.reset(rqtest::MakeMeshScene(count));
    ASSERT_NE(real_, nullptr);
    scene_ = real_.get();
    // Draws count inside a scene only.
    if (!inScene_) inScene_ = dev_->BeginScene() == D3D_OK;
    if (withEffect) {
      effect_ = std::make_unique<rqtest::TestEffect>();
      ASSERT_TRUE(effect_->Make(dev_, rqtest::kMeshEffect));
      binding_ = effect_->Bind();
      for (int i = 0; i < count; ++i) real_->meshes[i]->subsets[0].effect = binding_;
    }
    Mark();
  }

  // The journal with mesh runs in short: draws as "mesh:DrawSubset <mesh>/<subset>", the effect's
  // technique and pass calls as "fx:<call>"; the parameter sets and the material, texture and world
  // of fixed-function meshes left out.
  Strings Runs(const std::string& prefix = "") const {
    Strings out;
    for (const std::string& e : Journal()) {
      std::string t = e;
      if (const int mesh = rqtest::DrawnMesh(e); mesh >= 0) {
        t = "mesh:DrawSubset " + std::to_string(mesh) + "/" + e.substr(21, e.find(' ', 21) - 21);
      } else if (e.rfind("d3dx:Effect.", 0) == 0) {
        const std::string call = e.substr(12, e.find(' ', 12) - 12);
        if (call != "SetTechnique" && call != "Begin" && call != "BeginPass" && call != "CommitChanges" &&
            call != "EndPass" && call != "End")
          continue;
        t = "fx:" + call;
      } else if (e == "d3d:SetMaterial" || e.rfind("d3d:SetTexture 0 ", 0) == 0 || e == "d3d:SetTransform 256") {
        continue;
      }
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    }
    return out;
  }

  uint32_t Add(int32_t type, D3DXMATRIX* world = nullptr) {
    layer_.scratch.type = type;
    layer_.scratch.world = world;
    return AddRenderQueueEntry(&layer_);
  }
  // The builders, as the old Add did: helpers without a world matrix, visible entries without one
  // unless given, the material and object fields as the entries before left them.
  uint32_t Camera(const D3DXMATRIX* view, const D3DXVECTOR3* eye = nullptr, int lightNumber = 0) {
    layer_.scratch.world = nullptr;
    return RQ_AddCamera(&layer_, const_cast<D3DXMATRIX*>(view), const_cast<D3DXVECTOR3*>(eye), lightNumber, 0);
  }
  uint32_t Light(const D3DLIGHT9* light) {
    layer_.scratch.world = nullptr;
    return RQ_AddLightEntry(&layer_, const_cast<D3DLIGHT9*>(light));
  }
  uint32_t Mesh(int idx, int shadowFlag = 0, D3DXMATRIX* world = nullptr) {
    return RQ_AddSceneMesh(&layer_, &scene_, idx, world, shadowFlag, std::nullopt, nullptr, nullptr);
  }
  // shadowWord: what the pass walk reads as a mesh's shadow-pass flag from whatever entry follows a
  // mesh. A particle entry carries it over from the mesh built before it in the scratch entry.
  uint32_t Particle(int idx, int shadowWord = 0) {
    CMeshMaterial* material = layer_.scratch.material;
    G_CRenderLayer carrier;
    RQ_AddSceneMesh(&carrier, nullptr, 0, nullptr, shadowWord, std::nullopt, nullptr, nullptr);
    layer_.scratch = carrier.scratch;
    return RQ_AddParticle(&layer_, idx, nullptr, material);
  }
  uint32_t RenderStateEntry(DWORD state, DWORD value) {
    layer_.scratch.world = nullptr;
    return RQ_AddRenderState(&layer_, state, value, 0);
  }
  uint32_t Text(const char* text, CMeshFont** fontSlot, int align = 0) {
    return RQ_AddWrite(&layer_, text, fontSlot, align, nullptr, nullptr, layer_.scratch.material);
  }

  G_target_ctx_s ctx_{};
  G_CRenderLayer layer_;
  CScene* scene_ = nullptr;
  std::unique_ptr<CScene> real_;
  std::unique_ptr<rqtest::TestEffect> effect_;
  CMaterialEffect* binding_ = nullptr;
  bool inScene_ = false;
};

D3DLIGHT9 PointLight(float x, float y, float z) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = {1.0f, 0.5f, 0.25f, 0.75f};
  l.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
  l.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
  l.Position = {x, y, z};
  l.Range = 100.f;
  l.Attenuation0 = 1.f;
  l.Attenuation1 = 0.5f;
  l.Attenuation2 = 0.25f;
  return l;
}

// ---- plain mode --------------------------------------------------------------------------------------

TEST_F(Exec, HelpersRunFirstThenMeshesShareOneRunThenText) {
  RealMeshes(2, true);
  CMeshFont fontObj;  // without a letter scene: it draws nothing, but its entry still ends the run
  CMeshFont* font = &fontObj;
  D3DXMATRIX view = Translation(0, 0, 5);
  D3DLIGHT9 light = PointLight(0, 10, 0);
  Camera(&view);
  Light(&light);
  Mesh(0);
  Mesh(1);
  Text("hello", &font, 1);
  EXPECT_EQ(layer_.Render(0, 0, 1), 0);
  // The first mesh begins the effect; the second (another material, same binding) commits its
  // parameters inside the same pass; the text ends the run.
  EXPECT_EQ(Runs(), (Strings{"d3d:SetRenderState 52 0x0", "d3d:SetTransform 2", "d3d:SetLight 0 1",
                             "d3d:LightEnable 0 1", "fx:SetTechnique", "fx:Begin", "fx:BeginPass",
                             "mesh:DrawSubset 0/0", "fx:CommitChanges", "mesh:DrawSubset 1/0", "fx:EndPass", "fx:End"}));
  EXPECT_TRUE(log_.Contains("RenderMeshGroup type4\n"));
  EXPECT_FALSE(plat::d3dx::EffectBegun(effect_->d3dx()));
  EXPECT_EQ(ctx_.light_count, 1);
  // The queue stays: a second render executes it again.
  Mark();
  layer_.Render(0, 0, 0);
  EXPECT_EQ(Runs("mesh:DrawSubset").size(), 2u);
}

TEST_F(Exec, RunWithoutAnEffectEndsQuietly) {
  RealMeshes(2, false);
  Mesh(0);
  Particle(4);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Runs(), (Strings{"d3d:SetRenderState 52 0x0", "mesh:DrawSubset 0/0", "prt:Render 4"}));
  // The fixed-function run set the mesh's material and world.
  D3DMATERIAL9 m{};
  dev_->GetMaterial(&m);
  EXPECT_EQ(m.Diffuse.g, 0.5f);
  EXPECT_FALSE(Journal("d3d:SetTransform 256").empty());
  EXPECT_FALSE(log_.Contains("RenderMeshGroup"));
}

TEST_F(Exec, HelperAfterAVisibleEntryIsReportedNotExecuted) {
  RealMeshes(1, true);
  D3DLIGHT9 light = PointLight(1, 2, 3);
  Mesh(0);
  Light(&light);
  layer_.Render(0, 0, 1);
  EXPECT_TRUE(Journal("d3d:SetLight").empty());
  EXPECT_TRUE(Journal("d3d:LightEnable").empty());
  EXPECT_EQ(ctx_.light_count, 0);
  const std::string text = log_.Text();
  const size_t runEnd = text.find("RenderMeshGroup type15\n");
  const size_t notFound = text.find("RenderVisible not found:15\n");
  ASSERT_NE(runEnd, std::string::npos);
  ASSERT_NE(notFound, std::string::npos);
  EXPECT_LT(runEnd, notFound);
  // The next line says what to do, once for this kind of entry.
  const std::string hint =
      "a light (_Gfx.AddLight) entry queued after a visible entry of its layer is skipped: queue it before the "
      "layer's first visible entry";
  EXPECT_EQ(text.find(hint), notFound + std::strlen("RenderVisible not found:15\n") + 4) << text;
  EXPECT_EQ(Runs("fx:"), (Strings{"fx:SetTechnique", "fx:Begin", "fx:BeginPass", "fx:EndPass", "fx:End"}));
  log_.Mark();
  layer_.Render(0, 0, 1);
  EXPECT_TRUE(log_.Contains("RenderVisible not found:15\n"));
  EXPECT_FALSE(log_.Contains("queued after a visible entry")) << log_.Text();
}

TEST_F(Exec, ReverseWalkDrawsFromTheLastEntryDown) {
  Add(RQT_nop);
  Particle(1);
  Particle(2);
  Particle(3);
  layer_.Render(0, 1, 1);
  EXPECT_EQ(Journal("prt:"), (Strings{"prt:Render 3", "prt:Render 2", "prt:Render 1"}));

  // Mesh runs walk backwards as well, and the entry that ends a run is drawn next.
  RealMeshes(3, false);
  layer_.Clear();
  Add(RQT_nop);
  Mesh(0);
  Mesh(1);
  Particle(7);
  Mesh(2);
  Mark();
  layer_.Render(0, 1, 1);
  EXPECT_EQ(Runs("mesh:DrawSubset"), (Strings{"mesh:DrawSubset 2/0", "mesh:DrawSubset 1/0", "mesh:DrawSubset 0/0"}));
  const Strings j = Runs();
  const auto pos = [&](const std::string& s) { return std::find(j.begin(), j.end(), s) - j.begin(); };
  EXPECT_LT(pos("mesh:DrawSubset 2/0"), pos("prt:Render 7"));
  EXPECT_LT(pos("prt:Render 7"), pos("mesh:DrawSubset 1/0"));
}

TEST_F(Exec, WithoutATargetContextOnlyTheStencilIsSwitchedOff) {
  g_renderer.ctx = nullptr;
  Particle(1);
  RenderStateEntry(D3DRS_LIGHTING, TRUE);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal(), (Strings{"d3d:SetRenderState 52 0x0"}));
}

TEST_F(Exec, MeshIndexOutsideTheSceneAndEmptySlotsAreSkipped) {
  RealMeshes(2, false);
  Mesh(2);
  Mesh(-1);
  Mesh(1);
  RQ_AddSceneMesh(&layer_, nullptr, 1, nullptr, 0, std::nullopt, nullptr, nullptr);  // no slot at all
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Runs("mesh:"), (Strings{"mesh:DrawSubset 1/0"}));
  scene_ = nullptr;  // the resource's object was released
  Mark();
  layer_.Render(0, 0, 1);
  EXPECT_TRUE(Runs("mesh:").empty());
}

TEST_F(Exec, TargetMaterialOverridesTheEntryMaterial) {
  RealMeshes(1, false);
  D3DMATERIAL9 colourA{}, colourB{};
  colourA.Diffuse = {1, 0, 0, 1};
  colourB.Diffuse = {0, 0, 1, 1};
  CMeshMaterial a, b;
  a.material = &colourA;
  b.material = &colourB;
  Mesh(0);
  D3DMATERIAL9 got{};
  layer_.Render(0, 0, 1);
  dev_->GetMaterial(&got);
  EXPECT_EQ(got.Diffuse.g, 0.5f) << "without a material the mesh's own";
  layer_.entries[0].material = &a;
  layer_.Render(0, 0, 1);
  dev_->GetMaterial(&got);
  EXPECT_EQ(got.Diffuse.r, 1.f);
  ctx_.materialEx = &b;
  layer_.Render(0, 0, 1);
  dev_->GetMaterial(&got);
  EXPECT_EQ(got.Diffuse.b, 1.f);
  ctx_.materialEx = nullptr;
}

TEST_F(Exec, CulledMeshesTouchNothing) {
  RealMeshes(2, false);
  // With an identity view-projection the view volume is the cube -1 .. 1.
  bounding_s outside{}, inside{};
  outside.SetBox(D3DXVECTOR3(-5, -1, 0), D3DXVECTOR3(-3, 1, 0.5f));
  inside.SetBox(D3DXVECTOR3(-5, -1, 0), D3DXVECTOR3(0, 1, 0.5f));
  Mesh(0);
  layer_.entries[0].bounding = &outside;
  Mesh(1);
  layer_.entries[1].bounding = &inside;
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Runs("mesh:"), (Strings{"mesh:DrawSubset 1/0"}));
  EXPECT_EQ(Journal("d3d:SetMaterial").size(), 1u);
}

TEST(Culling, BoxesAgainstTheViewVolume) {
  G_RendererStateReset();
  struct Case {
    D3DXVECTOR3 mn, mx;
    bool culled;
  };
  const Case cases[] = {
      {{-5, -0.5f, 0}, {-2, 0.5f, 0.5f}, true},     // every corner left of the volume
      {{-5, -0.5f, 0}, {0, 0.5f, 0.5f}, false},     // straddles the left plane
      {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f}, false},  // inside
      {{-5, -0.5f, 0}, {5, 0.5f, 0.5f}, false},     // corners beyond left and right, none beyond both
      {{-0.5f, 2, 0}, {0.5f, 3, 0.5f}, true},       // above
      {{-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}, true},   // beyond the far plane
      {{-1, -1, -1}, {1, 1, 1}, false},             // on the planes: the tests are strict
  };
  for (const Case& c : cases)
    EXPECT_EQ(RQ_IsCulled(c.mn, c.mx), c.culled) << c.mn.x << " " << c.mn.y << " " << c.mn.z;
  // The test uses the renderer's view-projection: moving the camera moves the volume.
  D3DXMatrixTranslation(&g_renderer.view, 10, 0, 0);
  G_UpdateViewProj();
  EXPECT_FALSE(RQ_IsCulled(D3DXVECTOR3(-10.5f, -0.5f, 0), D3DXVECTOR3(-9.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(RQ_IsCulled(D3DXVECTOR3(-0.5f, -0.5f, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
}

// ---- pass mode -------------------------------------------------------------------------------------------

TEST_F(Exec, VolumeShadowPassSetsStencilAndBlendStates) {
  RealMeshes(2, false);
  ctx_.render_with_volume_shadow = 1;
  Add(RQT_nop);
  Mesh(0, 1);
  Mesh(1, 0);  // drawn as well: the shadow flag selects entries only in the ambient and shadow-mesh passes
  Particle(5);
  Mesh(0, 0);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Runs(), (Strings{"d3d:SetRenderState 52 0x0",
                                // the volume-shadow pass states
                                "d3d:SetRenderState 52 0x1", "d3d:SetRenderState 57 0x1", "d3d:SetRenderState 56 0x5",
                                "d3d:SetRenderState 55 0x1", "d3d:SetRenderState 27 0x1", "d3d:SetRenderState 25 0x7",
                                "d3d:SetRenderState 19 0x3", "d3d:SetRenderState 20 0x2",
                                // after the helper run
                                "d3d:SetRenderState 52 0x1",
                                // a run whose first entry has the shadow flag
                                "d3d:SetRenderState 52 0x1", "d3d:SetRenderState 19 0x2", "d3d:SetRenderState 20 0x1",
                                "mesh:DrawSubset 0/0", "mesh:DrawSubset 1/0", "prt:Render 5",
                                // a run whose first entry has none
                                "d3d:SetRenderState 52 0x0", "d3d:SetRenderState 19 0x5", "d3d:SetRenderState 20 0x6",
                                "mesh:DrawSubset 0/0"}));
  EXPECT_EQ(RenderState(dev_, D3DRS_COLORWRITEENABLE), 0xFu);
}

TEST_F(Exec, AmbientPassDrawsOnlyShadowFlaggedEntriesWithColourWritesOff) {
  RealMeshes(3, false);
  ctx_.only_ambient = 1;
  RenderStateEntry(D3DRS_ALPHABLENDENABLE, TRUE);
  Mesh(0, 0);
  Mesh(1, 1);
  Mesh(2, 0);
  Particle(6, 1);  // ends the run; an entry whose p2 is 0 would be passed over like a mesh
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Runs("mesh:DrawSubset"), (Strings{"mesh:DrawSubset 1/0"}));
  Strings states;
  for (const std::string& s : Journal())
    if (s.rfind("d3d:SetRenderState 168", 0) == 0 || s.rfind("prt:", 0) == 0) states.push_back(s);
  EXPECT_EQ(states, (Strings{"d3d:SetRenderState 168 0x0", "prt:Render 6", "d3d:SetRenderState 168 0x0",
                             "d3d:SetRenderState 168 0xFFFFFFFF"}));
  EXPECT_TRUE(Runs("fx:").empty()) << "no technique is chosen in the ambient pass";

  // Without alpha blending the colour writes stay as they are.
  G_CRenderLayer other;
  RQ_AddRenderState(&other, D3DRS_ALPHABLENDENABLE, FALSE, 0);
  layer_.entries[0] = other.entries[0];
  Mark();
  layer_.Render(0, 0, 1);
  for (const std::string& s : Journal()) EXPECT_EQ(s.rfind("d3d:SetRenderState 168", 0), std::string::npos) << s;
}

TEST_F(Exec, ShadowMeshPassOnLockedTargetChoosesTheOverrideTechniqueOnce) {
  rqtest::TestEffect fx;
  ASSERT_TRUE(fx.Make(dev_, rqtest::kMeshEffect));
  std::unique_ptr<CMaterialEffect> binding(fx.Bind());
  CMeshMaterial mat;
  mat.effect = binding.get();
  ctx_.use_shadow_mesh = 1;
  ctx_.materialEx = &mat;
  Particle(1, 1);
  Particle(2, 1);
  Mark();
  layer_.Render(1, 0, 1);
  EXPECT_EQ(Runs("fx:"), (Strings{"fx:SetTechnique"}));
  Mark();
  layer_.Render(0, 0, 1);  // not locked
  EXPECT_TRUE(Runs("fx:").empty());
  // An override without an effect selects nothing.
  mat.effect = nullptr;
  Mark();
  layer_.Render(1, 0, 1);
  EXPECT_TRUE(Runs("fx:").empty());
  ctx_.materialEx = nullptr;
}

// ---- helper entries ----------------------------------------------------------------------------------------

TEST_F(Exec, TransformsKeepTheRendererState) {
  D3DXMATRIX view = Translation(1, 2, 3), proj, world = Translation(4, 5, 6);
  D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.5f, 1.0f, 100.0f);
  const D3DXVECTOR3 eye(7, 8, 9);
  Camera(&view, &eye, 2);
  RQ_AddTransform(&layer_, D3DTS_PROJECTION, &proj);
  RQ_AddTransform(&layer_, D3DTS_WORLD, &world);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("d3d:SetTransform"), (Strings{"d3d:SetTransform 2", "d3d:SetTransform 3", "d3d:SetTransform 256"}));
  EXPECT_EQ(g_renderer.view, view);
  EXPECT_EQ(g_renderer.projection, proj);
  EXPECT_EQ(g_renderer.view_proj, view * proj);
  ASSERT_NE(g_renderer.eye, nullptr);  // an eye that is no script block is kept as a copy
  EXPECT_EQ(*g_renderer.eye, eye);
  EXPECT_EQ(g_renderer.camera_light, 2);
  D3DMATRIX got;
  dev_->GetTransform(D3DTS_WORLD, &got);
  EXPECT_EQ(D3DXMATRIX(got), world);

  // A camera without an eye forgets the last one.
  layer_.Clear();
  Camera(&view);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(g_renderer.eye, nullptr);
  EXPECT_EQ(g_renderer.camera_light, 0);
}

TEST_F(Exec, TheLayerSortsWithTheEyeOfAnEarlierCamera) {
  D3DXMATRIX view, near = Translation(1, 0, 0), far = Translation(50, 0, 0);
  D3DXMatrixIdentity(&view);
  const D3DXVECTOR3 eyeAtFar(5, 0, 0);  // counts as (50, 0, 0)
  layer_.sort_type = RQ_SORT_ASC;
  Camera(&view, &eyeAtFar);
  Particle(1);
  layer_.entries[1].world = &near;
  Particle(2);
  layer_.entries[2].world = &far;
  // First render: no eye yet, so the z rule keeps the order; the camera then sets the eye.
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("prt:"), (Strings{"prt:Render 1", "prt:Render 2"}));
  Mark();
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("prt:"), (Strings{"prt:Render 2", "prt:Render 1"}));
}

TEST_F(Exec, ViewportEntrySetsTheCurrentViewport) {
  RQ_AddViewport(&layer_, D3DVIEWPORT9{8, 16, 320, 200, 0.25f, 0.75f});
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("d3d:SetViewport"), (Strings{"d3d:SetViewport 8 16 320 200"}));
  EXPECT_EQ(g_renderer.viewport.Width, 320u);
  EXPECT_EQ(g_renderer.viewport.MaxZ, 0.75f);
}

class Clear : public Exec {
 protected:
  uint32_t ClearEntry(DWORD flags, const float* rect) {
    layer_.scratch.world = nullptr;
    return RQ_AddClearScreen(&layer_, flags, 0xFF102030, 1.0f, 0, const_cast<float*>(rect));
  }
};

TEST_F(Clear, RectangleSetsTheViewportFirst) {
  const float rect[6] = {10.9f, 20.2f, 100.7f, 50.5f, 0.f, 1.f};
  ClearEntry(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, rect);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal(), (Strings{"d3d:SetRenderState 52 0x0", "d3d:SetViewport 10 20 100 50",
                                "d3d:Clear 0x3 0xFF102030 1 0"}));
  const RQ_entry_s& e = layer_.entries[0];
  EXPECT_EQ(RQ_ClearScreenEntry::KeptViewport(e).X, 10u);
  EXPECT_EQ(RQ_ClearScreenEntry::KeptViewport(e).Height, 50u);
  EXPECT_EQ(RQ_ClearScreenEntry::KeptViewport(e).MaxZ, 1.f);
  EXPECT_EQ(g_renderer.viewport.X, 10u);
  EXPECT_EQ(g_renderer.viewport.Height, 50u);
}

TEST_F(Clear, EmptyRectangleClearsNothing) {
  g_renderer.viewport = {1, 2, 3, 4, 0.f, 1.f};
  const float rect[6] = {10, 20, 0.5f, 50, 0, 1};  // width truncates to 0
  ClearEntry(7, rect);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal(), (Strings{"d3d:SetRenderState 52 0x0"}));
  EXPECT_EQ(g_renderer.viewport.Width, 3u);
}

TEST_F(Clear, FlagsByTargetOptionsAndStencil) {
  struct Case {
    BYTE stencilOnly, locked, stencilPresent;
    DWORD flags;
    const char* expected;  // nullptr: no Clear
  };
  const Case cases[] = {
      {0, 0, 1, 7, "d3d:Clear 0x7 0xFF102030 1 0"}, {1, 0, 1, 7, "d3d:Clear 0x4 0xFF102030 1 0"},
      {1, 0, 0, 7, nullptr},                        {0, 0, 0, 7, "d3d:Clear 0x3 0xFF102030 1 0"},
      {1, 0, 1, 3, nullptr},                        {0, 1, 1, 7, nullptr},
  };
  for (const Case& c : cases) {
    ctx_.clrs_stencil_only = c.stencilOnly;
    ctx_.clrs_locked = c.locked;
    g_hdw_caps.stencil_present = c.stencilPresent;
    layer_.Clear();
    ClearEntry(c.flags, nullptr);
    Mark();
    layer_.Render(0, 0, 1);
    EXPECT_EQ(Journal("d3d:Clear"), c.expected ? Strings{c.expected} : Strings{})
        << int(c.stencilOnly) << int(c.locked) << int(c.stencilPresent) << " " << c.flags;
  }
}

TEST_F(Clear, LockedTargetStillTakesTheViewport) {
  ctx_.clrs_locked = 1;
  const float rect[6] = {0, 0, 64, 32, 0, 1};
  ClearEntry(1, rect);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("d3d:SetViewport"), (Strings{"d3d:SetViewport 0 0 64 32"}));
  EXPECT_TRUE(Journal("d3d:Clear").empty());
}

TEST_F(Exec, SceneBeginAndEndGoToTheHdrChainOnlyWhenAllThreeAgree) {
  struct Case {
    int flag, apply, support;
    bool hdr;
  };
  const Case cases[] = {{1, 1, 1, true}, {1, 0, 1, false}, {0, 1, 1, false}, {1, 1, 0, false}, {2, 3, 1, true}};
  for (const Case& c : cases) {
    layer_.Clear();
    RQ_AddSceneBegin(&layer_, c.flag);
    RQ_AddHdrToSurf(&layer_);
    RQ_AddSceneEnd(&layer_, c.flag);
    g_hdw_caps.hdr_apply = c.apply;
    g_hdw_caps.hdr_support = c.support;
    Mark();
    layer_.Render(0, 0, 1);
    // No HDR resources exist here: the HDR steps fall back to a plain scene and compose nothing.
    Strings expected = c.hdr ? Strings{"hdr:RenderScene", "d3d:BeginScene", "hdr:ComposeFinalImage", "d3d:EndScene",
                                       "hdr:RenderSceneEnd"}
                             : Strings{"d3d:BeginScene", "d3d:EndScene"};
    if (!c.hdr && c.apply && c.support) expected = {"d3d:BeginScene", "hdr:ComposeFinalImage", "d3d:EndScene"};
    Strings got;
    for (const std::string& s : Journal())
      if (s.rfind("hdr:", 0) == 0 || s.rfind("d3d:BeginScene", 0) == 0 || s.rfind("d3d:EndScene", 0) == 0)
        got.push_back(s);
    EXPECT_EQ(got, expected) << c.flag << c.apply << c.support;
  }
}

TEST_F(Exec, StateBlockMaterialAndRenderStateEntries) {
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(dev_->BeginStateBlock(), D3D_OK);
  dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ASSERT_EQ(dev_->EndStateBlock(&block), D3D_OK);
  IDirect3DStateBlock9* emptySlot = nullptr;
  D3DMATERIAL9 material{};
  material.Power = 7.f;

  RQ_AddStateBlock(&layer_, &block);
  RQ_AddStateBlock(&layer_, &emptySlot);
  RQ_AddMaterial(&layer_, &material);
  RQ_AddMaterial(&layer_, nullptr);
  RenderStateEntry(D3DRS_CULLMODE, D3DCULL_NONE);
  Mark();
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal(), (Strings{"d3d:SetRenderState 52 0x0", "d3d:StateBlock.Apply recorded", "d3d:SetMaterial",
                                "d3d:SetRenderState 22 0x1"}));
  EXPECT_TRUE(log_.Contains(" RenderLayer RQT_state_block_res\n"));
  EXPECT_EQ(RenderState(dev_, D3DRS_FOGENABLE), 1u);
  D3DMATERIAL9 got{};
  dev_->GetMaterial(&got);
  EXPECT_EQ(got.Power, 7.f);
  block->Release();
}

// The debug-texts entry draws nothing and says nothing, leading or behind a visible entry.
TEST_F(Exec, UnknownTypesAreReportedAndSkipped) {
  Add(RQT_dbg_texts);
  Add(11);
  Add(RQT_nop);
  Add(8);  // in the visible part
  Add(0);
  Add(RQT_dbg_texts);
  Particle(3);
  layer_.Render(0, 0, 1);
  EXPECT_FALSE(log_.Contains(":26")) << log_.Text();
  EXPECT_TRUE(log_.Contains("RQ - ProcessHelpers not found:11\n"));
  EXPECT_FALSE(log_.Contains("not found:25"));
  EXPECT_TRUE(log_.Contains("RenderVisible not found:8\n"));
  EXPECT_TRUE(log_.Contains("RenderVisible not found:0\n"));
  EXPECT_EQ(Journal("prt:"), (Strings{"prt:Render 3"}));
}

// ---- visible entries ----------------------------------------------------------------------------------------

TEST_F(Exec, ScenesAdvanceTheirTimeOnlyOnTheFirstUse) {
  RealMeshes(1, false);
  CSceneGroup groupObj;  // a group without a scene: only its clock shows what happened
  CSceneGroup* group = &groupObj;
  CScene* noScene = nullptr;
  RQ_AddScene(&layer_, &scene_);
  RQ_AddSceneGroup(&layer_, &group);
  RQ_AddScene(&layer_, &noScene);
  layer_.Render(0, 0, 1);
  // The scene moved on by the frame time and drew its one mesh; the empty slot drew nothing.
  EXPECT_FLOAT_EQ(real_->time, 0.025f);
  EXPECT_EQ(Runs("mesh:"), (Strings{"mesh:DrawSubset 0/0"}));
  EXPECT_FLOAT_EQ(groupObj.time, 0.025f);
  Mark();
  layer_.Render(0, 0, 0);
  EXPECT_FLOAT_EQ(real_->time, 0.025f) << "not the first use: drawn without moving on";
  EXPECT_EQ(Runs("mesh:"), (Strings{"mesh:DrawSubset 0/0"}));
  EXPECT_FLOAT_EQ(groupObj.time, 0.025f);
  EXPECT_FALSE(log_.Contains("NULL POINTER"));

  group = nullptr;
  layer_.Render(0, 0, 1);
  EXPECT_FLOAT_EQ(real_->time, 0.05f);
  EXPECT_TRUE(log_.Contains("l:828 f:RQ_ProcessVisible file:.\\gs_renderLayer"));
  EXPECT_TRUE(log_.Contains("Scene group NULL POINTER!!!!\n"));
}

TEST_F(Exec, SpritesPlanesAndParticles) {
  ASSERT_EQ(g_primSprite.Create(1, 1), 0);
  D3DMATERIAL9 colour{};
  CMeshMaterial mat;
  mat.material = &colour;
  D3DXMATRIX world = Translation(1, 1, 1);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  RQ_AddSprite(&layer_, &g_primSprite, &world, &mat);
  RQ_AddSprite(&layer_, nullptr, &world, &mat);
  RQ_AddPlane(&layer_, &g_primPlane, &world, &mat);
  layer_.scratch.material = nullptr;
  Particle(-1);
  Particle(2);
  Mark();
  layer_.Render(0, 0, 1);
  dev_->EndScene();
  Strings got;
  for (const std::string& s : Journal())
    if (s == "d3d:SetMaterial" || s.rfind("prt:", 0) == 0 || s.rfind("d3d:DrawIndexedPrimitive", 0) == 0 ||
        s.rfind("d3d:SetTransform", 0) == 0)
      got.push_back(s);
  EXPECT_EQ(got, (Strings{"d3d:SetMaterial", "d3d:SetTransform 256", "d3d:DrawIndexedPrimitive 4 0 0 4 0 2",
                          "prt:Render 2"}));
  EXPECT_FALSE(log_.Contains("G_CPrim2dPlane::Render"));
}

// ---- lights ------------------------------------------------------------------------------------------------

TEST_F(Exec, AtMostThreeLightsUntilALightsClear) {
  D3DLIGHT9 lights[4] = {PointLight(1, 0, 0), PointLight(2, 0, 0), PointLight(3, 0, 0), PointLight(4, 0, 0)};
  ctx_.active_light = 1;
  for (D3DLIGHT9& l : lights) Light(&l);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(Journal("d3d:SetLight"), (Strings{"d3d:SetLight 0 1", "d3d:SetLight 1 1", "d3d:SetLight 2 1"}));
  EXPECT_EQ(ctx_.light_count, 3);
  ASSERT_NE(ctx_.active_light_kept.get(), nullptr);
  EXPECT_EQ(ctx_.active_light_kept.get()->Position.x, 2.f);
  EXPECT_EQ(g_renderer.lights[2].Position.x, 3.f);
  EXPECT_EQ(ctx_.shader_lights[2].position[0], 3.f);

  // The count persists: the next frame adds nothing until a lights-clear entry runs first.
  Mark();
  layer_.Render(0, 0, 1);
  EXPECT_TRUE(Journal("d3d:SetLight").empty());
  layer_.Clear();
  Add(RQT_lights_clear);
  Light(&lights[3]);
  Mark();
  layer_.Render(0, 0, 1);
  Strings enables = Journal("d3d:LightEnable");
  ASSERT_EQ(enables.size(), 17u);  // the preset's eight, the entry's eight, then the new light
  EXPECT_EQ(enables.back(), "d3d:LightEnable 0 1");
  EXPECT_EQ(ctx_.light_count, 1);
  EXPECT_EQ(ctx_.active_light_kept.get(), nullptr);
  EXPECT_EQ(ctx_.shader_lights[0].position[0], 4.f);
}

TEST_F(Exec, ShaderLightSlotsAndTheAmbientScale) {
  D3DLIGHT9 l = PointLight(3, 4, 0);
  ctx_.shader_light_only = 1;
  ctx_.only_ambient = 1;
  RQ_ProcessLight(&l);
  EXPECT_TRUE(Journal("d3d:SetLight").empty());
  EXPECT_TRUE(Journal("d3d:LightEnable").empty());
  const G_shader_light_s& s = ctx_.shader_lights[0];
  EXPECT_FLOAT_EQ(s.diffuse[0], 1.0f * 0.2315f);
  EXPECT_FLOAT_EQ(s.diffuse[1], 0.5f * 0.2315f);
  EXPECT_FLOAT_EQ(s.diffuse[2], 0.25f * 0.2315f);
  EXPECT_FLOAT_EQ(s.diffuse[3], 0.75f);
  EXPECT_FLOAT_EQ(s.specular[0], 0.5f * 0.2315f);
  EXPECT_FLOAT_EQ(s.specular[3], 1.0f);
  EXPECT_FLOAT_EQ(s.ambient[0], 0.1f);
  EXPECT_FLOAT_EQ(s.ambient[3], 0.4f);
  EXPECT_EQ(s.position[3], 1.0f);
  EXPECT_EQ(s.attenuation1, 0.5f);
  EXPECT_EQ(s.range, 100.f);
  EXPECT_EQ(ctx_.light_count, 1);
}

TEST_F(Exec, CameraLightFollowsTheEyeDirection) {
  const D3DXVECTOR3 eye(0, 0, -2);
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  D3DLIGHT9 first = PointLight(3, 4, 0), second = PointLight(0, 6, 8);  // lengths 5 and 10
  Camera(&view, &eye, 2);  // light number 2: the light at index 1
  Light(&first);
  Light(&second);
  layer_.Render(0, 0, 1);
  EXPECT_EQ(ctx_.shader_lights[0].position[0], 3.f);
  EXPECT_EQ(ctx_.shader_lights[0].attenuation1, 0.5f);
  const G_shader_light_s& s = ctx_.shader_lights[1];
  EXPECT_FLOAT_EQ(s.attenuation1, 0.5f * 1.09f);
  EXPECT_NEAR(s.position[0], 0.f, 1e-6);
  EXPECT_NEAR(s.position[1], 0.f, 1e-6);
  EXPECT_NEAR(s.position[2], -10.f, 1e-5);
  D3DLIGHT9 onDevice{};
  dev_->GetLight(1, &onDevice);
  EXPECT_NEAR(onDevice.Position.z, -10.f, 1e-5);
  EXPECT_EQ(onDevice.Attenuation1, 0.5f) << "the device's copy keeps its attenuation";
  EXPECT_EQ(second.Position.y, 6.f) << "the script's light is not changed";
}

TEST_F(Exec, FogEntryGoesToTheFogStates) {
  RQ_AddFog(&layer_, RQ_fog_s{1, 0, 0xFF808080, D3DFOG_LINEAR, 1, 10.f, 200.f, 0.5f});
  layer_.Render(0, 0, 1);
  EXPECT_EQ(RenderState(dev_, D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(RenderState(dev_, D3DRS_FOGCOLOR), 0xFF808080u);
  EXPECT_EQ(RenderState(dev_, D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
  EXPECT_EQ(RenderState(dev_, D3DRS_RANGEFOGENABLE), 1u);
  EXPECT_EQ(RenderState(dev_, D3DRS_FOGEND), std::bit_cast<DWORD>(200.f));
}

}  // namespace
