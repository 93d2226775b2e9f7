#include "gfx/g_loadingScreen.h"

#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_scriptCalls.h"

namespace {

uint8_t g_mode = 0;
double g_last_tick = 0.0;
uint8_t g_clear_pending = 0;
int g_hold = 0;
// A drawn frame has been presented: from then on a black wipe would show between drawn frames.
bool g_presented = false;

constexpr double kTickInterval = 0.05;

}  // namespace

void G_LoadingScreenInfoState(uint8_t flag) {
  g_mode = flag;
  if (flag) G_LoadingScreenClear();
}

void G_LoadingScreenClear() {
  if (!g_mode || g_hold) return;
  IDirect3DDevice9* d = DXUTGetD3DDevice();
  if (!d) return;
  D3DVIEWPORT9 vp{0, 0, DWORD(g_hdw_caps.screen_x > 0 ? g_hdw_caps.screen_x : 0),
                  DWORD(g_hdw_caps.screen_y > 0 ? g_hdw_caps.screen_y : 0), 0.0f, 1.0f};
  d->SetViewport(&vp);
  for (int i = 0; i < 3 && !g_presented; ++i) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0.0f, 0);
    d->Present(nullptr, nullptr, nullptr, nullptr);
  }
  if (d == g_d3d_device) {
    G_ScriptCallLoadingScreen("ucLoadingScreenInfoClear");
    EngineHostRenderFrame();
  }
}

void G_LoadingScreenInfo(int, int) {
  if (g_hold) return;
  IDirect3DDevice9* d = DXUTGetD3DDevice();
  // Without a framework device there is nothing to show, and the engine's device is not replaced.
  if (!d) return;
  if (!g_mode) {
    if (d == g_d3d_device) return;
    // A framework device the callbacks have not recorded: the loading screen takes it.
    g_mode = 1;
    g_d3d_device = d;
    G_LoadingScreenClear();
    if (!g_mode) return;
  }
  // The framework's timer read now: the frame time it publishes stands still while a load keeps
  // frames from being drawn, so comparing with it would never let the next frame through.
  const double now = DXUTGetGlobalTimer()->GetTime();
  if (now < g_last_tick + kTickInterval) return;
  g_last_tick = now;
  if (d != g_d3d_device) {
    g_clear_pending = 1;
    return;
  }
  if (g_clear_pending) {
    g_clear_pending = 0;
    G_LoadingScreenClear();
  }
  G_ScriptCallLoadingScreen("ucLoadingScreenInfo");
  EngineHostRenderFrame();
}

bool G_LoadingScreenMode() { return g_mode != 0; }

void G_LoadingScreenFramePresented() { g_presented = true; }

void G_LoadingScreenHold(bool hold) { g_hold += hold ? 1 : -1; }

void G_LoadingScreenReset() {
  g_mode = 0;
  g_last_tick = 0.0;
  g_clear_pending = 0;
  g_hold = 0;
  g_presented = false;
}
