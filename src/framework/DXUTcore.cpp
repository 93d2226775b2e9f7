// The engine's versions of the framework's error box, device clean-up, main loop halves, render
// step, present and statistics text. The engine has no message loop of its own: the script's loop
// calls the render step once per turn, and render targets present the frame.
#include <cstring>

#include "base/dbg_console.h"
#include "platform/clock.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_state.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "gfx/g_videoSettingsDlg.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "platform/win32/windows_lite.h"

namespace {

// The framework's frame statistics: frames per second recomputed when more than a second passed.
void UpdateFrameStats() {
  DXUTState& s = GetDXUTState();
  ++s.lastStatsUpdateFrames;
  const double now = s.absoluteTime;
  if (now - s.lastStatsUpdateTime > 1.0) {
    s.fps = float(double(s.lastStatsUpdateFrames) / (now - s.lastStatsUpdateTime));
    s.lastStatsUpdateTime = now;
    s.lastStatsUpdateFrames = 0;
    if (s.staticFrameStats[0]) WFormat(s.frameStats, 256, s.staticFrameStats, double(s.fps));
  }
}

bool IsLostPresent(HRESULT hr) { return hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR; }

// A lost device that can be reset again: a window whose display changed format moves to settings
// in the new format, anything else resets (or, failing that, re-creates) the device. True when the
// step goes on to move and render the frame.
bool RestoreLostDevice(DXUTState& s) {
  IDirect3DDevice9* device = s.device;
  HRESULT hr = device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) {
    Sleep(DXUT_SLEEP_STILL_LOST);
    return false;
  }
  if (DXUTIsWindowed()) {
    D3DDISPLAYMODE mode{};
    if (s.d3d && SUCCEEDED(s.d3d->GetAdapterDisplayMode(s.settings.AdapterOrdinal, &mode)) &&
        mode.Format != s.settings.AdapterFormat) {
      DXUTMatchOptions o;
      o.eAdapterOrdinal = o.eDeviceType = o.eWindowed = o.eVertexProcessing = o.eResolution =
          o.eBackBufferFormat = o.eBackBufferCount = o.eMultiSample = o.eSwapEffect = o.eDepthFormat =
              o.eStencilFormat = o.ePresentFlags = o.eRefreshRate = o.ePresentInterval = DXUTMT_PRESERVE_INPUT;
      // A window's back buffer goes with the display's format, so both formats follow the display.
      o.eAdapterFormat = o.eBackBufferFormat = DXUTMT_IGNORE_INPUT;
      DXUTDeviceSettings settings = s.settings;
      settings.AdapterFormat = mode.Format;
      hr = DXUTFindValidDeviceSettings(&settings, &settings, &o);
      if (FAILED(hr)) {
        DXUTErrorBox(DXUTERR_NOCOMPATIBLEDEVICES);
        DXUTShutdown();
        return false;
      }
      if (FAILED(DXUTChangeDevice(&settings, nullptr, false, false))) DXUTShutdown();
      return false;
    }
  }
  hr = DXUTReset3DEnvironment();
  if (FAILED(hr)) {
    if (hr == DXUTERR_RESETTINGDEVICEOBJECTS || hr == DXUTERR_MEDIANOTFOUND) {
      DXUTErrorBox(hr);
      DXUTShutdown();
      return false;
    }
    if (hr == D3DERR_DEVICELOST) {
      Sleep(DXUT_SLEEP_STILL_LOST);
      return false;
    }
    const DXUTDeviceSettings settings = s.settings;
    if (FAILED(DXUTChangeDevice(&settings, nullptr, true, false))) {
      DXUTShutdown();
      return false;
    }
  }
  s.deviceLost = false;
  return s.device != nullptr;
}

}  // namespace

void DXUTErrorBox(HRESULT hr) {
  if (g_app.shutdown_done) return;
  DXUTState& s = GetDXUTState();
  S_ConsolePrintfI("___________________________________messgebox: hr%d\n", int(hr));
  int entry = -1;
  int exitCode = 1;
  switch (DWORD(hr)) {
    case 0x80040901: entry = 1; exitCode = 2; break;
    case 0x80040902: entry = GetSystemMetrics(SM_REMOTESESSION) ? 0 : 10; exitCode = 3; break;
    case 0x80040903: entry = 3; exitCode = 4; break;
    case 0x80040904: entry = 4; exitCode = 5; break;
    case 0x80040905: entry = 5; exitCode = 6; break;
    case 0x80040906: entry = 6; exitCode = 7; break;
    case 0x80040907: entry = 7; exitCode = 8; break;
    case 0x80040908: entry = 8; exitCode = 9; break;
    case 0x80040909: entry = 2; exitCode = 10; break;
    case 0x80041001: entry = 9; exitCode = 0; break;
    default: break;
  }
  s.exitCode = exitCode;
  if (entry < 0) return;  // an unknown code: no text, no box
  if (DWORD(hr) == 0x80040904) {
    S_ConsolePrintfE("DXUTERR_NONZEROREFCOUNT\n");
    return;
  }
  WCHAR text[512] = {};
  const WCHAR* source = MessageTableText(entry);
  for (size_t i = 0; source && source[i] && i < 511; ++i) text[i] = source[i];
  if (text[0]) {
    S_ConsolePrintfE(u"%s", text);
  } else {
    // Without a text (no language file gave the entry) the failure still reaches the log as an error.
    S_ConsolePrintfE("framework error 0x%08X: the message table has no text for it (entry %d)\n", unsigned(hr),
                     entry);
  }
  if (s.showMsgBoxOnError) {
    const WCHAR* caption = s.windowTitle[0] ? s.windowTitle : MessageTableText(11);
    MessageBoxW(DXUTGetHWND(), text, caption, MB_ICONERROR | MB_OK);
  }
}

