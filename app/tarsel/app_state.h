// Process-wide application state of the start-up, turn and shutdown spine.
#pragma once
#include "win32/win_types.h"

// The start record: byte 0 is the debug flag, bytes 1..199 the start script name.
constexpr int APP_START_RECORD_SIZE = 200;
// The characters that separate command-line tokens.
constexpr const char* APP_CMDLINE_DELIMITERS = " ,\t\n";
// Bytes of the command-line working copy; a longer command line is cut (and logged) there.
constexpr int APP_CMDLINE_BUFFER = 512;

struct app_state_s {
  BYTE start_record[APP_START_RECORD_SIZE];
  const char* command_line;       // as handed to WinMain; _App re-reads it
  HINSTANCE instance;
  char start_time[32];            // "%02d-%02d_%02d-%02d-%02d_"
  BYTE exit_request;
  BYTE user_close;
  BYTE app_active;
  int inactive_sleep_ms;
  int advanced_video[2];
  BYTE shutdown_done;
  float sound_clock;
  WCHAR deferred_shell[MAX_PATH];
};

extern app_state_s g_app;

// The engine clock published by the frame-move callback: elapsed seconds of the frame (at most 0.1),
// the global time and the frame counter.
extern float g_frame_time;
extern float g_global_time;
extern DWORD g_frame_counter;

int ParseCommandLine(const char* cmdLine, HINSTANCE instance);
int StartMainScript();
int FrameStep(int flags);
bool PumpMessage();
void UpdateInputAndMessages(int clearKeyQueue);
bool IsExitRequested();
void RequestExit();
int ShutdownApp();
int RunDeferredShellExecute();

// Frame-step flags of _FrameMove_Update.
constexpr int FRAME_INPUT = 1;
constexpr int FRAME_SOUND = 2;
constexpr int FRAME_RENDER = 4;
