// What the blocks a game keeps alive cost the blocks it makes and lets go: a block of _UD made and
// destroyed with 1,000 blocks alive against the same with 30,000 alive (per pair), and closing a state
// that holds 1,000 blocks against one that holds 30,000 (per block).
#include <lua.hpp>

#include <string>

#include "base/LUA_blocks.h"
#include "base/LUA_state.h"
#include "bench_guard.h"
#include "bench_ratio.h"
#include "app/script/LuaF_ud.h"

namespace {

constexpr int kPairs = 5000;

// A fresh state with _UD that keeps `live` blocks of its own in a table.
lua_State* StateWithBlocks(int live) {
  if (!LUA_Open(0)) return nullptr;
  lua_State* L = CurrentLuaState();
  luaF_UD_Open(L);
  const std::string chunk = "keep = {} for i = 1, " + std::to_string(live) +
                            " do keep[i] = _UD.Vec3Create(i, 0, 0) end\n"
                            "function churn(n) for i = 1, n do _UD.Destroy(_UD.FloatCreate()) end end";
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    CloseCurrentLuaState();
    return nullptr;
  }
  return L;
}

void Churn(benchmark::State& state, int live) {
  lua_State* L = StateWithBlocks(live);
  if (!L) {
    state.SkipWithError("the state with its blocks could not be made");
    return;
  }
  const int before = LUA_BlockCount();
  {
    benchguard::EngineErrors engineErrors(state);
    for (auto _ : state) {
      lua_getglobal(L, "churn");
      lua_pushnumber(L, kPairs);
      lua_call(L, 1, 0);
    }
    if (LUA_BlockCount() != before) engineErrors.Stop("the churn left blocks behind");
  }
  state.counters["per"] = kPairs;
  CloseCurrentLuaState();
}

void Close(benchmark::State& state, int blocks) {
  {
    benchguard::EngineErrors engineErrors(state);
    for (auto _ : state) {
      state.PauseTiming();
      const int before = LUA_BlockCount();
      lua_State* L = StateWithBlocks(blocks);
      const bool made = L && LUA_BlockCount() == before + blocks;
      state.ResumeTiming();
      if (L) CloseCurrentLuaState();
      if (!made || LUA_BlockCount() != before) {
        engineErrors.Stop("the state's blocks were not made or not all freed");
        break;
      }
    }
  }
  state.counters["per"] = blocks;
}

BENCHMARK_CAPTURE(Churn, live_1000, 1000)->Name("ud_churn/base/pairs");
BENCHMARK_CAPTURE(Churn, live_30000, 30000)->Name("ud_churn/live_30000/pairs");
BENCHMARK_CAPTURE(Close, blocks_1000, 1000)->Name("ud_close/base/state");
BENCHMARK_CAPTURE(Close, blocks_30000, 30000)->Name("ud_close/blocks_30000/state");

}  // namespace

BENCH_RATIO_MAIN()
