// Curves read at normalised times and made from the tagged objects of BMF files, and value
// animators over time: linear, curve-driven, looping, the position/rotation/scale block and the
// colour block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "base/s_random.h"
#include "gfx/g_interpolator.h"
#include "gfx/g_modificator.h"
#include "support/bmf_writer.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

using testsupport::BmfWriter;

// Quiet NaN and the infinities are fed in as times to show that every read clamps or wraps them to
// a key instead of indexing outside the key array.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keys are appended in order and spread evenly over normalised time 0..1. With three keys, t =
// 0.25 lands halfway between the first two keys.
G_CInterpolator<float> FloatCurve(std::initializer_list<float> keys) {
  G_CInterpolator<float> c;
  for (float k : keys) c.AddKey(k);
  return c;
}

// Each component gets a 1e-5 tolerance because blended values come out of float arithmetic.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}
void ExpectColor(const D3DXCOLOR& c, float r, float g, float b, float a) {
  EXPECT_NEAR(c.r, r, 1e-5f);
  EXPECT_NEAR(c.g, g, 1e-5f);
  EXPECT_NEAR(c.b, b, 1e-5f);
  EXPECT_NEAR(c.a, a, 1e-5f);
}

// ---- reading curves --------------------------------------------------------------------------------

TEST(Curves, AFloatCurveReadsLinearStepAndLoopAtNormalisedTimes) {
  const G_CInterpolator<float> c = FloatCurve({0.f, 10.f, 20.f});
  // For n keys, last_index is n - 1 and inverse_count is 1/n. Here three keys give 2 and 1/3.
  EXPECT_EQ(c.last_index, 2.f);
  EXPECT_FLOAT_EQ(c.inverse_count, 1.f / 3.f);
  // Each row holds a time and what Get (linear blend, clamped), GetStep (lower key of the pair,
  // clamped) and GetLoop (fractional part of t) must read. For t = 0.75: 0.75 × 2 = 1.5, so Get
  // blends keys 1 and 2 to 15, and GetStep takes key 1, which is 10. For t = 1.25, Get clamps to
  // 20 while GetLoop wraps to 0.25 and reads 5. At exactly 1, GetLoop wraps to 0. NaN and negative
  // times read the first key; +inf reads the last for Get and GetStep but 0 for GetLoop.
  struct Case {
    float t, get, step, loop;
  } const cases[] = {
      {0.f, 0.f, 0.f, 0.f},      {0.25f, 5.f, 0.f, 5.f},   {0.5f, 10.f, 10.f, 10.f},
      {0.75f, 15.f, 10.f, 15.f}, {1.f, 20.f, 20.f, 0.f},   {1.25f, 20.f, 20.f, 5.f},
      {2.25f, 20.f, 20.f, 5.f},  {1.75f, 20.f, 20.f, 15.f}, {-0.5f, 0.f, 0.f, 0.f},
      {kNaN, 0.f, 0.f, 0.f},     {kInf, 20.f, 20.f, 0.f},  {-kInf, 0.f, 0.f, 0.f},
  };
  for (const Case& k : cases) {
    // Puts the time into any failure message, so a failing row can be told apart in the loop.
    SCOPED_TRACE(k.t);
    EXPECT_FLOAT_EQ(c.Get(k.t), k.get);
    EXPECT_FLOAT_EQ(c.GetStep(k.t), k.step);
    EXPECT_FLOAT_EQ(c.GetLoop(k.t), k.loop);
  }
}

TEST(Curves, OneKeyAndEmptyCurvesReadSafely) {
  // A one-key curve returns its key for any time, NaN included. A curve with no keys returns 0
  // from all three reads.
  const G_CInterpolator<float> one = FloatCurve({7.f});
  const G_CInterpolator<float> none;
  for (float t : {-1.f, 0.f, 0.3f, 1.f, 5.f, kNaN}) {
    EXPECT_EQ(one.Get(t), 7.f);
    EXPECT_EQ(one.GetStep(t), 7.f);
    EXPECT_EQ(one.GetLoop(t), 7.f);
    EXPECT_EQ(none.Get(t), 0.f);
    EXPECT_EQ(none.GetStep(t), 0.f);
    EXPECT_EQ(none.GetLoop(t), 0.f);
  }
}

TEST(Curves, ReadingsStayInsideTheKeysForEveryTimeJustBelowOne) {
  // Many keys and times a hair below 1 or 2: the key index must never step past the last pair.
  G_CInterpolator<float> c;
  const int n = 1000;
  // The second argument is a room hint. With it, all 1000 keys fit in the first allocation, as the
  // capacity check below shows.
  for (int i = 0; i < n; ++i) c.AddKey(float(i), UINT(n - i));
  EXPECT_EQ(c.keys.m_capacity, UINT(n));  // the room hint makes one block
  // These are the largest floats below 1 and 2. Scaled by last_index 999, they land a hair under
  // 999, where a rounding slip could pick a key pair past the end.
  const float below1 = std::nextafter(1.f, 0.f), below2 = std::nextafter(2.f, 0.f);
  EXPECT_NEAR(c.Get(below1), float(n - 1), 1e-3f);
  EXPECT_NEAR(c.GetLoop(below2), float(n - 1), 1e-3f);
  // GetStep returns the lower key of the last pair, key 998, not the final key.
  EXPECT_EQ(c.GetStep(below1), float(n - 2));
}

