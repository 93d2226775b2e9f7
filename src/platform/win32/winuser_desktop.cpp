// The desktop: its window, system metrics, the one monitor, and the stock resources (cursors,
// icons, GDI objects) the engine asks for by name.
#include "platform/win32/winuser.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/winuser_internal.h"

using namespace plat::wu;

namespace {

// An integer name maps straight to base plus its id, so id 5 under base 0x20000 is 0x20005, with
// no state touched and no lock taken. A string name is keyed by one character taken from base >>
// 16, plus the folded name. This keeps cursors and icons of the same name apart and makes names
// that differ only in case share a handle. A name's first load draws a new handle from
// nextNamedResource in steps of 4; later loads return that same handle.
uintptr_t ResourceHandle(uintptr_t base, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return base + reinterpret_cast<uintptr_t>(name);
  Lock g(S().lock);
  State& s = S();
  const std::u16string key = std::u16string(1, char16_t(base >> 16)) + plat::WFolded(Str(name));
  auto it = s.namedResources.find(key);
  if (it != s.namedResources.end()) return it->second;
  uintptr_t h = (s.nextNamedResource += 4);
  s.namedResources[key] = h;
  return h;
}

}  // namespace

HWND GetDesktopWindow() { return S().desktop; }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(ResourceHandle(0x20000, name));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HICON>(ResourceHandle(0x30000, name));
}

// Any non-null handle is reported destroyed; nothing is released, and the handle stays usable.
BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }
BOOL DestroyCursor(HCURSOR cursor) { return cursor ? TRUE : FALSE; }

HGDIOBJ GetStockObject(int index) {
  // Each accepted index from WHITE_BRUSH to DEFAULT_GUI_FONT, except 9, gets its own fixed handle,
  // 0x50000 plus the index. Anything else gives nullptr.
  if (index < WHITE_BRUSH || index > DEFAULT_GUI_FONT || index == 9) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x50000 + index));
}

BOOL DeleteObject(HGDIOBJ object) { return object ? TRUE : FALSE; }

// Every metric is a constant except those built from the desktop size and the remote flag; an
// unknown index returns 0.
int GetSystemMetrics(int index) {
  Lock g(S().lock);
  const State& s = S();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return s.screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return s.screen.cy;
    case SM_CYFULLSCREEN: return s.screen.cy - kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return kScroll;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDlgFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizeFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    case SM_CYMENU: return kMenu;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 39;
    case SM_CXMAXTRACK:
    // The maximized size is the screen plus a sizing frame on each side, so the frame lies off
    // screen.
    case SM_CXMAXIMIZED: return s.screen.cx + 2 * kSizeFrame;
    case SM_CYMAXTRACK:
    case SM_CYMAXIMIZED: return s.screen.cy + 2 * kSizeFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_NETWORK: return 3;
    case SM_CMOUSEBUTTONS: return 5;
    case SM_REMOTESESSION: return s.remote ? 1 : 0;
    default: return 0;
  }
}

namespace {
// There is a single monitor, and its handle never changes.
HMONITOR PrimaryMonitor() { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x60001)); }

HMONITOR MonitorForRect(const RECT& r, DWORD flags) {
  SIZE d;
  {
    Lock g(S().lock);
    d = S().screen;
  }
  // The edges are exclusive: a rectangle whose right edge is 0 does not touch the desktop. Only
  // MONITOR_DEFAULTTONULL turns a miss into nullptr; every other flag gets the primary monitor.
  bool touches = r.left < d.cx && r.right > 0 && r.top < d.cy && r.bottom > 0;
  if (!touches && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return PrimaryMonitor();
}
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  // A window GetWindowRect cannot read, such as a bad handle, is treated like a rectangle off the
  // desktop.
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
  return MonitorForRect(r, flags);
}

// The point becomes a 1×1 rectangle, so the point (cx, 0) lies outside the desktop.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return MonitorForRect(RECT{pt.x, pt.y, pt.x + 1, pt.y + 1}, flags); }

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return flags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
  return MonitorForRect(*rect, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // Only the primary handle is accepted, with either the plain or the extended struct size.
  if (monitor != PrimaryMonitor() || !info ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE d;
  {
    Lock g(S().lock);
    d = S().screen;
  }
  info->rcMonitor = RECT{0, 0, d.cx, d.cy};
  // The work area equals the whole monitor; nothing is reserved for a taskbar.
  info->rcWork = info->rcMonitor;
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    const char16_t name[] = u"\\\\.\\DISPLAY1";
    // std::end of the array includes the terminating null, so szDevice ends up null-terminated.
    std::copy(std::begin(name), std::end(name), ex->szDevice);
  }
  return TRUE;
}

// ---- Test configuration -------------------------------------------------------------------------

namespace plat {

// Both sizes are clamped to at least 1. The clip is reset to the whole new desktop, which drops
// any earlier ClipCursor, and the cursor is pulled inside it.
void SetDesktopSize(int width, int height) {
  Lock g(S().lock);
  State& s = S();
  s.screen = SIZE{std::max(width, 1), std::max(height, 1)};
  s.clip = RECT{0, 0, s.screen.cx, s.screen.cy};
  ClampCursorL();
}

SIZE DesktopSize() {
  Lock g(S().lock);
  return S().screen;
}

// The flag is read only by GetSystemMetrics(SM_REMOTESESSION).
void SetRemoteSession(bool remote) {
  Lock g(S().lock);
  S().remote = remote;
}

}  // namespace plat
