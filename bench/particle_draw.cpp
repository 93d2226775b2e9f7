// Drawing particles on the null device: the particle renderer's Render of 10,000 particles (ten
// batches: ten discarding locks, quads written, ten indexed draws) in its three ways of taking the
// values, against a plain loop that writes the same four corners per particle into a flat array
// (for turned quads, one that also turns each particle's axes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_device.h"
#include "bench_ratio.h"
#include "base/engine_host.h"
#include "gfx/g_primParticles.h"
#include "gfx/gs_renderLayer.h"
#include "bench_guard.h"

namespace {

// Every variant draws or writes this many particles per iteration.
constexpr int kParticles = 10000;

// A one-time setup guarded by a function-local static. It installs the null device, resets the
// renderer state, and builds a view from (1,2,-5) looking at the origin. It then creates
// g_primParticles and opens a scene that stays open for every benchmark in the file.
void Device() {
  static bool done = [] {
    IDirect3DDevice9* d = benchdev::NullDevice();
    g_d3d_device = d;
    G_RendererStateReset();
    const D3DXVECTOR3 eye(1, 2, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&g_renderer.view, &eye, &at, &up);
    g_primParticles.Create(1024);
    d->BeginScene();
    return true;
  }();
  (void)done;
}

// Built once and shared read-only by every variant, so all of them read identical input.
const std::vector<G_particle_vertex_s>& Particles() {
  static const std::vector<G_particle_vertex_s> ps = [] {
    std::vector<G_particle_vertex_s> v(kParticles);
    for (int i = 0; i < kParticles; ++i) {
      G_particle_vertex_s& p = v[size_t(i)];
      // Particles lie on a grid of 100 columns spaced 0.1 apart, with z cycling 0..6.
      p.pos = D3DXVECTOR3(float(i % 100) * 0.1f, float(i / 100) * 0.1f, float(i % 7));
      // The top byte is always all ones; the lower 24 bits vary with the index.
      p.color = 0xFF000000u | DWORD(i * 2654435761u >> 8);
      p.left = 0.f;
      p.top = 0.f;
      // left, top, right and bottom become the two values after the colour in each corner written
      // by the plain loops.
      p.right = 0.5f;
      p.bottom = 0.5f;
      // Sizes run from 0.10 to 0.14; the angle grows by 0.01 per particle.
      p.size = 0.1f + float(i % 5) * 0.01f;
      p.rot = float(i) * 0.01f;
    }
    return v;
  }();
  return ps;
}

// The whole Render call is timed, batching included; mode picks which of its ways of taking the
// values is used.
void Render(benchmark::State& state, int mode) {
  Device();
  const std::vector<G_particle_vertex_s>& ps = Particles();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_primParticles.Render(mode, nullptr, ps.data(), kParticles));
  }
  state.counters["per"] = kParticles;
}

