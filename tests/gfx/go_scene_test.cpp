// Game objects with scene meshes: an object falling onto a mesh reports the contact and bounces; an
// object's mesh is drawn through its layer and leaves it with the object.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/s_file.h"
#include "base/engine_host.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/pipeline_fixture.h"
#include "support/bmf_writer.h"
#include "app/resources/res_mngr.h"
#include "app/world/GO_list.h"
#include "app/script/LuaF_go.h"
#include "platform/text.h"

namespace {

class GoScene : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    // A scene "ground" with a 4 x 4 floor at y = 0 facing up.
    dir_.Write("ground.bmf", testsupport::FloorSceneBmf());
    ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
    DeclareScene("ground", u"ground.bmf");
    luaF_GO_Open(Script());
    luaF_GoL_Open(Script());
    GO_Objects().SetInputTurn([] {});
  }
  void TearDown() override {
    GO_Objects().DeleteAll();
    GO_Objects().ClearChecks();
    GO_Objects().SetInputTurn(nullptr);
    g_renderLayerList.LayerClearAll();
    G_ResourceTable().DeleteAll();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    PipelineTest::TearDown();
  }
  // Declares and loads a scene by name.
  void DeclareScene(const char* name, const WCHAR* file) {
    ASSERT_NE(G_ResourceTable().AddScene(name, file, 0), 0u);
    ASSERT_EQ(G_ResourceTable().LoadDeviceObjects(), 0);
  }
  CGameObject* Obj(const char* global) {
    lua_getglobal(Script(), global);
    // Scripts hold handles: the object a handle names while it is in the world, else none.
    CGameObject* o = GO_Objects().FromHandle(lua_touserdata(Script(), -1));
    lua_pop(Script(), 1);
    return o;
  }
  testsupport::TempDir dir_;
};

TEST_F(GoScene, AFallingObjectLandsOnAMeshAndTheScriptGetsTheContact) {
  Run("hits = 0\n"
      "function landed(t1, t2) hits = hits + 1; c = uc_obj_coll; return 0 end\n"
      "_GoL.SetCollideCheckFunc({{funct = 'landed', kind = 1}})\n"
      "floor = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor', collision = 'bmesh'},\n"
      "                    g = {collide = 1, collide_with = 1, object = 1}})\n"
      "ball = _GO.Create({o = {collision = 'bsphere', move = 'ph'}, g = {collide = 1, collide_with = 1, object = 1}})\n"
      "_GO.Set(ball, 0, 0.5); _GO.SetPosAll(ball, 0.5, 3, 0.25); _GO.SetVelPhiAll(ball, 0, -5, 0)");
  ASSERT_NE(Obj("floor"), nullptr);
  ASSERT_NE(Obj("ball"), nullptr);
  g_frame_time = 1.f / 60.f;
  float lowest = 10.f;
  for (int i = 0; i < 60; ++i) {
    Run("_GoL.FrameMove(1)");
    lowest = std::min(lowest, Obj("ball")->bounding.vObjectCenter.y);
  }
  EXPECT_EQ(Num("hits"), 1);
  EXPECT_NEAR(Num("c.cn_y"), 1, 1e-5);
  EXPECT_NEAR(Num("c.cp_y"), 0, 1e-5);
  EXPECT_NEAR(Num("c.cp_x"), 0.5, 0.05);
  EXPECT_NEAR(Num("c.cp_z"), 0.25, 0.05);
  // It never sank into the floor and went back up.
  EXPECT_GE(lowest, 0.5f - 1e-3f);
  EXPECT_GT(Obj("ball")->nxt->velocity.y, 4.f);
  EXPECT_GT(Obj("ball")->bounding.vObjectCenter.y, 1.f);
}

