// One second of the game objects' frame move (ten frames of 0.1 s: a hundred 0.01 s physics
// sub-steps) for 1,000 colliding spheres in one bucket tested against each other, against a plain
// loop doing the same integration and sphere tests on flat arrays.
#include <cmath>
#include <vector>

#include "bench_ratio.h"
#include "tarsel/GO_list.h"

namespace {

constexpr int kObjects = 1000;
constexpr float kRadius = 0.4f;

// Start places on a 10 x 10 x 10 grid of spacing 2, and slow velocities, the same for both loops.
D3DXVECTOR3 StartPos(int i) { return D3DXVECTOR3(float(i % 10) * 2.f, float((i / 10) % 10) * 2.f, float(i / 100) * 2.f); }
D3DXVECTOR3 StartVel(int i) {
  return D3DXVECTOR3(std::sin(float(i)) * 0.8f, std::cos(float(i) * 1.3f) * 0.8f, std::sin(float(i) * 0.7f) * 0.8f);
}

void Place(CGameObject* o, int i) {
  o->ResetPhysic();
  o->cur->position = o->nxt->position = StartPos(i);
  o->cur->velocity = o->nxt->velocity = StartVel(i);
  o->bounding.vObjectCenter = StartPos(i);
  o->ComposeWorld();
}

void Engine(benchmark::State& state) {
  GO_CObjectList& list = GO_Objects();
  list.DeleteAll();
  list.ClearChecks();
  list.AddCheck(1, "collide");
  list.SetInputTurn([] {});
  std::vector<CGameObject*> objs;
  for (int i = 0; i < kObjects; ++i) {
    CGameObject* o = list.NewObject();
    o->active = 1;
    o->bounding_kind = 1;
    o->bounding.fObjectRadius = kRadius;
    o->move_flags = GO_MOVE_PHYSICS;
    o->type = o->collide = o->collide_with = 1;
    Place(o, i);
    list.AddActive(o);
    objs.push_back(o);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kObjects; ++i) Place(objs[size_t(i)], i);
    state.ResumeTiming();
    for (int f = 0; f < 10; ++f) list.FrameMoveAll(0.1f, 1);
    benchmark::DoNotOptimize(objs[0]->cur->position.x);
  }
  list.DeleteAll();
  list.ClearChecks();
}

// The same work on flat arrays: Euler steps with drag, then every pair of the bucket tested by its
// centres and answered with an equal-mass impulse along the normal.
void Plain(benchmark::State& state) {
  std::vector<D3DXVECTOR3> pos(kObjects), vel(kObjects);
  std::vector<float> radius(kObjects, kRadius);
  const float dt = 0.01f, drag = -0.1f, mass = 25.f;
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      pos[size_t(i)] = StartPos(i);
      vel[size_t(i)] = StartVel(i);
    }
    for (int step = 0; step < 100; ++step) {
      for (size_t i = 0; i < pos.size(); ++i) {
        pos[i] += dt * vel[i];
        vel[i] += dt * (drag * vel[i] / mass);
      }
      for (size_t a = 0; a < pos.size(); ++a)
        for (size_t b = 0; b < pos.size(); ++b) {
          const D3DXVECTOR3 d = pos[a] - pos[b];
          const float reach = radius[a] + radius[b];
          if (d.x * d.x + d.y * d.y + d.z * d.z > reach * reach) continue;
          const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          if (len == 0.f) continue;
          const D3DXVECTOR3 n = d / len;
          const D3DXVECTOR3 rel = vel[a] - vel[b];
          const float vn = rel.x * n.x + rel.y * n.y + rel.z * n.z;
          if (vn >= 0.f) continue;
          const float j = -2.001f * vn / (2.f / mass);
          vel[a] += j * n / mass;
          vel[b] -= j * n / mass;
        }
    }
    benchmark::DoNotOptimize(pos.data());
  }
}

const int kRegistered = (benchmark::RegisterBenchmark("go_frame/base/1000", Plain)->Unit(benchmark::kMillisecond),
                         benchmark::RegisterBenchmark("go_frame/objects/1000", Engine)->Unit(benchmark::kMillisecond),
                         0);

}  // namespace

BENCH_RATIO_MAIN()
