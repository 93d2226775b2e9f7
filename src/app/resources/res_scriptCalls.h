// The resources' calls into scripts: a state block's recording function and the language files'
// uc_LangSet. Only the script room reads and writes script values, so it registers these calls at
// start-up (the program's registration, as for the other calls that lead upward); the resources name
// the script global and hand over plain values. A call not registered does nothing: a state block
// records only what the engine sets around the call, and every APP key of a language file counts as
// not found, as they do without a script state.
//
// Main thread only.
#pragma once
#include <cstddef>

#include "platform/win32/win_types.h"

struct RES_ScriptCalls {
  // Calls the script global `name` with the argument 0 (a state block's recording function); a
  // missing function is logged.
  void (*state_block)(const char* name) = nullptr;
  // Calls the script's uc_LangSet with an APP key (as 8-bit text) and its text of `length`
  // characters (UTF-16 bytes); whether the script knows the key: false when there is no state or
  // no such function, or it returns a number below 0 (truncated toward zero); true when the call
  // failed (the error is dealt with as an error of main) or returned no number (logged with the
  // key and `line`).
  bool (*lang_set)(const WCHAR* key, const WCHAR* text, size_t length, int line) = nullptr;
};
void RES_ScriptCallsRegister(const RES_ScriptCalls& calls);

void RES_ScriptCallStateBlock(const char* name);
bool RES_ScriptCallLangSet(const WCHAR* key, const WCHAR* text, size_t length, int line);
