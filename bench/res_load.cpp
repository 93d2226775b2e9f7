// A resource load as the table grows: the load walk over 1,000 declared records (base) and over
// 30,000 (records_30x), per record walked. The records are meshes, which the walk names and passes over
// without a file, so what is measured is the walk itself; the goal is within 3x.
#include <string>

#include "bench_ratio.h"
#include "app/resources/res_mngr.h"

namespace {

void Load(benchmark::State& state, int records) {
  SYS_CResource& table = G_ResourceTable();
  table.ReleaseDeviceObjects(true);
  for (int i = 0; i < records; ++i) {
    const std::string name = "bench_mesh_" + std::to_string(i);
    if (table.AddMesh(name.c_str(), u"none.x", 0.f) == 0) {
      state.SkipWithError("the table refused a record");
      return;
    }
  }
  if (table.Count() != records) {
    state.SkipWithError("the table does not hold the records declared");
    return;
  }
  for (auto _ : state) {
    if (table.LoadDeviceObjects() != 0) {
      state.SkipWithError("the load failed");
      break;
    }
  }
  state.counters["per"] = records;
  table.ReleaseDeviceObjects(true);
}

const int kRegistered =
    (benchmark::RegisterBenchmark("res_load/base/meshes", [](benchmark::State& s) { Load(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("res_load/records_30x/meshes", [](benchmark::State& s) { Load(s, 30000); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
