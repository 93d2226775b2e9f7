// What writing registry values from a script costs as the store grows: _App.RegWriteInt of 250 values
// (base) and of 2,000 (long_8x), each round into an empty store, per value written; "values" writes
// them all under one key, "keys" each under a key of its own (_App.RegSetSubKey before each write).
// Every round ends as an engine turn does, with the turn's write of the store. The ratios say how a
// write's cost grows with what the store holds; the goal is within 3x.
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "bench_registry.h"
#include "bench_guard.h"
#include "base/LUA_state.h"
#include "app/script/lua_modules.h"
#include "platform/win32/registry.h"

namespace {

const std::string& Dir() { return benchregistry::StoreDir("bench_regwrite"); }

lua_State* State() {
  static lua_State* L = [] {
    plat::RegistrySetLazyWrites(true);  // as the engine keeps it from start-up on
    if (!LUA_Open(0)) std::abort();
    lua_State* s = CurrentLuaState();
    OpenLuaModule(s, "App");
    const char* chunk =
        "function write_values(n) _App.RegSetSubKey('Software\\\\Bench') "
        "for i = 1, n do _App.RegWriteInt(0, 'v' .. i, i) end end\n"
        "function write_keys(n) for i = 1, n do _App.RegSetSubKey('Software\\\\Bench\\\\k' .. i) "
        "_App.RegWriteInt(0, 'v', i) end end\n"
        "function read_back(n, keys) if keys then _App.RegSetSubKey('Software\\\\Bench\\\\k' .. n) "
        "return _App.RegReadInt(0, 'v') end _App.RegSetSubKey('Software\\\\Bench') "
        "return _App.RegReadInt(0, 'v' .. n) end\n";
    if (luaL_dostring(s, chunk) != 0) std::abort();
    return s;
  }();
  return L;
}

// The turn's write of the store.
void TurnFlush() { plat::RegistryFlush(); }

void Write(benchmark::State& state, int count, bool keys) {
  Dir();
  lua_State* L = State();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(Dir() + "/hkcu.reg");
    plat::RegistryReload();
    state.ResumeTiming();
    lua_getglobal(L, keys ? "write_keys" : "write_values");
    lua_pushnumber(L, count);
    lua_call(L, 1, 0);
    TurnFlush();
    state.PauseTiming();
    plat::RegistryReload();
    lua_getglobal(L, "read_back");
    lua_pushnumber(L, count);
    lua_pushboolean(L, keys);
    lua_call(L, 2, 1);
    const bool ok = lua_tonumber(L, -1) == count;
    lua_pop(L, 1);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the store does not hold what was written");
      break;
    }
  }
  state.counters["per"] = count;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("registry_write/base/values", [](benchmark::State& s) { Write(s, 250, false); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_write/long_8x/values", [](benchmark::State& s) { Write(s, 2000, false); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_write/base/keys", [](benchmark::State& s) { Write(s, 250, true); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("registry_write/long_8x/keys", [](benchmark::State& s) { Write(s, 2000, true); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