TEST(Curves, VectorAndColourCurvesBlendPerComponent) {
  G_CInterpolator<D3DXVECTOR3> v;
  v.AddKey(D3DXVECTOR3(0, 0, 0));
  v.AddKey(D3DXVECTOR3(2, 4, -8));
  // Each component blends on its own: 0.25 of the way from 0 to (2, 4, -8) gives (0.5, 1, -2).
  // GetStep at 0.99 with two keys still takes key 0. GetLoop at 1.5 wraps to 0.5, which is
  // halfway.
  ExpectVec(v.Get(0.25f), 0.5f, 1.f, -2.f);
  ExpectVec(v.GetStep(0.99f), 0, 0, 0);
  ExpectVec(v.GetLoop(1.5f), 1.f, 2.f, -4.f);
  G_CInterpolator<D3DXCOLOR> c;
  c.AddKey(D3DXCOLOR(1, 0, 0, 1));
  c.AddKey(D3DXCOLOR(0, 0, 1, 0));
  // Alpha blends like the other channels: halfway from 1 to 0 gives 0.5.
  ExpectColor(c.Get(0.5f), 0.5f, 0, 0.5f, 0.5f);
}

TEST(Curves, ACurveIsTurnedBackOnlyIntoItsOwnType) {
  G_CInterpolator<float> f = FloatCurve({1.f, 2.f});
  G_CInterpolator<D3DXVECTOR3> v;
  G_CInterpolatorHead* hf = &f;
  G_CInterpolatorHead* hv = &v;
  // The head records a type tag taken from the key type: INTERP_F1 for float, INTERP_F3 for a
  // 3-vector.
  EXPECT_EQ(hf->type, INTERP_F1);
  EXPECT_EQ(hv->type, INTERP_F3);
  // G_InterpAs compares the requested type with the head's tag and returns the curve only when
  // they match. On a mismatch or a null head it returns null.
  EXPECT_EQ(G_InterpAs<float>(hf), &f);
  EXPECT_EQ(G_InterpAs<D3DXVECTOR3>(hf), nullptr);  // a float curve is never read as a vector curve
  EXPECT_EQ(G_InterpAs<D3DXCOLOR>(hf), nullptr);
  EXPECT_EQ(G_InterpAs<D3DXVECTOR3>(hv), &v);
  EXPECT_EQ(G_InterpAs<float>(hv), nullptr);
  EXPECT_EQ(G_InterpAs<float>(static_cast<G_CInterpolatorHead*>(nullptr)), nullptr);
}

// ---- curves from BMF files -------------------------------------------------------------------------

class CurveFiles : public ::testing::Test {
 protected:
  // Adds the temporary directory to the file search path, so Load can find files by bare name. If
  // adding the path fails, the test stops before anything is loaded.
  void SetUp() override { ASSERT_TRUE(FileSearch().AddPath(plat::W(dir_.Path()).c_str())); }
  // Removes the directory from the search path, so later tests cannot find this test's files.
  void TearDown() override { FileSearch().RemovePath(plat::W(dir_.Path()).c_str()); }

  // An object with position, rotation and scale key tracks (empty: no track).
  void Obj(BmfWriter& w, const std::string& name, const std::vector<float>& p, const std::vector<float>& r = {},
           const std::vector<float>& s = {}) {
    // Zero-initialising leaves each key field at 0 when its track is empty, which is how an object
    // with no such track is written.
    bmf_object_block_s o{};
    // Ids start at 1 and rise per object within a test, so every object in a file gets a distinct
    // id.
    o.id = ++id_;
    o.hidden = 1;
    // Each non-empty track is written as a raw block under the writer's next id, and that id is
    // stored in the object's matching key field.
    if (!p.empty()) w.Raw(o.pos_keys = w.nextId++, "p", BmfWriter::Floats(p));
    if (!r.empty()) w.Raw(o.rot_keys = w.nextId++, "r", BmfWriter::Floats(r));
    if (!s.empty()) w.Raw(o.scale_keys = w.nextId++, "s", BmfWriter::Floats(s));
    w.Object(o, name);
  }

  // Temporary directory for the test files, added to the search path in SetUp.
  testsupport::TempDir dir_;
  // Captures log output so tests can check messages such as the not-found report.
  testsupport::LogCapture log_;
  // Last object id handed out; Obj pre-increments it.
  uint32_t id_ = 0;
};

