// The engine's own versions of the framework's window creation and window procedure: closing the
// window goes through the script (the window stays until shutdown), and activation drives the
// engine's app-active flag and the cursor clip.
#include "framework/dxut_engine.h"

#include <cstring>

#include "base/dbg_console.h"
#include "dxut/dxut_state.h"
#include "journal.h"
#include "tarsel/app_state.h"
#include "win32/windows_lite.h"

namespace {
RECT g_savedClip = {};
bool g_clipSaved = false;
}  // namespace

DWORD g_window_style = WS_OVERLAPPEDWINDOW;
BYTE g_cursor_visible = 1;

LRESULT DXUTWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DXUTState& s = GetDXUTState();
  switch (msg) {
    case WM_CLOSE:
      if (IsExitRequested()) {
        plat::Journal("dxut:WM_CLOSE destroy");
        HMENU menu = GetMenu(hwnd);
        if (menu) DestroyMenu(menu);
        DestroyWindow(hwnd);
        UnregisterClassW(u"Direct3DWindowClass", nullptr);
        s.hwndFocus = s.hwndDeviceWindowed = s.hwndDeviceFullScreen = nullptr;
        return 0;
      }
      plat::Journal("dxut:WM_CLOSE request");
      RequestExit();
      return 0;
    case WM_DESTROY:
      if (IsExitRequested()) PostQuitMessage(0);
      return 0;
    case WM_ACTIVATEAPP:
      if (wParam) {
        // Only a clip saved at deactivation is put back; there may have been none.
        if (g_clipSaved) ClipCursor(&g_savedClip);
        s.active = true;
        g_app.app_active = 1;
        S_ConsolePrintfI("ClipCursor - Active cursor %d\n", g_cursor_visible);
        ShowCursor(g_cursor_visible ? TRUE : FALSE);
      } else {
        S_ConsolePrintfI("ClipCursor - Deactive cursor %d\n", g_cursor_visible);
        g_clipSaved = GetClipCursor(&g_savedClip) != FALSE;
        ClipCursor(nullptr);
        ShowCursor(TRUE);
        s.active = false;
        g_app.app_active = 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HRESULT DXUTCreateWindow(const WCHAR* title, HINSTANCE instance, HICON icon, HMENU menu, int x, int y) {
  DXUTState& s = GetDXUTState();
  if (s.insideDeviceCallback) return E_FAIL;
  if (s.hwndFocus) return S_OK;
  WNDCLASSW wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DXUTWndProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = u"Direct3DWindowClass";
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return E_FAIL;

  RECT rc = {0, 0, 640, 480};
  AdjustWindowRect(&rc, g_window_style, menu != nullptr);
  WCHAR cut[256] = {};
  size_t n = 0;
  while (title && title[n] && n < 255) {
    cut[n] = title[n];
    ++n;
  }
  std::memcpy(s.windowTitle, cut, sizeof cut);
  HWND wnd = CreateWindowW(u"Direct3DWindowClass", cut, g_window_style, x, y, rc.right - rc.left,
                           rc.bottom - rc.top, nullptr, menu, instance, nullptr);
  if (!wnd) return E_FAIL;
  s.hwndFocus = s.hwndDeviceWindowed = s.hwndDeviceFullScreen = wnd;
  s.windowCreated = true;
  s.instance = instance;
  GetClientRect(wnd, &s.windowClientRect);
  GetWindowRect(wnd, &s.windowRect);
  return S_OK;
}
