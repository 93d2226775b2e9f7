// _Gfx "Add" calls, the named state-block form and LayerSetActive against a bare Lua C-function call:
// "<name>/call" against the bare call with one argument, f(m), and "<name>/args" against the bare call
// with the same arguments as the measured one (a second argument costs the script a global read and a
// push whatever the function does with it).
#include <string>

#include "bench_engine.h"
#include "bench_ratio.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"

namespace {

constexpr int kLoop = 1000;
D3DXMATRIX g_world;
D3DXVECTOR3 g_eye{1.f, 2.f, 3.f};

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  lua_State* L = benchengine::Up();
  lua_pushlightuserdata(L, &g_world);
  lua_setglobal(L, "m");
  lua_pushlightuserdata(L, &g_eye);
  lua_setglobal(L, "eye");
  benchengine::Do("_Gfx.LayerInsert({{name = 'L'}, {name = 'other'}, {name = 'third'}}); _Gfx.LayerSetActive('L')");
}

// `call` is the loop body with `f` as the function: f(m), f('L') ...
void Measure(benchmark::State& state, const std::string& fn, const std::string& call) {
  Prepare();
  benchengine::Do("function measured(n) local f = " + fn + " for i = 1, n do " + call + " end end");
  G_CRenderLayer* layer = g_renderLayerList.FindLayer("L");
  for (auto _ : state) {
    benchengine::Call("measured", kLoop);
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

const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
