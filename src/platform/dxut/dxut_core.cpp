/*
 * Keeps the framework's shared state, reached through GetDXUTState, in step with the engine's
 * versions of the render step, clean-up, message handling and window set-up. Each turn runs
 * DXUTRunFrame. It advances the time, which also feeds UpdateFrameStats, then runs the timers, the
 * frame-move and frame-render callbacks, and finally counts the frame against the quit limit.
 * Clean-up is two calls in a fixed order: DXUTTakeDeviceForCleanup runs the callbacks and hands
 * the device over, then DXUTForgetDevice clears what described it. The size handlers pause through
 * DXUTPause and track the minimized, maximized and inSizeMove flags to decide when
 * DXUTCheckForWindowSizeChange may run.
 */
#include "platform/dxut/dxut_core.h"

#include <cstring>

#include "platform/dxut/dxut_state.h"
#include "platform/win32/windows_lite.h"
#include "platform/wformat.h"

namespace {

// Counts frames since the last update and recomputes fps once the window passes a second. For
// example, 61 frames over 1.016 s gives about 60.0. Both the count and the start time then
// restart.
void UpdateFrameStats(DXUTState& s) {
  ++s.lastStatsUpdateFrames;
  const double now = s.absoluteTime;
  // The test is strictly greater, so at exactly 1.0 s nothing is recomputed yet.
  if (now - s.lastStatsUpdateTime > 1.0) {
    s.fps = float(double(s.lastStatsUpdateFrames) / (now - s.lastStatsUpdateTime));
    s.lastStatsUpdateTime = now;
    s.lastStatsUpdateFrames = 0;
    // The formatted line is only rebuilt when a static format has been set, and it is capped at
    // 256 characters of frameStats.
    if (s.staticFrameStats[0]) WFormat(s.frameStats, 256, s.staticFrameStats, double(s.fps));
  }
}

}  // namespace

DXUTFrameView DXUTGetFrameView() {
  const DXUTState& s = GetDXUTState();
  // The view is a copy taken at call time, so changes the callbacks make afterwards are not
  // reflected in it.
  return DXUTFrameView{s.device, s.deviceLost, s.renderingPaused, s.active, s.insideDeviceCallback};
}

void DXUTRunFrame() {
  DXUTState& s = GetDXUTState();
  double time = 0.0;
  float elapsed = 0.0f;
  DXUTAdvanceFrameTime(&time, &elapsed);
  // Timers are only handled when at least one is registered, which keeps an empty turn cheap.
  if (!s.timers.empty()) DXUTHandleTimers();
  if (s.frameMoveFunc) s.frameMoveFunc(s.device, time, elapsed);
  // The frame-move callback can leave the framework without a device. Rendering and counting are
  // then skipped.
  if (!s.device) return;
  if (!s.renderingPaused && s.frameRenderFunc) s.frameRenderFunc(s.device, time, elapsed);
  // This is checked again after rendering, so a frame whose callback removed the device is not
  // counted and cannot trigger a second shutdown.
  if (!s.device) return;
  if (DXUTCountFrame()) DXUTShutdown();
}

void DXUTAdvanceFrameTime(double* time, float* elapsed) {
  DXUTState& s = GetDXUTState();
  double t = 0.0, absoluteTime = 0.0;
  float e = 0.0f;
  DXUTGetGlobalTimer()->GetTimeValues(&t, &absoluteTime, &e);
  // With a constant frame time the timer's elapsed value is discarded and the time advances from
  // the stored time. For example, timePerFrame 0.02 and s.time 1.00 give t = 1.02. absoluteTime
  // stays the real clock, so fps still measures real frames.
  if (s.constantFrameTime) {
    e = s.timePerFrame;
    t = s.time + e;
  }
  s.time = t;
  s.absoluteTime = absoluteTime;
  s.elapsedTime = e;
  // This runs after absoluteTime is stored, because the statistics read s.absoluteTime.
  UpdateFrameStats(s);
  *time = t;
  *elapsed = e;
}

bool DXUTCountFrame() {
  DXUTState& s = GetDXUTState();
  ++s.currentFrameNumber;
  // A limit of 0 means no limit. The equality fires exactly once, on the frame whose number equals
  // the limit.
  return s.overrideQuitAfterFrame != 0 && s.currentFrameNumber == s.overrideQuitAfterFrame;
}

