// The _Gfx functions beside the render pipeline, called from scripts: extended materials from
// tables, scene queries, picking, screen and device settings, the cursor, the skin rectangles and
// the loading-screen switch.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/LUA_state.h"
#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/gs_matmap.h"
#include "support/mesh_scene_fixture.h"
#include "support/pipeline_fixture.h"
#include "support/render_fixture.h"
#include "app/world/GO_list.h"
#include "app/world/GO_object.h"
#include "app/script/LuaF_gfx.h"
#include "app/script/LuaF_gfxmat.h"
#include "app/script/LuaF_ud.h"
#include "app/resources/res_mngr.h"
#include "support/lua_eval.h"

namespace {

using Strings = std::vector<std::string>;

// Test helpers for scripts: Block(n) hands out a zeroed block of n bytes as the value library does
// (68 bytes a Direct3D material, 64 a matrix, any other size a float table), Floats(block, ...)
// writes floats into it, Float(block, i) reads one.
int luaT_Block(lua_State* L) {
  const size_t n = size_t(lua_tonumber(L, 1));
  const LUA_BlockKind kind = n == 68 ? LUA_BK_MATERIAL : n == 64 ? LUA_BK_MATRIX : LUA_BK_FLOATTAB;
  lua_pushlightuserdata(L, LUA_BlockValueOf(SCR_UD_BlockAlloc(L, n, kind)));
  return 1;
}
int luaT_Floats(lua_State* L) {
  auto* f = static_cast<float*>(testsupport::ScriptPointerAt(L, 1));
  for (int i = 2; i <= lua_gettop(L); ++i) f[i - 2] = float(lua_tonumber(L, i));
  return 0;
}
int luaT_Float(lua_State* L) {
  lua_pushnumber(L, static_cast<float*>(testsupport::ScriptPointerAt(L, 1))[int(lua_tonumber(L, 2))]);
  return 1;
}

class GfxMat : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (HasFatalFailure()) return;
    lua_State* L = Script();
    lua_register(L, "Block", luaT_Block);
    lua_register(L, "Floats", luaT_Floats);
    lua_register(L, "Float", luaT_Float);
    luaF_UD_Open(L);
  }
  void TearDown() override {
    G_ResourceTable().DeleteAll();
    PipelineTest::TearDown();
    MatMapClear();
    G_TextureTable().DeleteAll();
  }
  // A texture record; with `device` it holds a device texture.
  IDirect3DTexture9* AddTexture(const char* name, bool device) {
    CResTexture tmpl;
    IDirect3DTexture9* t = nullptr;
    if (device) {
      EXPECT_EQ(D3DXCreateTexture(g_d3d_device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
      tmpl.obj = new G_CTexture;
      tmpl.obj->texture = t;
    }
    EXPECT_NE(G_TextureTable().Add(name, u"x.png", &tmpl, nullptr), 0u);
    return t;
  }
  CMeshMaterial* Material(const std::string& expression) {
    Run("tmp_ = " + expression);
    lua_State* L = Script();
    lua_getglobal(L, "tmp_");
    auto* m = static_cast<CMeshMaterial*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return m;
  }
  G_CTexture* Slot(CMeshMaterial* m, int i) { return m->textures[i]; }
  IDirect3DBaseTexture9* Device(CMeshMaterial* m, int i) { return m->textures[i] ? m->textures[i]->texture : nullptr; }
};

// ---- extended materials ------------------------------------------------------------------------------

TEST_F(GfxMat, ANamedMaterialGoesIntoTheMapAndANewOneOfTheSameNameReplacesIt) {
  IDirect3DTexture9* brick = AddTexture("brick", true);
  CMeshMaterial* m = Material("_Gfx.MaterialExCreate({name = 'wall', map_diffuse = 'brick', material = Block(68)})");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m, MatMapFind("wall"));
  EXPECT_EQ(Device(m, 0), brick);
  EXPECT_NE(m->material, nullptr);
  CMeshMaterial* again = Material("_Gfx.MaterialExCreate({name = 'WALL', map_diffuse = 'brick_null'})");
  EXPECT_EQ(again, m) << "the stored record is kept";
  EXPECT_EQ(MatMapCount(), 1);
  EXPECT_EQ(m->textures[0], nullptr);
  EXPECT_EQ(m->material, nullptr) << "the fields are the new material's";
  EXPECT_EQ(Num("_Gfx.MaterialExDestroy('wall')"), 1);
  EXPECT_EQ(Num("_Gfx.MaterialExDestroy('wall')"), 0);
  EXPECT_EQ(SCR_Gfx_NamelessMaterials(), 0);
}

