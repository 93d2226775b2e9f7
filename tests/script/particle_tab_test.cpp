// Particle templates from script tables through _UD.ParticleCreateTab: the key rules in their order,
// the type, depend and kill texts, degrees to radians, the shape sub-table, the texture found or
// missing with its frame-group clamp, the log lines, and the template's block owned by the state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "gfx/g_particleParams.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "support/log_capture.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "app/script/LuaF_ud.h"
#include "app/script/lua_modules.h"

namespace {

class ParticleTab : public testsupport::MainDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    ASSERT_NE(Open(), nullptr);
    OpenLuaModule(L, "UD");
  }
  void TearDown() override {
    MainDirTest::TearDown();
    S_ConsoleClose();
  }
  // The template that `_UD.ParticleCreateTab(<table>)` makes.
  G_particle_params_s* Make(const std::string& table) {
    // The chunk stores the template in the global P and hands back only its Lua type, so a call
    // that makes no template fails this check while P is still read below.
    const std::string r = testsupport::LuaOne(L, "P = _UD.ParticleCreateTab(" + table + ") return type(P)");
    EXPECT_EQ(r, "userdata") << table;
    // Reads P back onto the stack; the pop after it leaves the stack as it was, so repeated Make
    // calls in one test don't pile values up.
    lua_getglobal(L, "P");
    void* p = testsupport::ScriptPointerAt(L, -1);
    lua_pop(L, 1);
    return static_cast<G_particle_params_s*>(p);
  }
  // Declares a texture whose frame table holds `groups` groups.
  G_CTexture* Texture(const char* name, int groups) {
    // The texture object is made here and its pointer kept in obj, because the tests compare the
    // template's texture against the object registered under this name.
    CResTexture tmpl;
    tmpl.obj = new G_CTexture();
    // Each group is opened with AddGroup and given one frame, so `groups` is the frame-group count
    // that the anim_num record is clamped against; zero leaves the table with no groups.
    for (int g = 0; g < groups; ++g) {
      tmpl.obj->AddGroup(8);
      tmpl.obj->AddFrameXYXY(0.f, 0.f, 0.5f, 0.5f);
    }
    G_CTexture* obj = tmpl.obj;
    // A zero return from Add counts as a failed registration.
    EXPECT_NE(G_TextureTable().Add(name, u"none", &tmpl, nullptr), 0u);
    return obj;
  }
};

TEST_F(ParticleTab, AnEmptyTableGivesTypeNoneWithEveryRecordInactive) {
  const G_particle_params_s* p = Make("{}");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, PRT_TYPE_NONE);
  EXPECT_EQ(p->texture, nullptr);
  EXPECT_EQ(p->kill, 0u);
  EXPECT_EQ(p->depend, 0u);
  for (const auto* r : {&p->emiter_time, &p->emit_per_sec, &p->kill_time, &p->kill_dist, &p->size, &p->speed, &p->rot})
    EXPECT_EQ(r->active, 0);
  EXPECT_EQ(p->gravity.active, 0);
  EXPECT_EQ(p->color.active, 0);
  EXPECT_EQ(p->emit_at_once.active, 0);
  // The frame-group and frame records are finished whatever the table held.
  EXPECT_EQ(p->anim_num.active, 1);
  EXPECT_EQ(p->anim_frame.active, 1);
  EXPECT_EQ(p->anim_num.mode, MODIFP_CONSTANT);
  EXPECT_EQ(p->anim_num.start, 0);
}

TEST_F(ParticleTab, TypeTextsAndKeysThatContainType) {
  struct Case {
    const char* table;
    int32_t type;
    BYTE depend, affect, onlyPos;
    int32_t veltype;
  };
  // Any key whose name contains "type" is read as the type text, as xtype shows. In 'continuous
  // blast' blast wins, and an unknown word or a number gives PRT_TYPE_NONE. Each matrix_ word sets
  // its own flag. veltype is truncated toward zero, so 2.9 gives 2 and -1.5 gives -1.
  const Case cases[] = {
      {"{type='blast matrix_depend'}", PRT_TYPE_BLAST, 1, 0, 0, 0},
      {"{type='continuous blast'}", PRT_TYPE_BLAST, 0, 0, 0, 0},
      {"{type='continuous matrix_affect_emiter matrix_only_pos'}", PRT_TYPE_CONTINUOUS, 0, 1, 1, 0},
      {"{xtype='continuous'}", PRT_TYPE_CONTINUOUS, 0, 0, 0, 0},
      {"{type='fountain'}", PRT_TYPE_NONE, 0, 0, 0, 0},
      {"{type=7}", PRT_TYPE_NONE, 0, 0, 0, 0},
      {"{veltype=2.9}", PRT_TYPE_NONE, 0, 0, 0, 2},
      {"{veltype=-1.5, type='blast'}", PRT_TYPE_BLAST, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    const G_particle_params_s* p = Make(c.table);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, c.type) << c.table;
    EXPECT_EQ(p->matrix_depend, c.depend) << c.table;
    EXPECT_EQ(p->matrix_affect_emiter, c.affect) << c.table;
    EXPECT_EQ(p->matrix_only_pos, c.onlyPos) << c.table;
    EXPECT_EQ(p->veltype, c.veltype) << c.table;
  }
}

