// What a file search (_Io.FileSearchFind) costs over an archive of many names: an archive of 6,250
// names (base) and of 50,000 (long_8x), each found by the filter, per name. The ratio says how a
// found name's cost grows with the names found before it; the goal is within 3x.
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_names.h"
#include "bench_ratio.h"
#include "bench_guard.h"
#include "base/s_file.h"
#include "platform/text.h"
#include "support/mf_writer.h"

namespace {

void Find(benchmark::State& state, int names) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_search_" + std::to_string(getpid()) + ".mf")).string();
  std::vector<testsupport::MfEntry> entries;
  for (const std::string& name : benchnames::Shuffled("file_", names, 17))
    entries.push_back(testsupport::MfFile(plat::W(name + ".dat"), "x"));
  if (!testsupport::MfWrite(path, entries) || !FileSearch().AddMultiFile(plat::W(path).c_str())) {
    state.SkipWithError("the archive was not mounted");
    std::filesystem::remove(path);
    return;
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    if (FileSearch().FindFiles(u"file_", u".dat") != names) {
      state.SkipWithError("the search did not find every name");
      break;
    }
  }
  FileSearch().CloseArchives();
  std::filesystem::remove(path);
  state.counters["per"] = names;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("file_search/base/archive", [](benchmark::State& s) { Find(s, 6250); })
         ->Unit(benchmark::kMillisecond),
     benchmark::RegisterBenchmark("file_search/long_8x/archive", [](benchmark::State& s) { Find(s, 50000); })
         ->Unit(benchmark::kMillisecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
