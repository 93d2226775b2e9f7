#include "win32/winuser.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "clock.h"
#include "journal.h"
#include "text.h"
#include "win32/last_error.h"

namespace {

// Frame metrics of the headless desktop; AdjustWindowRectEx and the client rectangles use them.
constexpr int kCaption = 23;
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kSizeFrame = 8;
constexpr int kMenu = 20;
constexpr int kEdge = 2;
constexpr int kScroll = 17;
constexpr size_t kQueueLimit = 10000;
constexpr LONG kIconicPos = -32000;

struct WndClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCWSTR menuName = nullptr;  // integer resource ids only; names are kept in menuText
  std::u16string menuText;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  bool foreign = false;
  bool desktop = false;
  WndClass* cls = nullptr;  // null for foreign windows and the desktop
  std::u16string className;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // parent of a child, owner of a top-level window
  HMENU menu = nullptr;   // top-level windows; a child's "menu" is its id
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  RECT rect{};    // current window rectangle, in the parent's client coordinates (screen for top level)
  RECT normal{};  // restored rectangle
  bool invalid = false;
  bool destroying = false;
  bool reported = false;  // a WM_SIZE / WM_MOVE has been sent
  SIZE lastClient{};
  POINT lastOrigin{};
};

struct State {
  std::recursive_mutex lock;
  std::map<uintptr_t, std::unique_ptr<Window>> windows;  // handle order = creation order
  std::map<ATOM, std::unique_ptr<WndClass>> classes;
  ATOM nextAtom = 0xC000;
  uintptr_t nextHandle = 0x10010;
  HWND desktop = nullptr;
  std::deque<MSG> queue;
  bool quit = false;
  int quitCode = 0;
  DWORD lastMessageTime = 0;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  SIZE screen{1920, 1080};
  bool remote = false;
  POINT cursor{960, 540};
  RECT clip{0, 0, 1920, 1080};
  int showCount = 0;
  HCURSOR cursorHandle = nullptr;
  BYTE keys[256] = {};
  std::set<uintptr_t> menus;
  uintptr_t nextMenu = 0x70010;
  std::map<std::u16string, uintptr_t> namedResources;
  uintptr_t nextNamedResource = 0x3F000;
};

State& S() {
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
  return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

Window* FindL(HWND h) {
  State& s = S();
  auto it = s.windows.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.windows.end()) return nullptr;
  return it->second.get();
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

// Windows a changing call refuses besides missing and dying ones.
enum Refuse : unsigned { kRefuseNone = 0, kRefuseDesktop = 1, kRefuseForeign = 2 };

// A live window a call may change; anything else fails the call with ERROR_INVALID_WINDOW_HANDLE.
Window* LiveOrFailL(HWND h, unsigned refuse = kRefuseNone) {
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

bool IsChildStyle(const Window* w) { return (w->style & WS_CHILD) != 0; }

std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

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

RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  int side = 0;
  if (style & WS_THICKFRAME)
    side = kSizeFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    side = kDlgFrame;
  else if (style & WS_BORDER)
    side = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) side += kEdge;
  RECT r{side, side, side, side};
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
  if (menu) r.top += kMenu;
  return r;
}

RECT InsetsOfL(const Window* w) {
  if (w->desktop || (w->style & WS_MINIMIZE)) return RECT{0, 0, 0, 0};
  return FrameInsets(w->style, w->exStyle, w->menu != nullptr && !IsChildStyle(w));
}