// Wherever a body's place comes from (the place it was made at, its rigid-body position, or both),
// every contact with the floor leaves its centre one radius above the contact point, straight over
// it, and bounces it straight back up: the place it was made at neither moves it at a contact nor
// gives the contact a lever that spins it.
TEST_F(GoScene, ABodyLandsOnAMeshWhereverItsPlaceWasGiven) {
  struct Case {
    const char* create;
    const char* place;
  } cases[] = {
      {"_GO.Create(-1.5, 2, 1.5, d)", ""},
      {"_GO.Create(d)", "_GO.SetPosAll(ball, -1.5, 2, 1.5)"},
      {"_GO.Create(-1, 1, 0, d)", "_GO.SetPosAll(ball, -0.5, 1, 1.5)"},
      // Under a parent that stands at x = -1 and doubles what it holds.
      {"_GO.Create(-0.25, 1, 0.75, {o = {collision = 'bsphere', move = 'ph', parent = holder}, g = d.g})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    Run(std::string("contacts, ys, dts = {}, {}, {}\n"
                    // The frame function runs before each move: it sees where the last one left the ball.
                    "function track(o, t, dt) local x, y, z = _GO.GetPos(o); ys[#ys + 1] = y; dts[#ys] = dt; return 0 end\n"
                    "function landed(t1, t2)\n"
                    "  local x, y, z = _GO.GetPos(ball)\n"
                    "  local k = uc_obj_coll\n"
                    "  local vx, vy, vz = _GO.GetVelPhi(ball)\n"
                    "  contacts[#contacts + 1] = {x = x, y = y, z = z, cx = k.cp_x, cy = k.cp_y, cz = k.cp_z,\n"
                    "                             vx = vx, vy = vy, vz = vz, after = #ys}\n"
                    "  return 0\n"
                    "end\n"
                    "_GoL.SetCollideCheckFunc({{funct = 'landed', kind = 1}})\n"
                    "floor = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor', collision = 'bmesh'},\n"
                    "                    g = {collide = 1, collide_with = 1, object = 1}})\n"
                    "d = {o = {collision = 'bsphere', move = 'ph'}, g = {collide = 1, collide_with = 1, object = 1, f = 'track'}}\n"
                    "holder = _GO.Create({})\n"
                    "_GO.Set(holder, 50, {p = {x = -1, y = 0, z = 0}, s = {x = 2, y = 2, z = 2}}); _GO.FrameMove(holder, 0)\n"
                    "ball = ") +
        c.create + "\n" + c.place + "\n_GO.Set(ball, 0, 0.5); _GO.SetVelPhiAll(ball, 0, -5, 0)");
    g_frame_time = 1.f / 60.f;
    // Three landings: after each bounce the ball is sent down again.
    for (int landing = 1; landing <= 3; ++landing) {
      for (int i = 0; i < 60 && Num("#contacts") < landing; ++i) {
        Run("_GoL.FrameMove(1)");
        ASSERT_GE(Obj("ball")->bounding.vObjectCenter.y, 0.5f - 1e-3f) << "sank into the floor";
      }
      ASSERT_EQ(Num("#contacts"), landing);
      const std::string at = "contacts[" + std::to_string(landing) + "].";
      EXPECT_NEAR(Num(at + "cx"), -1.5, 1e-3);
      EXPECT_NEAR(Num(at + "cy"), 0, 1e-4);
      EXPECT_NEAR(Num(at + "cz"), 1.5, 1e-3);
      EXPECT_NEAR(Num(at + "x"), Num(at + "cx"), 1e-4);
      EXPECT_NEAR(Num(at + "y"), 0.5, 1e-4);
      EXPECT_NEAR(Num(at + "z"), Num(at + "cz"), 1e-4);
      // Straight back up at the speed it came (less the drag of its fall), and not turning.
      EXPECT_NEAR(Num(at + "vy"), 5, 0.01);
      EXPECT_NEAR(Num(at + "vx"), 0, 1e-4);
      EXPECT_NEAR(Num(at + "vz"), 0, 1e-4);
      const D3DXVECTOR3 w = Obj("ball")->nxt->angular_velocity;
      EXPECT_LT(D3DXVec3Length(&w), 1e-4f);
      // It rises from where the contact put it: the next two moves go up alike, the first from 0.5.
      Run("_GoL.FrameMove(1); _GoL.FrameMove(1)");
      const std::string c0 = "ys[" + at + "after + 1]", c1 = "ys[" + at + "after + 2]", c2 = "ys[" + at + "after + 3]";
      EXPECT_NEAR(Num(c0), 0.5, 1e-4);
      EXPECT_NEAR(Num("(" + c1 + " - " + c0 + ") / dts[" + at + "after + 1]"),
                  Num("(" + c2 + " - " + c1 + ") / dts[" + at + "after + 2]"), 1e-2);
      Run("_GO.SetVelPhiAll(ball, 0, -5, 0)");
    }
    Run("_GoL.Destroy()");
  }
}

