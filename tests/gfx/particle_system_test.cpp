// Particle systems: emission by rate and by blast within the capacity, emission from mesh triangles,
// lifetimes and kill bits, the depend words' timing, the continuous path, the state word, the
// velocity frames and the pool; templates are built here field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/s_random.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_texture.h"
#include "gfx/gs_scene.h"
#include "support/log_capture.h"

namespace {

template <class T>
void Const(G_CModificatorParam<T>& r, T v) {
  r = G_CModificatorParam<T>();
  r.active = 1;
  r.mode = MODIFP_CONSTANT;
  r.start = v;
}
// Linear from start by `change` over the duration (float records: the end is the change).
void Linear(G_CModificatorParam<float>& r, float duration, float start, float change) {
  r = G_CModificatorParam<float>();
  r.active = 1;
  r.mode = MODIFP_LINEAR;
  r.duration_min = duration;
  r.start = start;
  r.end = change;
}

// A template that emits one particle per group from the origin, upwards (direction (0, 0): the
// y axis), with speed 1 and size 1, living for ever.
G_particle_params_s Template(int32_t type) {
  G_particle_params_s t;
  t.type = type;
  Const(t.speed, 1.f);
  Const(t.size, 1.f);
  Const(t.color, DWORD(0xFFFFFFFF));
  return t;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

void ExpectVec(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ring as start-up fills it: every run draws the same values.
    SYS_RandomRing.readIndex = 0;
    SYS_RandomRing.writeIndex = 0;
    RandomRingRefill(SYS_RANDOM_RING_SIZE);
  }
  // A system of the given capacity started from the template (no owner).
  G_CParticleSystem& Started(const G_particle_params_s& t, int capacity = 1000, const D3DXMATRIX* owner = nullptr,
                             const coll_tri_list_s* tris = nullptr) {
    sys_.SetMaxParticles(capacity);
    sys_.Start(&t, owner, tris, nullptr, nullptr);
    return sys_;
  }
  G_CParticleSystem sys_;
  testsupport::LogCapture log_;
};

TEST_F(Particles, AContinuousSystemEmitsAtItsRateCarryingTheRemainder) {
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  Const(t.emit_per_sec, 10.f);
  G_CParticleSystem& s = Started(t);
  EXPECT_EQ(s.VertexCount(), 0);
  s.Update(0.25f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 2);
  EXPECT_NEAR(s.accum, 0.05f, 1e-6f);
  s.Update(0.25f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 5);
  EXPECT_EQ(s.emitted, 5);
  EXPECT_NEAR(s.accum, 0.f, 1e-6f);
  // The particles move along their direction at their speed: the first group flew 0.25 s.
  EXPECT_NEAR(s.vertices[0].pos.y, 0.25f, 1e-5f);
  EXPECT_EQ(s.vertices[0].size, 1.f);
  EXPECT_EQ(s.vertices[0].color, 0xFFFFFFFFu);
}

TEST_F(Particles, ANegativeOrZeroRateEmitsNothing) {
  for (float rate : {-10.f, 0.f, -0.001f}) {
    G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
    Const(t.emit_per_sec, rate);
    G_CParticleSystem& s = Started(t, 50);
    for (int i = 0; i < 10; ++i) s.Update(0.5f, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.VertexCount(), 0) << rate;
    EXPECT_EQ(s.emitted, 0) << rate;
  }
}

TEST_F(Particles, ABlastStopsAtTheFirstGroupThatNoLongerFits) {
  struct Case {
    int capacity;
    int particles;
  };
  for (const Case c : {Case{8, 6}, Case{6, 5}, Case{4, 3}, Case{100, 6}}) {
    G_particle_params_s t = Template(PRT_TYPE_BLAST);
    Const(t.emit_at_once, 3);
    t.shape[1] = D3DXVECTOR3(1, 0, 0);  // a second emission point
    G_CParticleSystem& s = Started(t, c.capacity);
    EXPECT_EQ(s.point_count, 2);
    EXPECT_EQ(s.VertexCount(), c.particles) << c.capacity;
    EXPECT_LE(s.VertexCount(), c.capacity);
  }
  // The second point of each group sits at its shape vector.
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 2);
  t.shape[1] = D3DXVECTOR3(1, 0, 0);
  G_CParticleSystem& s = Started(t, 100);
  ASSERT_EQ(s.VertexCount(), 4);
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(0, 0, 0));
  ExpectVec(s.vertices[1].pos, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(s.emitted, 4);
}

