// The window back end on SDL2: our top-level windows are SDL windows (made for OpenGL, so the
// Direct3D back end can draw into them), and SDL's window, keyboard and mouse events become the
// messages Windows would post or send.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "platform/text.h"
#include "platform/win32/sdl/sdl_keys.h"
#include "platform/win32/winuser_backend.h"

namespace plat::wu {
namespace {

using namespace plat::sdlwin;

// The visual of an SDL window is chosen when it is made: the OpenGL back end gets colour, depth and
// stencil as the Direct3D formats the engine asks for (X8R8G8B8 with D24S8) need them.
void AskForOpenGlVisual() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

class SdlWindows final : public NativeWindows {
 public:
  SdlWindows() {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(0, &r) == 0) desktop_ = SIZE{r.w, r.h};
    buttons_ = SDL_GetMouseState(nullptr, nullptr);
    SDL_StartTextInput();
  }

  ~SdlWindows() override {
    for (auto& [hwnd, window] : windows_) SDL_DestroyWindow(window);
    windows_.clear();
    SDL_StopTextInput();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void Create(HWND hwnd, const NativeWindowDesc& desc) override {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (desc.sizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!desc.caption) flags |= SDL_WINDOW_BORDERLESS;
    const int x = desc.client.left, y = desc.client.top;
    const int w = std::max<int>(desc.client.right - desc.client.left, 1);
    const int h = std::max<int>(desc.client.bottom - desc.client.top, 1);
    const std::string title = plat::Utf16ToUtf8(desc.title);
    SDL_Window* window = nullptr;
    if (openGl_) {
      window = SDL_CreateWindow(title.c_str(), x, y, w, h, flags | SDL_WINDOW_OPENGL);
      if (!window) {
        // A display without OpenGL still gets its windows and input; nothing can draw into them.
        std::fprintf(stderr, "video: no OpenGL on this display (%s); the window stays empty\n", SDL_GetError());
        openGl_ = false;
      }
    }
    if (!window) window = SDL_CreateWindow(title.c_str(), x, y, w, h, flags);
    if (!window) {
      std::fprintf(stderr, "video: cannot make a window (%s)\n", SDL_GetError());
      return;
    }
    windows_[hwnd] = window;
    byId_[SDL_GetWindowID(window)] = hwnd;
  }

  void Destroy(HWND hwnd) override {
    SDL_Window* window = Find(hwnd);
    if (!window) return;
    byId_.erase(SDL_GetWindowID(window));
    windows_.erase(hwnd);
    SDL_DestroyWindow(window);
  }

  void SetTitle(HWND hwnd, const std::u16string& title) override {
    if (SDL_Window* window = Find(hwnd)) SDL_SetWindowTitle(window, plat::Utf16ToUtf8(title).c_str());
  }

  void SetShown(HWND hwnd, bool visible, int showCmd) override {
    SDL_Window* window = Find(hwnd);
    if (!window) return;
    if (!visible) {
      SDL_HideWindow(window);
      return;
    }
    SDL_ShowWindow(window);
    if (showCmd == SW_SHOWMINIMIZED)
      SDL_MinimizeWindow(window);
    else if (showCmd == SW_SHOWMAXIMIZED)
      SDL_MaximizeWindow(window);
    else if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
      SDL_RestoreWindow(window);
  }

  void SetClientRect(HWND hwnd, const RECT& client) override {
    SDL_Window* window = Find(hwnd);
    if (!window) return;
    int x, y, w, h;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const int nw = std::max<int>(client.right - client.left, 1), nh = std::max<int>(client.bottom - client.top, 1);
    if (nw != w || nh != h) SDL_SetWindowSize(window, nw, nh);
    if (client.left != x || client.top != y) SDL_SetWindowPosition(window, client.left, client.top);
  }

  void SetFrame(HWND hwnd, bool caption, bool sizable) override {
    SDL_Window* window = Find(hwnd);
    if (!window) return;
    SDL_SetWindowBordered(window, caption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, sizable ? SDL_TRUE : SDL_FALSE);
  }

  void SetMinimumClientSize(HWND hwnd, SIZE size) override {
    if (SDL_Window* window = Find(hwnd)) SDL_SetWindowMinimumSize(window, size.cx, size.cy);
  }

  void SetFullScreen(HWND hwnd, bool fullScreen) override {
    if (SDL_Window* window = Find(hwnd))
      SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  void Raise(HWND hwnd) override {
    if (SDL_Window* window = Find(hwnd)) SDL_RaiseWindow(window);
  }

  void Pump() override {
    // A window procedure called from here may peek messages itself; the events already taken stay
    // in order only when that inner peek leaves SDL's queue alone.
    if (pumping_) return;
    pumping_ = true;
    SDL_PumpEvents();
    // Window, keyboard and mouse events in the order they came; other events (joysticks, audio
    // devices) stay in SDL's queue for whoever reads them.
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_MOUSEWHEEL) == 1) Handle(e);
    // Closing goes through WM_CLOSE, so the engine's script decides; SDL's own quit is not wanted.
    SDL_FlushEvent(SDL_QUIT);
    pumping_ = false;
  }

