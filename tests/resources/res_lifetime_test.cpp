// Lifetimes around the resource tables: textures that materials, bump maps and particle systems hold
// when their load group is deleted; loads whose loading-screen and recording callbacks delete what
// is being loaded, start loads of their own or lose the device; scene groups deleted by the
// callbacks of the game objects made from them.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/s_file.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/pipeline_fixture.h"
#include "support/bmf_writer.h"
#include "app/world/GO_list.h"
#include "app/world/GO_object.h"
#include "app/script/LuaF_gfx.h"
#include "app/script/LuaF_gfxmat.h"
#include "app/script/LuaF_go.h"
#include "app/script/LuaF_sys.h"
#include "app/script/LuaF_ud.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"

namespace {

using testsupport::BmfWriter;

// A scene of one triangle mesh "hull" whose material names `diffuse` and, when given, `bump`.
std::string TexturedScene(const std::string& diffuse, const std::string& bump) {
  BmfWriter w;
  bmf_material_block_s m{};
  m.id = 50;
  m.material.diffuse = {1, 1, 1, 1};
  m.bump = bump.empty() ? 0.f : 1.f;
  std::vector<std::pair<std::string, std::string>> maps = {{"_NamE_", "skin"}, {"_DiifF_mAp_", diffuse}};
  if (!bump.empty()) maps.push_back({"_Bump_MaP_", bump});
  w.Material(m, maps);
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0});
  w.Object(o, "hull", {50});
  w.End();
  return w.Str();
}

// Script helpers: Advance(s) moves the clock (so every loading-screen tick draws a frame), Lose()
// loses the device in a way the next frame can reset.
int luaT_Advance(lua_State* L) {
  plat::ClockAdvance(lua_tonumber(L, 1));
  return 0;
}
int luaT_Lose(lua_State*) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  plat::d3d::LoseDevice(device);
  plat::d3d::MakeDeviceResettable(device);
  return 0;
}

class ResLifetime : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
    dir_.Write("wall.bmp", testsupport::WriteBmp32(4, 4, std::vector<uint32_t>(16, 0xFF808080u)));
    dir_.Write("rock.bmp", testsupport::WriteBmp32(4, 4, std::vector<uint32_t>(16, 0xFF406080u)));
    dir_.Write("room.bmf", TexturedScene("wall.bmp", ""));
    dir_.Write("cave.bmf", TexturedScene("rock.bmp", "rock.bmp"));
    g_gfx_detail.mesh_detail = 1;
    g_res_window = {0, -1};
    G_LoadingScreenReset();
    lua_State* L = Script();
    luaF_Sys_Open(L);
    lua_register(L, "Advance", luaT_Advance);
    lua_register(L, "Lose", luaT_Lose);
    device_ = DXUTGetD3DDevice();
    objects_ = Held();
  }
  void TearDown() override {
    G_LoadingScreenReset();
    g_renderLayerList.LayerClearAll();
    MatMapClear();
    G_ResourceTable().DeleteAll();
    G_TextureTable().DeleteAll();
    // Everything the tables made is gone again: nothing was made twice and left behind.
    if (device_ == DXUTGetD3DDevice() && !HasFailure()) {
      EXPECT_EQ(Held(), objects_) << "device objects left behind";
    }
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    PipelineTest::TearDown();
  }
  // Draws one layer holding the scene (with an override material when given) and returns the
  // draws that reached the device.
  std::vector<std::string> DrawScene(const char* scene, CMeshMaterial* material = nullptr) {
    G_CRenderLayer layer;
    layer.SetObjMaterialEx(RQ_AddScene(&layer, RES_SceneSlot(scene)), material);
    G_target_ctx_s ctx{};
    ctx.materialEx = material;
    g_renderer.ctx = &ctx;
    EXPECT_EQ(g_d3d_device->BeginScene(), D3D_OK);
    Mark();
    layer.Render(0, 0, 1);
    g_d3d_device->EndScene();
    g_renderer.ctx = nullptr;
    return Journal({"d3dx:Mesh.DrawSubset"});
  }
  // Device objects somebody holds a reference to (the device keeps the last drawn buffers bound
  // without one).
  size_t Held() const {
    size_t n = 0;
    for (const std::string& o : plat::d3d::LiveResources(device_))
      if (o.size() < 7 || o.compare(o.size() - 7, 7, " refs=0") != 0) ++n;
    return n;
  }
  // A script global's light userdata.
  template <class T>
  T* Global(const char* name) {
    lua_getglobal(Script(), name);
    auto* p = static_cast<T*>(lua_touserdata(Script(), -1));
    lua_pop(Script(), 1);
    return p;
  }
  static CMeshMaterial* SceneMaterial(const char* scene) {
    CScene** slot = RES_SceneSlot(scene);
    return slot && *slot && (*slot)->materials.Count() > 0 ? (*slot)->materials[0] : nullptr;
  }
  IDirect3DDevice9* device_ = nullptr;
  size_t objects_ = 0;
  testsupport::TempDir dir_;
};

