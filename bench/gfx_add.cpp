// _Gfx "Add" calls, the named state-block form and LayerSetActive against a bare Lua C-function call:
// "<name>/call" against the bare call with one argument, f(m), and "<name>/args" against the bare call
// with the same arguments as the measured one (a second argument costs the script a global read and a
// push whatever the function does with it). "<name>/floor" compares the two calls that sit furthest
// above the bare call with the least any function of their form must do: read the same arguments
// through the Lua API, append one whole 144-byte record to a queue (the fields a call does not set
// carry over from the calls before, so the record is copied whole) and push a number.
#include <cstring>
#include <string>

#include "bench_engine.h"
#include "bench_ratio.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"
#include "bench_guard.h"

namespace {

constexpr int kLoop = 1000;

// The floor functions' queue: as many records as one measured loop appends, reused every loop as
// the layer's block is.
RQ_entry_s g_floorScratch{};
RQ_entry_s g_floorQueue[kLoop];
uint32_t g_floorCount = 0;

int FloorAppend(lua_State* L) {
  const uint32_t slot = g_floorCount++ % kLoop;
  g_floorScratch.id = g_floorCount;
  std::memcpy(static_cast<void*>(&g_floorQueue[slot]), &g_floorScratch, sizeof(RQ_entry_s));
  lua_pushnumber(L, g_floorCount);
  return 1;
}

// f(state, value): a number first, then up to two more.
int FloorNumbers(lua_State* L) {
  const int n = lua_gettop(L);
  if (lua_type(L, 1) != LUA_TNUMBER) return 0;
  g_floorScratch.p[0].u = static_cast<uint32_t>(lua_tonumber(L, 1));
  g_floorScratch.p[1].u = n >= 2 ? static_cast<uint32_t>(lua_tonumber(L, 2)) : 0;
  return FloorAppend(L);
}

// f(matrix, eye): two light userdata, stored as they come.
int FloorPointers(lua_State* L) {
  const int n = lua_gettop(L);
  g_floorScratch.world = static_cast<D3DXMATRIX*>(lua_touserdata(L, 1));
  g_floorScratch.p[1].p = n >= 2 ? lua_touserdata(L, 2) : nullptr;
  return FloorAppend(L);
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  lua_State* L = benchengine::Up();
  // The addresses are blocks of _UD, as a game hands over: the builders check and keep them.
  benchengine::Do("m = _UD.MatrixCreate() eye = _UD.Vec3Create(1, 2, 3)");
  lua_register(L, "floor_numbers", FloorNumbers);
  lua_register(L, "floor_pointers", FloorPointers);
  benchengine::Do("_Gfx.LayerInsert({{name = 'L'}, {name = 'other'}, {name = 'third'}}); _Gfx.LayerSetActive('L')");
}

// `call` is the loop body with `f` as the function: f(m), f('L') ...
void Measure(benchmark::State& state, const std::string& fn, const std::string& call) {
  Prepare();
  benchengine::Do("function measured(n) local f = " + fn + " for i = 1, n do " + call + " end end");
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("L");
  const bool appends = fn.rfind("_Gfx.Add", 0) == 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    benchengine::Call("measured", kLoop);
    if (appends && layer->Count() != kLoop) {
      engineErrors.Stop(fn + " appended " + std::to_string(layer->Count()) + " of " + std::to_string(kLoop) + " entries");
      break;
    }
    layer->Clear();
  }
  state.counters["per"] = kLoop;
}

struct Case {
  const char* name;
  const char* fn;
  const char* call;
};
const Case kCases[] = {
    {"AddObjSprite", "_Gfx.AddObjSprite", "f(m)"},
    {"AddSetWorld", "_Gfx.AddSetWorld", "f(m)"},
    {"AddCamera", "_Gfx.AddCamera", "f(m, eye)"},
    {"AddStateBlock_number", "_Gfx.AddStateBlock", "f(7, 1)"},
    {"AddAllLightsClear", "_Gfx.AddAllLightsClear", "f()"},
    {"AddStateBlock_named", "_Gfx.AddStateBlock", "f('+zbuffer')"},
    {"LayerSetActive", "_Gfx.LayerSetActive", "f('L')"},
};

void Register() {
  benchmark::RegisterBenchmark("gfx/base/call", [](benchmark::State& s) { Measure(s, "bare", "f(m)"); });
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("gfx/") + c.name + "/call").c_str(),
                                 [c](benchmark::State& s) { Measure(s, c.fn, c.call); });
  }
  for (const Case& c : kCases) {
    const std::string group = std::string("gfx_args_") + c.name;
    benchmark::RegisterBenchmark((group + "/base/args").c_str(),
                                 [c](benchmark::State& s) { Measure(s, "bare", c.call); });
    benchmark::RegisterBenchmark((group + "/" + c.name + "/args").c_str(),
                                 [c](benchmark::State& s) { Measure(s, c.fn, c.call); });
  }
}

struct FloorCase {
  const char* name;
  const char* fn;
  const char* floor;
  const char* call;
};
const FloorCase kFloorCases[] = {
    {"AddCamera", "_Gfx.AddCamera", "floor_pointers", "f(m, eye)"},
    {"AddStateBlock_number", "_Gfx.AddStateBlock", "floor_numbers", "f(7, 1)"},
};

void RegisterFloors() {
  for (const FloorCase& c : kFloorCases) {
    const std::string group = std::string("gfx_floor_") + c.name;
    benchmark::RegisterBenchmark((group + "/base/floor").c_str(),
                                 [c](benchmark::State& s) { Measure(s, c.floor, c.call); });
    benchmark::RegisterBenchmark((group + "/" + c.name + "/floor").c_str(),
                                 [c](benchmark::State& s) { Measure(s, c.fn, c.call); });
  }
}

const int kRegistered = (Register(), RegisterFloors(), 0);

}  // namespace

BENCH_RATIO_MAIN()
