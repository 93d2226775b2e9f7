// Particle systems carried by game objects, end to end through _UD, _GO and _GoL on the engine's
// device: a carried system follows its moving parent, emits from its parent's mesh across a device
// loss, finishes when told and when its parent goes; particle entries of a layer draw their quads.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "base/LUA_blocks.h"
#include "base/LUA_state.h"
#include "base/s_file.h"
#include "base/engine_host.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_primParticles.h"
#include "gfx/g_texture.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_scene.h"
#include "support/pipeline_fixture.h"
#include "support/bmf_writer.h"
#include "support/lua_eval.h"
#include "app/world/GO_list.h"
#include "app/script/LuaF_go.h"
#include "app/script/LuaF_ud.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"

namespace {

using Strings = std::vector<std::string>;

class ParticleObjects : public pltest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (HasFatalFailure()) return;
    // A scene "ground" with a 4 x 4 floor at y = 0 facing up (two triangles).
    dir_.Write("ground.bmf", testsupport::FloorSceneBmf());
    ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str()));
    ASSERT_NE(G_ResourceTable().AddScene("ground", u"ground.bmf", 0), 0u);
    ASSERT_EQ(G_ResourceTable().LoadDeviceObjects(), 0);
    luaF_UD_Open(Script());
    luaF_GO_Open(Script());
    luaF_GoL_Open(Script());
    GO_Objects().SetInputTurn([] {});
    ASSERT_NE(g_renderLayerList.LayerInsert("objs", 0), 0u);
    // The device's creation made the pool; systems that earlier tests of this process left running
    // are stopped.
    ASSERT_EQ(g_particleManager.Count(), 45);
    g_particleManager.Clear();
    g_particleManager.Init(0, 0);
    g_particleManager.Init(45, 1000);
  }
  void TearDown() override {
    GO_Objects().DeleteAll();
    GO_Objects().ClearChecks();
    GO_Objects().SetInputTurn(nullptr);
    g_renderLayerList.LayerClearAll();
    g_primParticles.Release();
    G_ResourceTable().DeleteAll();
    FileSearch().RemovePath(plat::W(dir_.Path()).c_str());
    PipelineTest::TearDown();
  }
  CGameObject* Obj(const char* global) {
    lua_getglobal(Script(), global);
    // Scripts hold handles: the object a handle names while it is in the world, else none.
    CGameObject* o = GO_Objects().FromHandle(lua_touserdata(Script(), -1));
    lua_pop(Script(), 1);
    return o;
  }
  G_CParticleSystem* SystemOf(const char* global) {
    CGameObject* o = Obj(global);
    return o ? g_particleManager.System(o->kd.particle_idx) : nullptr;
  }
  void Frames(int n, float dt = 0.1f) {
    g_frame_time = dt;
    for (int i = 0; i < n; ++i) Run("_GoL.FrameMove(0)");
  }
  bool InWorld(CGameObject* o) {
    for (CGameObject* a : GO_Objects().Active())
      if (a == o) return true;
    return false;
  }
  testsupport::TempDir dir_;
};

TEST_F(ParticleObjects, ACarriedSystemEmitsWhereItsMovingParentIs) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous matrix_affect_emiter',\n"
      "  emit_per_sec = {value_start = {10, 0}}, speed = {value_start = {0, 0}}, size = {value_start = {0.1, 0}}})\n"
      "par = _GO.Create({o = {move = 'ph'}})\n"
      "_GO.SetVelPhiAll(par, 5, 0, 0)\n"
      "p = _GO.Create({p = {s = fx}, o = {parent = par, layer = 'objs'}})");
  CGameObject* par = Obj("par");
  CGameObject* p = Obj("p");
  ASSERT_NE(par, nullptr);
  ASSERT_NE(p, nullptr);
  G_CParticleSystem* s = SystemOf("p");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, PRT_TYPE_CONTINUOUS);
  float lastX = -1.f;
  for (int i = 0; i < 5; ++i) {
    const float from = par->world._41;
    Frames(1);
    ASSERT_GT(s->VertexCount(), 0);
    // One group per frame, at the start of the path the parent moved along in it (a continuous
    // emitter spreads its groups from where its points were towards where they are).
    const float x = s->vertices.back().pos.x;
    EXPECT_NEAR(x, from, 1e-4f) << i;
    EXPECT_GT(x, lastX) << i;
    lastX = x;
    // The object itself, and so its render entry's world matrix, is carried along.
    EXPECT_GE(p->world._41, par->world._41 - 1e-4f);
  }
  EXPECT_EQ(s->VertexCount(), 5);
  EXPECT_GT(par->world._41, 1.f);
  // Its layer holds one particle entry for the system, on the object's world matrix.
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("objs");
  ASSERT_EQ(layer->Count(), 1);
  EXPECT_EQ(layer->entries[0].type, RQT_particle);
  EXPECT_EQ(RQ_ParticleEntry::System(layer->entries[0]), p->kd.particle_idx);
  EXPECT_EQ(layer->entries[0].world, &p->world);
}