TEST_F(CurveFiles, TaggedObjectsMakeCurvesOfTheirType) {
  BmfWriter w;
  // The name prefix picks the curve type: f1_, f2_, f3_, f4_, col_ and mat_. Six floats are two
  // position keys, (3,4,5) and (6,7,8).
  Obj(w, "f1_speed", {3, 4, 5, 6, 7, 8});
  Obj(w, "f2_xy", {1, 2, 3});
  Obj(w, "f3_path", {1, 2, 3, 4, 5, 6});
  // One scale key, 0.5, serves both position keys. Both checked cases (0.5 → 50 here, 0.01 → 1 for
  // the colour's alpha) give the fourth value as scale x times 100.
  Obj(w, "f4_q", {1, 2, 3, 4, 5, 6}, {}, {0.5f, 9, 9});  // one scale key, held
  Obj(w, "col_fade", {1, 0.5f, 0}, {}, {0.01f, 1, 1});
  Obj(w, "F1_speed", {1, 2, 3});                // capital tag
  Obj(w, "f1_nokeys", {}, {}, {1, 1, 1});       // no position keys
  Obj(w, "f4_noscale", {1, 2, 3});              // needs scale keys
  Obj(w, "colnoscale", {1, 2, 3});
  // The tag appears only at the end of this name, so no curve is made from it.
  Obj(w, "speed_f1", {1, 2, 3});                // the tag must open the name
  Obj(w, "mat_x", {}, {0, 0, 0, 1});            // rotation only
  // Three floats are less than one whole four-float rotation key, so no curve is made.
  Obj(w, "mat_short", {}, {0, 0, 0});           // not one whole rotation key
  w.End();
  dir_.Write("curves.bmf", w.Str());

  G_CInterpolatorTabs tabs;
  ASSERT_TRUE(tabs.Load(u"curves.bmf", 0));
  // Of all the objects above, only one per table qualifies. The capital-tag, keyless, scaleless
  // and misplaced-tag objects make no curve.
  EXPECT_EQ(tabs.f1.Count(), 1);
  EXPECT_EQ(tabs.f2.Count(), 1);
  EXPECT_EQ(tabs.f3.Count(), 1);
  EXPECT_EQ(tabs.f4.Count(), 1);
  EXPECT_EQ(tabs.c.Count(), 1);
  EXPECT_EQ(tabs.m.Count(), 1);

  G_CInterpolator<float>* f1 = tabs.FindF1("f1_speed");
  ASSERT_NE(f1, nullptr);
  ASSERT_EQ(f1->Count(), 2);
  // An f1 curve takes the x of each position key: 3 and 6.
  EXPECT_EQ(f1->keys[0], 3.f);
  EXPECT_EQ(f1->keys[1], 6.f);
  // F1_speed made no curve of its own, yet looking it up returns f1_speed. Tags are matched with
  // case at load, but lookups ignore case.
  EXPECT_EQ(tabs.FindF1("F1_speed"), f1);  // names match without regard to case

  G_CInterpolator<D3DXVECTOR2>* f2 = tabs.FindF2("f2_xy");
  ASSERT_NE(f2, nullptr);
  // An f2 curve takes x and z: (1, 2, 3) gives (1, 3).
  EXPECT_EQ(f2->keys[0], D3DXVECTOR2(1, 3));

  G_CInterpolator<D3DXVECTOR3>* f3 = tabs.FindF3("f3_path");
  ASSERT_NE(f3, nullptr);
  ASSERT_EQ(f3->Count(), 2);
  // An f3 curve stores each position as (x, z, y): (1, 2, 3) becomes (1, 3, 2).
  EXPECT_EQ(f3->keys[0], D3DXVECTOR3(1, 3, 2));
  EXPECT_EQ(f3->keys[1], D3DXVECTOR3(4, 6, 5));

  G_CInterpolator<D3DXVECTOR4>* f4 = tabs.FindF4("f4_q");
  ASSERT_NE(f4, nullptr);
  ASSERT_EQ(f4->Count(), 2);
  EXPECT_EQ(f4->keys[0], D3DXVECTOR4(1, 3, 2, 50));
  EXPECT_EQ(f4->keys[1], D3DXVECTOR4(4, 6, 5, 50));

  G_CInterpolator<D3DXCOLOR>* col = tabs.FindColor("col_fade");
  ASSERT_NE(col, nullptr);
  ASSERT_EQ(col->Count(), 1);
  // The colour takes r, g, b from the position key, and alpha 1 comes from scale x 0.01.
  ExpectColor(col->keys[0], 1, 0.5f, 0, 1);

  G_CInterpolator<D3DXMATRIX>* mat = tabs.FindMatrix("mat_x");
  ASSERT_NE(mat, nullptr);
  ASSERT_EQ(mat->Count(), 1);
  // The rotation key is the identity quaternion, but with no scale track the scale is (0, 0, 0).
  // That leaves every entry 0 except _44.
  for (int i = 0; i < 15; ++i) EXPECT_EQ((&mat->keys[0]._11)[i], 0.f) << i;  // scale (0, 0, 0)
  EXPECT_EQ(mat->keys[0]._44, 1.f);
  EXPECT_EQ(tabs.FindMatrix("mat_short"), nullptr);

  for (const char* none : {"f1_nokeys", "f4_noscale", "colnoscale", "speed_f1"}) EXPECT_EQ(tabs.Find(none), nullptr) << none;
}

TEST_F(CurveFiles, AMatrixCurveHoldsEachTracksLastKey) {
  BmfWriter w;
  // Three position keys, but only one rotation key and one scale key.
  Obj(w, "mat_walk", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 1}, {2, 2, 2});
  w.End();
  dir_.Write("m.bmf", w.Str());
  G_CInterpolatorTabs tabs;
  ASSERT_TRUE(tabs.Load(u"m.bmf", 0));
  G_CInterpolator<D3DXMATRIX>* m = tabs.FindMatrix("mat_walk");
  ASSERT_NE(m, nullptr);
  // There is one matrix per position key. The single rotation and scale keys are held for every
  // one of them.
  ASSERT_EQ(m->Count(), 3);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(m->keys[j]._11, 2.f);
    EXPECT_EQ(m->keys[j]._22, 2.f);
    EXPECT_EQ(m->keys[j]._33, 2.f);
    EXPECT_EQ(m->keys[j]._44, 1.f);
    // Unlike the f3 curve, the translation row keeps the file's (x, y, z) order: key j is (1+3j,
    // 2+3j, 3+3j).
    EXPECT_EQ(m->keys[j]._41, float(1 + 3 * j));
    EXPECT_EQ(m->keys[j]._42, float(2 + 3 * j));
    EXPECT_EQ(m->keys[j]._43, float(3 + 3 * j));
  }
}

