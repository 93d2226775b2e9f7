/*
 * Defines the state shared with the layers below the application and forwards each upward call
 * through the registered hook table, doing nothing while that entry is unset.
 */
#include "base/engine_host.h"

app_flags_s AppFlagsStartState() {
  app_flags_s f{};
  f.app_active = 1;
  return f;
}

app_flags_s g_app_flags = AppFlagsStartState();

bool IsExitRequested() { return g_app_flags.exit_request != 0; }

void RequestExit() {
  // Marks the exit as the user's close as well as setting the request; IsExitRequested reads only
  // exit_request.
  g_app_flags.user_close = 1;
  g_app_flags.exit_request = 1;
}

HWND g_main_hwnd = nullptr;
HWND g_focus_hwnd = nullptr;

float g_frame_time = 0.0f;
float g_global_time = 0.0f;
DWORD g_frame_counter = 0;

IDirect3DDevice9* g_d3d_device = nullptr;
D3DSURFACE_DESC g_backbuffer_desc = {};
D3DCAPS9 g_d3d_caps = {};

namespace {
// Constant-initialized: registration from another file's start-up never finds it unbuilt.
EngineHostUpcalls g_hooks;
}  // namespace

void EngineHostRegisterUpcalls(const EngineHostUpcalls& upcalls) { g_hooks = upcalls; }

void EngineHostRenderFrameStats(int show) {
  if (g_hooks.render_frame_stats) g_hooks.render_frame_stats(show);
}

void EngineHostRenderFrame() {
  if (g_hooks.render_frame) g_hooks.render_frame();
}

void EngineHostPresentFrame() {
  if (g_hooks.present_frame) g_hooks.present_frame();
}

// Returns the stored pointer itself, null when no table supplied a loader, so the caller checks it
// before calling.
int (*EngineHostLibraryRegister())(lua_State* L) { return g_hooks.library_register; }
