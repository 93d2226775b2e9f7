// The seam between the window stand-in and a real window system. The stand-in's window table stays
// the one truth the engine reads (rectangles, styles, activation, the queue); a back end mirrors our
// top-level windows on screen and hands what the user does back as the messages Windows would
// produce. Without a back end (ENGINE_VIDEO=null or offscreen) nothing here is called.
//
// The back end answers through the Native* functions below, and only from inside Pump, so no
// message reaches a window procedure behind the engine's back; from its other calls it never calls
// the stand-in, which may therefore hold its lock while it makes them.
#pragma once
#include <memory>
#include <string>

#include "platform/win32/winuser.h"

namespace plat::wu {

// What a new top-level window looks like on screen. Rectangles are the client area in screen
// coordinates (the back end draws the frame itself).
struct NativeWindowDesc {
  std::u16string title;
  RECT client{};
  bool caption = true;           // WS_CAPTION: a title bar
  bool sizable = true;           // WS_THICKFRAME: the user may resize it
};

class NativeWindows {
 public:
  virtual ~NativeWindows() = default;
  virtual void Create(HWND hwnd, const NativeWindowDesc& desc) = 0;
  virtual void Destroy(HWND hwnd) = 0;
  virtual void SetTitle(HWND hwnd, const std::u16string& title) = 0;
  // visible false hides; otherwise showCmd is SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or SW_SHOWNORMAL.
  virtual void SetShown(HWND hwnd, bool visible, int showCmd) = 0;
  virtual void SetClientRect(HWND hwnd, const RECT& client) = 0;
  virtual void SetFrame(HWND hwnd, bool caption, bool sizable) = 0;
  virtual void SetMinimumClientSize(HWND hwnd, SIZE size) = 0;
  // Full screen covers the desktop without a frame (the desktop's own mode stays).
  virtual void SetFullScreen(HWND hwnd, bool fullScreen) = 0;
  // Asks the window system to put the window in front with the keyboard focus.
  virtual void Raise(HWND hwnd) = 0;
  // Turns the window system's pending events into messages (through the Native* functions).
  virtual void Pump() = 0;
  // The cursor: shown or hidden, moved (screen coordinates), confined (nullptr: free).
  virtual void ShowCursor(bool visible) = 0;
  virtual void WarpCursor(POINT screen) = 0;
  virtual void ClipCursor(const RECT* screen) = 0;
  // The pointer's real position in screen coordinates; false when the window system cannot say.
  virtual bool CursorPos(POINT* screen) = 0;
  // The desktop's size, read once when the back end starts.
  virtual SIZE DesktopSize() = 0;
  // The window system's own handle of a window (an SDL_Window*), or nullptr.
  virtual void* Handle(HWND hwnd) = 0;
};

// Makes the SDL back end, or nullptr when SDL cannot open its video (no display).
std::unique_ptr<NativeWindows> CreateSdlWindows();

// Installs a back end in place of the one ENGINE_VIDEO would choose (tests); nullptr removes it.
// The old one is destroyed.
void SetNativeWindows(std::unique_ptr<NativeWindows> native);
// Destroys the running back end, if any (its windows go; the stand-in's stay); the next top-level
// window starts one again. Tests call it before their display goes away.
void ShutdownNativeWindows();

// ---- What the back end reports ----
// An input message for hwnd's queue. Mouse moves replace a move still waiting at the queue's end,
// as Windows keeps only the latest position. Key messages queued this way get their characters
// from the text the back end reports, so TranslateMessage adds control characters only.
void NativePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The user moved or sized the window: the client area's screen rectangle now.
void NativeClientRect(HWND hwnd, const RECT& client);
// The user minimised, maximised or restored the window (SW_MINIMIZE, SW_SHOWMAXIMIZED, SW_RESTORE).
void NativeShowState(HWND hwnd, int showCmd);
// The window got or lost the keyboard focus of the window system.
void NativeFocus(HWND hwnd, bool gained);
// The pointer is at this screen position (inside one of our windows).
void NativeCursor(POINT screen);
// Sends WM_SETCURSOR for the pointer over hwnd's client area, as Windows does before a mouse move.
void NativeSetCursorQuery(HWND hwnd, UINT mouseMsg);
// The window where keyboard input for hwnd goes: the focus window when it lies in hwnd, else hwnd.
HWND NativeKeyTarget(HWND hwnd);
// Whether the window's class asks for double-click messages (CS_DBLCLKS).
bool NativeWantsDoubleClicks(HWND hwnd);

}  // namespace plat::wu
