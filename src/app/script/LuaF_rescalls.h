// The script side of the resources' calls into scripts (app/resources/res_scriptCalls.h): a state
// block's recording function and the language files' uc_LangSet, registered at start-up by the
// shell; and the script face of a language file's load.
//
// Main thread only.
#pragma once
#include "platform/win32/win_types.h"

struct lua_State;

// Registers the resources' calls into the current state.
void SCR_Sys_RegisterScriptCalls();

// The script face of a load (the body of the scripts' SetLang): loads the file (LANG_SetLang), then
// pushes 1, the language name and the extension, both as UTF-16 byte strings (2 bytes a character,
// no terminator); returns 3, the number of results.
int SCR_Sys_PushSetLang(lua_State* L, const WCHAR* fileName);
