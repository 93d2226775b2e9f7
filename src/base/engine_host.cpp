#include "base/engine_host.h"

app_state_s AppStartState() {
  app_state_s s{};
  s.app_active = 1;
  s.inactive_sleep_ms = 100;
  return s;
}

app_state_s g_app = AppStartState();

bool IsExitRequested() { return g_app.exit_request != 0; }

void RequestExit() {
  g_app.user_close = 1;
  g_app.exit_request = 1;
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
EngineHostHooks g_hooks;
}  // namespace

void EngineHostRegister(const EngineHostHooks& hooks) { g_hooks = hooks; }

void EngineHostRenderFrameStats(int show) {
  if (g_hooks.render_frame_stats) g_hooks.render_frame_stats(show);
}

void EngineHostRenderFrame() {
  if (g_hooks.render_frame) g_hooks.render_frame();
}

void EngineHostPresentFrame() {
  if (g_hooks.present_frame) g_hooks.present_frame();
}