TEST_F(CurveFiles, NamesAreMadeOnceAndFindPrefersFloatCurves) {
  BmfWriter w;
  Obj(w, "f1_a", {1, 0, 0});
  // Same name as the object before, with different keys.
  Obj(w, "f1_a", {2, 0, 0});
  w.End();
  dir_.Write("dup.bmf", w.Str());
  G_CInterpolatorTabs tabs;
  ASSERT_TRUE(tabs.Load(u"dup.bmf", 0));
  ASSERT_EQ(tabs.f1.Count(), 1);
  // The first object with a name makes the curve; later objects with that name are skipped.
  EXPECT_EQ(tabs.FindF1("f1_a")->keys[0], 1.f);  // the first object wins
  // Loading the same file again neither adds a curve nor appends keys to the existing one.
  ASSERT_TRUE(tabs.Load(u"dup.bmf", 0));
  EXPECT_EQ(tabs.f1.Count(), 1);  // loading again adds nothing
  EXPECT_EQ(tabs.FindF1("f1_a")->Count(), 1);

  // One name as a float and as a colour curve: the float curve is found.
  G_CInterpolator<D3DXCOLOR> colour;
  colour.AddKey(D3DXCOLOR(1, 1, 1, 1));
  // The float table is searched first, so its curve shadows this colour curve under Find.
  ASSERT_TRUE(tabs.c.Insert("f1_a", colour));
  G_CInterpolatorHead* h = tabs.Find("f1_a");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, INTERP_F1);
  // An empty name and a null name both find nothing.
  EXPECT_EQ(tabs.Find(""), nullptr);
  EXPECT_EQ(tabs.Find(nullptr), nullptr);
  EXPECT_EQ(tabs.Find("f1_b"), nullptr);

  // Owns is true for curves held in any of the tables, here the float and colour tables.
  EXPECT_TRUE(tabs.Owns(h));
  EXPECT_TRUE(tabs.Owns(tabs.FindColor("f1_a")));
  G_CInterpolator<float> stranger = FloatCurve({1.f});
  // A curve with the same shape but held outside the tables is not owned.
  EXPECT_FALSE(tabs.Owns(&stranger));
  EXPECT_FALSE(tabs.Owns(nullptr));
}

