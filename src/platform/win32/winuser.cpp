// The window table at the heart of the window stand-in: the process-wide state, lookups, frame
// geometry, calls into window procedures and the movement of activation and focus.
#include "platform/win32/winuser_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"

namespace plat::wu {

void StateGuard::CheckThread() {
  static const std::thread::id owner = std::this_thread::get_id();
  if (std::this_thread::get_id() != owner) {
    std::fputs("window stand-in: called from a second thread; windows belong to the engine's thread\n", stderr);
    std::abort();
  }
}

State* g_state = nullptr;

State& MakeState() {
  static State* s = [] {
    auto* st = new State;  // never destroyed: shutdown code may still touch windows
    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(st->nextHandle);
    st->nextHandle += 4;
    w->desktop = true;
    w->className = u"#32769";
    w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    st->desktop = w->handle;
    st->windows[reinterpret_cast<uintptr_t>(w->handle)] = std::move(w);
    return st;
  }();
  g_state = s;
  return *s;
}

Window* FindL(HWND h) {
  State& s = S();
  const uintptr_t key = reinterpret_cast<uintptr_t>(h);
  if (key != 0 && key == s.foundHandle) return s.found;
  auto it = s.windows.find(key);
  if (it == s.windows.end()) return nullptr;
  s.foundHandle = key;
  s.found = it->second.get();
  return s.found;
}

void PutWindowL(std::unique_ptr<Window> w) {
  State& s = S();
  s.foundHandle = 0;
  s.found = nullptr;
  const uintptr_t key = reinterpret_cast<uintptr_t>(w->handle);
  s.windows[key] = std::move(w);
}

void EraseWindowL(HWND h) {
  State& s = S();
  s.foundHandle = 0;
  s.found = nullptr;
  s.windows.erase(reinterpret_cast<uintptr_t>(h));
}

// A window that can still take part (not being destroyed).
Window* LiveL(HWND h) {
  Window* w = FindL(h);
  return (w && !w->destroying) ? w : nullptr;
}

// The window a call works on; a missing one fails the call with ERROR_INVALID_WINDOW_HANDLE.
Window* FindOrFailL(HWND h) {
  Window* w = FindL(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// A live window a call may change; anything else fails the call with ERROR_INVALID_WINDOW_HANDLE.
Window* LiveOrFailL(HWND h, unsigned refuse) {
  Window* w = LiveL(h);
  if (w && (((refuse & kRefuseDesktop) && w->desktop) || ((refuse & kRefuseForeign) && w->foreign))) w = nullptr;
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The class of a window, for the class-data calls: a missing window fails with ERROR_INVALID_WINDOW_HANDLE,
// one without a class of ours (the desktop, another program's) with ERROR_INVALID_INDEX.
WndClass* ClassOrFailL(HWND h) {
  Window* w = FindL(h);
  if (!w || !w->cls) {
    SetLastError(w ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w->cls;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  return plat::WFoldCompare(a.c_str(), b.c_str()) == 0;
}

WndClass* FindClassL(LPCWSTR name) {
  State& s = S();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto it = s.classes.find(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
    return it == s.classes.end() ? nullptr : it->second.get();
  }
  std::u16string n(name);
  for (auto& [atom, c] : s.classes)
    if (SameName(c->name, n)) return c.get();
  return nullptr;
}

SIZE ClientSizeL(const Window* w) {
  if (w->style & WS_MINIMIZE) return SIZE{0, 0};
  RECT in = InsetsOfL(w);
  LONG cx = (w->rect.right - w->rect.left) - in.left - in.right;
  LONG cy = (w->rect.bottom - w->rect.top) - in.top - in.bottom;
  return SIZE{std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

// Screen position of a child window's client origin: its own offset inside its parent's client area.
POINT ChildClientOriginL(const Window* w) {
  RECT in = InsetsOfL(w);
  POINT p{w->rect.left + in.left, w->rect.top + in.top};
  if (Window* parent = FindL(w->parent)) {
    POINT o = ClientOriginL(parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

RECT ScreenRectL(const Window* w) {
  RECT r = w->rect;
  if (IsChildStyle(w)) {
    if (Window* parent = FindL(w->parent)) {
      POINT o = ClientOriginL(parent);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  return r;
}

// The window's client origin relative to its parent's client area (WM_MOVE's position).
POINT MoveOriginL(const Window* w) {
  RECT in = InsetsOfL(w);
  return POINT{w->rect.left + in.left, w->rect.top + in.top};
}

HWND TopLevelL(HWND h) {
  Window* w = FindL(h);
  while (w && IsChildStyle(w)) {
    Window* p = FindL(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

bool IsDescendantL(HWND ancestor, HWND h) {
  Window* w = FindL(h);
  while (w && IsChildStyle(w)) {
    if (w->parent == ancestor) return true;
    w = FindL(w->parent);
  }
  return false;
}

RECT MaximizedRectL(const Window* w) {
  const State& s = S();
  RECT in = FrameInsets(w->style, w->exStyle, false);
  return RECT{-in.left, -in.left, s.screen.cx + in.right, s.screen.cy + in.bottom};
}

RECT IconicRect() { return RECT{kIconicPos, kIconicPos, kIconicPos + 160, kIconicPos + 28}; }

DWORD Now() { return GetTickCount(); }

// Calls the window's procedure without holding the lock (procedures re-enter the API).
LRESULT Call(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = nullptr;
  {
    Lock g(S().lock);
    Window* w = FindOrFailL(h);
    if (!w) return 0;
    proc = w->proc;
  }
  if (!proc) return DefWindowProcW(h, msg, wp, lp);
  return proc(h, msg, wp, lp);
}

// Sends WM_SIZE / WM_MOVE when the client size or position differ from what was last reported.
void NotifyGeometry(HWND h) {
  WPARAM sizeType = SIZE_RESTORED;
  SIZE size{};
  POINT origin{};
  bool sendSize = false, sendMove = false;
  {
    Lock g(S().lock);
    Window* w = LiveL(h);
    if (!w || w->foreign || w->desktop) return;
    size = ClientSizeL(w);
    origin = MoveOriginL(w);
    if (w->style & WS_MINIMIZE)
      sizeType = SIZE_MINIMIZED;
    else if (w->style & WS_MAXIMIZE)
      sizeType = SIZE_MAXIMIZED;
    MirrorGeometryL(w);
    sendSize = !w->reported || size.cx != w->lastClient.cx || size.cy != w->lastClient.cy;
    sendMove = !w->reported || origin.x != w->lastOrigin.x || origin.y != w->lastOrigin.y;
    w->reported = true;
    w->lastClient = size;
    w->lastOrigin = origin;
  }
  if (sendSize) Call(h, WM_SIZE, sizeType, MAKELPARAM(size.cx, size.cy));
  if (sendMove) Call(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
}

std::vector<HWND> OurTopLevelsL() {
  std::vector<HWND> out;
  for (auto& [k, w] : S().windows)
    if (!w->foreign && !w->desktop && !w->destroying && !IsChildStyle(w.get())) out.push_back(w->handle);
  return out;
}

void ChangeFocus(HWND h);

// Moves the activation. newActive is one of our top-level windows or NULL (another program,
// newForeground, is in front then).
void Activate(HWND newActive, HWND newForeground) {
  HWND oldActive;
  HWND oldFocus;
  bool oldApp, newApp;
  std::vector<HWND> tops;
  {
    Lock g(S().lock);
    State& s = S();
    if (s.active == newActive && s.foreground == newForeground) return;
    oldActive = s.active;
    oldFocus = s.focus;
    oldApp = oldActive != nullptr;
    newApp = newActive != nullptr;
    s.active = newActive;
    s.foreground = newForeground;
    tops = OurTopLevelsL();
  }
  if (oldActive && oldActive != newActive) {
    BOOL iconic = IsIconic(oldActive);
    Call(oldActive, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, iconic ? 1 : 0), reinterpret_cast<LPARAM>(newActive));
  }
  if (oldApp && !newApp)
    for (HWND t : tops) Call(t, WM_ACTIVATEAPP, FALSE, 0);
  // The focus leaves with the activation; the new active window takes it in WM_ACTIVATE.
  if (oldFocus && oldActive != newActive) {
    bool inOld;
    {
      Lock g(S().lock);
      inOld = oldFocus == oldActive || IsDescendantL(oldActive, oldFocus) || !newActive;
    }
    if (inOld) ChangeFocus(nullptr);
  }
  if (!oldApp && newApp)
    for (HWND t : tops) Call(t, WM_ACTIVATEAPP, TRUE, 0);
  if (newActive && newActive != oldActive) {
    BOOL iconic = IsIconic(newActive);
    Call(newActive, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, iconic ? 1 : 0), reinterpret_cast<LPARAM>(oldActive));
  }
}

void ChangeFocus(HWND h) {
  HWND old;
  {
    Lock g(S().lock);
    old = S().focus;
    if (old == h) return;
    S().focus = h;
  }
  if (old && IsWindow(old)) Call(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h) Call(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

// Another of our visible top-level windows to take the activation from `leaving`, or NULL.
HWND NextActiveL(HWND leaving) {
  Window* lw = FindL(leaving);
  if (lw && lw->parent) {
    Window* owner = LiveL(lw->parent);
    if (owner && !owner->foreign && (owner->style & WS_VISIBLE) && !(owner->style & WS_MINIMIZE) &&
        !(owner->style & WS_DISABLED))
      return owner->handle;
  }
  for (auto it = S().windows.rbegin(); it != S().windows.rend(); ++it) {
    Window* w = it->second.get();
    if (w->handle == leaving || w->foreign || w->desktop || w->destroying || IsChildStyle(w)) continue;
    if ((w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) && !(w->style & WS_DISABLED)) return w->handle;
  }
  return nullptr;
}

void ActivateNextAfter(HWND leaving) {
  HWND next;
  {
    Lock g(S().lock);
    if (S().active != leaving) return;
    next = NextActiveL(leaving);
  }
  Activate(next, next);
}

void ActivateWindow(HWND h) {
  bool foreign;
  HWND top;
  {
    Lock g(S().lock);
    top = TopLevelL(h);
    Window* w = LiveL(top);
    if (!w || w->desktop) return;
    foreign = w->foreign;
  }
  if (foreign)
    Activate(nullptr, top);
  else
    Activate(top, top);
}

}  // namespace plat::wu
