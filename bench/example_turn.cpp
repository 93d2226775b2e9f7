// The example game's turn (its render setup, squares, scene, objects, particles, sound and the
// engine turn) on the null back end against the same turn drawn off screen with OpenGL. A device
// chooses its back end once, when it is made, so each side runs in a child process of its own: a
// copy of this program that starts the engine on a copy of examples/demo (through WinMain, as the
// engine starts) and runs turns when the parent asks, answering with the CPU time (all threads:
// the software renderer's too) and the wall time they took. Reported per turn: "child_cpu" (what
// the ratio compares) and the frame rate the wall time gives. The base is the turn drawn with OpenGL
// off screen; the goal is a null turn of at most a fifth of it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/LUA_state.h"
#include "framework/dxut_engine.h"
#include "platform/dinput/dinput.h"
#include "bench_ratio.h"
#include "app/shell/app_main.h"
#include "bench_guard.h"

namespace {

namespace fs = std::filesystem;

int g_commands = -1;  // child: the parent's requests
int g_answers = -1;   // child: the replies

// The process's CPU time, all threads.
double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double g_cpu0 = 0, g_wall0 = 0;

// bench_wait() -> turns to run (0: stop).
int BenchWait(lua_State* L) {
  int n = 0;
  if (read(g_commands, &n, sizeof n) != sizeof n) n = 0;
  g_cpu0 = CpuSeconds();
  g_wall0 = WallSeconds();
  lua_pushnumber(L, n);
  return 1;
}

// bench_done(): the CPU and wall seconds since bench_wait.
int BenchDone(lua_State*) {
  const double times[2] = {CpuSeconds() - g_cpu0, WallSeconds() - g_wall0};
  if (write(g_answers, times, sizeof times) != sizeof times) std::_Exit(3);
  return 0;
}

void Hook(lua_State* L) {
  lua_register(L, "bench_wait", BenchWait);
  lua_register(L, "bench_done", BenchDone);
}

// The example with a start script that runs its turns on request instead of a fixed number.
fs::path ExampleCopy(const char* video) {
  // This file's name as the compiler saw it: relative to the build directory, where the program is.
  fs::path file = __FILE__;
  if (file.is_relative()) file = fs::read_symlink("/proc/self/exe").parent_path() / file;
  const fs::path source = file.parent_path().parent_path() / "examples" / "demo";
  const fs::path dir = fs::temp_directory_path() / ("example_turn_" + std::string(video) + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::copy(source, dir, fs::copy_options::recursive);
  std::ofstream(dir / "bench_main.lua") << "dofile('_main.lua')\n"
                                           "function main()\n"
                                           "  if not Demo_Setup() then return end\n"
                                           "  local turn = 0\n"
                                           "  while true do\n"
                                           "    local n = bench_wait()\n"
                                           "    if n == 0 then break end\n"
                                           "    for i = 1, n do turn = turn + 1 Demo_Turn(turn) end\n"
                                           "    bench_done()\n"
                                           "  end\n"
                                           "  _App.DXUTMainLoopEnd()\n"
                                           "end\n";
  return dir;
}

struct Child {
  pid_t pid = -1;
  int commands = -1, answers = -1;
  fs::path dir;
};

Child Start(const char* video) {
  Child c;
  c.dir = ExampleCopy(video);
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  c.pid = fork();
  if (c.pid == 0) {
    close(down[1]);
    close(up[0]);
    g_commands = down[0];
    g_answers = up[1];
    // Quiet and real: no journal, the machine's clock, the example's log in its own directory.
    setenv("ENGINE_VIDEO", video, 1);
    unsetenv("ENGINE_JOURNAL");
    unsetenv("ENGINE_MANUAL_CLOCK");
    // One game pad, as a player's machine has: without a DirectInput device the example's
    // _Inp.CheckDevices logs that none could be made, an error line of no interest here.
    plat::dinput::AddDevice(plat::dinput::DeviceConfig{});
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    if (chdir(c.dir.c_str()) != 0) std::_Exit(2);
    LUA_SetOpenHook(Hook);
    char cmd[] = "_START_ bench_main.lua";
    WinMain(nullptr, nullptr, cmd, 1);
    std::_Exit(0);
  }
  close(down[0]);
  close(up[1]);
  c.commands = down[1];
  c.answers = up[0];
  return c;
}

void Stop(Child& c) {
  const int zero = 0;
  if (write(c.commands, &zero, sizeof zero) != sizeof zero) kill(c.pid, SIGKILL);
  close(c.commands);
  close(c.answers);
  int status = 0;
  waitpid(c.pid, &status, 0);
  fs::remove_all(c.dir);
}

// Runs `turns` turns in the child: false when it did not answer (no device, a script error).
bool Turns(Child& c, int turns, double* cpu, double* wall) {
  double times[2] = {};
  if (write(c.commands, &turns, sizeof turns) != sizeof turns) return false;
  if (read(c.answers, times, sizeof times) != sizeof times) return false;
  *cpu = times[0];
  *wall = times[1];
  return true;
}

void ExampleTurn(benchmark::State& state, const char* video) {
  Child c = Start(video);
  double cpu = 0, wall = 0;
  // The first turns load and warm up (the fade, the loading screen's last frames, shader builds).
  if (!Turns(c, 40, &cpu, &wall)) {
    state.SkipWithError("the example did not run its turns");
    Stop(c);
    return;
  }
  double cpuSum = 0, wallSum = 0;
  int64_t turns = 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    if (!Turns(c, 1, &cpu, &wall)) {
      state.SkipWithError("the example stopped");
      break;
    }
    state.SetIterationTime(wall);
    cpuSum += cpu;
    wallSum += wall;
    ++turns;
  }
  Stop(c);
  if (turns == 0) return;
  state.counters["child_cpu"] = cpuSum / double(turns);
  state.counters["fps"] = wallSum > 0 ? double(turns) / wallSum : 0;
}

BENCHMARK_CAPTURE(ExampleTurn, offscreen, "offscreen")
    ->Name("example_turn/base/turn")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExampleTurn, null, "null")
    ->Name("example_turn/null/turn")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN()
