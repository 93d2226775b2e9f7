// The engine as the end-to-end tests run it: the real entry, with the test-only script library _T
// installed into every new Lua state. The production engine never contains _T.
#include <cstdlib>
#include <string>

#include "base/dbg_console.h"

#include "base/LUA_state.h"
#include "host/t_library.h"
#include "app/shell/app_main.h"

int main(int argc, char** argv) {
  LUA_SetOpenHook(LUA_OpenT);
  // ENGINE_T_LOG names a plain log opened before the start script runs, so a test can read what the
  // engine reports even when the script never gets to open its own log.
  if (const char* log = std::getenv("ENGINE_T_LOG")) S_ConsoleInit(2, nullptr, "test", log, 0, 0, 0, 0);
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return WinMain(nullptr, nullptr, cmd.data(), 1);
}
