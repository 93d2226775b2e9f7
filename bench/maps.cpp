// Map lookups and insertions against std::map with the same keys, from 16 to 4,096 entries.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "base/T_map.h"
#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "bench_guard.h"

namespace {

// Gives n distinct keys "resource_00000" upwards; five digits keep them distinct for every size
// used here. They are shuffled with a fixed seed, so insertion is never in sorted order and every
// run sees the same order.
std::vector<std::string> Names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char k[32];
    std::snprintf(k, sizeof k, "resource_%05d", i);
    out.emplace_back(k);
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(5));
  return out;
}

// Each iteration is one lookup. The index walks the shuffled keys and wraps to 0 at the end, so
// every key is looked up in turn and every lookup hits.
void FindStd(benchmark::State& state, int n) {
  const auto names = Names(n);
  std::map<std::string, int> m;
  for (int i = 0; i < n; ++i) m.emplace(names[size_t(i)], i);
  size_t i = 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find(names[i]));
    if (++i == names.size()) i = 0;
  }
}

void FindMap(benchmark::State& state, int n) {
  const auto names = Names(n);
  // The TCString keys are made before timing, so the timed Find converts nothing.
  std::vector<TCString> keys;
  for (const auto& k : names) keys.emplace_back(k.c_str());
  TCMap<TCString, int> m;
  for (int i = 0; i < n; ++i) m.Insert(keys[size_t(i)], i);
  size_t i = 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

// The layer table's shape: a numeric first key from a counter, a name as second key.
void FindMapK2(benchmark::State& state, int n) {
  const auto names = Names(n);
  std::vector<TCString> keys;
  for (const auto& k : names) keys.emplace_back(k.c_str());
  // The first keys are 1..n from a counter; the timed lookup goes through the second key only.
  TCMapK2<unsigned, TCString, int> m;
  for (int i = 0; i < n; ++i) m.Insert(unsigned(i + 1), keys[size_t(i)], i);
  size_t i = 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    // The same cycling as FindStd, so the three find variants do the same sequence of hits.
    benchmark::DoNotOptimize(m.FindK2(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

void InsertStd(benchmark::State& state, int n) {
  const auto names = Names(n);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    // The map is made and destroyed inside the timed loop, so each iteration counts n insertions
    // plus the teardown, as InsertMap does.
    std::map<std::string, int> m;
    for (int i = 0; i < n; ++i) m.emplace(names[size_t(i)], i);
    benchmark::DoNotOptimize(m.size());
  }
  // Lets the time be read per insertion: a 4,096-entry build is divided by 4,096.
  state.counters["per"] = n;
}

void InsertMap(benchmark::State& state, int n) {
  const auto names = Names(n);
  std::vector<TCString> keys;
  for (const auto& k : names) keys.emplace_back(k.c_str());
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    TCMap<TCString, int> m;
    for (int i = 0; i < n; ++i) m.Insert(keys[size_t(i)], i);
    benchmark::DoNotOptimize(m.Count());
  }
  state.counters["per"] = n;
}

void Register() {
  // Lookups run from 16 entries up; insertions run only from 256, in the loop below.
  for (int n : {16, 64, 256, 1024, 4096}) {
    const std::string arg = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("find/base" + arg).c_str(), [=](benchmark::State& s) { FindStd(s, n); });
    benchmark::RegisterBenchmark(("find/map" + arg).c_str(), [=](benchmark::State& s) { FindMap(s, n); });
    benchmark::RegisterBenchmark(("find/mapk2" + arg).c_str(), [=](benchmark::State& s) { FindMapK2(s, n); });
  }
  for (int n : {256, 1024, 4096}) {
    const std::string arg = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("insert/base" + arg).c_str(), [=](benchmark::State& s) { InsertStd(s, n); });
    benchmark::RegisterBenchmark(("insert/map" + arg).c_str(), [=](benchmark::State& s) { InsertMap(s, n); });
  }
}

// Runs Register during static initialisation.
const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
