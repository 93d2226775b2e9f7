// HTTP requests for scripts (_Net): GET and POST through libcurl's easy interface, either on the main
// thread (_Net.Download, _Net.PostFields) or as queued jobs that one worker thread serves in turn
// (_Net.Perform) and the script polls (_Net.Option).
//
// Every transfer is limited to http and https (redirects too), has a connect timeout, a stall limit
// and a size limit for its answer, and is abandoned when the worker is told to stop, so stopping
// never waits long. The synchronous requests also have a total time limit: a server that drips
// just fast enough to escape the stall limit cannot hold the main thread. A job is freed only when
// the worker no longer writes to it; a job transferred again drops its previous answer when the
// new transfer starts (a pointer taken with code 21 is valid until then).
//
// Settings from the environment:
//   ENGINE_NET_CONNECT_TIMEOUT  seconds to connect (10)
//   ENGINE_NET_STALL_SECONDS    less than one byte a second for that long ends a transfer (30)
//   ENGINE_NET_SYNC_SECONDS     total time of a _Net.Download or _Net.PostFields, a fraction allowed (60)
//   ENGINE_NET_MAX_BYTES        largest answer kept, in bytes (268435456 = 256 MiB; at most 1 GiB)
// An answer over the size limit ends its transfer with libcurl's CURLE_FILESIZE_EXCEEDED (63), an
// empty answer and a log line; the total time limit gives CURLE_OPERATION_TIMEDOUT (28).
#pragma once
#include <cstddef>
#include <string>

struct lua_State;

// Result codes besides libcurl's.
constexpr int NET_RESULT_SETUP_FAILED = 81;  // no easy handle, or an option refused
constexpr int NET_RESULT_SERVER_ERROR = 4;   // a POST job's answer holds "ERR_0xbac1"
constexpr int NET_RESULT_NO_JOB = 1001;      // internal: no job has the id

constexpr size_t NET_DEFAULT_MAX_ANSWER_BYTES = size_t(256) << 20;
constexpr size_t NET_LARGEST_MAX_ANSWER_BYTES = size_t(1) << 30;
// The limits in force (read from the environment at every transfer).
size_t SCR_Net_MaxAnswerBytes();
double SCR_Net_SyncTimeLimitSeconds();

// Registers the table _Net (module "Net" of _LibraryRegister).
void luaF_Net_Open(lua_State* L);

// Program entry, before any script runs: the job lock and libcurl's global set-up.
void SCR_Net_CreateJobLock();
// Shutdown: stops the worker (a running transfer is abandoned), waits for it and frees every job.
void SCR_Net_StopAndFreeJobs();
// The global time the worker stamps progress with; the main thread publishes it every frame.
void SCR_Net_SetGlobalTime(float seconds);

// The synchronous request itself (with the synchronous limits): the answer is appended to
// `answer`; post fields null for a GET.
int NetPerformRequest(const std::string& url, std::string* answer, const std::string* postFields);
// Whether the worker thread is there (tests).
bool SCR_Net_WorkerRunning();
