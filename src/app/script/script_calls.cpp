#include "app/script/script_calls.h"

#include "base/LUA_state.h"
#include "app/script/LuaF_gfxcalls.h"
#include "app/script/LuaF_gocalls.h"
#include "app/script/LuaF_rescalls.h"
#include "app/script/lua_modules.h"

void APP_ScriptRegisterCalls(EngineHostUpcalls* host) {
  host->library_register = luaF_LibraryRegister;
  SCR_Gfx_RegisterScriptCalls();
  SCR_GO_RegisterScriptCalls();
  SCR_Sys_RegisterScriptCalls();
}

bool APP_ScriptRunStart(BYTE debug, const char* file, bool* mainFailed) {
  if (!LUA_Open(debug)) return false;
  lua_State* L = CurrentLuaState();
  RunScriptFile(L, file, 0);
  // In debug mode an error of main is caught and reported, and the engine shuts down in order; the
  // exit code still says that the game failed, as it does for a script file that failed to run.
  if (CallScriptMain(L) != 0 && LUA_DebugFlag()) *mainFailed = true;
  return true;
}

void APP_ScriptSetExitFromApp() { LUA_SetGlobalNumber("uc_exit_from_app", 1); }

void APP_ScriptOnResetDevice() { luacall_GlobalWithText("ucOnResetDevice", "ucOnResetDevice"); }

void APP_ScriptCloseAll() { CloseAllLuaStates(); }
