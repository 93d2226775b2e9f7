// The sample framework's own state, as far as the engine reads or writes it: window handles, flags,
// exit code. The framework's device side joins it as the device stand-in grows.
#pragma once
#include "win32/win_types.h"

struct DXUTState {
  HWND hwndFocus = nullptr;
  HWND hwndDeviceWindowed = nullptr;
  HWND hwndDeviceFullScreen = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  bool inited = false;
  bool windowCreated = false;
  bool insideDeviceCallback = false;
  bool insideMainloop = false;
  bool active = true;
  bool showMsgBoxOnError = true;
  int exitCode = 0;
  WCHAR windowTitle[256] = {};
  RECT windowClientRect = {};
  RECT windowRect = {};
};

DXUTState& GetDXUTState();

HWND DXUTGetHWND();
HWND DXUTGetHWNDFocus();
int DXUTGetExitCode();
// Shuts the framework down: the main window gets WM_CLOSE (which destroys it once an exit is
// requested) and the device environment is cleaned up.
void DXUTShutdown(int exitCode = 0);
