// The material map and the scene-mesh draw with material effects: prefix lookup, replacement and
// removal of extended materials, scenes taking overrides from the map, and the effect calls and
// parameters of a mesh draw in every pass mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_effect.h"
#include "gfx/g_geometry.h"
#include "gfx/g_texture.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/mesh_scene_fixture.h"
#include "support/render_fixture.h"
#include "platform/journal.h"
#include "app/shell/app_main.h"

namespace {

using Strings = std::vector<std::string>;

class MatMap : public rqtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    G_RendererStateReset();
    g_renderer.ctx = &ctx_;
  }
  void TearDown() override {
    g_renderer.ctx = nullptr;
    MatMapClear();
    DeviceTest::TearDown();
  }
  // A material whose only field is a binding over the effect.
  CMeshMaterial WithBinding(rqtest::TestEffect& fx) {
    CMeshMaterial m;
    m.effect = fx.Bind();
    return m;
  }
  // The effect's calls since the last clear, without the parameter sets.
  static Strings PassCalls(ID3DXEffect* fx) {
    Strings out;
    for (const std::string& c : plat::d3dx::EffectCalls(fx))
      if (c.rfind("Set", 0) != 0 || c.rfind("SetTechnique", 0) == 0) out.push_back(c);
    plat::d3dx::ClearEffectCalls(fx);
    return out;
  }
  G_target_ctx_s ctx_{};
};

TEST_F(MatMap, PrefixLookupTakesTheFirstKeyInIndexOrderAndKeepsCase) {
  CMeshMaterial m;
  ASSERT_NE(MatMapSet("wallpaper", m), nullptr);
  ASSERT_NE(MatMapSet("wall", m), nullptr);
  // The index is sorted but for its last pair: "wall" was inserted last and stands after "wallpaper".
  EXPECT_EQ(MatMapFindInName(TCString("wallpaper_01")), MatMapFind("wallpaper"));
  MatMapClear();
  ASSERT_NE(MatMapSet("wall", m), nullptr);
  ASSERT_NE(MatMapSet("wallpaper", m), nullptr);
  EXPECT_EQ(MatMapFindInName(TCString("wallpaper_01")), MatMapFind("wall"));

  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"wall_01", true}, {"wall", true}, {"Wall_01", false}, {"old_wall", false},
                        {"wal", false},    {"", false}};
  for (const Case& c : cases) {
    log_.Mark();
    CMeshMaterial* got = MatMapFindInName(TCString(c.name));
    EXPECT_EQ(got != nullptr, c.found) << c.name;
    EXPECT_EQ(log_.Contains(std::string("material:[") + c.name + "] NOT found in matmap \n"), !c.found) << c.name;
  }
  // The exact lookup ignores case.
  EXPECT_EQ(MatMapFind("WALL"), MatMapFind("wall"));
  EXPECT_EQ(MatMapFind("wal"), nullptr);
}

// The prefix lookup gives what a walk of the index in its order gives (the first key that begins the
// name byte for byte), over keys and names of a small alphabet in both cases, through insertions and
// removals in random order.
TEST_F(MatMap, PrefixLookupAnswersAsTheWalkOfTheIndex) {
  std::mt19937 random(7);
  const auto word = [&](int longest) {
    std::string w;
    const int n = 1 + int(random() % unsigned(longest));
    for (int i = 0; i < n; ++i) w += "aAb"[random() % 3];
    return w;
  };
  CMeshMaterial m;
  for (int step = 0; step < 600; ++step) {
    const std::string key = word(4);
    if (random() % 4 == 0) MatMapRemove(key.c_str());
    else MatMapSet(key.c_str(), m);
    const std::string name = word(6);
    CMeshMaterial* walked = nullptr;
    const int count = MatMapCount();
    for (int i = 0; i < count && !walked; ++i) {
      CMeshMaterial* entry = MatMapAt(i);
      const std::string k = MatMapKeyAt(i);
      if (!k.empty() && name.compare(0, k.size(), k) == 0) walked = entry;
    }
    ASSERT_EQ(MatMapFindInName(TCString(name.c_str())), walked) << "step " << step << ": " << name;
  }
}