// The same corners with the same camera axes (computed once, as Render does), written into a flat
// array in batches of the same size.
void PlainLoop(benchmark::State& state) {
  Device();
  const std::vector<G_particle_vertex_s>& ps = Particles();
  // One batch worth of corners, four per particle, reused for every batch.
  std::vector<G_prim_particle_vertex_s> out(size_t(G_PARTICLE_BATCH) * 4);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    // The view matrix's first column gives the right axis and its second the up axis. They are
    // normalised once per iteration, outside the particle loop.
    const D3DXMATRIX& t = g_renderer.view;
    D3DXVECTOR3 r(t._11, t._21, t._31), u(t._12, t._22, t._32);
    D3DXVec3Normalize(&r, &r);
    D3DXVec3Normalize(&u, &u);
    // The last batch takes whatever is left, through the std::min.
    for (int start = 0; start < kParticles; start += G_PARTICLE_BATCH) {
      const int n = std::min(G_PARTICLE_BATCH, kParticles - start);
      G_prim_particle_vertex_s* o = out.data();
      for (int i = 0; i < n; ++i, o += 4) {
        const G_particle_vertex_s& v = ps[size_t(start + i)];
        const D3DXVECTOR3 sr = r * v.size, su = u * v.size;
        // The corners go left, up, right and down from the centre, each one particle size away, in
        // the camera's plane.
        o[0] = {v.pos.x - sr.x, v.pos.y - sr.y, v.pos.z - sr.z, v.color, v.left, v.top, 0.f, 0.f};
        o[1] = {v.pos.x + su.x, v.pos.y + su.y, v.pos.z + su.z, v.color, v.right, v.top, 0.f, 0.f};
        o[2] = {v.pos.x + sr.x, v.pos.y + sr.y, v.pos.z + sr.z, v.color, v.right, v.bottom, 0.f, 0.f};
        o[3] = {v.pos.x - su.x, v.pos.y - su.y, v.pos.z - su.z, v.color, v.left, v.bottom, 0.f, 0.f};
      }
      // Marks each batch's writes as used, so the compiler cannot drop the stores.
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["per"] = kParticles;
}

// Turned quads: the plain loop with a sine, a cosine and two normalised axes per particle.
void PlainLoopTurned(benchmark::State& state) {
  Device();
  const std::vector<G_particle_vertex_s>& ps = Particles();
  std::vector<G_prim_particle_vertex_s> out(size_t(G_PARTICLE_BATCH) * 4);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    const D3DXMATRIX& t = g_renderer.view;
    // These axes are left unnormalised here; it is the turned axes that are normalised, once per
    // particle.
    const D3DXVECTOR3 r(t._11, t._21, t._31), u(t._12, t._22, t._32);
    for (int start = 0; start < kParticles; start += G_PARTICLE_BATCH) {
      const int n = std::min(G_PARTICLE_BATCH, kParticles - start);
      G_prim_particle_vertex_s* o = out.data();
      for (int i = 0; i < n; ++i, o += 4) {
        const G_particle_vertex_s& v = ps[size_t(start + i)];
        float sn, cs;
        ::sincosf(v.rot, &sn, &cs);
        // Turns the right and up axes by the particle's angle within their own plane. At an angle
        // of 0, rr is r and uu is u.
        D3DXVECTOR3 rr = r * cs - u * sn, uu = r * sn + u * cs;
        D3DXVec3Normalize(&rr, &rr);
        D3DXVec3Normalize(&uu, &uu);
        const D3DXVECTOR3 sr = rr * v.size, su = uu * v.size;
        o[0] = {v.pos.x - sr.x, v.pos.y - sr.y, v.pos.z - sr.z, v.color, v.left, v.top, 0.f, 0.f};
        o[1] = {v.pos.x + su.x, v.pos.y + su.y, v.pos.z + su.z, v.color, v.right, v.top, 0.f, 0.f};
        o[2] = {v.pos.x + sr.x, v.pos.y + sr.y, v.pos.z + sr.z, v.color, v.right, v.bottom, 0.f, 0.f};
        o[3] = {v.pos.x - su.x, v.pos.y - su.y, v.pos.z - su.z, v.color, v.left, v.bottom, 0.f, 0.f};
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["per"] = kParticles;
}

// Each "base" benchmark is the plain loop that its "mode" benchmarks are compared with under the
// same first name.
const int kRegistered = [] {
  benchmark::RegisterBenchmark("particles/base/draw", [](benchmark::State& s) { PlainLoop(s); });
  benchmark::RegisterBenchmark("particles/mode0/draw", [](benchmark::State& s) { Render(s, PRT_RENDER_FIRST); });
  benchmark::RegisterBenchmark("particles/mode2/draw", [](benchmark::State& s) { Render(s, PRT_RENDER_OWN_RECT); });
  benchmark::RegisterBenchmark("turned/base/draw", [](benchmark::State& s) { PlainLoopTurned(s); });
  benchmark::RegisterBenchmark("turned/mode3/draw", [](benchmark::State& s) { Render(s, PRT_RENDER_ROTATED); });
  return 0;
}();

}  // namespace

BENCH_RATIO_MAIN()
