// Pool against the system heap for the short-lived small blocks strings make, and map lookups of
// the size the engine's tables have.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/T_map.h"
#include "base/T_memalloc.h"
#include "base/T_string.h"
#include "bench_guard.h"

static void BM_PoolMallocFree(benchmark::State& state) {
  T_CMemAlloc pool;
  std::vector<void*> v(64);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    // Sizes run from 8 to 323 bytes (8 + 63 x 5), all freed at once, so each iteration reuses the
    // pool's freed blocks.
    for (size_t i = 0; i < v.size(); ++i) v[i] = pool.Malloc(8 + i * 5);
    for (void* p : v) pool.Free(p);
  }
  // The vector's data is marked used, so the allocation loops are not discarded.
  benchmark::DoNotOptimize(v.data());
}
BENCHMARK(BM_PoolMallocFree);

static void BM_SystemMallocFree(benchmark::State& state) {
  std::vector<void*> v(64);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::malloc(8 + i * 5);
    for (void* p : v) std::free(p);
  }
  benchmark::DoNotOptimize(v.data());
}
BENCHMARK(BM_SystemMallocFree);

static void BM_MapFind(benchmark::State& state) {
  TCMap<TCString, int> m;
  const int n = int(state.range(0));
  std::vector<TCString> keys;
  for (int i = 0; i < n; ++i) {
    char k[32];
    // 37 shares no factor with 16, 128 or 512, so (i * 37) % n visits every value below n once.
    // The keys are unique but inserted out of sorted order.
    std::snprintf(k, sizeof k, "resource_%04d", (i * 37) % n);
    keys.emplace_back(k);
    m.Insert(keys.back(), i);
  }
  size_t i = 0;
  // The guard is made after the inserts, so only errors logged during lookups stop the benchmark.
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Find(keys[i]));
    // The lookups cycle through the keys in insertion order, so every lookup hits a present key.
    i = (i + 1) % keys.size();
  }
}
// The benchmark runs on maps of 16, 128 and 512 entries.
BENCHMARK(BM_MapFind)->Arg(16)->Arg(128)->Arg(512);
