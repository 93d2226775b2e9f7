// The engine's window procedure and window creation.
#include "framework/dxut_engine.h"
#include "framework/fixture.h"

#include "support/log_capture.h"
#include "app/shell/app_main.h"

namespace fwtest {
namespace {

namespace d3d = plat::d3d;

// Translates and dispatches every queued message, so posted input reaches the window procedure
// before the test checks any state.
void PumpAll() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Removes queued messages without dispatching them and stops at the first WM_QUIT; it returns
// false once the queue is empty with no quit found.
bool QuitQueued() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) return true;
  return false;
}

using WndProc = FrameworkWindowTest;
using WndProcDevice = FrameworkTest;

// A key down sets the key state and a key up clears it. Pressed with Alt, F5 arrives as a system
// key and is reported with "alt". The keyboard callback receives decimal virtual-key codes (65 for
// 'A', 116 for F5). The message callback still receives each raw message, filtered here to the
// key-down, key-up and system-key-down ids.
TEST_F(WndProc, KeysSetTheKeyStateAndReachKeyboardAndMessageCallbacks) {
  HWND wnd = DXUTGetHWND();
  plat::PostKey(wnd, 'A', true);
  PumpAll();
  EXPECT_TRUE(DXUTIsKeyDown('A'));
  plat::PostKey(wnd, 'A', false);
  plat::PostKey(wnd, VK_F5, true, true);  // with Alt: a system key
  PumpAll();
  EXPECT_FALSE(DXUTIsKeyDown('A'));
  EXPECT_TRUE(DXUTIsKeyDown(VK_F5));
  EXPECT_EQ(H().keys, (std::vector<std::string>{"65 down", "65 up", "116 down alt"}));
  std::vector<std::string> keyMessages;
  for (const std::string& m : H().messages)
    if (m == "0x0100" || m == "0x0101" || m == "0x0104") keyMessages.push_back(m);
  EXPECT_EQ(keyMessages, (std::vector<std::string>{"0x0100", "0x0101", "0x0104"}));
}

// Mouse messages reach the mouse callback with the wheel delta and the position. A button down is
// tracked both as a mouse button and as a key. The loop checks that no id from 0x0200 to 0x020D
// reached the message callback; comparing the strings works because every id has the same
// four-digit hex form. A handled mouse message returns 0.
TEST_F(WndProc, MouseGoesToTheMouseCallbackOnlyInClientCoordinates) {
  HWND wnd = DXUTGetHWND();
  plat::PostMouse(wnd, WM_MOUSEMOVE, 30, 40);
  plat::PostMouse(wnd, WM_LBUTTONDOWN, 31, 41);
  PumpAll();
  EXPECT_TRUE(DXUTIsMouseButtonDown(VK_LBUTTON));
  EXPECT_TRUE(DXUTIsKeyDown(VK_LBUTTON));
  plat::PostMouse(wnd, WM_MOUSEWHEEL, 5, 6, 120);  // posted with the screen position
  PumpAll();
  EXPECT_EQ(H().mouse,
            (std::vector<std::string>{"0x0200 0 30,40", "0x0201 0 31,41", "0x020A 120 5,6"}));
  for (const std::string& m : H().messages) EXPECT_TRUE(m < "0x0200" || m > "0x020D") << m;
  EXPECT_EQ(SendMessageW(wnd, WM_RBUTTONUP, 0, 0), 0);
}

// With move reporting off, the mouse callback gets no WM_MOUSEMOVE, and the move reaches the
// message callback as an ordinary message.
TEST_F(WndProc, MouseMoveIsAnOrdinaryMessageWithoutMoveReporting) {
  DXUTSetCallbackMouse(TestMouse, false);
  plat::PostMouse(DXUTGetHWND(), WM_MOUSEMOVE, 30, 40);
  PumpAll();
  EXPECT_TRUE(H().mouse.empty());
  EXPECT_NE(std::find(H().messages.begin(), H().messages.end(), "0x0200"), H().messages.end());
}

// noFurther makes the message callback stop the handling, and its result 77 becomes SendMessage's
// result. No exit is requested, so the framework did not process WM_CLOSE itself.
TEST_F(WndProc, MessageCallbackCanEndTheHandling) {
  H().noFurther = true;
  EXPECT_EQ(SendMessageW(DXUTGetHWND(), WM_CLOSE, 0, 0), 77);
  EXPECT_FALSE(IsExitRequested());
}

