// The window stand-in with a window system behind it: what it mirrors to the back end, and what it
// makes of the back end's reports. A recording back end stands in for SDL, so no display is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/win32/windows_lite.h"
#include "platform/win32/winuser_backend.h"

namespace {

namespace wu = plat::wu;

// Formats a RECT as "left,top,right,bottom" for the recorded lines and for comparisons.
std::string R(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Writes every call into a list of lines; Pump posts what the test queued for it.
class RecordingNative : public wu::NativeWindows {
 public:
  // The fixture's list; each back-end call appends one line here.
  std::vector<std::string>* calls;
  // Messages the test has queued. Pump posts them.
  std::vector<MSG>* pending;
  // The pointer position that CursorPos reports. The test can move it between calls.
  POINT* pointer;
  SIZE desktop{1280, 1024};
  explicit RecordingNative(std::vector<std::string>* c, std::vector<MSG>* p, POINT* ptr)
      : calls(c), pending(p), pointer(ptr) {}
  // Windows this back end was asked to create. Handle answers only for these.
  std::vector<HWND> made;
  void Create(HWND hwnd, const wu::NativeWindowDesc& s) override {
    made.push_back(hwnd);
    calls->push_back("create " + plat::Utf16ToUtf8(s.title) + " " + R(s.client) + (s.caption ? " caption" : "") +
                     (s.sizable ? " sizable" : ""));
  }
  void Destroy(HWND) override { calls->push_back("destroy"); }
  void SetTitle(HWND, const std::u16string& t) override { calls->push_back("title " + plat::Utf16ToUtf8(t)); }
  void SetShown(HWND, bool visible, int cmd) override {
    calls->push_back(visible ? "show " + std::to_string(cmd) : "hide");
  }
  void SetClientRect(HWND, const RECT& r) override { calls->push_back("place " + R(r)); }
  void SetFrame(HWND, bool caption, bool sizable) override {
    calls->push_back(std::string("frame") + (caption ? " caption" : "") + (sizable ? " sizable" : ""));
  }
  void SetMinimumClientSize(HWND, SIZE s) override {
    calls->push_back("min " + std::to_string(s.cx) + "x" + std::to_string(s.cy));
  }
  void SetFullScreen(HWND, bool on) override { calls->push_back(on ? "fullscreen" : "windowed"); }
  void Raise(HWND) override { calls->push_back("raise"); }
  // Swapping empties the queue first, so each queued message is posted exactly once.
  void Pump() override {
    std::vector<MSG> now;
    now.swap(*pending);
    for (const MSG& m : now) wu::NativePost(m.hwnd, m.message, m.wParam, m.lParam);
  }
  void ShowCursor(bool visible) override { calls->push_back(visible ? "cursor shown" : "cursor hidden"); }
  void WarpCursor(POINT p) override {
    calls->push_back("warp " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void ClipCursor(const RECT* r) override { calls->push_back(r ? "clip " + R(*r) : "unclip"); }
  bool CursorPos(POINT* p) override {
    *p = *pointer;
    return true;
  }
  SIZE DesktopSize() override { return desktop; }
  void* Handle(HWND hwnd) override {
    if (std::find(made.begin(), made.end(), hwnd) == made.end()) return nullptr;
    // The handle is the HWND plus one, a value that tests can predict.
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(hwnd) + 1);
  }
};

struct Rec {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// Messages seen by Proc, in order. Proc is a plain function pointer, so it has nowhere else to
// keep them.
std::vector<Rec> g_seen;

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back(Rec{msg, wp, lp});
  if (msg == WM_GETMINMAXINFO) {
    // A 200 x 200 minimum window size. Less the frame, this is the 184 x 161 minimum client size
    // that the back end is sent.
    reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{200, 200};
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

class WinUserNative : public ::testing::Test {
 protected:
  std::vector<std::string> calls;
  std::vector<MSG> pending;
  POINT pointer{5, 6};
  HWND wnd = nullptr;

  void SetUp() override {
    // The back end must be in place before CreateWindowW, or the top-level window gets no
    // counterpart and its create call is not recorded.
    wu::SetNativeWindows(std::make_unique<RecordingNative>(&calls, &pending, &pointer));
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = u"NativeTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    wnd = CreateWindowW(u"NativeTest", u"Game", WS_OVERLAPPEDWINDOW, 100, 50, 656, 519, nullptr, nullptr, nullptr,
                        nullptr);
    ASSERT_NE(wnd, nullptr);
  }
  void TearDown() override { wu::SetNativeWindows(nullptr); }

  // Hands over the recorded calls and clears the list, so each check sees only what happened since
  // the last one.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  // Hands over the message IDs Proc saw and clears g_seen.
  std::vector<UINT> Seen() {
    std::vector<UINT> out;
    for (const Rec& r : g_seen) out.push_back(r.msg);
    g_seen.clear();
    return out;
  }
  // The message waits until the next Pump, which PeekMessageW triggers.
  void Queue(UINT msg, WPARAM wp, LPARAM lp) { pending.push_back(MSG{wnd, msg, wp, lp, 0, {}}); }
  // Every message the queue gives, after translation, as the engine's turn takes them.
  std::vector<Rec> Drain() {
    std::vector<Rec> out;
    MSG m;
    // TranslateMessage may post WM_CHAR messages, and the loop picks them up on its next turns.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      out.push_back(Rec{m.message, m.wParam, m.lParam});
      TranslateMessage(&m);
    }
    return out;
  }
};

TEST_F(WinUserNative, ATopLevelWindowGetsItsCounterpartWithClientAreaFrameAndMinimumSize) {
  // 656 x 519 with the overlapped frame (8 on each side, caption 23) is a 640 x 480 client area.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"create Game 108,81,748,561 caption sizable", "min 184x161"}));
  EXPECT_EQ(plat::video::NativeWindow(wnd), reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(wnd) + 1));
  // The desktop is the window system's.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  HWND child = CreateWindowW(u"NativeTest", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, wnd, nullptr, nullptr,
                             nullptr);
  ASSERT_NE(child, nullptr);
  // A child window gets no counterpart and makes no back-end calls.
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(plat::video::NativeWindow(child), nullptr);
}

TEST_F(WinUserNative, WhatTheEngineDoesToItsWindowIsMirroredOnce) {
  Calls();
  struct Case {
    const char* what;
    void (*act)(HWND);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"show", [](HWND h) { ShowWindow(h, SW_SHOW); }, {"show 1", "raise"}},
      {"title", [](HWND h) { SetWindowTextW(h, u"Renamed"); }, {"title Renamed"}},
      {"size", [](HWND h) { SetWindowPos(h, nullptr, 0, 0, 816, 639, SWP_NOMOVE | SWP_NOZORDER); },
       {"place 108,81,908,681"}},
      {"same size again", [](HWND h) { SetWindowPos(h, nullptr, 0, 0, 816, 639, SWP_NOMOVE | SWP_NOZORDER); }, {}},
      {"move", [](HWND h) { SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       {"place 8,31,808,631"}},
      {"minimise", [](HWND h) { ShowWindow(h, SW_MINIMIZE); }, {"show 2"}},
      {"restore", [](HWND h) { ShowWindow(h, SW_RESTORE); }, {"show 1", "raise"}},
      {"frame", [](HWND h) {
         // The new style only reaches the back end once SWP_FRAMECHANGED is applied. A popup has
         // no frame, so its client area becomes the whole 816 x 639 window at 0,0.
         SetWindowLongW(h, GWL_STYLE, WS_POPUP | WS_VISIBLE);
         SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
       },
       {"frame", "place 0,0,816,639"}},
      {"hide", [](HWND h) { ShowWindow(h, SW_HIDE); }, {"hide"}},
      {"destroy", [](HWND h) { DestroyWindow(h); }, {"destroy"}},
  };
  for (const Case& c : cases) {
    c.act(wnd);
    std::vector<std::string> got = Calls();
    // Activation asks the window system for the focus only where the engine asks for it.
    got.erase(std::remove(got.begin(), got.end(), "raise"), got.end());
    std::vector<std::string> want = c.expected;
    want.erase(std::remove(want.begin(), want.end(), "raise"), want.end());
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST_F(WinUserNative, ForegroundRequestsRaiseTheWindow) {
  ShowWindow(wnd, SW_SHOW);
  Calls();
  SetForegroundWindow(wnd);
  // Only a raise is sent; the show state and placement are already mirrored.
  EXPECT_EQ(Calls(), std::vector<std::string>{"raise"});
}

TEST_F(WinUserNative, FullScreenCoversTheDesktopAndGivesTheRectangleBack) {
  ShowWindow(wnd, SW_SHOW);
  Calls();
  Seen();
  ASSERT_TRUE(plat::SetWindowFullScreen(wnd, true));
  EXPECT_TRUE(plat::IsWindowFullScreen(wnd));
  EXPECT_EQ(Calls(), std::vector<std::string>{"fullscreen"});
  RECT rc;
  GetClientRect(wnd, &rc);
  // Full screen takes the back end's desktop size, 1280 x 1024, for both the client and the window
  // rectangle, since there is no frame.
  EXPECT_EQ(R(rc), "0,0,1280,1024");
  GetWindowRect(wnd, &rc);
  EXPECT_EQ(R(rc), "0,0,1280,1024");
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_SIZE, WM_MOVE}));
  // The window system reports the size it made; nothing goes back to it.
  wu::NativeClientRect(wnd, RECT{0, 0, 1280, 1024});
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  ASSERT_TRUE(plat::SetWindowFullScreen(wnd, false));
  // Leaving full screen sends back the windowed client rectangle kept from before.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"windowed", "place 108,81,748,561"}));
  GetWindowRect(wnd, &rc);
  // That client rectangle with the frame added again gives the original 656 x 519 window at
  // 100,50.
  EXPECT_EQ(R(rc), "100,50,756,569");
  GetClientRect(wnd, &rc);
  EXPECT_EQ(R(rc), "0,0,640,480");
  // A null window is refused.
  EXPECT_FALSE(plat::SetWindowFullScreen(nullptr, true));
}

