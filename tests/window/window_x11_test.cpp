// The window back end on a real X display: input made with XTest (and the window manager's close
// request sent as X does) reaches window procedures as the Windows messages with Windows' codes,
// and what the engine does to its window shows on the display.
//
// They drive the display's pointer and keyboard, so they run only where the suite is given a
// display of its own for them: ENGINE_WINDOW_TESTS=1 with DISPLAY set (.ci/run does so under
// xvfb-run); anywhere else they skip.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/dxut_engine.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "app/shell/app_main.h"
#include "platform/video.h"
#include "platform/win32/windows_lite.h"
#include "platform/win32/winuser_backend.h"

// X's headers define macros (None, Bool, Status) that clash with names above: they come last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

struct Rec {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Rec> g_seen;

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back(Rec{msg, wp, lp});
  if (msg == WM_CLOSE) return 0;  // the window stays, as the engine's does
  return DefWindowProcW(h, msg, wp, lp);
}

std::vector<Rec> Seen(UINT msg) {
  std::vector<Rec> out;
  for (const Rec& r : g_seen)
    if (r.msg == msg) out.push_back(r);
  return out;
}

class WindowX11 : public ::testing::Test {
 protected:
  Display* x_ = nullptr;        // ours, for XTest and the window manager's part
  Display* sdlX_ = nullptr;     // SDL's connection
  Window xwin_ = 0;
  SDL_Window* sdl_ = nullptr;
  HWND wnd_ = nullptr;

  void SetUp() override {
    const char* want = std::getenv("ENGINE_WINDOW_TESTS");
    if (!want || std::strcmp(want, "1") != 0 || !std::getenv("DISPLAY"))
      GTEST_SKIP() << "no display for window tests (ENGINE_WINDOW_TESTS=1 and DISPLAY)";
    // A busy server now and then refuses a connection; a few tries tell that from no server.
    for (int i = 0; i < 5 && !x_; ++i) x_ = XOpenDisplay(nullptr);
    if (!x_) GTEST_SKIP() << "cannot open the display";
    int ev, err, major, minor;
    if (!XTestQueryExtension(x_, &ev, &err, &major, &minor)) GTEST_SKIP() << "no XTest on this display";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    plat::video::SetMode(plat::video::Mode::Window);
  }

  void TearDown() override {
    if (wnd_ && IsWindow(wnd_)) DestroyWindow(wnd_);
    plat::wu::ShutdownNativeWindows();
    if (x_) XCloseDisplay(x_);
  }

  // A visible window with a 640 x 480 client area, made by `make` (our class by default), with
  // the keyboard focus and the pointer in it.
  void Open(std::function<HWND()> make = nullptr) {
    if (!make) {
      make = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = Proc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"X11Test";
        RegisterClassW(&wc);
        HWND h = CreateWindowW(u"X11Test", u"Window test", WS_OVERLAPPEDWINDOW, 60, 40, 656, 519, nullptr, nullptr,
                               nullptr, nullptr);
        ShowWindow(h, SW_SHOW);
        return h;
      };
    }
    wnd_ = make();
    ASSERT_NE(wnd_, nullptr);
    sdl_ = static_cast<SDL_Window*>(plat::video::NativeWindow(wnd_));
    ASSERT_NE(sdl_, nullptr) << "a display is there, so the window must be on it";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    xwin_ = info.info.x11.window;
    sdlX_ = info.info.x11.display;
    XSetInputFocus(x_, xwin_, RevertToParent, CurrentTime);
    MovePointer(320, 240);
    Pump([] { return false; }, 3);
    g_seen.clear();
  }

  // The client point (x, y) on the screen.
  POINT Screen(int x, int y) {
    Window child;
    int sx = 0, sy = 0;
    XTranslateCoordinates(x_, xwin_, DefaultRootWindow(x_), x, y, &sx, &sy, &child);
    return POINT{sx, sy};
  }
  void MovePointer(int x, int y) {
    POINT p = Screen(x, y);
    XTestFakeMotionEvent(x_, -1, p.x, p.y, CurrentTime);
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down ? True : False, CurrentTime);
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }

  // Takes the messages as the engine's turn does, until `done` says so. Both connections are
  // synchronised first, so what the server made of our requests has reached SDL; only where SDL
  // itself waits before it reports (focus changes) does the loop wait for the display.
  bool Pump(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
      XSync(x_, False);
      XSync(sdlX_, False);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      if (done()) return true;
      pollfd fd{ConnectionNumber(sdlX_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return done();
  }
  bool PumpFor(UINT msg, size_t count = 1) {
    return Pump([&] { return Seen(msg).size() >= count; });
  }
};

TEST_F(WindowX11, KeysArriveWithVirtualKeysScanCodesAndCharacters) {
  Open();
  Tap(XK_a);
  ASSERT_TRUE(PumpFor(WM_KEYUP));
  ASSERT_TRUE(PumpFor(WM_CHAR));
  auto down = Seen(WM_KEYDOWN), up = Seen(WM_KEYUP), chars = Seen(WM_CHAR);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].wp, WPARAM('A'));
  EXPECT_EQ(down[0].lp, LPARAM(0x001E0001));
  EXPECT_EQ(up[0].wp, WPARAM('A'));
  EXPECT_EQ(up[0].lp, LPARAM(0xC01E0001u));
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wp, WPARAM(u'a'));

  g_seen.clear();
  Key(XK_Shift_L, true);
  Tap(XK_b);
  Key(XK_Shift_L, false);
  Tap(XK_Return);
  Tap(XK_Right);
  Key(XK_Control_R, true);
  Key(XK_Control_R, false);
  ASSERT_TRUE(PumpFor(WM_KEYUP, 5));
  std::vector<std::string> got;
  for (const Rec& r : g_seen) {
    if (r.msg == WM_KEYDOWN)
      got.push_back("down " + std::to_string(r.wp) + ((r.lp >> 24) & 1 ? " ext" : ""));
    if (r.msg == WM_CHAR) got.push_back("char " + std::to_string(r.wp));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"down 16", "down 66", "char 66", "down 13", "char 13", "down 39 ext",
                                           "down 17 ext"}));
}