// Counts far beyond the capacity: each update emits what the capacity takes, and the time they stand
// for is used up, so the next update emits again.
TEST_F(Particles, EmissionCountsNeitherOverflowNorStall) {
  struct Case {
    int32_t type;
    float rate;
    int burst;
    float dt;
  };
  const Case cases[] = {
      {PRT_TYPE_BLAST, 1e9f, 1000, 0.016f},  // bursts times groups beyond 32 bits
      {PRT_TYPE_CONTINUOUS, 1e9f, 0, 3.f},   // rate x time beyond 32 bits
      {PRT_TYPE_CONTINUOUS, 1e12f, 0, 0.016f},
      {PRT_TYPE_CONTINUOUS, 1e20f, 0, 0.016f},
      {PRT_TYPE_CONTINUOUS, INFINITY, 0, 0.016f},
      {PRT_TYPE_BLAST, INFINITY, 2147483647, 0.016f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " rate " << c.rate << " dt " << c.dt);
    G_particle_params_s t = Template(c.type);
    Const(t.emit_per_sec, c.rate);
    Const(t.emit_at_once, c.burst);
    Const(t.kill_time, 0.5f);
    t.kill = PRT_KILL_TIME;
    G_CParticleSystem& s = Started(t, 100);
    for (int update = 0; update < 3; ++update) {
      // Age the particles past their lifetime: they die in this update and make room.
      for (G_particle_s& p : s.particles) p.age = 1.f;
      const int before = s.emitted;
      s.Update(c.dt, nullptr, nullptr, nullptr);
      // Full: a group that would fill the arrays' last slot fails, as with any count.
      EXPECT_EQ(s.VertexCount(), 99) << update;
      EXPECT_GT(s.emitted, before) << update;
      EXPECT_TRUE(s.accum >= 0.f && s.accum < 1e-3f) << s.accum;
    }
  }
  // The emitted count holds at the top of its range.
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  Const(t.emit_per_sec, 1000.f);
  G_CParticleSystem& s = Started(t, 100);
  s.emitted = 2147483647 - 5;
  s.Update(0.1f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.emitted, 2147483647);
  // Told to finish with the largest limit a template can hold: the count reaches it, no further.
  Const(t.emiter_particles, 2147483647);
  G_CParticleSystem& f = Started(t, 100);
  f.Finish();
  EXPECT_EQ(f.emitted, 2147483647);
  f.Update(0.1f, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.state & PRT_STATE_LIMIT_REACHED, PRT_STATE_LIMIT_REACHED);
}

// Every group's position animator starts at the system's own template, the first blast's too, so
// the further emission points sit around the same place as the first.
TEST_F(Particles, StartRestartsTheAnimatorsOfTheSystem) {
  G_particle_params_s away = Template(PRT_TYPE_BLAST);
  Const(away.emit_at_once, 1);
  Const(away.emiter_pos, D3DXVECTOR3(5, 0, 0));
  away.shape[1] = D3DXVECTOR3(1, 0, 0);
  G_CParticleSystem& s = Started(away, 10);
  ASSERT_EQ(s.VertexCount(), 2);
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(5, 0, 0));
  ExpectVec(s.vertices[1].pos, D3DXVECTOR3(6, 0, 0));
  // The same slot, a template without a position: nothing of the one before stays.
  s.Stop();
  G_particle_params_s here = Template(PRT_TYPE_BLAST);
  Const(here.emit_at_once, 1);
  here.shape[1] = D3DXVECTOR3(0, 0, 2);
  s.Start(&here, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(s.VertexCount(), 2);
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(0, 0, 0));
  ExpectVec(s.vertices[1].pos, D3DXVECTOR3(0, 0, 2));
}