// Only a missing file fails; a damaged one gives the curves of the objects read before the fault.
TEST_F(CurveFiles, MissingFilesFailAndDamagedFilesKeepTheCurvesReadBefore) {
  G_CInterpolatorTabs tabs;
  // A missing file is the only case where Load returns false. It also logs a NOT FOUND line with
  // the name.
  EXPECT_FALSE(tabs.Load(u"nothere.bmf", 0));
  EXPECT_TRUE(log_.Contains("BmfSceneLoad NOT FOUND: nothere.bmf")) << log_.Text();
  struct Case {
    const char* what;
    void (*damage)(BmfWriter&);
  } cases[] = {
      {"type above 34", [](BmfWriter& w) { w.Tag(99, 0); }},
      {"note value past the data",
       [](BmfWriter& w) {
         // Declares one note, then a value block whose stated size of 1000 runs past the end of
         // the data.
         w.Tag(BMF_NOTES, BMF_NOTES_SIZE);
         w.U32(1);
         w.Tag(BMF_NOTE_VALUE, 1000);
         w.F32(1.f);
       }},
      {"name past the data", [](BmfWriter& w) {
         // A zeroed light block, followed by a name that claims 500 bytes but holds 5.
         w.Tag(BMF_LIGHTS, BMF_LIGHT_SIZE);
         w.Bytes(std::string(BMF_LIGHT_SIZE, '\0'));
         w.Tag(BMF_NAME, 500);
         w.Bytes("short");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table per case, so counts from earlier cases do not add up. Each case overwrites the
    // same bad.bmf.
    G_CInterpolatorTabs fresh;
    BmfWriter w;
    Obj(w, "f1_before", {1, 0, 0, 2, 0, 0});
    c.damage(w);
    Obj(w, "f1_after", {1, 0, 0});
    w.End();
    dir_.Write("bad.bmf", w.Str());
    // Load still succeeds: the object before the fault is kept, and the one after it is never
    // reached.
    EXPECT_TRUE(fresh.Load(u"bad.bmf", 0));
    EXPECT_EQ(fresh.f1.Count(), 1);
    ASSERT_NE(fresh.FindF1("f1_before"), nullptr);
    // Reading at time 1 gives 2, the second key, so both keys of the first object were read in
    // full.
    EXPECT_FLOAT_EQ(fresh.FindF1("f1_before")->Get(1.f), 2.f);
    EXPECT_EQ(fresh.FindF1("f1_after"), nullptr);
  }
}

TEST_F(CurveFiles, TheProgramsMapsAreOneObject) {
  BmfWriter w;
  Obj(w, "f3_g", {0, 0, 0, 2, 0, 0});
  w.End();
  dir_.Write("g.bmf", w.Str());
  // G_InterpolatorTabs returns the same object on every call, so a load into it persists for the
  // rest of the program.
  EXPECT_EQ(&G_InterpolatorTabs(), &G_InterpolatorTabs());
  ASSERT_TRUE(G_InterpolatorTabs().Load(u"g.bmf", 0));
  EXPECT_NE(G_InterpAs<D3DXVECTOR3>(G_InterpolatorTabs().Find("f3_g")), nullptr);
}

// ---- animators ---------------------------------------------------------------------------------------

TEST(Animators, TimeRunsAtOneOverTheDurationAndLoopsOrStops) {
  // Time advances by dt / duration, then wraps when looping and clamps to 1 otherwise. Zero and
  // negative durations run at speed 1: 0 + 0.5 gives 0.5. Duration 0.5 with a loop: 1.25 × 2 =
  // 2.5, which wraps to 0.5.
  struct Case {
    float duration, t0, dt;
    bool loop;
    float want;
  } const cases[] = {
      {1.f, 0.9f, 0.3f, true, 0.2f}, {1.f, 0.9f, 0.3f, false, 1.f}, {0.f, 0.f, 1.f, false, 1.f},
      {0.f, 0.f, 0.5f, false, 0.5f}, {4.f, 0.f, 1.f, false, 0.25f}, {-2.f, 0.f, 0.5f, false, 0.5f},
      {0.5f, 0.f, 1.25f, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " " << c.dt << " " << c.loop);
    G_CModificator<float> m;
    m.flags = c.loop ? MODIF_LOOP : 0;
    m.Start(c.duration, 0.f, 1.f, nullptr);
    // t is set after Start because Start resets it to 0.
    m.t = c.t0;
    m.AdvanceTime(c.dt);
    EXPECT_NEAR(m.t, c.want, 1e-6f);
  }
}

TEST(Animators, LinearValuesFollowEachTypesRule) {
  G_CModificator<float> f;
  // For floats the third argument is a change, not an end: 10 + 5 × 0.5 = 12.5.
  f.Start(1.f, 10.f, 5.f, nullptr);  // the end is the change
  f.t = 0.5f;
  EXPECT_FLOAT_EQ(f.GetValue(), 12.5f);

  G_CModificator<D3DXCOLOR> c;
  // For colours the third argument is the end colour: halfway from red to blue gives (0.5, 0,
  // 0.5).
  c.Start(1.f, D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 0, 1, 1), nullptr);
  c.t = 0.5f;
  ExpectColor(c.GetValue(), 0.5f, 0, 0.5f, 1);

  G_CModificator<DWORD> p;
  // A packed colour blends each byte. Halfway from 0x00 to 0xFF gives 127.5, which truncates to
  // 0x7F, while alpha stays 0xFF.
  p.Start(1.f, DWORD(0xFF000000), DWORD(0xFFFFFFFF), nullptr);
  p.t = 0.5f;
  EXPECT_EQ(p.GetValue(), 0xFF7F7F7Fu);
  p.t = 1.f;
  EXPECT_EQ(p.GetValue(), 0xFFFFFFFFu);

  G_CModificator<int> i;
  i.Start(1.f, 3, 5, nullptr);
  i.t = 0.5f;
  EXPECT_EQ(i.GetValue(), 5);  // 3 + trunc(2.5)
  i.Start(1.f, 3, -5, nullptr);
  i.t = 0.5f;
  EXPECT_EQ(i.GetValue(), 1);  // 3 + trunc(-2.5)

  G_CModificator<D3DXVECTOR3> v;
  // Duration 2, so one second gives t = 0.5. Vectors take a change: (1, 1, 1) + 0.5 × (2, 0, -4) =
  // (2, 1, -1).
  v.Start(2.f, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(2, 0, -4), nullptr);
  v.AdvanceTime(1.f);
  ExpectVec(v.GetValue(), 2, 1, -1);
}

TEST(Animators, ATimeCurveReshapesTheTime) {
  // The time curve maps t before the value is blended. At t 0.5 it reads 0; at t 0.75 it reads
  // 0.5, giving 8 × 0.5 = 4.
  G_CInterpolator<float> ease = FloatCurve({0.f, 0.f, 1.f});
  G_CModificator<float> f;
  f.Start(1.f, 0.f, 8.f, &ease);
  f.t = 0.5f;
  EXPECT_FLOAT_EQ(f.GetValue(), 0.f);
  f.t = 0.75f;
  EXPECT_FLOAT_EQ(f.GetValue(), 4.f);
  // A packed colour whose time curve overshoots stays at its end colour.
  G_CInterpolator<float> over = FloatCurve({0.f, 3.f});
  G_CModificator<DWORD> p;
  // This curve reads 3 at t = 1. The packed result is held at the end colour rather than blended
  // past it.
  p.Start(1.f, DWORD(0x00000000), DWORD(0x10203040), &over);
  p.t = 1.f;
  EXPECT_EQ(p.GetValue(), 0x10203040u);
}

TEST(Animators, TheOffsetAndScaleFormPicksItsModeFromWhatIsNonZero) {
  G_CInterpolator<D3DXVECTOR3> curve;
  curve.AddKey(D3DXVECTOR3(1, 2, 3));
  curve.AddKey(D3DXVECTOR3(3, 4, 5));
  // In this Start form, mode 2 is curve alone, 3 adds an offset, 4 multiplies by a scale and 5
  // does both. A vector counts as nonzero if any component is. At t 0.5 the curve reads (2, 3, 4).
  // Mode 5 then gives (2×2+10, 3×0+20, 4×1+30) = (14, 20, 34).
  const D3DXVECTOR3 zero(0, 0, 0), off(10, 20, 30), scl(2, 0, 1);
  struct Case {
    D3DXVECTOR3 offset, scale;
    int mode;
    D3DXVECTOR3 at_half;
  } const cases[] = {
      {zero, zero, 2, D3DXVECTOR3(2, 3, 4)},
      {off, zero, 3, D3DXVECTOR3(12, 23, 34)},
      {zero, scl, 4, D3DXVECTOR3(4, 0, 4)},
      {off, scl, 5, D3DXVECTOR3(14, 20, 34)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    G_CModificator<D3DXVECTOR3> m;
    // Set before Start to show that Start resets t to 0 and sets speed to 1 / duration.
    m.t = 0.7f;
    m.Start(2.f, c.offset, c.scale, &curve, nullptr);
    EXPECT_EQ(m.mode, c.mode);
    EXPECT_EQ(m.t, 0.f);
    EXPECT_EQ(m.speed, 0.5f);
    m.AdvanceTime(1.f);
    ExpectVec(m.GetValue(), c.at_half.x, c.at_half.y, c.at_half.z);
  }
  G_CModificator<D3DXVECTOR3> plain;
  // The form without offset or scale uses the curve unchanged, mode 2. At t = 1 it reads the last
  // key.
  plain.Start(1.f, &curve, nullptr);
  EXPECT_EQ(plain.mode, 2);
  plain.AdvanceTime(1.f);
  ExpectVec(plain.GetValue(), 3, 4, 5);
}

TEST(Animators, IntegerAndPackedAnimatorsFollowFloatCurves) {
  G_CInterpolator<float> curve = FloatCurve({0.f, 9.f});
  G_CModificator<int> i;
  // Offset 100 and zero scale select mode 3: 100 + trunc(0.5 × 9) = 104.
  i.Start(1.f, 100, 0, &curve, nullptr);
  EXPECT_EQ(i.mode, 3);
  i.t = 0.5f;
  EXPECT_EQ(i.GetValue(), 104);  // trunc(4.5) + 100
  G_CModificator<DWORD> p;
  // Zero offset and scale 2 select mode 4: 9 × 2 = 18.
  p.Start(1.f, DWORD(0), DWORD(2), &curve, nullptr);
  EXPECT_EQ(p.mode, 4);
  p.t = 1.f;
  EXPECT_EQ(p.GetValue(), 18u);
}

TEST(Animators, CurveFormsWithoutACurveLogAndStayConstant) {
  testsupport::LogCapture log;
  G_CModificator<D3DXVECTOR3> m;
  // This earlier Start leaves a start value of (1, 1, 1), a speed of 0.25 and, after one second, t
  // = 0.25.
  m.Start(4.f, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1), nullptr);
  m.AdvanceTime(1.f);
  // With a null curve, the curve form sets mode 0 and logs an error. The earlier start value then
  // reads as a constant, and t and speed are left alone.
  m.Start(1.f, nullptr, nullptr);
  EXPECT_EQ(m.mode, 0);
  EXPECT_EQ(m.t, 0.25f);  // time and speed stay
  EXPECT_EQ(m.speed, 0.25f);
  ExpectVec(m.GetValue(), 1, 1, 1);
  EXPECT_TRUE(log.Contains("eRR:l:316 f:TCModificator<struct D3DXVECTOR3>::Start file:d:\\prj\\src\\gfx\\s_modificator \n"
                           "eRR:not active interpolator\n"))
      << log.Text();

  log.Mark();
  G_CModificator<float> f;
  // The offset-and-scale form fails the same way, and the offset, 5, becomes the constant value.
  f.Start(1.f, 5.f, 2.f, nullptr, nullptr);
  EXPECT_EQ(f.mode, 0);
  EXPECT_EQ(f.GetValue(), 5.f);
  EXPECT_TRUE(log.Contains("l:383 f:TCModificator<float>::Start")) << log.Text();
  log.Mark();
  G_CModificator<DWORD> p;
  p.Start(1.f, nullptr, nullptr);
  EXPECT_TRUE(log.Contains("l:316 f:TCModificator<unsigned long>::Start")) << log.Text();
}

TEST(Animators, RestartResetsTheTimeAlone) {
  G_CModificator<float> f;
  f.Start(1.f, 2.f, 4.f, nullptr);
  f.AdvanceTime(0.5f);
  G_CInterpolator<float> tc = FloatCurve({1.f, 1.f});
  // Restart sets t to 0 and speed from the duration (1 for zero), switches to mode 1 with the
  // given time curve, and keeps the start and change.
  f.Restart(0.f, &tc);
  EXPECT_EQ(f.t, 0.f);
  EXPECT_EQ(f.speed, 1.f);
  EXPECT_EQ(f.mode, 1);
  EXPECT_FLOAT_EQ(f.GetValue(), 6.f);  // the time curve reads 1 throughout
}

// ---- blocks ------------------------------------------------------------------------------------------

void ExpectMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // The sixteen floats run contiguously from _11, so they are compared as one array.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], (&b._11)[i], 1e-5f) << i;
}

