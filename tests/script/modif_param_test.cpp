// Parameter records of every value type read from script sub-tables: the positional key rules, value
// pairs per type, the mode that Finish derives, single draws (SampleStart) and the animators they
// start, with the random ring under the test's control; and the game objects' position, rotation,
// scale and colour readers.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

#include "app/script/LuaF_modifparam.h"
#include "base/s_random.h"
#include "gfx/g_modificatorParam.h"

namespace {

constexpr float kEps = 1e-5f;

class ModifParam : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    // A ring whose values the tests know: ring[i] = i / 2048.
    for (int i = 0; i < SYS_RANDOM_RING_SIZE; ++i) SYS_RandomRing.values[i] = float(i) / 2048.f;
    SYS_RandomRing.readIndex = 0;
    G_CInterpolator<float> c;
    c.AddKey(10.f);
    c.AddKey(20.f);
    G_InterpolatorTabs().f1.Insert(TCString("c1"), c);
  }
  void TearDown() override { lua_close(L); }

  // Runs `return <table>` and reads the result into the record; the stack is left as found.
  template <class T>
  G_CModificatorParam<T> Read(const std::string& table, bool finish = true) {
    G_CModificatorParam<T> r;
    ReadInto(&r, table, finish);
    return r;
  }
  template <class T>
  void ReadInto(G_CModificatorParam<T>* r, const std::string& table, bool finish = true) {
    const int top = lua_gettop(L);
    EXPECT_EQ(luaL_dostring(L, ("return " + table).c_str()), 0) << table;
    SCR_UD_ReadModifParam(L, -1, r);
    EXPECT_EQ(lua_gettop(L), top + 1) << "Read leaves the stack as it found it";
    lua_settop(L, top);
    if (finish) r->Finish();
  }
  static float Ring(int i) { return float(i) / 2048.f; }

  lua_State* L = nullptr;
};

TEST_F(ModifParam, FinishDerivesTheModeFromDurationCurveAndRanges) {
  struct Case {
    const char* table;
    uint32_t flags, mode;
  };
  const Case cases[] = {
      {"{}", 0, MODIFP_CONSTANT},
      {"{value_start={5}}", MODIFP_RANDOM_START, MODIFP_RANDOM_CONSTANT},
      {"{value_start={5, 0}}", 0, MODIFP_CONSTANT},
      {"{time={2}}", MODIFP_RANDOM_DURATION, MODIFP_LINEAR},
      {"{time={1, 0}}", 0, MODIFP_LINEAR},
      {"{value_fin={3}}", MODIFP_RANDOM_END, MODIFP_CONSTANT},
      // A curve without a duration is never followed.
      {"{value_interp='c1'}", 0, MODIFP_CONSTANT},
      {"{value_interp='c1', value_start={1}}", MODIFP_RANDOM_START, MODIFP_RANDOM_CONSTANT},
      {"{value_interp='c1', time={1, 0}}", 0, MODIFP_CURVE_OFFSET_SCALE},
      // A curve name that is not known is no curve.
      {"{value_interp='nope', time={1, 0}}", 0, MODIFP_LINEAR},
  };
  for (const Case& c : cases) {
    const G_CModificatorParam<float> r = Read<float>(c.table);
    EXPECT_EQ(r.active, 1) << c.table;
    EXPECT_EQ(r.random_flags, c.flags) << c.table;
    EXPECT_EQ(r.mode, c.mode) << c.table;
  }
  const G_CModificatorParam<float> d = Read<float>("{time={2}}");
  EXPECT_EQ(d.duration_min, 2.f);
  EXPECT_EQ(d.duration_max, 2.f);
  // Finish ORs: a second reading whose range is zero keeps the random start of the first.
  G_CModificatorParam<float> twice = Read<float>("{value_start={5}}");
  ReadInto(&twice, "{value_start={5, 0}}");
  EXPECT_EQ(twice.random_flags, MODIFP_RANDOM_START);
  EXPECT_EQ(twice.mode, MODIFP_RANDOM_CONSTANT);
}

