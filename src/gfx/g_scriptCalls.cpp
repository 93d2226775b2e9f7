/*
 * Holds one registered set of script-call pointers and forwards each call through it; a later
 * registration replaces all three at once, and an unset event handler reports false.
 */
#include "gfx/g_scriptCalls.h"

namespace {
G_ScriptCalls g_calls;
}  // namespace

void G_ScriptCallsRegister(const G_ScriptCalls& calls) { g_calls = calls; }

void G_ScriptCallDialogReset(const char* name) {
  if (g_calls.dialog_reset) g_calls.dialog_reset(name);
}

bool G_ScriptCallDialogEvent(const char* name, UINT event, int controlId, CDXUTControl* control) {
  return g_calls.dialog_event ? g_calls.dialog_event(name, event, controlId, control) : false;
}

void G_ScriptCallLoadingScreen(const char* name) {
  if (g_calls.loading_screen) g_calls.loading_screen(name);
}