TEST_F(Particles, TheBurstIsCappedByTheCapacity) {
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 50);
  G_CParticleSystem& s = Started(t, 10);
  EXPECT_EQ(s.burst_count, 10);
  EXPECT_LE(s.VertexCount(), 10);
}

// Five triangles; triangle k has its corners at x = 10k + 1, 10k + 2, 10k + 3 and a normal along z.
coll_tri_list_s FiveTriangles(std::vector<coll_tri_s>& store) {
  store.clear();
  for (int k = 0; k < 5; ++k) {
    coll_tri_s tri{};
    tri.a = D3DXVECTOR3(10.f * k + 1, 0, 0);
    tri.b = D3DXVECTOR3(10.f * k + 2, 0, 0);
    tri.c = D3DXVECTOR3(10.f * k + 3, 0, 0);
    tri.normal = D3DXVECTOR3(0, 0, 1);
    store.push_back(tri);
  }
  coll_tri_list_s list;
  list.count = 5;
  list.tris = store.data();
  return list;
}

TEST_F(Particles, ABlastFromTrianglesCyclesThePointCodes) {
  std::vector<coll_tri_s> store;
  coll_tri_list_s list = FiveTriangles(store);
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  t.shape_kind = 4;  // corners a, b, c
  t.shape[0] = D3DXVECTOR3(1, 1, 2);
  const D3DXMATRIX owner = Translation(0, 100, 0);
  t.matrix_affect_emiter = 1;
  G_CParticleSystem& s = Started(t, 1000, &owner, &list);
  ASSERT_EQ(s.VertexCount(), 15);
  EXPECT_EQ(s.emitted, 15);
  for (int k = 0; k < 15; ++k) {
    const int tri = k % 5;
    const int code = tri % 3;  // the cursor modulo the cycle's length
    // Placed by the owner's matrix, flying along the triangle's normal.
    ExpectVec(s.vertices[size_t(k)].pos, D3DXVECTOR3(10.f * tri + 1 + code, 100, 0));
    ExpectVec(s.particles[size_t(k)].velocity, D3DXVECTOR3(0, 0, 1));
  }
  EXPECT_EQ(s.tri_cursor, 0);
}

TEST_F(Particles, TriangleShapeKindsPlaceTheirPoints) {
  std::vector<coll_tri_s> store;
  coll_tri_list_s list = FiveTriangles(store);
  struct Case {
    int kind;
    std::vector<float> x;  // of the first particles
  };
  const Case cases[] = {
      {1, {1, 11, 21}},      // corner a
      {2, {2, 12, 22}},      // the centroid
      {3, {1, 12, 21, 32}},  // a, centroid by the cursor
      {5, {1, 12, 23, 32}},  // a, b, c, centroid
  };
  for (const Case& c : cases) {
    G_particle_params_s t = Template(PRT_TYPE_BLAST);
    t.shape_kind = c.kind;
    t.shape[0] = D3DXVECTOR3(0, 0, 1);
    G_CParticleSystem& s = Started(t, 1000, nullptr, &list);
    ASSERT_GE(s.VertexCount(), int(c.x.size())) << c.kind;
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(s.vertices[i].pos.x, c.x[i], 1e-4f) << c.kind << " " << i;
  }
  // No triangles, or a shape kind beyond 5: nothing.
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  t.shape_kind = 4;
  EXPECT_EQ(Started(t, 100, nullptr, nullptr).VertexCount(), 0);
  t.shape_kind = 6;
  EXPECT_EQ(Started(t, 100, nullptr, &list).VertexCount(), 0);
}