TEST_F(MatMap, SettingANameAgainKeepsTheRecordAndTakesTheNewFieldsAndBinding) {
  rqtest::TestEffect fx;
  ASSERT_TRUE(fx.Make(dev_, rqtest::kMeshEffect));
  D3DMATERIAL9 red{}, blue{};
  CMeshMaterial first = WithBinding(fx);
  first.material = &red;
  CMeshMaterial* stored = MatMapSet("wall", first);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->name.c_str(), "wall");
  EXPECT_EQ(stored->effect, first.effect);
  CMeshMaterial second = WithBinding(fx);
  second.material = &blue;
  // The first binding is deleted here (the leak checker of the sanitizer build sees a miss).
  EXPECT_EQ(MatMapSet("WALL", second), stored);
  EXPECT_EQ(MatMapCount(), 1);
  EXPECT_EQ(stored->material, &blue);
  EXPECT_EQ(stored->effect, second.effect);
  EXPECT_STREQ(stored->name.c_str(), "wall") << "the entry keeps its name";
  // Setting the stored record onto itself keeps its binding.
  EXPECT_EQ(MatMapSet("wall", *stored), stored);
  EXPECT_EQ(stored->effect, second.effect);
}

TEST_F(MatMap, RemovalRetiresTheRecordSoHoldersNeverReadFreedMemory) {
  rqtest::TestEffect own, over;
  ASSERT_TRUE(own.Make(dev_, rqtest::kMeshEffect));
  ASSERT_TRUE(over.Make(dev_, rqtest::kMeshEffect));
  EXPECT_FALSE(MatMapRemove("nothing"));
  EXPECT_FALSE(log_.Contains("nothing"));
  CMeshMaterial* stored = MatMapSet("mat_", WithBinding(over));
  ASSERT_NE(stored, nullptr);
  std::unique_ptr<CScene> scene(rqtest::MakeMeshScene(1));
  ASSERT_NE(scene, nullptr);
  CMeshMaterial& sub = scene->meshes[0]->subsets[0];
  EXPECT_EQ(scene->materials[0]->matmap, stored);
  ASSERT_EQ(sub.matmap, stored);
  std::unique_ptr<CMaterialEffect> ownBinding(own.Bind());
  sub.effect = ownBinding.get();

  dev_->BeginScene();
  scene->Render();
  EXPECT_FALSE(PassCalls(over.d3dx()).empty()) << "the override's effect draws";
  EXPECT_TRUE(PassCalls(own.d3dx()).empty());

  ASSERT_TRUE(MatMapRemove("MAT_"));
  EXPECT_EQ(MatMapFind("mat_"), nullptr);
  EXPECT_EQ(MatMapCount(), 0);
  EXPECT_TRUE(MatMapOwns(stored)) << "retired, still readable";
  EXPECT_TRUE(stored->retired);
  EXPECT_EQ(stored->effect, nullptr);
  scene->Render();
  EXPECT_TRUE(PassCalls(over.d3dx()).empty());
  EXPECT_EQ(PassCalls(own.d3dx()), (Strings{"SetTechnique Main", "Begin 1", "BeginPass 0", "EndPass", "End"}))
      << "the mesh draws with its own effect again";
  dev_->EndScene();
  // A new entry of the same name is a new record.
  EXPECT_NE(MatMapSet("mat_", CMeshMaterial{}), stored);
}

TEST_F(MatMap, TheOverrideLendsItsEffectTexturesAndMissingMaterial) {
  rqtest::TestEffect fx;
  ASSERT_TRUE(fx.Make(dev_, rqtest::kMeshEffect));
  IDirect3DTexture9 *diffuse = nullptr, *normal = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &diffuse), D3D_OK);
  ASSERT_EQ(D3DXCreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &normal), D3D_OK);
  G_CTexture texDiffuse, texNormal;
  texDiffuse.texture = diffuse;
  texNormal.texture = normal;
  CMeshMaterial ext = WithBinding(fx);
  ext.textures[0] = &texDiffuse;
  ext.textures[1] = &texNormal;
  ASSERT_NE(MatMapSet("mat", ext), nullptr);
  std::unique_ptr<CScene> scene(rqtest::MakeMeshScene(2, {"mat_a", "other"}));
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(log_.Contains("material:[other] NOT found in matmap \n"));
  mesh_subset_state_s s{};
  ASSERT_TRUE(scene->meshes[0]->PrepareSubset(0, nullptr, nullptr, nullptr, &ctx_, 0, &s));
  EXPECT_EQ(s.effect, fx.d3dx());
  EXPECT_EQ(s.effect_binding, ext.effect);
  EXPECT_EQ(s.texture0, diffuse);
  EXPECT_EQ(s.texture_normal, normal);
  // The mesh state the effect parameters read: the scene material's colours.
  EXPECT_EQ(ctx_.mesh_material, &scene->meshes[0]->subsets[0]);
  EXPECT_EQ(ctx_.mesh_diffuse[1], 0.5f);
  // A mesh without an override and without an effect takes the fixed-function path.
  ASSERT_TRUE(scene->meshes[1]->PrepareSubset(0, nullptr, nullptr, nullptr, &ctx_, 0, &s));
  EXPECT_EQ(s.effect, nullptr);
  EXPECT_EQ(s.texture0, nullptr);
  // Targets drawn without effects ignore the override's effect.
  ctx_.fixed_function_only = 1;
  ASSERT_TRUE(scene->meshes[0]->PrepareSubset(0, nullptr, nullptr, nullptr, &ctx_, 0, &s));
  EXPECT_EQ(s.effect, nullptr);
  EXPECT_EQ(s.texture0, diffuse);
  texDiffuse.texture = texNormal.texture = nullptr;
  diffuse->Release();
  normal->Release();
}