TEST(AnimatorBlocks, ARestingBlockIsIdentityAndFinished) {
  modif_prs_s b;
  // A default block has no active animators, counts as finished and yields the identity matrix
  // with a scale start of 1.
  EXPECT_EQ(b.UpdateFlags(), 0u);
  EXPECT_TRUE(b.IsFinished());
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  ExpectMatrix(b.GetMatrix(), id);
  ExpectVec(b.scale.start, 1, 1, 1);
}

TEST(AnimatorBlocks, CurvesFromAFileDriveTheMatrixOverTime) {
  testsupport::TempDir dir;
  BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  // The file's positions (0,0,0) and (4,8,2) become curve keys (0,0,0) and (4,2,8), since f3 swaps
  // y and z.
  w.Raw(o.pos_keys = w.nextId++, "p", BmfWriter::Floats({0, 0, 0, 4, 8, 2}));
  w.Object(o, "f3_path");
  w.End();
  dir.Write("path.bmf", w.Str());
  ASSERT_TRUE(FileSearch().AddPath(plat::W(dir.Path()).c_str()));
  G_CInterpolatorTabs tabs;
  ASSERT_TRUE(tabs.Load(u"path.bmf", 0));
  FileSearch().RemovePath(plat::W(dir.Path()).c_str());
  G_CInterpolator<D3DXVECTOR3>* path = G_InterpAs<D3DXVECTOR3>(tabs.Find("f3_path"));
  ASSERT_NE(path, nullptr);

  modif_prs_s b;
  b.position.Start(2.f, path, nullptr);
  // The rotation's change of 1 on x shows up as a yaw of u radians in the expected matrix.
  b.rotation.Start(2.f, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1.f, 0, 0), nullptr);
  b.scale.Start(2.f, D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(0, 0, 0), nullptr);
  // Each animator started sets one bit: three animators give 0x7.
  EXPECT_EQ(b.UpdateFlags(), 0x7u);
  for (int step = 0; step <= 4; ++step) {
    SCOPED_TRACE(step);
    // The duration is 2 and each step advances 0.5, so u runs 0, 0.25, 0.5, 0.75, 1.
    const float u = 0.25f * float(step);
    const D3DXMATRIX& m = b.GetMatrix();
    D3DXMATRIX want, r;
    D3DXMatrixScaling(&want, 2, 2, 2);
    // At u = 0 the yaw matrix is the identity, so only the scale goes into the expectation.
    if (u > 0.f) {
      D3DXMatrixRotationYawPitchRoll(&r, u, 0, 0);
      D3DXMatrixMultiply(&want, &want, &r);
    }
    want._41 = 4 * u;  // the curve's keys are (x, z, y) of the file's positions
    want._42 = 2 * u;
    want._43 = 8 * u;
    ExpectMatrix(m, want);
    // The block reports finished only once every active animator reaches the end, at the fifth
    // read.
    EXPECT_EQ(b.IsFinished(), step == 4);
    b.AdvanceTime(0.5f);
  }
}

