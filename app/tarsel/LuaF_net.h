// HTTP requests for scripts (_Net): GET and POST through libcurl's easy interface, either on the main
// thread (_Net.Download, _Net.PostFields) or as queued jobs that one worker thread serves in turn
// (_Net.Perform) and the script polls (_Net.Option).
//
// Every transfer is limited to http and https (redirects too), has a connect timeout and a stall
// limit, and is abandoned when the worker is told to stop, so stopping never waits long. A job is
// freed only when the worker no longer writes to it.
//
// ENGINE_NET_CONNECT_TIMEOUT and ENGINE_NET_STALL_SECONDS (seconds) override the connect timeout
// (10) and the stall limit (30: less than one byte a second for that long ends a transfer).
#pragma once
#include <string>

struct lua_State;

// Result codes besides libcurl's.
constexpr int NET_RESULT_SETUP_FAILED = 81;  // no easy handle, or an option refused
constexpr int NET_RESULT_SERVER_ERROR = 4;   // a POST job's answer holds "ERR_0xbac1"
constexpr int NET_RESULT_NO_JOB = 1001;      // internal: no job has the id

// Registers the table _Net (module "Net" of _LibraryRegister).
void LUA_OpenNet(lua_State* L);

// Program entry, before any script runs: the job lock and libcurl's global set-up.
void NET_CreateJobLock();
// Shutdown: stops the worker (a running transfer is abandoned), waits for it and frees every job.
void NET_StopAndFreeJobs();
// The global time the worker stamps progress with; the main thread publishes it every frame.
void NET_SetGlobalTime(float seconds);

// The synchronous request itself: the answer is appended to `answer`; post fields null for a GET.
int NetPerformRequest(const std::string& url, std::string* answer, const std::string* postFields);
// Whether the worker thread is there (tests).
bool NET_WorkerRunning();
