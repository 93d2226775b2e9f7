// What reading a registry store costs as it grows, per line read: a store file of 1,000 sibling keys
// with a value each (base) and of 8,000 (long_8x), and a key of 1,000 values and of 8,000. The store
// is read whole on the first call after a reload. The ratios say how reading a key or value grows with
// its siblings; the goal is within 3x.
#include <fstream>
#include <string>

#include "bench_ratio.h"
#include "bench_registry.h"
#include "platform/win32/registry.h"

namespace {

const std::string& Dir() { return benchregistry::StoreDir("bench_registry"); }

// Keys "Software\Bench\k<i>" with the value "v", or the key "Software\Bench" with the values "v<i>".
void WriteStore(int count, bool keys) {
  std::ofstream out(Dir() + "/hkcu.reg", std::ios::trunc);
  out << "engine-registry 1\n";
  if (!keys) out << "key :Software\\Bench\n";
  for (int i = 0; i < count; ++i) {
    if (keys) out << "key :Software\\Bench\\k" << i << "\nvalue 4 :v =01000000\n";
    else out << "value 4 :v" << i << " =01000000\n";
  }
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Read(benchmark::State& state, int count, bool keys) {
  WriteStore(count, keys);
  const std::string last = std::to_string(count - 1);
  const std::u16string path = keys ? U16("Software\\Bench\\k" + last) : U16("Software\\Bench");
  const std::u16string value = keys ? u"v" : U16("v" + last);
  for (auto _ : state) {
    plat::RegistryReload();
    HKEY k = nullptr;
    DWORD v = 0, size = sizeof v;
    const bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS &&
                    RegQueryValueExW(k, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) ==
                        ERROR_SUCCESS &&
                    v == 1;
    if (k) RegCloseKey(k);
    if (!ok) {
      state.SkipWithError("the store did not read whole");
      break;
    }
  }
  state.counters["per"] = count;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("registry_read/base/keys", [](benchmark::State& s) { Read(s, 1000, true); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_read/long_8x/keys", [](benchmark::State& s) { Read(s, 8000, true); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_read/base/values", [](benchmark::State& s) { Read(s, 1000, false); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_read/long_8x/values", [](benchmark::State& s) { Read(s, 8000, false); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
