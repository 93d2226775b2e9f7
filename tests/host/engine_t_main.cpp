// The engine as the end-to-end tests run it: the real entry, with the test-only script library _T
// installed into every new Lua state. The production engine never contains _T.
#include <string>

#include "base/LUA_state.h"
#include "host/t_library.h"
#include "tarsel/app_main.h"

int main(int argc, char** argv) {
  LUA_SetOpenHook(InstallTestLibrary);
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return WinMain(nullptr, nullptr, cmd.data(), 1);
}