TEST_F(ParticleTab, DependAndKillWords) {
  struct Case {
    const char* text;
    uint32_t depend;
  };
  // Each text is checked through G_ParticleDependFromText and again through a depend key, so both
  // paths must give the same word. col_on_size and col_on_time give the same bits, and an unknown
  // word gives 0.
  const Case depend[] = {
      {"rot_on_size", 0xC0},
      {"col_on_size", 0xA00},
      {"col_on_time", 0xA00},
      {"size_on_speed anim_on_col", 0xC | 0x60000},
      {"kill_time_all", 0xCB65},
      {"speed_on_time size_on_time anim_on_time rot_on_time", 0x21 | 0x44 | 0xC000 | 0x120},
      {"nothing", 0},
  };
  for (const Case& c : depend) {
    EXPECT_EQ(G_ParticleDependFromText(c.text), c.depend) << c.text;
    EXPECT_EQ(Make(std::string("{depend='") + c.text + "'}")->depend, c.depend) << c.text;
  }
  // The "on_time" words count only where the text holds "on_time".
  EXPECT_EQ(G_ParticleDependFromText("speed_on_tim"), 0u);

  // Kill words combine by bit, and they may be split by spaces or by commas, as the next line
  // shows.
  EXPECT_EQ(Make("{kill='time dist'}")->kill, 0x60u);
  EXPECT_EQ(Make("{kill='speed,size,rot,col,anim'}")->kill, 0x1Fu);
  // A second kill key adds bits; a second depend key replaces the word, so whichever of the two
  // keys comes last decides and the words never combine.
  EXPECT_EQ(Make("{kill='time', xkill='speed'}")->kill, 0x21u);
  const uint32_t d = Make("{depend='rot_on_size', xdepend='col_on_rot'}")->depend;
  EXPECT_TRUE(d == 0xC0u || d == 0x1800u) << std::hex << d;
  // A value that is no text counts as an empty text.
  EXPECT_EQ(Make("{xdepend=5}")->depend, 0u);
}

TEST_F(ParticleTab, RecordsAreReadFinishedAndAnglesTurnedToRadians) {
  // Angles come in degrees: rot's 90 and 180 become π/2 and π, its end range of 45 becomes π/4,
  // and emiter_direction's three components are turned the same way. The other records keep their
  // numbers as given.
  const G_particle_params_s* p = Make(
      "{rot={value_start={90, 0}, value_fin={180, 45}}, emiter_direction={value_start={{90, 180, 45}, {0, 0, 0}}},"
      " emit_per_sec={value_start={10, 0}}, emit_at_once={value_start={3, 0}}, gravity={value_start={{0, -9.8, 0}}},"
      " speed={time={2}}, kill_time={value_start={2, 0}}, kill_dist={value_start={5}}, size={value_start={0.5, 0}},"
      " color={value_start={{1, 0, 0, 1}}}, emiter_particles={value_start={100, 0}}, emiter_time={value_start={4, 0}},"
      " emiter_pos={value_start={{1, 2, 3}, {0, 0, 0}}}}");
  EXPECT_NEAR(p->rot.start, 1.5707963f, 1e-6f);
  EXPECT_EQ(p->rot.start_range, 0.f);
  EXPECT_NEAR(p->rot.end, 3.1415926f, 1e-6f);
  EXPECT_NEAR(p->rot.end_range, 0.7853982f, 1e-6f);
  EXPECT_EQ(p->rot.active, 1);
  EXPECT_NEAR(p->emiter_direction.start.x, 1.5707963f, 1e-6f);
  EXPECT_NEAR(p->emiter_direction.start.y, 3.1415926f, 1e-6f);
  EXPECT_NEAR(p->emiter_direction.start.z, 0.7853982f, 1e-6f);
  EXPECT_EQ(p->emiter_direction.mode, MODIFP_CONSTANT);
  EXPECT_EQ(p->emit_per_sec.start, 10.f);
  EXPECT_EQ(p->emit_at_once.start, 3);
  EXPECT_EQ(p->gravity.start, D3DXVECTOR3(0, -9.8f, 0));
  // A value_start with no range entry gives MODIFP_RANDOM_CONSTANT, here and for kill_dist, while
  // emiter_direction's zero range gives MODIFP_CONSTANT; a time key gives MODIFP_LINEAR.
  EXPECT_EQ(p->gravity.mode, MODIFP_RANDOM_CONSTANT);
  EXPECT_EQ(p->speed.mode, MODIFP_LINEAR);
  EXPECT_EQ(p->kill_time.start, 2.f);
  EXPECT_EQ(p->kill_dist.mode, MODIFP_RANDOM_CONSTANT);
  EXPECT_EQ(p->size.start, 0.5f);
  // The four colour components {1, 0, 0, 1} pack into one word with alpha in the top byte, giving
  // 0xFFFF0000.
  EXPECT_EQ(p->color.start, 0xFFFF0000u);
  EXPECT_EQ(p->emiter_particles.start, 100);
  EXPECT_EQ(p->emiter_time.start, 4.f);
  EXPECT_EQ(p->emiter_pos.start, D3DXVECTOR3(1, 2, 3));
  for (const auto* r : {&p->emiter_time, &p->emit_per_sec, &p->kill_time, &p->kill_dist, &p->size, &p->speed, &p->rot})
    EXPECT_EQ(r->active, 1);
  // A record key whose value is no table reads as an empty sub-table.
  EXPECT_EQ(Make("{size=5}")->size.active, 1);
  EXPECT_EQ(Make("{size=5}")->size.start, 0.f);
}