void DXUTSetStaticFrameStats(const WCHAR* text) {
  WCHAR* out = GetDXUTState().staticFrameStats;
  size_t n = 0;
  // At most 255 characters are copied, and the terminator lands at index n (255 at most), so the
  // buffer needs 256 slots. A null text leaves an empty format, which disables the statistics
  // line.
  while (text && text[n] && n < 255) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

bool DXUTHasDeviceSettings() { return GetDXUTState().hasSettings; }

bool DXUTIsDeviceLost() { return GetDXUTState().deviceLost; }
void DXUTSetDeviceLost(bool lost) { GetDXUTState().deviceLost = lost; }

bool DXUTDeviceObjectsReady() {
  const DXUTState& s = GetDXUTState();
  return s.deviceObjectsCreated && s.deviceObjectsReset;
}

// Runs the lost callback and then the destroyed callback, each only if its flag is set, and clears
// each flag before its callback runs. The framework's pointer is cleared afterwards, so the caller
// now holds the only handle the framework gave out and must release it.
IDirect3DDevice9* DXUTTakeDeviceForCleanup() {
  DXUTState& s = GetDXUTState();
  IDirect3DDevice9* device = s.device;
  if (!device) return nullptr;
  {
    DXUTDeviceCallbackScope inside(s);
    if (s.deviceObjectsReset) {
      s.deviceObjectsReset = false;
      if (s.deviceLostFunc) s.deviceLostFunc();
    }
    if (s.deviceObjectsCreated) {
      s.deviceObjectsCreated = false;
      if (s.deviceDestroyedFunc) s.deviceDestroyedFunc();
    }
  }
  s.device = nullptr;
  return device;
}

// When releaseSettings is false, hasSettings and settings stay as they were; only the back-buffer
// description and the created and lost flags are reset.
void DXUTForgetDevice(bool releaseSettings) {
  DXUTState& s = GetDXUTState();
  if (releaseSettings) {
    s.hasSettings = false;
    s.settings = DXUTDeviceSettings{};
  }
  s.backBufferDesc = D3DSURFACE_DESC{};
  s.deviceCreated = false;
  s.deviceLost = false;
}

void DXUTSetExitCode(int exitCode) { GetDXUTState().exitCode = exitCode; }
bool DXUTGetShowMsgBoxOnError() { return GetDXUTState().showMsgBoxOnError; }

bool DXUTIsInited() { return GetDXUTState().inited; }
bool DXUTIsWindowCreated() { return GetDXUTState().windowCreated; }
bool DXUTWasDeviceCreateCalled() { return GetDXUTState().deviceCreateCalled; }
bool DXUTIsInsideMainLoop() { return GetDXUTState().insideMainloop; }
void DXUTSetInsideMainLoop(bool inside) { GetDXUTState().insideMainloop = inside; }

void DXUTCallFrameRender(double time, float elapsed) {
  DXUTState& s = GetDXUTState();
  if (s.frameRenderFunc) s.frameRenderFunc(s.device, time, elapsed);
}

bool DXUTCallMsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  DXUTState& s = GetDXUTState();
  // Without a message callback, *result is left untouched and the message continues to default
  // processing.
  if (!s.windowMsgFunc) return false;
  // This starts false, so a callback that never sets it lets processing continue.
  bool noFurtherProcessing = false;
  *result = s.windowMsgFunc(hwnd, msg, wParam, lParam, &noFurtherProcessing);
  return noFurtherProcessing;
}

void DXUTOnKey(UINT key, bool down, bool altDown) {
  // Only the low byte of the key code is reported upward; the full code still reaches the keyboard
  // callback.
  DXUTReportKey(BYTE(key & 0xFF), down);
  DXUTState& s = GetDXUTState();
  if (s.keyboardFunc) s.keyboardFunc(key, down, altDown);
}

