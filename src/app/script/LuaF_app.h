// The script library _App: the framework, the main window and the device in the order the script
// chooses, the debug console and the log, the command line and the start time, and registry values
// under a sub-key that the script names.
#pragma once
#include "app/state/app_state.h"
#include "platform/win32/win_types.h"

struct lua_State;

// Registers the table _App (module "App" of _LibraryRegister).
void luaF_App_Open(lua_State* L);
// What the console does with a typed line: runs it in the current script state. Registered with the
// console at start-up; a line reaches it only once _App.ConsoleInit has shown the console.
void SCR_App_ConsoleCommand(const char* line);

// Characters of the registry text RegReadString hands back at most, and its default.
constexpr int APP_REG_STRING_CHARS = 32;