SIZE ClientSizeL(const Window* w) {
  if (w->style & WS_MINIMIZE) return SIZE{0, 0};
  RECT in = InsetsOfL(w);
  LONG cx = (w->rect.right - w->rect.left) - in.left - in.right;
  LONG cy = (w->rect.bottom - w->rect.top) - in.top - in.bottom;
  return SIZE{std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

// Screen position of the window's client origin.
POINT ClientOriginL(const Window* w) {
  RECT in = InsetsOfL(w);
  POINT p{w->rect.left + in.left, w->rect.top + in.top};
  if (IsChildStyle(w)) {
    if (Window* parent = FindL(w->parent)) {
      POINT o = ClientOriginL(parent);
      p.x += o.x;
      p.y += o.y;
    }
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

void RemoveQueuedL(HWND h) {
  auto& q = S().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [h](const MSG& m) { return m.hwnd == h; }), q.end());
}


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
  c->clsExtra = std::max(wc.cbClsExtra, 0);
  c->wndExtra = std::max(wc.cbWndExtra, 0);
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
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

void FillClassEx(const WndClass* c, WNDCLASSEXW* wc) {
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = c->menuName ? c->menuName : (c->menuText.empty() ? nullptr : c->menuText.c_str());
  wc->lpszClassName = c->name.c_str();
  wc->hIconSm = c->iconSm;
}

char16_t CharOfKey(UINT vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return char16_t(vk - 'A' + 1);
    bool upper = shift != caps;
    return upper ? char16_t(vk) : char16_t(vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : char16_t(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return char16_t('0' + (vk - VK_NUMPAD0));
  struct Oem {
    UINT vk;
    char16_t plain, shifted;
  };
  static const Oem oem[] = {{VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'},
                            {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
                            {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},    {VK_OEM_5, u'\\', u'|'},
                            {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'}};
  for (const Oem& o : oem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    default: return 0;
  }
}

void SetKeyL(UINT vk, bool down) {
  BYTE* keys = S().keys;
  vk &= 0xFF;
  if (down) {
    if (!(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // the toggle flips on each new press
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= static_cast<BYTE>(~0x80);
  }
  auto both = [&](UINT generic, UINT left, UINT right) {
    if (vk == left || vk == right) {
      bool any = (keys[left] & 0x80) || (keys[right] & 0x80);
      keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | (any ? 0x80 : 0));
    }
  };
  both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  both(VK_MENU, VK_LMENU, VK_RMENU);
}

// Keeps the key table as Windows does when input messages are taken from the queue.
void TrackInputL(const MSG& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: SetKeyL(static_cast<UINT>(m.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: SetKeyL(static_cast<UINT>(m.wParam), false); break;
    case WM_LBUTTONDOWN: SetKeyL(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKeyL(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKeyL(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKeyL(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKeyL(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKeyL(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      SetKeyL(GET_XBUTTON_WPARAM(m.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, m.message == WM_XBUTTONDOWN);
      break;
    default: break;
  }
}

void ClampCursorL() {
  State& s = S();
  s.cursor.x = std::clamp<LONG>(s.cursor.x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
  s.cursor.y = std::clamp<LONG>(s.cursor.y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
}

uintptr_t ResourceHandle(uintptr_t base, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return base + reinterpret_cast<uintptr_t>(name);
  Lock g(S().lock);
  State& s = S();
  std::u16string key = Str(name);
  for (auto& c : key) c = plat::WFoldChar(c);
  key = std::u16string(1, char16_t(base >> 16)) + key;
  auto it = s.namedResources.find(key);
  if (it != s.namedResources.end()) return it->second;
  uintptr_t h = (s.nextNamedResource += 4);
  s.namedResources[key] = h;
  return h;
}

}  // namespace

// ---- Classes ------------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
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
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*wc);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  Lock g(S().lock);
  WndClass* c = FindClassL(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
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
  return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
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
  size_t n = std::min<size_t>(w->className.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(w->className.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  Lock g(S().lock);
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
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return old;
}

// ---- Windows ------------------------------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND h;
  DWORD showBits = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  bool child = (style & WS_CHILD) != 0;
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
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (child && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (parent && !LiveOrFailL(parent)) return nullptr;
    if (parent == s.desktop && !child) parent = nullptr;
    auto w = std::make_unique<Window>();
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
    if (child) {
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (menu) {
      w->menu = menu;
      s.menus.insert(reinterpret_cast<uintptr_t>(menu));
    }
    w->instance = instance;
    w->proc = c->proc;
    w->extra.assign(static_cast<size_t>(c->wndExtra), 0);
    bool overlapped = !child && !(style & WS_POPUP);
    if (x == CW_USEDEFAULT) {
      x = overlapped ? 64 : 0;
      y = overlapped ? 64 : 0;
    }
    if (width == CW_USEDEFAULT) {
      width = overlapped ? s.screen.cx * 3 / 4 : 0;
      height = overlapped ? s.screen.cy * 3 / 4 : 0;
    }
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal = w->rect;
    c->windows++;
    clsName = c->name;
    s.windows[reinterpret_cast<uintptr_t>(h)] = std::move(w);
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
  if (Call(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;  // the procedure destroyed it
  NotifyGeometry(h);
  if (showBits & WS_VISIBLE) {
    int cmd = (showBits & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (showBits & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    if (exStyle & WS_EX_NOACTIVATE) cmd = SW_SHOWNA;
    ShowWindow(h, cmd);
  }
  return IsWindow(h) ? h : nullptr;
}

HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

namespace {

// WM_DESTROY to the window, then to its children, depth first.
void SendDestroyTree(HWND h) {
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
  s.windows.erase(reinterpret_cast<uintptr_t>(h));
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  std::string title;
  {
    Lock g(S().lock);
    Window* w = FindL(hwnd);
    if (!w || w->desktop) {
      SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->destroying) return TRUE;  // already on its way
    if (w->foreign) {
      ForgetTreeL(hwnd);
      return TRUE;
    }
    w->destroying = true;
    title = plat::Utf16ToUtf8(w->title);
    if (!IsChildStyle(w))
      for (auto& [k, o] : S().windows)
        if (o->parent == hwnd && !IsChildStyle(o.get()) && !o->destroying) owned.push_back(o->handle);
  }
  // Owned windows go first, as Windows destroys them before their owner.
  for (HWND o : owned) DestroyWindow(o);
  plat::Journal("win:DestroyWindow %s", title.c_str());
  {
    Lock g(S().lock);
    if (Window* w = FindL(hwnd)) w->style &= ~WS_VISIBLE;
  }
  // The activation and focus move away before WM_DESTROY, as when Windows hides the window.
  {
    bool active;
    {
      Lock g(S().lock);
      active = S().active == hwnd;
    }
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
    if (inside) ChangeFocus(nullptr);
  }
  SendDestroyTree(hwnd);
  {
    Lock g(S().lock);
    ForgetTreeL(hwnd);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Lock g(S().lock);
  return FindL(hwnd) != nullptr;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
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
      return TRUE;
    }
    case WM_GETTEXT: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buf || wParam == 0) return 0;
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
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hwnd);
      return 0;
    case WM_SETCURSOR:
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
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_ERASEBKGND: {
      Lock g(S().lock);
      Window* w = FindL(hwnd);
      return (w && w->cls && w->cls->background) ? 1 : 0;
    }
    case WM_NCCREATE:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default:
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
      if (!IsChildStyle(w)) w->parent = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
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

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

HWND GetParent(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindOrFailL(hwnd);
  if (!w) return nullptr;
  if (IsChildStyle(w)) return w->parent;
  return (w->style & WS_POPUP) ? w->parent : nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Lock g(S().lock);
  return IsDescendantL(parent, hwnd) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  Lock g(S().lock);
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
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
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
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  text[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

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
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  if (child) {
    newState = state;
    act = Act::none;
  }
  if (visible && !wasVisible && !foreign) Call(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (!visible && wasVisible && !foreign) Call(hwnd, WM_SHOWWINDOW, FALSE, 0);
  {
    Lock g(S().lock);
    Window* w = LiveL(hwnd);
    if (!w) return wasVisible;
    if (visible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    if (newState != state) {
      if (state == 0) w->normal = w->rect;
      w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | newState;
      if (newState == WS_MINIMIZE)
        w->rect = IconicRect();
      else if (newState == WS_MAXIMIZE)
        w->rect = MaximizedRectL(w);
      else
        w->rect = w->normal;
    }
  }
  if (!foreign) NotifyGeometry(hwnd);
  if (act == Act::activate && visible) {
    ActivateWindow(hwnd);
  } else if (act == Act::next) {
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
    top = TopLevelL(hwnd);
    if (!LiveOrFailL(top, kRefuseDesktop | kRefuseForeign)) return nullptr;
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

HWND GetDesktopWindow() { return S().desktop; }

namespace {

// The rectangle queries share their failures; the desktop's rectangle is the whole screen.
template <class OfWindow>
BOOL QueryRect(HWND hwnd, LPRECT rect, OfWindow ofWindow) {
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
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd, kRefuseDesktop);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = IsChildStyle(w);
    foreign = w->foreign;
    if (!(flags & SWP_NOZORDER) && !child) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      LONG wdt = r.right - r.left, hgt = r.bottom - r.top;
      r = RECT{x, y, x + wdt, y + hgt};
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    w->rect = r;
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
    }
  }
  NotifyGeometry(hwnd);
  if (hide) ActivateNextAfter(hwnd);
  if (!(flags & SWP_NOACTIVATE) && !child && IsWindowVisible(hwnd)) ActivateWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

namespace {

// A placement the caller passes must say its own size; anything else is ERROR_INVALID_PARAMETER.
bool PlacementOk(const WINDOWPLACEMENT* wp) {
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
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!PlacementOk(wp)) return FALSE;
  {
    Lock g(S().lock);
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    w->normal = wp->rcNormalPosition;
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->rect = w->normal;
  }
  NotifyGeometry(hwnd);
  ShowWindow(hwnd, static_cast<int>(wp->showCmd));
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Lock g(S().lock);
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
  if (paint && IsWindowVisible(hwnd)) Call(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HMENU CreateMenu() {
  Lock g(S().lock);
  uintptr_t h = (S().nextMenu += 4);
  S().menus.insert(h);
  return reinterpret_cast<HMENU>(h);
}

HMENU GetMenu(HWND hwnd) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  if (!w) return nullptr;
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
    if (menu && !S().menus.count(reinterpret_cast<uintptr_t>(menu))) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    w->menu = menu;
  }
  NotifyGeometry(hwnd);
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  Lock g(S().lock);
  if (!menu || !S().menus.erase(reinterpret_cast<uintptr_t>(menu))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  for (auto& [k, w] : S().windows)
    if (!IsChildStyle(w.get()) && w->menu == menu) w->menu = nullptr;
  return TRUE;
}

BOOL DestroyAcceleratorTable(HACCEL table) { return table ? TRUE : FALSE; }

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

BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }
BOOL DestroyCursor(HCURSOR cursor) { return cursor ? TRUE : FALSE; }

HGDIOBJ GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > DEFAULT_GUI_FONT || index == 9) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x50000 + index));
}

BOOL DeleteObject(HGDIOBJ object) { return object ? TRUE : FALSE; }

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
HMONITOR PrimaryMonitor() { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x60001)); }

HMONITOR MonitorForRect(const RECT& r, DWORD flags) {
  SIZE d;
  {
    Lock g(S().lock);
    d = S().screen;
  }
  bool touches = r.left < d.cx && r.right > 0 && r.top < d.cy && r.bottom > 0;
  if (!touches && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return PrimaryMonitor();
}
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
  return MonitorForRect(r, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return MonitorForRect(RECT{pt.x, pt.y, pt.x + 1, pt.y + 1}, flags); }

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return flags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
  return MonitorForRect(*rect, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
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
  info->rcWork = info->rcMonitor;
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    const char16_t name[] = u"\\\\.\\DISPLAY1";
    std::copy(std::begin(name), std::end(name), ex->szDevice);
  }
  return TRUE;
}

// ---- Messages -----------------------------------------------------------------------------------

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Lock g(S().lock);
  State& s = S();
  if (hwnd) {
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    if (w->foreign || w->desktop) return TRUE;  // another program's queue
  }
  if (s.queue.size() >= kQueueLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  m.pt = s.cursor;
  s.queue.push_back(m);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Lock g(S().lock);
  S().quit = true;
  S().quitCode = exitCode;
  plat::Journal("win:PostQuitMessage %d", exitCode);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Call(hwnd, msg, wParam, lParam);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  State& s = S();
  bool all = filterMin == 0 && filterMax == 0;
  auto inRange = [&](UINT m) { return all || (m >= filterMin && m <= filterMax); };
  auto forWindow = [&](HWND target) {
    if (!hwnd) return true;
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return target == nullptr;
    return target == hwnd;
  };
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!inRange(it->message) || !forWindow(it->hwnd)) continue;
    *msg = *it;
    if (removeFlags & PM_REMOVE) {
      s.queue.erase(it);
      TrackInputL(*msg);
    }
    s.lastMessageTime = msg->time;
    return TRUE;
  }
  if (s.quit && inRange(WM_QUIT) && (!hwnd || hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(s.quitCode);
    msg->time = Now();
    msg->pt = s.cursor;
    if (removeFlags & PM_REMOVE) s.quit = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  Lock g(S().lock);
  State& s = S();
  bool shift = (s.keys[VK_SHIFT] & 0x80) != 0;
  bool caps = (s.keys[VK_CAPITAL] & 0x01) != 0;
  bool ctrl = (s.keys[VK_CONTROL] & 0x80) != 0 && m == WM_KEYDOWN;
  char16_t c = CharOfKey(static_cast<UINT>(msg->wParam), shift, caps, ctrl);
  if (c) {
    MSG ch = *msg;
    ch.message = (m == WM_SYSKEYDOWN) ? WM_SYSCHAR : WM_CHAR;
    ch.wParam = c;
    s.queue.push_front(ch);
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, msg->message, msg->wParam, Now());
    return 0;
  }
  return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() {
  Lock g(S().lock);
  return S().lastMessageTime;
}

// ---- Keyboard state -----------------------------------------------------------------------------

SHORT GetKeyState(int vk) {
  Lock g(S().lock);
  BYTE k = S().keys[vk & 0xFF];
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  Lock g(S().lock);
  return static_cast<SHORT>((S().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  Lock g(S().lock);
  std::copy(std::begin(S().keys), std::end(S().keys), state);
  return TRUE;
}

// ---- Cursor -------------------------------------------------------------------------------------

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  *pt = S().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Lock g(S().lock);
  S().cursor = POINT{x, y};
  ClampCursorL();
  return TRUE;
}

namespace {

// Moves a point by the window's client origin: +1 from client to screen, -1 back.
BOOL ShiftByClientOrigin(HWND hwnd, LPPOINT pt, LONG sign) {
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  if (!w || !pt) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->desktop) return TRUE;
  POINT o = ClientOriginL(w);
  pt->x += sign * o.x;
  pt->y += sign * o.y;
  return TRUE;
}

}  // namespace

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, -1); }

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, 1); }

BOOL ClipCursor(const RECT* rect) {
  Lock g(S().lock);
  State& s = S();
  RECT desk{0, 0, s.screen.cx, s.screen.cy};
  if (!rect) {
    s.clip = desk;
  } else {
    RECT r{std::max(rect->left, desk.left), std::max(rect->top, desk.top), std::min(rect->right, desk.right),
           std::min(rect->bottom, desk.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    s.clip = r;
  }
  ClampCursorL();
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  *rect = S().clip;
  return TRUE;
}

int ShowCursor(BOOL show) {
  Lock g(S().lock);
  S().showCount += show ? 1 : -1;
  return S().showCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Lock g(S().lock);
  HCURSOR old = S().cursorHandle;
  S().cursorHandle = cursor;
  return old;
}

HCURSOR GetCursor() {
  Lock g(S().lock);
  return S().cursorHandle;
}

// ---- Test configuration -------------------------------------------------------------------------

namespace plat {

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

void SetRemoteSession(bool remote) {
  Lock g(S().lock);
  S().remote = remote;
}

HWND AddForeignWindow(const std::u16string& title, const std::u16string& className, bool iconic) {
  Lock g(S().lock);
  State& s = S();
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
  if (iconic) {
    w->style |= WS_MINIMIZE;
    w->rect = IconicRect();
  }
  s.windows[reinterpret_cast<uintptr_t>(h)] = std::move(w);
  return h;
}

void SwitchToForeign(HWND foreign) { Activate(nullptr, foreign); }

BOOL PostKey(HWND hwnd, UINT vk, bool down, bool alt) {
  bool wasDown;
  {
    Lock g(S().lock);
    wasDown = (S().keys[vk & 0xFF] & 0x80) != 0;
  }
  UINT scan = 0;
  DWORD lp = 1u | (scan << 16);
  if (alt) lp |= static_cast<DWORD>(KF_ALTDOWN) << 16;
  if (down && wasDown) lp |= static_cast<DWORD>(KF_REPEAT) << 16;
  if (!down) lp |= (static_cast<DWORD>(KF_REPEAT) | KF_UP) << 16;
  UINT msg = alt || vk == VK_MENU || vk == VK_F10 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  return PostMessageW(hwnd, msg, vk, static_cast<LPARAM>(lp));
}

BOOL PostMouse(HWND hwnd, UINT msg, int x, int y, int wheel) {
  POINT screen{x, y};
  if (!ClientToScreen(hwnd, &screen)) return FALSE;
  SetCursorPos(screen.x, screen.y);
  WORD keys = 0;
  {
    Lock g(S().lock);
    const BYTE* k = S().keys;
    if (k[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
    if (k[VK_XBUTTON1] & 0x80) keys |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) keys |= MK_XBUTTON2;
  }
  // The button of this message is part of the state it reports.
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: keys |= MK_LBUTTON; break;
    case WM_LBUTTONUP: keys &= static_cast<WORD>(~MK_LBUTTON); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: keys |= MK_RBUTTON; break;
    case WM_RBUTTONUP: keys &= static_cast<WORD>(~MK_RBUTTON); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: keys |= MK_MBUTTON; break;
    case WM_MBUTTONUP: keys &= static_cast<WORD>(~MK_MBUTTON); break;
    default: break;
  }
  if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) {
    POINT p;
    GetCursorPos(&p);
    return PostMessageW(hwnd, msg, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(wheel))), MAKELPARAM(p.x, p.y));
  }
  WPARAM wp = keys;
  if (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP || msg == WM_XBUTTONDBLCLK)
    wp = MAKEWPARAM(keys, wheel == 2 ? XBUTTON2 : XBUTTON1);
  return PostMessageW(hwnd, msg, wp, MAKELPARAM(x, y));
}

size_t QueuedMessageCount() {
  Lock g(S().lock);
  return S().queue.size();
}

int CursorShowCount() {
  Lock g(S().lock);
  return S().showCount;
}

WindowInfo GetWindowInfo(HWND hwnd) {
  Lock g(S().lock);
  WindowInfo info{};
  Window* w = FindL(hwnd);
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
