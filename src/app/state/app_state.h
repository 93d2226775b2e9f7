// What the application's rooms read, kept beneath them: the application's state (start record,
// command line, deferred shell text), the command line's separators,
// the application's identity (the sub-key and GUID the script's _App sets and the input mapper
// keeps its devices under), and the calls the rooms below the shell make upward, which the shell
// registers at start-up (AppRegisterEngineHost). A call not registered does nothing.
#pragma once
#include <string>
#include <vector>

#include "base/engine_host.h"
#include "platform/dxut/dxut.h"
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
constexpr app_state_s AppStartState() {
  app_state_s s{};
  s.inactive_sleep_ms = 100;
  return s;
}

// The characters that separate command-line tokens.
constexpr const char* APP_CMDLINE_DELIMITERS = " ,\t\n";
// The command line has two readers, each splitting a working copy of its own size: start-up reads
// the engine's own tokens (_START_, _DEBUG_, _ADVENCEDVIDEO_) from its first APP_CMDLINE_BUFFER - 1
// bytes, _App's command-line functions read the scripts' tokens from its first APP_CMDLINE_COPY - 1.
// Start-up logs a line that either reader cuts.
constexpr int APP_CMDLINE_BUFFER = 512;
constexpr int APP_CMDLINE_COPY = 1024;
// The tokens of the first `limit` bytes of the line (none for no line); a token the cut goes
// through is dropped rather than read in part.
std::vector<std::string> APP_CommandTokens(const char* line, size_t limit);

// Characters of a registry or application sub-key, terminator included.
constexpr int APP_SUBKEY_CHARS = MAX_PATH;

// The application sub-key (the DirectInput mapper keeps its device ownership under it) and the
// application GUID (its action mapping); empty and zero until the script sets them.
struct app_identity_s {
  WCHAR subkey[APP_SUBKEY_CHARS];
  GUID guid;
};
extern app_identity_s g_app_identity;
const WCHAR* APP_GetAppSubKey();
const GUID& APP_GetAppGUID();

// Frame-step flags of _FrameMove_Update: what the engine turn does besides the clock and messages.
constexpr int FRAME_INPUT = 1;
constexpr int FRAME_SOUND = 2;
constexpr int FRAME_RENDER = 4;

// Calls that lead from the rooms below up to the shell.
struct AppRoomHooks {
  // The input turn a world update runs between its steps (messages and input, the key queue kept).
  void (*input_turn)() = nullptr;
  // The engine turn behind the script global _FrameMove_Update, with FRAME_ flags; its result is
  // the global's. Not registered: the global does nothing and gives 0.
  int (*frame_step)(int flags) = nullptr;
  // The device acceptability and settings hooks the script's device creation hands the framework.
  LPDXUTCALLBACKISDEVICEACCEPTABLE is_device_acceptable = nullptr;
  LPDXUTCALLBACKMODIFYDEVICESETTINGS modify_device_settings = nullptr;
};
void AppRoomsRegister(const AppRoomHooks& hooks);
const AppRoomHooks& AppRooms();
void AppRoomsInputTurn();
int AppRoomsFrameStep(int flags);