TEST_F(GoScene, AnObjectsMeshIsDrawnThroughItsLayerAndLeavesWithIt) {
  ASSERT_NE(g_renderLayerList.LayerInsert("objs", 0), 0u);
  Run("a = _GO.Create(0.25, 0.5, 0, {o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor', layer = 'objs', cast = 1}})\n"
      "b = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', layer = 'elsewhere'}})\n"
      "n = _GO.Create({o = {layer = 'objs'}})");
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("objs");
  ASSERT_EQ(layer->Count(), 1);  // the unknown layer and the kind without a mesh add nothing
  // The unknown layer is said once, however many objects name it.
  Run("c = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', layer = 'elsewhere'}})");
  const std::string layerLine = "_GO: layer elsewhere names no render layer; objects of that layer are not drawn\n";
  const std::string said = log_.Text();
  ASSERT_NE(said.find(layerLine), std::string::npos) << said;
  EXPECT_EQ(said.find(layerLine, said.find(layerLine) + 1), std::string::npos) << said;
  CGameObject* a = Obj("a");
  const RQ_entry_s& e = layer->entries[0];
  EXPECT_EQ(e.id, a->entry_id);
  EXPECT_EQ(e.type, RQT_scene_mesh);
  EXPECT_EQ(RQ_SceneMeshEntry::Slot(e), a->kd.scene_slot);
  EXPECT_EQ(RQ_SceneMeshEntry::MeshIndex(e), 0);
  EXPECT_EQ(RQ_SceneMeshEntry::ShadowPass(e), 1);
  EXPECT_EQ(e.world, &a->world);
  EXPECT_EQ(e.obj_data, &a->colour);
  EXPECT_EQ(e.bounding, &a->bounding);
  EXPECT_EQ(a->world._42, 0.5f);
  EXPECT_EQ(a->bounding.vObjectCenter, D3DXVECTOR3(0.25f, 0.5f, 0));  // the mesh's sphere moved along
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
  Mark();
  layer->Render(0, 0, 1);
  g_d3d_device->EndScene();
  EXPECT_EQ(Journal({"d3dx:Mesh.DrawSubset"}), (std::vector<std::string>{"d3dx:Mesh.DrawSubset 0 faces=2"}));
  // Removed: its entry leaves the layer at the next frame move.
  Run("_GoL.RemoveObj(a)");
  EXPECT_EQ(layer->Count(), 1);
  Run("_GoL.FrameMove(0)");
  EXPECT_EQ(layer->Count(), 0);
  // The radius of a scene-mesh object set by hand holds until the object moves: the line says so, once.
  Run("s = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor'}})");
  const float meshRadius = Obj("s")->bounding.fObjectRadius;
  log_.Mark();
  Run("_GO.Set(s, 0, 7) _GO.Set(s, 0, 8)");
  EXPECT_EQ(Obj("s")->bounding.fObjectRadius, 8.f);
  const std::string setLine = "_GO.Set: id 0 on a scene-mesh object holds only until it next moves";
  const std::string setSaid = log_.Text();
  ASSERT_NE(setSaid.find(setLine), std::string::npos) << setSaid;
  EXPECT_EQ(setSaid.find(setLine, setSaid.find(setLine) + 1), std::string::npos) << setSaid;
  Run("_GO.SetPosAll(s, 1, 0, 0) _GoL.FrameMove(0.01)");
  EXPECT_NEAR(Obj("s")->bounding.fObjectRadius, meshRadius, 1e-4f);
  // A sub-mesh that the scene does not have: logged, nothing made.
  EXPECT_EQ(Num("_GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'roof'}}) == nil and 1 or 0"), 1);
  EXPECT_TRUE(log_.Contains("Sub Mesh Not found roof"));
}

