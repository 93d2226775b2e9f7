// What removing game objects costs as a game keeps more of them alive:
// - go_remove: 1,000 objects removed one by one by id (_GoL.RemoveObjId), each with an entry in a
//   render layer, while 2,000 objects live (base) and while 60,000 do (alive_30x): per removal;
// - go_chain: the root of a chain of parented objects removed, a chain of 1,000 (base) and of 30,000
//   (long_30x): per object removed.
// The ratios say how a removal's cost grows with what lives around it; the goal is within 3x.
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "app/world/GO_list.h"

namespace {

constexpr int kRemoved = 1000;
const char* const kLayer = "bench_objs";

G_CRenderLayer* Layer() {
  if (!g_renderLayerList.FindLayer(kLayer)) g_renderLayerList.LayerInsert(kLayer, RQ_SORT_NONE);
  return g_renderLayerList.FindLayer(kLayer);
}

// An object in the world under an id, with its entry in the layer as the object library gives it.
CGameObject* Enter(GO_CObjectList& list, int32_t id, CGameObject* parent) {
  CGameObject* o = list.NewObject();
  o->active = 1;
  o->id = id;
  o->parent = parent;
  o->layer_name = kLayer;
  o->entry_id = RQ_AddSceneMesh(Layer(), nullptr, 0, &o->world, 0, nullptr, &o->colour, nullptr);
  list.AddActive(o);
  return o;
}

void RemoveOneByOne(benchmark::State& state, int alive) {
  GO_CObjectList& list = GO_Objects();
  list.DeleteAll();
  Layer()->Clear();
  // Ids 1..alive; the removed ones are spread over the whole list.
  for (int i = 1; i <= alive; ++i) Enter(list, i, nullptr);
  const int stride = alive / kRemoved;
  for (auto _ : state) {
    int gone = 0;
    for (int k = 0; k < kRemoved; ++k) gone += list.RemoveId(1 + k * stride);
    state.PauseTiming();
    if (gone != kRemoved || list.Active().size() != size_t(alive - kRemoved)) {
      state.SkipWithError("the list did not remove the objects asked for");
      break;
    }
    for (int k = 0; k < kRemoved; ++k) Enter(list, 1 + k * stride, nullptr);
    state.ResumeTiming();
  }
  state.counters["per"] = kRemoved;
  list.DeleteAll();
  Layer()->Clear();
}

void RemoveChain(benchmark::State& state, int length) {
  GO_CObjectList& list = GO_Objects();
  list.DeleteAll();
  Layer()->Clear();
  for (auto _ : state) {
    state.PauseTiming();
    CGameObject* p = Enter(list, 7, nullptr);
    for (int i = 1; i < length; ++i) p = Enter(list, 0, p);
    state.ResumeTiming();
    const int gone = list.RemoveId(7);
    state.PauseTiming();
    if (gone != 1 || !list.Active().empty() || Layer()->Count() != 0) {
      state.SkipWithError("the chain did not leave the world");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["per"] = length;
  list.DeleteAll();
}

const int kRegistered =
    (benchmark::RegisterBenchmark("go_remove/base/by_id", [](benchmark::State& s) { RemoveOneByOne(s, 2 * kRemoved); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("go_remove/alive_30x/by_id",
                                  [](benchmark::State& s) { RemoveOneByOne(s, 60 * kRemoved); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("go_chain/base/root", [](benchmark::State& s) { RemoveChain(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("go_chain/long_30x/root", [](benchmark::State& s) { RemoveChain(s, 30000); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