// The first WM_CLOSE only requests an exit and records a user close. The second, with the exit
// pending, destroys the window, clears both window handles, unregisters the class and leaves a
// WM_QUIT in the queue.
TEST_F(WndProc, CloseRequestsAnExitFirstAndDestroysOnlyOnceOneIsPending) {
  HWND wnd = DXUTGetHWND();
  EXPECT_EQ(SendMessageW(wnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(wnd));
  EXPECT_TRUE(IsExitRequested());
  EXPECT_EQ(g_app_flags.user_close, 1);
  EXPECT_EQ(SendMessageW(wnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_EQ(DXUTGetHWND(), nullptr);
  EXPECT_EQ(DXUTGetHWNDFocus(), nullptr);
  WNDCLASSW wc;
  EXPECT_FALSE(GetClassInfoW(nullptr, u"Direct3DWindowClass", &wc));
  EXPECT_TRUE(QuitQueued());
}

// WM_DESTROY posts WM_QUIT only after RequestExit; before that it queues nothing.
TEST_F(WndProc, DestroyPostsQuitOnlyWhileAnExitIsRequested) {
  SendMessageW(DXUTGetHWND(), WM_DESTROY, 0, 0);
  EXPECT_FALSE(QuitQueued());
  RequestExit();
  SendMessageW(DXUTGetHWND(), WM_DESTROY, 0, 0);
  EXPECT_TRUE(QuitQueued());
}

// Deactivation saves the current clip and releases the cursor to the whole desktop, and the next
// activation restores the saved rectangle. Each change logs the cursor-visible flag. With the flag
// at 1, both of the first two changes show the cursor, giving shown + 2. With the flag at 0, the
// activation hides it once, giving shown + 1.
TEST_F(WndProc, ActivationRestoresOnlyAClipThatDeactivationSaved) {
  HWND wnd = DXUTGetHWND();
  testsupport::LogCapture log;
  RECT scriptClip{100, 100, 300, 200};
  ClipCursor(&scriptClip);
  const int shown = plat::CursorShowCount();
  // Activated before any deactivation: the clip stays as it is (nothing was saved).
  SendMessageW(wnd, WM_ACTIVATEAPP, TRUE, 0);
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_EQ(clip.left, 100);
  EXPECT_EQ(clip.right, 300);
  EXPECT_EQ(g_app_flags.app_active, 1);

  SendMessageW(wnd, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(g_app_flags.app_active, 0);
  EXPECT_FALSE(DXUTIsActive());
  GetClipCursor(&clip);
  SIZE desk = plat::DesktopSize();
  EXPECT_EQ(clip.right - clip.left, desk.cx);  // released
  EXPECT_EQ(plat::CursorShowCount(), shown + 2);  // shown at activation (visible flag 1) and at deactivation

  g_cursor_visible = 0;
  SendMessageW(wnd, WM_ACTIVATEAPP, TRUE, 0);
  GetClipCursor(&clip);
  EXPECT_EQ(clip.left, 100);
  EXPECT_EQ(clip.bottom, 200);
  EXPECT_EQ(g_app_flags.app_active, 1);
  EXPECT_TRUE(DXUTIsActive());
  EXPECT_EQ(plat::CursorShowCount(), shown + 1);
  EXPECT_TRUE(log.Contains("ClipCursor - Active cursor 1\n"));
  EXPECT_TRUE(log.Contains("ClipCursor - Deactive cursor 1\n"));
  EXPECT_TRUE(log.Contains("ClipCursor - Active cursor 0\n"));
}

// The minimum tracking size is 200 by 200. Minimising pauses both rendering and time, and a
// restore resumes rendering.
TEST_F(WndProc, MinimumTrackingSizeAndMinimisePause) {
  MINMAXINFO mmi{};
  SendMessageW(DXUTGetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 200);
  EXPECT_EQ(mmi.ptMinTrackSize.y, 200);
  SendMessageW(DXUTGetHWND(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(DXUTIsRenderingPaused());
  EXPECT_TRUE(DXUTIsTimePaused());
  SendMessageW(DXUTGetHWND(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
  EXPECT_FALSE(DXUTIsRenderingPaused());
}

// WM_PAINT calls render and presents but does not call move. A present that finds the device lost
// sets deviceLost. While paused, painting calls neither render nor Present.
TEST_F(WndProcDevice, PaintRendersPresentsAndNoticesALostDevice) {
  SendMessageW(DXUTGetHWND(), WM_PAINT, 0, 0);
  EXPECT_EQ(Entries({"cb:", "d3d:Present"}), (std::vector<std::string>{"cb:render", "d3d:Present"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
  d3d::LoseDevice(DXUTGetD3DDevice());
  SendMessageW(DXUTGetHWND(), WM_PAINT, 0, 0);
  EXPECT_TRUE(GetDXUTState().deviceLost);
  Clear();
  DXUTPause(true, true);
  SendMessageW(DXUTGetHWND(), WM_PAINT, 0, 0);
  EXPECT_EQ(Entries({"cb:", "d3d:Present"}), std::vector<std::string>{});
}

// Alt+Enter switches to full screen and a second one switches back. The windowed back buffer is
// 640 wide again after the return.
TEST_F(WndProcDevice, AltEnterTogglesFullScreen) {
  plat::PostKey(DXUTGetHWND(), VK_RETURN, true, true);
  PumpAll();
  EXPECT_FALSE(DXUTIsWindowed());
  plat::PostKey(DXUTGetHWND(), VK_RETURN, true, true);
  PumpAll();
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 640u);
}

// ---------------------------------------------------------------------------------------------

using CreateWindowTest = FrameworkWindowTest;

// The 640x480 size is the client area; the outer window starts at 10,20 with the overlapped style.
// The class is registered with only the double-click style and DXUTWndProc. A second
// DXUTCreateWindow returns S_OK and keeps the window and its first title.
TEST_F(CreateWindowTest, ClientAreaIs640x480AtThePositionWithTheStyle) {
  HWND wnd = DXUTGetHWND();
  ASSERT_NE(wnd, nullptr);
  RECT rc;
  GetClientRect(wnd, &rc);
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 480);
  GetWindowRect(wnd, &rc);
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.top, 20);
  auto info = plat::GetWindowInfo(wnd);
  EXPECT_EQ(info.className, u"Direct3DWindowClass");
  EXPECT_EQ(info.title, u"framework");
  EXPECT_EQ(info.style & WS_OVERLAPPEDWINDOW, DWORD(WS_OVERLAPPEDWINDOW));
  WNDCLASSW wc;
  ASSERT_TRUE(GetClassInfoW(nullptr, u"Direct3DWindowClass", &wc));
  EXPECT_EQ(wc.style, UINT(CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, DXUTWndProc);
  // A second call keeps the window.
  EXPECT_EQ(DXUTCreateWindow(u"other"), S_OK);
  EXPECT_EQ(DXUTGetHWND(), wnd);
  EXPECT_EQ(plat::GetWindowInfo(wnd).title, u"framework");
}

// The command-line width, height and start position win over the position arguments of 100,100. A
// g_window_style set before creation gives a popup window. The 300-character title is cut to 255
// characters, both on the window and in DXUTGetWindowTitle.
TEST(CreateWindowAlone, CommandLineSizeAndPositionStyleAndLongTitle) {
  plat::SetCommandLine(u"engine -width:320 -height:200 -startx:7 -starty:9");
  ASSERT_EQ(DXUTInit(true, true, false), S_OK);
  g_window_style = WS_POPUP | WS_VISIBLE;
  std::u16string title(300, u't');
  ASSERT_EQ(DXUTCreateWindow(title.c_str(), nullptr, nullptr, nullptr, 100, 100), S_OK);
  HWND wnd = DXUTGetHWND();
  RECT rc;
  GetWindowRect(wnd, &rc);
  EXPECT_EQ(rc.left, 7);
  EXPECT_EQ(rc.top, 9);
  GetClientRect(wnd, &rc);
  EXPECT_EQ(rc.right, 320);
  EXPECT_EQ(rc.bottom, 200);
  auto info = plat::GetWindowInfo(wnd);
  EXPECT_EQ(info.title.size(), 255u);
  EXPECT_EQ(info.style & WS_POPUP, DWORD(WS_POPUP));
  EXPECT_EQ(std::u16string(DXUTGetWindowTitle()).size(), 255u);
}

// A call refused inside a device callback leaves the framework uninitialised. The next call
// initialises it and creates the Direct3D object.
TEST(CreateWindowAlone, InitialisesTheFrameworkAndRefusesInsideADeviceCallback) {
  GetDXUTState().insideDeviceCallback = true;
  EXPECT_EQ(DXUTCreateWindow(u"x"), E_FAIL);
  GetDXUTState().insideDeviceCallback = false;
  EXPECT_FALSE(GetDXUTState().inited);
  EXPECT_EQ(DXUTCreateWindow(u"x"), S_OK);
  EXPECT_TRUE(GetDXUTState().inited);
  EXPECT_NE(DXUTGetD3DObject(), nullptr);
}

// A class already registered under the framework's class name does not make window creation fail.
TEST(CreateWindowAlone, ExistingClassIsAccepted) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Direct3DWindowClass";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(DXUTCreateWindow(u"x"), S_OK);
  EXPECT_NE(DXUTGetHWND(), nullptr);
}

}  // namespace
}  // namespace fwtest