// Group mode: one object for every member mesh of a scene group that exists and shows, each handed
// to ucObjCreate with its mesh name; the call itself hands back a null light userdata.
TEST_F(GoScene, GroupModeMakesAnObjectForEveryShownMemberMesh) {
  testsupport::BmfWriter w;
  const char* names[] = {"wall_a", "wall_b", "floor", "wall_c", "wall_d"};
  for (uint32_t i = 0; i < 5; ++i) {
    bmf_object_block_s o{};
    o.id = i + 1;
    o.scale = {1, 1, 1};
    const float x = float(i);
    o.main = w.Mesh(D3DFVF_XYZ, 12, {x, 0, 0, x, 1, 0, x + 1, 0, 0}, {0, 1, 2}, {});
    w.Object(o, names[i], {0});
  }
  w.End();
  dir_.Write("blocks.bmf", w.Str());
  DeclareScene("blocks", u"blocks.bmf");
  ASSERT_NE(G_ResourceTable().AddSceneGroup("walls", "blocks", "wall"), 0u);
  ASSERT_EQ(G_ResourceTable().LoadDeviceObjects(), 0);
  CScene* scene = *RES_SceneSlot("blocks");
  ASSERT_NE(scene, nullptr);
  scene->meshes[scene->FindMeshIdx("wall_b")]->hidden = 1;
  Run("made_text = ''\n"
      "function ucObjCreate(obj, name) made_text = made_text .. name .. '=' .. _GO.GetTableNum(obj) .. ' ' end\n"
      "r = _GO.Create({o = {type = 'group_at_once', mesh = 'blocks', sub = 'walls', lu = 1}})");
  lua_getglobal(Script(), "made_text");
  EXPECT_STREQ(lua_tostring(Script(), -1), "wall_a=1 wall_c=2 wall_d=3 ");
  lua_pop(Script(), 1);
  lua_getglobal(Script(), "r");
  EXPECT_TRUE(lua_islightuserdata(Script(), -1));
  EXPECT_EQ(lua_touserdata(Script(), -1), nullptr);
  lua_pop(Script(), 1);
  EXPECT_EQ(GO_Objects().Active().size(), 3u);

  // An unknown group makes nothing and says so.
  log_.Mark();
  Run("r2 = _GO.Create({o = {type = 'group_at_once', mesh = 'blocks', sub = 'towers', lu = 1}})");
  EXPECT_TRUE(log_.Contains("SCENE Group towers NOT FOUND \n"));
  EXPECT_EQ(GO_Objects().Active().size(), 3u);
}

