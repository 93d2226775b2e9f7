// What the parts of the window stand-in share: the window table, the message queue, the input
// state and the desktop live in one process-wide State behind one guard. Helpers whose names end
// in L expect the guard held; the others take it themselves and never hold it while a window
// procedure runs (procedures re-enter the API).
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/winuser.h"
#include "platform/win32/winuser_backend.h"

namespace plat::wu {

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
  bool fullScreen = false;   // covers the desktop without a frame
  RECT beforeFullScreen{};   // the rectangle to go back to
  bool native = false;       // mirrored by the back end
  RECT nativeClient{};       // the client rectangle the back end was last told or reported
  DWORD nativeFrame = 0;     // the frame styles the back end was last told
  int nativeShow = SW_HIDE;  // the show state the back end was last told or reported
};

// A queued message; native ones came from the back end (their characters come as text).
struct Queued {
  MSG msg;
  bool native = false;
};

// The guard of the State. Windows, their procedures, the message pump and the cursor belong to the
// thread that runs the engine; no other thread of the engine (the HTTP worker, the sound card's
// callback) calls into windows. So the guard is no lock, and the input turn that pumps messages
// and reads the cursor every frame pays for none. The sanitizer build checks that every caller is
// on the thread that came first.
class StateGuard {
 public:
  void lock() {
#ifndef NDEBUG
    CheckThread();
#endif
  }
  void unlock() {}

 private:
  static void CheckThread();
};

struct State {
  StateGuard lock;
  std::map<uintptr_t, std::unique_ptr<Window>> windows;  // handle order = creation order
  std::map<ATOM, std::unique_ptr<WndClass>> classes;
  ATOM nextAtom = 0xC000;
  uintptr_t nextHandle = 0x10010;
  HWND desktop = nullptr;
  std::deque<Queued> queue;
  MSG lastRemoved{};  // the last message PeekMessage took out, for TranslateMessage
  bool lastRemovedNative = false;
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
  bool cursorHandleSet = false;  // SetCursor was called (a NULL shape hides the cursor then)
  BYTE keys[256] = {};
  std::set<uintptr_t> menus;
  uintptr_t nextMenu = 0x70010;
  std::map<std::u16string, uintptr_t> namedResources;
  uintptr_t nextNamedResource = 0x3F000;
  std::unique_ptr<NativeWindows> native;  // the real window system, when one runs
  bool nativeTried = false;
  // The window found last: the input turn asks for the same window every frame. Only FindL and
  // the table's writers (PutWindowL, EraseWindowL) touch it, so it never outlives its entry.
  uintptr_t foundHandle = 0;
  Window* found = nullptr;
};

// The state, built on first use and never destroyed; the input turn reaches it several times a
// frame, so after the first call it is one load.
State& MakeState();
extern State* g_state;
inline State& S() { return g_state ? *g_state : MakeState(); }
// The table's writers: a window in or out, and the last-found window forgotten with it.
void PutWindowL(std::unique_ptr<Window> w);
void EraseWindowL(HWND h);
using Lock = std::lock_guard<StateGuard>;

// ---- Lookups (winuser.cpp) ----
Window* FindL(HWND h);
// A window that can still take part (not being destroyed).
Window* LiveL(HWND h);
// The window a call works on; a missing one fails the call with ERROR_INVALID_WINDOW_HANDLE.
Window* FindOrFailL(HWND h);
// Windows a changing call refuses besides missing and dying ones.
enum Refuse : unsigned { kRefuseNone = 0, kRefuseDesktop = 1, kRefuseForeign = 2 };
// A live window a call may change; anything else fails the call with ERROR_INVALID_WINDOW_HANDLE.
Window* LiveOrFailL(HWND h, unsigned refuse = kRefuseNone);
// The class of a window, for the class-data calls: a missing window fails with ERROR_INVALID_WINDOW_HANDLE,
// one without a class of ours (the desktop, another program's) with ERROR_INVALID_INDEX.
WndClass* ClassOrFailL(HWND h);
inline bool IsChildStyle(const Window* w) { return (w->style & WS_CHILD) != 0; }
inline std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
bool SameName(const std::u16string& a, const std::u16string& b);
WndClass* FindClassL(LPCWSTR name);

