// The framework's state as the engine's own versions of its functions (src/framework) read and
// write it: the steps of the render step, the clean-up, the main loop, the window procedure and the
// window creation that are the framework's own, and the few flags those versions decide by. The
// state itself stays the framework's (dxut_state.h, included only here in platform/dxut).
#pragma once
#include "platform/dxut/dxut.h"

// ---- Frame -----------------------------------------------------------------------------------
// What the render step decides by, read at once. The step runs every turn, and a call per flag or
// per step costs a game's empty turn a measurable share: hence the view and DXUTRunFrame.
struct DXUTFrameView {
  IDirect3DDevice9* device;
  bool deviceLost;
  bool renderingPaused;
  bool active;
  bool insideDeviceCallback;
};
DXUTFrameView DXUTGetFrameView();
// The frame of a render step while no settings dialog is shown: the time advances
// (DXUTAdvanceFrameTime), the timers run, the frame-move callback runs and, while a device remains
// and rendering is not paused, the frame-render callback; while a device remains the frame is then
// counted (DXUTCountFrame), and the framework shuts down at the command line's frame limit.
void DXUTRunFrame();
// Takes the time and the frame's elapsed time from the framework's timer (with the constant frame
// time option the elapsed time is that constant and the time advances by it), stores both and
// updates the frame statistics (frames per second recomputed when more than a second has passed).
void DXUTAdvanceFrameTime(double* time, float* elapsed);
// Counts a rendered frame: true when the command line's frame limit is set and this frame reaches it.
bool DXUTCountFrame();
// The static part of the statistics line: a format the frames per second fill in (256 characters
// at most).
void DXUTSetStaticFrameStats(const WCHAR* text);
// Whether device settings are current (a device was set up and not cleaned up since).
bool DXUTHasDeviceSettings();

// ---- The device --------------------------------------------------------------------------------
bool DXUTIsDeviceLost();
void DXUTSetDeviceLost(bool lost);
// Device objects are created and reset: a paint may draw.
bool DXUTDeviceObjectsReady();
// The first half of the clean-up: the device-lost and device-destroyed callbacks run (inside the
// device-callback mark) for the objects that exist, then the framework lets go of its device and
// hands it to the caller to release. None when there is no device (nothing runs then).
IDirect3DDevice9* DXUTTakeDeviceForCleanup();
// The second half: the settings go when asked, the back-buffer description is cleared, and the
// device is neither created nor lost.
void DXUTForgetDevice(bool releaseSettings);
void DXUTSetExitCode(int exitCode);
bool DXUTGetShowMsgBoxOnError();

// ---- Set-up and the main loop -------------------------------------------------------------------
bool DXUTIsInited();
bool DXUTIsWindowCreated();
// A device creation was tried (whether or not it succeeded).
bool DXUTWasDeviceCreateCalled();
bool DXUTIsInsideMainLoop();
void DXUTSetInsideMainLoop(bool inside);

// ---- Callbacks ---------------------------------------------------------------------------------
// Runs the registered callback with the current device, and does nothing without one.
void DXUTCallFrameRender(double time, float elapsed);
// The message callback: true when it asked for no further processing (its result in *result).
bool DXUTCallMsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// A key message: the held key is reported upward (DXUTReportKey), then the keyboard callback runs.
void DXUTOnKey(UINT key, bool down, bool altDown);
// A mouse message: the framework's button state is set from the message's MK_* buttons, then the
// mouse callback runs (position in client coordinates).
void DXUTOnMouse(UINT msg, WORD buttons, int wheelDelta, int x, int y);
// Mouse moves are reported to the mouse callback.
bool DXUTNotifiesMouseMove();

// ---- The window --------------------------------------------------------------------------------
// WM_SIZE (SIZE_MINIMIZED, SIZE_MAXIMIZED, SIZE_RESTORED): the framework's minimise pause and its
// following of the window's new size.
void DXUTOnSize(WPARAM kind);
// WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE: time and rendering pause while the window is dragged.
void DXUTOnSizeMove(bool entering);
void DXUTSetActive(bool active);
bool DXUTGetShowCursorWhenFullScreen();
bool DXUTGetHandleDefaultHotkeys();
// The window is gone: the framework's window handles are cleared.
void DXUTForgetWindow();
// The command line's window position and size: x and y are replaced when given, the width and
// height when given (above 0).
void DXUTApplyWindowOverrides(int* x, int* y, int* width, int* height);
// The title as the window is created with it (already cut to 255 characters).
void DXUTSetWindowTitle(const WCHAR* title);
// Makes a created window the framework's window and records its client and window rectangles.
void DXUTSetWindow(HWND wnd, HMENU menu, HINSTANCE instance);
