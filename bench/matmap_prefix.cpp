// What a scene's materials cost to match against the extended materials as both grow: N named
// extended materials (_Gfx.MaterialExCreate), then the overrides of N scene materials looked up by
// prefix as a scene's build does (each name begins with its key), 1,000 (base) and 8,000 (long_8x),
// per material. The ratio says how a material's lookup grows with the keys there are; the goal is
// within 3x.
#include <string>
#include <vector>

#include "bench_guard.h"
#include "bench_names.h"
#include "bench_ratio.h"
#include "gfx/gs_matmap.h"

namespace {

void Lookups(benchmark::State& state, int keys) {
  MatMapClear();
  CMeshMaterial m;
  std::vector<TCString> names;
  for (const std::string& key : benchnames::Shuffled("material_", keys, 5)) {
    MatMapSet(key.c_str(), m);
    names.emplace_back((key + "_surface").c_str());
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (const TCString& name : names) {
      if (!MatMapFindInName(name)) {
        state.SkipWithError("a material found no key");
        break;
      }
    }
  }
  state.counters["per"] = keys;
  MatMapClear();
}

const int kRegistered =
    (benchmark::RegisterBenchmark("matmap_prefix/base/names", [](benchmark::State& s) { Lookups(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("matmap_prefix/long_8x/names", [](benchmark::State& s) { Lookups(s, 8000); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
