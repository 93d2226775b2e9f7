// Lines said once: for a mistake a script may repeat every frame, which is worth one line rather than
// one a frame.
#pragma once
#include <cstddef>
#include <string>

// At most this many keys are kept; past them every key counts as told already.
constexpr size_t S_CONSOLE_ONCE_MAX = 4096;
// True the first time a key is given (the caller then writes its line), false after that.
bool S_ConsoleFirstTime(const std::string& key);
// Forgets every key told: each test starts as a new process would.
void S_ConsoleForgetToldForTests();
