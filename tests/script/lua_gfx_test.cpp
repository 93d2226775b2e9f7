// The script libraries _Gfx (render pipeline) and _GfxSb, called from Lua: what each queue builder
// appends, the layer, order, target and fade functions, the HDR switches, and the device-state calls.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/LUA_newstate.h"
#include "base/LUA_state.h"
#include "platform/d3d9/config.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_textureTable.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "app/resources/res_mngr.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_renderTarget.h"
#include "support/mesh_scene_fixture.h"
#include "support/pipeline_fixture.h"
#include "app/script/LuaF_ud.h"
#include "app/world/GO_list.h"
#include "app/world/GO_object.h"
#include "app/script/LuaF_io.h"
#include "app/shell/app_callbacks.h"
#include "support/lua_eval.h"
#include "support/reused_address.h"

namespace {

using Strings = std::vector<std::string>;

class LuaGfx : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    lua_State* L = Script();
    // The blocks the queue reads are the script's own: of _UD, and one extended material.
    luaF_UD_Open(L);
    Run("m1 = _UD.MatrixCreate() m2 = _UD.MatrixCreate() eye = _UD.Vec3Create(1, 2, 3) light = _UD.LightCreate()"
        " dmat = _UD.MaterialCreate() rect = _UD.FloatTabCreate(6) mat = _Gfx.MaterialExCreate()");
    // Memory the engine never gave out.
    lua_pushlightuserdata(L, foreign_);
    lua_setglobal(L, "foreign");
    Run("_Gfx.LayerInsert({{name = 'L', sort_type = 'asc'}}); _Gfx.LayerSetActive('L')");
    // Texts and scales of text entries are script blocks.
    Run("tx = _UD.StringCreate('hello') sc = _UD.FloatCreate() _UD.FloatWrite(sc, 2)");
    m1_ = Global("m1");
    m2_ = Global("m2");
    eye_ = Global("eye");
    light_ = Global("light");
    dmat_ = Global("dmat");
    rect_ = Global("rect");
    mat_ = static_cast<CMeshMaterial*>(Global("mat"));
  }
  void* Global(const char* name) {
    lua_getglobal(Script(), name);
    void* p = testsupport::ScriptPointerAt(Script(), -1);
    lua_pop(Script(), 1);
    return p;
  }
  static G_CRenderLayer* Layer() { return g_renderLayerList.FindLayer("L"); }
  // A builder call of _Gfx that must give 0 and log why.
  void ExpectRefused(const char* call, const char* logged) {
    log_.Mark();
    EXPECT_EQ(Num(std::string("_Gfx.") + call), 0.0) << call;
    EXPECT_TRUE(log_.Contains(logged)) << call << "\n" << log_.Text();
  }
  static const RQ_entry_s& Last() { return Layer()->entries[Layer()->Count() - 1]; }
  // Runs a builder call that must append one entry and push its id.
  void Appends(const std::string& call) {
    const int before = Layer()->Count();
    const double id = Num(call);
    EXPECT_EQ(Layer()->Count(), before + 1) << call;
    EXPECT_EQ(id, double(RQ_LastEntryId())) << call;
  }

  void* m1_ = nullptr;
  void* m2_ = nullptr;
  void* eye_ = nullptr;
  void* light_ = nullptr;
  void* dmat_ = nullptr;
  void* rect_ = nullptr;
  CMeshMaterial* mat_ = nullptr;
  char foreign_[64] = "hello";
  testsupport::TempDir dir_;
};