TEST_F(WindowX11, AltMakesSystemKeys) {
  Open();
  Key(XK_Alt_L, true);
  Tap(XK_x);
  Key(XK_Alt_L, false);
  ASSERT_TRUE(PumpFor(WM_SYSKEYUP, 2));
  auto sys = Seen(WM_SYSKEYDOWN);
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[0].wp, WPARAM(VK_MENU));
  EXPECT_EQ(sys[1].wp, WPARAM('X'));
  EXPECT_TRUE(sys[1].lp & (LPARAM(1) << 29));
  EXPECT_TRUE(Seen(WM_KEYDOWN).empty());
}

TEST_F(WindowX11, TextOutsideTheBasicPlaneComesAsTwoUtf16Units) {
  Open();
  // A key of the display is made to type U+1F600, as an input method or another layout would.
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(x_, &minCode, &maxCode);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(x_, KeyCode(maxCode), 1, &perCode);
  XFree(map);
  KeySym emoji = 0x1000000 + 0x1F600;
  XChangeKeyboardMapping(x_, maxCode, 1, &emoji, 1);
  XSync(x_, False);
  Pump([] { return false; }, 3);
  XTestFakeKeyEvent(x_, maxCode, True, CurrentTime);
  XTestFakeKeyEvent(x_, maxCode, False, CurrentTime);
  ASSERT_TRUE(PumpFor(WM_CHAR, 2));
  auto chars = Seen(WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wp, WPARAM(0xD83D));
  EXPECT_EQ(chars[1].wp, WPARAM(0xDE00));
}

TEST_F(WindowX11, MouseArrivesInClientCoordinatesWithButtonsAndWheel) {
  Open();
  MovePointer(30, 40);
  ASSERT_TRUE(Pump([] {
    auto m = Seen(WM_MOUSEMOVE);
    return !m.empty() && m.back().lp == MAKELPARAM(30, 40);
  }));
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  XTestFakeButtonEvent(x_, 3, True, CurrentTime);
  XTestFakeButtonEvent(x_, 3, False, CurrentTime);
  XTestFakeButtonEvent(x_, 4, True, CurrentTime);  // the wheel away from the user
  XTestFakeButtonEvent(x_, 4, False, CurrentTime);
  ASSERT_TRUE(PumpFor(WM_MOUSEWHEEL));
  auto ld = Seen(WM_LBUTTONDOWN), lu = Seen(WM_LBUTTONUP), rd = Seen(WM_RBUTTONDOWN), wheel = Seen(WM_MOUSEWHEEL);
  ASSERT_EQ(ld.size(), 1u);
  EXPECT_EQ(ld[0].wp, WPARAM(MK_LBUTTON));
  EXPECT_EQ(ld[0].lp, MAKELPARAM(30, 40));
  ASSERT_EQ(lu.size(), 1u);
  EXPECT_EQ(lu[0].wp, WPARAM(0));
  ASSERT_EQ(rd.size(), 1u);
  EXPECT_EQ(rd[0].wp, WPARAM(MK_RBUTTON));
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wp), WHEEL_DELTA);
  const POINT screen = Screen(30, 40);
  EXPECT_EQ(wheel[0].lp, MAKELPARAM(screen.x, screen.y));  // the wheel gives the screen position
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, screen.x);
  EXPECT_EQ(p.y, screen.y);
}

