// What the layers beneath the application share with it: the current device and its back buffer,
// the frame clock and the application flags (kept here, written by the application's callbacks,
// read everywhere), and the table of calls that lead upward (the statistics line, the framework's
// render and present steps), which the application registers at start-up. So no layer needs a
// header or a symbol of one above it.
#pragma once
#include "platform/d3dx9/d3dx9core.h"
#include "platform/win32/win_types.h"

// The start record: byte 0 is the debug flag, bytes 1..199 the start script name.
constexpr int APP_START_RECORD_SIZE = 200;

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
// The record as the program starts with it (active, 100 ms sleeps while inactive).
app_state_s AppStartState();

bool IsExitRequested();
void RequestExit();

// The framework's device window and focus window, re-read at create and reset.
extern HWND g_main_hwnd;
extern HWND g_focus_hwnd;

// The engine clock published by the frame-move callback: elapsed seconds of the frame (at most 0.1),
// the global time and the frame counter.
extern float g_frame_time;
extern float g_global_time;
extern DWORD g_frame_counter;

// The current device and its back buffer as the last create or reset callback reported them, and
// the device's capabilities; every rendering part reads them. The device pointer holds no
// reference and is cleared when the device is destroyed.
extern IDirect3DDevice9* g_d3d_device;
extern D3DSURFACE_DESC g_backbuffer_desc;
extern D3DCAPS9 g_d3d_caps;
// Calls that lead upward, registered at start-up by the application (AppRegisterEngineHost, run
// before main by every program that links the engine). A call not registered does nothing.
struct EngineHostHooks {
  // Draws the framework's statistics line at the top right when `show` is 1 or more.
  void (*render_frame_stats)(int show) = nullptr;
  // The framework's render step and present (DXUTRenderFrame, DXUTPresentFrame).
  void (*render_frame)() = nullptr;
  void (*present_frame)() = nullptr;
};
void EngineHostRegister(const EngineHostHooks& hooks);

void EngineHostRenderFrameStats(int show);
void EngineHostRenderFrame();
void EngineHostPresentFrame();