TEST_F(LuaGfx, EachQueueBuilderAppendsItsEntryAndReturnsItsId) {
  CMeshMaterial* mat = mat_;
  const struct Case {
    const char* call;
    int32_t type;
    std::function<void(const RQ_entry_s&)> check;
  } cases[] = {
      {"AddTexturesNull()", RQT_textures_null, nullptr},
      {"AddAllLightsClear()", RQT_lights_clear, nullptr},
      {"AddDbgTexts()", RQT_dbg_texts, nullptr},
      {"AddSceneHdrToSurf()", RQT_hdr_to_surf, nullptr},
      {"AddMaterial(dmat)", RQT_material, [&](const RQ_entry_s& e) { EXPECT_EQ(RQ_MaterialEntry::Material(e), dmat_); }},
      {"AddLight(1, 2, 3, light)", RQT_light,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_LightEntry::Flags(e) & 0xFFFF, 0x0101u);
         EXPECT_EQ(RQ_LightEntry::Light(e), light_);
       }},
      {"AddClearScreen(1, 4278190080, 1, 1.0, 0, 7, rect)", RQT_clear_screen,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_ClearScreenEntry::Flags(e), 3u);  // target and depth only
         EXPECT_EQ(RQ_ClearScreenEntry::Colour(e), 0xFF000000u);
         EXPECT_EQ(RQ_ClearScreenEntry::Depth(e), 1.0f);
         EXPECT_EQ(RQ_ClearScreenEntry::Stencil(e), 7u);
         EXPECT_EQ(RQ_ClearScreenEntry::Rect(e), rect_);
       }},
      {"AddClearScreen(0.5, -16777216, 0, 0.25, 2, 1, rect, 8)", RQT_clear_screen,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_ClearScreenEntry::Flags(e), 4u);  // 0.5 truncates to 0
         EXPECT_EQ(RQ_ClearScreenEntry::Colour(e), 0xFF000000u);
         EXPECT_EQ(RQ_ClearScreenEntry::Rect(e), nullptr);  // the rectangle counts only with exactly seven arguments
       }},
      {"AddSceneBegin(1)", RQT_scene_begin, [](const RQ_entry_s& e) { EXPECT_EQ(RQ_SceneStepEntry::Hdr(e), 1); }},
      {"AddSceneEnd(0)", RQT_scene_end, [](const RQ_entry_s& e) { EXPECT_EQ(RQ_SceneStepEntry::Hdr(e), 0); }},
      {"AddCamera(m1, eye, 2, 9)", RQT_transform,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_TransformEntry::State(e), 2u);
         EXPECT_EQ(RQ_TransformEntry::Matrix(e), m1_);
         EXPECT_EQ(RQ_TransformEntry::Eye(e), eye_);
         EXPECT_EQ(RQ_TransformEntry::CameraLight(e), 2);
         EXPECT_EQ(RQ_TransformEntry::Fourth(e), 9);
       }},
      {"AddCamera(m2)", RQT_transform,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_TransformEntry::Matrix(e), m2_);
         EXPECT_EQ(RQ_TransformEntry::Eye(e), nullptr);  // no eye: later sorts use the z rule
         EXPECT_EQ(RQ_TransformEntry::CameraLight(e), 0);
         EXPECT_EQ(RQ_TransformEntry::Fourth(e), 0);
       }},
      {"AddCamera(m1, eye)", RQT_transform,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_TransformEntry::Eye(e), eye_);
         EXPECT_EQ(RQ_TransformEntry::CameraLight(e), 0);
       }},
      {"AddSetProjection(m2)", RQT_transform,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_TransformEntry::State(e), 3u);
         EXPECT_EQ(RQ_TransformEntry::Matrix(e), m2_);
       }},
      {"AddSetWorld(m1)", RQT_transform, [](const RQ_entry_s& e) { EXPECT_EQ(RQ_TransformEntry::State(e), 256u); }},
      {"AddSetViewPort(1, 2, 300, 200.9, 0.25, 0.75)", RQT_viewport,
       [](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).X, 1u);
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).Y, 2u);
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).Width, 300u);
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).Height, 200u);
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).MinZ, 0.25f);
         EXPECT_EQ(RQ_ViewportEntry::Viewport(e).MaxZ, 0.75f);
       }},
      {"AddSetViewPortAuto(5, 6, 7, 8, 0, 1)", RQT_viewport, [](const RQ_entry_s& e) { EXPECT_EQ(RQ_ViewportEntry::Viewport(e).Height, 8u); }},
      {"AddFog(5, 1, 4286611584, 3, 2, 10.5, 100, 0.25)", RQT_fog,
       [](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_FogEntry::Fog(e).enable, 1);
         EXPECT_EQ(RQ_FogEntry::Fog(e).table, 1);
         EXPECT_EQ(RQ_FogEntry::Fog(e).colour, 0xFF808080u);
         EXPECT_EQ(RQ_FogEntry::Fog(e).mode, 3);
         EXPECT_EQ(RQ_FogEntry::Fog(e).range, 1);
         EXPECT_EQ(RQ_FogEntry::Fog(e).start, 10.5f);
         EXPECT_EQ(RQ_FogEntry::Fog(e).end, 100.0f);
         EXPECT_EQ(RQ_FogEntry::Fog(e).density, 0.25f);
       }},
      {"AddObjParticle(-1, m1, mat)", RQT_particle,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_ParticleEntry::System(e), -1);
         EXPECT_EQ(e.world, m1_);
         EXPECT_EQ(e.material, mat);
       }},
      {"AddObjSprite(m2, mat)", RQT_sprite,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_PlaneEntry::Plane(e), &g_primSprite);
         EXPECT_EQ(e.world, m2_);
         EXPECT_EQ(e.material, mat);
         EXPECT_EQ(e.obj_data, nullptr);
       }},
      // A builder leaves the fields it does not use as the previous one left them.
      {"AddTexturesNull()", RQT_textures_null, [&](const RQ_entry_s& e) { EXPECT_EQ(e.world, m2_); }},
      {"AddObjPlane(m1)", RQT_plane,
       [&](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_PlaneEntry::Plane(e), &g_primPlane);
         EXPECT_EQ(e.material, nullptr);
       }},
      {"AddStateBlock(27, 1)", RQT_render_state,
       [](const RQ_entry_s& e) {
         EXPECT_EQ(RQ_RenderStateEntry::State(e), 27u);
         EXPECT_EQ(RQ_RenderStateEntry::Value(e), 1u);
       }},
  };
  for (const Case& c : cases) {
    const int before = Layer()->Count();
    const double id = Num(std::string("_Gfx.") + c.call);
    ASSERT_EQ(Layer()->Count(), before + 1) << c.call;
    EXPECT_EQ(id, double(RQ_LastEntryId())) << c.call;
    EXPECT_EQ(Last().id, RQ_LastEntryId()) << c.call;
    EXPECT_EQ(Last().type, c.type) << c.call;
    if (c.check) {
      SCOPED_TRACE(c.call);
      c.check(Last());
    }
  }
  // AddLight's three numbers change nothing.
  Num("_Gfx.AddLight(0, 0, 0, light)");
  RQ_entry_s a = Layer()->entries[Layer()->Count() - 1];
  Num("_Gfx.AddLight(1, 2, 3, light)");
  RQ_entry_s b = Last();
  a.id = b.id = 0;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(LuaGfx, ResourceBuildersFindTheirRecordsOrAppendNothing) {
  // Records of the real table; "ship" holds a real scene of five meshes "mesh_0" .. "mesh_4" (the
  // record owns it from here).
  CScene* loaded = rqtest::MakeMeshScene(5);
  ASSERT_NE(loaded, nullptr);
  SYS_CResource& table = G_ResourceTable();
  ASSERT_NE(table.AddScene("ship", u"ship.bmf", 0), 0u);
  ASSERT_NE(table.AddScene("later", u"later.bmf", 0), 0u);
  ASSERT_NE(table.AddSceneGroup("fleet", "later", ""), 0u);
  ASSERT_NE(table.AddFont("ab", "font", u"later", 1, 0), 0u);
  CScene*& sceneSlot = table.Find("ship")->obj->scene;
  sceneSlot = loaded;
  CSceneGroup*& groupSlot = table.Find("fleet")->obj->scene_group;
  CMeshFont*& fontSlot = table.Find("font")->obj->font;

  Appends("_Gfx.AddObjSprite(m1, mat)");  // leaves a world and a material
  Appends("_Gfx.AddObjScene('ship')");
  EXPECT_EQ(Last().type, RQT_scene);
  EXPECT_EQ(RQ_SceneEntry::Slot(Last()), &sceneSlot);
  EXPECT_EQ(Last().world, nullptr);
  EXPECT_EQ(Last().material, nullptr);
  Appends("_Gfx.AddObjSceneGroup('fleet')");
  EXPECT_EQ(Last().type, RQT_scene_group);
  EXPECT_EQ(RQ_SceneGroupEntry::Slot(Last()), &groupSlot);

  Num("_Gfx.AddObjSprite(m1, mat)");
  Appends("_Gfx.AddObjSceneMesh('ship', 'mesh_4', m2)");
  EXPECT_EQ(Last().type, RQT_scene_mesh);
  EXPECT_EQ(RQ_SceneMeshEntry::Slot(Last()), &sceneSlot);
  EXPECT_EQ(RQ_SceneMeshEntry::MeshIndex(Last()), 4);
  EXPECT_EQ(RQ_SceneMeshEntry::ShadowPass(Last()), 0);
  EXPECT_EQ(Last().world, m2_);
  EXPECT_EQ(Last().material, mat_);  // not given: kept
  EXPECT_EQ(Last().bounding, nullptr);
  Num("_Gfx.AddObjSceneMesh('ship', 'mesh_4', m2, nil)");
  EXPECT_EQ(Last().material, nullptr);  // given (as nothing)

  Appends("_Gfx.AddObjWrite(tx, 'font', 2, m1, sc, mat)");
  EXPECT_EQ(Last().type, RQT_write);
  EXPECT_EQ(RQ_WriteEntry::Text(Last()), Global("tx"));
  EXPECT_EQ(RQ_WriteEntry::Font(Last()), &fontSlot);
  EXPECT_EQ(RQ_WriteEntry::Alignment(Last()), 2);
  EXPECT_EQ(RQ_WriteEntry::Scale(Last()), Global("sc"));
  EXPECT_EQ(Last().world, m1_);

  const int count = Layer()->Count();
  for (const char* call : {"AddObjScene('nothing')", "AddObjScene(nil)", "AddObjScene(m1)", "AddObjSceneGroup('ship')",
                           "AddObjSceneMesh('ship', 'deck', m1)", "AddObjSceneMesh('later', 'mesh_4', m1)",
                           "AddObjSceneMesh('nothing', 'mesh_4', m1)", "AddObjWrite(tx, 'nothing', 0, m1)",
                           "AddObjWrite(tx, nil, 0, m1)"})
    EXPECT_EQ(Num(std::string("_Gfx.") + call), 0.0) << call;
  EXPECT_EQ(Layer()->Count(), count);

  // A mesh the scene lacks, or a scene not loaded, is said once for each scene and mesh: a layer
  // refilled every frame does not repeat it.
  log_.Mark();
  for (int i = 0; i < 3; ++i) {
    Num("_Gfx.AddObjSceneMesh('ship', 'hull_x', m1)");
    Num("_Gfx.AddObjSceneMesh('later', 'hull_x', m1)");
  }
  const std::string text = log_.Text();
  for (const char* line : {"_Gfx.AddObjSceneMesh: scene ship has no mesh named hull_x; nothing queued\n",
                           "_Gfx.AddObjSceneMesh: scene later is not loaded; nothing queued\n"}) {
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << text;
  }
}