TEST_F(ParticleObjects, SurfaceEmissionSurvivesADeviceLoss) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {20, 0}},\n"
      "  speed = {value_start = {0, 0}}, shape_start = {kind = 1, shape_normal_variation = {0, 1, 0}}})\n"
      "floor = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor'}})\n"
      "p = _GO.Create({p = {s = fx}, o = {parent = floor, layer = 'objs'}})");
  G_CParticleSystem* s = SystemOf("p");
  ASSERT_NE(s, nullptr);
  Frames(1);
  const int before = s->emitted;
  EXPECT_EQ(before, 2);
  // Corner a of the floor's triangles, lifted by nothing: on the floor.
  for (const G_particle_vertex_s& v : s->vertices) EXPECT_EQ(v.pos.y, 0.f);
  // The device is lost: the scene's meshes and their triangles are gone. The system reads nothing
  // of them (the sanitizer would see a freed list) and emits no surface particles meanwhile.
  G_ResourceTable().OnLostDevice();
  Frames(3);
  EXPECT_EQ(s->emitted, before);
  EXPECT_TRUE(InWorld(Obj("p")));
  // The device is back: the rebuilt mesh's triangles are picked up again.
  G_ResourceTable().OnResetDevice();
  Frames(1);
  EXPECT_EQ(s->emitted, before + 2);
  for (const G_particle_vertex_s& v : s->vertices) {
    EXPECT_EQ(v.pos.y, 0.f);
    EXPECT_LE(std::abs(v.pos.x), 2.f);
  }
}

TEST_F(ParticleObjects, OnlyAParticleTemplateStartsASystem) {
  int busy = 0;
  for (int i = 0; i < g_particleManager.Count(); ++i) busy += g_particleManager.System(i)->type != 0;
  for (const char* block : {"_UD.Vec3Create(1, 2, 3)", "_UD.MatrixCreate()", "_UD.FloatTabCreate(400)",
                            "_UD.StringCreate(2000)", "_GO.Create({})"}) {
    log_.Mark();
    Run(std::string("p = _GO.Create({p = {s = ") + block + "}, o = {layer = 'objs'}})");
    EXPECT_EQ(Obj("p"), nullptr) << block;
    EXPECT_TRUE(log_.Contains("_GO.Create: particle table key ")) << block << "\n" << log_.Text();
  }
  int after = 0;
  for (int i = 0; i < g_particleManager.Count(); ++i) after += g_particleManager.System(i)->type != 0;
  EXPECT_EQ(after, busy);
}

TEST_F(ParticleObjects, AnObjectKeepsItsTemplateAfterTheScriptDestroysIt) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}},\n"
      "  speed = {value_start = {0, 0}}, size = {value_start = {0.1, 0}}})\n"
      "p = _GO.Create({p = {s = fx}, o = {layer = 'objs'}})");
  CGameObject* p = Obj("p");
  ASSERT_NE(p, nullptr);
  const void* tmpl = p->kd.particle_template.get();
  ASSERT_NE(tmpl, nullptr);
  const int kept = LUA_BlockKeptCount();
  // The script's side of the template ends; blocks of its size made afterwards and filled with
  // garbage do not take its memory.
  const std::string floats = std::to_string(sizeof(G_particle_params_s) / sizeof(float));
  Run("_UD.Destroy(fx)\n"
      "local junk = {} for k = 1, " + floats + " do junk[k] = -1e30 end\n"
      "for i = 1, 16 do _G['g' .. i] = _UD.FloatTabCreate(" + floats + ", junk) end");
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
  for (int i = 1; i <= 16; ++i) EXPECT_NE(static_cast<const void*>(Obj(("g" + std::to_string(i)).c_str())), tmpl);
  // A copy made now starts its system from the template as the script built it.
  Run("q = _GO.Create('A', p, {})");
  G_CParticleSystem* s = SystemOf("q");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, PRT_TYPE_CONTINUOUS);
  Frames(2);
  EXPECT_EQ(s->VertexCount(), 2);
  // The template goes with the last object that holds it.
  GO_Objects().DeleteAll();
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST_F(ParticleObjects, ParticleStopFinishesTheSystemAndTheObjectGoes) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}}})\n"
      "p = _GO.Create({p = {s = fx}, o = {layer = 'objs'}})");
  CGameObject* p = Obj("p");
  const int idx = p->kd.particle_idx;
  ASSERT_GE(idx, 0);
  Frames(3);
  G_CParticleSystem* s = g_particleManager.System(idx);
  EXPECT_EQ(s->state, 0u);  // no limits: it would run for ever
  Run("_GO.ParticleStop(p)");
  EXPECT_EQ(s->emitted, s->emission_limit + 1);
  Frames(1);
  EXPECT_FALSE(InWorld(p));
  EXPECT_EQ(s->type, 0);  // free again
  EXPECT_EQ(g_renderLayerList.FindLayer("objs")->Count(), 0);
  // Without an object: a log line.
  Run("_GO.ParticleStop(nil)");
  EXPECT_TRUE(log_.Contains("Error _GO_ParticleStop nil value"));
}