TEST_F(Particles, SurfaceEmissionFollowsTheListHandedInAndStopsWithout) {
  std::vector<coll_tri_s> store;
  coll_tri_list_s list = FiveTriangles(store);
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  t.shape_kind = 1;
  t.shape[0] = D3DXVECTOR3(0, 0, 1);
  Const(t.emit_per_sec, 4.f);
  G_CParticleSystem& s = Started(t, 1000, nullptr, &list);
  s.Update(1.f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 4);
  EXPECT_EQ(s.tri_cursor, 4);
  // The mesh went away: nothing is read from it any more.
  s.SetTriangleList(nullptr);
  s.Update(1.f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 4);
  // A rebuilt mesh with fewer triangles than the cursor reached: emission starts over at 0.
  std::vector<coll_tri_s> two(store.begin(), store.begin() + 2);
  coll_tri_list_s shorter;
  shorter.count = 2;
  shorter.tris = two.data();
  s.SetTriangleList(&shorter);
  s.Update(0.5f, nullptr, nullptr, nullptr);
  ASSERT_EQ(s.VertexCount(), 6);
  EXPECT_NEAR(s.vertices[4].pos.x, 1.f, 1e-5f);
  EXPECT_NEAR(s.vertices[5].pos.x, 11.f, 1e-5f);
}

TEST_F(Particles, LifetimeKillsOnlyWithTheTimeBit) {
  struct Case {
    float lifetime;
    uint32_t kill;
    int diesAtUpdate;  // 0: lives through all
  };
  const Case cases[] = {
      {0.f, PRT_KILL_TIME, 0},  // no positive lifetime: never dies by age
      {2.f, PRT_KILL_TIME, 5},  // age 2.5 > 2 at the fifth update of 0.5
      {2.f, 0, 0},              // without the bit the lifetime does nothing
  };
  for (const Case& c : cases) {
    G_particle_params_s t = Template(PRT_TYPE_BLAST);
    Const(t.emit_at_once, 1);
    Const(t.kill_time, c.lifetime);
    t.kill = c.kill;
    G_CParticleSystem& s = Started(t, 10);
    ASSERT_EQ(s.VertexCount(), 1);
    int died = 0;
    for (int i = 1; i <= 8 && died == 0; ++i) {
      s.Update(0.5f, nullptr, nullptr, nullptr);
      if (s.VertexCount() == 0) died = i;
    }
    EXPECT_EQ(died, c.diesAtUpdate) << c.lifetime << " " << c.kill;
  }
}

TEST_F(Particles, ADistanceBudgetKillsWithoutItsBit) {
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 1);
  Const(t.kill_dist, 1.f);  // speed 1: one second of flight
  G_CParticleSystem& s = Started(t, 10);
  s.Update(0.75f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 1);
  s.Update(0.5f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 0);
}

TEST_F(Particles, GravityAddsToTheVelocityByTheSquaredAge) {
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 1);
  Const(t.gravity, D3DXVECTOR3(0, -1, 0));
  G_CParticleSystem& s = Started(t, 10);
  s.Update(1.f, nullptr, nullptr, nullptr);  // velocity (0, 1, 0) + (0, -1, 0) x 1 = 0
  ExpectVec(s.particles[0].velocity, D3DXVECTOR3(0, 0, 0));
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(0, 0, 0));
  s.Update(1.f, nullptr, nullptr, nullptr);  // + (0, -4, 0)
  ExpectVec(s.particles[0].velocity, D3DXVECTOR3(0, -4, 0));
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(0, -4, 0));
}

TEST_F(Particles, KillBitsEndParticlesWhenTheirAnimatorFinishes) {
  struct Case {
    uint32_t kill;
    bool dies;
  };
  // Only the size animator runs (1 s); the others are constant.
  for (const Case c : {Case{PRT_KILL_SIZE, true}, Case{PRT_KILL_COL, false}, Case{0, false}}) {
    G_particle_params_s t = Template(PRT_TYPE_BLAST);
    Const(t.emit_at_once, 1);
    Linear(t.size, 1.f, 1.f, 2.f);
    t.kill = c.kill;
    G_CParticleSystem& s = Started(t, 10);
    s.Update(0.5f, nullptr, nullptr, nullptr);
    ASSERT_EQ(s.VertexCount(), 1);
    EXPECT_NEAR(s.vertices[0].size, 2.f, 1e-5f);  // 1 + 2 x 0.5
    s.Update(0.6f, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.VertexCount(), c.dies ? 0 : 1) << c.kill;
  }
}