TEST_F(ModifParam, ValuePairsByType) {
  const G_CModificatorParam<float> f1 = Read<float>("{value_start={5}}"), f2 = Read<float>("{value_start={5, 2}}");
  EXPECT_EQ(f1.start, 5.f);
  EXPECT_EQ(f1.start_range, 5.f);
  EXPECT_EQ(f2.start_range, 2.f);

  const G_CModificatorParam<int> i1 = Read<int>("{value_start={3.9, -2.7}, value_fin={7}}");
  EXPECT_EQ(i1.start, 3);
  EXPECT_EQ(i1.start_range, -2);
  EXPECT_EQ(i1.end, 7);
  EXPECT_EQ(i1.end_range, 7);
  const G_CModificatorParam<int> big = Read<int>("{value_start={1e30, -1e30}}");
  EXPECT_EQ(big.start, INT32_MAX);
  EXPECT_EQ(big.start_range, INT32_MIN);

  const G_CModificatorParam<D3DXVECTOR3> v1 = Read<D3DXVECTOR3>("{value_start={{1, 2, 3}}}");
  EXPECT_EQ(v1.start, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(v1.start_range, D3DXVECTOR3(1, 2, 3));
  const G_CModificatorParam<D3DXVECTOR3> v2 = Read<D3DXVECTOR3>("{value_fin={{1, 2}, {4, 5, 6}}}");
  EXPECT_EQ(v2.end, D3DXVECTOR3(1, 2, 0));
  EXPECT_EQ(v2.end_range, D3DXVECTOR3(4, 5, 6));

  const G_CModificatorParam<D3DXCOLOR> c1 = Read<D3DXCOLOR>("{value_start={{1, 0, 0.5, 1}}}");
  EXPECT_EQ(c1.start, D3DXCOLOR(1, 0, 0.5f, 1));
  EXPECT_EQ(c1.start_range, D3DXCOLOR(1, 0, 0.5f, 1));

  // Packed colours: channels x 255 truncated to bytes, A << 24 | R << 16 | G << 8 | B; out-of-range
  // channels are held at 0 and 255.
  const G_CModificatorParam<DWORD> red = Read<DWORD>("{value_start={{1, 0, 0, 1}}}");
  EXPECT_EQ(red.start, 0xFFFF0000u);
  EXPECT_EQ(red.start_range, 0xFFFF0000u);
  EXPECT_EQ(red.mode, MODIFP_RANDOM_CONSTANT);
  const G_CModificatorParam<DWORD> two = Read<DWORD>("{value_start={{0, 0.5, 1, 0.25}, {2, -1, 0, 1}}}");
  EXPECT_EQ(two.start, 0x3F007FFFu);
  EXPECT_EQ(two.start_range, 0xFFFF0000u);

  // A value that is not a table, or an empty one, leaves the record as it was.
  const G_CModificatorParam<float> none = Read<float>("{value_start=5, value_fin={}}");
  EXPECT_EQ(none.start, 0.f);
  EXPECT_EQ(none.mode, MODIFP_CONSTANT);
}

TEST_F(ModifParam, KeysAreTestedLetterByLetterAndShortKeysMatchNothing) {
  struct Case {
    const char* table;
    int32_t strategy;
    float start;
    uint32_t loop;
    bool timeCurve;
  };
  const Case cases[] = {
      {"{strat_rand='comp'}", 1, 0.f, 0, false},
      {"{strat_rand='lin'}", 0, 0.f, 0, false},
      {"{strat_rand='xyz'}", 0, 0.f, 0, false},
      {"{stxxxxr='c'}", 1, 0.f, 0, false},
      {"{vxxxxxxt={4, 0}}", 0, 4.f, 0, false},
      {"{time_loop=1}", 0, 0.f, MODIF_LOOP, false},
      {"{time_loop=0}", 0, 0.f, 0, false},
      {"{time_interp='c1'}", 0, 0.f, 0, true},
      // One or two letters, and keys shorter than the tested position, are skipped.
      {"{v={4}, va={4}, vxxxxxx={4}, t='c1', tim='c1', s='c', st='c', strat='c', [1]={4}}", 0, 0.f, 0, false},
  };
  for (const Case& c : cases) {
    const G_CModificatorParam<float> r = Read<float>(c.table);
    EXPECT_EQ(r.strategy, c.strategy) << c.table;
    EXPECT_EQ(r.start, c.start) << c.table;
    EXPECT_EQ(r.loop_flags, c.loop) << c.table;
    EXPECT_EQ(r.time_curve != nullptr, c.timeCurve) << c.table;
  }
}

TEST_F(ModifParam, SampleStartDrawsFromTheRing) {
  // Float {5}: 5 + ring x 5, inside [5, 10].
  const G_CModificatorParam<float> f = Read<float>("{value_start={5}}");
  EXPECT_FLOAT_EQ(f.SampleStart(), 5.f + Ring(1) * 5.f);
  EXPECT_EQ(SYS_RandomRing.readIndex, 1);
  SYS_RandomRing.readIndex = 1023;
  EXPECT_FLOAT_EQ(f.SampleStart(), 5.f + 0.5f * 5.f);
  // Without a random start nothing is read.
  EXPECT_EQ(Read<float>("{value_start={5, 0}}").SampleStart(), 5.f);
  EXPECT_EQ(SYS_RandomRing.readIndex, 1024);

  // Integers truncate the product before adding: 3 + trunc(0.75 x 3) = 5.
  SYS_RandomRing.readIndex = 1535;
  EXPECT_EQ(Read<int>("{value_start={3}}").SampleStart(), 3 + 2);
  SYS_RandomRing.readIndex = 1535;
  EXPECT_EQ(Read<int>("{value_start={3, -3}}").SampleStart(), 3 - 2);

  // Vectors: one value for all (strategy 0), or three, the first read going to z (strategy 1).
  SYS_RandomRing.readIndex = 0;
  const D3DXVECTOR3 one = Read<D3DXVECTOR3>("{value_start={{0, 0, 0}, {2048, 2048, 2048}}}").SampleStart();
  EXPECT_EQ(one, D3DXVECTOR3(1, 1, 1));
  const D3DXVECTOR3 each =
      Read<D3DXVECTOR3>("{strat_rand='c', value_start={{0, 0, 0}, {2048, 2048, 2048}}}").SampleStart();
  EXPECT_EQ(each, D3DXVECTOR3(4, 3, 2));
  EXPECT_EQ(SYS_RandomRing.readIndex, 4);
  // The read index wraps from 2047 to 0.
  SYS_RandomRing.readIndex = 2046;
  const D3DXVECTOR3 wrap =
      Read<D3DXVECTOR3>("{strat_rand='c', value_start={{0, 0, 0}, {2048, 2048, 2048}}}").SampleStart();
  EXPECT_EQ(wrap, D3DXVECTOR3(1, 0, 2047));
}

TEST_F(ModifParam, StartModificatorByMode) {
  // Mode 0: the start value as a constant; the loop flag goes into the animator's flags.
  G_CModificator<float> a;
  Read<float>("{value_start={7, 0}, time_loop=1}").StartModificator(&a);
  EXPECT_EQ(a.mode, 0);
  EXPECT_EQ(a.GetValue(), 7.f);
  EXPECT_EQ(a.flags, MODIF_LOOP);

  // Mode 1: one random value, constant.
  SYS_RandomRing.readIndex = 1023;
  Read<float>("{value_start={4}}").StartModificator(&a);
  EXPECT_EQ(a.mode, 0);
  EXPECT_FLOAT_EQ(a.GetValue(), 6.f);

  // Mode 2: linear over the duration; a duration {2} is exactly 2 although it is drawn.
  Read<float>("{time={2}, value_start={10, 0}, value_fin={5, 0}}").StartModificator(&a);
  EXPECT_EQ(a.mode, 1);
  EXPECT_EQ(a.speed, 0.5f);
  EXPECT_EQ(a.t, 0.f);
  a.AdvanceTime(1.f);
  EXPECT_FLOAT_EQ(a.GetValue(), 12.5f);

  // A duration between 1 and 3.
  for (int i = 0; i < 20; ++i) {
    Read<float>("{time={1, 3}}").StartModificator(&a);
    EXPECT_GE(a.speed, 1.f / 3.f - kEps);
    EXPECT_LE(a.speed, 1.f + kEps);
  }

  // Mode 4: along the curve with offset start and scale end.
  Read<float>("{time={1, 0}, value_start={1, 0}, value_fin={2, 0}, value_interp='c1'}").StartModificator(&a);
  EXPECT_EQ(a.mode, 5);
  a.AdvanceTime(1.f);
  EXPECT_FLOAT_EQ(a.GetValue(), 20.f * 2.f + 1.f);
}

TEST_F(ModifParam, IntegerRecordsFollowFloatCurvesTruncated) {
  const G_CModificatorParam<int> r = Read<int>("{time={1, 0}, value_interp='c1'}");
  EXPECT_EQ(r.value_curve, G_InterpolatorTabs().FindF1("c1"));
  EXPECT_EQ(r.mode, MODIFP_CURVE_OFFSET_SCALE);
  G_CModificator<int> a;
  r.StartModificator(&a);
  a.AdvanceTime(0.5f);
  EXPECT_EQ(a.GetValue(), 15);
}

TEST_F(ModifParam, TheCallersFactorReplacesTheRingForVectorsOfStrategyZero) {
  G_CModificator<D3DXVECTOR3> a;
  const G_CModificatorParam<D3DXVECTOR3> r = Read<D3DXVECTOR3>("{value_start={{1, 1, 1}, {10, 20, 30}}}");
  SYS_RandomRing.readIndex = 0;
  r.StartModificator(&a, 0.5f);
  EXPECT_EQ(a.GetValue(), D3DXVECTOR3(6, 11, 16));
  EXPECT_EQ(SYS_RandomRing.readIndex, 0);
  r.StartModificator(&a);
  EXPECT_EQ(SYS_RandomRing.readIndex, 1);
  // Strategy 1 draws per component from the ring, factor or not.
  Read<D3DXVECTOR3>("{strat_rand='c', value_start={{1, 1, 1}, {10, 20, 30}}}").StartModificator(&a, 0.5f);
  EXPECT_EQ(SYS_RandomRing.readIndex, 4);
  // Linear mode: the factor draws both the start and the end.
  Read<D3DXVECTOR3>("{time={1, 0}, value_start={{0, 0, 0}, {2, 2, 2}}, value_fin={{0, 0, 0}, {4, 4, 4}}}")
      .StartModificator(&a, 0.25f);
  EXPECT_EQ(a.start, D3DXVECTOR3(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(a.end, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(SYS_RandomRing.readIndex, 4);
}

TEST_F(ModifParam, PackedColoursDrawBetweenTheTwoStartColours) {
  // One opaque red as both colours: always that red.
  G_CModificator<DWORD> a;
  const G_CModificatorParam<DWORD> red = Read<DWORD>("{value_start={{1, 0, 0, 1}}}");
  for (int i = 0; i < 5; ++i) {
    red.StartModificator(&a);
    EXPECT_EQ(a.GetValue(), 0xFFFF0000u);
    EXPECT_EQ(red.SampleStart(), 0xFFFF0000u);
  }
  // From black to white: alpha from the second colour; one factor for red, green and blue, or
  // one each (they differ in some draws).
  bool differ = false;
  for (int i = 0; i < 20; ++i) {
    const DWORD same = G_PackedColorBetween(0xFF000000u, 0x00FFFFFFu, 0);
    EXPECT_EQ(same >> 24, 0u);
    EXPECT_EQ((same >> 16) & 0xFF, same & 0xFF);
    EXPECT_EQ((same >> 8) & 0xFF, same & 0xFF);
    const DWORD each = G_PackedColorBetween(0x00000000u, 0x80FFFFFFu, 1);
    EXPECT_EQ(each >> 24, 0x80u);
    differ |= ((each >> 16) & 0xFF) != (each & 0xFF);
    EXPECT_LE(each & 0xFF, 254u);  // r < 1000: 255 x 999 / 1000
  }
  EXPECT_TRUE(differ);
}

TEST_F(ModifParam, GameObjectRecordsByTheEleventhLetter) {
  G_CModificatorParam<D3DXVECTOR3> pos, rot, scale;
  auto prs = [&](const char* key, const std::string& table) {
    EXPECT_EQ(luaL_dostring(L, ("return " + table).c_str()), 0);
    const bool read = ReadPrsModifParam(key, L, -1, &pos, &rot, &scale);
    lua_pop(L, 1);
    return read;
  };
  EXPECT_TRUE(prs("modif_prs_rot", "{value_start={{90, 0, 0}, {0, 0, 0}}}"));
  EXPECT_NEAR(rot.start.x, 1.5707963f, kEps);
  EXPECT_EQ(rot.active, 1);
  EXPECT_EQ(rot.mode, MODIFP_CONSTANT);

  EXPECT_TRUE(prs("modif_prs_scale", "{time={1, 0}}"));
  EXPECT_EQ(scale.start, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(scale.mode, MODIFP_LINEAR);

  EXPECT_TRUE(prs("modif_prs_pos", "{value_start={{1, 2, 3}, {0, 0, 0}}}"));
  EXPECT_EQ(pos.start, D3DXVECTOR3(1, 2, 3));
  // A second reading of the same letter starts from a cleared record.
  EXPECT_TRUE(prs("modif_prs_pos", "{}"));
  EXPECT_EQ(pos.start, D3DXVECTOR3(0, 0, 0));

  // Any other letter, and keys too short to have an eleventh letter, read nothing.
  rot.start = D3DXVECTOR3(9, 9, 9);
  for (const char* key : {"modif_prs_x", "modif_prs_", "modif", "m", ""})
    EXPECT_FALSE(prs(key, "{value_start={{1, 1, 1}}}")) << key;
  EXPECT_EQ(rot.start, D3DXVECTOR3(9, 9, 9));
  EXPECT_EQ(pos.start, D3DXVECTOR3(0, 0, 0));
}

TEST_F(ModifParam, ColourRecordsOnlyForTheirKey) {
  G_CModificatorParam<D3DXCOLOR> c;
  ASSERT_EQ(luaL_dostring(L, "return {value_start={{1, 0, 0, 1}}}"), 0);
  EXPECT_TRUE(ReadColorModifParam("colmodi", "colmodi", L, -1, &c));
  EXPECT_EQ(c.start, D3DXCOLOR(1, 0, 0, 1));
  EXPECT_EQ(c.active, 1);
  EXPECT_FALSE(ReadColorModifParam("colmod", "colmodi", L, -1, &c));
  EXPECT_EQ(c.active, 0);
  EXPECT_EQ(c.start, D3DXCOLOR(0, 0, 0, 0));
  lua_pop(L, 1);
}

}  // namespace
