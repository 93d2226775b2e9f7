// Engine turns (_FrameMove_Update with rendering) against a bare Lua C-function call: an empty turn
// with a device, the full turn a game runs (input, sound and render with the players started and a
// dialog taking the input turn's messages, nothing queued to draw), and a turn that sorts and draws 10,000 sprites (compared per
// sprite). Beside them, a C function that only reads the real clock, as a turn does once: the part
// of an empty turn that is the machine's clock and not the engine's work.
#include <cstdlib>
#include <vector>

#include "bench_engine.h"
#include "bench_ratio.h"
#include "platform/clock.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"
#include "app/script/LuaF_inp.h"
#include "bench_guard.h"

namespace {

constexpr int kLoop = 100;
constexpr int kSprites = 10000;

int ClockRead(lua_State* L) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  lua_pushnumber(L, double(t.QuadPart));
  return 1;
}

void Loops() {
  lua_register(benchengine::Up(), "clock_read", ClockRead);
  benchengine::Do(
      "function bare_loop(n) local f = bare for i = 1, n do f(0, 0, 1) end end\n"
      "function clock_loop(n) local f = clock_read for i = 1, n do f(0, 0, 1) end end\n"
      "function turn_loop(n) local f = _FrameMove_Update for i = 1, n do f(0, 0, 1) end end\n"
      "function full_loop(n) local f = _FrameMove_Update for i = 1, n do f(1, 1, 1) end end\n");
}

void BareCall(benchmark::State& state) {
  Loops();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) benchengine::Call("bare_loop", kLoop);
  state.counters["per"] = kLoop;
}

void ClockReadCall(benchmark::State& state) {
  Loops();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) benchengine::Call("clock_loop", kLoop);
  state.counters["per"] = kLoop;
}

void EmptyTurn(benchmark::State& state) {
  Loops();
  benchengine::Do("_Gfx.TargetClear(); _Gfx.OrderListClear(); _Gfx.LayerClearAll()\n"
                  "_Gfx.TargetAdd({type = 'present'})");
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) benchengine::Call("turn_loop", kLoop);
  state.counters["per"] = kLoop;
}

void FullTurn(benchmark::State& state) {
  Loops();
  luaF_Inp_Open(benchengine::Up());
  benchengine::Do(
      "_Gfx.TargetClear(); _Gfx.OrderListClear(); _Gfx.LayerClearAll()\n"
      "_Inp.SetActiveDevice({start_device = 0}); _Inp.Start(); _Inp.SetPlayers(2)\n"
      "_Gfx.Dlg({kind = 1, name = 'menu', visible = 1})\n"
      "_Gfx.Dlg({kind = 102, ID = 1, Text = 'P\\0l\\0a\\0y\\0', x = 10, y = 10, width = 120, height = 30})\n"
      "_Gfx.Dlg({kind = 106, ID = 2, x = 10, y = 50, width = 120, height = 20})");
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) benchengine::Call("full_loop", kLoop);
  state.counters["per"] = kLoop;
  benchengine::Do("_Gfx.Dlg({kind = 3})");
}

void SpriteTurn(benchmark::State& state) {
  Loops();
  benchengine::Do(
      "_Gfx.TargetClear(); _Gfx.OrderListClear(); _Gfx.LayerClearAll()\n"
      "_Gfx.LayerInsert({{name = 'begin'}, {name = 'sprites', sort_type = 'desc'}, {name = 'end'}})\n"
      "_Gfx.OrderListAdd('o'); _Gfx.OrderListSetActive('o')\n"
      "_Gfx.OrderInsert({{name = 'begin'}, {name = 'sprites'}, {name = 'end'}})\n"
      "_Gfx.LayerSetActive('begin'); _Gfx.AddSceneBegin(0)\n"
      "_Gfx.LayerSetActive('end'); _Gfx.AddSceneEnd(0)\n"
      "_Gfx.LayerSetActive('sprites')\n"
      "_Gfx.TargetAdd({order = 'o'}); _Gfx.TargetAdd({type = 'present'})");
  // Each sprite's world matrix is a block of _UD, as a game's are: the layer keeps it.
  lua_State* L = benchengine::Up();
  lua_getglobal(L, "_Gfx");
  lua_getfield(L, -1, "AddObjSprite");
  lua_getglobal(L, "_UD");
  lua_getfield(L, -1, "MatrixCreatePos");
  for (int i = 0; i < kSprites; ++i) {
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -2);
    lua_pushnumber(L, i % 100);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, (i * 7919) % kSprites);
    lua_call(L, 3, 1);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 4);
  G_CRenderLayer* sprites = g_renderLayerList.FindLayer("sprites");
  if (!sprites || sprites->Count() != kSprites) {
    state.SkipWithError("the sprites were not queued");
    return;
  }
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) benchengine::Call("turn_loop", 1);
  state.counters["per"] = kSprites;
  benchengine::Do("_Gfx.TargetClear(); _Gfx.OrderListClear(); _Gfx.LayerClearAll()");
}

BENCHMARK(BareCall)->Name("turn/base/call");
BENCHMARK(ClockReadCall)->Name("turn/clock_read/call");
BENCHMARK(EmptyTurn)->Name("turn/empty/call");
BENCHMARK(FullTurn)->Name("turn/full/call");
BENCHMARK(SpriteTurn)->Name("turn/sprite_of_10000/call")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN()
