// The window stand-in's side of a real window system: starting the back end, mirroring what the
// engine does to its windows, and carrying out what the back end reports as Windows would.
#include <algorithm>

#include "platform/d3d9/config.h"
#include "platform/video.h"
#include "platform/win32/winuser_internal.h"

using namespace plat::wu;

namespace plat::wu {
namespace {

void* LookUpHandle(HWND hwnd) {
  Lock g(S().lock);
  NativeWindows* n = NativeL();
  return n ? n->Handle(hwnd) : nullptr;
}

// Takes a new back end into use: the desktop becomes the real one, and the OpenGL back end can find
// the window system's handles.
void InstallL(std::unique_ptr<NativeWindows> native) {
  State& s = S();
  s.native = std::move(native);
  s.nativeTried = true;
  if (s.native) {
    SIZE d = s.native->DesktopSize();
    if (d.cx > 0 && d.cy > 0) {
      plat::SetDesktopSize(d.cx, d.cy);
      // The Direct3D adapter shows the same desktop: full screen takes its size.
      plat::d3d::UseWindowSystemDesktop(0, UINT(d.cx), UINT(d.cy));
    }
    video::SetNativeWindowLookup(&LookUpHandle);
  } else {
    video::SetNativeWindowLookup(nullptr);
  }
}

}  // namespace

NativeWindows* StartNative() {
  Lock g(S().lock);
  State& s = S();
  if (!s.nativeTried) {
    s.nativeTried = true;
    if (video::Current() == video::Mode::Window) {
      std::unique_ptr<NativeWindows> native = CreateSdlWindows();
      // Without a window system the engine runs as it does headless; the device follows.
      if (!native) video::SetMode(video::Mode::Null);
      InstallL(std::move(native));
    }
  }
  return s.native.get();
}

void MakeNative(HWND h, bool defaultPosition) {
  NativeWindows* n = StartNative();
  if (!n) return;
  NativeWindowDesc desc;
  RECT insets{};
  {
    Lock g(S().lock);
    Window* w = LiveL(h);
    if (!w || w->foreign || w->desktop) return;
    // Where the engine lets the system choose, the window comes up in the middle of the desktop
    // (known only now that the back end runs).
    if (defaultPosition) {
      const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
      const LONG x = std::max<LONG>((S().screen.cx - width) / 2, 0), y = std::max<LONG>((S().screen.cy - height) / 2, 0);
      w->rect = RECT{x, y, x + width, y + height};
      w->normal = w->rect;
    }
    SIZE size = ClientSizeL(w);
    POINT o = ClientOriginL(w);
    desc.title = w->title;
    desc.client = RECT{o.x, o.y, o.x + size.cx, o.y + size.cy};
    desc.caption = (w->style & WS_CAPTION) == WS_CAPTION;
    desc.sizable = (w->style & WS_THICKFRAME) != 0;
    w->native = true;
    w->nativeClient = desc.client;
    w->nativeFrame = FrameBits(w->style);
    w->nativeShow = SW_HIDE;
    insets = InsetsOfL(w);
  }
  n->Create(h, desc);
  // The smallest size the user may drag the window to is the procedure's to say, as on Windows.
  MINMAXINFO mmi{};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  Call(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  SIZE minClient{std::max<LONG>(mmi.ptMinTrackSize.x - insets.left - insets.right, 1),
                 std::max<LONG>(mmi.ptMinTrackSize.y - insets.top - insets.bottom, 1)};
  {
    Lock g(S().lock);
    if (NativeL() != n || !LiveL(h)) return;
  }
  n->SetMinimumClientSize(h, minClient);
}

void MirrorGeometryL(Window* w) {
  NativeWindows* n = NativeL();
  if (!n || !w->native) return;
  const DWORD frame = FrameBits(w->style);
  if (frame != w->nativeFrame) {
    w->nativeFrame = frame;
    n->SetFrame(w->handle, (frame & WS_CAPTION) == WS_CAPTION, (frame & WS_THICKFRAME) != 0);
  }
  // Minimised, maximised and full-screen windows are placed by the window system itself.
  if (w->fullScreen || (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) return;
  SIZE size = ClientSizeL(w);
  POINT o = ClientOriginL(w);
  RECT client{o.x, o.y, o.x + size.cx, o.y + size.cy};
  if (client.left == w->nativeClient.left && client.top == w->nativeClient.top &&
      client.right == w->nativeClient.right && client.bottom == w->nativeClient.bottom)
    return;
  w->nativeClient = client;
  n->SetClientRect(w->handle, client);
}

void MirrorShowL(Window* w) {
  NativeWindows* n = NativeL();
  if (!n || !w->native) return;
  const int show = (w->style & WS_VISIBLE) ? ShowCmdOf(w->style & (WS_MINIMIZE | WS_MAXIMIZE)) : SW_HIDE;
  if (show == w->nativeShow) return;
  w->nativeShow = show;
  n->SetShown(w->handle, show != SW_HIDE, show);
}

void MirrorRaiseL(HWND top) {
  NativeWindows* n = NativeL();
  Window* w = FindL(top);
  if (n && w && w->native) n->Raise(top);
}

void MirrorCursorL() {
  NativeWindows* n = NativeL();
  if (!n) return;
  const State& s = S();
  // A NULL shape set with SetCursor hides the cursor as a negative display count does.
  n->ShowCursor(s.showCount >= 0 && !(s.cursorHandleSet && !s.cursorHandle));
}

void SetNativeWindows(std::unique_ptr<NativeWindows> native) {
  Lock g(S().lock);
  for (auto& [k, w] : S().windows) w->native = false;
  InstallL(std::move(native));
}

void ShutdownNativeWindows() {
  std::unique_ptr<NativeWindows> old;
  {
    Lock g(S().lock);
    for (auto& [k, w] : S().windows) w->native = false;
    old = std::move(S().native);
    S().nativeTried = false;  // the next window starts a back end again
    video::SetNativeWindowLookup(nullptr);
  }
  old.reset();
}

// ---- What the back end reports ----

void NativePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Lock g(S().lock);
  State& s = S();
  Window* w = LiveL(hwnd);
  if (!w || w->foreign || w->desktop) return;
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  m.pt = s.cursor;
  if (msg == WM_MOUSEMOVE && !s.queue.empty()) {
    Queued& last = s.queue.back();
    if (last.native && last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == hwnd) {
      last.msg = m;
      return;
    }
  }
  // A full queue loses input, as Windows does.
  if (s.queue.size() >= kQueueLimit) return;
  s.queue.push_back(Queued{m, true});
}

void NativeClientRect(HWND hwnd, const RECT& client) {
  {
    Lock g(S().lock);
    Window* w = LiveL(hwnd);
    if (!w || w->foreign || w->desktop || (w->style & WS_MINIMIZE)) return;
    w->nativeClient = client;  // what the window system has needs no mirroring back
    RECT in = InsetsOfL(w);
    w->rect = RECT{client.left - in.left, client.top - in.top, client.right + in.right, client.bottom + in.bottom};
    if (!(w->style & WS_MAXIMIZE) && !w->fullScreen) w->normal = w->rect;
  }
  NotifyGeometry(hwnd);
}

void NativeShowState(HWND hwnd, int showCmd) {
  {
    Lock g(S().lock);
    Window* w = LiveL(hwnd);
    if (!w || w->foreign || w->desktop) return;
    // The window system reports states it is already in (a restore of a window never minimised).
    const DWORD state = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
    if ((showCmd == SW_MINIMIZE && state == WS_MINIMIZE) || (showCmd == SW_SHOWMAXIMIZED && state == WS_MAXIMIZE) ||
        (showCmd == SW_RESTORE && state == 0))
      return;
    w->nativeShow = ShowCmdOf(showCmd == SW_MINIMIZE ? WS_MINIMIZE : showCmd == SW_SHOWMAXIMIZED ? WS_MAXIMIZE : 0);
  }
  ShowWindow(hwnd, showCmd);
}

void NativeFocus(HWND hwnd, bool gained) {
  HWND top;
  bool active;
  {
    Lock g(S().lock);
    top = TopLevelL(hwnd);
    Window* w = LiveL(top);
    if (!w || w->foreign || w->desktop) return;
    active = S().active == top;
  }
  if (gained && !active)
    ActivateWindow(top);
  else if (!gained && active)
    Activate(nullptr, nullptr);  // another program has the focus now
}

void NativeCursor(POINT screen) {
  Lock g(S().lock);
  S().cursor = screen;
}

void NativeSetCursorQuery(HWND hwnd, UINT mouseMsg) {
  {
    Lock g(S().lock);
    if (!LiveL(hwnd)) return;
  }
  Call(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, mouseMsg));
}

HWND NativeKeyTarget(HWND hwnd) {
  Lock g(S().lock);
  HWND focus = S().focus;
  if (focus && (focus == hwnd || IsDescendantL(hwnd, focus))) return focus;
  return hwnd;
}

bool NativeWantsDoubleClicks(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  return w && w->cls && (w->cls->style & CS_DBLCLKS);
}

}  // namespace plat::wu
