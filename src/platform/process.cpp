#include "platform/process.h"

#include <cstdio>
#include <unistd.h>

#include "platform/journal.h"
#include "platform/win32/registry.h"

namespace plat {
namespace {
std::function<void(int)>& Hook() {
  static std::function<void(int)>* h = new std::function<void(int)>;
  return *h;
}
}  // namespace

void ExitProcess(int code) {
  Journal("sys:ExitProcess %d", code);
  // An exit the program asks for keeps its registry values, as the system's registry would.
  RegistryFlush();
  if (Hook()) Hook()(code);
  std::fflush(nullptr);
  _exit(code);
}

void SetExitHook(std::function<void(int)> hook) { Hook() = std::move(hook); }

}  // namespace plat