TEST_F(WindowX11, TheCloseButtonSendsWmClose) {
  Open();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xwin_;
  e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, xwin_, False, NoEventMask, &e);
  ASSERT_TRUE(PumpFor(WM_CLOSE));
  EXPECT_TRUE(IsWindow(wnd_));
}

TEST_F(WindowX11, FocusLeavingAndComingBackDeactivatesAndActivates) {
  Open();
  XSetInputFocus(x_, None, RevertToNone, CurrentTime);
  ASSERT_TRUE(PumpFor(WM_KILLFOCUS));
  ASSERT_EQ(Seen(WM_ACTIVATEAPP).size(), 1u);
  EXPECT_EQ(Seen(WM_ACTIVATEAPP)[0].wp, WPARAM(FALSE));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  XSetInputFocus(x_, xwin_, RevertToParent, CurrentTime);
  ASSERT_TRUE(PumpFor(WM_SETFOCUS));
  ASSERT_EQ(Seen(WM_ACTIVATEAPP).size(), 2u);
  EXPECT_EQ(Seen(WM_ACTIVATEAPP)[1].wp, WPARAM(TRUE));
  EXPECT_EQ(GetActiveWindow(), wnd_);
}

TEST_F(WindowX11, ResizingOnTheDisplayIsWmSize) {
  Open();
  XResizeWindow(x_, xwin_, 800, 600);
  ASSERT_TRUE(Pump([] {
    auto s = Seen(WM_SIZE);
    return !s.empty() && s.back().lp == MAKELPARAM(800, 600);
  }));
  RECT rc;
  GetClientRect(wnd_, &rc);
  EXPECT_EQ(rc.right, 800);
  EXPECT_EQ(rc.bottom, 600);
}

TEST_F(WindowX11, WhatTheEngineDoesShowsOnTheDisplay) {
  Open();
  SetWindowTextW(wnd_, u"Renamed \u00e9");
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_), "Renamed \xc3\xa9");
  SetWindowPos(wnd_, nullptr, 0, 0, 416, 339, SWP_NOMOVE | SWP_NOZORDER);
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  XWindowAttributes attr{};
  ASSERT_TRUE(Pump([&] {
    XGetWindowAttributes(x_, xwin_, &attr);
    return attr.width == 400 && attr.height == 300;
  }));

  ShowCursor(FALSE);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  ShowCursor(TRUE);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  const POINT target = Screen(50, 60);
  SetCursorPos(target.x, target.y);
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  ASSERT_TRUE(Pump([&] {
    XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == target.x && ry == target.y;
  }));

  RECT wr;
  GetWindowRect(wnd_, &wr);
  ClipCursor(&wr);
  EXPECT_TRUE(SDL_GetWindowMouseGrab(sdl_));
  ClipCursor(nullptr);
  EXPECT_FALSE(SDL_GetWindowMouseGrab(sdl_));

  ShowWindow(wnd_, SW_HIDE);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_HIDDEN);
  ShowWindow(wnd_, SW_SHOW);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_SHOWN);

  ASSERT_TRUE(plat::SetWindowFullScreen(wnd_, true));
  EXPECT_EQ(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
  const int screenW = DisplayWidth(x_, DefaultScreen(x_)), screenH = DisplayHeight(x_, DefaultScreen(x_));
  GetClientRect(wnd_, &wr);
  EXPECT_EQ(wr.right, screenW);
  EXPECT_EQ(wr.bottom, screenH);
  ASSERT_TRUE(plat::SetWindowFullScreen(wnd_, false));
  EXPECT_EQ(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(0));

  DestroyWindow(wnd_);
  EXPECT_EQ(plat::video::NativeWindow(wnd_), nullptr);
}

