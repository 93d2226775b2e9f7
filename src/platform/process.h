// Process exit goes through one hook, so tests can observe exit codes. By default the process ends
// at once (no static destructors, no shutdown), as ExitProcess does.
#pragma once
#include <functional>

namespace plat {

[[noreturn]] void ExitProcess(int code);
// A test may install a hook that runs before the process ends (it may throw to unwind instead).
void SetExitHook(std::function<void(int)> hook);

}  // namespace plat
