// The engine's versions of the framework's window creation and window procedure: closing the
// window goes through the script (the window stays until shutdown), activation drives the
// engine's app-active flag and the cursor clip, and the mouse reaches the engine only through
// the mouse callback.
#include <algorithm>
#include <cstring>

#include "base/dbg_console.h"
#include "platform/d3d9/back_buffer_limit.h"
#include "platform/dxut/dxut_core.h"
#include "framework/dxut_engine.h"
#include "base/engine_host.h"
#include "gfx/g_videoSettingsDlg.h"
#include "platform/journal.h"
#include "platform/win32/windows_lite.h"

namespace {
RECT g_savedClip = {};
bool g_clipSaved = false;

bool IsKeyMessage(UINT msg) {
  return msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP;
}

bool IsMouseMessage(UINT msg, bool includeMove) {
  if (msg == WM_MOUSEMOVE) return includeMove;
  return msg >= WM_LBUTTONDOWN && msg <= WM_XBUTTONDBLCLK;  // WM_MOUSEWHEEL lies in between
}

void OnKey(UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  const bool alt = (lParam & (LPARAM(1) << 29)) != 0;
  DXUTOnKey(UINT(wParam), down, alt);
}

void OnMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  int wheel = 0;
  if (msg == WM_MOUSEWHEEL) {
    // The wheel message carries a screen position.
    POINT pt{x, y};
    ScreenToClient(hwnd, &pt);
    x = pt.x;
    y = pt.y;
    wheel = GET_WHEEL_DELTA_WPARAM(wParam);
  }
  DXUTOnMouse(msg, LOWORD(wParam), wheel, x, y);
}

void OnPaint(bool dialogActive) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device || DXUTIsRenderingPaused() || !DXUTDeviceObjectsReady()) return;
  if (dialogActive) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00009F3F, 1.0f, 0);
    if (SUCCEEDED(device->BeginScene())) {
      G_FrameworkSettingsDialog()->OnRender(DXUTGetElapsedTime());
      device->EndScene();
    }
  } else {
    DXUTCallFrameRender(DXUTGetTime(), DXUTGetElapsedTime());
  }
  device = DXUTGetD3DDevice();
  if (!device) return;  // the render callback may have shut the framework down
  HRESULT hr = device->Present(nullptr, nullptr, nullptr, nullptr);
  if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR) DXUTSetDeviceLost(true);
}

void OnActivateApp(bool activated) {
  if (activated) {
    // Only a clip saved at deactivation is put back: before the first deactivation there is none,
    // and restoring an empty rectangle would pin the cursor to the corner.
    if (g_clipSaved) ClipCursor(&g_savedClip);
    DXUTAllowShortcutKeys(DXUTIsWindowed());
    DXUTSetActive(true);
    g_app_flags.app_active = 1;
    S_ConsolePrintfI("ClipCursor - Active cursor %d\n", g_cursor_visible);
    ShowCursor(g_cursor_visible ? TRUE : FALSE);
  } else {
    S_ConsolePrintfI("ClipCursor - Deactive cursor %d\n", g_cursor_visible);
    g_clipSaved = GetClipCursor(&g_savedClip) != FALSE;
    ClipCursor(nullptr);
    ShowCursor(TRUE);
    DXUTAllowShortcutKeys(true);
    DXUTSetActive(false);
    g_app_flags.app_active = 0;
  }
}

}  // namespace

DWORD g_window_style = WS_OVERLAPPEDWINDOW;
BYTE g_cursor_visible = 1;

