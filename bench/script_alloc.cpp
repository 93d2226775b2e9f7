// Creating Lua tables and strings on the script pool against the same Lua on the system allocator,
// with 0, 10,000 and 100,000 other objects alive in the state.
#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "bench_ratio.h"
#include "base/T_memalloc.h"
#include "bench_guard.h"

namespace {

void* SystemAlloc(void*, void* p, size_t, size_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

constexpr int kPerLoop = 1000;

// A state holding `live` tables (each with a string field) and the loop to measure.
lua_State* MakeState(bool pool, int live, const char* body) {
  lua_State* L = lua_newstate(pool ? LUA_AllocHook : SystemAlloc, nullptr);
  luaL_openlibs(L);
  const std::string setup = "keep = {} for i = 1, " + std::to_string(live) +
                            " do keep[i] = {name = 'k' .. i} end\n"
                            "function loop(n) for i = 1, n do " + body + " end end\n"
                            "collectgarbage()";
  if (luaL_dostring(L, setup.c_str()) != 0) std::abort();
  return L;
}

void Run(benchmark::State& state, bool pool, int live, const char* body) {
  lua_State* L = MakeState(pool, live, body);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    lua_getglobal(L, "loop");
    lua_pushnumber(L, kPerLoop);
    lua_call(L, 1, 0);
  }
  state.counters["per"] = kPerLoop;
  lua_close(L);
}

const char* const kTable = "local t = {i}";
const char* const kString = "local s = 'str' .. i";

void Register() {
  for (int live : {0, 10000, 100000}) {
    const std::string arg = "/" + std::to_string(live);
    for (bool pool : {false, true}) {
      const std::string who = pool ? "/pool" : "/base";
      benchmark::RegisterBenchmark(("table" + who + arg).c_str(),
                                   [=](benchmark::State& s) { Run(s, pool, live, kTable); });
      benchmark::RegisterBenchmark(("string" + who + arg).c_str(),
                                   [=](benchmark::State& s) { Run(s, pool, live, kString); });
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace

BENCH_RATIO_MAIN()
