// What declaring resources costs as the table grows: 5,000 meshes (base) and 40,000 (long_8x)
// declared into an empty table, per declaration; the names ("bench_mesh_<n>") come in a shuffled
// order, so each one lands anywhere in the name index. The records are deleted again, untimed,
// after every round. The ratio says how a declaration's cost grows with the records already there;
// the goal is within 3x.
#include <string>
#include <vector>

#include "bench_names.h"
#include "bench_ratio.h"
#include "app/resources/res_mngr.h"
#include "bench_guard.h"

namespace {

void Declare(benchmark::State& state, int records) {
  const std::vector<std::string> names = benchnames::Shuffled("bench_mesh_", records, 11);
  SYS_CResource& table = G_ResourceTable();
  table.ReleaseDeviceObjects(true);
  // One round untimed first: the records' memory is then the allocator's to hand out again, so the
  // rounds measure the table, not the first touch of fresh pages (which the first round alone pays).
  for (const std::string& name : names) table.AddMesh(name.c_str(), u"none.x", 0.f);
  table.ReleaseDeviceObjects(true);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    int declared = 0;
    for (const std::string& name : names) declared += table.AddMesh(name.c_str(), u"none.x", 0.f) != 0;
    state.PauseTiming();
    if (declared != records || table.Count() != records || !table.Find(names[0].c_str())) {
      state.SkipWithError("the table does not hold the records declared");
      break;
    }
    table.ReleaseDeviceObjects(true);
    state.ResumeTiming();
  }
  state.counters["per"] = records;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("res_declare/base/meshes", [](benchmark::State& s) { Declare(s, 5000); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("res_declare/long_8x/meshes", [](benchmark::State& s) { Declare(s, 40000); })
         ->Unit(benchmark::kMillisecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