// ---- Geometry (winuser.cpp) ----
// Inline: the input turn converts the cursor through them every frame.
inline RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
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
inline RECT InsetsOfL(const Window* w) {
  if (w->desktop || w->fullScreen || (w->style & WS_MINIMIZE)) return RECT{0, 0, 0, 0};
  return FrameInsets(w->style, w->exStyle, w->menu != nullptr && !IsChildStyle(w));
}
SIZE ClientSizeL(const Window* w);
// Screen position of the window's client origin.
POINT ChildClientOriginL(const Window* w);
// Inline for a top-level window: the input turn converts the cursor through it every frame.
inline POINT ClientOriginL(const Window* w) {
  if (IsChildStyle(w)) return ChildClientOriginL(w);
  const RECT in = InsetsOfL(w);
  return POINT{w->rect.left + in.left, w->rect.top + in.top};
}
RECT ScreenRectL(const Window* w);
// The window's client origin relative to its parent's client area (WM_MOVE's position).
POINT MoveOriginL(const Window* w);
HWND TopLevelL(HWND h);
bool IsDescendantL(HWND ancestor, HWND h);
RECT MaximizedRectL(const Window* w);
RECT IconicRect();
DWORD Now();

// ---- Procedures and activation (winuser.cpp) ----
// Calls the window's procedure without holding the lock (procedures re-enter the API).
LRESULT Call(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Sends WM_SIZE / WM_MOVE when the client size or position differ from what was last reported.
void NotifyGeometry(HWND h);
std::vector<HWND> OurTopLevelsL();
// Moves the activation. newActive is one of our top-level windows or NULL (another program,
// newForeground, is in front then).
void Activate(HWND newActive, HWND newForeground);
void ChangeFocus(HWND h);
// Another of our visible top-level windows to take the activation from `leaving`, or NULL.
HWND NextActiveL(HWND leaving);
void ActivateNextAfter(HWND leaving);
void ActivateWindow(HWND h);

// ---- The back end (winuser_native.cpp) ----
// The running back end, or nullptr.
inline NativeWindows* NativeL() { return S().native.get(); }
// The back end, started on first use when ENGINE_VIDEO chooses a window; nullptr otherwise.
NativeWindows* StartNative();
// The frame styles the back end mirrors (WS_CAPTION, WS_THICKFRAME).
inline DWORD FrameBits(DWORD style) { return style & (WS_CAPTION | WS_THICKFRAME); }
// Gives a new top-level window its counterpart on screen (starting the back end on first use).
void MakeNative(HWND h, bool defaultPosition);
// The mirror functions tell the back end what changed since it was last told or reported; the back
// end never calls the stand-in from them, so the lock may be held.
// The client rectangle and frame.
void MirrorGeometryL(Window* w);
// Shown or hidden, minimised or maximised.
void MirrorShowL(Window* w);
// SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED for a WS_MINIMIZE / WS_MAXIMIZE state.
inline int ShowCmdOf(DWORD state) {
  return state == WS_MINIMIZE ? SW_SHOWMINIMIZED : state == WS_MAXIMIZE ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
}
// Asks the window system to bring a window of ours to the front.
void MirrorRaiseL(HWND top);
// The cursor's visibility the back end shows: the display count and the shape.
void MirrorCursorL();

// ---- Queue (winuser_queue.cpp) ----
void RemoveQueuedL(HWND h);
char16_t CharOfKey(UINT vk, bool shift, bool caps, bool ctrl);

// ---- Input state (winuser_input.cpp) ----
void SetKeyL(UINT vk, bool down);
// Keeps the key table as Windows does when input messages are taken from the queue.
void TrackInputL(const MSG& m);
void ClampCursorL();

}  // namespace plat::wu