TEST_F(Particles, DependWordsTimeTheAnimators) {
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 1);
  Const(t.kill_time, 2.f);
  Linear(t.speed, 4.f, 1.f, 0.f);  // speed 1 / 4
  Linear(t.size, 8.f, 1.f, 0.f);   // 1 / 8
  Linear(t.rot, 16.f, 0.f, 1.f);   // 1 / 16
  struct Case {
    uint32_t depend;
    float speed, size, rot;
  };
  const Case cases[] = {
      {0, 0.25f, 0.125f, 0.0625f},
      {0xC0, 0.25f, 0.5f, 0.25f},      // "rot_on_size": size by lifetime, rotation by speed
      {0x21, 0.5f, 0.125f, 0.5f},      // "speed_on_time": its 0x20 times rotation by lifetime too
      {0xC, 0.25f, 0.5f, 0.0625f},     // "size_on_speed": its 0x4 times size by lifetime
      {0x80, 0.25f, 0.125f, 0.125f},   // rotation takes the timing of size
      {0xCB65, 0.5f, 0.5f, 0.5f},      // "kill_time_all"
  };
  for (const Case& c : cases) {
    t.depend = c.depend;
    G_CParticleSystem& s = Started(t, 10);
    ASSERT_EQ(s.VertexCount(), 1);
    const G_particle_s& p = s.particles[0];
    EXPECT_FLOAT_EQ(p.speed.speed, c.speed) << std::hex << c.depend;
    EXPECT_FLOAT_EQ(p.size.speed, c.size) << std::hex << c.depend;
    EXPECT_FLOAT_EQ(p.rot.speed, c.rot) << std::hex << c.depend;
  }
  // A lifetime of 0 gives speed 1.
  Const(t.kill_time, 0.f);
  t.depend = 0xCB65;
  EXPECT_FLOAT_EQ(Started(t, 10).particles[0].size.speed, 1.f);
}

TEST_F(Particles, AContinuousEmitterSpreadsItsGroupsAlongThePathItMoved) {
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  t.matrix_affect_emiter = 1;
  Const(t.emit_per_sec, 4.f);
  Const(t.speed, 0.f);  // particles stay where they were emitted
  const D3DXMATRIX b = Translation(0, 0, 0);
  G_CParticleSystem& s = Started(t, 100, &b);
  const D3DXMATRIX a = Translation(8, 0, 0);
  s.Update(1.f, nullptr, &a, nullptr);
  ASSERT_EQ(s.VertexCount(), 4);
  // Interpolation 1, 3/4, 1/2, 1/4: from B towards A.
  const float xs[] = {0, 2, 4, 6};
  for (int i = 0; i < 4; ++i) ExpectVec(s.vertices[size_t(i)].pos, D3DXVECTOR3(xs[i], 0, 0));
  // Standing still: every group at A.
  s.Update(0.5f, nullptr, &a, nullptr);
  ASSERT_EQ(s.VertexCount(), 6);
  ExpectVec(s.vertices[4].pos, D3DXVECTOR3(8, 0, 0));
  ExpectVec(s.vertices[5].pos, D3DXVECTOR3(8, 0, 0));
}

