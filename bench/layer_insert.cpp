// What inserting render layers one by one costs as the list grows: 5,000 layers (base) and 40,000
// (long_8x) inserted into an empty list, per layer. The names ("layer_<n>") come in a shuffled order,
// so each one lands anywhere in the name index. The ratio says how an insertion's cost grows with the
// layers already there; the goal is within 3x.
// layer_remove: 1,000 layers (base) and 8,000 (long_8x) removed one by one by name (_Gfx.LayerRemove),
// per layer: "shuffled" in a shuffled order, "last_first" the last inserted first, "first_first" the
// first inserted first. The ratios say how a removal's cost grows with the layers left.
#include <algorithm>
#include <string>
#include <vector>

#include "bench_names.h"
#include "bench_ratio.h"
#include "gfx/gs_renderLayerList.h"
#include "bench_guard.h"

namespace {

void Insert(benchmark::State& state, int layers) {
  const std::vector<std::string> names = benchnames::Shuffled("layer_", layers, 7);
  g_renderLayerList.LayerClearAll();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (const std::string& name : names) g_renderLayerList.LayerInsert(name.c_str(), RQ_SORT_NONE);
    state.PauseTiming();
    // Every layer is there and is found under its name.
    if (g_renderLayerList.Count() != layers || !g_renderLayerList.FindLayer(names[size_t(layers / 2)].c_str())) {
      state.SkipWithError("the list does not hold the layers inserted");
      break;
    }
    g_renderLayerList.LayerClearAll();
    state.ResumeTiming();
  }
  state.counters["per"] = layers;
}

enum class Order { shuffled, last_first, first_first };

void Remove(benchmark::State& state, int layers, Order order) {
  std::vector<std::string> names;
  for (int i = 0; i < layers; ++i) names.push_back("layer_" + std::to_string(i));
  std::vector<std::string> removal = names;
  if (order == Order::shuffled) removal = benchnames::Shuffled("layer_", layers, 5);
  if (order == Order::last_first) std::reverse(removal.begin(), removal.end());
  g_renderLayerList.LayerClearAll();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& name : names) g_renderLayerList.LayerInsert(name.c_str(), RQ_SORT_NONE);
    state.ResumeTiming();
    for (const std::string& name : removal) g_renderLayerList.LayerRemove(name.c_str());
    if (g_renderLayerList.Count() != 0) {
      state.SkipWithError("the list still holds layers");
      break;
    }
  }
  state.counters["per"] = layers;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("layer_insert/base/shuffled", [](benchmark::State& s) { Insert(s, 5000); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("layer_insert/long_8x/shuffled", [](benchmark::State& s) { Insert(s, 40000); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("layer_remove/base/shuffled",
                                  [](benchmark::State& s) { Remove(s, 1000, Order::shuffled); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("layer_remove/long_8x/shuffled",
                                  [](benchmark::State& s) { Remove(s, 8000, Order::shuffled); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("layer_remove/base/last_first",
                                  [](benchmark::State& s) { Remove(s, 1000, Order::last_first); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("layer_remove/long_8x/last_first",
                                  [](benchmark::State& s) { Remove(s, 8000, Order::last_first); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("layer_remove/base/first_first",
                                  [](benchmark::State& s) { Remove(s, 1000, Order::first_first); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("layer_remove/long_8x/first_first",
                                  [](benchmark::State& s) { Remove(s, 8000, Order::first_first); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
