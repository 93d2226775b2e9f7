// The script side of the render layer's calls into scripts (gfx/g_scriptCalls.h): the GUI's handler
// calls and the loading screen's display globals, registered at start-up by the shell.
//
// Main thread only.
#pragma once
#include "platform/win32/win_types.h"

class CDXUTControl;

// Registers the calls below with the render layer.
void SCR_Gfx_RegisterScriptCalls();

// Script calls of the GUI, into the current state. The reset handler gets no arguments; the event
// handler gets the event, the control ID and the control (light userdata) and returns a number: true
// when it is not 0. Both leave the script stack as they found it.
void luacall_OnResetDevice(const char* name);
bool luacall_OnGUIEvent(const char* name, UINT event, int controlId, CDXUTControl* control);