  void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  void WarpCursor(POINT screen) override { SDL_WarpMouseGlobal(screen.x, screen.y); }

  void ClipCursor(const RECT* screen) override {
    for (auto& [hwnd, window] : windows_) {
      if (!screen) {
        SDL_SetWindowMouseRect(window, nullptr);
        SDL_SetWindowMouseGrab(window, SDL_FALSE);
        continue;
      }
      // The clip holds the cursor inside the part of a window it covers; a window it does not
      // touch is left free.
      int x, y, w, h;
      SDL_GetWindowPosition(window, &x, &y);
      SDL_GetWindowSize(window, &w, &h);
      const int left = std::max<int>(screen->left, x), top = std::max<int>(screen->top, y);
      const int right = std::min<int>(screen->right, x + w), bottom = std::min<int>(screen->bottom, y + h);
      if (right <= left || bottom <= top) {
        SDL_SetWindowMouseRect(window, nullptr);
        SDL_SetWindowMouseGrab(window, SDL_FALSE);
        continue;
      }
      const bool whole = left == x && top == y && right == x + w && bottom == y + h;
      SDL_Rect r{left - x, top - y, right - left, bottom - top};
      SDL_SetWindowMouseRect(window, whole ? nullptr : &r);
      SDL_SetWindowMouseGrab(window, SDL_TRUE);
    }
  }

  bool CursorPos(POINT* screen) override {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *screen = POINT{x, y};
    return true;
  }

  SIZE DesktopSize() override { return desktop_; }

  void* Handle(HWND hwnd) override { return Find(hwnd); }

 private:
  SDL_Window* Find(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  HWND Owner(Uint32 windowId) const {
    auto it = byId_.find(windowId);
    return it == byId_.end() ? nullptr : it->second;
  }

  void ReportClientRect(HWND hwnd, SDL_Window* window) {
    int x, y, w, h;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    NativeClientRect(hwnd, RECT{x, y, x + w, y + h});
  }

  // Screen position of a point in a window's client area.
  static POINT ToScreen(SDL_Window* window, int x, int y) {
    int wx, wy;
    SDL_GetWindowPosition(window, &wx, &wy);
    return POINT{wx + x, wy + y};
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_WINDOWEVENT: OnWindow(e.window); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: OnKey(e.key); break;
      case SDL_TEXTINPUT: OnText(e.text); break;
      case SDL_MOUSEMOTION: OnMotion(e.motion); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: OnButton(e.button); break;
      case SDL_MOUSEWHEEL: OnWheel(e.wheel); break;
      default: break;
    }
  }

