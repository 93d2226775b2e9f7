// The start-up, turn and shutdown spine: the command line, the main script, the frame step and the
// input turn, shutdown and the shell execute a script deferred to the end.
#pragma once
#include "app/state/app_state.h"
#include "platform/win32/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int showCmd);

int ParseCommandLine(const char* cmdLine, HINSTANCE instance);
int StartMainScript();
// The engine turn behind _FrameMove_Update (FRAME_ flags of app_state.h); always 0.
int FrameStep(int flags);
bool PumpMessage();
void UpdateInputAndMessages(int clearKeyQueue);
int ShutdownApp();