// ---- textures of a deleted group ---------------------------------------------------------------

TEST_F(ResLifetime, ASceneDrawsNoTextureOnceTheGroupOfItsTextureIsDeleted) {
  Run("_Sys.Res_SetId(1) _Sys.Res_SetTexture{name = 'wall.bmp', file = 'wall.bmp'} _Sys.Res_Load()\n"
      "_Sys.Res_SetId(0) _Sys.Res_SetScene{name = 'room', file = 'room.bmf'} _Sys.Res_Load()");
  CMeshMaterial* m = SceneMaterial("room");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->textures[0], G_TextureTable().GetObj("wall.bmp", false)) << "the scene took the other group's texture";
  ASSERT_NE(m->textures[0]->texture, nullptr);
  Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
  EXPECT_EQ(G_TextureTable().Find("wall.bmp", false), nullptr);
  EXPECT_EQ(DrawScene("room"), (std::vector<std::string>{"d3dx:Mesh.DrawSubset 0 faces=1"}));
  EXPECT_EQ(m->textures[0]->texture, nullptr) << "a deleted texture draws as no texture";
  EXPECT_EQ(m->textures[0]->groups.Count(), 0);
}

TEST_F(ResLifetime, AnExtendedMaterialDrawsNoTextureOnceTheGroupOfItsMapIsDeleted) {
  Run("_Sys.Res_SetId(1) _Sys.Res_SetTexture{name = 'wall.bmp', file = 'wall.bmp'} _Sys.Res_Load()\n"
      "_Sys.Res_SetId(0) _Sys.Res_SetScene{name = 'room', file = 'room.bmf'} _Sys.Res_Load()\n"
      "mat = _Gfx.MaterialExCreate({map_diffuse = 'wall.bmp'})\n"
      "named = _Gfx.MaterialExCreate({name = 'plaster', map_diffuse = 'wall.bmp'})");
  auto* m = Global<CMeshMaterial>("mat");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->textures[0], nullptr);
  Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
  for (CMeshMaterial* material : {m, MatMapFind("plaster")}) {
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(DrawScene("room", material).size(), 1u);
    EXPECT_EQ(material->textures[0]->texture, nullptr);
  }
}

TEST_F(ResLifetime, ABumpMapMadeFromADeletedDiffuseTextureFailsAtTheNextReset) {
  // The bump map names the diffuse file: it becomes "rock_normal", made from the diffuse texture of
  // group 1 when there is no such file.
  Run("_Sys.Res_SetId(1) _Sys.Res_SetTexture{name = 'rock.bmp', file = 'rock.bmp'} _Sys.Res_Load()\n"
      "_Sys.Res_SetId(0) _Sys.Res_SetScene{name = 'cave', file = 'cave.bmf'} _Sys.Res_Load()");
  CMeshMaterial* m = SceneMaterial("cave");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->textures[1], nullptr);
  ASSERT_NE(m->textures[1]->texture, nullptr) << "the normal map of the diffuse texture";
  Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
  log_.Mark();
  G_ResourceTable().OnLostDevice();
  G_ResourceTable().OnResetDevice();
  m = SceneMaterial("cave");  // the scene is made again at the reset
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->textures[1], nullptr);
  EXPECT_EQ(m->textures[1]->texture, nullptr);
  EXPECT_TRUE(log_.Contains("res can't load texture")) << log_.Text();
  EXPECT_EQ(DrawScene("cave").size(), 1u);
}