  void OnWindow(const SDL_WindowEvent& e) {
    HWND hwnd = Owner(e.windowID);
    SDL_Window* window = Find(hwnd);
    if (!window) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE: NativePost(hwnd, WM_CLOSE, 0, 0); break;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) ReportClientRect(hwnd, window);
        break;
      case SDL_WINDOWEVENT_MINIMIZED: NativeShowState(hwnd, SW_MINIMIZE); break;
      case SDL_WINDOWEVENT_MAXIMIZED: NativeShowState(hwnd, SW_SHOWMAXIMIZED); break;
      case SDL_WINDOWEVENT_RESTORED: NativeShowState(hwnd, SW_RESTORE); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: NativeFocus(hwnd, true); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: NativeFocus(hwnd, false); break;
      default: break;
    }
  }

  // Keys go to the window SDL says has the keyboard; with none yet (the focus is still on its
  // way), to the window we made last that is shown.
  HWND KeyWindow(Uint32 windowId) const {
    if (HWND hwnd = Owner(windowId)) return hwnd;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if (SDL_GetWindowFlags(it->second) & SDL_WINDOW_SHOWN) return it->first;
    return nullptr;
  }

  void OnKey(const SDL_KeyboardEvent& e) {
    HWND hwnd = KeyWindow(e.windowID);
    if (!hwnd) return;
    const bool numLock = (e.keysym.mod & KMOD_NUM) != 0;
    WinKey key = KeyOf(e.keysym.scancode, e.keysym.sym, numLock);
    if (!key.vk) return;
    const bool down = e.state == SDL_PRESSED;
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    const UINT msg = KeyMessage(down, key.vk, alt, ctrl);
    const LPARAM lp = KeyLParam(key, msg, down && e.repeat != 0, alt);
    if (down) lastKeyDown_ = lp;
    NativePost(NativeKeyTarget(hwnd), msg, key.vk, lp);
  }

  void OnText(const SDL_TextInputEvent& e) {
    HWND hwnd = KeyWindow(e.windowID);
    if (!hwnd) return;
    const Uint16 mod = Uint16(SDL_GetModState());
    // Alt with a character is a menu key on Windows; Ctrl+Alt is AltGr and types.
    const UINT msg = ((mod & KMOD_ALT) && !(mod & KMOD_CTRL)) ? WM_SYSCHAR : WM_CHAR;
    // One message per UTF-16 unit, as Windows sends the two halves of a surrogate pair.
    const std::u16string units = plat::Utf8ToUtf16(e.text);
    HWND target = NativeKeyTarget(hwnd);
    for (char16_t u : units) NativePost(target, msg, WPARAM(u), lastKeyDown_ & ~(LPARAM(1) << 31));
  }

  void OnMotion(const SDL_MouseMotionEvent& e) {
    HWND hwnd = Owner(e.windowID);
    SDL_Window* window = Find(hwnd);
    if (!window || e.which == SDL_TOUCH_MOUSEID) return;
    NativeCursor(ToScreen(window, e.x, e.y));
    NativeSetCursorQuery(hwnd, WM_MOUSEMOVE);
    NativePost(hwnd, WM_MOUSEMOVE, MouseKeys(buttons_, Uint16(SDL_GetModState())), MAKELPARAM(e.x, e.y));
  }

  void OnButton(const SDL_MouseButtonEvent& e) {
    HWND hwnd = Owner(e.windowID);
    SDL_Window* window = Find(hwnd);
    if (!window || e.which == SDL_TOUCH_MOUSEID) return;
    const bool down = e.state == SDL_PRESSED;
    if (down)
      buttons_ |= SDL_BUTTON(e.button);
    else
      buttons_ &= ~SDL_BUTTON(e.button);
    // A second click in quick succession is a double click for classes that ask for them.
    const bool dbl = down && e.clicks >= 2 && e.clicks % 2 == 0 && NativeWantsDoubleClicks(hwnd);
    UINT msg;
    WPARAM extra = 0;
    switch (e.button) {
      case SDL_BUTTON_LEFT: msg = dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
      case SDL_BUTTON_RIGHT: msg = dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
      case SDL_BUTTON_MIDDLE: msg = dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
      case SDL_BUTTON_X1:
      case SDL_BUTTON_X2:
        msg = dbl ? WM_XBUTTONDBLCLK : down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
        extra = e.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
        break;
      default: return;
    }
    NativeCursor(ToScreen(window, e.x, e.y));
    const WORD keys = MouseKeys(buttons_, Uint16(SDL_GetModState()));
    NativePost(hwnd, msg, MAKEWPARAM(keys, extra), MAKELPARAM(e.x, e.y));
  }

  void OnWheel(const SDL_MouseWheelEvent& e) {
    HWND hwnd = Owner(e.windowID);
    SDL_Window* window = Find(hwnd);
    if (!window || e.which == SDL_TOUCH_MOUSEID) return;
    const int flip = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // Wheel messages carry the cursor's screen position; a notch is WHEEL_DELTA.
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    const POINT p = ToScreen(window, mx, my);
    const WORD keys = MouseKeys(buttons_, Uint16(SDL_GetModState()));
    if (e.y != 0)
      NativePost(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, WORD(short(e.y * flip * WHEEL_DELTA))), MAKELPARAM(p.x, p.y));
    if (e.x != 0)
      NativePost(hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(keys, WORD(short(e.x * flip * WHEEL_DELTA))), MAKELPARAM(p.x, p.y));
  }

  std::map<HWND, SDL_Window*> windows_;
  std::map<Uint32, HWND> byId_;
  SIZE desktop_{0, 0};
  Uint32 buttons_ = 0;
  LPARAM lastKeyDown_ = 1;
  bool openGl_ = true;
  bool pumping_ = false;
};

}  // namespace

std::unique_ptr<NativeWindows> CreateSdlWindows() {
  // Ctrl+C in the terminal ends the engine as before; SDL would turn it into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video: no window system (%s); nothing is shown\n", SDL_GetError());
    return nullptr;
  }
  AskForOpenGlVisual();
  return std::make_unique<SdlWindows>();
}

}  // namespace plat::wu
