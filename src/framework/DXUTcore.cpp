// The engine's versions of the framework's error box, device clean-up, main loop halves, render
// step, present and statistics text. The engine has no message loop of its own: the script's loop
// calls the render step once per turn, and render targets present the frame.
#include <cstring>

#include "base/dbg_console.h"
#include "platform/clock.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_core.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "gfx/g_videoSettingsDlg.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "platform/win32/windows_lite.h"

namespace {

bool IsLostPresent(HRESULT hr) { return hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR; }

// A lost device that can be reset again: a window whose display changed format moves to settings
// in the new format, anything else resets (or, failing that, re-creates) the device. True when the
// step goes on to move and render the frame.
bool RestoreLostDevice() {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  HRESULT hr = device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) {
    Sleep(DXUT_SLEEP_STILL_LOST);
    return false;
  }
  if (DXUTIsWindowed()) {
    D3DDISPLAYMODE mode{};
    IDirect3D9* d3d = DXUTGetD3DObject();
    const DXUTDeviceSettings current = DXUTGetDeviceSettings();
    if (d3d && SUCCEEDED(d3d->GetAdapterDisplayMode(current.AdapterOrdinal, &mode)) &&
        mode.Format != current.AdapterFormat) {
      DXUTMatchOptions o;
      o.eAdapterOrdinal = o.eDeviceType = o.eWindowed = o.eVertexProcessing = o.eResolution =
          o.eBackBufferFormat = o.eBackBufferCount = o.eMultiSample = o.eSwapEffect = o.eDepthFormat =
              o.eStencilFormat = o.ePresentFlags = o.eRefreshRate = o.ePresentInterval = DXUTMT_PRESERVE_INPUT;
      // A window's back buffer goes with the display's format, so both formats follow the display.
      o.eAdapterFormat = o.eBackBufferFormat = DXUTMT_IGNORE_INPUT;
      DXUTDeviceSettings settings = current;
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
    const DXUTDeviceSettings settings = DXUTGetDeviceSettings();
    if (FAILED(DXUTChangeDevice(&settings, nullptr, true, false))) {
      DXUTShutdown();
      return false;
    }
  }
  DXUTSetDeviceLost(false);
  return DXUTGetD3DDevice() != nullptr;
}

}  // namespace

void DXUTErrorBox(HRESULT hr) {
  if (g_app_flags.shutdown_done) return;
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
  DXUTSetExitCode(exitCode);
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
  if (DXUTGetShowMsgBoxOnError()) {
    const WCHAR* title = DXUTGetWindowTitle();
    const WCHAR* caption = title[0] ? title : MessageTableText(11);
    MessageBoxW(DXUTGetHWND(), text, caption, MB_ICONERROR | MB_OK);
  }
}

void DXUTCleanup3DEnvironment(bool releaseSettings) {
  if (DXUTGetD3DDevice()) {
    DXUTDialogResourcesOnLostDevice();
    DXUTDialogResourcesOnDestroyDevice();
    if (G_SettingsDialogShown()) G_FrameworkSettingsDialog()->OnDestroyDevice();
    IDirect3DDevice9* device = DXUTTakeDeviceForCleanup();
    // A plain release, not an owning holder's: the count it leaves is the check that every other
    // reference to the device is gone, and a holder's reset gives no count back.
    const ULONG left = device ? device->Release() : 0;
    S_ConsolePrintfI("DXUTCleanup3DEnvironment r:%d", int(left));
    if (left > 0) DXUTErrorBox(DXUTERR_NONZEROREFCOUNT);
  }
  DXUTForgetDevice(releaseSettings);
}

HRESULT DXUTMainLoopStart() {
  auto fail = [](HRESULT hr) {
    if (DXUTGetExitCode() == 0) DXUTSetExitCode(1);
    return hr;
  };
  if (DXUTIsInsideDeviceCallback() || DXUTIsInsideMainLoop()) return fail(E_FAIL);
  DXUTSetInsideMainLoop(true);
  if (!DXUTGetD3DDevice()) {
    if (DXUTWasDeviceCreateCalled()) return fail(E_FAIL);
    HRESULT hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, nullptr, nullptr);
    if (FAILED(hr)) return fail(hr);
  }
  if (!DXUTIsInited() || !DXUTIsWindowCreated() || !DXUTGetD3DDevice()) return fail(E_FAIL);
  return S_OK;
}

HRESULT DXUTMainLoopEnd(HACCEL accel) {
  if (accel) DestroyAcceleratorTable(accel);
  DXUTSetInsideMainLoop(false);
  return S_OK;
}

void DXUTRenderFrame() {
  plat::Journal("dxut:RenderFrame");
  const DXUTFrameView view = DXUTGetFrameView();
  if (!view.device) return;
  if (view.deviceLost || view.renderingPaused) Sleep(DXUT_SLEEP_LOST_OR_PAUSED);
  if (!view.active) Sleep(DXUT_SLEEP_INACTIVE);

  // While device objects are being built (a reset's reload may render a loading frame through
  // here), the device is left alone: resetting it again from inside would pull the objects away.
  if (view.deviceLost && !view.insideDeviceCallback) {
    if (!RestoreLostDevice()) return;
  }

  if (!G_SettingsDialogShown()) {
    DXUTRunFrame();
    return;
  }
  double time = 0.0;
  float elapsed = 0.0f;
  DXUTAdvanceFrameTime(&time, &elapsed);
  IDirect3DDevice9* device = DXUTGetD3DDevice();  // a restore may have made it anew
  if (!DXUTIsDeviceLost() && SUCCEEDED(device->BeginScene())) {
    G_FrameworkSettingsDialog()->OnRender(elapsed);
    device->EndScene();
    DXUTPresentFrame();
  }
  if (DXUTCountFrame()) DXUTShutdown();
}

void DXUTPresentFrame() {
  const DXUTFrameView view = DXUTGetFrameView();
  if (view.renderingPaused || !view.device) return;
  HRESULT hr = view.device->Present(nullptr, nullptr, nullptr, nullptr);
  if (IsLostPresent(hr)) DXUTSetDeviceLost(true);
}

void DXUTUpdateFrameStatsText() {
  if (!DXUTHasDeviceSettings()) return;
  const DXUTDeviceSettings settings = DXUTGetDeviceSettings();
  if (!DXUTGetEnumeration()->GetDeviceSettingsCombo(settings)) return;
  WCHAR text[256] = {};
  WFormat(text, 256, u"%%.02f FPS(%dx%d)", int(settings.pp.BackBufferWidth), int(settings.pp.BackBufferHeight));
  DXUTSetStaticFrameStats(text);
}