TEST_F(GfxMat, KeysAreMatchedByTheirRowsInOrder) {
  IDirect3DTexture9* stone = AddTexture("stone", true);
  AddTexture("bare", false);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(g_d3d_device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  ASSERT_NE(G_ResourceTable().AddStateBlock("sb", "sb_function"), 0u);
  IDirect3DStateBlock9** slot = &G_ResourceTable().Find("sb")->obj->state_block;
  *slot = block;  // the record's state block, as loading it would make
  CMeshMaterial* m = Material("_Gfx.MaterialExCreate()");
  ASSERT_NE(m, nullptr);
  struct Case {
    const char* table;
    const char* log;  // a line the call writes, or ""
  };
  const Case cases[] = {
      {"{map_bump_specular = 'stone'}", ""},
      {"{map_diffuse = 'bare'}", ""},  // no device texture: the slot stays
      {"{map_cube = 'stone', mapmatrix_cube = 'x'}", ""},
      {"{state_block_map_diffuse = 'sb'}", ""},  // a state-block key, not a map key
      {"{state_block = 'nothing'}", "SYS_CResource::state block res >> not found:nothing\n"},
      {"{bumpsize = 2.5}", ""},
      {"{name = 'x'}", "MaterialExSet SKIP name\n"},
      {"{effect = 'x'}", "MaterialExSet SKIP effect\n"},
      {"{EFFECT_PARAM = {}}", "MaterialExSet SKIP EFFECT_PARAM\n"},
      {"{effect_tech = 'x'}", "MaterialExSet SKIP effect_tech\n"},
      {"{colour = 1}", "MaterialExSet SKIP colour\n"},
  };
  for (const Case& c : cases) {
    log_.Mark();
    Run(std::string("_Gfx.MaterialExSet(tmp_, ") + c.table + ")");
    if (*c.log) {
      EXPECT_TRUE(log_.Contains(c.log)) << c.table << "\n" << log_.Text();
    }
  }
  EXPECT_EQ(Device(m, 0), nullptr);
  EXPECT_EQ(Device(m, 1), stone);
  EXPECT_EQ(Device(m, 2), stone);
  EXPECT_EQ(Device(m, 4), stone);
  EXPECT_EQ(m->state_block, nullptr) << "the unknown name cleared it after the key set it";
  EXPECT_FLOAT_EQ(m->shading[1], 2.5f);
  // bumpsize is skipped silently when a material is created.
  CMeshMaterial* made = Material("_Gfx.MaterialExCreate({bumpsize = 4, state_block = 'sb'})");
  EXPECT_EQ(made->shading[1], 0.f);
  EXPECT_EQ(made->state_block, slot);
}

TEST_F(GfxMat, MaterialExSetAndSetDiffuseTakeOnlyMaterialsOfTheEngine) {
  Run("mat_ = _Gfx.MaterialExCreate({name = 'm', material = Block(68)})");
  Run("_Gfx.MaterialExSetDiffuse(mat_, 0.25, 0.5, 0.75, 1)");
  CMeshMaterial* m = MatMapFind("m");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->material, nullptr);
  EXPECT_EQ(m->material->Diffuse.r, 0.25f);
  EXPECT_EQ(m->material->Diffuse.a, 1.f);
  // A block that is not a material, and a material pointer that is not a block.
  Run("_Gfx.MaterialExSetDiffuse(Block(68), 1, 1, 1, 1)");
  EXPECT_TRUE(log_.Contains("MaterialExSetDiffuse: not a material of the engine\n"));
  log_.Mark();
  Run("_Gfx.MaterialExSet(mat_, {material = Block(16)})");
  EXPECT_TRUE(log_.Contains("is a block of kind FloatTab, which is not taken here\n")) << log_.Text();
  EXPECT_EQ(m->material->Diffuse.r, 0.25f) << "the refused block left the material as it was";
  Run("_Gfx.MaterialExSet(nil, {})");
  Run("_Gfx.MaterialExSetDiffuse(nil, 1, 1, 1, 1)");
}