// ---- materials of a closed state -------------------------------------------------------------------

TEST_F(ResLifetime, ANamelessMaterialMadeInASecondStateIsStillDrawnAfterThatStateCloses) {
  Run("_Sys.Res_SetTexture{name = 'wall.bmp', file = 'wall.bmp'}\n"
      "_Sys.Res_SetScene{name = 'room', file = 'room.bmf'} _Sys.Res_Load()");
  ASSERT_TRUE(LUA_Open(0));
  luaF_Gfx_Open(CurrentLuaState());
  Run("spark = _Gfx.MaterialExCreate({map_diffuse = 'wall.bmp'})");
  auto* m = Global<CMeshMaterial>("spark");
  ASSERT_NE(m, nullptr);
  // Queued, as _Gfx.AddObjSceneMesh queues it, in a layer that outlives the state.
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("kept");
  if (!layer) {
    ASSERT_NE(g_renderLayerList.LayerInsert("kept", 0), 0u);
    layer = g_renderLayerList.FindLayer("kept");
  }
  layer->SetObjMaterialEx(RQ_AddScene(layer, RES_SceneSlot("room")), m);
  CloseCurrentLuaState();
  EXPECT_EQ(SCR_Gfx_NamelessMaterials(), 1) << "kept until the program ends";
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
  Mark();
  layer->Render(0, 0, 1);
  g_d3d_device->EndScene();
  g_renderer.ctx = nullptr;
  EXPECT_EQ(Journal({"d3dx:Mesh.DrawSubset"}).size(), 1u);
  EXPECT_NE(m->textures[0]->texture, nullptr);
  EXPECT_EQ(Num("1"), 1.0) << "the first state is current again";
}

// ---- callbacks inside a load ---------------------------------------------------------------------

// Group 1: two textures, a scene with a textured material, a scene whose bump map is made from its
// diffuse texture, a state block and a mesh; the loading screen draws at every tick.
class LoadCallbacks : public ResLifetime {
 protected:
  void SetUp() override {
    ResLifetime::SetUp();
    if (HasFatalFailure()) return;
    Run("recorded = 0; ticks = 0; at = -1; action = nil\n"
        "function rec() recorded = recorded + 1 if action == 'rec' then _Sys.Res_SetId(1) _Sys.Res_Delete() end end\n"
        "function ucLoadingScreenInfoClear() end\n"
        "function ucLoadingScreenInfo()\n"
        "  ticks = ticks + 1; Advance(1)\n"
        "  if ticks ~= at then return end\n"
        "  if action == 'delete' then _Sys.Res_SetId(1) _Sys.Res_Delete()\n"
        "  elseif action == 'load' then _Sys.Res_Load()\n"
        "  elseif action == 'lose' then Lose()\n"
        "  elseif action == 'drop2' then _Sys.Res_SetId(2) _Sys.Res_Delete() _Sys.Res_SetId(1) end\n"
        "end\n"
        "function declare()\n"
        "  _Sys.Res_SetId(1)\n"
        "  _Sys.Res_SetTexture{name = 'wall.bmp', file = 'wall.bmp'}\n"
        "  _Sys.Res_SetScene{name = 'room', file = 'room.bmf'}\n"
        "  _Sys.Res_SetTexture{name = 'rock.bmp', file = 'rock.bmp'}\n"
        "  _Sys.Res_SetScene{name = 'cave', file = 'cave.bmf'}\n"
        "  _Sys.Res_SetStateBlock{name = 'sb', lua_function = 'rec'}\n"
        "  _Sys.Res_SetMesh('rock', 'rock', 1)\n"
        "end");
    // Frames present, so the framework notices a lost device.
    Run("_Gfx.TargetAdd({type = 'present'})");
    G_LoadingScreenInfoState(1);
    // The ticks a whole load of the group makes.
    Run("Advance(1) declare() _Sys.Res_Load() _Sys.Res_SetId(1) _Sys.Res_Delete()");
    ticks_ = int(Num("ticks"));
    ASSERT_GE(ticks_, 4);
  }
  // The group as one whole load makes it: the scene built once, drawn once; deleting it leaves no
  // device object behind.
  void ExpectMadeOnceThenDelete() {
    CScene** scene = RES_SceneSlot("room");
    ASSERT_TRUE(scene && *scene);
    EXPECT_EQ((*scene)->MeshCount(), 1);
    EXPECT_EQ(DrawScene("room").size(), 1u);
    Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
    EXPECT_EQ(Held(), objects_);
  }
  // Runs one load of a fresh group 1 with `action` at tick `at`.
  void LoadWith(const char* action, int at) {
    Run(std::string("ticks = 0; recorded = 0; action = '") + action + "'; at = " + std::to_string(at));
    Run("Advance(1) declare() _Sys.Res_SetId(1) _Sys.Res_Load()");
  }
  int ticks_ = 0;
};

