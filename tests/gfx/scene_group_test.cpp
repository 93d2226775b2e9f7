// Scene groups on the headless device: which records a selection picks, the group's own clock, and
// a group drawn alone through a render layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "base/engine_host.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_bmf.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_sceneGroup.h"
#include "support/render_fixture.h"
#include "support/bmf_writer.h"

namespace {

using testsupport::BmfWriter;
using Strings = std::vector<std::string>;

bmf_scene_s Parse(const std::string& bytes) {
  bmf_scene_s s;
  CIOMemory io(bytes.data(), uint32_t(bytes.size()));
  CBmfRead r;
  EXPECT_TRUE(r.Read(s, &io));
  return s;
}

// Mesh k of the list has k + 1 triangles, so a draw's face count tells which mesh it was. Every mesh
// moves along x by 10 per second from its own start x (a position track of two keys, one second apart).
std::string GroupScene(const std::vector<std::string>& meshes, const std::vector<std::string>& lights,
                       const std::vector<std::string>& cameras) {
  BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 50;
  m.material.diffuse = {1, 1, 1, 1};
  w.Material(m, {});
  for (size_t k = 0; k < meshes.size(); ++k) {
    std::vector<float> verts;
    std::vector<uint32_t> idx;
    for (uint32_t t = 0; t <= k; ++t) {
      const float x = float(t);
      for (float v : {x, 0.f, 0.f, x + 1, 0.f, 0.f, x, 1.f, 0.f}) verts.push_back(v);
      for (uint32_t i = 0; i < 3; ++i) idx.push_back(3 * t + i);
    }
    bmf_object_block_s o{};
    o.id = uint32_t(k + 1);
    o.scale = {1, 1, 1};
    o.main = w.Mesh(D3DFVF_XYZ, 12, verts, idx, {});
    o.pos_keys = w.nextId++;
    const float x0 = float(100 * k);
    w.Raw(o.pos_keys, "pos", BmfWriter::Floats({x0, 0, 0, x0 + 10, 0, 0}));
    w.Object(o, meshes[k], {50});
  }
  for (size_t k = 0; k < lights.size(); ++k) {
    bmf_light_block_s l{};
    l.id = uint32_t(100 + k);
    l.light.type = 1;
    l.light.position = {0, 5, 0};
    w.Light(l, lights[k]);
  }
  for (size_t k = 0; k < cameras.size(); ++k) {
    bmf_cam_block_s c{};
    c.id = uint32_t(200 + k);
    c.fov = 90;
    c.znear = 1;
    c.zfar = 100;
    c.position = {0, 0, -10};
    w.Camera(c, cameras[k]);
  }
  w.End();
  return w.Str();
}

std::vector<int> Ints(const TCArray<int>& a) {
  std::vector<int> v;
  for (int i = 0; i < a.Count(); ++i) v.push_back(a[i]);
  return v;
}

using SceneGroups = rqtest::SceneDrawTest;

TEST_F(SceneGroups, SelectionPicksNamesHoldingTheTextCaseSensitively) {
  bmf_scene_s bmf = Parse(GroupScene({"Car_body", "car_wheel", "RedCar", ""}, {"Car_lamp", "street"},
                                     {"top", "Car_cam"}));
  CScene scene;
  ASSERT_TRUE(scene.Create(bmf, 0));
  ASSERT_EQ(scene.MeshCount(), 4);
  struct Case {
    const char* text;
    int count;
    std::vector<int> cameras, lights, meshes;
  };
  const Case cases[] = {
      {"Car", 4, {1}, {0}, {0, 2}},               // car_wheel differs in case
      {"", 7, {0, 1}, {0, 1}, {0, 1, 2}},         // every named record; the nameless mesh is skipped
      {"wheel", 1, {}, {}, {1}},
      {"Truck", 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    CSceneGroup group;
    group.Create("g", &scene, c.text);
    EXPECT_EQ(group.scene, &scene);
    EXPECT_STREQ(group.name.c_str(), "g");
    EXPECT_EQ(group.time, 0.f);
    EXPECT_EQ(Ints(group.cameras), c.cameras) << c.text;
    EXPECT_EQ(Ints(group.lights), c.lights) << c.text;
    EXPECT_EQ(Ints(group.meshes), c.meshes) << c.text;
    CSceneGroup again;
    EXPECT_EQ(again.Select(&scene, c.text), c.count) << c.text;
  }
}

TEST_F(SceneGroups, ASecondSelectionAppendsAndSharedRecordsAreDrawnTwice) {
  bmf_scene_s bmf = Parse(GroupScene({"Car_body", "car_wheel", "RedCar"}, {}, {}));
  CScene scene;
  scene.Create(bmf, 0);
  CSceneGroup group;
  group.Create("cars", &scene, "Car");
  EXPECT_EQ(group.Select(&scene, "Red"), 1);
  EXPECT_EQ(Ints(group.meshes), (std::vector<int>{0, 2, 2}));
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  Mark();
  EXPECT_EQ(group.Render(), 0);
  dev_->EndScene();
  EXPECT_EQ(Draws(), (Strings{"faces=1", "faces=3", "faces=3"}));
}

TEST_F(SceneGroups, TheGroupClockMovesOnlyItsOwnRecords) {
  bmf_scene_s bmf = Parse(GroupScene({"Car_body", "Tree", "RedCar"}, {}, {}));
  CScene scene;
  scene.Create(bmf, 0);
  scene.AddTime(0.f);
  CSceneGroup group;
  group.Create("cars", &scene, "Car");
  group.AddTime(0.25f);
  group.AddTime(0.25f);
  EXPECT_FLOAT_EQ(group.time, 0.5f);
  EXPECT_EQ(scene.time, 0.f) << "the scene's clock is its own";
  EXPECT_FLOAT_EQ(scene.meshes[0]->anim.matrix._41, 5.f);
  EXPECT_FLOAT_EQ(scene.meshes[1]->anim.matrix._41, 100.f) << "not in the group: stays at the scene's time 0";
  EXPECT_FLOAT_EQ(scene.meshes[2]->anim.matrix._41, 205.f);
  // Drawing the whole scene moves every node back to the scene's own time.
  scene.AddTime(0.1f);
  EXPECT_FLOAT_EQ(scene.meshes[0]->anim.matrix._41, 1.f);
  EXPECT_FLOAT_EQ(group.time, 0.5f);
}

TEST_F(SceneGroups, WithoutASceneOrWithIndicesTheSceneLostNothingBreaks) {
  CSceneGroup empty;
  empty.Create("none", nullptr, "Car");  // a group declared before its scene was loaded
  EXPECT_EQ(empty.Select(nullptr, ""), 0);
  empty.AddTime(1.f);
  EXPECT_FLOAT_EQ(empty.time, 1.f);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  Mark();
  EXPECT_EQ(empty.Render(), 0);
  EXPECT_TRUE(Draws().empty());

  // The group was made over a scene of three records of each kind; the scene it points at now has one.
  bmf_scene_s big = Parse(GroupScene({"a1", "a2", "a3"}, {"a1", "a2", "a3"}, {"a1", "a2", "a3"}));
  bmf_scene_s small = Parse(GroupScene({"a1"}, {"a1"}, {"a1"}));
  CScene before, after;
  before.Create(big, 0);
  after.Create(small, 0);
  CSceneGroup group;
  group.Create("a", &before, "a");
  ASSERT_EQ(group.meshes.Count(), 3);
  group.scene = &after;
  group.AddTime(0.5f);
  EXPECT_FLOAT_EQ(after.meshes[0]->anim.matrix._41, 5.f);
  Mark();
  group.Render();
  dev_->EndScene();
  EXPECT_EQ(Draws(), (Strings{"faces=1"}));
  EXPECT_EQ(Journal("d3d:SetLight").size(), 1u);
}

TEST_F(SceneGroups, AGroupEntryDrawsTheGroupAloneAndAdvancesItOncePerFrame) {
  bmf_scene_s bmf = Parse(GroupScene({"Ship_hull", "Rock", "Ship_mast"}, {"Ship_light", "sun"}, {"Ship_cam"}));
  CScene scene;
  scene.Create(bmf, 0);
  CSceneGroup group;
  group.Create("ship", &scene, "Ship");
  CSceneGroup* slot = &group;
  G_CRenderLayer layer;
  RQ_AddSceneGroup(&layer, &slot);
  g_frame_time = 0.25f;
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  Mark();
  layer.Render(0, 0, 1);
  EXPECT_EQ(Draws(), (Strings{"faces=1", "faces=3"}));
  const Strings views = Journal("d3d:SetTransform 2");
  EXPECT_EQ(std::count(views.begin(), views.end(), "d3d:SetTransform 2"), 1) << "the group's camera";
  EXPECT_EQ(Journal("d3d:SetLight").size(), 1u) << "the group's light only";
  EXPECT_FLOAT_EQ(group.time, 0.25f);
  EXPECT_FLOAT_EQ(scene.meshes[2]->anim.matrix._41, 202.5f);
  layer.Render(0, 0, 0);  // a later render of the frame draws, without advancing
  dev_->EndScene();
  EXPECT_FLOAT_EQ(group.time, 0.25f);
  EXPECT_EQ(Draws().size(), 4u);
}

}  // namespace