TEST_F(Particles, AnUnknownVelocityTypeLogsAtStartAndEveryUpdate) {
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  t.veltype = 5;
  log_.Mark();
  G_CParticleSystem& s = Started(t, 10);
  auto count = [&] {
    const std::string text = log_.Text();
    size_t n = 0;
    for (size_t at = text.find("wrong velocity type"); at != std::string::npos;
         at = text.find("wrong velocity type", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(), 1u);
  s.Update(0.1f, nullptr, nullptr, nullptr);
  s.Update(0.1f, nullptr, nullptr, nullptr);
  EXPECT_EQ(count(), 3u);
}

TEST_F(Particles, VelocityTypesTurnTheDirection) {
  // Elevation 0, azimuth 90 degrees: (-1, 0, 0) before any frame.
  struct Case {
    int veltype;
    D3DXVECTOR3 velocity;
  };
  const float quarter = 1.5707964f;
  for (const Case& c : {Case{0, {-1, 0, 0}}, Case{2, {0, 0, 0}}}) {
    G_particle_params_s t = Template(PRT_TYPE_BLAST);
    Const(t.emit_at_once, 1);
    Const(t.emiter_direction, D3DXVECTOR3(0, quarter, 0));
    t.veltype = c.veltype;
    t.shape[0] = D3DXVECTOR3(0, 0, 1);  // point frame of type 2 looks along +z
    G_CParticleSystem& s = Started(t, 10);
    ASSERT_EQ(s.VertexCount(), 1);
    const D3DXVECTOR3 v = s.particles[0].velocity;
    EXPECT_NEAR(D3DXVec3Length(&v), 1.f, 1e-4f);
    if (c.veltype == 0) ExpectVec(v, c.velocity, 1e-4f);
  }
}

TEST_F(Particles, TheStateWordReportsWhatEnded) {
  struct Case {
    float time_limit;
    int limit;
    uint32_t kill;
    int updates;  // of 0.5 s
    uint32_t state;
  };
  const Case cases[] = {
      {0.f, 0, 0, 10, 0},                                     // no limits: runs until stopped
      {1.f, 1000, 0, 3, PRT_STATE_TIME_OVER},                 // 1.5 s > 1 s
      {0.f, 2, 0, 1, PRT_STATE_TIME_OVER | PRT_STATE_LIMIT_REACHED},  // 2 emitted; a limit of 0 s is over
      {5.f, 0, 0, 1, PRT_STATE_LIMIT_REACHED},                // limit 0 with a time: ends at once
      {1.f, 1000, PRT_KILL_TIME, 3, 0},                       // particles left (lifetime 2)
      {1.f, 1000, PRT_KILL_TIME, 6, PRT_STATE_TIME_OVER},     // 3 s: all of them gone
      {1.f, 2, PRT_KILL_TIME, 6, PRT_STATE_TIME_OVER | PRT_STATE_LIMIT_REACHED | PRT_STATE_ENDED},
  };
  for (const Case& c : cases) {
    G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
    Const(t.emit_per_sec, 4.f);
    Const(t.emiter_time, c.time_limit);
    Const(t.emiter_particles, c.limit);
    Const(t.kill_time, 2.f);
    t.kill = c.kill;
    G_CParticleSystem& s = Started(t, 1000);
    for (int i = 0; i < c.updates; ++i) s.Update(0.5f, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.state, c.state) << c.time_limit << " " << c.limit << " " << c.kill << " " << c.updates;
  }
}

TEST_F(Particles, FinishAndEndOfEmission) {
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  Const(t.emit_per_sec, 4.f);
  Const(t.emiter_time, 10.f);
  Const(t.emiter_particles, 100);
  G_CParticleSystem& s = Started(t, 100);
  s.Update(0.5f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 2);
  // A parent going away: the emitter time is over, no more particles.
  EXPECT_TRUE(s.EndEmission());
  EXPECT_FLOAT_EQ(s.time, 11.f);
  s.Update(0.5f, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.VertexCount(), 2);
  EXPECT_EQ(s.state, PRT_STATE_TIME_OVER);
  // Told to finish.
  s.Finish();
  EXPECT_EQ(s.emitted, 101);
  EXPECT_FLOAT_EQ(s.time, 2.f);
  EXPECT_FLOAT_EQ(s.emitter_time_limit, 1.f);
  // A system without limits cannot end by itself.
  G_particle_params_s endless = Template(PRT_TYPE_CONTINUOUS);
  EXPECT_FALSE(Started(endless, 10).EndEmission());
}

TEST_F(Particles, RenderModeFollowsTheAnimatedRecords) {
  struct Case {
    const char* what;
    int mode;
  };
  for (const Case c : {Case{"none", 0}, Case{"colour", 1}, Case{"frame", 2}, Case{"rotation", 3}}) {
    G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
    const std::string w = c.what;
    if (w == "colour") t.color.mode = MODIFP_RANDOM_CONSTANT;
    if (w == "frame") Const(t.anim_frame, 2);
    if (w == "rotation") Const(t.rot, 0.5f);
    EXPECT_EQ(Started(t).render_mode, c.mode) << c.what;
  }
}

TEST_F(Particles, FramesComeFromTheTexturesFrameTable) {
  G_CTexture tex;
  tex.AddGroup(2);
  tex.AddFrameWHXY(0.5f, 0.5f, 0.f, 0.f);
  tex.AddFrameWHXY(0.5f, 0.5f, 0.5f, 0.f);
  tex.AddGroup(0);
  float r[4];
  struct Case {
    const G_CTexture* texture;
    int group, frame;
    float rect[4];
  };
  const Case cases[] = {
      {nullptr, 0, 0, {0, 0, 1, 1}},   {&tex, 0, 0, {0, 0, 0.5f, 0.5f}}, {&tex, 0, 1, {0.5f, 0, 1, 0.5f}},
      {&tex, 0, 7, {0.5f, 0, 1, 0.5f}}, {&tex, 0, -1, {0.5f, 0, 1, 0.5f}}, {&tex, 1, 0, {0, 0, 1, 1}},
      {&tex, 2, 0, {0, 0, 1, 1}},      {&tex, -1, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    G_ParticleFrameRect(c.texture, c.group, c.frame, r);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.rect[i]) << c.group << " " << c.frame << " " << i;
  }
  // A particle of a textured system: its frame animator's range is clamped to the group's frames.
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 1);
  t.texture = &tex;
  Const(t.anim_num, 0);
  t.anim_frame = G_CModificatorParam<int>();
  t.anim_frame.active = 1;
  t.anim_frame.mode = MODIFP_LINEAR;
  t.anim_frame.duration_min = 1.f;
  t.anim_frame.start = 5;  // beyond the group: 0
  t.anim_frame.end = 9;    // beyond: the group's count minus the start
  G_CParticleSystem& s = Started(t, 10);
  ASSERT_EQ(s.VertexCount(), 1);
  EXPECT_EQ(s.particles[0].frame.start, 0);
  EXPECT_EQ(s.particles[0].frame.end, 2);
  EXPECT_FLOAT_EQ(s.vertices[0].right, 0.5f);
  s.Update(0.5f, nullptr, nullptr, nullptr);  // frame 0 + 2 x 0.5 = 1
  EXPECT_FLOAT_EQ(s.vertices[0].left, 0.5f);
}

TEST_F(Particles, AMatrixDependSystemFollowsItsOwnerAfterStart) {
  G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  t.matrix_depend = 1;
  Const(t.emit_per_sec, 1.f);
  const D3DXMATRIX start = Translation(1, 2, 3);
  G_CParticleSystem& s = Started(t, 10, &start);
  ExpectVec(D3DXVECTOR3(s.emitter._41, s.emitter._42, s.emitter._43), D3DXVECTOR3(1, 2, 3));
  const D3DXMATRIX moved = Translation(5, 0, 0);
  s.Update(1.f, nullptr, &moved, nullptr);
  // Particles live in the owner's space: the base matrix carries them, they sit at the origin.
  EXPECT_EQ(s.current, G_CParticleSystem::CUR_IDENTITY);
  ExpectVec(D3DXVECTOR3(s.base._41, s.base._42, s.base._43), D3DXVECTOR3(5, 0, 0));
  ASSERT_EQ(s.VertexCount(), 1);
  ExpectVec(s.vertices[0].pos, D3DXVECTOR3(0, 0, 0));
  // With only the position taken, a parent's bounding centre places the base.
  t.matrix_only_pos = 1;
  G_CParticleSystem& o = Started(t, 10, &start);
  bounding_s parent{};
  parent.vObjectCenter = D3DXVECTOR3(7, 8, 9);
  o.Update(0.5f, nullptr, &moved, &parent);
  ExpectVec(D3DXVECTOR3(o.base._41, o.base._42, o.base._43), D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(o.base._11, 1.f);
}

TEST_F(Particles, StopFreesTheSystemAndDropsItsParticles) {
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 3);
  G_CParticleSystem& s = Started(t, 10);
  EXPECT_EQ(s.VertexCount(), 3);
  s.Stop();
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.VertexCount(), 0);
  EXPECT_EQ(s.particles.size(), 0u);
}