void DXUTCleanup3DEnvironment(bool releaseSettings) {
  DXUTState& s = GetDXUTState();
  IDirect3DDevice9* device = s.device;
  if (device) {
    DXUTDialogResourcesOnLostDevice();
    DXUTDialogResourcesOnDestroyDevice();
    if (G_SettingsDialogShown()) G_FrameworkSettingsDialog()->OnDestroyDevice();
    {
      DXUTDeviceCallbackScope inside(s);
      if (s.deviceObjectsReset) {
        s.deviceObjectsReset = false;
        if (s.deviceLostFunc) s.deviceLostFunc();
      }
      if (s.deviceObjectsCreated) {
        s.deviceObjectsCreated = false;
        if (s.deviceDestroyedFunc) s.deviceDestroyedFunc();
      }
    }
    s.device = nullptr;
    // A plain release, not an owning holder's: the count it leaves is the check that every other
    // reference to the device is gone, and a holder's reset gives no count back.
    ULONG left = device->Release();
    S_ConsolePrintfI("DXUTCleanup3DEnvironment r:%d", int(left));
    if (left > 0) DXUTErrorBox(DXUTERR_NONZEROREFCOUNT);
  }
  if (releaseSettings) {
    s.hasSettings = false;
    s.settings = DXUTDeviceSettings{};
  }
  s.backBufferDesc = D3DSURFACE_DESC{};
  s.deviceCreated = false;
  s.deviceLost = false;
}

HRESULT DXUTMainLoopStart() {
  DXUTState& s = GetDXUTState();
  auto fail = [&](HRESULT hr) {
    if (s.exitCode == 0) s.exitCode = 1;
    return hr;
  };
  if (s.insideDeviceCallback || s.insideMainloop) return fail(E_FAIL);
  s.insideMainloop = true;
  if (!s.device) {
    if (s.deviceCreateCalled) return fail(E_FAIL);
    HRESULT hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, nullptr, nullptr);
    if (FAILED(hr)) return fail(hr);
  }
  if (!s.inited || !s.windowCreated || !s.device) return fail(E_FAIL);
  return S_OK;
}

HRESULT DXUTMainLoopEnd(HACCEL accel) {
  if (accel) DestroyAcceleratorTable(accel);
  GetDXUTState().insideMainloop = false;
  return S_OK;
}

void DXUTRenderFrame() {
  plat::Journal("dxut:RenderFrame");
  DXUTState& s = GetDXUTState();
  if (!s.device) return;
  if (s.deviceLost || s.renderingPaused) Sleep(DXUT_SLEEP_LOST_OR_PAUSED);
  if (!s.active) Sleep(DXUT_SLEEP_INACTIVE);

  // While device objects are being built (a reset's reload may render a loading frame through
  // here), the device is left alone: resetting it again from inside would pull the objects away.
  if (s.deviceLost && !s.insideDeviceCallback) {
    if (!RestoreLostDevice(s)) return;
  }

  double time = 0.0, absoluteTime = 0.0;
  float elapsed = 0.0f;
  DXUTGetGlobalTimer()->GetTimeValues(&time, &absoluteTime, &elapsed);
  if (s.constantFrameTime) {
    elapsed = s.timePerFrame;
    time = s.time + elapsed;
  }
  s.time = time;
  s.absoluteTime = absoluteTime;
  s.elapsedTime = elapsed;
  UpdateFrameStats();

  if (G_SettingsDialogShown()) {
    if (!s.deviceLost && SUCCEEDED(s.device->BeginScene())) {
      G_FrameworkSettingsDialog()->OnRender(elapsed);
      s.device->EndScene();
      DXUTPresentFrame();
    }
  } else {
    if (!s.timers.empty()) DXUTHandleTimers();
    if (s.frameMoveFunc) s.frameMoveFunc(s.device, time, elapsed);
    if (!s.device) return;
    if (!s.renderingPaused && s.frameRenderFunc) s.frameRenderFunc(s.device, time, elapsed);
    if (!s.device) return;
  }

  ++s.currentFrameNumber;
  if (s.overrideQuitAfterFrame != 0 && s.currentFrameNumber == s.overrideQuitAfterFrame) DXUTShutdown();
}

void DXUTPresentFrame() {
  DXUTState& s = GetDXUTState();
  if (s.renderingPaused || !s.device) return;
  HRESULT hr = s.device->Present(nullptr, nullptr, nullptr, nullptr);
  if (IsLostPresent(hr)) s.deviceLost = true;
}

void DXUTUpdateFrameStatsText() {
  DXUTState& s = GetDXUTState();
  if (!s.hasSettings || !DXUTGetEnumeration()->GetDeviceSettingsCombo(s.settings)) return;
  WFormat(s.staticFrameStats, 256, u"%%.02f FPS(%dx%d)", int(s.settings.pp.BackBufferWidth),
          int(s.settings.pp.BackBufferHeight));
}

void DXUTRegisterEngineVersions() {
  DXUTEngineVersions versions;
  versions.error_box = DXUTErrorBox;
  versions.cleanup_3d_environment = DXUTCleanup3DEnvironment;
  versions.update_frame_stats_text = DXUTUpdateFrameStatsText;
  versions.create_window = [] { return DXUTCreateWindow(); };
  versions.create_dialog_texture = DXUTDlgCreateTexture;
  DXUTSetEngineVersions(versions);
}
