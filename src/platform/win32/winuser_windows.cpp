// Window classes and windows: creation and destruction, the default procedure, window data,
// showing, activation and focus, rectangles and placement, invalidation and menus.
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

// Both register calls come here. A null name is refused before the guard is taken, an atom given
// as the name is refused, and a name already registered fails with ERROR_CLASS_ALREADY_EXISTS. A
// new class takes the next atom from nextAtom.
ATOM AddClass(const WNDCLASSEXW& wc) {
  if (!wc.lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock g(S().lock);
  State& s = S();
  if (IS_INTRESOURCE(wc.lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (FindClassL(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<WndClass>();
  c->name = wc.lpszClassName;
  c->atom = s.nextAtom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  // Negative extra byte counts become zero, so that the extra.assign in CreateWindowExW is given a
  // size that is not negative.
  c->clsExtra = std::max(wc.cbClsExtra, 0);
  c->wndExtra = std::max(wc.cbWndExtra, 0);
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  // An integer menu id is kept as the pointer value, and a menu name is copied into the class's
  // own string.
  if (wc.lpszMenuName) {
    if (IS_INTRESOURCE(wc.lpszMenuName))
      c->menuName = wc.lpszMenuName;
    else
      c->menuText = wc.lpszMenuName;
  }
  ATOM atom = c->atom;
  s.classes[atom] = std::move(c);
  return atom;
}

// The strings handed back point into the class itself, so they stay valid only while the class is
// registered. cbSize is left as the caller set it.
void FillClassEx(const WndClass* c, WNDCLASSEXW* wc) {
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  // An integer menu id comes first, then a stored name; a class with neither reports a null menu.
  wc->lpszMenuName = c->menuName ? c->menuName : (c->menuText.empty() ? nullptr : c->menuText.c_str());
  wc->lpszClassName = c->name.c_str();
  wc->hIconSm = c->iconSm;
}

}  // namespace

// ---- Classes ------------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The short form is widened so both registrations share AddClass; hIconSm stays null.
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return AddClass(ex);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // cbSize must equal the structure's size exactly, or the call fails with
  // ERROR_INVALID_PARAMETER.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*wc);
}

// The class is found by name alone; instance plays no part.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  Lock g(S().lock);
  WndClass* c = FindClassL(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The count of windows is raised by CreateWindowExW and lowered by ForgetTreeL, so a class can
  // only go once its last window has been forgotten.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  plat::Journal("win:UnregisterClass %s", plat::Utf16ToUtf8(c->name).c_str());
  S().classes.erase(c->atom);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  WndClass* c = FindClassL(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  FillClassEx(c, wc);
  // On success the class's atom is returned as the BOOL, which is nonzero.
  return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The extended form is read and narrowed; its hIconSm is dropped.
  WNDCLASSEXW ex{};
  BOOL r = GetClassInfoExW(instance, className, &ex);
  if (!r) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return r;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return 0;
  if (!name || maxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The name is cut to maxCount - 1 characters and then terminated. For example, "Edit" with
  // maxCount 3 copies "Ed" and returns 2.
  size_t n = std::min<size_t>(w->className.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(w->className.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  Lock g(S().lock);
  // ClassOrFailL sets the error for a missing window or one without a class of ours.
  WndClass* c = ClassOrFailL(hwnd);
  if (!c) return 0;
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c->background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c->cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c->icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c->iconSm);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c->proc);
    case GCL_STYLE: return c->style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c->wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c->clsExtra);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

// Returns the previous value. A new GCLP_WNDPROC reaches only windows created afterwards, because
// CreateWindowExW copies the class procedure into each window.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Lock g(S().lock);
  WndClass* c = ClassOrFailL(hwnd);
  if (!c) return 0;
  ULONG_PTR old = 0;
  switch (index) {
    case GCLP_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(c->background);
      c->background = reinterpret_cast<HBRUSH>(value);
      break;
    case GCLP_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(c->cursor);
      c->cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HICON:
      old = reinterpret_cast<ULONG_PTR>(c->icon);
      c->icon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_HICONSM:
      old = reinterpret_cast<ULONG_PTR>(c->iconSm);
      c->iconSm = reinterpret_cast<HICON>(value);
      break;
    case GCLP_WNDPROC:
      old = reinterpret_cast<ULONG_PTR>(c->proc);
      c->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GCL_STYLE:
      old = c->style;
      c->style = static_cast<UINT>(value);
      break;
    // The extra byte counts and any other index cannot be set here; they fail with
    // ERROR_INVALID_INDEX.
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return old;
}

// ---- Windows ------------------------------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND h;
  // The show bits are taken off the new window's style and applied through ShowWindow after
  // WM_CREATE, so the show messages and the activation come after creation.
  DWORD showBits = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  bool child = (style & WS_CHILD) != 0;
  const bool defaultPosition = x == CW_USEDEFAULT;
  CREATESTRUCTW cs{};
  std::u16string title = Str(windowName);
  std::u16string clsName;
  {
    Lock g(S().lock);
    State& s = S();
    WndClass* c = FindClassL(className);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE as parent gives a top-level window with no owner.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (child && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // LiveOrFailL refuses a missing or dying parent or owner, and sets
    // ERROR_INVALID_WINDOW_HANDLE.
    if (parent && !LiveOrFailL(parent)) return nullptr;
    // The desktop as owner of a top-level window counts as no owner.
    if (parent == s.desktop && !child) parent = nullptr;
    auto w = std::make_unique<Window>();
    // Handles count up by 4 from nextHandle, so the window table's order is the order of creation.
    h = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->handle = h;
    w->cls = c;
    w->className = c->name;
    w->title = title;
    w->style = style & ~showBits;
    if (!child && !(style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS;
    w->exStyle = exStyle;
    w->parent = parent;
    // For a child, the menu argument is its id, and it is never registered as a menu.
    if (child) {
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (menu) {
      w->menu = menu;
      // A top-level window's menu is entered in the menu set, so that SetMenu and DestroyMenu
      // later accept it.
      s.menus.insert(reinterpret_cast<uintptr_t>(menu));
    }
    w->instance = instance;
    // The procedure is copied from the class at creation; later class changes do not reach this
    // window.
    w->proc = c->proc;
    w->extra.assign(static_cast<size_t>(c->wndExtra), 0);
    bool overlapped = !child && !(style & WS_POPUP);
    // An overlapped window with CW_USEDEFAULT starts at 64,64; popups and children start at 0,0.
    if (x == CW_USEDEFAULT) {
      x = overlapped ? 64 : 0;
      y = overlapped ? 64 : 0;
    }
    // A default width sets both sizes to three quarters of the screen, so 1920 by 1080 gives 1440
    // by 810. The height argument is ignored then.
    if (width == CW_USEDEFAULT) {
      width = overlapped ? s.screen.cx * 3 / 4 : 0;
      height = overlapped ? s.screen.cy * 3 / 4 : 0;
    }
    // Negative sizes become empty rectangles.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal = w->rect;
    c->windows++;
    clsName = c->name;
    PutWindowL(std::move(w));
    // WM_CREATE sees the size and position with defaults filled in and the parent after the
    // HWND_MESSAGE and desktop changes.
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
  }
  plat::Journal("win:CreateWindow %s %s", plat::Utf16ToUtf8(clsName).c_str(), plat::Utf16ToUtf8(title).c_str());
  // A top-level window shows on screen when a window system runs.
  if (!child) MakeNative(h, defaultPosition);
  // When the procedure answers WM_CREATE with -1, the window is destroyed and the call fails with
  // ERROR_INVALID_PARAMETER.
  if (Call(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;  // the procedure destroyed it
  // The first WM_SIZE and WM_MOVE, sent once WM_CREATE has returned.
  NotifyGeometry(h);
  if (showBits & WS_VISIBLE) {
    int cmd = (showBits & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (showBits & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    // WS_EX_NOACTIVATE shows the window without taking the activation.
    if (exStyle & WS_EX_NOACTIVATE) cmd = SW_SHOWNA;
    ShowWindow(h, cmd);
  }
  // The procedure may destroy the window while it is being shown, so the handle is checked once
  // more.
  return IsWindow(h) ? h : nullptr;
}

HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

namespace {

// WM_DESTROY to the window, then to its children, depth first.
void SendDestroyTree(HWND h) {
  // The window gets WM_DESTROY before its children. Each child is marked as dying before its own
  // WM_DESTROY, so LiveL already refuses it while the procedures run. Owned popups are not
  // children and are handled by DestroyWindow.
  Call(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    Lock g(S().lock);
    for (auto& [k, w] : S().windows)
      if (w->parent == h && IsChildStyle(w.get())) {
        w->destroying = true;
        kids.push_back(w->handle);
      }
  }
  for (HWND k : kids) SendDestroyTree(k);
}

// Children are forgotten before their parent. For each window, the class count is lowered, the
// menu dropped, focus, capture, activation and foreground cleared where they pointed at it, and
// its queued messages removed. The guard stays held, because no procedure runs here.
void ForgetTreeL(HWND h) {
  State& s = S();
  std::vector<HWND> kids;
  for (auto& [k, w] : s.windows)
    if (w->parent == h && IsChildStyle(w.get())) kids.push_back(w->handle);
  for (HWND k : kids) ForgetTreeL(k);
  Window* w = FindL(h);
  if (!w) return;
  if (w->cls) w->cls->windows--;
  if (w->menu && !IsChildStyle(w)) s.menus.erase(reinterpret_cast<uintptr_t>(w->menu));
  if (s.focus == h) s.focus = nullptr;
  if (s.capture == h) s.capture = nullptr;
  if (s.active == h) s.active = nullptr;
  if (s.foreground == h) s.foreground = nullptr;
  RemoveQueuedL(h);
  EraseWindowL(h);
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  std::string title;
  {
    Lock g(S().lock);
    Window* w = FindL(hwnd);
    // The desktop cannot be destroyed and gives ERROR_ACCESS_DENIED; an unknown handle gives
    // ERROR_INVALID_WINDOW_HANDLE.
    if (!w || w->desktop) {
      SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // A window already being destroyed, as when its WM_DESTROY handler calls here again, reports
    // success and nothing more is done.
    if (w->destroying) return TRUE;  // already on its way
    // Another program's window is only dropped from the table, and no messages are sent.
    if (w->foreign) {
      ForgetTreeL(hwnd);
      return TRUE;
    }
    w->destroying = true;
    title = plat::Utf16ToUtf8(w->title);
    // Owned windows are top-level windows whose parent field names this one. They are gathered
    // under the guard and destroyed after it is released, because destroying runs procedures.
    if (!IsChildStyle(w))
      for (auto& [k, o] : S().windows)
        if (o->parent == hwnd && !IsChildStyle(o.get()) && !o->destroying) owned.push_back(o->handle);
  }
  // Owned windows go first, as Windows destroys them before their owner.
  for (HWND o : owned) DestroyWindow(o);
  plat::Journal("win:DestroyWindow %s", title.c_str());
  {
    Lock g(S().lock);
    if (Window* w = FindL(hwnd)) {
      // The window is hidden, and its counterpart on screen destroyed, before any message goes
      // out.
      w->style &= ~WS_VISIBLE;
      if (w->native) {
        w->native = false;
        if (NativeWindows* n = NativeL()) n->Destroy(hwnd);
      }
    }
  }
  // The activation and focus move away before WM_DESTROY, as when Windows hides the window.
  {
    bool active;
    {
      Lock g(S().lock);
      active = S().active == hwnd;
    }
    // If the window was active, the next visible top-level window of ours takes over, or nothing
    // does when NextActiveL finds none.
    if (active) {
      HWND next;
      {
        Lock g(S().lock);
        next = NextActiveL(hwnd);
      }
      Activate(next, next);
    }
  }
  HWND focus = GetFocus();
  if (focus) {
    bool inside;
    {
      Lock g(S().lock);
      inside = focus == hwnd || IsDescendantL(hwnd, focus);
    }
    // Focus on the window or any of its descendants is dropped before WM_DESTROY.
    if (inside) ChangeFocus(nullptr);
  }
  SendDestroyTree(hwnd);
  {
    Lock g(S().lock);
    // The table entries go last, after every WM_DESTROY has returned.
    ForgetTreeL(hwnd);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Lock g(S().lock);
  // FindL, not LiveL, so a window still counts as a window during its WM_DESTROY.
  return FindL(hwnd) != nullptr;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // WM_CLOSE destroys the window.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before it is matched.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 becomes SC_CLOSE for the top-level window, which turns into WM_CLOSE and then
      // DestroyWindow.
      if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) {
        HWND top;
        {
          Lock g(S().lock);
          top = TopLevelL(hwnd);
        }
        if (top) SendMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SETTEXT: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      if (!w) return FALSE;
      w->title = Str(reinterpret_cast<LPCWSTR>(lParam));
      // A title change reaches the window on screen as well.
      if (NativeWindows* n = NativeL(); n && w->native) n->SetTitle(hwnd, w->title);
      return TRUE;
    }
    case WM_GETTEXT: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      // wParam is the buffer size in characters, counting the terminator. For example, the title
      // "Game" with wParam 3 gives "Ga" and returns 2.
      size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      std::copy_n(w->title.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimised, so focus goes to the window only when
      // it is activated and not minimised.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hwnd);
      return 0;
    case WM_SETCURSOR:
      // Only inside the client area is the class cursor set. A class without a cursor gives FALSE.
      if (LOWORD(lParam) == HTCLIENT) {
        HCURSOR c = nullptr;
        {
          Lock g(S().lock);
          Window* w = FindL(hwnd);
          if (w && w->cls) c = w->cls->cursor;
        }
        if (c) {
          SetCursor(c);
          return TRUE;
        }
      }
      return FALSE;
    // Painting validates the window, so UpdateWindow does not send WM_PAINT again until the next
    // InvalidateRect.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_ERASEBKGND: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      // Reports the background as erased when the class has a brush; nothing is drawn.
      return (w && w->cls && w->cls->background) ? 1 : 0;
    }
    case WM_NCCREATE:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null procedure answers 0 without being called.
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID: return w->id;
    // Styles go through LONG, so a set top bit (WS_POPUP) sign-extends into the 64-bit result.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default:
      // The window's extra bytes are read at byte offset index. For example, with 16 extra bytes
      // and an 8-byte LONG_PTR, offsets 0 to 8 fit and 9 fails with ERROR_INVALID_INDEX. The
      // memcpy lets the offset be unaligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // Another program's procedure and the desktop's cannot be replaced.
      if (w->foreign || w->desktop) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->parent);
      // Only a top-level window's owner can be changed. For a child the old parent is returned and
      // stays as it is.
      if (!IsChildStyle(w)) w->parent = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // The new style is stored and nothing more: no message is sent, NotifyGeometry is not called
      // and nothing is mirrored here.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// The LONG forms return the low 32 bits of the pointer-sized values.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

HWND GetParent(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return nullptr;
  // A child's parent and a popup's owner are returned. An overlapped window reports none, even
  // when it has an owner.
  if (IsChildStyle(w)) return w->parent;
  return (w->style & WS_POPUP) ? w->parent : nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Lock g(S().lock);
  return IsDescendantL(parent, hwnd) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  Lock g(S().lock);
  // Only top-level windows that are not dying are searched, in order of creation, and the first
  // match wins. An atom given as class name matches only windows with a class of ours, so foreign
  // windows are never found by atom.
  for (auto& [k, w] : S().windows) {
    if (w->desktop || w->destroying || IsChildStyle(w.get())) continue;
    if (className) {
      if (IS_INTRESOURCE(className)) {
        if (!w->cls || w->cls->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))) continue;
      } else if (!SameName(w->className, className)) {
        continue;
      }
    }
    if (windowName && !SameName(w->title, windowName)) continue;
    return w->handle;
  }
  // No match fails with ERROR_FILE_NOT_FOUND.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // The converted strings live in c and t until FindWindowW returns; atoms are passed through
  // unchanged.
  std::u16string c, t;
  LPCWSTR cp = nullptr, tp = nullptr;
  if (className) {
    if (IS_INTRESOURCE(className)) {
      cp = reinterpret_cast<LPCWSTR>(className);
    } else {
      c = plat::Utf8ToUtf16(className);
      cp = c.c_str();
    }
  }
  if (windowName) {
    t = plat::Utf8ToUtf16(windowName);
    tp = t.c_str();
  }
  return FindWindowW(cp, tp);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // Goes through WM_SETTEXT, so a procedure can handle or refuse the change; DefWindowProcW stores
  // the title and returns TRUE.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  // The buffer is already terminated in case the procedure ignores WM_GETTEXT.
  text[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Works in three steps. The state is read under the guard, WM_SHOWWINDOW is sent without it, and
// then the new visibility and placement are stored, mirrored and reported before the activation
// moves. It returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd) {
  enum class Act { none, activate, next };
  bool wasVisible, child, foreign;
  DWORD state;
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd, kRefuseDesktop);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = IsChildStyle(w);
    foreign = w->foreign;
    state = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  }
  bool visible = true;
  DWORD newState = state;
  Act act = Act::activate;
  switch (cmd) {
    case SW_HIDE:
      visible = false;
      act = Act::next;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: newState = 0; break;
    case SW_SHOWNOACTIVATE:
      newState = 0;
      act = Act::none;
      break;
    case SW_SHOW: break;
    case SW_SHOWNA: act = Act::none; break;
    case SW_SHOWMINIMIZED: newState = WS_MINIMIZE; break;
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
      newState = WS_MINIMIZE;
      act = Act::next;
      break;
    case SW_SHOWMINNOACTIVE:
      newState = WS_MINIMIZE;
      act = Act::none;
      break;
    case SW_SHOWMAXIMIZED: newState = WS_MAXIMIZE; break;
    // Any other command fails with ERROR_INVALID_PARAMETER.
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  // Children keep their minimised or maximised state and never move the activation.
  if (child) {
    newState = state;
    act = Act::none;
  }
  // WM_SHOWWINDOW goes out only when the visibility really changes.
  if (visible && !wasVisible && !foreign) Call(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (!visible && wasVisible && !foreign) Call(hwnd, WM_SHOWWINDOW, FALSE, 0);
  {
    Lock g(S().lock);
    Window* w = LiveL(hwnd);
    // The procedure may have destroyed the window during WM_SHOWWINDOW.
    if (!w) return wasVisible;
    if (visible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    if (newState != state) {
      // The rectangle is saved as the restore position only when the window leaves the normal
      // state. A maximised window that is then minimised keeps the normal rectangle from before it
      // was maximised.
      if (state == 0) w->normal = w->rect;
      w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | newState;
      if (newState == WS_MINIMIZE)
        w->rect = IconicRect();
      else if (newState == WS_MAXIMIZE)
        w->rect = MaximizedRectL(w);
      else
        w->rect = w->normal;
    }
    MirrorShowL(w);
  }
  if (!foreign) NotifyGeometry(hwnd);
  if (act == Act::activate && visible) {
    ActivateWindow(hwnd);
  } else if (act == Act::next) {
    // Hiding or minimising passes the activation on. A foreign window also stops being the
    // foreground window.
    ActivateNextAfter(hwnd);
    if (foreign) {
      Lock g(S().lock);
      if (S().foreground == hwnd) S().foreground = nullptr;
    }
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  // Walks up through WS_CHILD parents. Each must have WS_VISIBLE, reaching a top-level window
  // gives TRUE, and a missing parent gives FALSE.
  while (w) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!IsChildStyle(w)) return TRUE;
    w = FindL(w->parent);
  }
  return FALSE;
}

BOOL IsIconic(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    Lock g(S().lock);
    if (!LiveOrFailL(hwnd, kRefuseDesktop)) return FALSE;
    // The window's top-level window is asked to come to the front on screen before the activation
    // moves.
    MirrorRaiseL(TopLevelL(hwnd));
  }
  ActivateWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  Lock g(S().lock);
  return S().foreground;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  HWND top;
  {
    Lock g(S().lock);
    old = S().active;
    // Activation works on the top-level window that holds hwnd; the desktop and foreign windows
    // are refused. The previously active window is returned.
    top = TopLevelL(hwnd);
    if (!LiveOrFailL(top, kRefuseDesktop | kRefuseForeign)) return nullptr;
    MirrorRaiseL(top);
  }
  Activate(top, top);
  return old;
}

HWND GetActiveWindow() {
  Lock g(S().lock);
  return S().active;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    Lock g(S().lock);
    old = S().focus;
    // A null hwnd just drops the focus. A disabled window is refused with a null result and no
    // error set.
    if (hwnd) {
      Window* w = LiveOrFailL(hwnd, kRefuseDesktop | kRefuseForeign);
      if (!w) return nullptr;
      if (w->style & WS_DISABLED) return nullptr;
    }
  }
  if (hwnd) {
    HWND top;
    bool needActivate;
    {
      Lock g(S().lock);
      top = TopLevelL(hwnd);
      needActivate = S().active != top;
    }
    // The top-level window is activated first, so its WM_ACTIVATE comes before the focus change.
    if (needActivate) Activate(top, top);
  }
  ChangeFocus(hwnd);
  return old;
}

HWND GetFocus() {
  Lock g(S().lock);
  return S().focus;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    Lock g(S().lock);
    if (!LiveL(hwnd)) return nullptr;
    old = S().capture;
    S().capture = hwnd;
  }
  // The window losing the capture gets WM_CAPTURECHANGED with the new one in lParam. Capturing the
  // same window again sends nothing.
  if (old && old != hwnd) Call(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    Lock g(S().lock);
    old = S().capture;
    S().capture = nullptr;
  }
  // Succeeds even when nothing had the capture.
  if (old) Call(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  Lock g(S().lock);
  return S().capture;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // When the state does not change, no WM_ENABLE is sent and the previous state is returned.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (!enable) {
    bool hadFocus;
    {
      Lock g(S().lock);
      // Disabling moves the focus off the window and its descendants.
      hadFocus = S().focus == hwnd || IsDescendantL(hwnd, S().focus);
    }
    if (hadFocus) ChangeFocus(nullptr);
  }
  Call(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}


namespace {

// The rectangle queries share their failures; the desktop's rectangle is the whole screen.
template <class OfWindow>
BOOL QueryRect(HWND hwnd, LPRECT rect, OfWindow ofWindow) {
  // The rectangle queries share their checks. A null output fails with ERROR_INVALID_PARAMETER and
  // a missing window with ERROR_INVALID_WINDOW_HANDLE.
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return FALSE;
  *rect = w->desktop ? RECT{0, 0, S().screen.cx, S().screen.cy} : ofWindow(w);
  return TRUE;
}

}  // namespace

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  return QueryRect(hwnd, rect, [](const Window* w) {
    // The client rectangle starts at 0,0 and has the client size.
    SIZE c = ClientSizeL(w);
    return RECT{0, 0, c.cx, c.cy};
  });
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) { return QueryRect(hwnd, rect, ScreenRectL); }

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // For example, WS_OVERLAPPEDWINDOW without a menu has a sizing frame of 8 and a caption of 23,
  // so the client rectangle 0,0,800,600 becomes -8,-31,808,608.
  RECT in = FrameInsets(style, exStyle, menu != FALSE);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool show = false, hide = false, wasVisible, child, foreign;
  // As on Windows, a sizable or overlapped top-level window is held to its maximum tracking size,
  // which its procedure may lower (WM_GETMINMAXINFO; by default the desktop and the frame): no caller
  // makes it larger than what the desktop (and the device drawing into it) can take.
  if (!(flags & SWP_NOSIZE)) {
    bool tracked = false;
    {
      Lock g(S().lock);
      const Window* w = LiveOrFailL(hwnd, kRefuseDesktop);
      if (!w) return FALSE;
      // Only our own windows are limited: those with a sizing frame, and overlapped ones (neither
      // popup nor child).
      tracked = !w->foreign && ((w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD)));
    }
    if (tracked) {
      MINMAXINFO mmi{};
      mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
      mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
      Call(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      // A negative maximum leaves that dimension unlimited; the minimum tracking size is not
      // applied here.
      if (mmi.ptMaxTrackSize.x >= 0 && cx > mmi.ptMaxTrackSize.x) cx = mmi.ptMaxTrackSize.x;
      if (mmi.ptMaxTrackSize.y >= 0 && cy > mmi.ptMaxTrackSize.y) cy = mmi.ptMaxTrackSize.y;
    }
  }
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd, kRefuseDesktop);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = IsChildStyle(w);
    foreign = w->foreign;
    // insertAfter is used here only to set or clear WS_EX_TOPMOST on a top-level window.
    if (!(flags & SWP_NOZORDER) && !child) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    RECT r = w->rect;
    // Positions and sizes are held where window messages can carry them (16 bits), so that no
    // rectangle edge a caller asks for overflows when added up.
    x = std::clamp(x, -32768, 32767);
    y = std::clamp(y, -32768, 32767);
    cx = std::clamp(cx, 0, 32767);
    cy = std::clamp(cy, 0, 32767);
    if (!(flags & SWP_NOMOVE)) {
      LONG wdt = r.right - r.left, hgt = r.bottom - r.top;
      // A move keeps the current size, and a resize keeps the new top-left corner.
      r = RECT{x, y, x + wdt, y + hgt};
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rect = r;
    // A minimised or maximised window keeps its restore position while its current rectangle
    // changes.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = r;
    show = (flags & SWP_SHOWWINDOW) && !wasVisible;
    hide = (flags & SWP_HIDEWINDOW) && wasVisible;
  }
  if (show && !foreign) Call(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (hide && !foreign) Call(hwnd, WM_SHOWWINDOW, FALSE, 0);
  {
    Lock g(S().lock);
    if (Window* w = LiveL(hwnd)) {
      if (show) w->style |= WS_VISIBLE;
      if (hide) w->style &= ~WS_VISIBLE;
      MirrorShowL(w);
    }
  }
  NotifyGeometry(hwnd);
  if (hide) ActivateNextAfter(hwnd);
  // Unless SWP_NOACTIVATE is given, a visible top-level window is activated, even when it was
  // already visible.
  if (!(flags & SWP_NOACTIVATE) && !child && IsWindowVisible(hwnd)) ActivateWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Moves and resizes without changing the z-order or the activation. A false repaint adds
  // SWP_NOREDRAW.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

namespace {

// A placement the caller passes must say its own size; anything else is ERROR_INVALID_PARAMETER.
bool PlacementOk(const WINDOWPLACEMENT* wp) {
  // A null placement also fails with ERROR_INVALID_PARAMETER.
  if (wp && wp->length == sizeof(WINDOWPLACEMENT)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  if (!PlacementOk(wp)) return FALSE;
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return FALSE;
  wp->flags = 0;
  wp->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // Minimised and maximised positions are reported as -1,-1.
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  // While the window is minimised or maximised, its rectangle holds the iconic or maximised one,
  // so the restore position comes from normal.
  wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!PlacementOk(wp)) return FALSE;
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    // Only the normal position is taken here; the flags and the minimised and maximised positions
    // are ignored. A window in the normal state moves to it at once.
    w->normal = wp->rcNormalPosition;
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->rect = w->normal;
  }
  NotifyGeometry(hwnd);
  // showCmd is then applied, and a restore returns to the normal position just stored.
  ShowWindow(hwnd, static_cast<int>(wp->showCmd));
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Lock g(S().lock);
  // The rectangle and the erase flag are ignored and the whole window is marked. A null hwnd marks
  // every window of ours.
  if (!hwnd) {
    for (auto& [k, w] : S().windows)
      if (!w->foreign && !w->desktop) w->invalid = true;
    return TRUE;
  }
  Window* w = FindOrFailL(hwnd);
  if (!w) return FALSE;
  w->invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return FALSE;
  w->invalid = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    paint = w->invalid && !w->foreign && !w->desktop;
  }
  // WM_PAINT is sent directly, and only to a window that is invalid and visible all the way up its
  // chain of parents.
  if (paint && IsWindowVisible(hwnd)) Call(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HMENU CreateMenu() {
  Lock g(S().lock);
  // The counter is raised before use, so the first menu handle is nextMenu + 4.
  uintptr_t h = (S().nextMenu += 4);
  S().menus.insert(h);
  return reinterpret_cast<HMENU>(h);
}

HMENU GetMenu(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  if (!w) return nullptr;
  // A child's "menu" is its id.
  if (IsChildStyle(w)) return reinterpret_cast<HMENU>(w->id);
  return w->menu;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    Lock g(S().lock);
    Window* w = LiveL(hwnd);
    if (!w || IsChildStyle(w)) {
      SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only menus made by CreateMenu or given to CreateWindowExW are accepted; anything else fails
    // with ERROR_INVALID_MENU_HANDLE.
    if (menu && !S().menus.count(reinterpret_cast<uintptr_t>(menu))) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    w->menu = menu;
  }
  // Adding or removing a menu bar changes a top-level window's client height by kMenu, so the size
  // is reported again.
  NotifyGeometry(hwnd);
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  Lock g(S().lock);
  if (!menu || !S().menus.erase(reinterpret_cast<uintptr_t>(menu))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // Every top-level window that showed the destroyed menu loses it.
  for (auto& [k, w] : S().windows)
    if (!IsChildStyle(w.get()) && w->menu == menu) w->menu = nullptr;
  return TRUE;
}

// Any nonzero table counts as destroyed.
BOOL DestroyAcceleratorTable(HACCEL table) { return table ? TRUE : FALSE; }

// ---- Test configuration -------------------------------------------------------------------------

namespace plat {

HWND AddForeignWindow(const std::u16string& title, const std::u16string& className, bool iconic) {
  Lock g(S().lock);
  State& s = S();
  // Another program's window: no class and no procedure, overlapped and visible at 100,100 with a
  // size of 800 by 600.
  auto w = std::make_unique<Window>();
  HWND h = reinterpret_cast<HWND>(s.nextHandle);
  s.nextHandle += 4;
  w->handle = h;
  w->foreign = true;
  w->className = className;
  w->title = title;
  w->style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS;
  w->rect = RECT{100, 100, 900, 700};
  w->normal = w->rect;
  // An iconic one keeps 100,100,900,700 as its restore position.
  if (iconic) {
    w->style |= WS_MINIMIZE;
    w->rect = IconicRect();
  }
  PutWindowL(std::move(w));
  return h;
}

// Moves the activation off all of our windows and makes the foreign window the foreground one.
void SwitchToForeign(HWND foreign) { Activate(nullptr, foreign); }

BOOL SetWindowFullScreen(HWND hwnd, bool fullScreen) {
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd, kRefuseDesktop | kRefuseForeign);
    if (!w) return FALSE;
    if (IsChildStyle(w)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (w->fullScreen == fullScreen) return TRUE;
    if (fullScreen) {
      // A minimised or maximised window goes full screen from, and comes back to, its normal place.
      if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        w->rect = w->normal;
        MirrorShowL(w);
      }
      w->beforeFullScreen = w->rect;
      w->fullScreen = true;
      // Full screen covers the whole screen, with no frame insets.
      w->rect = RECT{0, 0, S().screen.cx, S().screen.cy};
    } else {
      w->fullScreen = false;
      // Leaving full screen returns to the saved rectangle and makes it the restore position too.
      w->rect = w->beforeFullScreen;
      w->normal = w->rect;
    }
    // The back end is told only for a window that has a counterpart on screen.
    if (NativeWindows* n = NativeL(); n && w->native) n->SetFullScreen(hwnd, fullScreen);
  }
  NotifyGeometry(hwnd);
  return TRUE;
}

bool IsWindowFullScreen(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  return w && w->fullScreen;
}

WindowInfo GetWindowInfo(HWND hwnd) {
  Lock g(S().lock);
  WindowInfo info{};
  Window* w = FindL(hwnd);
  // An unknown handle gives exists == false and every other field empty.
  if (!w) return info;
  info.exists = true;
  info.foreign = w->foreign;
  info.className = w->className;
  info.title = w->title;
  info.style = w->style;
  info.exStyle = w->exStyle;
  info.invalidated = w->invalid;
  return info;
}

}  // namespace plat