// ---- the mesh draw ---------------------------------------------------------------------------------

class MeshDraw : public MatMap {
 protected:
  void SetUp() override {
    MatMap::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fx_.Make(dev_, rqtest::kMeshEffect));
    scene_.reset(rqtest::MakeMeshScene(2));
    ASSERT_NE(scene_, nullptr);
    binding_.reset(fx_.Bind());
    for (int i = 0; i < 2; ++i) scene_->meshes[i]->subsets[0].effect = binding_.get();
    D3DXMatrixPerspectiveFovLH(&g_renderer.projection, 1.f, 1.3f, 1.f, 50.f);
    D3DXMatrixTranslation(&g_renderer.view, 0, 0, 4);
    plat::d3dx::ClearEffectCalls(fx_.d3dx());
    dev_->BeginScene();
  }
  void TearDown() override {
    dev_->EndScene();
    scene_.reset();
    binding_.reset();
    fx_.fx.Release();
    MatMap::TearDown();
  }
  std::vector<float> Value(const char* name) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(plat::d3dx::EffectValue(fx_.d3dx(), name, &bytes)) << name;
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
  }
  static std::vector<float> Floats(const D3DXMATRIX& m) { return std::vector<float>(&m._11, &m._11 + 16); }

  rqtest::TestEffect fx_;
  std::unique_ptr<CScene> scene_;
  std::unique_ptr<CMaterialEffect> binding_;
};

TEST_F(MeshDraw, EveryPassModeCallsTheEffectAsItsStepsSay) {
  struct Case {
    int mode;
    Strings calls;
  };
  const Case cases[] = {
      {0, {"SetTechnique Main", "Begin 1", "BeginPass 0", "EndPass", "End"}},
      {1, {"SetTechnique Main", "Begin 1", "BeginPass 0"}},
      {2, {"CommitChanges"}},
      {3, {"CommitChanges", "EndPass", "End"}},
  };
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Mark();
    EXPECT_EQ(scene_->meshes[0]->Render(&world, nullptr, nullptr, nullptr, 0, &ctx_, c.mode), D3D_OK);
    Strings calls = PassCalls(fx_.d3dx());
    for (std::string& call : calls)
      if (call.rfind("CommitChanges", 0) == 0) call = "CommitChanges";
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Journal("d3dx:Mesh.DrawSubset").size(), 1u);
    // Every mode sends the automatic parameters for this draw.
    EXPECT_EQ(Value("g_mWorld"), Floats(world));
    D3DXMATRIX wvp = world * g_renderer.view * g_renderer.projection;
    const std::vector<float> got = Value("g_mWorldViewProjection");
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[size_t(k)], (&wvp._11)[k], 1e-5f);
    EXPECT_EQ(Value("g_vMatColor"), (std::vector<float>{0.f, 0.5f, 0.25f, 1.f}));
    world._41 += 1.f;
  }
}

TEST_F(MeshDraw, AFailedTechniqueSkipsTheParametersButStillBegins) {
  plat::d3d::ForceResult("Effect.SetTechnique", D3DERR_INVALIDCALL);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 7, 0, 0);
  scene_->meshes[0]->Render(&world, nullptr, nullptr, nullptr, 0, &ctx_, 0);
  EXPECT_EQ(plat::d3dx::EffectSetCount(fx_.d3dx(), "g_mWorld"), 0);
  EXPECT_TRUE(log_.Contains("set technique error hr=0x8876086c"));
  const Strings calls = PassCalls(fx_.d3dx());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Begin 1"), calls.end());
}