TEST_F(ParticleTab, TheShapeSubTable) {
  // kind is truncated, so 4.7 gives 4. The named vectors fill shape in the order
  // shape_normal_variation, scaled_pos, vMin, vMax, v5, v6. Missing components become 0 and a
  // fourth is dropped, so vMax {7, 8, 9, 10} gives (7, 8, 9).
  const G_particle_params_s* p = Make(
      "{shape_start={kind=4.7, assign_parrent=1, shape_normal_variation={1, 2, 3}, scaled_pos={4}, vMin={5, 6},"
      " vMax={7, 8, 9, 10}, v5={}, v6={11, 12, 13}, other={1, 1, 1}}}");
  EXPECT_EQ(p->shape_kind, 4);
  EXPECT_EQ(p->assign_parrent, 1);
  EXPECT_EQ(p->shape[0], D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(p->shape[1], D3DXVECTOR3(4, 0, 0));
  EXPECT_EQ(p->shape[2], D3DXVECTOR3(5, 6, 0));
  EXPECT_EQ(p->shape[3], D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(p->shape[4], D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(p->shape[5], D3DXVECTOR3(11, 12, 13));
  // Keys that the shape sub-table doesn't know, such as other, are passed over without the skip
  // line that unknown top-level keys get.
  EXPECT_FALSE(log.Contains("particle skip other"));
  EXPECT_EQ(Make("{shape_start={assign_parrent=0}}")->assign_parrent, 0);
}

TEST_F(ParticleTab, UnknownKeysAreLoggedAndSkipped) {
  // Each unknown key, named or numbered, logs one skip line and doesn't stop the keys around it
  // from being read.
  const G_particle_params_s* p = Make("{foo=1, size={value_start={2, 0}}, [3]=4}");
  EXPECT_TRUE(log.Contains("particle skip foo\n"));
  EXPECT_TRUE(log.Contains("particle skip 3\n"));
  EXPECT_EQ(p->size.start, 2.f);
}

TEST_F(ParticleTab, ATextureIsFoundByNameAndItsFrameGroupsClampTheGroupRecord) {
  G_CTexture* tex = Texture("spark", 4);
  struct Case {
    const char* anim;
    int start, startRange, end, endRange;
  };
  // With 4 groups, a start or end of 4 or more becomes 0, a range above 3 becomes 3, and negative
  // values are kept. So {7, 2} to {3, 9} gives start 0, range 2, end 3, range 3.
  const Case cases[] = {
      {"{value_start={7, 2}, value_fin={3, 9}}", 0, 2, 3, 3},
      {"{value_start={3, 4}, value_fin={4, 3}}", 3, 3, 0, 3},
      {"{value_start={-1, -5}}", -1, -5, 0, 0},
  };
  for (const Case& c : cases) {
    const G_particle_params_s* p =
        Make(std::string("{texture='spark', anim_num=") + c.anim + ", anim_frame={value_start={2, 0}}}");
    EXPECT_EQ(p->texture, tex) << c.anim;
    EXPECT_EQ(p->anim_num.start, c.start) << c.anim;
    EXPECT_EQ(p->anim_num.start_range, c.startRange) << c.anim;
    EXPECT_EQ(p->anim_num.end, c.end) << c.anim;
    EXPECT_EQ(p->anim_num.end_range, c.endRange) << c.anim;
    EXPECT_EQ(p->anim_num.active, 1);
    EXPECT_EQ(p->anim_frame.start, 2);
    EXPECT_EQ(p->anim_frame.active, 1);
  }
  // A texture without frame groups counts as one group.
  Texture("plain", 0);
  // Zero groups count as one, so start 1 becomes 0 and range 3 becomes 0.
  const G_particle_params_s* p = Make("{texture='plain', anim_num={value_start={1, 3}}}");
  EXPECT_EQ(p->anim_num.start, 0);
  EXPECT_EQ(p->anim_num.start_range, 0);
  EXPECT_EQ(p->anim_num.mode, MODIFP_CONSTANT);
  // The last texture key wins.
  EXPECT_EQ(Make("{texture='plain', xx=1}")->texture, G_TextureTable().GetObj("plain", false));
}

TEST_F(ParticleTab, AMissingTextureIsReportedAndClearsTheFrameRecords) {
  // The missing texture logs both the lookup and the NOT FOUND line. Both frame records are reset
  // to a constant start of 0 whatever the table gave them, and both stay active.
  const G_particle_params_s* p =
      Make("{texture='ghost', anim_num={value_start={2, 1}}, anim_frame={value_start={5}, time={1}}}");
  EXPECT_EQ(p->texture, nullptr);
  EXPECT_TRUE(log.Contains("res::GetObj(ghost)\n"));
  EXPECT_TRUE(log.Contains("luaF_UD_ParticleCreateTab::texture ghost NOT FOUND\n"));
  EXPECT_EQ(p->anim_num.start, 0);
  EXPECT_EQ(p->anim_num.random_flags, 0u);
  EXPECT_EQ(p->anim_num.mode, MODIFP_CONSTANT);
  EXPECT_EQ(p->anim_frame.start, 0);
  EXPECT_EQ(p->anim_frame.duration_min, 0.f);
  EXPECT_EQ(p->anim_frame.mode, MODIFP_CONSTANT);
  EXPECT_EQ(p->anim_frame.active, 1);
  // A texture key whose value is no text names the empty texture, which is missing too.
  log.Mark();
  EXPECT_EQ(Make("{texture=3}")->texture, nullptr);
  EXPECT_TRUE(log.Contains("luaF_UD_ParticleCreateTab::texture  NOT FOUND\n"));
}

TEST_F(ParticleTab, TheTemplateIsABlockOfTheStateFreedWithIt) {
  // The template counts as one block of the state, at least as large as the struct and owned by L.
  const int before = SCR_UD_BlockCount();
  G_particle_params_s* p = Make("{type='blast'}");
  EXPECT_EQ(SCR_UD_BlockCount(), before + 1);
  EXPECT_GE(SCR_UD_BlockSize(p), sizeof(G_particle_params_s));
  EXPECT_EQ(LUA_StateMemOwner(p), L);
  // _UD.Destroy frees it like any other block of the state.
  EXPECT_EQ(testsupport::LuaOne(L, "_UD.Destroy(P) return 1"), "1");
  EXPECT_EQ(SCR_UD_BlockCount(), before);
  // These two templates are left to CloseAllLuaStates, which must free them with their state for
  // the count to return to its starting value.
  Make("{}");
  Make("{}");
  CloseAllLuaStates();
  EXPECT_EQ(SCR_UD_BlockCount(), before);
}

TEST_F(ParticleTab, AFailedAllocationGivesNil) {
  // An allocator that always fails; it is removed before the checks so that later code in the test
  // allocates normally.
  LUA_BlockSetAlloc([](size_t, size_t) -> void* { return nullptr; }, nullptr);
  const std::string r = testsupport::LuaOne(L, "return type(_UD.ParticleCreateTab({type='blast'}))");
  LUA_BlockSetAlloc(nullptr, nullptr);
  EXPECT_EQ(r, "nil");
  EXPECT_TRUE(log.Contains("_UD.ParticleCreateTab: no memory for a template\n"));
}

}  // namespace
