// The layer sort against the sort it replaced (kept here for side-by-side measuring): 10,000 and
// 100,000 entries with world matrices in random places, with a camera eye and without one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "gfx/gs_renderQueue.h"
#include "bench_guard.h"

namespace {

// The sort the engine had: std::sort over the entry records themselves, the z key read at every
// comparison.
float KeyOf(float k) { return std::isnan(k) ? std::numeric_limits<float>::infinity() : k; }

// Finds the first entry that is visible and has a world matrix, and sorts from there to the end of
// the layer; the entries before it keep their places. In MakeScene's layouts these are the four
// render-state helpers, which have no world matrix.
void OldSort(G_CRenderLayer& layer) {
  TCArray<RQ_entry_s>& entries = layer.entries;
  const int n = entries.Count();
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const RQ_entry_s& e = entries[i];
    if (RQ_IsVisible(e.type) && e.world) {
      first = i;
      break;
    }
  }
  // With no such entry the layer is left exactly as it was.
  if (first < 0) return;
  RQ_entry_s* begin = entries.Data() + first;
  RQ_entry_s* end = entries.Data() + n;
  const bool ascending = layer.sort_type == RQ_SORT_ASC;
  // With an eye, each key is the squared distance from the eye, scaled by ten, to the entry's
  // translation. It is stored in sort_key once, so the comparisons only read a field. For example,
  // g_eye (1,2,3) becomes (10,20,30), and an entry at (10,20,34) gets the key 16.
  if (const D3DXVECTOR3* eye = g_renderer.eye) {
    const float ex = eye->x * 10.0f, ey = eye->y * 10.0f, ez = eye->z * 10.0f;
    for (RQ_entry_s* e = begin; e != end; ++e) {
      // Entries without a world matrix are keyed as if they stood at the origin.
      const float tx = e->world ? e->world->_41 : 0.f;
      const float ty = e->world ? e->world->_42 : 0.f;
      const float tz = e->world ? e->world->_43 : 0.f;
      e->sort_key = (ex - tx) * (ex - tx) + (ey - ty) * (ey - ty) + (ez - tz) * (ez - tz);
    }
    // KeyOf turns NaN into +infinity, so no NaN reaches the comparison and those entries go last
    // in ascending order.
    std::sort(begin, end, [ascending](const RQ_entry_s& a, const RQ_entry_s& b) {
      return ascending ? KeyOf(a.sort_key) < KeyOf(b.sort_key) : KeyOf(a.sort_key) > KeyOf(b.sort_key);
    });
  } else {
    // Without an eye nothing is stored: every comparison reads the world matrix's z again through
    // the lambda.
    auto z = [](const RQ_entry_s& e) { return KeyOf(e.world ? e.world->_43 : 0.f); };
    std::sort(begin, end, [ascending, z](const RQ_entry_s& a, const RQ_entry_s& b) {
      return ascending ? z(a) < z(b) : z(a) > z(b);
    });
  }
}

// The entries point into worlds, so worlds must not grow or move once the entries are made.
struct Scene {
  std::vector<D3DXMATRIX> worlds;
  std::vector<RQ_entry_s> entries;
};

Scene MakeScene(int n) {
  Scene s;
  // Sized before any entry takes an address, so the pointers taken below stay valid.
  s.worlds.resize(size_t(n));
  // The fixed seed gives every run, and both sorts, the same positions.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-500.f, 500.f);
  for (auto& m : s.worlds) {
    D3DXMatrixIdentity(&m);
    m._41 = pos(rng);
    m._42 = pos(rng);
    m._43 = pos(rng);
  }
  // Four value-initialised helpers with no world matrix lead the layer, so both sorts first have
  // to skip past them.
  RQ_entry_s helper{};
  helper.type = RQT_render_state;
  for (int i = 0; i < 4; ++i) s.entries.push_back(helper);
  for (int i = 0; i < n; ++i) {
    RQ_entry_s e{};
    e.id = uint32_t(i + 1);
    e.type = RQT_sprite;
    e.world = &s.worlds[size_t(i)];
    s.entries.push_back(e);
  }
  return s;
}

D3DXVECTOR3 g_eye{1.f, 2.f, 3.f};

template <bool kOld>
void Sort(benchmark::State& state, int n, bool eye) {
  // Built once per benchmark, outside the timed loop.
  const Scene scene = MakeScene(n);
  G_CRenderLayer layer(RQ_SORT_ASC);
  // The memcpy below writes straight into Data() and sets m_count by hand, so the capacity has to
  // hold every entry of the scene.
  layer.entries.Reserve(UINT(scene.entries.size()));
  g_renderer.eye = eye ? &g_eye : nullptr;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    state.PauseTiming();
    // Copying the unsorted scene back while timing is paused makes each timed sort start from the
    // same order.
    std::memcpy(static_cast<void*>(layer.entries.Data()), scene.entries.data(),
                sizeof(RQ_entry_s) * scene.entries.size());
    layer.entries.m_count = int(scene.entries.size());
    state.ResumeTiming();
    // Chosen at compile time, so both variants time only their own sort call.
    if constexpr (kOld) {
      OldSort(layer);
    } else {
      layer.Sort();
    }
    benchmark::DoNotOptimize(layer.entries.Data());
  }
  // The eye is a global, so it is cleared for the benchmarks that run after this one.
  g_renderer.eye = nullptr;
}

void Register() {
  for (int n : {10000, 100000}) {
    for (bool eye : {true, false}) {
      // For example "/eye/10000"; "sort/base" runs OldSort and "sort/keys" runs layer.Sort.
      const std::string arg = std::string(eye ? "/eye/" : "/z/") + std::to_string(n);
      benchmark::RegisterBenchmark(("sort/base" + arg).c_str(), [=](benchmark::State& s) { Sort<true>(s, n, eye); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("sort/keys" + arg).c_str(), [=](benchmark::State& s) { Sort<false>(s, n, eye); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// Registers the benchmarks during static initialisation, before the main that BENCH_RATIO_MAIN
// supplies.
const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
