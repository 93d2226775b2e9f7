// What the layers beneath the application share with it: the current device and its back buffer,
// the frame clock (kept here, written by the application's callbacks, read everywhere), the few
// application flags they read or write, and base's table of calls that lead upward (the statistics
// line, the framework's render and present steps, the module loader), which the application
// registers at start-up. So no layer needs a header or a symbol of one above it.
#pragma once
#include "platform/d3dx9/d3dx9core.h"
#include "platform/win32/win_types.h"

// The application flags the layers beneath read or write (the application keeps the rest of its
// state to itself): the exit request and whether it came from the window's close (the window
// procedure's close and quit), whether the application is active (written by the window procedure
// on activation; the turn sleeps while it is not), whether the shutdown has run (the framework's
// error box is silent after it), and the command line's advanced-video flags (the settings dialog
// offers its advanced rows by them).
struct app_flags_s {
  BYTE exit_request;
  BYTE user_close;
  BYTE app_active;
  BYTE shutdown_done;
  int advanced_video[2];
};

extern app_flags_s g_app_flags;
// The flags as the program starts with them (active, nothing requested).
app_flags_s AppFlagsStartState();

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

// ---- Calls upward ------------------------------------------------------------------------------
// The one shape of a call that leads up from a layer beneath the application: each such layer keeps
// a table of function pointers (this one for base; the sample framework's DXUTUpcalls), the
// application fills every table in one place at start-up (AppRegisterEngineHost, run before main by
// every program that links the engine), and the layer calls an entry only through the function of
// its own beside the table, which says what happens while the entry is not registered. A table is
// registered whole; a later registration replaces the earlier one.
struct lua_State;
struct EngineHostUpcalls {
  // Draws the framework's statistics line at the top right when `show` is 1 or more; called by the
  // render targets' present, before the present itself. Unregistered: nothing is drawn.
  void (*render_frame_stats)(int show) = nullptr;
  // The framework's render step (DXUTRenderFrame), called by the loading screen for its frames, and
  // its present (DXUTPresentFrame), called by the render targets' present. Unregistered: nothing
  // happens.
  void (*render_frame)() = nullptr;
  void (*present_frame)() = nullptr;
  // The application's module loader, set as the global _LibraryRegister of every state the Lua host
  // opens. Unregistered: a state opens without that global.
  int (*library_register)(lua_State* L) = nullptr;
};
void EngineHostRegisterUpcalls(const EngineHostUpcalls& upcalls);

void EngineHostRenderFrameStats(int show);
void EngineHostRenderFrame();
void EngineHostPresentFrame();
// The registered module loader, or none.
int (*EngineHostLibraryRegister())(lua_State* L);