TEST_F(ParticleObjects, AParentGoingAwayEndsEmissionOrTheChild) {
  Run("limited = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}},\n"
      "  emiter_time = {value_start = {30, 0}}, emiter_particles = {value_start = {1000, 0}}})\n"
      "endless = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}}})\n"
      "par = _GO.Create({o = {}})\n"
      "a = _GO.Create({p = {s = limited}, o = {parent = par}})\n"
      "b = _GO.Create({p = {s = endless}, o = {parent = par}})");
  G_CParticleSystem* sa = SystemOf("a");
  G_CParticleSystem* sb = SystemOf("b");
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sa->emitter_time_limit, 30.f);
  Frames(2);
  CGameObject* a = Obj("a");
  CGameObject* b = Obj("b");
  EXPECT_TRUE(InWorld(a));
  EXPECT_TRUE(InWorld(b));
  const int emitted = sa->emitted;
  Run("_GoL.RemoveObj(par)");
  Frames(1);
  // The limited one lost its parent and ends by itself: its emitter time is over, it emits no more.
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(sa->emitted, emitted);
  EXPECT_FALSE(InWorld(a));  // its state word told the object to go
  EXPECT_EQ(sa->type, 0);
  // The endless one went with its parent.
  EXPECT_FALSE(InWorld(b));
  EXPECT_EQ(sb->type, 0);
}

TEST_F(ParticleObjects, AnObjectWhoseSystemNoLongerExistsEnds) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}}})\n"
      "p = _GO.Create({p = {s = fx}})");
  CGameObject* p = Obj("p");
  ASSERT_EQ(p->kd.particle_idx, 0);
  // The pool comes back smaller (the device was made again with fewer systems): index 0 is gone.
  g_particleManager.Clear();
  Frames(1);
  EXPECT_FALSE(InWorld(p));
  EXPECT_EQ(p->kd.particle_idx, -1);
  g_particleManager.Init(45, 1000);
}

TEST_F(ParticleObjects, ParticleEntriesDrawTheirSystemsQuads) {
  if (!g_primParticles.HasBuffers()) {
    ASSERT_EQ(g_primParticles.Create(1024), 0);
  }
  Run("fx = _UD.ParticleCreateTab({type = 'blast', emit_at_once = {value_start = {3, 0}},\n"
      "  size = {value_start = {0.5, 0}}, speed = {value_start = {0, 0}}})\n"
      "p = _GO.Create({p = {s = fx}})");
  const int idx = Obj("p")->kd.particle_idx;
  ASSERT_GE(idx, 0);
  ASSERT_EQ(g_particleManager.System(idx)->VertexCount(), 3);
  Run("_Gfx.LayerSetActive('objs')\n"
      "_Gfx.AddObjParticle(" + std::to_string(idx) + ", nil, nil)\n"
      "_Gfx.AddObjParticle(44, nil, nil)\n"     // a free system: nothing to draw
      "_Gfx.AddObjParticle(45, nil, nil)\n"     // outside the pool
      "_Gfx.AddObjParticle(-1, nil, nil)\n"
      "_Gfx.AddObjParticle(2000000000, nil, nil)");
  G_target_ctx_s ctx{};
  g_renderer.ctx = &ctx;
  ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
  Mark();
  g_renderLayerList.FindLayer("objs")->Render(0, 0, 1);
  g_d3d_device->EndScene();
  EXPECT_EQ(Journal({"prt:"}), (Strings{"prt:Render " + std::to_string(idx), "prt:Render 44"}));
  // One batch of three quads: 12 vertices, 6 triangles.
  EXPECT_EQ(Journal({"d3d:DrawIndexedPrimitive"}), (Strings{"d3d:DrawIndexedPrimitive 4 0 0 12 0 6"}));
}

