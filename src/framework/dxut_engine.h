// The framework functions that the engine replaces with its own versions (declared with the rest
// of the framework in dxut/dxut.h), and the engine values they use.
#pragma once
#include "dxut/dxut.h"

// The main window's style, set by _App.DXUTCreateWindow before the window is created.
extern DWORD g_window_style;
// Whether the cursor is shown while the application is active (set by _Sys.ShowCursor).
extern BYTE g_cursor_visible;

// Text `index` of the language table (the MessageTable), empty when unset; a lookup installed
// with SetMessageTableSource (tests) takes the table's place, null restores it.
const WCHAR* MessageTableText(int index);
typedef const WCHAR* (*MessageTableSource)(int index);
void SetMessageTableSource(MessageTableSource source);

// Pause of the render step while the device is lost or rendering is paused, the extra pause
// while the application is inactive, and the pause while the device stays lost (milliseconds).
constexpr DWORD DXUT_SLEEP_LOST_OR_PAUSED = 100;
constexpr DWORD DXUT_SLEEP_INACTIVE = 20;
constexpr DWORD DXUT_SLEEP_STILL_LOST = 50;