// The Direct3D adapter shows the window system's desktop, so full screen (which the framework makes
// at the adapter's desktop mode) takes the real desktop's size, also one no standard mode has.
TEST_F(WinUserNative, TheAdapterTakesTheWindowSystemsDesktop) {
  struct Case {
    SIZE desktop;
    std::vector<std::string> largestModes;  // the X8R8G8B8 modes, the last two
  } cases[] = {
      {{1280, 1024}, {"1280x960", "1280x1024"}},
      {{2560, 1440}, {"1920x1200", "2560x1440"}},
      {{1024, 600}, {"800x600", "1024x600"}},
  };
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  for (const Case& c : cases) {
    // Each case installs a fresh back end with its own desktop size before the adapter is asked.
    auto native = std::make_unique<RecordingNative>(&calls, &pending, &pointer);
    native->desktop = c.desktop;
    wu::SetNativeWindows(std::move(native));
    const std::string size = std::to_string(c.desktop.cx) + "x" + std::to_string(c.desktop.cy);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(std::to_string(mode.Width) + "x" + std::to_string(mode.Height), size);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    std::vector<std::string> modes;
    for (UINT i = 0; i < d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8); ++i) {
      D3DDISPLAYMODE m{};
      ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
      // No listed mode is larger than the desktop.
      EXPECT_LE(m.Width, UINT(c.desktop.cx)) << size;
      EXPECT_LE(m.Height, UINT(c.desktop.cy)) << size;
      modes.push_back(std::to_string(m.Width) + "x" + std::to_string(m.Height));
    }
    ASSERT_GE(modes.size(), 2u);
    // The desktop's own size is always the last mode, even when it is not a standard size such as
    // 1024 x 600.
    EXPECT_EQ(std::vector<std::string>(modes.end() - 2, modes.end()), c.largestModes) << size;
    // A full-screen device at the desktop's size is one the adapter makes.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(c.desktop.cx);
    pp.BackBufferHeight = UINT(c.desktop.cy);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = wnd;
    pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
    IDirect3DDevice9* dev = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK)
        << size;
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
  }
  d3d->Release();
  // Restores the Direct3D configuration so later tests start from the defaults.
  plat::d3d::ResetConfiguration();
}

