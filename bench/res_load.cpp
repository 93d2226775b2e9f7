// A resource load as the table grows: the load walk over 1,000 declared records (base) and over
// 30,000 (records_30x), per record walked. The records are meshes, which the walk names and passes over
// without a file, so what is measured is the walk itself; the goal is within 3x.
// res_delete: the deletion of the whole table (_Sys.Res_Delete) at the same two sizes, per record
// deleted (the records are declared again, untimed, before each deletion).
#include <string>

#include "bench_ratio.h"
#include "app/resources/res_mngr.h"

namespace {

// The table holding exactly `records` meshes; false (the benchmark stopped) when it does not.
bool Declare(benchmark::State& state, int records) {
  SYS_CResource& table = G_ResourceTable();
  table.ReleaseDeviceObjects(true);
  for (int i = 0; i < records; ++i) {
    const std::string name = "bench_mesh_" + std::to_string(i);
    if (table.AddMesh(name.c_str(), u"none.x", 0.f) == 0) {
      state.SkipWithError("the table refused a record");
      return false;
    }
  }
  if (table.Count() != records) {
    state.SkipWithError("the table does not hold the records declared");
    return false;
  }
  return true;
}

void Load(benchmark::State& state, int records) {
  SYS_CResource& table = G_ResourceTable();
  if (!Declare(state, records)) return;
  for (auto _ : state) {
    if (table.LoadDeviceObjects() != 0) {
      state.SkipWithError("the load failed");
      break;
    }
  }
  state.counters["per"] = records;
  table.ReleaseDeviceObjects(true);
}

void Delete(benchmark::State& state, int records) {
  SYS_CResource& table = G_ResourceTable();
  for (auto _ : state) {
    state.PauseTiming();
    if (!Declare(state, records)) break;
    state.ResumeTiming();
    table.ReleaseDeviceObjects(true);
    if (table.Count() != 0) {
      state.SkipWithError("the deletion left records");
      break;
    }
  }
  state.counters["per"] = records;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("res_load/base/meshes", [](benchmark::State& s) { Load(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("res_load/records_30x/meshes", [](benchmark::State& s) { Load(s, 30000); })
         ->Unit(benchmark::kMicrosecond),
     // Few iterations: every one declares its records again first.
     benchmark::RegisterBenchmark("res_delete/base/meshes", [](benchmark::State& s) { Delete(s, 1000); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(20),
     benchmark::RegisterBenchmark("res_delete/records_30x/meshes", [](benchmark::State& s) { Delete(s, 30000); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(20),
     0);

}  // namespace

BENCH_RATIO_MAIN()