void DXUTOnMouse(UINT msg, WORD buttons, int wheelDelta, int x, int y) {
  DXUTState& s = GetDXUTState();
  // The slots are fixed: 0 left, 1 middle, 2 right, 3 and 4 the two X buttons. They are rewritten
  // from every mouse message, before the callback sees it.
  s.mouseButtons[0] = (buttons & MK_LBUTTON) != 0;
  s.mouseButtons[1] = (buttons & MK_MBUTTON) != 0;
  s.mouseButtons[2] = (buttons & MK_RBUTTON) != 0;
  s.mouseButtons[3] = (buttons & MK_XBUTTON1) != 0;
  s.mouseButtons[4] = (buttons & MK_XBUTTON2) != 0;
  if (s.mouseFunc) s.mouseFunc(msg, wheelDelta, x, y);
}

bool DXUTNotifiesMouseMove() { return GetDXUTState().notifyOnMouseMove; }

// Minimizing pauses both time and rendering. Leaving the minimized state, whether by maximizing or
// restoring, lifts that pause. Restores from a maximized or minimized state always re-check the
// size.
void DXUTOnSize(WPARAM kind) {
  DXUTState& s = GetDXUTState();
  if (kind == SIZE_MINIMIZED) {
    DXUTPause(true, true);
    s.minimized = true;
    s.maximized = false;
  } else if (kind == SIZE_MAXIMIZED) {
    // The pause is only lifted when it was the minimize that set it; maximizing from a normal
    // window must not unpause anything.
    if (s.minimized) DXUTPause(false, false);
    s.minimized = false;
    s.maximized = true;
    DXUTCheckForWindowSizeChange();
  } else if (kind == SIZE_RESTORED) {
    if (s.maximized) {
      s.maximized = false;
      DXUTCheckForWindowSizeChange();
    } else if (s.minimized) {
      DXUTPause(false, false);
      s.minimized = false;
      DXUTCheckForWindowSizeChange();
    } else if (!s.inSizeMove) {
      // A size set by a call (not by dragging): follow it at once.
      DXUTCheckForWindowSizeChange();
    }
  }
}

void DXUTOnSizeMove(bool entering) {
  DXUTState& s = GetDXUTState();
  if (entering) {
    // The pause on entering is matched by the unpause on exit, so time does not jump by the length
    // of the drag.
    DXUTPause(true, true);
    s.inSizeMove = true;
  } else {
    DXUTPause(false, false);
    // The size is checked before inSizeMove is cleared, while the pause has already been lifted.
    DXUTCheckForWindowSizeChange();
    s.inSizeMove = false;
  }
}

void DXUTSetActive(bool active) { GetDXUTState().active = active; }
bool DXUTGetShowCursorWhenFullScreen() { return GetDXUTState().showCursorWhenFullScreen; }
bool DXUTGetHandleDefaultHotkeys() { return GetDXUTState().handleDefaultHotkeys; }

void DXUTForgetWindow() {
  DXUTState& s = GetDXUTState();
  s.hwndFocus = s.hwndDeviceWindowed = s.hwndDeviceFullScreen = nullptr;
}

void DXUTApplyWindowOverrides(int* x, int* y, int* width, int* height) {
  const DXUTState& s = GetDXUTState();
  // -1 marks an x or y that was not given, so 0 and other negative positions are kept as real
  // overrides. Width and height only count when above 0.
  if (s.overrideStartX != -1) *x = s.overrideStartX;
  if (s.overrideStartY != -1) *y = s.overrideStartY;
  if (s.overrideWidth > 0) *width = s.overrideWidth;
  if (s.overrideHeight > 0) *height = s.overrideHeight;
}

void DXUTSetWindowTitle(const WCHAR* title) {
  WCHAR* out = GetDXUTState().windowTitle;
  // The whole buffer is zeroed first, so the copy needs no terminator. If the buffer holds at
  // least 256 characters, index 255 stays zero after a 255-character cut.
  std::memset(out, 0, sizeof(GetDXUTState().windowTitle));
  for (size_t n = 0; title && title[n] && n < 255; ++n) out[n] = title[n];
}

void DXUTSetWindow(HWND wnd, HMENU menu, HINSTANCE instance) {
  DXUTState& s = GetDXUTState();
  // One window serves as focus, windowed and full-screen device window alike.
  s.hwndFocus = s.hwndDeviceWindowed = s.hwndDeviceFullScreen = wnd;
  s.menu = menu;
  s.windowCreated = true;
  s.instance = instance;
  // The rectangles are taken once here, as the window is at the moment it is registered.
  GetClientRect(wnd, &s.windowClientRect);
  GetWindowRect(wnd, &s.windowRect);
}
