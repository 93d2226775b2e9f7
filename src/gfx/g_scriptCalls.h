// The render layer's calls into scripts: a dialog's reset and event handlers and the loading screen's
// display globals. Only the script room reads and writes script values, so it registers these calls
// at start-up (the program's registration, as for the other calls that lead upward); the render layer
// names the script global and hands over plain values. A call not registered does nothing.
//
// Main thread only.
#pragma once
#include "platform/win32/win_types.h"

class CDXUTControl;

struct G_ScriptCalls {
  // Calls the script global `name` with no arguments and no results (a dialog's reset handler).
  void (*dialog_reset)(const char* name) = nullptr;
  // Calls the script global `name` with the event, the control ID and the control (a dialog's event
  // handler); whether it returned a non-zero number.
  bool (*dialog_event)(const char* name, UINT event, int controlId, CDXUTControl* control) = nullptr;
  // Calls the script global `name` with the argument 0, without a word when the script does not
  // define it (the loading screen's ucLoadingScreenInfo and ucLoadingScreenInfoClear).
  void (*loading_screen)(const char* name) = nullptr;
};
void G_ScriptCallsRegister(const G_ScriptCalls& calls);

void G_ScriptCallDialogReset(const char* name);
bool G_ScriptCallDialogEvent(const char* name, UINT event, int controlId, CDXUTControl* control);
void G_ScriptCallLoadingScreen(const char* name);
