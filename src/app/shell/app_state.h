// Process-wide application state of the start-up, turn and shutdown spine.
#pragma once
#include "base/engine_host.h"
#include "platform/win32/win_types.h"

// The characters that separate command-line tokens.
constexpr const char* APP_CMDLINE_DELIMITERS = " ,\t\n";
// Bytes of the command-line working copy; a longer command line is cut (and logged) there.
constexpr int APP_CMDLINE_BUFFER = 512;

int ParseCommandLine(const char* cmdLine, HINSTANCE instance);
int StartMainScript();
int FrameStep(int flags);
bool PumpMessage();
void UpdateInputAndMessages(int clearKeyQueue);
int ShutdownApp();
int RunDeferredShellExecute();

// Frame-step flags of _FrameMove_Update.
constexpr int FRAME_INPUT = 1;
constexpr int FRAME_SOUND = 2;
constexpr int FRAME_RENDER = 4;