TEST_F(LuaGfx, TextEntriesTakeOnlyStringBlocksAndKeepThemUntilTheLayerIsCleared) {
  ASSERT_NE(G_ResourceTable().AddFont("ab", "font", u"later", 1, 0), 0u);
  // The font reads the text up to its terminator at every draw: a block without one, a foreign
  // pointer or a scale that is no block of floats is refused and nothing is appended.
  Run("f4 = _UD.FloatCreate() _UD.FloatWrite(f4, 1e30) m = _UD.MatrixCreate()");
  const int count = Layer()->Count();
  const struct Case {
    const char* call;
    const char* logged;
  } refused[] = {
      {"AddObjWrite(f4, 'font', 0, m)", "_Gfx.AddObjWrite text: argument 1 is a block of kind Float"},
      {"AddObjWrite(foreign, 'font', 0, m)", "_Gfx.AddObjWrite text: argument 1 is not a block of _UD"},
      {"AddObjWrite(m, 'font', 0, m)", "argument 1 is a block of kind Matrix"},
      {"AddObjWrite(tx, 'font', 0, m, tx)", "_Gfx.AddObjWrite scale: argument 5 is a block of kind String"},
      {"AddObjWrite(tx, 'font', 0, m, foreign)", "_Gfx.AddObjWrite scale: argument 5 is not a block of _UD"},
  };
  for (const Case& c : refused) ExpectRefused(c.call, c.logged);
  EXPECT_EQ(Layer()->Count(), count);
  // The float views never take the terminator away from a string.
  log_.Mark();
  Run("_UD.FloatTabWrite(tx, 1, 1e30) _UD.FloatTabSet(tx, 1, 1) _UD.FloatWrite(tx, 1)");
  EXPECT_TRUE(log_.Contains("_UD.FloatTabWrite: argument 1 is a block of kind String"));
  EXPECT_STREQ(static_cast<const char*>(Global("tx")), "hello");

  // A text queued and then destroyed by the script stays readable until the layer is cleared.
  Appends("_Gfx.AddObjWrite(tx, 'font', 0, m, sc)");
  const void* text = RQ_WriteEntry::Text(Last());
  const int kept = LUA_BlockKeptCount();
  Run("_UD.Destroy(tx) _UD.Destroy(sc) again = _UD.StringCreate('other')");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 2);
  EXPECT_NE(Global("again"), text);
  EXPECT_STREQ(RQ_WriteEntry::Text(Last()), "hello");
  EXPECT_EQ(*RQ_WriteEntry::Scale(Last()), 2.f);
  Run("_Gfx.LayerClear()");
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST_F(LuaGfx, QueuedEntriesKeepTheScriptsBlocksUntilTheLayerIsCleared) {
  // Blocks of a second state that ends while its entries are queued, and blocks destroyed at once.
  Run("w = _UD.MatrixCreatePos(1, 2, 3) e = _UD.Vec3Create(4, 5, 6) l = _UD.LightCreate() d = _UD.MaterialCreate()"
      " r = _UD.FloatTabCreate(6)");
  const int kept = LUA_BlockKeptCount();
  Appends("_Gfx.AddCamera(w, e)");
  Appends("_Gfx.AddObjSprite(w)");
  Appends("_Gfx.AddLight(1, 2, 3, l)");
  Appends("_Gfx.AddMaterial(d)");
  Appends("_Gfx.AddClearScreen(1, 0, 1, 1.0, 0, 0, r)");
  Run("_UD.Destroy(w) _UD.Destroy(e) _UD.Destroy(l) _UD.Destroy(d) _UD.Destroy(r)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 5);
  const RQ_entry_s& camera = Layer()->entries[Layer()->Count() - 5];
  EXPECT_EQ(RQ_TransformEntry::Matrix(camera)->_42, 2.f);
  EXPECT_EQ(RQ_TransformEntry::Eye(camera)->z, 6.f);
  Run("_Gfx.LayerClear()");
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

// The world, view and eye builders hold a block from the moment they check it: a call refused after
// that (a later argument does not fit) must let it go again, and one that appends must keep it.
TEST_F(LuaGfx, TheMatrixAndEyeBuildersHoldWhatTheyQueueAndNothingOfWhatTheyRefuse) {
  Run("w = _UD.MatrixCreatePos(1, 2, 3) e = _UD.Vec3Create(4, 5, 6)");
  std::memset(lua_newuserdata(Script(), sizeof(D3DXMATRIX)), 0, sizeof(D3DXMATRIX));  // a script's own memory
  lua_setglobal(Script(), "full");
  const int kept = LUA_BlockKeptCount();
  const int count = Layer()->Count();
  const struct Case {
    const char* call;
    const char* logged;
  } refused[] = {
      {"AddCamera(w, w)", "_Gfx.AddCamera eye: argument 2 is a block of kind Matrix"},
      {"AddCamera(w, foreign)", "_Gfx.AddCamera eye: argument 2 is not a block of _UD or _Io\n"},
      {"AddCamera(e, e)", "_Gfx.AddCamera: argument 1 is a block of kind Vec3"},
      {"AddObjSprite(w, foreign)", "_Gfx.AddObjSprite: argument 2 is not an extended material of the engine"},
      {"AddObjPlane(w, e)", "_Gfx.AddObjPlane: argument 2 is a block of _UD, not an extended material"},
      {"AddObjParticle(0, w, foreign)", "_Gfx.AddObjParticle: argument 3 is not an extended material of the engine"},
      {"AddObjSprite(full)", "_Gfx.AddObjSprite world: argument 1 is not a block of _UD or _Io nor an object's matrix"},
      {"AddCamera(w, full)", "_Gfx.AddCamera eye: argument 2 is not a block of _UD or _Io\n"},
  };
  for (const Case& c : refused) ExpectRefused(c.call, c.logged);
  EXPECT_EQ(Layer()->Count(), count);
  Run("_UD.Destroy(w) _UD.Destroy(e)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept);  // gone at once: nothing held them

  Run("w = _UD.MatrixCreatePos(1, 2, 3) e = _UD.Vec3Create(4, 5, 6)");
  Appends("_Gfx.AddSetWorld(w)");
  Appends("_Gfx.AddSetProjection(w)");
  Appends("_Gfx.AddObjSprite(w)");
  Appends("_Gfx.AddObjPlane(w, mat)");
  Appends("_Gfx.AddObjParticle(0, w)");
  Appends("_Gfx.AddCamera(w, e)");
  Appends("_Gfx.AddCamera(nil, e)");  // no view: the eye alone
  Run("_UD.Destroy(w) _UD.Destroy(e)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 2);
  for (int k = Layer()->Count() - 7; k < Layer()->Count() - 1; ++k) {
    const RQ_entry_s& e = Layer()->entries[k];
    const void* world = e.type == RQT_transform ? RQ_TransformEntry::Matrix(e) : e.world;
    EXPECT_EQ(static_cast<const D3DXMATRIX*>(world)->_42, 2.f) << k;
  }
  EXPECT_EQ(RQ_TransformEntry::Eye(Last())->z, 6.f);
  Run("_Gfx.LayerClear()");
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

// A block destroyed and the next one made at its very address (as a release build's allocator does):
// the destroyed one's value is refused, not queued as the new block.
TEST_F(LuaGfx, ADestroyedBlockIsRefusedWhenAnotherIsMadeAtItsAddress) {
  testsupport::ReusedAddressScope reuse;
  Run("old = _UD.FloatTabCreate(6) _UD.Destroy(old) new = _UD.FloatTabCreate(6)");
  ASSERT_EQ(Global("new"), testsupport::ReusedAddress::Slot());
  const int count = Layer()->Count();
  ExpectRefused("AddClearScreen(1, 0, 1, 1.0, 0, 0, old)",
                "_Gfx.AddClearScreen rectangle: argument 7 is a block of _UD already destroyed\n");
  ExpectRefused("AddSetWorld(old)", "_Gfx.AddSetProjection/AddSetWorld: argument 1 is a block of _UD already destroyed\n");
  EXPECT_EQ(Layer()->Count(), count);
  Appends("_Gfx.AddClearScreen(1, 0, 1, 1.0, 0, 0, new)");
  Run("_Gfx.LayerClear() _UD.Destroy(new)");
}

// The queue reads what it is handed at every draw, long after the call: it takes only memory it can
// keep or that never goes (blocks of _UD and _Io, which it holds; an object's matrix). An address the
// engine cannot vouch for, such as a block already destroyed, would be read freed at the next frame.
TEST_F(LuaGfx, PointersTheEngineCannotKeepAreNotQueued) {
  const std::string blockFile = dir_.Write("m.bin", std::string(64, '\0'));
  const std::string smallFile = dir_.Write("s.bin", "abc");
  luaF_Io_Open(Script());
  Run("gone = _UD.MatrixCreate() _UD.Destroy(gone)"
      " _, io = _Io.FileLoadRaw('" + blockFile + "') _, small = _Io.FileLoadRaw('" + smallFile + "')"
      " _, closed = _Io.FileLoadRaw('" + blockFile + "') _Io.FileClose(closed)");
  const int count = Layer()->Count();
  const struct Case {
    const char* call;
    const char* logged;
  } refused[] = {
      {"AddObjParticle(0, gone)", "_Gfx.AddObjParticle world: argument 2 is a block of _UD already destroyed\n"},
      {"AddObjSprite(foreign)", "_Gfx.AddObjSprite world: argument 1 is not a block of _UD or _Io nor an object's matrix"},
      {"AddObjSprite(closed)", "_Gfx.AddObjSprite world: argument 1 is a handle of _Io already closed\n"},
      {"AddObjSprite(small)", "_Gfx.AddObjSprite world: block of _Io of 3 bytes where 64 are needed"},
      {"AddCamera(m1, foreign)", "_Gfx.AddCamera eye: argument 2 is not a block of _UD or _Io\n"},
      {"AddLight(1, 2, 3, gone)", "_Gfx.AddLight: argument 4 is a block of _UD already destroyed\n"},
      {"AddClearScreen(1, 0, 1, 1.0, 0, 0, gone)", "_Gfx.AddClearScreen rectangle: argument 7 is a block of _UD already destroyed\n"},
      {"AddMaterial(foreign)", "_Gfx.AddMaterial: argument 1 is not a block of _UD or _Io\n"},
      {"AddClearScreen(1, 0, 1, 1.0, 0, 0, foreign)", "_Gfx.AddClearScreen rectangle: argument 7 is not a block"},
      {"AddObjSprite(m1, foreign)", "_Gfx.AddObjSprite: argument 2 is not an extended material of the engine"},
      {"AddObjParticle(0, m1, io)", "_Gfx.AddObjParticle: argument 3 is not an extended material of the engine"},
  };
  for (const Case& c : refused) ExpectRefused(c.call, c.logged);
  EXPECT_EQ(Layer()->Count(), count);
  const double id = Num("_Gfx.AddObjSprite(m1)");
  EXPECT_EQ(Num("_Gfx.SetObjMatrix(" + std::to_string(id) + ", gone)"), 1.0);
  EXPECT_EQ(Num("_Gfx.SetObjMaterialEx(" + std::to_string(id) + ", foreign)"), 1.0);
  EXPECT_EQ(Last().world, m1_);
  EXPECT_EQ(Last().material, nullptr);

  // A block of _Io is held like a block of _UD: closed while queued, it is still there to draw.
  const int handles = LUA_IoLiveHandles();
  Appends("_Gfx.AddObjSprite(io)");
  const void* io = Last().world;
  Run("_Io.FileClose(io)");
  EXPECT_EQ(LUA_IoLiveHandles(), handles - 1);
  EXPECT_EQ(static_cast<const D3DXMATRIX*>(io)->_11, 0.f);  // readable (the sanitizer build checks)
  Run("_Gfx.LayerClear()");

  // An object's local matrix, by the value _GO.Get(o, 58) gives while the object is in the world:
  // objects are pooled, never freed while the engine runs.
  CGameObject* o = GO_Objects().NewObject();
  GO_Objects().AddActive(o);
  lua_pushlightuserdata(Script(), GO_Objects().MatrixHandle(o));
  lua_setglobal(Script(), "objm");
  lua_pushlightuserdata(Script(), &o->local);
  lua_setglobal(Script(), "address");
  Appends("_Gfx.AddObjSprite(objm)");
  EXPECT_EQ(Last().world, &o->local);
  EXPECT_EQ(Num("_Gfx.AddObjSprite(address)"), 0.0);  // the matrix's address is no value of the engine
  EXPECT_EQ(Num("_Gfx.AddLight(1, 2, 3, objm)"), 0.0);  // and only as a matrix
  Run("_Gfx.LayerClear()");
  GO_Objects().RemoveAll();
}

TEST_F(LuaGfx, BlocksOfUdOfAnotherKindOrTooSmallAreNotQueued) {
  // The queue reads a world matrix, an eye, a light, a material and a rectangle at draw time: a block
  // of _UD must be of that kind and size. Other memory is taken as before (m1 is the test's own).
  Run("f = _UD.FloatCreate() v = _UD.Vec3Create(1, 2, 3) t = _UD.ParticleCreateTab({}) m = _UD.MatrixCreate()");
  const int count = Layer()->Count();
  const struct Case {
    const char* call;
    const char* logged;
  } refused[] = {
      {"AddObjSprite(f)", "_Gfx.AddObjSprite world: argument 1 is a block of kind Float"},
      {"AddObjParticle(0, v)", "_Gfx.AddObjParticle world: argument 2 is a block of kind Vec3"},
      {"AddCamera(t)", "_Gfx.AddCamera: argument 1 is a block of kind particle template"},
      {"AddCamera(m, m)", "_Gfx.AddCamera eye: argument 2 is a block of kind Matrix"},
      {"AddSetProjection(v)", "argument 1 is a block of kind Vec3"},
      {"AddLight(1, 2, 3, v)", "_Gfx.AddLight: argument 4 is a block of kind Vec3"},
      {"AddMaterial(m)", "_Gfx.AddMaterial: argument 1 is a block of kind Matrix"},
      {"AddClearScreen(1, 0, 1, 1.0, 0, 0, f)", "_Gfx.AddClearScreen rectangle: block of 4 bytes where 24 are needed"},
      {"AddObjSprite(m1, m)", "_Gfx.AddObjSprite: argument 2 is a block of _UD, not an extended material"},
  };
  for (const Case& c : refused) ExpectRefused(c.call, c.logged);
  EXPECT_EQ(Layer()->Count(), count);
  const double id = Num("_Gfx.AddObjSprite(m1)");
  log_.Mark();
  EXPECT_EQ(Num("_Gfx.SetObjMatrix(" + std::to_string(id) + ", v)"), 1.0);
  EXPECT_TRUE(log_.Contains("_Gfx.SetObjMatrix: argument 2 is a block of kind Vec3"));
  EXPECT_EQ(Num("_Gfx.SetObjMaterialEx(" + std::to_string(id) + ", f)"), 1.0);
  EXPECT_EQ(Last().world, m1_);
}

TEST_F(LuaGfx, SetObjMatrixHoldsTheBlockAnEntryReadsOnceAndLetsAReplacedOneGo) {
  // A persistent entry moved every turn: to the block it already reads, nothing more is held.
  Run("a = _UD.MatrixCreate() id = _Gfx.AddObjSprite(a)");
  const size_t holds = Layer()->held.size();
  Run("for i = 1, 1000 do _Gfx.SetObjMatrix(id, a) end");
  EXPECT_EQ(Layer()->held.size(), holds);
  // A new block every turn, each destroyed by the script while the entry reads it: the layer keeps
  // the one the entry reads and lets the one it replaced go.
  const int kept = LUA_BlockKeptCount();
  Run("for i = 1, 300 do local m = _UD.MatrixCreate() _UD.MatrixSetPos(m, i, 0, 0) _Gfx.SetObjMatrix(id, m) _UD.Destroy(m) end");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  EXPECT_EQ(Layer()->held.size(), holds);
  EXPECT_EQ(Last().world->_41, 300.f);  // still readable (the sanitizer build checks)
  // Two entries moved to one block hold it once; it goes with the last entry that leaves it.
  Run("b = _UD.MatrixCreate() id2 = _Gfx.AddObjSprite(a) _Gfx.SetObjMatrix(id, b) _Gfx.SetObjMatrix(id2, b) _UD.Destroy(b)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);  // b; the 300th block went when the entry left it
  Run("_Gfx.SetObjMatrix(id, a)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);  // id2 still reads b
  EXPECT_EQ(Layer()->RemoveObj(uint32_t(Num("id2"))), 0);
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
  Run("_Gfx.LayerClear()");
}

TEST_F(LuaGfx, WithoutAResourceTableNamesAreNotFound) {
  log_.Mark();
  EXPECT_EQ(Num("_Gfx.AddObjScene('ship')"), 0.0);
  EXPECT_EQ(Layer()->Count(), 0);
  EXPECT_EQ(log_.Text(), "eRR::Can't find resource! [name:ship]\n");
}

TEST_F(LuaGfx, WithoutAnActiveLayerNothingIsAppended) {
  Num("_Gfx.AddTexturesNull()");
  const uint32_t id = RQ_LastEntryId();
  EXPECT_EQ(Num("_Gfx.SetObjMatrix(" + std::to_string(id) + ", m1)"), 0.0);
  EXPECT_EQ(Layer()->entries[0].world, m1_);
  EXPECT_EQ(Num("_Gfx.SetObjMaterialEx(" + std::to_string(id) + ", mat)"), 0.0);
  EXPECT_EQ(Layer()->entries[0].material, mat_);
  EXPECT_EQ(Num("_Gfx.SetObjMatrix(" + std::to_string(id + 1) + ", m1)"), 1.0);

  EXPECT_EQ(Num("_Gfx.LayerSetActive('missing')"), 1.0);
  for (const char* call : {"AddTexturesNull()", "AddMaterial(dmat)", "AddCamera(m1)", "AddObjSprite(m1)",
                           "AddStateBlock(27, 1)", "AddStateBlock('+zbuffer')", "AddFog(1, 0, 0, 3, 0, 1, 2, 0)",
                           "AddClearScreen(1, 0, 1, 1, 0, 0)", "LayerClear()"})
    EXPECT_EQ(Num(std::string("_Gfx.") + call), 0.0) << call;
  EXPECT_EQ(Num("_GfxSb.AddStateBlock('x')"), 0.0);
  EXPECT_EQ(Num("_Gfx.SetObjMatrix(" + std::to_string(id) + ", m2)"), 1.0);
  EXPECT_EQ(Layer()->entries[0].world, m1_);
  EXPECT_EQ(RQ_LastEntryId(), id);
  // Removing the active layer leaves no active layer either.
  Run("_Gfx.LayerSetActive('L'); _Gfx.LayerRemove('L')");
  EXPECT_EQ(Num("_Gfx.AddTexturesNull()"), 0.0);
}

TEST_F(LuaGfx, AddStateBlockQueuesOneStateWithItsValueOrWhatANamedPresetSets) {
  const struct Case {
    const char* args;
    bool lastIdPushed;  // else 0
    std::vector<std::pair<uint32_t, uint32_t>> states;  // (type-9 state, value); (0, id) for a type-10 preset
  } cases[] = {
      {"27, 1", true, {{27, 1}}},
      {"154, 5, 7", true, {{154, 5}}},
      {"7", true, {{7, 0}}},
      {"'27', '1'", true, {{27, 1}}},
      // Texts that read as numbers in any of their forms take the numeric form.
      {"' 27', 1", true, {{27, 1}}},
      {"'+7'", true, {{7, 0}}},
      {"'0x1B', 1", true, {{27, 1}}},
      {"'.5e1', 1", true, {{5, 1}}},
      {"'inf', 1", true, {{0xFFFFFFFFu, 1}}},
      {"'+alphablend'", true, {{27, 1}}},
      {"'+lights'", true, {{137, 1}, {139, 0xFFFFFFFF}}},
      {"'-zbuffer', '+specular'", true, {{7, 0}, {142, 1}, {29, 1}}},
      {"'default'", true, {{0, SB_default}}},
      {"'my+transparent'", true, {{0, SB_plus_transparent}}},
      {"'nothing'", false, {}},
      {"'-lights', 'nothing'", false, {{137, 0}}},
      {"", false, {}},
      {"{}", false, {}},
  };
  for (const Case& c : cases) {
    Run("_Gfx.LayerClear('L')");
    const double id = Num(std::string("_Gfx.AddStateBlock(") + c.args + ")");
    EXPECT_EQ(id, c.lastIdPushed ? double(RQ_LastEntryId()) : 0.0) << c.args;
    ASSERT_EQ(Layer()->Count(), int(c.states.size())) << c.args;
    for (size_t i = 0; i < c.states.size(); ++i) {
      const RQ_entry_s& e = Layer()->entries[int(i)];
      if (c.states[i].first == 0) {
        EXPECT_EQ(e.type, RQT_state_block_res) << c.args;
        EXPECT_EQ(RQ_StateBlockEntry::Slot(e), g_stateblocks.BlockSlot(int32_t(c.states[i].second))) << c.args;
      } else {
        EXPECT_EQ(e.type, RQT_render_state) << c.args;
        EXPECT_EQ(RQ_RenderStateEntry::State(e), c.states[i].first) << c.args;
        EXPECT_EQ(RQ_RenderStateEntry::Value(e), c.states[i].second) << c.args;
      }
    }
  }
  // The third word of the numeric form, and the log lines of the failures.
  Run("_Gfx.LayerClear('L')");
  Num("_Gfx.AddStateBlock(154, 5, 7)");
  EXPECT_EQ(RQ_RenderStateEntry::Third(Last()), 7u);
  log_.Mark();
  Num("_Gfx.AddStateBlock('nothing')");
  Num("_Gfx.AddStateBlock()");
  EXPECT_EQ(log_.Text(), "eRR:State block 'nothing' not defined \nState Block Error\n");
}

TEST_F(LuaGfx, QueuedPresetsTakeEffectWhenTheLayerRuns) {
  // Alpha blending on through a preset name, culling through a state and its value.
  Run("_Gfx.AddStateBlock('+alphablend'); _Gfx.AddStateBlock(22, 1); _Gfx.AddStateBlock('-transparent')");
  g_d3d_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  Layer()->Render(0, 0, 1);
  EXPECT_EQ(pltest::RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
  EXPECT_EQ(pltest::RenderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL));     // from the recorded preset
  EXPECT_EQ(pltest::RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));    // "-transparent" came last
}

TEST_F(LuaGfx, ScriptedStateBlocksQueueOnlyRecordedBlocksOfStateBlockRecords) {
  IDirect3DStateBlock9* recorded = reinterpret_cast<IDirect3DStateBlock9*>(uintptr_t(0x5B));
  SYS_CResource& table = G_ResourceTable();
  ASSERT_NE(table.AddStateBlock("recorded", "f"), 0u);
  ASSERT_NE(table.AddStateBlock("empty", "f"), 0u);
  ASSERT_NE(G_TextureTable().Add("texture", nullptr, nullptr, nullptr), 0u);
  // A stand-in block in the record's slot, taken out again before the table is torn down.
  IDirect3DStateBlock9*& recordedSlot = table.Find("recorded")->obj->state_block;
  recordedSlot = recorded;
  const struct Case {
    const char* args;
    int appended;
    bool idPushed;
    const char* log;
  } cases[] = {
      {"'recorded', 'empty'", 1, true, ""},
      {"'empty'", 0, false, ""},
      {"'empty', 'recorded', 'recorded'", 2, true, ""},
      {"'texture'", 0, false, "eRR:state block res >> not found:texture\n"},
      {"'nothing', 'recorded'", 0, false,
       "eRR::Can't find resource! [name:nothing]\neRR:state block res >> not found:nothing\n"},
      {"'recorded', {}", 1, false, "eRR:state block res\n"},
      {"", 0, false, ""},
  };
  for (const Case& c : cases) {
    Run("_Gfx.LayerClear('L')");
    log_.Mark();
    const double id = Num(std::string("_GfxSb.AddStateBlock(") + c.args + ")");
    EXPECT_EQ(Layer()->Count(), c.appended) << c.args;
    EXPECT_EQ(id, c.idPushed ? double(RQ_LastEntryId()) : 0.0) << c.args;
    EXPECT_EQ(log_.Text(), c.log) << c.args;
    for (int i = 0; i < Layer()->Count(); ++i) {
      EXPECT_EQ(Layer()->entries[i].type, RQT_state_block_res);
      EXPECT_EQ(RQ_StateBlockEntry::Slot(Layer()->entries[i]), &recordedSlot);
    }
  }
  recordedSlot = nullptr;
}

TEST_F(LuaGfx, DeviceStatesAreSetAtOnceWithFloatsWhereTheStateTakesOne) {
  Run("_GfxSb.SetRenderState(154, 2.5); _GfxSb.SetRenderState(7, 2.5); _GfxSb.SetRenderState(60, 4278190080)");
  EXPECT_EQ(pltest::RenderState(D3DRS_POINTSIZE), std::bit_cast<DWORD>(2.5f));
  EXPECT_EQ(pltest::RenderState(D3DRS_ZENABLE), 2u);
  EXPECT_EQ(pltest::RenderState(D3DRS_TEXTUREFACTOR), 0xFF000000u);
  Run("_GfxSb.SetTextureStageState(1, 7, 0.5); _GfxSb.SetTextureStageState(1, 23, -1); "
      "_GfxSb.SetTextureStageState(2, 1, 4.9)");
  DWORD v = 0;
  g_d3d_device->GetTextureStageState(1, D3DTSS_BUMPENVMAT00, &v);
  EXPECT_EQ(v, std::bit_cast<DWORD>(0.5f));
  g_d3d_device->GetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, &v);
  EXPECT_EQ(v, std::bit_cast<DWORD>(-1.0f));
  g_d3d_device->GetTextureStageState(2, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, 4u);
  log_.Mark();
  plat::d3d::ForceResult("SetTextureStageState", E_FAIL, 2);
  Run("_GfxSb.SetTextureStageState(0, 22, 1); _GfxSb.SetTextureStageState(0, 1, 1)");
  EXPECT_EQ(log_.Text(), "eRR:SetTextureStageStateF2DW \neRR:SetTextureStageState\n");
}

// A state's value is a 32-bit word by the one rule of every library: taken modulo 2^32 within the
// 64-bit integers, stopping at the nearest end beyond them (NaN 0).
TEST_F(LuaGfx, DeviceStateValuesAreWordsByTheOneRule) {
  const struct {
    const char* number;
    DWORD word;
  } cases[] = {
      {"-16777216", 0xFF000000u},
      {"-1", 0xFFFFFFFFu},
      {"4294967301", 5u},
      {"-1.9", 0xFFFFFFFFu},
      {"0/0", 0u},
      {"1/0", 0xFFFFFFFFu},
      {"-1/0", 0u},
      {"2^63", 0xFFFFFFFFu},
      {"-2^63", 0u},
      {"9.2e18", 0x9D980000u},
      {"-9.2e18", 0x62680000u},
      {"'0x10'", 16u},
  };
  for (const auto& c : cases) {
    Run(std::string("_GfxSb.SetRenderState(60, ") + c.number + ")");
    EXPECT_EQ(pltest::RenderState(D3DRS_TEXTUREFACTOR), c.word) << c.number;
  }
}

TEST_F(LuaGfx, SetTextureTakesATextureANameOrNothing) {
  IDirect3DTexture9* a = nullptr;
  IDirect3DTexture9* b = nullptr;
  ASSERT_EQ(g_d3d_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
  ASSERT_EQ(g_d3d_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
  // Two texture records holding the device textures (as their load would make them).
  for (const char* name : {"floor", "wall"}) {
    CResTexture tmpl;
    tmpl.obj = new G_CTexture();
    ASSERT_NE(G_TextureTable().Add(name, nullptr, &tmpl, nullptr), 0u);
  }
  G_TextureTable().GetObj("floor", true)->texture = a;
  G_TextureTable().GetObj("wall", true)->texture = b;
  a->AddRef();
  b->AddRef();
  lua_pushlightuserdata(Script(), a);
  lua_setglobal(Script(), "tex");
  auto bound = [](DWORD stage) {
    IDirect3DBaseTexture9* t = nullptr;
    g_d3d_device->GetTexture(stage, &t);
    if (t) t->Release();
    return t;
  };
  Run("_GfxSb.SetTexture(0, tex); _GfxSb.SetTexture(1, 'wall'); _GfxSb.SetTexture(2, tex)");
  EXPECT_EQ(bound(0), a);
  EXPECT_EQ(bound(1), b);
  EXPECT_EQ(bound(2), a);
  Run("_GfxSb.SetTexture(0, nil); _GfxSb.SetTexture(1, 'nothing'); _GfxSb.SetTexture(2, 5)");
  EXPECT_EQ(bound(0), nullptr);
  EXPECT_EQ(bound(1), nullptr);  // no such texture: the stage is unset
  EXPECT_EQ(bound(2), nullptr);  // a number names no texture either
  G_TextureTable().DeleteAll();
  a->Release();
  b->Release();
}

// A light userdata that is not a texture the engine gave out is refused with a log line and never
// reaches the device (it used to end the engine).
TEST_F(LuaGfx, SetTextureRefusesPointersThatAreNoTexture) {
  static float notATexture[16] = {};
  lua_pushlightuserdata(Script(), notATexture);
  lua_setglobal(Script(), "bogus");
  Run("_GfxSb.SetTexture(0, bogus)");
  IDirect3DBaseTexture9* t = nullptr;
  g_d3d_device->GetTexture(0, &t);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(log_.Text().find("_GfxSb.SetTexture: not a texture of the engine\n"), std::string::npos);
}

TEST_F(LuaGfx, LayersFromScriptTables) {
  Run("_Gfx.LayerInsert({{name = 'up', sort_type = 'ascending'}, {name = 'down', sort_type = 'desc'}, "
      "{sort_type = 'asc'}, 'skip', {name = 'plain', other = 1}})");
  EXPECT_EQ(g_renderLayerList.Count(), 4);
  EXPECT_EQ(g_renderLayerList.FindLayer("up")->sort_type, RQ_SORT_ASC);
  EXPECT_EQ(g_renderLayerList.FindLayer("down")->sort_type, RQ_SORT_DESC);
  EXPECT_EQ(g_renderLayerList.FindLayer("plain")->sort_type, RQ_SORT_NONE);
  Num("_Gfx.AddTexturesNull()");
  Num("_Gfx.AddTexturesNull()");
  EXPECT_EQ(Num("_Gfx.LayerClear('nothing')"), 1.0);
  EXPECT_EQ(Num("_Gfx.LayerClear()"), 0.0);
  EXPECT_EQ(Layer()->Count(), 0);
  EXPECT_EQ(Num("_Gfx.LayerRemove('nothing')"), 1.0);
  EXPECT_EQ(Num("_Gfx.LayerDbg()"), 0.0);
  // One table: the first description that names an existing layer removes that layer alone.
  EXPECT_EQ(Num("_Gfx.LayerClearAll({{name = 'nothing'}, {name = 'down'}, {name = 'up'}})"), 1.0);
  EXPECT_EQ(g_renderLayerList.Count(), 3);
  EXPECT_EQ(g_renderLayerList.FindLayer("down"), nullptr);
  EXPECT_NE(g_renderLayerList.FindLayer("up"), nullptr);
  EXPECT_EQ(Num("_Gfx.LayerClearAll({{name = 'nothing'}})"), 0.0);
  EXPECT_EQ(Num("_Gfx.LayerClearAll()"), 1.0);
  EXPECT_EQ(g_renderLayerList.Count(), 0);
}

TEST_F(LuaGfx, OrdersFromScriptTables) {
  Run("_Gfx.LayerInsert({{name = 'a'}, {name = 'b'}})");
  const double first = Num("_Gfx.OrderListAdd('first')");
  EXPECT_EQ(first, double(G_RenderOrderLastListId()));
  Run("_Gfx.OrderInsert({{name = 'L', reverse_sort = 'true', render = 'false', clear = 1}, {name = 'a'}, "
      "{name = 'missing'}, {reverse_sort = 'true'}})");
  G_CRenderOrder* order = g_render.ActiveOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Count(), 2);
  EXPECT_EQ(order->FindOptions("L")->reverse_sort, 1);
  EXPECT_EQ(order->FindOptions("L")->render, 0);
  EXPECT_EQ(order->FindOptions("a")->reverse_sort, 0);
  EXPECT_EQ(order->FindOptions("a")->render, 1);
  // OrderSet changes only the options it is given; the layer keeps its one place and its queue.
  Num("_Gfx.AddTexturesNull()");
  Run("_Gfx.OrderSet({{name = 'L', render = 'yes'}, {name = 'a', reverse_sort = 'true'}, {name = 'b'}})");
  EXPECT_EQ(order->Count(), 2);
  EXPECT_EQ(Layer()->Count(), 1);
  EXPECT_EQ(order->FindOptions("L")->reverse_sort, 1);
  EXPECT_EQ(order->FindOptions("L")->render, 1);
  EXPECT_EQ(order->FindOptions("a")->reverse_sort, 1);
  EXPECT_EQ(order->FindOptions("b"), nullptr);
  // The count of descriptions whose layer was not removed.
  EXPECT_EQ(Num("_Gfx.OrderRemove({{name = 'a'}, {name = 'b'}, {name = 'missing'}})"), 2.0);
  EXPECT_EQ(order->Count(), 1);
  EXPECT_EQ(Num("_Gfx.OrderDbg()"), 0.0);

  EXPECT_GT(Num("_Gfx.OrderListAdd('second')"), 0.0);
  EXPECT_EQ(Num("_Gfx.OrderSetActive('first')"), 1.0);
  EXPECT_EQ(g_render.ActiveOrder(), order);
  EXPECT_EQ(Num("_Gfx.OrderListSetActive('nothing')"), 0.0);
  EXPECT_EQ(g_render.ActiveOrder(), order);
  EXPECT_EQ(Num("_Gfx.OrderClear()"), 1.0);
  EXPECT_EQ(order->Count(), 0);
}

TEST_F(LuaGfx, OrdersWithoutANameAreRefusedAndCaptureNoLookup) {
  const double first = Num("_Gfx.OrderListAdd('first')");
  G_CRenderOrder* order = g_render.ActiveOrder();
  EXPECT_EQ(Num("_Gfx.OrderListAdd('')"), 0.0);
  EXPECT_EQ(Num("_Gfx.OrderListAdd(nil)"), 0.0);
  EXPECT_EQ(Num("_Gfx.OrderListAdd()"), 0.0);
  EXPECT_EQ(g_render.ActiveOrder(), order);  // the active order stays
  EXPECT_EQ(G_RenderOrderLastListId(), first);
  EXPECT_EQ(Num("_Gfx.OrderListSetActive('zzz')"), 0.0);  // no empty name answers for it
  EXPECT_EQ(Num("_Gfx.OrderListSetActive('first')"), 1.0);
}

TEST_F(LuaGfx, WithoutAnActiveOrderTheOrderFunctionsDoNothing) {
  Run("_Gfx.OrderListAdd('o'); _Gfx.OrderInsert({{name = 'L'}}); _Gfx.TargetAdd({order = 'o'})");
  Frame();
  EXPECT_EQ(Num("_Gfx.RenderScene(0)"), 1.0);
  EXPECT_EQ(Num("_Gfx.OrderListClear()"), -888.0);  // returns nothing
  EXPECT_EQ(g_render.ActiveOrder(), nullptr);
  EXPECT_EQ(g_render.targets[0].order, nullptr);
  Run("_Gfx.OrderInsert({{name = 'L'}}); _Gfx.OrderSet({{name = 'L', reverse_sort = 'true'}})");
  EXPECT_EQ(Num("_Gfx.OrderClear()"), 0.0);
  EXPECT_EQ(Num("_Gfx.OrderRemove({{name = 'L'}})"), 0.0);
  EXPECT_EQ(Num("_Gfx.OrderDbg()"), 0.0);
  EXPECT_EQ(Num("_Gfx.RenderScene(1)"), 0.0);
  Frame();  // the target without its order draws nothing
}

TEST_F(LuaGfx, RenderSceneDrawsTheActiveOrderWithTheLastTargetsContext) {
  Run("_Gfx.OrderListAdd('o'); _Gfx.OrderInsert({{name = 'L'}}); _Gfx.AddObjParticle(3)");
  EXPECT_EQ(Num("_Gfx.RenderScene(0)"), 0.0);  // no frame yet: no target context
  Run("_Gfx.TargetAdd({type = 'present'})");
  Frame();
  Mark();
  EXPECT_EQ(Num("_Gfx.RenderScene(1)"), 1.0);
  EXPECT_EQ(Journal({"prt:", "d3d:Present"}), (Strings{"prt:Render 3"}));
}

TEST_F(LuaGfx, TargetRecordsFromScriptTables) {
  Run("hidden = _UD.FloatCreate() _Gfx.OrderListAdd('o')");
  Run("_Gfx.TargetAdd({order = 'o', type = 'locked', render_with_volume_shadow = 1, only_ambient = 0.5, "
      "clrs_stencil_only = -2, clrs_locked = 1, shader_light_only = 1, fixed_function_only = 1, "
      "use_shadow_mesh = 1, active_light = 2.9, my_materialEx = mat, Only_Ambient = 1, present_hidden_scr = hidden})");
  Run("_Gfx.TargetAdd({type = 'map', order = 'nothing'})");
  Run("_Gfx.TargetAdd()");
  ASSERT_EQ(g_render.TargetCount(), 3);
  const G_render_target_s& t = g_render.targets[0];
  EXPECT_EQ(t.kind, RT_locked);
  EXPECT_EQ(t.order, g_render.orders.FindOrder("o"));
  EXPECT_EQ(t.ctx.render_with_volume_shadow, 1);
  EXPECT_EQ(t.ctx.only_ambient, 0);  // 0.5 truncates to 0; the key in other case is skipped
  EXPECT_EQ(t.ctx.clrs_stencil_only, 1);
  EXPECT_EQ(t.ctx.clrs_locked, 1);
  EXPECT_EQ(t.ctx.shader_light_only, 1);
  EXPECT_EQ(t.ctx.fixed_function_only, 1);
  EXPECT_EQ(t.ctx.use_shadow_mesh, 1);
  EXPECT_EQ(t.ctx.active_light, 2);
  EXPECT_EQ(t.ctx.materialEx, mat_);
  EXPECT_EQ(t.ctx.present_hidden_scr, Global("hidden"));
  EXPECT_EQ(g_render.targets[1].kind, RT_map);
  EXPECT_EQ(g_render.targets[1].order, nullptr);
  EXPECT_EQ(g_render.targets[2].kind, RT_normal);
  EXPECT_EQ(g_render.targets[2].order, nullptr);
  // The statistics switch is read at every present: a block of floats of _UD, kept while the target
  // lasts; the override material one of the engine's. Anything else is refused (logged).
  log_.Mark();
  Run("gone = _UD.FloatCreate() _UD.Destroy(gone)"
      " _Gfx.TargetAdd({type = 'present', present_hidden_scr = foreign, materialEx = foreign})"
      " _Gfx.TargetAdd({type = 'present', present_hidden_scr = gone, materialEx = hidden})"
      " _Gfx.TargetAdd({type = 'present', present_hidden_scr = mat})");
  ASSERT_EQ(g_render.TargetCount(), 6);
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(g_render.targets[i].ctx.present_hidden_scr, nullptr) << i;
    EXPECT_EQ(g_render.targets[i].ctx.materialEx, nullptr) << i;
  }
  EXPECT_TRUE(log_.Contains("_Gfx.TargetAdd present_hidden_scr: the value is not a block of _UD")) << log_.Text();
  EXPECT_TRUE(log_.Contains("_Gfx.TargetAdd present_hidden_scr: the value is a block of _UD already destroyed"));
  EXPECT_TRUE(log_.Contains("_Gfx.TargetAdd materialEx: the value is not an extended material of the engine"));
  EXPECT_TRUE(log_.Contains("_Gfx.TargetAdd materialEx: the value is a block of _UD, not an extended material"));
  const int kept = LUA_BlockKeptCount();
  Run("_UD.Destroy(hidden)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  Run("_Gfx.TargetClear()");
  EXPECT_EQ(g_render.TargetCount(), 0);
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

// The renderer keeps the eye of the last camera entry it ran and a target keeps its active light
// from one frame to the next, after the layer that queued them may have let them go: the script
// destroys the block, then the layer is cleared, removed, emptied by its re-insertion into the order,
// or the state that made the block closes. What the renderer keeps stays readable, and goes when the
// next camera entry or lights-clear entry replaces it.
TEST_F(LuaGfx, TheEyeAndTheActiveLightOutliveTheLayersThatQueuedThem) {
  const std::string second = dir_.Write("second.lua",
                                        "_LibraryRegister('UD Gfx')\n"
                                        "_Gfx.LayerSetActive('cam')\n"
                                        "_Gfx.AddCamera(_UD.MatrixCreate(), _UD.Vec3Create(0, 2, -6), 2)\n"
                                        "local l = _UD.LightCreate() _UD.LightSetPos(l, _UD.Vec3Create(3, 0, 0))\n"
                                        "_Gfx.LayerSetActive('lit')\n"
                                        "_Gfx.AddLight(1, 1, 0, l)\n"
                                        "function main() return 0 end\n");
  LUA_OpenNewState(Script());
  struct Case {
    const char* name;
    const char* queue;    // fills layers cam and lit
    const char* letGo;    // after one frame
  };
  const std::string exec = "_NewState.Exec('" + second + "')";
  const Case cases[] = {
      {"cleared", "", "_Gfx.LayerClear('cam') _Gfx.LayerClear('lit')"},
      {"removed", "", "_Gfx.LayerRemove('cam') _Gfx.LayerRemove('lit')"},
      {"re-inserted", "", "_Gfx.OrderInsert({{name = 'cam'}, {name = 'lit'}})"},
      {"state closed", exec.c_str(), "_Gfx.LayerClear('cam') _Gfx.LayerClear('lit')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("_Gfx.LayerInsert({{name = 'cam'}, {name = 'lit'}, {name = 'objs'}}) _Gfx.OrderListAdd('o')"
        " _Gfx.OrderInsert({{name = 'cam'}, {name = 'lit'}, {name = 'objs'}})"
        " _Gfx.TargetAdd({order = 'o', type = 'normal'})");
    if (*c.queue) {
      Run(c.queue);
    } else {
      Run("ceye = _UD.Vec3Create(0, 2, -6) clight = _UD.LightCreate() _UD.LightSetPos(clight, _UD.Vec3Create(3, 0, 0))"
          " _Gfx.LayerSetActive('cam') _Gfx.AddCamera(_UD.MatrixCreate(), ceye, 2)"
          " _Gfx.LayerSetActive('lit') _Gfx.AddLight(1, 1, 0, clight)");
    }
    // Sorted against the eye; the second light of the target is moved towards it (camera light 2).
    Run("_Gfx.LayerSetActive('objs') _Gfx.AddObjSprite(_UD.MatrixCreatePos(1, 0, 0))"
        " _Gfx.AddObjSprite(_UD.MatrixCreatePos(2, 0, 0))");
    Frame();
    ASSERT_NE(g_renderer.eye, nullptr);
    ASSERT_NE(g_render.targets[0].ctx.active_light_kept.get(), nullptr);
    const int kept = LUA_BlockKeptCount();
    if (!*c.queue) Run("_UD.Destroy(ceye) _UD.Destroy(clight)");
    Run(c.letGo);
    Run("_Gfx.LayerInsert({{name = 'again'}}) _Gfx.OrderInsert({{name = 'again'}}) _Gfx.LayerSetActive('again')"
        " _Gfx.AddLight(1, 1, 0, _UD.LightCreate())");
    Frame();
    ASSERT_NE(g_renderer.eye, nullptr);
    EXPECT_EQ(g_renderer.eye->y, 2.f);
    EXPECT_EQ(g_renderer.eye->z, -6.f);
    const D3DLIGHT9* active = g_render.targets[0].ctx.active_light_kept.get();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Position.x, 3.f);  // no lights-clear entry ran: the first light is still the active one
    // A new camera without an eye, and a lights-clear entry ahead of everything, let both go.
    Run("_Gfx.LayerClear('again') _Gfx.LayerSetActive('again') _Gfx.AddCamera(_UD.MatrixCreate())"
        " _Gfx.AddAllLightsClear()");
    Frame();
    EXPECT_EQ(g_renderer.eye, nullptr);
    EXPECT_EQ(g_render.targets[0].ctx.active_light_kept.get(), nullptr);
    EXPECT_LE(LUA_BlockKeptCount(), kept) << "the eye and the light are no longer held";
    g_renderLayerList.LayerClearAll();
    g_render.TargetClear();
    g_render.OrderListClear();
  }
}

// The light alone: with no lights-clear entry the target keeps it as its active light after its
// layer is cleared, and the next frame's effects still read it.
TEST_F(LuaGfx, TheActiveLightOutlivesItsLayerWithoutALightsClear) {
  Run("_Gfx.LayerInsert({{name = 'lit'}}) _Gfx.OrderListAdd('o') _Gfx.OrderInsert({{name = 'lit'}})"
      " _Gfx.TargetAdd({order = 'o', type = 'normal'}) _Gfx.LayerSetActive('lit') _Gfx.AddSceneBegin(0)"
      " l = _UD.LightCreate() _UD.LightSetPos(l, _UD.Vec3Create(3, 4, 5)) _Gfx.AddLight(1, 1, 0, l)");
  Frame();
  Run("_UD.Destroy(l) _Gfx.LayerClear('lit')");
  Frame();
  const D3DLIGHT9* active = g_render.targets[0].ctx.active_light_kept.get();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->Position.y, 4.f);
}

// A light block stays the target's active light itself until a lights-clear entry: a change the
// script makes to it afterwards is what the effects read. A light that is no script block (a
// scene's) is kept as a copy.
TEST_F(LuaGfx, TheActiveLightBlockIsKeptItselfAndOtherLightsAsCopies) {
  Run("_Gfx.OrderListAdd('o') _Gfx.OrderInsert({{name = 'L'}}) _Gfx.TargetAdd({order = 'o', type = 'normal'})"
      " _Gfx.AddLight(1, 1, 0, light)");
  Frame();
  G_target_ctx_s& ctx = g_render.targets[0].ctx;
  ASSERT_EQ(ctx.active_light_kept.get(), light_);
  Run("_UD.LightSetPos(light, _UD.Vec3Create(7, 8, 9))");
  EXPECT_EQ(ctx.active_light_kept.get()->Position.y, 8.f);

  g_renderer.ctx = &ctx;
  ctx.light_count = 0;
  D3DLIGHT9 scene{};
  scene.Range = 5.f;
  RQ_ProcessLight(&scene);
  const D3DLIGHT9* kept = ctx.active_light_kept.get();
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, &scene);
  scene.Range = 1.f;
  EXPECT_EQ(kept->Range, 5.f);
}

TEST_F(LuaGfx, FadeSlotsFromNumbersAndTables) {
  const struct Case {
    const char* colour;
    DWORD value;
  } colours[] = {
      {"{r = 1, g = 0.5}", 0x00FF7F00u}, {"{red = 1}", 0x00FF0000u},          {"{x = 1, b = 1}", 0x000000FFu},
      {"{a = 1, r = 1.5, g = -1}", 0xFFFF0000u}, {"{}", 0u},                  {"{alpha = 0.5, blue = 0.2}", 0x7F000033u},
  };
  for (const Case& c : colours) {
    EXPECT_EQ(Num(std::string("_Gfx.SetFadeScreen(2, {TopLeftColor = ") + c.colour + "})"), 0.0);
    EXPECT_EQ(g_render.fades[2].TopLeftColor, c.value) << c.colour;
  }
  Num("_Gfx.SetFadeScreen(1, {alpha = 0.75, x = 1, y = 2, w = 30, h = 40, TopRightColor = {g = 1}, "
      "BottomRightColor = {b = 1}, BottomLeftColor = {r = 1}, TopLeftColor = 5})");
  const G_fade_s& f = g_render.fades[1];
  EXPECT_EQ(f.alpha, 0.75f);
  EXPECT_EQ(f.x, 1.0f);
  EXPECT_EQ(f.y, 2.0f);
  EXPECT_EQ(f.w, 30.0f);
  EXPECT_EQ(f.h, 40.0f);
  EXPECT_EQ(f.TopLeftColor, 0u);  // not a table: unchanged
  EXPECT_EQ(f.TopRightColor, 0x0000FF00u);
  EXPECT_EQ(f.BottomRightColor, 0x000000FFu);
  EXPECT_EQ(f.BottomLeftColor, 0x00FF0000u);
  Num("_Gfx.SetFadeScreen(1, 0.25)");
  EXPECT_EQ(f.alpha, 0.25f);
  G_fade_s before[G_FADE_COUNT];
  std::memcpy(before, g_render.fades, sizeof before);
  EXPECT_EQ(Num("_Gfx.SetFadeScreen(5, 1)"), 0.0);
  EXPECT_EQ(Num("_Gfx.SetFadeScreen(-1, 1)"), 0.0);
  EXPECT_EQ(std::memcmp(before, g_render.fades, sizeof before), 0);
}

TEST_F(LuaGfx, HdrSwitchAndTuningValues) {
  Run("_Gfx.HdrApply(2.7)");
  EXPECT_EQ(g_hdw_caps.hdr_apply, 2);
  const hdr_tuning_s defaults = g_hdr_tuning;
  EXPECT_EQ(defaults.exposure, 1.1f);
  EXPECT_EQ(defaults.gauss_multiplier, 0.4f);
  Run("_Gfx.HdrParam({exposure = 2, short = 9, xxxxxxxz = 9})");
  EXPECT_EQ(g_hdr_tuning.exposure, 2.0f);
  EXPECT_EQ(std::memcmp(&g_hdr_tuning.gauss_mean, &defaults.gauss_mean, sizeof(float) * 2), 0);
  Run("_Gfx.HdrParam({meanvala = 0.5, deviatid = 1.5, brightth = 0.9, gaussmul = 0.3})");
  EXPECT_EQ(g_hdr_tuning.gauss_mean, 0.5f);
  EXPECT_EQ(g_hdr_tuning.gauss_deviation, 1.5f);
  EXPECT_EQ(g_hdr_tuning.bright_threshold, 0.9f);
  EXPECT_EQ(g_hdr_tuning.gauss_multiplier, 0.3f);
}

}  // namespace