TEST_F(WinUserNative, TheUserSizingMovingAndMinimisingBecomeWindowMessagesWithoutEcho) {
  ShowWindow(wnd, SW_SHOW);
  Calls();
  Seen();
  // A change from the back end arrives as WM_SIZE with the client size, 800 x 600, and then
  // WM_MOVE with the client origin.
  wu::NativeClientRect(wnd, RECT{200, 100, 1000, 700});
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, UINT(WM_SIZE));
  EXPECT_EQ(g_seen[0].wp, WPARAM(SIZE_RESTORED));
  EXPECT_EQ(g_seen[0].lp, MAKELPARAM(800, 600));
  EXPECT_EQ(g_seen[1].msg, UINT(WM_MOVE));
  EXPECT_EQ(g_seen[1].lp, MAKELPARAM(200, 100));
  g_seen.clear();
  RECT rc;
  GetWindowRect(wnd, &rc);
  // The frame is added around the reported client area: 200 - 8, 100 - 31, 1000 + 8 and 700 + 8.
  EXPECT_EQ(R(rc), "192,69,1008,708");
  wu::NativeShowState(wnd, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(wnd));
  wu::NativeShowState(wnd, SW_RESTORE);
  EXPECT_FALSE(IsIconic(wnd));
  std::vector<UINT> sizes;
  for (const Rec& r : g_seen)
    if (r.msg == WM_SIZE) sizes.push_back(UINT(r.wp));
  // Minimising and restoring reach the procedure as SIZE_MINIMIZED and then SIZE_RESTORED.
  EXPECT_EQ(sizes, (std::vector<UINT>{SIZE_MINIMIZED, SIZE_RESTORED}));
  std::vector<std::string> got = Calls();
  // None of these back-end reports may come back as a show or place call.
  for (const std::string& c : got) EXPECT_TRUE(c.rfind("show", 0) != 0 && c.rfind("place", 0) != 0) << c;
}

