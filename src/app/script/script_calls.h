// The script room's face to the shell: the calls into scripts it registers for the layers and rooms
// beneath that call into scripts, and the shell's own calls into scripts (the state, the start
// script and main, the exit global, the reset-device global, the closing of every state). The shell
// reads and writes no script value itself.
//
// Main thread only.
#pragma once
#include "base/engine_host.h"
#include "platform/win32/win_types.h"

// Registers the script room's calls with the render layer (gfx/g_scriptCalls.h), the world
// (app/world/GO_scriptCalls.h) and the resources (app/resources/res_scriptCalls.h), and sets the
// module loader (_LibraryRegister) in base's table `host`, which the caller registers. Run by the
// one registration (AppRegisterEngineHost).
void APP_ScriptRegisterCalls(EngineHostUpcalls* host);

// Opens the script state (debug mode when `debug` is not 0), runs the start script `file` in it
// and calls its main; false when the state could not be opened. `mainFailed` is set when main,
// run in debug mode, ended with an error or did not exist.
bool APP_ScriptRunStart(BYTE debug, const char* file, bool* mainFailed);
// Sets the global uc_exit_from_app of the current state to 1 (no state: nothing).
void APP_ScriptSetExitFromApp();
// Calls the script's ucOnResetDevice, when the current state defines it, with its own name.
void APP_ScriptOnResetDevice();
// Closes every script state (their finalizers run).
void APP_ScriptCloseAll();