TEST(AnimatorBlocks, FinishedWaitsForEveryActiveAnimatorAndResetKeepsTimes) {
  modif_prs_s b;
  b.scale.Start(1.f, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1), nullptr);
  b.position.Start(2.f, D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, 0, 0), nullptr);
  b.rotation.Start(0.5f, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), nullptr);
  // Mode 0 drops the rotation from the update flags, leaving 0x5 (scale and position), though its
  // time still advances.
  b.rotation.mode = 0;  // a resting rotation: its time does not count
  EXPECT_EQ(b.UpdateFlags(), 0x5u);
  b.AdvanceTime(1.f);
  // Rotation's duration is 0.5, so one second clamps its t at 1.
  EXPECT_EQ(b.rotation.t, 1.f);
  EXPECT_EQ(b.scale.t, 1.f);
  EXPECT_FALSE(b.IsFinished());  // the position still runs
  b.AdvanceTime(1.f);
  EXPECT_TRUE(b.IsFinished());
  // Reset clears the active flags and modes and zeroes the position start, but keeps times and end
  // values.
  b.Reset();
  EXPECT_EQ(b.active_flags, 0u);
  EXPECT_EQ(b.scale.mode, 0);
  EXPECT_EQ(b.scale.t, 1.f);
  EXPECT_EQ(b.scale.end, D3DXVECTOR3(1, 1, 1));
  ExpectVec(b.position.start, 0, 0, 0);
  EXPECT_EQ(b.UpdateFlags(), 0u);
}

TEST(AnimatorBlocks, TheColourBlockWorksOnlyWhileActiveAndApplied) {
  modif_color_s c;
  c.animator.Start(1.f, D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), nullptr);
  // FrameMove leaves the animator alone unless the block is both active and applied.
  c.FrameMove(0.5f);
  EXPECT_EQ(c.animator.t, 0.f);  // not active
  c.active = 1;
  c.FrameMove(0.5f);
  EXPECT_EQ(c.animator.t, 0.f);  // not applied
  c.applied = 1;
  c.FrameMove(0.5f);
  EXPECT_EQ(c.active, 1);
  ExpectColor(D3DXCOLOR(c.material.Diffuse), 0.5f, 0.5f, 0, 1);
  // This step takes t past 1. The block writes the end colour and clears both active and applied.
  c.FrameMove(0.75f);
  EXPECT_EQ(c.active, 0);  // done: the block stops, with its last colour written
  EXPECT_EQ(c.applied, 0);
  ExpectColor(D3DXCOLOR(c.material.Diffuse), 0, 1, 0, 1);

  modif_color_s k;
  // With keep set, a long step leaves the block active, still writing its constant start colour.
  k.keep = 1;
  k.active = k.applied = 1;
  k.animator.start = D3DXCOLOR(0.2f, 0.3f, 0.4f, 0.5f);  // constant
  k.FrameMove(5.f);
  EXPECT_EQ(k.active, 1);
  ExpectColor(D3DXCOLOR(k.material.Diffuse), 0.2f, 0.3f, 0.4f, 0.5f);
}

