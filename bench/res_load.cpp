// A resource load as the table grows: the load walk over 1,000 declared records (base) and over
// 30,000 (records_30x), per record walked. The records are meshes, which the walk names and passes over
// without a file, so what is measured is the walk itself; the goal is within 3x.
// res_delete: the deletion of the whole table (_Sys.Res_Delete) at the same two sizes, per record
// deleted (the records are declared again, untimed, before each deletion); textures: the same over
// a window of 1,000 textures (base) and of 8,000 (textures_8x).
// res_groups: 1,000 load groups (base) and 8,000 (groups_8x) of one record each, deleted one group
// at a time (the window set to the group, then _Sys.Res_Delete), per group; "meshes" holds meshes,
// "textures" textures. The ratios say how deleting a record grows with the records around it.
#include <string>

#include "bench_ratio.h"
#include "app/resources/res_mngr.h"
#include "gfx/g_textureTable.h"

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

// The window's textures: `records` of them, each in the load group it names (the current one when
// `ownGroups` is false).
bool DeclareTextures(benchmark::State& state, int records, bool ownGroups) {
  SYS_CResourceTexture& textures = G_TextureTable();
  const res_window_s window = g_res_window;
  for (int i = 0; i < records; ++i) {
    if (ownGroups) g_res_window = {i, i + 1};
    const std::string name = "bench_tex_" + std::to_string(i);
    if (textures.Add(name.c_str(), u"none.dds", nullptr, nullptr) == 0) {
      state.SkipWithError("the table refused a texture");
      g_res_window = window;
      return false;
    }
  }
  g_res_window = window;
  return true;
}

void DeleteTextures(benchmark::State& state, int records) {
  SYS_CResource& table = G_ResourceTable();
  for (auto _ : state) {
    state.PauseTiming();
    if (!DeclareTextures(state, records, false)) break;
    state.ResumeTiming();
    table.ReleaseDeviceObjects(true);
    if (G_TextureTable().Count() != 0) {
      state.SkipWithError("the deletion left textures");
      break;
    }
  }
  state.counters["per"] = records;
}

// Every record in a load group of its own, deleted one group after the other.
void DeleteGroups(benchmark::State& state, int groups, bool textures) {
  SYS_CResource& table = G_ResourceTable();
  const res_window_s window = g_res_window;
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = true;
    if (textures) {
      ok = DeclareTextures(state, groups, true);
    } else {
      for (int i = 0; i < groups && ok; ++i) {
        g_res_window = {i, i + 1};
        const std::string name = "bench_mesh_" + std::to_string(i);
        ok = table.AddMesh(name.c_str(), u"none.x", 0.f) != 0;
      }
      if (!ok) state.SkipWithError("the table refused a record");
    }
    if (!ok) break;
    state.ResumeTiming();
    for (int i = 0; i < groups; ++i) {
      g_res_window = {i, i + 1};
      table.ReleaseDeviceObjects(true);
    }
    state.PauseTiming();
    g_res_window = window;
    if (table.Count() != 0 || G_TextureTable().Count() != 0) {
      state.SkipWithError("the deletions left records");
      break;
    }
    state.ResumeTiming();
  }
  g_res_window = window;
  state.counters["per"] = groups;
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
     benchmark::RegisterBenchmark("res_delete/base/textures", [](benchmark::State& s) { DeleteTextures(s, 1000); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(5),
     benchmark::RegisterBenchmark("res_delete/textures_8x/textures",
                                  [](benchmark::State& s) { DeleteTextures(s, 8000); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(5),
     benchmark::RegisterBenchmark("res_groups/base/meshes", [](benchmark::State& s) { DeleteGroups(s, 1000, false); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(3),
     benchmark::RegisterBenchmark("res_groups/groups_8x/meshes",
                                  [](benchmark::State& s) { DeleteGroups(s, 8000, false); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(3),
     benchmark::RegisterBenchmark("res_groups/base/textures", [](benchmark::State& s) { DeleteGroups(s, 1000, true); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(3),
     benchmark::RegisterBenchmark("res_groups/groups_8x/textures",
                                  [](benchmark::State& s) { DeleteGroups(s, 8000, true); })
         ->Unit(benchmark::kMicrosecond)
         ->Iterations(3),
     0);

}  // namespace

BENCH_RATIO_MAIN()
