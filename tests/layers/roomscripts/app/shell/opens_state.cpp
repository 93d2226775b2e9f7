// Fixture: a shell object that opens the script state itself; the shell sits above the script room
// and asks it instead.
#include "base/LUA_state.h"

bool ShellOpensState() { return LUA_Open(0); }