TEST_F(ParticleObjects, TheMaterialsTextureGivesTheFramesOfTheObjectsOwnSystemOnly) {
  G_CTexture tex;
  tex.AddGroup(1);
  tex.AddFrameWHXY(0.25f, 0.25f, 0.5f, 0.5f);
  Run("mat = _Gfx.MaterialExCreate()\n"
      "fx = _UD.ParticleCreateTab({type = 'blast', emit_at_once = {value_start = {2, 0}}})");
  lua_getglobal(Script(), "mat");
  auto* mat = static_cast<CMeshMaterial*>(lua_touserdata(Script(), -1));
  lua_getglobal(Script(), "fx");
  auto* tmpl = static_cast<G_particle_params_s*>(testsupport::ScriptPointerAt(Script(), -1));
  lua_pop(Script(), 2);
  ASSERT_NE(mat, nullptr);
  ASSERT_NE(tmpl, nullptr);
  mat->textures[0] = &tex;
  Run("p = _GO.Create({p = {s = fx}, o = {material = mat}})");
  G_CParticleSystem* s = SystemOf("p");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->texture, &tex);
  // The script's template is never written: a later object without a material draws untextured.
  EXPECT_EQ(tmpl->texture, nullptr);
  Run("q = _GO.Create({p = {s = fx}})");
  ASSERT_NE(SystemOf("q"), nullptr);
  EXPECT_EQ(SystemOf("q")->texture, nullptr);
  // The particles emitted at the start take the frame at their next update.
  Frames(1);
  ASSERT_EQ(s->VertexCount(), 2);
  EXPECT_FLOAT_EQ(s->vertices[0].left, 0.5f);
  EXPECT_FLOAT_EQ(s->vertices[0].right, 0.75f);
  GO_Objects().RemoveAll();
  mat->textures[0] = nullptr;
}

TEST_F(ParticleObjects, ASystemDrawsInItsOwnersSpaceOrInTheWorld) {
  if (!g_primParticles.HasBuffers()) {
    ASSERT_EQ(g_primParticles.Create(1024), 0);
  }
  D3DXMATRIX owner, world;
  D3DXMatrixTranslation(&owner, 1, 2, 3);
  D3DXMatrixTranslation(&world, 10, 0, 0);
  struct Case {
    bool depend;
    float x;  // of the world transform the quads are drawn with
  };
  for (const Case c : {Case{false, 10.f}, Case{true, 1.f}}) {
    G_particle_params_s t;
    t.type = PRT_TYPE_BLAST;
    t.matrix_depend = c.depend ? 1 : 0;
    t.emit_at_once.active = 1;
    t.emit_at_once.start = 1;
    const int idx = g_particleManager.Start(&t, &owner, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(idx, 0);
    G_CParticleSystem* s = g_particleManager.System(idx);
    // A later update carries a matrix-depend system's base to its owner.
    s->Update(0.f, nullptr, &owner, nullptr);
    ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
    g_particleManager.Render(idx, &world);
    g_d3d_device->EndScene();
    D3DMATRIX drawn{};
    ASSERT_EQ(g_d3d_device->GetTransform(D3DTS_WORLD, &drawn), D3D_OK);
    EXPECT_FLOAT_EQ(drawn._41, c.x) << c.depend;
    s->Stop();
  }
}


TEST_F(ParticleObjects, EveryParticleObjectOwnsItsSystemOrNone) {
  Run("fx = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {10, 0}}})\n"
      "empty = _UD.ParticleCreateTab({})\n"
      "p = _GO.Create({p = {s = fx}, o = {layer = 'objs'}})\n"
      "plain = _GO.Create({o = {layer = 'objs'}})");
  G_CParticleSystem* s = SystemOf("p");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Obj("p")->kd.particle_idx, 0);
  // A plain object changed into a particle object starts no system and reaches none.
  Run("_GO.Create('C', plain, {p = {s = fx}})");
  EXPECT_EQ(Obj("plain")->kind, GO_KIND_PARTICLE);
  EXPECT_EQ(Obj("plain")->kd.particle_idx, -1);
  Frames(1);
  EXPECT_FLOAT_EQ(s->time, 0.1f);  // updated once in the frame, by its owner alone
  EXPECT_TRUE(InWorld(Obj("plain")));
  // An empty template's system is its object's too: the next object gets another one.
  Run("e = _GO.Create({p = {s = empty}}); q = _GO.Create({p = {s = fx}})");
  ASSERT_NE(Obj("e"), nullptr);
  ASSERT_NE(Obj("q"), nullptr);
  EXPECT_NE(Obj("e")->kd.particle_idx, Obj("q")->kd.particle_idx);
  CGameObject* e = Obj("e");
  Run("_GoL.RemoveObj(e)");
  Frames(1);
  EXPECT_FALSE(InWorld(e));
  EXPECT_EQ(SystemOf("q")->type, PRT_TYPE_CONTINUOUS);  // not stopped with the other
  // A particle object changed into another kind lets its system and its entry go.
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("objs");
  const int entries = layer->Count();
  Run("_GO.Create('C', p, {o = {type = 'none'}})");
  EXPECT_EQ(Obj("p")->kd.particle_idx, -1);
  EXPECT_FALSE(s->InUse());
  EXPECT_EQ(layer->Count(), entries - 1);
}

