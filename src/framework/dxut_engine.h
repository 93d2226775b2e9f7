// The framework functions that the engine replaces with its own versions, and the engine values
// they use. The five of them the framework calls itself reach it through its table of calls upward
// (DXUTUpcalls), which the application registers at start-up.
#pragma once
#include "base/message_table.h"
#include "platform/dxut/dxut.h"

// The main window's style, set by _App.DXUTCreateWindow before the window is created.
extern DWORD g_window_style;
// Whether the cursor is shown while the application is active (set by _Sys.ShowCursor).
extern BYTE g_cursor_visible;


// Pause of the render step while the device is lost or rendering is paused, the extra pause
// while the application is inactive, and the pause while the device stays lost (milliseconds).
constexpr DWORD DXUT_SLEEP_LOST_OR_PAUSED = 100;
constexpr DWORD DXUT_SLEEP_INACTIVE = 20;
constexpr DWORD DXUT_SLEEP_STILL_LOST = 50;

// The engine's own versions of the framework's error box, device clean-up, main loop halves,
// render step, present, statistics text, window procedure and window creation.
void DXUTErrorBox(HRESULT hr);
void DXUTCleanup3DEnvironment(bool releaseSettings = true);
HRESULT DXUTMainLoopStart();
HRESULT DXUTMainLoopEnd(HACCEL accel = nullptr);
void DXUTRenderFrame();
void DXUTPresentFrame();
void DXUTUpdateFrameStatsText();
LRESULT DXUTWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HRESULT DXUTCreateWindow(const WCHAR* title = u"Direct3D Window", HINSTANCE instance = nullptr,
                         HICON icon = nullptr, HMENU menu = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT);
// Creates the device texture of the global dialog manager's texture entry: an empty file name
// creates nothing and succeeds; otherwise the texture is loaded and the entry's width and height
// come from its top level. A failure code is returned as it is and leaves the entry without texture.
HRESULT DXUTDlgCreateTexture(UINT iTexture);