TEST_F(WinUserNative, FocusOfTheWindowSystemMovesTheActivation) {
  ShowWindow(wnd, SW_SHOW);
  Seen();
  wu::NativeFocus(wnd, false);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  wu::NativeFocus(wnd, true);
  EXPECT_EQ(GetActiveWindow(), wnd);
  EXPECT_EQ(GetFocus(), wnd);
  std::vector<std::string> order;
  for (const Rec& r : g_seen) {
    if (r.msg == WM_ACTIVATEAPP) order.push_back(r.wp ? "app on" : "app off");
    if (r.msg == WM_KILLFOCUS) order.push_back("kill focus");
    if (r.msg == WM_SETFOCUS) order.push_back("set focus");
  }
  // Losing focus deactivates the application before the keyboard focus goes. Gaining it activates
  // the application before the focus is set.
  EXPECT_EQ(order, (std::vector<std::string>{"app off", "kill focus", "app on", "set focus"}));
}

TEST_F(WinUserNative, PeekPumpsTheWindowSystemFirstAndKeysTakeOnlyControlCharacters) {
  ShowWindow(wnd, SW_SHOW);
  // 'A' (scan 0x1E) types its letter as text of its own; Enter (0x1C) and Ctrl+C are control
  // characters the key itself gives.
  Queue(WM_KEYDOWN, 'A', 0x001E0001);
  Queue(WM_CHAR, 'a', 0x001E0001);
  Queue(WM_KEYUP, 'A', LPARAM(0xC01E0001u));
  Queue(WM_KEYDOWN, VK_RETURN, 0x001C0001);
  // Bit 24 of the lParam marks this as the extended, right Ctrl.
  Queue(WM_KEYDOWN, VK_CONTROL, 0x011D0001);  // right Ctrl
  Queue(WM_KEYDOWN, 'C', 0x002E0001);
  std::vector<Rec> got = Drain();
  std::vector<std::string> chars;
  for (const Rec& r : got)
    if (r.msg == WM_CHAR) chars.push_back(std::to_string(r.wp));
  EXPECT_EQ(chars, (std::vector<std::string>{"97", "13", "3"}));
  // Only the right Ctrl is down, yet the generic VK_CONTROL reads as down too.
  EXPECT_TRUE(GetKeyState(VK_RCONTROL) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_LCONTROL) & 0x8000);
  EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
  // A key posted by a program keeps the characters TranslateMessage makes for it.
  PostMessageW(wnd, WM_KEYUP, VK_CONTROL, LPARAM(0xC11D0001u));
  PostMessageW(wnd, WM_KEYDOWN, 'B', 0x00300001);
  chars.clear();
  for (const Rec& r : Drain())
    if (r.msg == WM_CHAR) chars.push_back(std::to_string(r.wp));
  EXPECT_EQ(chars, std::vector<std::string>{"98"});
}

