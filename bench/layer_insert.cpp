// What inserting render layers one by one costs as the list grows: 5,000 layers (base) and 40,000
// (long_8x) inserted into an empty list, per layer. The names ("layer_<n>") come in a shuffled order,
// so each one lands anywhere in the name index. The ratio says how an insertion's cost grows with the
// layers already there; the goal is within 3x.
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

const int kRegistered =
    (benchmark::RegisterBenchmark("layer_insert/base/shuffled", [](benchmark::State& s) { Insert(s, 5000); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("layer_insert/long_8x/shuffled", [](benchmark::State& s) { Insert(s, 40000); })
         ->Unit(benchmark::kMillisecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