// The engine's own window procedure, as the framework creates it.
std::vector<std::string> g_keys, g_mouse;
void OnKeyboard(UINT key, bool down, bool alt) {
  g_keys.push_back(std::to_string(key) + (down ? " down" : " up") + (alt ? " alt" : ""));
}
void OnMouse(UINT msg, int wheel, int x, int y) {
  g_mouse.push_back(std::to_string(msg) + " " + std::to_string(wheel) + " " + std::to_string(x) + "," +
                    std::to_string(y));
}

TEST_F(WindowX11, TheEnginesWindowProcedureGetsKeysMouseAndClose) {
  Open([] {
    DXUTInit(false, true, false);
    DXUTSetCallbackKeyboard(OnKeyboard);
    DXUTSetCallbackMouse(OnMouse, true);
    if (FAILED(DXUTCreateWindow(u"engine window"))) return HWND(nullptr);
    ShowWindow(DXUTGetHWND(), SW_SHOW);
    return DXUTGetHWND();
  });
  Tap(XK_F5);
  MovePointer(12, 34);
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  ASSERT_TRUE(Pump([] { return g_keys.size() >= 2 && g_mouse.size() >= 2 && g_mouse.back().rfind("514 ", 0) == 0; }));
  EXPECT_EQ(g_keys, (std::vector<std::string>{"116 down", "116 up"}));
  EXPECT_NE(std::find(g_mouse.begin(), g_mouse.end(), "513 0 12,34"), g_mouse.end());
  EXPECT_EQ(g_mouse.back(), "514 0 12,34");

  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xwin_;
  e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  XSendEvent(x_, xwin_, False, NoEventMask, &e);
  ASSERT_TRUE(Pump([] { return IsExitRequested(); }));
  EXPECT_TRUE(IsWindow(DXUTGetHWND()));  // closing asks the script; the window stays
}

// The framework's dialogs take the window's real input: keys typed on the display edit a focused
// edit box (keys and their characters through the window procedure), and a real click presses a
// button, each raising its event.
std::vector<std::pair<UINT, int>> g_dialogEvents;
CDXUTDialog* g_dialog = nullptr;

LRESULT CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back(Rec{msg, wp, lp});
  if (g_dialog && g_dialog->MsgProc(h, msg, wp, lp)) return 0;
  if (msg == WM_CLOSE) return 0;
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(WindowX11, DialogsTakeRealKeysTextAndClicks) {
  CDXUTDialog dialog;
  dialog.SetCallback([](UINT event, int id, CDXUTControl*) { g_dialogEvents.push_back({event, id}); });
  dialog.SetSize(640, 480);
  CDXUTEditBox* edit = nullptr;
  ASSERT_EQ(dialog.AddEditBox(1, u"", 20, 20, 300, 40, false, &edit), S_OK);
  ASSERT_EQ(dialog.AddButton(2, u"OK", 20, 100, 120, 40), S_OK);
  g_dialog = &dialog;
  g_dialogEvents.clear();
  Open([] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DialogProc;
    wc.lpszClassName = u"X11DialogTest";
    RegisterClassW(&wc);
    HWND h = CreateWindowW(u"X11DialogTest", u"Dialog test", WS_OVERLAPPEDWINDOW, 60, 40, 656, 519, nullptr, nullptr,
                           nullptr, nullptr);
    ShowWindow(h, SW_SHOW);
    return h;
  });
  dialog.RequestFocus(edit);
  Tap(XK_h);
  Tap(XK_i);
  Key(XK_Shift_L, true);
  Tap(XK_1);
  Key(XK_Shift_L, false);
  ASSERT_TRUE(PumpFor(WM_CHAR, 3));
  Tap(XK_Return);
  ASSERT_TRUE(Pump([] { return !g_dialogEvents.empty() && g_dialogEvents.back().first == EVENT_EDITBOX_STRING; }));
  WCHAR text[32] = {};
  ASSERT_EQ(edit->GetTextCopy(text, 32), S_OK);
  EXPECT_EQ(std::u16string(text), u"hi!");

  g_dialogEvents.clear();
  MovePointer(60, 120);
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  ASSERT_TRUE(Pump([] {
    for (const auto& e : g_dialogEvents)
      if (e.first == EVENT_BUTTON_CLICKED && e.second == 2) return true;
    return false;
  }));
  g_dialog = nullptr;
  DestroyWindow(wnd_);
  wnd_ = nullptr;
  DXUTDeleteGlobalDialogResourceManager();
}

}  // namespace
