// One update of a particle system of 10,000 live particles (gravity, speed, distance budget, the
// size, rotation and colour animators, the kill tests), against a plain loop doing the same
// arithmetic on flat arrays. "per" is the particle count, so the times compare per particle update.
#include <cmath>
#include <vector>

#include "bench_ratio.h"
#include "gfx/g_particleSystem.h"
#include "bench_guard.h"

namespace {

constexpr int kParticles = 10000;
constexpr float kDt = 0.001f;  // small steps: the particles stay in range over many iterations

G_particle_params_s Template() {
  G_particle_params_s t;
  t.type = PRT_TYPE_BLAST;
  t.kill = PRT_KILL_TIME;
  auto linear = [](G_CModificatorParam<float>& r, float start, float change) {
    r.active = 1;
    r.mode = MODIFP_LINEAR;
    r.duration_min = 1000.f;
    r.start = start;
    r.end = change;
  };
  t.emit_at_once.active = 1;
  t.emit_at_once.start = kParticles;
  t.kill_time.active = 1;
  t.kill_time.start = 1e9f;
  linear(t.speed, 1.f, 0.5f);
  linear(t.size, 1.f, 1.f);
  linear(t.rot, 0.f, 3.f);
  t.color.active = 1;
  t.color.start = 0xFF808080;
  t.gravity.active = 1;
  t.gravity.start = D3DXVECTOR3(0.f, -1e-6f, 0.f);
  t.emiter_direction.active = 1;
  t.emiter_direction.start = D3DXVECTOR3(0.3f, 0.2f, 0.f);
  return t;
}

void Engine(benchmark::State& state) {
  G_CParticleSystem s;
  s.SetMaxParticles(kParticles + 2);
  const G_particle_params_s t = Template();
  s.Start(&t, nullptr, nullptr, nullptr, nullptr);
  if (s.VertexCount() != kParticles) state.SkipWithError("the blast did not fill the system");
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    s.Update(kDt, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(s.vertices.data());
  }
  state.counters["per"] = kParticles;
}

// The same per-particle work on flat arrays: age and lifetime, gravity by the squared age, the speed
// animator's linear value, the step, the three animators' times and linear values, their writes to
// the vertex, the kill test of the lifetime.
void Plain(benchmark::State& state) {
  struct Anim {
    float t, speed, start, end;
  };
  std::vector<D3DXVECTOR3> pos(kParticles), vel(kParticles, D3DXVECTOR3(0.f, 1.f, 0.f)),
      grav(kParticles, D3DXVECTOR3(0.f, -1e-6f, 0.f));
  std::vector<float> age(kParticles, 0.f), life(kParticles, 1e9f), size(kParticles), rot(kParticles);
  std::vector<DWORD> colour(kParticles);
  std::vector<Anim> spd(kParticles, {0.f, 0.001f, 1.f, 0.5f}), sz(kParticles, {0.f, 0.001f, 1.f, 1.f}),
      rt(kParticles, {0.f, 0.001f, 0.f, 3.f});
  auto advance = [](Anim& a, float dt) {
    a.t += a.speed * dt;
    if (a.t >= 1.f) a.t = 1.f;
    return a.start + a.end * a.t;
  };
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (int i = 0; i < kParticles; ++i) {
      age[size_t(i)] += kDt;
      if (life[size_t(i)] > 0.f && life[size_t(i)] < age[size_t(i)]) continue;
      vel[size_t(i)] += grav[size_t(i)] * (age[size_t(i)] * age[size_t(i)]);
      const float s = advance(spd[size_t(i)], kDt);
      pos[size_t(i)] += vel[size_t(i)] * (kDt * s);
      rot[size_t(i)] = advance(rt[size_t(i)], kDt);
      colour[size_t(i)] = 0xFF808080;
      size[size_t(i)] = advance(sz[size_t(i)], kDt);
    }
    benchmark::DoNotOptimize(pos.data());
    benchmark::DoNotOptimize(size.data());
    benchmark::DoNotOptimize(rot.data());
    benchmark::DoNotOptimize(colour.data());
  }
  state.counters["per"] = kParticles;
}

}  // namespace

BENCHMARK(Plain)->Name("particles/base/update");
BENCHMARK(Engine)->Name("particles/engine/update");

BENCH_RATIO_MAIN()