TEST_F(LoadCallbacks, TheLoadingScreenDeletingTheGroupBeingLoadedEndsNothingEarlyAndFreesEverything) {
  for (int at = 1; at <= ticks_; ++at) {
    SCOPED_TRACE(at);
    LoadWith("delete", at);
    // Whatever was made before and after the deletion went with the group. (A scene material built
    // after the deletion declares its texture again, in group 1: a second deletion takes it.)
    EXPECT_EQ(G_ResourceTable().Count(), 0);
    Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
    EXPECT_EQ(G_TextureTable().Count(), 0);
    EXPECT_EQ(Held(), objects_);
  }
}

TEST_F(LoadCallbacks, AStateBlockWhoseRecordingDeletesItsOwnGroupIsFreedWithIt) {
  LoadWith("rec", -1);
  EXPECT_EQ(Num("recorded"), 1.0);
  EXPECT_EQ(G_ResourceTable().Find("sb"), nullptr);
  EXPECT_EQ(G_ResourceTable().Count(), 0);
  EXPECT_EQ(Held(), objects_);
}

TEST_F(LoadCallbacks, ALoadStartedFromTheLoadingScreenBuildsNothingTwice) {
  for (int at = 1; at <= ticks_; ++at) {
    SCOPED_TRACE(at);
    LoadWith("load", at);
    EXPECT_EQ(Num("recorded"), 1.0);
    ExpectMadeOnceThenDelete();
  }
}

// Records declared before the group being loaded leave the table from the loading screen: every
// record of the group moves to another place of the indices in the middle of the walk, and each is
// still found and made once.
TEST_F(LoadCallbacks, RecordsLeavingBeforeTheGroupBeingLoadedMoveNothingOfItOutOfTheLoad) {
  for (int at = 1; at <= ticks_; ++at) {
    SCOPED_TRACE(at);
    Run("_Sys.Res_SetId(2) _Sys.Res_SetMesh('early1', 'rock', 1) _Sys.Res_SetMesh('early2', 'rock', 1)");
    LoadWith("drop2", at);
    EXPECT_EQ(G_ResourceTable().Find("early1"), nullptr);
    EXPECT_EQ(Num("recorded"), 1.0);
    ExpectMadeOnceThenDelete();
  }
}

TEST_F(LoadCallbacks, ADeviceLostDuringALoadIsResetAfterTheLoadWithEveryObjectMadeOnce) {
  for (int at = 1; at + 1 <= ticks_; ++at) {
    SCOPED_TRACE(at);
    Mark();
    LoadWith("lose", at);
    EXPECT_TRUE(Journal({"cb:OnResetDevice"}).empty()) << "the reset waits until the load returns";
    EXPECT_EQ(Num("recorded"), 1.0);
    Frame();  // the lost device is reset: every group is released and made again
    Frame();
    EXPECT_EQ(Journal({"cb:OnResetDevice"}).size(), 1u);
    EXPECT_EQ(Num("recorded"), 2.0);
    ExpectMadeOnceThenDelete();
  }
}