TEST_F(GfxMat, AMaterialKeepsTheScriptsBlockAliveAfterTheScriptDestroysIt) {
  // The material block is the script's, destroyed while the material still holds it; a new block
  // of the same size must not be the one the material writes into.
  Run("blk_ = _UD.MaterialCreate() named_ = _Gfx.MaterialExCreate({name = 'kept', material = blk_})"
      " nameless_ = _Gfx.MaterialExCreate({material = blk_})");
  CMeshMaterial* named = MatMapFind("kept");
  ASSERT_NE(named, nullptr);
  const void* block = named->material;
  const int kept = LUA_BlockKeptCount();
  Run("_UD.Destroy(blk_) for i = 1, 8 do _G['new' .. i] = _UD.FloatTabCreate(17) end");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  Run("_Gfx.MaterialExSetDiffuse(named_, 0.25, 0.5, 0.75, 1) _Gfx.MaterialExSetDiffuse(nameless_, 1, 1, 1, 1)");
  EXPECT_EQ(named->material, block);
  EXPECT_EQ(named->material->Diffuse.a, 1.f);
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "new" + std::to_string(i);
    lua_getglobal(Script(), name.c_str());
    const auto* f = static_cast<const float*>(testsupport::ScriptPointerAt(Script(), -1));
    lua_pop(Script(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(static_cast<const void*>(f), block) << name;
    for (int k = 0; k < 17; ++k) EXPECT_EQ(f[k], 0.f) << name << " [" << k << "]: written through a material";
  }
  // The map's record lets it go when its entry is removed; the nameless material still holds it.
  MatMapRemove("kept");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  EXPECT_EQ(named->material, nullptr);
}

TEST_F(GfxMat, MaterialsTakeOnlyDirect3DMaterialBlocks) {
  for (const char* block : {"_UD.FloatCreate()", "_UD.MatrixCreate()", "_UD.ParticleCreateTab({})", "_UD.FloatTabCreate(17)"}) {
    log_.Mark();
    CMeshMaterial* m = Material(std::string("_Gfx.MaterialExCreate({material = ") + block + "})");
    ASSERT_NE(m, nullptr) << block;
    EXPECT_EQ(m->material, nullptr) << block;
    EXPECT_TRUE(log_.Contains("material table: key material is")) << block << "\n" << log_.Text();
  }
}

TEST_F(GfxMat, NamelessMaterialsOutliveTheirStateUntilTheProgramEnds) {
  Run("a_ = _Gfx.MaterialExCreate() b_ = _Gfx.MaterialExCreate({map_diffuse = 'none'})");
  EXPECT_EQ(SCR_Gfx_NamelessMaterials(), 2);
  EXPECT_EQ(MatMapCount(), 0);
  CloseAllLuaStates();
  EXPECT_EQ(SCR_Gfx_NamelessMaterials(), 2);
  SCR_Gfx_FreeNamelessMaterials();  // the end of the shutdown
  EXPECT_EQ(SCR_Gfx_NamelessMaterials(), 0);
}

class GfxMatEffect : public GfxMat {
 protected:
  void SetUp() override {
    GfxMat::SetUp();
    if (HasFatalFailure()) return;
    // An effect record made as a load would make it, and a record of another kind.
    ASSERT_NE(G_ResourceTable().AddEffect("shader", u"shader.fx"), 0u);
    fx_ = &G_ResourceTable().Find("shader")->obj->effect;
    ASSERT_TRUE(rqtest::MakeEffect(*fx_, g_d3d_device, rqtest::kMeshEffect));
    ASSERT_NE(G_ResourceTable().AddScene("a_scene", u"a_scene.bmf", 0), 0u);
  }
  // Applies the binding's values and reads back the four floats the effect holds for g_vTint.
  std::vector<float> AppliedTint(CMaterialEffect* binding) {
    EXPECT_EQ(binding->ApplyAutoParams(nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(plat::d3dx::EffectValue(fx_->effect, "g_vTint", &bytes));
    std::vector<float> f(4);
    if (bytes.size() >= 16) std::memcpy(f.data(), bytes.data(), 16);
    return f;
  }
  CEffect* fx_ = nullptr;  // the record's
};

TEST_F(GfxMatEffect, TheEffectKeysBuildABindingWithItsTechniqueAndValues) {
  Run("tint_ = Block(16) Floats(tint_, 0.1, 0.2, 0.3, 0.4) small_ = Block(8) Floats(small_, 9, 8)");
  CMeshMaterial* m = Material(
      "_Gfx.MaterialExCreate({name = 'fx', Effect = 'shader', effect_tech = 'Main',"
      " effect_param = {g_vTint = tint_}})");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->effect, nullptr);
  ASSERT_NE(m->effect->chosen, nullptr);
  EXPECT_STREQ(m->effect->chosen->name.c_str(), "Main");
  ASSERT_EQ(m->effect->values.Count(), 1);
  EXPECT_GE(m->effect->values[0].size, 16u);
  EXPECT_EQ(m->effect->technique, m->effect->chosen) << "the technique was selected";
  // The value reaches the effect at the next apply.
  EXPECT_FLOAT_EQ(AppliedTint(m->effect)[2], 0.3f);

  // No technique named: the first valid one; a misspelt parameter gives an empty record and the
  // next value still counts; a block smaller than the parameter sends only its bytes.
  log_.Mark();
  m = Material("_Gfx.MaterialExCreate({name = 'fx2', effect = 'shader', effect_param = {g_vTnt = tint_}})");
  EXPECT_TRUE(log_.Contains("Set tech name: Main\n"));
  EXPECT_TRUE(log_.Contains("effect could not found parameter g_vTnt for technique Main\n"));
  ASSERT_EQ(m->effect->values.Count(), 1);
  EXPECT_EQ(m->effect->values[0].param, nullptr);
  m = Material("_Gfx.MaterialExCreate({name = 'fx3', effect = 'shader', effect_param = {g_vTint = small_}})");
  ASSERT_EQ(m->effect->values.Count(), 1);
  EXPECT_LE(m->effect->values[0].size, 15u) << "read no further than the block";
}

TEST_F(GfxMatEffect, EffectValuesKeepTheScriptsBlocksAlive) {
  Run("tint_ = _UD.ColorCreate(0.4, 0.1, 0.2, 0.3)");
  CMeshMaterial* m = Material("_Gfx.MaterialExCreate({name = 'fx', effect = 'shader', effect_param = {g_vTint = tint_}})");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->effect->values.Count(), 1);
  const void* data = m->effect->values[0].data;
  const int kept = LUA_BlockKeptCount();
  Run("_UD.Destroy(tint_) other_ = _UD.ColorCreate(1, 1, 1, 1)");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  lua_getglobal(Script(), "other_");
  EXPECT_NE(testsupport::ScriptPointerAt(Script(), -1), data);
  lua_pop(Script(), 1);
  // The binding still sends the value the script gave.
  const std::vector<float> tint = AppliedTint(m->effect);
  EXPECT_FLOAT_EQ(tint[0], 0.1f);
  EXPECT_FLOAT_EQ(tint[3], 0.4f);
  // A particle template is no value for an effect.
  log_.Mark();
  Material("_Gfx.MaterialExCreate({name = 'fx4', effect = 'shader', effect_param = {g_vTint = _UD.ParticleCreateTab({})}})");
  EXPECT_TRUE(log_.Contains("effect parameter g_vTint: not a block of the engine")) << log_.Text();
  MatMapClear();
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST_F(GfxMatEffect, EffectFailuresLeaveTheBindingWithoutAnEffect) {
  struct Case {
    const char* table;
    const char* log;
    bool binding;
  };
  const Case cases[] = {
      {"{name = 'a', effect = 'shader', effect_tech = 'Nope'}", "technique Nope not found in effect shader\n", true},
      {"{name = 'b', effect = 'a_scene'}", "res::GetObj(a_scene) different resorce type!!!\n", false},
      {"{name = 'c', effect = 'missing'}", "SetMateExFromTable no missing effect ffound\n", false},
      {"{name = 'd', effect = 'shader', effect_param = {g_vTint = 5}}", "effect parameter g_vTint: not a block", true},
  };
  for (const Case& c : cases) {
    log_.Mark();
    CMeshMaterial* m = Material(std::string("_Gfx.MaterialExCreate(") + c.table + ")");
    ASSERT_NE(m, nullptr) << c.table;
    EXPECT_TRUE(log_.Contains(c.log)) << c.table << "\n" << log_.Text();
    EXPECT_EQ(m->effect != nullptr, c.binding) << c.table;
    if (m->effect && std::strstr(c.table, "Nope")) {
      EXPECT_EQ(m->effect->effect, nullptr);
    }
  }
  // A failing technique selection.
  plat::d3d::ForceResult("Effect.SetTechnique", D3DERR_INVALIDCALL);
  log_.Mark();
  CMeshMaterial* m = Material("_Gfx.MaterialExCreate({name = 'e', effect = 'shader'})");
  EXPECT_TRUE(log_.Contains(" EffectInitApplyStruct \n"));
  EXPECT_EQ(m->effect->effect, nullptr);
}

// ---- scene queries and picking -----------------------------------------------------------------------

class GfxScene : public GfxMat {
 protected:
  void SetUp() override {
    GfxMat::SetUp();
    if (HasFatalFailure()) return;
    scene_.reset(rqtest::MakeMeshScene(2));
    ASSERT_NE(scene_, nullptr);
    ASSERT_NE(G_ResourceTable().AddScene("level", u"level.bmf", 0), 0u);
    G_ResourceTable().Find("level")->obj->scene = scene_.get();  // as loading it would make
  }
  void TearDown() override {
    if (CRes* r = G_ResourceTable().Find("level")) r->obj->scene = nullptr;  // the test owns it
    GfxMat::TearDown();
    scene_.reset();
  }
  std::unique_ptr<CScene> scene_;
};

TEST_F(GfxScene, MeshSizesAndNoteTracks) {
  Run("x_, y_, z_ = _Gfx.GetObjSceneMeshSize('level', 'mesh_1')");
  const D3DXVECTOR3& size = scene_->meshes[1]->bounding.vBBoxSize;
  EXPECT_EQ(Num("x_"), size.x);
  EXPECT_EQ(Num("z_"), size.z);
  EXPECT_EQ(Num("select('#', _Gfx.GetObjSceneMeshSize('level', 'nothing'))"), 0);
  EXPECT_EQ(Num("select('#', _Gfx.GetObjSceneMeshSize('other', 'mesh_1'))"), 0);
  scene_->meshes[0]->notes.Add(note_key_s{0.5f, TCString("step")});
  scene_->meshes[0]->notes.Add(note_key_s{1.5f, TCString("jump")});
  Run("t_, v_ = _Gfx.GetNoteTrack('level', 'mesh_0', 1.9)");
  EXPECT_EQ(Num("(t_ == 'jump') and v_ or -1"), 1.5);
  for (const char* index : {"2", "-1"})
    EXPECT_EQ(Num(std::string("select('#', _Gfx.GetNoteTrack('level', 'mesh_0', ") + index + "))"), 0) << index;
  EXPECT_EQ(Num("select('#', _Gfx.GetNoteTrack('level', 'nobody', 0))"), 0);
}

TEST_F(GfxScene, PickingCountsSlotsAndTestedObjectsUnderTheCursor) {
  // Game objects of the object list for the picking, o1 .. o4: scene-mesh objects over the level's
  // first mesh, except o2, which has no mesh.
  D3DXMATRIX hitWorld, missWorld;
  D3DXMatrixTranslation(&hitWorld, -0.25f, -0.75f, 5.f);  // the triangle's point (0.25, 0.75) on the axis
  D3DXMatrixTranslation(&missWorld, 3.f, 3.f, 5.f);
  D3DXMATRIX nearWorld;
  D3DXMatrixTranslation(&nearWorld, -0.25f, -0.75f, 0.5f);  // on the axis, half a unit in front
  struct Obj {
    int active;
    bool mesh;
    D3DXMATRIX world;
  };
  const Obj made[] = {{0, true, hitWorld},    // inactive
                      {1, false, hitWorld},   // no mesh
                      {1, true, missWorld},   // misses
                      {1, true, hitWorld},    // hits
                      {1, true, nearWorld}};  // before the ray's start
  CScene** levelSlot = &G_ResourceTable().Find("level")->obj->scene;
  CGameObject* objs[5] = {};
  for (int i = 0; i < 5; ++i) {
    CGameObject* o = GO_Objects().NewObject();
    if (made[i].mesh) {
      o->kind = GO_KIND_SCENE_MESH;
      o->kd.scene_slot = levelSlot;
      o->kd.mesh_idx = 0;
    }
    o->world = made[i].world;
    o->active = made[i].active;
    GO_Objects().AddActive(o);
    objs[i] = o;
  }
  struct ObjectsGone {
    ~ObjectsGone() { GO_Objects().DeleteAll(); }
  } gone;
  lua_State* L = Script();
  for (int i = 1; i <= 5; ++i) {
    lua_pushlightuserdata(L, GO_Objects().Handle(objs[i - 1]));
    lua_setglobal(L, ("o" + std::to_string(i)).c_str());
  }
  // Camera at the origin looking along z; 90 degrees both ways; a 100 x 100 rectangle at (10, 20).
  Run("proj_ = Block(64) Floats(proj_, 1,0,0,0, 0,1,0,0, 0,0,1,1, 0,0,-1,0)"
      " view_ = Block(64) Floats(view_, 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)"
      " rect_ = Block(16) Floats(rect_, 10, 20, 100, 100)");
  struct Case {
    float cx, cy;
    const char* objects;
    double answer;
  };
  const Case cases[] = {
      {60, 70, "{o4}", 1},
      {60, 70, "{nil, o1, o2, o4}", 2},  // the empty slot counts; inactive and meshless objects do not
      {60, 70, "{o3, o4}", 2},           // a miss counts
      {60, 70, "{o3}", 0},
      {60, 70, "{}", 0},
      {60, 70, "{o5}", 0},  // the ray starts one unit ahead of the camera, past this one
      {5, 70, "{o4}", 0},    // left of the rectangle
      {60, 10, "{o4}", 0},   // above it
      {115, 70, "{o4}", 0},  // right of it
      {60, 125, "{o4}", 0},  // below it
  };
  for (const Case& c : cases) {
    Run("_Gfx.CursorSetPos(" + std::to_string(c.cx) + ", " + std::to_string(c.cy) + ")");
    log_.Mark();
    EXPECT_EQ(Num(std::string("_Gfx.IsMeshPicked(proj_, view_, rect_, ") + c.objects + ")"), c.answer)
        << c.cx << "," << c.cy << " " << c.objects;
    if (std::strstr(c.objects, "o1") && c.cx == 60) {
      EXPECT_TRUE(log_.Contains("_Gfx_IsMeshPicked noactive mesh\n"));
    }
  }
  // Pointers the engine did not hand out are refused.
  EXPECT_EQ(Num("_Gfx.IsMeshPicked(o1, view_, rect_, {o4})"), 0);
}

TEST_F(GfxMat, AnglesFromADirection) {
  struct Case {
    float x, y, z;
    double a, b;
  };
  const Case cases[] = {{0, -1, 0, 90, 90}, {-1, 0, 0, 0, 0}, {0, 0, -1, 0, 0}, {1, 0, 1, 180, 180}};
  for (const Case& c : cases) {
    Run("a_, b_ = _Gfx.GetAngleFromDir(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
        std::to_string(c.z) + ")");
    EXPECT_NEAR(Num("a_"), c.a, 1e-4) << c.x << " " << c.y << " " << c.z;
    EXPECT_NEAR(Num("b_"), c.b, 1e-4) << c.x << " " << c.y << " " << c.z;
  }
}

// ---- screen and device settings ----------------------------------------------------------------------

TEST_F(GfxMat, ScreenSizeWindowedAndAspect) {
  Run("w_, h_ = _Gfx.GetScreenSize()");
  EXPECT_EQ(Num("w_"), 640);
  EXPECT_EQ(Num("h_"), 480);
  EXPECT_EQ(Num("_Gfx.IsWindowed()"), 1);
  Run("_Gfx.SetAspectMul(1.25)");
  EXPECT_FLOAT_EQ(g_hdw_caps.aspect_mul, 1.25f);
}

TEST_F(GfxMat, DetailBlockReadAndWrittenByItsSevenKeys) {
  g_gfx_detail = gfx_detail_s{};
  Run("_Gfx.SetGfxDetail({quality = 2.9, detail = 1, mesh_detail = 3, shadow = 0, texture_quality = 4,"
      " texture_size_change = 1, texture_only_diffuse = 1, Quality = 7, other = 5})");
  EXPECT_EQ(g_gfx_detail.quality, 2);
  EXPECT_EQ(g_gfx_detail.mesh_detail, 3);
  EXPECT_EQ(g_gfx_detail.texture_only_diffuse, 1);
  EXPECT_TRUE(log_.Contains(
      "_Gfx_SetGfxDetail quality:2 detail:1 texture:4 texture_size:1 meshdetail:3 shadow:0 \n"));
  g_gfx_detail.detail = 6;
  Run("_Gfx.GetGfxDetail()");
  EXPECT_EQ(Num("uc_gfx_detail.detail"), 6);
  EXPECT_EQ(Num("uc_gfx_detail.texture_size_change"), 1);
  EXPECT_EQ(Num("uc_gfx_detail.quality"), 2);
  Run("_Gfx.GetMaxGfxDetail()");
  EXPECT_EQ(Num("uc_gfx_caps.screen_x"), 640);
  EXPECT_GE(Num("uc_gfx_caps.sys_cpu_cores"), 1);
}

TEST_F(GfxMat, TexturesListedInTheirNameOrder) {
  // The name index is sorted but for its last pair: after b, a, c it reads a, b, c.
  AddTexture("b_tex", false);
  AddTexture("a_tex", false);
  AddTexture("c_tex", false);
  Run("_Gfx.GetTextures()");
  EXPECT_EQ(Num("(uc_res_textures.a_tex == '1') and 1 or 0"), 1);
  EXPECT_EQ(Num("(uc_res_textures.b_tex == '2') and 1 or 0"), 1);
  EXPECT_EQ(Num("(uc_res_textures.c_tex == '3') and 1 or 0"), 1);
  G_TextureTable().DeleteAll();
  Run("_Gfx.GetTextures()");
  EXPECT_EQ(Num("next(uc_res_textures) == nil and 1 or 0"), 1);
}

TEST_F(GfxMat, NewResolutionChecksOrChanges) {
  EXPECT_EQ(Num("select('#', _Gfx.DlgHdwNewResolution({check = 1}))"), 3);
  int32_t w = -1, h = -1;
  const bool ok = G_HdwCheckCurrentSettings(&w, &h);
  Run("ok_, w_, h_ = _Gfx.DlgHdwNewResolution({check = true})");
  EXPECT_EQ(Num("ok_"), ok ? 1 : 0);
  EXPECT_EQ(Num("w_"), w);
  EXPECT_EQ(Num("h_"), h);
  Mark();
  EXPECT_EQ(Num("select('#', _Gfx.DlgHdwNewResolution({}))"), 1);
  EXPECT_EQ(Num("_Gfx.DlgHdwNewResolution({})"), 0);
  EXPECT_TRUE(Journal({"d3d:Reset", "cb:OnLostDevice"}).empty()) << "0 x 0 and shadow -1 change nothing";
  g_gfx_detail.quality = 3;
  g_hdw_set.detail.quality = 3;
  Run("_Gfx.DlgHdwNewResolution({default = 1})");
  EXPECT_EQ(g_hdw_set.detail.quality, 0);
  EXPECT_EQ(g_gfx_detail.quality, 0) << "the live block as well, or the next save would undo it";
}

TEST_F(GfxMat, GammaRampsFromTheFactors) {
  Run("_Gfx.SetGamma(1, 1, 1)");
  D3DGAMMARAMP r{};
  g_d3d_device->GetGammaRamp(0, &r);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(r.red[i], i * 257) << i;
  Run("_Gfx.SetGamma(2, 1, 0.5)");
  g_d3d_device->GetGammaRamp(0, &r);
  EXPECT_EQ(r.red[127], 127 * 514);
  EXPECT_EQ(r.red[128], 65535);
  EXPECT_EQ(r.green[200], 200 * 257);
  EXPECT_EQ(r.blue[255], 255 * 128);
}

// ---- cursor, skin rectangles, loading screen --------------------------------------------------------

TEST_F(GfxMat, CursorAndLoadingSwitchGoToTheirOwners) {
  Run("_Gfx.CursorSetPos(12.5, 7) _Gfx.CursorShow(1)");
  EXPECT_EQ(g_dlgContainer.CursorX(), 12.5f);
  EXPECT_EQ(g_dlgContainer.CursorY(), 7.f);
  EXPECT_TRUE(g_dlgContainer.CursorShown());
  Run("_Gfx.CursorShow(0) _Gfx.LoadingScreenInfoState(0.5)");
  EXPECT_FALSE(g_dlgContainer.CursorShown());
  EXPECT_FALSE(G_LoadingScreenMode()) << "0.5 truncates to 0";
  Run("_Gfx.LoadingScreenInfoState(2)");
  EXPECT_TRUE(G_LoadingScreenMode());
  G_LoadingScreenReset();
}

TEST_F(GfxMat, SkinRectanglesRunOnAndStopAtTheTableEnd) {
  RECT* r = DlgSkinRects;
  constexpr int kRects = DLG_SKIN_ROWS * DLG_SKIN_ELEMENTS;
  for (int i = 0; i < kRects; ++i) r[i] = RECT{-1, -1, -1, -1};
  Run("_Gfx.DlgSetTextureCoords(1, 2, {1.9, 2, 3, 4, 5, 6})");
  EXPECT_EQ(r[14].left, 1);
  EXPECT_EQ(r[14].bottom, 4);
  EXPECT_EQ(r[15].left, 5);
  EXPECT_EQ(r[15].top, 6);
  EXPECT_EQ(r[15].right, -1);
  // Outside the table: nothing; at its last rectangle: what does not fit is dropped.
  Run("_Gfx.DlgSetTextureCoords(0, 12, {7}) _Gfx.DlgSetTextureCoords(14, 0, {7}) _Gfx.DlgSetTextureCoords(-1, 3, {7})");
  EXPECT_EQ(r[12].left, -1);
  Run("_Gfx.DlgSetTextureCoords(13, 11, {8, 8, 8, 8, 9, 9}) _Gfx.DlgSetTextureCoords(2, 0, {})");
  EXPECT_EQ(r[kRects - 1].bottom, 8);
  EXPECT_EQ(r[24].left, -1);
  DlgSkinRectsInit();
}

}  // namespace

namespace {

// A device without the full-screen gamma capability keeps its ramp.
class GammaCaps : public rqtest::DeviceTest {};

TEST_F(GammaCaps, WithoutTheCapabilityTheRampStays) {
  plat::d3d::Profile p = plat::d3d::Profile::Modern();
  p.fullscreenGamma = false;
  UseProfile(p);
  D3DGAMMARAMP before{};
  dev_->GetGammaRamp(0, &before);
  ASSERT_TRUE(LUA_Open(0));
  lua_State* L = CurrentLuaState();
  luaF_Gfx_Open(L);
  ASSERT_EQ(luaL_dostring(L, "_Gfx.SetGamma(2, 2, 2)"), 0);
  D3DGAMMARAMP after{};
  dev_->GetGammaRamp(0, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_TRUE(Journal("d3d:SetGammaRamp").empty());
  CloseAllLuaStates();
}

}  // namespace