// Every number a script can put into a template, in every record and field, with the template
// started by an object, moved, stopped and drawn: no undefined behaviour, no runaway allocation.
TEST_F(ParticleObjects, HostileTemplateNumbersRunClean) {
  if (!g_primParticles.HasBuffers()) {
    ASSERT_EQ(g_primParticles.Create(1024), 0);
  }
  const char* values[] = {"-1", "0", "2147483647", "-2147483648", "0/0", "1/0", "-1/0", "1e300", "-1e300"};
  const char* records[] = {"emit_per_sec", "emit_at_once", "gravity", "speed", "kill_time", "kill_dist", "rot", "size",
                           "color", "anim_num", "anim_frame", "emiter_particles", "emiter_time", "emiter_pos",
                           "emiter_direction"};
  const char* vectors = "gravity emiter_pos emiter_direction color";
  auto record = [&](const std::string& key, const std::string& v) {
    const bool vec = std::string(vectors).find(key) != std::string::npos;
    const std::string one = vec ? "{" + v + ", " + v + ", " + v + ", " + v + "}" : v;
    return key + " = {value_start = {" + one + ", " + one + "}, value_fin = {" + one + ", " + one + "}, time = {" + v +
           ", " + v + "}}";
  };
  auto shape = [&](const std::string& v) {
    return "shape_start = {kind = " + v + ", assign_parrent = " + v + ", shape_normal_variation = {" + v + ", " + v +
           ", " + v + "}, scaled_pos = {" + v + ", 1, 1}, vMin = {1, " + v + ", 0}}";
  };
  Run("floor = _GO.Create({o = {type = 'scene_mesh', mesh = 'ground', sub = 'floor'}})");
  int made = 0, tried = 0;
  for (const char* type : {"blast", "continuous matrix_depend", "continuous matrix_affect_emiter matrix_only_pos"}) {
    for (const char* v : values) {
      // Everything at once, then one record at a time beside sound values.
      std::vector<std::string> tables;
      std::string all = std::string("type = '") + type + "', veltype = " + v + ", " + shape(v);
      for (const char* r : records) all += ", " + record(r, v);
      tables.push_back(all);
      for (const char* r : records)
        tables.push_back(std::string("type = '") + type + "', emit_per_sec = {value_start = {50, 0}}, " +
                         "emit_at_once = {value_start = {5, 0}}, kill = 'time', kill_time = {value_start = {0.3, 0}}, " +
                         record(r, v));
      tables.push_back(std::string("type = '") + type + "', emit_per_sec = {value_start = {50, 0}}, " + shape(v));
      for (const std::string& t : tables) {
        SCOPED_TRACE(t);
        Run("fx = _UD.ParticleCreateTab({" + t + "})\n"
            "p = _GO.Create({p = {s = fx, p = {x = " + std::string(v) + "}, r = {y = " + v + "}},\n"
            "                o = {parent = floor, layer = 'objs'}})");
        ++tried;
        if (Obj("p")) ++made;
        Frames(3, 0.1f);
        G_target_ctx_s ctx{};
        g_renderer.ctx = &ctx;
        ASSERT_EQ(g_d3d_device->BeginScene(), D3D_OK);
        g_renderLayerList.FindLayer("objs")->Render(0, 0, 1);
        g_d3d_device->EndScene();
        g_renderer.ctx = nullptr;
        Run("if p then _GO.ParticleStop(p) end");
        Frames(1, 0.1f);
        Run("_GoL.RemoveObj(p)");
        Frames(1, 0.1f);
      }
    }
  }
  EXPECT_EQ(made, tried);  // every template starts a system, whatever its numbers
  EXPECT_EQ(g_renderLayerList.FindLayer("objs")->Count(), 0);
}

}  // namespace