TEST(AnimatorBlocks, TheColourBlockTakesItsColoursFromTheMaterialOnce) {
  D3DMATERIAL9 mat{};
  mat.Diffuse = D3DCOLORVALUE{0.f, 0.f, 1.f, 0.25f};
  mat.Power = 7.f;
  modif_color_s c;
  // While inactive, ApplyToMaterial hands back the caller's material untouched.
  EXPECT_EQ(c.ApplyToMaterial(&mat), &mat);  // inactive: the material as it is
  c.active = 1;
  c.start_from_material = 1;
  c.keep_alpha = 1;
  c.animator.Start(1.f, D3DXCOLOR(9, 9, 9, 0.5f), D3DXCOLOR(1, 1, 1, 1), nullptr);
  // Once active, the caller's material is copied into the block, keeping Power, and the block's
  // copy is returned. Applied is set.
  const D3DMATERIAL9* used = c.ApplyToMaterial(&mat);
  ASSERT_EQ(used, &c.material);
  EXPECT_EQ(c.applied, 1);
  EXPECT_EQ(c.material.Power, 7.f);
  // With start_from_material, the diffuse colour becomes the animator's start, and keep_alpha
  // keeps the block's own 0.5 alpha.
  ExpectColor(c.animator.start, 0, 0, 1, 0.5f);  // the material's colour with the block's own alpha
  ExpectColor(D3DXCOLOR(c.material.Diffuse), 0, 0, 1, 0.5f);
  c.FrameMove(0.5f);
  mat.Diffuse = D3DCOLORVALUE{1.f, 0.f, 0.f, 1.f};
  EXPECT_EQ(c.ApplyToMaterial(&mat), &c.material);  // copied once: a later call keeps the block's copy
  // Halfway from (0, 0, 1, 0.5) to (1, 1, 1, 1) gives (0.5, 0.5, 1, 0.75). The red written to mat
  // is ignored.
  ExpectColor(D3DXCOLOR(c.material.Diffuse), 0.5f, 0.5f, 1, 0.75f);
  c.FrameMove(0.5f);
  EXPECT_EQ(c.active, 0);
  // Once finished, the block goes back to returning the caller's material.
  EXPECT_EQ(c.ApplyToMaterial(&mat), &mat);
}

// ---- random helpers --------------------------------------------------------------------------------

TEST(AnimatorRandom, RingHelpersReadTheRingInTurn) {
  // The ring is program-wide, so it is saved here and restored at the end.
  SYS_CRandomRing saved = SYS_RandomRing;
  // Each value is its index / 4096. A range of 4096 then reads back the index itself.
  for (int i = 0; i < SYS_RANDOM_RING_SIZE; ++i) SYS_RandomRing.values[i] = float(i) / 4096.f;
  SYS_RandomRing.readIndex = 2046;
  // The index advances before the read, so from 2046 this reads value 2047.
  EXPECT_FLOAT_EQ(G_RingRandom(1.f, 4096.f), 1.f + 2047.f);
  // The next read wraps to index 0. One value serves all components, giving the start itself.
  ExpectVec(G_RingRandom(D3DXVECTOR3(0, 1, 2), D3DXVECTOR3(4096, 0, 4096)), 0, 1, 2);  // index 0 after 2047
  EXPECT_EQ(SYS_RandomRing.readIndex, 0);
  // One value per component: the first read goes to the last component.
  ExpectVec(G_RingRandomEach(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4096, 4096, 4096)), 3, 2, 1);
  EXPECT_EQ(SYS_RandomRing.readIndex, 3);
  // Four reads, with alpha first, give (7, 6, 5, 4). The single-value read that follows takes
  // index 8: 1 + 8 = 9 where the range is 4096, and 1 where it is 0.
  ExpectColor(G_RingRandomEach(D3DXCOLOR(0, 0, 0, 0), D3DXCOLOR(4096, 4096, 4096, 4096)), 7, 6, 5, 4);
  ExpectColor(G_RingRandom(D3DXCOLOR(1, 1, 1, 1), D3DXCOLOR(4096, 0, 0, 4096)), 9, 1, 1, 9);
  SYS_RandomRing = saved;
}

TEST(AnimatorRandom, RandRangeStepsTheSharedGenerator) {
  // Two draws through the generator and the same draws through G_RandRange from the same state
  // cannot be had without a reseed, so check the range rule: results stay in [a, b] and are spaced by
  // the generator's 15-bit steps.
  for (int i = 0; i < 100; ++i) {
    // A range of 32767 makes each generator step 1 wide, so results sit on whole numbers above 2.
    const float v = G_RandRange(2.f, 2.f + 32767.f);
    EXPECT_GE(v, 2.f);
    EXPECT_LE(v, 2.f + 32767.f + 0.01f);
    EXPECT_NEAR(v - 2.f, std::round(v - 2.f), 0.02f);
  }
  // Equal bounds return that bound.
  EXPECT_EQ(G_RandRange(3.f, 3.f), 3.f);
}

}  // namespace
