// BMF parse speed against a plain copy of the same bytes into memory: a scene of 200 objects with
// position and rotation tracks, 200 raw mesh blocks and names.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/gs_bmf.h"
#include "bench_guard.h"

namespace {

void Put(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(char(v >> (8 * i)));
}
void Tag(std::string& o, uint32_t type, uint32_t size) {
  Put(o, type);
  Put(o, size);
}

const std::string& File() {
  static const std::string file = [] {
    std::string o;
    Tag(o, BMF_START, 0);
    for (int i = 0; i < 5; ++i) Put(o, 0);
    for (uint32_t i = 0; i < 200; ++i) {
      Tag(o, BMF_RAW, 16);
      Put(o, 0);
      Put(o, 1000 + i);
      Put(o, 0);
      Put(o, 4096);
      Tag(o, BMF_NAME, 8);
      o += "rawblock";
      Tag(o, BMF_DATA, 4096);
      o.append(4096, char(i));
      Tag(o, BMF_END, 0);
      Tag(o, BMF_OBJECTS, 148);
      Put(o, i + 1);
      for (int k = 1; k < 37; ++k) Put(o, k == 4 ? 1000 + i : 0);
      Tag(o, BMF_NAME, 12);
      o += "object_name_";
      Tag(o, BMF_U32_ARRAY, 8);
      Put(o, 1);
      Put(o, 2);
      Tag(o, BMF_END, 0);
    }
    Tag(o, BMF_END, 0);
    return o;
  }();
  return file;
}

void BM_BmfParse(benchmark::State& state) {
  const std::string& f = File();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    bmf_scene_s scene;
    CIOMemory io(f.data(), uint32_t(f.size()));
    CBmfRead reader;
    benchmark::DoNotOptimize(reader.Read(scene, &io));
    benchmark::DoNotOptimize(scene.raws.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}
BENCHMARK(BM_BmfParse);

// Baseline: the bytes read into a fresh block, as the loader's whole-file read does.
void BM_PlainReadIntoMemory(benchmark::State& state) {
  const std::string& f = File();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    std::vector<char> copy(f.size());
    std::memcpy(copy.data(), f.data(), f.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}
BENCHMARK(BM_PlainReadIntoMemory);

}  // namespace