// Objects with move = "an" on the meshes of a chain of nodes stand where their nodes do every frame:
// a node moved between frames moves every object below it, and so does a node moved by a script that
// an object's frame function calls, for the objects that move after it.
TEST_F(GoScene, AnimatedObjectsOnAChainFollowEveryNodeAboveThem) {
  testsupport::BmfWriter w;
  for (uint32_t i = 0; i < 4; ++i) {
    bmf_object_block_s o{};
    o.id = i + 1;
    o.parent = i;  // the node before; none for the first
    o.position = {0, 1, 0};
    o.scale = {1, 1, 1};
    o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 1, 2}, {});
    w.Object(o, "link" + std::to_string(i), {0});
  }
  w.End();
  dir_.Write("chain.bmf", w.Str());
  DeclareScene("chain", u"chain.bmf");
  static CScene* scene = nullptr;
  scene = *RES_SceneSlot("chain");
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->MeshCount(), 4);
  lua_register(Script(), "LiftRoot", [](lua_State*) -> int {
    scene->meshes[0]->local._42 += 10.f;
    return 0;
  });
  Run("lift_now = 0\n"
      "function lift(o) if lift_now == 1 then LiftRoot() end return 0 end\n"
      "objs = {}\n"
      "for i = 0, 3 do\n"
      "  local g = nil\n"
      "  if i == 1 then g = {f = 'lift'} end\n"
      "  objs[i] = _GO.Create({o = {type = 'scene_mesh', mesh = 'chain', sub = 'link' .. i, move = 'an'}, g = g})\n"
      "end");
  std::vector<CGameObject*> objs;
  for (int i = 0; i < 4; ++i) {
    lua_getglobal(Script(), "objs");
    lua_rawgeti(Script(), -1, i);
    objs.push_back(GO_Objects().FromHandle(lua_touserdata(Script(), -1)));
    lua_pop(Script(), 2);
    ASSERT_NE(objs.back(), nullptr) << i;
  }
  const auto heights = [&] {
    std::vector<float> h;
    for (CGameObject* o : objs) h.push_back(o->world._42);
    return h;
  };
  Run("_GoL.FrameMove(0)");
  EXPECT_EQ(heights(), (std::vector<float>{1, 2, 3, 4}));
  scene->meshes[0]->local._42 = 5.f;  // the root moves between frames
  Run("_GoL.FrameMove(0)");
  EXPECT_EQ(heights(), (std::vector<float>{5, 6, 7, 8}));
  // The second object's frame function lifts the root after that object moved: the objects after
  // it stand on the lifted root in the same frame.
  Run("lift_now = 1; _GoL.FrameMove(0); lift_now = 0");
  EXPECT_EQ(heights(), (std::vector<float>{5, 6, 17, 18}));
  Run("_GoL.FrameMove(0)");
  EXPECT_EQ(heights(), (std::vector<float>{15, 16, 17, 18}));
  scene = nullptr;
}

// An object's matrix handed out by _GO.Get 58 names the matrix of that object's stay in the world:
// once the object is removed and its place goes to a new object, the queue refuses the old value
// instead of reading the new object's matrix.
TEST_F(GoScene, AMatrixOfARemovedObjectIsNotQueuedAsTheNewObjectsMatrix) {
  Run("_Gfx.LayerInsert({{name = 'M'}}) _Gfx.LayerSetActive('M')\n"
      "a = _GO.Create({}) old = _GO.Get(a, 58)\n"
      "entry = _Gfx.AddSetWorld(old)");
  CGameObject* first = Obj("a");
  ASSERT_NE(first, nullptr);
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("M");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->Count(), 1);
  EXPECT_EQ(RQ_TransformEntry::Matrix(layer->entries[0]), &first->local);
  Run("_GoL.RemoveObj(a) _GoL.FrameMove(0) c = _GO.Create({}) _GO.Set(c, 60, 7, 8, 9)");
  ASSERT_EQ(Obj("c"), first) << "the new object takes the removed one's place";
  log_.Mark();
  Run("n = _Gfx.AddSetWorld(old) r = _Gfx.SetObjMatrix(entry, old)");
  EXPECT_EQ(layer->Count(), 1);
  EXPECT_TRUE(log_.Contains("_Gfx.AddSetProjection/AddSetWorld: argument 1 is the matrix of an object that left "
                            "the world\n")) << log_.Text();
  EXPECT_TRUE(log_.Contains("_Gfx.SetObjMatrix: argument 2 is the matrix of an object that left the world\n"));
  lua_getglobal(Script(), "r");
  EXPECT_EQ(lua_tonumber(Script(), -1), 1.0);
  lua_pop(Script(), 1);
  // The new object's own matrix value works.
  Run("_Gfx.AddSetWorld(_GO.Get(c, 58))");
  ASSERT_EQ(layer->Count(), 2);
  EXPECT_EQ(RQ_TransformEntry::Matrix(layer->entries[1]), &first->local);
}

}  // namespace