LRESULT DXUTWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The open video-settings dialog takes every message first and then stands in for the engine's
  // keyboard, mouse and message callbacks; the window's own handling below still applies.
  const bool dialogActive = G_SettingsDialogShown();
  if (dialogActive) {
    G_FrameworkSettingsDialog()->MsgProc(hwnd, msg, wParam, lParam);
  } else {
    if (IsKeyMessage(msg)) OnKey(msg, wParam, lParam);
    if (IsMouseMessage(msg, DXUTNotifiesMouseMove())) {
      OnMouse(hwnd, msg, wParam, lParam);
      return 0;
    }
    LRESULT result = 0;
    if (DXUTCallMsgProc(hwnd, msg, wParam, lParam, &result)) return result;
  }

  switch (msg) {
    case WM_PAINT:
      OnPaint(dialogActive);
      break;
    case WM_SIZE:
      DXUTOnSize(wParam);
      break;
    case WM_GETMINMAXINFO:
      if (lParam) {
        MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        mmi->ptMinTrackSize.x = 200;
        mmi->ptMinTrackSize.y = 200;
        // No larger than the device can draw: its largest back buffer with this window's frame.
        const LONG side = LONG(std::min(plat::d3d::MaxBackBufferSide(), DXUT_MAX_BACKBUFFER_SIDE));
        RECT r{0, 0, side, side};
        const DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
        const DWORD exStyle = DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE));
        if (AdjustWindowRectEx(&r, style, GetMenu(hwnd) != nullptr, exStyle)) {
          mmi->ptMaxTrackSize.x = std::min(mmi->ptMaxTrackSize.x, r.right - r.left);
          mmi->ptMaxTrackSize.y = std::min(mmi->ptMaxTrackSize.y, r.bottom - r.top);
        }
      }
      break;
    case WM_ENTERSIZEMOVE:
      DXUTOnSizeMove(true);
      break;
    case WM_EXITSIZEMOVE:
      DXUTOnSizeMove(false);
      break;
    case WM_SETCURSOR:
      if (DXUTIsActive() && !DXUTIsWindowed()) {
        if (!DXUTGetShowCursorWhenFullScreen()) SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_ACTIVATEAPP:
      OnActivateApp(wParam != 0);
      break;
    case WM_SYSCOMMAND:
      // Full screen, the window neither moves, sizes nor opens its menu, and the monitor stays on.
      if (!DXUTIsWindowed()) {
        switch (wParam & 0xFFF0) {
          case SC_MOVE:
          case SC_SIZE:
          case SC_MAXIMIZE:
          case SC_KEYMENU:
          case SC_MONITORPOWER:
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_SYSKEYDOWN:
      if (wParam == VK_RETURN && DXUTGetHandleDefaultHotkeys() && (lParam & (LPARAM(1) << 29))) {
        DXUTToggleFullScreen();
        return 0;
      }
      if (wParam == VK_F10) return 0;  // F10 would open the window menu
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND) return TRUE;
      break;
    case WM_CLOSE:
      if (IsExitRequested()) {
        plat::Journal("dxut:WM_CLOSE destroy");
        HMENU menu = GetMenu(hwnd);
        if (menu) DestroyMenu(menu);
        DestroyWindow(hwnd);
        UnregisterClassW(u"Direct3DWindowClass", nullptr);
        DXUTForgetWindow();
        return 0;
      }
      plat::Journal("dxut:WM_CLOSE request");
      RequestExit();
      return 0;
    case WM_DESTROY:
      if (IsExitRequested()) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HRESULT DXUTCreateWindow(const WCHAR* title, HINSTANCE instance, HICON icon, HMENU menu, int x, int y) {
  if (DXUTIsInsideDeviceCallback()) return E_FAIL;
  if (!DXUTIsInited()) {
    HRESULT hr = DXUTInit();
    if (FAILED(hr)) return hr;
  }
  if (DXUTGetHWNDFocus()) return S_OK;

  if (!icon) {
    WCHAR exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    icon = ExtractIconW(instance, exe, 0);
  }
  WNDCLASSW wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DXUTWndProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = u"Direct3DWindowClass";
  if (!RegisterClassW(&wc)) {
    DWORD err = GetLastError();
    if (err != ERROR_CLASS_ALREADY_EXISTS) return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
  }

  int width = 640, height = 480;
  DXUTApplyWindowOverrides(&x, &y, &width, &height);
  RECT rc = {0, 0, width, height};
  AdjustWindowRect(&rc, g_window_style, menu != nullptr);

  WCHAR cut[256] = {};
  size_t n = 0;
  while (title && title[n] && n < 255) {
    cut[n] = title[n];
    ++n;
  }
  DXUTSetWindowTitle(cut);
  HWND wnd = CreateWindowW(u"Direct3DWindowClass", cut, g_window_style, x, y, rc.right - rc.left,
                           rc.bottom - rc.top, nullptr, menu, instance, nullptr);
  if (!wnd) {
    DWORD err = GetLastError();
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
  }
  DXUTSetWindow(wnd, menu, instance);
  return S_OK;
}
