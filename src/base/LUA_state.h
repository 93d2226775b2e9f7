// The Lua host: the stack of Lua states (the newest is current), the allocator hooks onto the script
// pool, running script files from disk or archives, calling the start script's main, engine-to-script
// calls, the table field setters of the published uc_ tables and the registry of memory blocks that
// the engine holds on a script's behalf.
#pragma once
#include <cstddef>

#include "platform/win32/win_types.h"

struct lua_State;

// State stack.
bool LUA_Open(BYTE debug);
lua_State* CurrentLuaState();
int LUA_StateCount();
// The state of the stack that L belongs to (L itself, or the state that made the coroutine L), so
// blocks held for a script are owned by a state that closes.
lua_State* LUA_MainState(lua_State* L);
void CloseCurrentLuaState();
void CloseAllLuaStates();
void LUA_Close(lua_State* L);
// The process-wide debug flag, written by every LUA_Open.
BYTE LUA_DebugFlag();

// A function run on every state right after LUA_Open set it up (the test harness installs its
// test-only library through it; the engine itself installs nothing here).
typedef void (*LUA_OpenHook)(lua_State* L);
void LUA_SetOpenHook(LUA_OpenHook hook);

// Running scripts.
int RunScriptFile(lua_State* L, const char* name, int noExit);
int CallScriptMain(lua_State* L);
void LUA_WriteLastError(const char* text);

// Calls the function below the `nargs` arguments at the top of L's stack for the engine, under a
// protected call of its own. A script error thus never unwinds engine frames (a device callback, a
// coroutine's resume, a second state with no protected call of its own); it ends as an error of main
// does: in debug mode it is reported ("CALL %s()\t%s\n", "_lasterror.err") and the engine goes on,
// otherwise the process ends with exit code 1 and no shutdown. On success the `nresults` results are
// on the stack and true is returned; on failure the stack is as before the function was pushed.
bool LUA_EngineCall(lua_State* L, const char* name, int nargs, int nresults);
// Pushes the message handler of debug mode's protected calls and returns its stack index: the
// script's `_ERRORMESSAGE` when it defines one, else the engine's own, which keeps the error's message
// ("file:line: message") and adds a traceback.
int LUA_PushErrorHandler(lua_State* L);
// Ends the process as the Lua core does for an error nothing catches: the message goes once to the log
// and standard error, then exit code 1 without shutdown.
[[noreturn]] void LUA_EndOnUncaughtError(const char* message);
// Reading arguments and pushing results: base/LUA_args.h.

// States open at once at most: each open state nests a script run, an engine call and a protected
// call on the C stack, so an unbounded chain (a script that runs itself through _NewState.Exec) would
// overflow it. LUA_Open refuses deeper opens with a log line.
constexpr int LUA_MAX_STATES = 200;

// Calls into the current state.
float luacall_OneArg(const char* name, int arg, bool quiet);
bool luacall_ExecuteString(lua_State* L, const char* text);
// Calls a global function of the current state with one text argument and no results, when it is a
// function; false when there is no state or no such function. The stack is left as found.
bool luacall_GlobalWithText(const char* name, const char* text);
// Sets a global number in the current state (no state: nothing).
void LUA_SetGlobalNumber(const char* name, double value);

// Table field setters on the table at the top of L's stack; each leaves the stack as it found it.
// Flags are published as the numbers 1 and 0, as every engine function does.
void LUA_SetFieldBool(lua_State* L, const char* name, bool flag);
void LUA_SetFieldUInt(lua_State* L, const char* name, DWORD value);
void LUA_SetFieldInt(lua_State* L, const char* name, int value);
void LUA_SetFieldFloat(lua_State* L, const char* name, float value);
void LUA_SetFieldString(lua_State* L, const char* name, const char* text);
void LUA_SetFieldLString(lua_State* L, const char* name, const char* bytes, size_t n);

// Memory registry of blocks that scripts hold through engine functions.
enum class LUA_StateMemKind {
  Pool = 0,     // a block of the general pool (LUA_StateMemAlloc), freed back to the pool
  Block = 1,    // a block of the ordinary heap (_UD's blocks, _Io's file blocks), released by `deleter`
  Listing = 2,  // a directory listing of _Io, released by `deleter`
};
typedef void (*LUA_StateMemDeleter)(void* object);
struct LUA_state_mem_s {
  lua_State* owner;
  LUA_StateMemKind kind;
  LUA_StateMemDeleter deleter;
};
void* LUA_StateMemAlloc(size_t size, lua_State* owner);
bool LUA_StateMemRegister(void* block, lua_State* owner, LUA_StateMemKind kind,
                          LUA_StateMemDeleter deleter = nullptr);
int LUA_StateMemFree(void* block);
void LUA_StateMemFreeAll(lua_State* owner);
// The owner of a registered block, or none (used by script functions that accept only blocks they
// handed out).
lua_State* LUA_StateMemOwner(const void* block);
