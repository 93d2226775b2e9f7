/*
 * Forwards each resource call through one file-scope table of script calls. An unregistered call
 * does nothing, and for lang_set it answers false.
 */
#include "app/resources/res_scriptCalls.h"

namespace {
RES_ScriptCalls g_calls;  // constant-initialized: registered from any start-up code
}  // namespace

// The whole table is replaced, so registering again with a null member takes that call away.
void RES_ScriptCallsRegister(const RES_ScriptCalls& calls) { g_calls = calls; }

void RES_ScriptCallStateBlock(const char* name) {
  if (g_calls.state_block) g_calls.state_block(name);
}

bool RES_ScriptCallLangSet(const WCHAR* key, const WCHAR* text, size_t length, int line) {
  return g_calls.lang_set ? g_calls.lang_set(key, text, length, line) : false;
}
