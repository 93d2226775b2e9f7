// Process-wide application state of the start-up, turn and shutdown spine.
#pragma once
#include "base/engine_host.h"
#include "platform/win32/win_types.h"

// The start record: byte 0 is the debug flag, bytes 1..199 the start script name.
constexpr int APP_START_RECORD_SIZE = 200;

// The application's own state. What the layers beneath read or write of it (the exit request, the
// active and shutdown flags, the advanced-video flags) is base's g_app_flags.
struct app_state_s {
  BYTE start_record[APP_START_RECORD_SIZE];
  const char* command_line;       // as handed to WinMain; _App re-reads it
  HINSTANCE instance;
  char start_time[32];            // "%02d-%02d_%02d-%02d-%02d_"
  int inactive_sleep_ms;
  float sound_clock;
  WCHAR deferred_shell[MAX_PATH];
};

extern app_state_s g_app;
// The record as the program starts with it (100 ms sleeps while inactive).
app_state_s AppStartState();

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
