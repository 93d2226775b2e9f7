/*
 * Tests the platform's Win32 window layer by driving windows of one registered test class through
 * the public calls and checking what RecordingProc logs. Every message the class procedure
 * receives lands in g_log, so a test clears the log before the step it checks and then compares
 * message order, parameters and return values. SetUp resets that shared state and registers the
 * class before every test. plat helpers supply outside events: posting keys, adding foreign
 * windows, switching away and changing the desktop. Messages arrive either synchronously through
 * SendMessageW or by posting and then draining the queue with Pump.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

// One message as a window procedure received it, kept in call order.
struct Rec {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// Every message RecordingProc receives, across all windows of the class, in arrival order; tests
// clear it before the step they check.
std::vector<Rec> g_log;
// Copy of the CREATESTRUCTW from the last WM_CREATE, with its title in g_createName, so a test can
// inspect them after the creating call has returned.
CREATESTRUCTW g_create;
std::u16string g_createName;
// What RecordingProc returns for WM_CREATE; -1 makes the creation fail, as
// CreateResultMinusOneFailsCreation expects.
LRESULT g_createResult = 0;
// When true, WM_CLOSE is answered with 0 instead of reaching DefWindowProcW, so the window is not
// destroyed.
bool g_handleClose = false;

// Message codes from g_log in order; a null h keeps all windows, otherwise only messages for h.
std::vector<UINT> Messages(HWND h = nullptr) {
  std::vector<UINT> out;
  for (const Rec& r : g_log)
    if (!h || r.hwnd == h) out.push_back(r.msg);
  return out;
}

// Logs before anything else, so even the WM_CREATE of a refused creation is recorded; then it
// answers WM_CREATE and a handled WM_CLOSE itself and hands everything else to DefWindowProcW.
LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_log.push_back(Rec{h, msg, wp, lp});
  if (msg == WM_CREATE) {
    // lp of WM_CREATE points to the creation struct; a null title is recorded as an empty string.
    g_create = *reinterpret_cast<CREATESTRUCTW*>(lp);
    g_createName = g_create.lpszName ? g_create.lpszName : u"";
    return g_createResult;
  }
  if (msg == WM_CLOSE && g_handleClose) return 0;
  return DefWindowProcW(h, msg, wp, lp);
}

// Messages seen by SubclassProc, kept apart from g_log so a test can tell which procedure handled
// a message.
std::vector<Rec> g_subLog;
// The procedure replaced by subclassing; it must be set before SubclassProc is installed, since
// SubclassProc forwards to it.
WNDPROC g_oldProc = nullptr;

// Answers WM_USER + 1 with 77 without forwarding; every other message goes on to g_oldProc through
// CallWindowProcW.
LRESULT CALLBACK SubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_subLog.push_back(Rec{h, msg, wp, lp});
  if (msg == WM_USER + 1) return 77;
  return CallWindowProcW(g_oldProc, h, msg, wp, lp);
}

const WCHAR kClass[] = u"TestWindowClass";

class WinUser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test reads only the messages of its own windows, and its procedures start as a fresh
    // program's do.
    g_log.clear();
    g_subLog.clear();
    g_createResult = 0;
    g_handleClose = false;
    // Registers the class with CS_DBLCLKS and RecordingProc, which
    // ClassesRegisterOnceAndCompareWithoutCase reads back through GetClassInfoExW; the assert
    // stops the test if registration fails.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }

  // Creates a window of the test class at (10, 20), sized 300 by 200; the position tests rely on
  // that x of 10.
  HWND Make(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, const char16_t* title = u"Main") {
    return CreateWindowExW(0, kClass, title, style, 10, 20, 300, 200, parent, nullptr, nullptr, nullptr);
  }

  // Translates and dispatches queued messages until the queue is empty; PeekMessageW returns at
  // once on an empty queue, so this never blocks.
  void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
};

TEST_F(WinUser, CreateSendsCreateStructThenSizeAndMove) {
  int param = 5;
  HWND h = CreateWindowW(kClass, u"Game", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  // Creation is expected to send WM_CREATE, WM_SIZE and WM_MOVE, in that order, before
  // CreateWindowW returns.
  ASSERT_GE(g_log.size(), 3u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(g_create.lpCreateParams, &param);
  EXPECT_EQ(g_createName, u"Game");
  EXPECT_EQ(g_create.x, 10);
  EXPECT_EQ(g_create.cx, 300);
  EXPECT_EQ(g_create.cy, 200);
  EXPECT_EQ(static_cast<DWORD>(g_create.style), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(g_log[1].msg, static_cast<UINT>(WM_SIZE));
  RECT client;
  ASSERT_TRUE(GetClientRect(h, &client));
  EXPECT_EQ(g_log[1].wp, static_cast<WPARAM>(SIZE_RESTORED));
  // WM_SIZE carries the client size: the width is in the low word of lp and the height in the high
  // word.
  EXPECT_EQ(LOWORD(g_log[1].lp), client.right);
  EXPECT_EQ(HIWORD(g_log[1].lp), client.bottom);
  EXPECT_EQ(g_log[2].msg, static_cast<UINT>(WM_MOVE));
  EXPECT_FALSE(IsWindowVisible(h));  // no WS_VISIBLE: nothing shown, nothing activated
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WinUser, ClassesRegisterOnceAndCompareWithoutCase) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = u"testwindowCLASS";
  // A second registration under the same name in different letter case must fail, since class
  // names compare without case.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"TESTWINDOWCLASS", &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(info.lpfnWndProc, &RecordingProc);

  HWND h = Make();
  // A class cannot be unregistered while one of its windows exists; once that window is destroyed
  // it can, and both lookup and creation then report the class missing.
  EXPECT_FALSE(UnregisterClassW(kClass, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(kClass, nullptr));
  EXPECT_FALSE(GetClassInfoExW(nullptr, kClass, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(CreateWindowW(kClass, u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WinUser, CreateResultMinusOneFailsCreation) {
  g_createResult = -1;
  HWND h = Make();
  EXPECT_EQ(h, nullptr);
  // Only WM_CREATE and WM_DESTROY are expected: a refused creation sends no WM_SIZE or WM_MOVE,
  // and the logged handle is already invalid.
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[1].msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_FALSE(IsWindow(g_log[0].hwnd));
  EXPECT_TRUE(UnregisterClassW(kClass, nullptr));  // no window of the class is left
}

TEST_F(WinUser, SubclassingRoutesThroughTheNewProcedure) {
  HWND h = Make();
  // GWLP_WNDPROC reads and swaps the procedure; the previous one is returned and kept for
  // SubclassProc to forward to.
  g_oldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
  EXPECT_EQ(g_oldProc, &RecordingProc);
  LONG_PTR prev = SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
  EXPECT_EQ(prev, reinterpret_cast<LONG_PTR>(&RecordingProc));
  g_log.clear();

  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 77);
  EXPECT_TRUE(g_log.empty());  // handled by the subclass alone
  SendMessageW(h, WM_USER + 2, 3, 4);
  ASSERT_EQ(g_log.size(), 1u);  // forwarded to the original procedure
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_USER + 2));
  // Both messages passed through the subclass, and only the second reached RecordingProc.
  EXPECT_EQ(g_subLog.size(), 2u);

  SetWindowLongPtrW(h, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
  SetLastError(0);
  // The class was registered with cbWndExtra 0, and the test expects index 64 to return 0 with
  // ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongPtrW(h, 64), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // The WS_VISIBLE bit in the style word follows ShowWindow.
  EXPECT_FALSE(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
  ShowWindow(h, SW_SHOW);
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(WinUser, DefaultCloseDestroysAndAHandledCloseKeepsTheWindow) {
  HWND kept = Make();
  // With g_handleClose set, the procedure swallows WM_CLOSE, so the window survives.
  g_handleClose = true;
  SendMessageW(kept, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(kept));

  g_handleClose = false;
  g_log.clear();
  // Posted this time, so the close happens only when Pump dispatches it; DefWindowProcW then
  // destroys the window, which sends WM_DESTROY.
  PostMessageW(kept, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(kept));
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
}

TEST_F(WinUser, DestroyGoesParentFirstAndDropsPosts) {
  HWND parent = Make();
  HWND child = Make(WS_CHILD | WS_VISIBLE, parent, u"child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));
  // One posted message waits for each window, so the test can check that destruction drops them.
  ASSERT_TRUE(PostMessageW(child, WM_USER, 0, 0));
  ASSERT_TRUE(PostMessageW(parent, WM_USER, 0, 0));
  g_log.clear();

  EXPECT_TRUE(DestroyWindow(parent));
  // The parent gets WM_DESTROY before its child.
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].hwnd, parent);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(g_log[1].hwnd, child);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(plat::QueuedMessageCount(), 0u);  // what was waiting for them is gone

  SetLastError(0);
  // A destroyed handle is refused by PostMessageW and DestroyWindow, and SendMessageW to it
  // returns 0.
  EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 0);
  // WS_CHILD without a parent is refused with ERROR_TLW_WITH_WSCHILD.
  EXPECT_EQ(CreateWindowW(kClass, u"c", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST_F(WinUser, PeekMessageKeepsOrderFiltersAndNeverWaits) {
  HWND a = Make(WS_OVERLAPPEDWINDOW, nullptr, u"a");
  HWND b = Make(WS_OVERLAPPEDWINDOW, nullptr, u"b");
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // empty: returns at once
  // Queue in order: WM_USER + 1 for a, WM_USER + 2 for b, WM_USER + 3 with no window, and WM_TIMER
  // for a; each later peek picks one by filter, and wParam shows which one came out.
  PostMessageW(a, WM_USER + 1, 1, 0);
  PostMessageW(b, WM_USER + 2, 2, 0);
  PostMessageW(nullptr, WM_USER + 3, 3, 0);
  PostMessageW(a, WM_TIMER, 4, 0);

  // PM_NOREMOVE returns the oldest message and leaves all four queued.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(plat::QueuedMessageCount(), 4u);

  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));  // window filter
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));  // range filter
  EXPECT_EQ(m.wParam, 4u);
  // A window filter of -1 matches only messages posted without a window.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  g_log.clear();
  // RecordingProc passes WM_USER + 1 on to DefWindowProcW, and DispatchMessageW returns its result
  // of 0.
  EXPECT_EQ(DispatchMessageW(&m), 0);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_USER + 1));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinUser, QuitComesAfterWaitingMessagesAndOnlyOnce) {
  HWND h = Make();
  // WM_QUIT is posted first but comes out only after the later WM_USER; it stays queued under
  // PM_NOREMOVE and is gone once removed.
  PostQuitMessage(7);
  PostMessageW(h, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinUser, PaintIsNeverGeneratedButUpdateWindowSendsIt) {
  HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // InvalidateRect only marks the window; WM_PAINT never appears in the queue, and UpdateWindow
  // sends it only while the mark is set.
  InvalidateRect(h, nullptr, TRUE);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(plat::GetWindowInfo(h).invalidated);
  g_log.clear();
  UpdateWindow(h);
  EXPECT_EQ(Messages(), std::vector<UINT>{WM_PAINT});
  EXPECT_FALSE(plat::GetWindowInfo(h).invalidated);  // the default handling validated it
  g_log.clear();
  UpdateWindow(h);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(WinUser, TranslateMessageAddsCharactersForPrintableKeys) {
  HWND h = Make();
  // keysDown are pressed before vk and released after it; ch is the WM_CHAR wParam expected after
  // translating the vk key-down.
  struct Case {
    std::vector<UINT> keysDown;
    UINT vk;
    WPARAM ch;  // 0: no WM_CHAR
  };
  const Case cases[] = {
      {{}, 'A', 'a'},          {{VK_SHIFT}, 'A', 'A'},     {{}, '5', '5'},          {{VK_SHIFT}, '5', '%'},
      {{}, VK_NUMPAD7, '7'},   {{}, VK_OEM_3, '`'},        {{}, VK_RETURN, '\r'},   {{}, VK_SPACE, ' '},
      {{}, VK_LEFT, 0},        {{}, VK_F1, 0},             {{VK_CONTROL}, 'C', 3},
  };
  for (const Case& c : cases) {
    // Modifier key-downs are posted first so that the key state holds them when vk is taken from
    // the queue; their own messages are removed untranslated.
    for (UINT k : c.keysDown) plat::PostKey(h, k, true);
    plat::PostKey(h, c.vk, true);
    MSG m;
    for (size_t i = 0; i < c.keysDown.size(); ++i) ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
    // TranslateMessage returns true for every WM_KEYDOWN here, even for VK_LEFT and VK_F1, which
    // produce no character.
    EXPECT_TRUE(TranslateMessage(&m));
    MSG next;
    bool got = PeekMessageW(&next, nullptr, 0, 0, PM_REMOVE);
    // The character, if any, is queued right after the key-down; Ctrl with C gives 3.
    if (c.ch) {
      ASSERT_TRUE(got) << c.vk;
      EXPECT_EQ(next.message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(next.wParam, c.ch) << c.vk;
    } else {
      EXPECT_FALSE(got) << c.vk;
    }
    // Releases every key and drains the queue, so the next case starts with no keys down and
    // nothing waiting.
    for (UINT k : c.keysDown) plat::PostKey(h, k, false);
    plat::PostKey(h, c.vk, false);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // A message that is not a key message is not translated.
  MSG notKey{h, WM_USER, 0, 0, 0, {}};
  EXPECT_FALSE(TranslateMessage(&notKey));
}

TEST_F(WinUser, KeyStateFollowsRemovedMessages) {
  HWND h = Make();
  plat::PostKey(h, VK_SPACE, true);
  // GetKeyState reflects a key only once its message has been removed from the queue, so the key
  // reads as up until Pump runs.
  EXPECT_EQ(GetKeyState(VK_SPACE) & 0x8000, 0);  // not yet taken from the queue
  Pump();
  EXPECT_NE(GetKeyState(VK_SPACE) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_SPACE) & 0x8000, 0);
  plat::PostKey(h, VK_SPACE, false);
  Pump();
  EXPECT_EQ(GetKeyState(VK_SPACE) & 0x8000, 0);
}

TEST_F(WinUser, FindWindowByTitleAndClass) {
  HWND mine = Make(WS_OVERLAPPEDWINDOW, nullptr, u"My Game");
  HWND other = plat::AddForeignWindow(u"Other Game", u"OtherClass", true);
  // Title and class compare without case, both must match when both are given, and child windows
  // are never found.
  EXPECT_EQ(FindWindowW(nullptr, u"my game"), mine);
  EXPECT_EQ(FindWindowW(nullptr, u"OTHER GAME"), other);
  EXPECT_EQ(FindWindowW(u"otherclass", nullptr), other);
  EXPECT_EQ(FindWindowW(kClass, u"Other Game"), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"Nobody"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "My Game"), mine);
  HWND child = Make(WS_CHILD, mine, u"Inner");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"Inner"), nullptr);  // top-level windows only

  // What a second instance does with the first one's window.
  EXPECT_TRUE(IsIconic(other));
  // The foreign window is expected to start iconic; restoring it and bringing it forward makes it
  // the foreground window, while this program's active window stays null.
  ShowWindow(other, SW_RESTORE);
  EXPECT_FALSE(IsIconic(other));
  EXPECT_TRUE(SetForegroundWindow(other));
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WinUser, ActivationSendsAppAndFocusMessages) {
  HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // A window created with WS_VISIBLE is shown and activated during creation and gets the
  // foreground, the active window and the focus.
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  std::vector<UINT> shown = Messages(h);
  std::vector<UINT> expectShown{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS};
  EXPECT_EQ(shown, expectShown);

  HWND other = plat::AddForeignWindow(u"Browser");
  g_log.clear();
  plat::SwitchToForeign(other);
  // Switching away deactivates the window first, then the app, and only then takes the focus.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  EXPECT_EQ(LOWORD(g_log[0].wp), WA_INACTIVE);
  EXPECT_EQ(g_log[1].wp, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(GetFocus(), nullptr);

  g_log.clear();
  // Coming back runs the reverse order: the app first, then the window, then the focus.
  SetForegroundWindow(h);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(g_log[0].wp, static_cast<WPARAM>(TRUE));
}

TEST_F(WinUser, GeometryFollowsAdjustWindowRect) {
  const DWORD styles[] = {WS_OVERLAPPEDWINDOW, WS_POPUP, WS_POPUP | WS_BORDER, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU};
  for (DWORD style : styles) {
    // AdjustWindowRect grows the 640 by 480 client rectangle by each style's frame, so left and
    // top end up at zero or below; a window of that outer size must have a 640 by 480 client area.
    RECT r{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRect(&r, style, FALSE));
    HWND h = CreateWindowW(kClass, u"geo", style, 100, 50, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           nullptr, nullptr);
    RECT client, window;
    GetClientRect(h, &client);
    GetWindowRect(h, &window);
    EXPECT_EQ(client.right, 640) << std::hex << style;
    EXPECT_EQ(client.bottom, 480) << std::hex << style;
    EXPECT_EQ(window.left, 100);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    // The client origin sits inside the frame: if AdjustWindowRect gave r.left = -8, the client
    // would start at screen x 108.
    EXPECT_EQ(p.x, 100 - r.left);
    EXPECT_EQ(p.y, 50 - r.top);
    ScreenToClient(h, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    DestroyWindow(h);
  }
}

// The window a lookup found last is asked for again every frame: a moved, a destroyed or a newly
// made window must never be answered from what an earlier lookup saw.
TEST_F(WinUser, LookupsFollowMovesAndDestruction) {
  HWND a = Make(WS_POPUP);
  POINT p{0, 0};
  ASSERT_TRUE(ClientToScreen(a, &p));
  EXPECT_EQ(p.x, 10);
  // The client origin follows MoveWindow at once, and a second window's position never shows up in
  // the first window's lookups.
  MoveWindow(a, 40, 60, 300, 200, FALSE);
  p = POINT{0, 0};
  ASSERT_TRUE(ClientToScreen(a, &p));
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 60);

  HWND b = Make(WS_POPUP);
  MoveWindow(b, 5, 7, 300, 200, FALSE);
  p = POINT{0, 0};
  ASSERT_TRUE(ClientToScreen(b, &p));
  EXPECT_EQ(p.x, 5);
  p = POINT{0, 0};
  ASSERT_TRUE(ClientToScreen(a, &p));
  EXPECT_EQ(p.x, 40);

  // After destruction the old handle fails with ERROR_INVALID_WINDOW_HANDLE; a new window gets a
  // different handle, so the old one stays invalid.
  ASSERT_TRUE(DestroyWindow(a));
  p = POINT{0, 0};
  SetLastError(0);
  EXPECT_FALSE(ScreenToClient(a, &p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(IsWindow(a));
  HWND c = Make(WS_POPUP);
  EXPECT_NE(c, a);
  EXPECT_FALSE(IsWindow(a));
  p = POINT{0, 0};
  ASSERT_TRUE(ClientToScreen(c, &p));
  EXPECT_EQ(p.x, 10);
  DestroyWindow(b);
  DestroyWindow(c);
}

TEST_F(WinUser, MoveShowAndSizeMessages) {
  HWND h = Make(WS_POPUP | WS_VISIBLE);
  g_log.clear();
  // Changing size and position sends WM_SIZE and then WM_MOVE; the same call again, with nothing
  // changed, sends nothing.
  MoveWindow(h, 0, 0, 800, 600, TRUE);
  ASSERT_EQ(Messages(), (std::vector<UINT>{WM_SIZE, WM_MOVE}));
  EXPECT_EQ(g_log[0].lp, MAKELPARAM(800, 600));

  g_log.clear();
  MoveWindow(h, 0, 0, 800, 600, TRUE);  // nothing changed
  EXPECT_TRUE(g_log.empty());

  g_log.clear();
  // Maximizing fills the 1920 by 1080 desktop; minimizing leaves a zero client width; restoring
  // brings back the 800 by 600 size with SIZE_RESTORED.
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(g_log[0].wp, static_cast<WPARAM>(SIZE_MAXIMIZED));
  EXPECT_EQ(g_log[0].lp, MAKELPARAM(1920, 1080));

  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 0);
  g_log.clear();
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log[0].wp, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(g_log[0].lp, MAKELPARAM(800, 600));
}

TEST_F(WinUser, TextEnableAndMenu) {
  HWND h = Make();
  EXPECT_TRUE(SetWindowTextW(h, u"New title"));
  WCHAR buf[64];
  // The returned count excludes the terminator, so a buffer of 4 holds three characters plus the
  // terminator.
  EXPECT_EQ(GetWindowTextW(h, buf, 64), 9);
  EXPECT_EQ(std::u16string(buf), u"New title");
  EXPECT_EQ(GetWindowTextW(h, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"New");
  EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 9);

  // EnableWindow returns whether the window was disabled before the call.
  EXPECT_FALSE(EnableWindow(h, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, TRUE));  // was disabled
  EXPECT_TRUE(IsWindowEnabled(h));

  HMENU menu = CreateMenu();
  RECT before;
  GetClientRect(h, &before);
  EXPECT_TRUE(SetMenu(h, menu));
  EXPECT_EQ(GetMenu(h), menu);
  RECT after;
  GetClientRect(h, &after);
  // Attaching a menu shrinks the client height by SM_CYMENU; destroying the menu detaches it, and
  // a second DestroyMenu fails.
  EXPECT_EQ(after.bottom, before.bottom - GetSystemMetrics(SM_CYMENU));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_EQ(GetMenu(h), nullptr);
}

TEST(WinUserCursor, ClipShowCounterAndPosition) {
  // Clip from (100, 100) to (300, 200), with right and bottom exclusive: SetCursorPos(1000, 10)
  // lands at (299, 100), x held to right - 1 and y raised to top.
  RECT clip{100, 100, 300, 200};
  ASSERT_TRUE(ClipCursor(&clip));
  RECT got;
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 100);
  EXPECT_EQ(got.bottom, 200);
  SetCursorPos(1000, 10);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 299);
  EXPECT_EQ(p.y, 100);
  // Removing the clip restores the whole desktop as the bound, so the same position is then kept
  // as given.
  ClipCursor(nullptr);
  GetClipCursor(&got);
  EXPECT_EQ(got.right, 1920);
  EXPECT_EQ(got.bottom, 1080);
  SetCursorPos(1000, 10);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 1000);

  // ShowCursor returns the counter after the change, starting from 0: two hides give -1 and -2,
  // and two shows bring it back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(plat::CursorShowCount(), 0);

  // The same system cursor id yields the same handle each time, and SetCursor returns the cursor
  // it replaced.
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
  EXPECT_NE(LoadCursorW(nullptr, IDC_WAIT), arrow);
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(SetCursor(nullptr), arrow);
}

TEST(WinUserDesktop, MetricsFollowTheConfiguredDesktop) {
  // The desktop starts at 1920 by 1080 and outside a remote session; the plat setters change what
  // GetSystemMetrics, the desktop window and the primary monitor report.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
  plat::SetDesktopSize(1280, 720);
  plat::SetRemoteSession(true);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 1);
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 1280);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY), &mi));
  EXPECT_EQ(mi.rcMonitor.bottom, 720);
  EXPECT_EQ(std::u16string(mi.szDevice), u"\\\\.\\DISPLAY1");
  // The wheel delta is the signed high word of wParam.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(0, -120)), -120);
}

}  // namespace