TEST_F(WinUserNative, MouseMovesWaitingAtTheEndOfTheQueueKeepOnlyTheLatestPosition) {
  // Moves before the button press collapse to the latest one, (2,2), and the moves after it
  // collapse to (4,5), so three messages are left.
  Queue(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  Queue(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  Queue(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  Queue(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 3));
  Queue(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(4, 5));
  std::vector<Rec> got = Drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(got[0].lp, MAKELPARAM(2, 2));
  EXPECT_EQ(got[1].msg, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(got[2].lp, MAKELPARAM(4, 5));
}

TEST_F(WinUserNative, CursorCallsReachTheWindowSystem) {
  Calls();
  ShowCursor(FALSE);
  ShowCursor(TRUE);
  // A null shape hides the cursor whatever ShowCursor's count is, and a real shape shows it again.
  SetCursor(nullptr);  // no shape: hidden whatever the count
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  RECT clip{100, 100, 300, 200};
  ClipCursor(&clip);
  // The point is held inside the clip: x becomes right - 1 = 299 and y is raised to top = 100.
  SetCursorPos(1000, 50);  // kept inside the clip
  ClipCursor(nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cursor hidden", "cursor shown", "cursor hidden", "cursor shown",
                                               "clip 100,100,300,200", "warp 299,100", "unclip"}));
  // GetCursorPos reads the back end's pointer, not the last warp.
  pointer = POINT{1200, 900};
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 1200);
  EXPECT_EQ(p.y, 900);
}

TEST_F(WinUserNative, SetCursorQueryAsksTheProcedureForTheClientShape) {
  ShowWindow(wnd, SW_SHOW);
  Seen();
  Calls();
  // Stands for the window system reporting the pointer over the window, with WM_MOUSEMOVE as the
  // mouse message.
  wu::NativeSetCursorQuery(wnd, WM_MOUSEMOVE);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, UINT(WM_SETCURSOR));
  // The lParam carries the hit-test code in its low word and the mouse message in its high word.
  EXPECT_EQ(g_seen[0].lp, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The default procedure sets the class cursor, which shows.
  EXPECT_EQ(Calls(), std::vector<std::string>{"cursor shown"});
  // True because the class was registered with CS_DBLCLKS.
  EXPECT_TRUE(wu::NativeWantsDoubleClicks(wnd));
}

// A plain test rather than the fixture, so no recording back end is installed.
TEST(WinUserNativeChoice, WithoutAWindowSystemNoCounterpartIsMade) {
  // In Null mode there is no window system, so windows get no counterpart.
  plat::video::SetMode(plat::video::Mode::Null);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Headless";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowW(u"Headless", u"x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::video::NativeWindow(h), nullptr);
  // With no window system, the screen width falls back to 1920.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

}  // namespace