// ---- game objects of a scene group ----------------------------------------------------------------

TEST_F(ResLifetime, ObjectsMadeAGroupAtATimeStopWhenTheirCallbackDeletesTheGroup) {
  dir_.Write("fleet.bmf", [] {
    BmfWriter w;
    bmf_object_block_s o{};
    o.scale = {1, 1, 1};
    o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
    for (uint32_t i = 1; i <= 4; ++i) {
      o.id = i;
      w.Object(o, "ship" + std::to_string(i), {0});
    }
    w.End();
    return w.Str();
  }());
  luaF_GO_Open(Script());
  GO_Objects().SetInputTurn([] {});
  Run("made = 0\n"
      "function ucObjCreate(o, name) made = made + 1 if made == 2 then _Sys.Res_SetId(3) _Sys.Res_Delete() end end\n"
      "_Sys.Res_SetId(2) _Sys.Res_SetScene{name = 'fleet', file = 'fleet.bmf'} _Sys.Res_Load()\n"
      "_Sys.Res_SetId(3) _Sys.Res_SetSceneGroup('ships', 'fleet', 'ship') _Sys.Res_Load()\n"
      "_GO.Create({o = {type = 'group_at_once', mesh = 'fleet', sub = 'ships'}})");
  EXPECT_EQ(Num("made"), 2.0) << "the objects after the deletion are not made";
  EXPECT_EQ(RES_SceneGroupSlot("ships"), nullptr);
  GO_Objects().DeleteAll();
  GO_Objects().SetInputTurn(nullptr);
}

// ---- particle templates and systems ----------------------------------------------------------------

TEST_F(ResLifetime, ParticleTemplatesAndRunningSystemsKeepNoDeletedTexture) {
  luaF_UD_Open(Script());
  luaF_GO_Open(Script());
  luaF_GoL_Open(Script());
  GO_Objects().SetInputTurn([] {});
  ASSERT_NE(g_renderLayerList.LayerInsert("objs", 0), 0u);
  g_particleManager.Clear();
  g_particleManager.Init(0, 0);
  g_particleManager.Init(8, 100);
  Run("_Sys.Res_SetId(1)\n"
      "_Sys.Res_SetTexture{name = 'sparks', file = 'wall.bmp', uv_whxy = {{{0.5, 0.5, 0, 0}, {0.5, 0.5, 0.5, 0}}}}\n"
      "_Sys.Res_Load()\n"
      "fx = _UD.ParticleCreateTab({type = 'continuous', texture = 'sparks',\n"
      "  emit_per_sec = {value_start = {10, 0}}, speed = {value_start = {0, 0}}, size = {value_start = {0.1, 0}},\n"
      "  anim_frame = {value_start = {1, 0}}})\n"
      "p = _GO.Create({p = {s = fx}, o = {layer = 'objs'}})");
  g_frame_time = 0.1f;
  Run("_GoL.FrameMove(0)");
  CGameObject* p = GO_Objects().FromHandle(Global<void>("p"));  // scripts hold handles
  ASSERT_NE(p, nullptr);
  G_CParticleSystem* s = g_particleManager.System(p->kd.particle_idx);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->texture, nullptr);
  ASSERT_GT(s->VertexCount(), 0);
  EXPECT_FLOAT_EQ(s->vertices.back().left, 0.5f) << "the second frame of the group";
  Run("_Sys.Res_SetId(1) _Sys.Res_Delete()");
  // The running system and one started from the template afterwards draw without a texture: every
  // particle shows the whole quad.
  Run("_GoL.FrameMove(0) q = _GO.Create({p = {s = fx}, o = {layer = 'objs'}}) _GoL.FrameMove(0) _GoL.FrameMove(0)");
  EXPECT_EQ(s->texture->groups.Count(), 0);
  ASSERT_GT(s->VertexCount(), 0);
  EXPECT_FLOAT_EQ(s->vertices.back().left, 0.f);
  EXPECT_FLOAT_EQ(s->vertices.back().right, 1.f);
  GO_Objects().DeleteAll();
  GO_Objects().SetInputTurn(nullptr);
}

}  // namespace
