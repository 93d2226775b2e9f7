// One second of the game objects' frame move (ten frames of 0.1 s: a hundred 0.01 s physics
// sub-steps) for colliding spheres spread in one bucket and tested against each other:
// - go_frame: 1,000 objects, against a plain loop doing the same integration step, sphere tests and
//   impulses on a flat array of bodies, through the same broad phase (the grid of the pass);
// - go_pass: 3,000 objects, the collision pass with its broad phase against the pass that tests
//   every pair (what the pass did before it had one).
#include <algorithm>
#include <cmath>
#include <vector>

#include "bench_ratio.h"
#include "app/world/GO_grid.h"
#include "app/world/GO_list.h"
#include "bench_guard.h"

namespace {

constexpr float kRadius = 0.4f;

// Start places on a cube grid of spacing 2, and slow velocities, the same for both loops.
D3DXVECTOR3 StartPos(int i, int n) {
  const int side = int(std::ceil(std::cbrt(double(n)) - 1e-9));
  return D3DXVECTOR3(float(i % side) * 2.f, float((i / side) % side) * 2.f, float(i / (side * side)) * 2.f);
}
D3DXVECTOR3 StartVel(int i) {
  return D3DXVECTOR3(std::sin(float(i)) * 0.8f, std::cos(float(i) * 1.3f) * 0.8f, std::sin(float(i) * 0.7f) * 0.8f);
}

void Place(CGameObject* o, int i, int n) {
  o->ResetPhysic();
  o->cur->position = o->nxt->position = StartPos(i, n);
  o->cur->velocity = o->nxt->velocity = StartVel(i);
  o->bounding.vObjectCenter = StartPos(i, n);
  o->ComposeWorld();
}

void Engine(benchmark::State& state, int n, bool broadPhase) {
  GO_CObjectList& list = GO_Objects();
  list.DeleteAll();
  list.ClearChecks();
  list.AddCheck(1, "collide");
  list.SetInputTurn([] {});
  list.SetBroadPhase(broadPhase);
  std::vector<CGameObject*> objs;
  for (int i = 0; i < n; ++i) {
    CGameObject* o = list.NewObject();
    o->active = 1;
    o->bounding_kind = 1;
    o->bounding.fObjectRadius = kRadius;
    o->move_flags = GO_MOVE_PHYSICS;
    o->type = o->collide = o->collide_with = 1;
    Place(o, i, n);
    list.AddActive(o);
    objs.push_back(o);
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) Place(objs[size_t(i)], i, n);
    state.ResumeTiming();
    for (int f = 0; f < 10; ++f) list.FrameMoveAll(0.1f, 1);
    benchmark::DoNotOptimize(objs[0]->cur->position.x);
  }
  list.SetBroadPhase(true);
  list.DeleteAll();
  list.ClearChecks();
}

// The same work on flat arrays: the bodies' own integration step and impulse, every pair the grid
// names tested by its centres (each object against its candidates in index order, as the pass walks
// them), without objects, lists, buckets or world matrices.
void Plain(benchmark::State& state, int n) {
  std::vector<GO_CObjectPosPhysic> bodies(static_cast<size_t>(n));
  std::vector<GO_sphere_s> spheres(static_cast<size_t>(n));
  std::vector<int> row;
  GO_CSphereGrid grid;
  const float dt = 0.01f;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      GO_CObjectPosPhysic& b = bodies[size_t(i)];
      b.ResetPhysic();
      b.cur->position = b.nxt->position = StartPos(i, n);
      b.cur->velocity = b.nxt->velocity = StartVel(i);
    }
    for (int step = 0; step < 100; ++step) {
      for (int i = 0; i < n; ++i) {
        bodies[size_t(i)].Integrate(dt);
        spheres[size_t(i)] = {bodies[size_t(i)].nxt->position, kRadius};
      }
      grid.Build(spheres.data(), n);
      for (int a = 0; a < n; ++a) {
        row.clear();
        grid.Query(spheres[size_t(a)].centre, kRadius, &row);
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
        for (int b : row) {
          if (b == a) continue;
          const D3DXVECTOR3 d = spheres[size_t(a)].centre - spheres[size_t(b)].centre;
          const float reach = 2.f * kRadius;
          if (d.x * d.x + d.y * d.y + d.z * d.z > reach * reach) continue;
          const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          if (len == 0.f) continue;
          const D3DXVECTOR3 nn = d / len;
          GO_CObjectPosPhysic::CollideBodies(spheres[size_t(a)].centre + kRadius * nn, nn, &bodies[size_t(a)],
                                             &bodies[size_t(b)], spheres[size_t(b)].centre - kRadius * nn);
        }
      }
      for (GO_CObjectPosPhysic& b : bodies) std::swap(b.cur, b.nxt);
    }
    benchmark::DoNotOptimize(bodies.data());
  }
}

const int kRegistered =
    (benchmark::RegisterBenchmark("go_frame/base/1000", [](benchmark::State& s) { Plain(s, 1000); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("go_frame/objects/1000", [](benchmark::State& s) { Engine(s, 1000, true); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("go_pass/base/3000", [](benchmark::State& s) { Engine(s, 3000, false); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("go_pass/grid/3000", [](benchmark::State& s) { Engine(s, 3000, true); })
         ->Unit(benchmark::kMillisecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
