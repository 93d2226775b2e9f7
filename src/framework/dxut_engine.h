// The framework functions that the engine replaces with its own versions.
#pragma once
#include "win32/win_types.h"

LRESULT DXUTWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HRESULT DXUTCreateWindow(const WCHAR* title, HINSTANCE instance, HICON icon, HMENU menu, int x, int y);

// The main window's style, set by _App.DXUTCreateWindow before the window is created.
extern DWORD g_window_style;
// Whether the cursor is shown while the application is active (set by _Sys.ShowCursor).
extern BYTE g_cursor_visible;