TEST_F(MeshDraw, AQueueRunKeepsOnePassForOneBindingAndRefreshesOnlyTheWorld) {
  // Both meshes of the run share the binding; the second has the same material fields as the first
  // when both subsets use one colour entry.
  scene_->meshes[1]->subsets[0].material = scene_->meshes[0]->subsets[0].material;
  G_CRenderLayer layer;
  CScene* slot = scene_.get();
  D3DXMATRIX w0, w1;
  D3DXMatrixTranslation(&w0, 1, 0, 0);
  D3DXMatrixTranslation(&w1, 2, 0, 0);
  for (int i = 0; i < 2; ++i) {
    RQ_AddSceneMesh(&layer, &slot, i, i ? &w1 : &w0, 0, std::nullopt, nullptr, nullptr);
  }
  const uint32_t worldApplies = g_effect_world_apply_count;
  layer.Render(0, 0, 1);
  Strings calls = PassCalls(fx_.d3dx());
  for (std::string& call : calls)
    if (call.rfind("CommitChanges", 0) == 0) call = "CommitChanges";
  EXPECT_EQ(calls, (Strings{"SetTechnique Main", "Begin 1", "BeginPass 0", "CommitChanges", "EndPass", "End"}));
  EXPECT_EQ(g_effect_world_apply_count, worldApplies + 1) << "the second mesh refreshed only its world";
  EXPECT_EQ(Value("g_mWorld"), Floats(w1));
}

// In pass modes 1 to 3 the effect stays open after its subset, and its pass may have set the
// texture stage: a plain subset after it sets its own texture again, even when the plain subset
// before the effect had the same one.
TEST_F(MeshDraw, APlainSubsetAfterAnOpenEffectSetsItsOwnTextureAgain) {
  IDirect3DTexture9* own = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &own), D3D_OK);
  G_CTexture texture;
  texture.texture = own;
  D3DMATERIAL9 colour{};
  TCArray<CMeshMaterial> subsets;
  for (int i = 0; i < 3; ++i) {
    CMeshMaterial m;
    m.material = &colour;
    if (i == 1) m.effect = binding_.get();
    else m.textures[0] = &texture;
    subsets.Add(m);
  }
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  for (const int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    Mark();
    scene_->meshes[0]->Render(&world, nullptr, nullptr, &subsets, 0, &ctx_, mode);
    EXPECT_EQ(Journal("d3d:SetTexture 0 ").size(), 2u) << "the third subset's texture is set after the effect";
  }
  texture.texture = nullptr;
  own->Release();
}

// ---- picking rays ------------------------------------------------------------------------------------

class MeshRay : public rqtest::DeviceTest {};

TEST_F(MeshRay, TheRayIsTakenIntoTheMeshSpaceByTheInverseWorld) {
  std::unique_ptr<CScene> scene(rqtest::MakeMeshScene(1));  // one triangle (0,0,0) (0,1,0) (1,1,0)
  ASSERT_NE(scene, nullptr);
  ID3DXMesh* mesh = scene->meshes[0]->main;
  ASSERT_NE(mesh, nullptr);
  D3DXMATRIX identity, moved, scaled, singular;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&moved, 10, 0, 0);
  D3DXMatrixScaling(&scaled, 4, 4, 4);
  D3DXMatrixScaling(&singular, 1, 0, 1);
  struct Case {
    D3DXVECTOR3 origin, dir;
    const D3DXMATRIX* world;
    bool hit;
  };
  const Case cases[] = {
      {{0.25f, 0.75f, -5}, {0, 0, 1}, &identity, true},
      {{0.25f, 0.75f, -5}, {0, 0, -1}, &identity, false},  // pointing away
      {{0.75f, 0.25f, -5}, {0, 0, 1}, &identity, false},   // beside the triangle
      {{10.25f, 0.75f, -5}, {0, 0, 1}, &moved, true},
      {{0.25f, 0.75f, -5}, {0, 0, 1}, &moved, false},
      {{1, 3, -5}, {0, 0, 1}, &scaled, true},  // (0.25, 0.75) scaled by 4
      {{0.25f, 0.75f, -5}, {0, 0, 1}, &singular, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(G_MeshRayIntersect(c.origin, c.dir, mesh, *c.world), c.hit) << c.origin.x << " " << c.origin.y;
  EXPECT_FALSE(G_MeshRayIntersect(D3DXVECTOR3(0.25f, 0.75f, -5), D3DXVECTOR3(0, 0, 1), nullptr, identity));
}

}  // namespace