class Pool : public Particles {
 protected:
  void SetUp() override {
    Particles::SetUp();
    g_particleManager.Clear();
    g_particleManager.Init(0, 0);  // stops whatever earlier users left running
  }
  void TearDown() override {
    // The pool is process-wide: leave it empty, with every system stopped.
    g_particleManager.Clear();
    g_particleManager.Init(0, 0);
  }
};

TEST_F(Pool, StartHandsOutFreeSystemsByIndex) {
  g_particleManager.Clear();
  g_particleManager.Init(3, 10);
  const G_particle_params_s t = Template(PRT_TYPE_CONTINUOUS);
  EXPECT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // An empty template starts a system that emits nothing but belongs to its starter all the same:
  // the next start does not hand out the same index again.
  const G_particle_params_s empty;
  EXPECT_EQ(g_particleManager.Start(&empty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_TRUE(g_particleManager.System(2)->InUse());
  EXPECT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(g_particleManager.Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  g_particleManager.System(1)->Stop();
  EXPECT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_particleManager.System(0)->capacity, 10);
}

// (A pool at the bound of systems x particles reserves about 300 MB: _Sys.SetInitParticleSize's
// test covers that bound without making the pool.)
TEST_F(Pool, InitHoldsThePoolWithinItsBounds) {
  struct Case {
    int systems, particles;
    int count, capacity;  // the pool made
  };
  const Case cases[] = {
      {1, 10000000, 1, PRT_MAX_PARTICLES},
      {PRT_MAX_SYSTEMS + 1000, 1, PRT_MAX_SYSTEMS, 1},
      {45, 1000, 45, 1000},
  };
  for (const Case& c : cases) {
    log_.Mark();
    g_particleManager.Clear();
    g_particleManager.Init(c.systems, c.particles);
    EXPECT_EQ(g_particleManager.Count(), c.count) << c.systems << " x " << c.particles;
    EXPECT_EQ(g_particleManager.System(0)->capacity, c.capacity) << c.systems << " x " << c.particles;
    EXPECT_EQ(log_.Contains("Particle: a pool of"), c.count != c.systems || c.capacity != c.particles);
  }
}

TEST_F(Pool, IndicesOutsideThePoolReachNothing) {
  g_particleManager.Clear();
  g_particleManager.Init(2, 10);
  for (int bad : {-1, 2, 1000, -2147483647 - 1}) {
    EXPECT_EQ(g_particleManager.System(bad), nullptr) << bad;
    g_particleManager.Render(bad, nullptr);  // draws nothing, does not fault
  }
  EXPECT_NE(g_particleManager.System(1), nullptr);
}

TEST_F(Pool, InitAfterClearKeepsRunningSystemsWithoutTheirParticles) {
  g_particleManager.Clear();
  g_particleManager.Init(3, 10);
  G_particle_params_s t = Template(PRT_TYPE_BLAST);
  Const(t.emit_at_once, 4);
  ASSERT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  G_CParticleSystem* first = g_particleManager.System(0);
  EXPECT_EQ(first->VertexCount(), 4);
  // The device goes and comes back: the same systems, still running, with the new capacity and
  // without their particles; owners keep their indices.
  g_particleManager.Clear();
  EXPECT_EQ(g_particleManager.System(0), nullptr);
  g_particleManager.Init(3, 20);
  EXPECT_EQ(g_particleManager.System(0), first);
  EXPECT_EQ(first->type, PRT_TYPE_BLAST);
  EXPECT_EQ(first->VertexCount(), 0);
  EXPECT_EQ(first->capacity, 20);
  EXPECT_EQ(g_particleManager.Start(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  // A smaller pool: the systems beyond it are stopped, so a larger pool later finds them free.
  g_particleManager.Clear();
  g_particleManager.Init(1, 20);
  EXPECT_EQ(g_particleManager.System(1), nullptr);
  g_particleManager.Clear();
  g_particleManager.Init(3, 20);
  EXPECT_EQ(g_particleManager.System(0)->type, PRT_TYPE_BLAST);
  EXPECT_EQ(g_particleManager.System(1)->type, 0);
  EXPECT_EQ(g_particleManager.System(2)->type, 0);
}

}  // namespace
