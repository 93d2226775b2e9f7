// HTTP requests as the engine makes them: the limits a game's requests run under (read from the
// environment), the synchronous request, and the job table that one worker thread serves in turn
// while the main thread polls. The transfers go through the platform's transport
// (platform/http/transport.h: libcurl, or a scripted one in tests); the script library _Net only
// reads its arguments, calls these and hands back results.
//
// Every transfer is limited to http and https (redirects too), has a connect timeout, a stall limit
// and a size limit for its answer, and a job's is abandoned when the worker is told to stop, so
// stopping never waits long. The synchronous requests also have a total time limit: a server that
// drips just fast enough to escape the stall limit cannot hold the main thread. A job is freed only
// when the worker no longer writes to it; a job transferred again drops its previous answer when
// the new transfer starts (a pointer into an answer is valid until then).
//
// Settings from the environment, read at every transfer:
//   ENGINE_NET_CONNECT_TIMEOUT  seconds to connect (10)
//   ENGINE_NET_STALL_SECONDS    less than one byte a second for that long ends a transfer (30)
//   ENGINE_NET_SYNC_SECONDS     total time of a synchronous request, a fraction allowed (60)
//   ENGINE_NET_MAX_BYTES        largest answer kept, in bytes (268435456 = 256 MiB; at most 1 GiB)
// An answer over the size limit ends its transfer with CURLE_FILESIZE_EXCEEDED (63) and an empty
// answer; the total time limit gives CURLE_OPERATION_TIMEDOUT (28).
//
// Threading: the job table and every job's fields are guarded by the job lock (SYS_HttpJobsLock);
// the worker takes it around each step and never during a transfer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/transport.h"

constexpr int SYS_HTTP_SETUP_FAILED = plat::http::kResultSetupFailed;  // no transfer, or an option refused
constexpr int SYS_HTTP_SERVER_ERROR = 4;  // a POST job's answer holds "ERR_0xbac1"

constexpr size_t SYS_HTTP_DEFAULT_MAX_ANSWER_BYTES = size_t(256) << 20;
constexpr size_t SYS_HTTP_LARGEST_MAX_ANSWER_BYTES = size_t(1) << 30;
// The limits in force.
size_t SYS_HttpMaxAnswerBytes();
double SYS_HttpSyncTimeLimitSeconds();

// The synchronous request (with the synchronous limits): the answer is appended to `answer`; post
// fields null for a GET.
int SYS_HttpRequest(const std::string& url, std::string* answer, const std::string* postFields);
// A result in words (the size limit named with its value).
std::string SYS_HttpDescribe(int result);

// One queued job. Every field is guarded by the job lock.
struct sys_http_job_s {
  uint8_t pending = 1;
  uint8_t busy = 0;
  // The progress record: written by the worker's progress handler.
  float start_time = 0.0f;
  float last_progress_time = 0.0f;
  float download_time_left = 0.0f;
  float upload_time_left = 0.0f;
  double download_total = 0.0;
  double download_now = 0.0;
  double upload_total = 0.0;
  double upload_now = 0.0;
  int kind = 1;  // 1: GET, another: POST
  std::string url;
  std::string post_fields;
  int result = 0;
  // The answer. A pointer taken into it stays valid until the job is transferred again or
  // removed: a re-run drops the previous answer when its transfer starts.
  std::string answer;
  bool failure_logged = false;
};
using SYS_HttpJobPtr = std::shared_ptr<sys_http_job_s>;

// Program entry, before any script runs: the job lock and the transport's global set-up.
void SYS_HttpJobsCreate();
// Shutdown: stops the worker (a running transfer is abandoned), waits for it and frees every job.
void SYS_HttpJobsStopAndFree();
// The global time the worker stamps progress with; the main thread publishes it every frame.
void SYS_HttpSetGlobalTime(float seconds);
float SYS_HttpGlobalTime();

// The job lock; the calls below expect it held.
std::unique_lock<std::recursive_mutex> SYS_HttpJobsLock();
// Queues a job (ids ascending from 1) and starts the worker when none runs; its id.
uint32_t SYS_HttpJobAdd(int kind, std::string url, std::string postFields);
SYS_HttpJobPtr SYS_HttpJobFind(uint32_t id);
// Removes a job; one the worker still transfers lives on until the worker lets go of it.
void SYS_HttpJobRemove(uint32_t id);
// Makes a job pending again and starts the worker when none runs.
void SYS_HttpJobRestart(sys_http_job_s& job);
// Tells the worker to stop after its current step (a transfer is abandoned); `clear` also drops
// every job.
void SYS_HttpJobsStop(bool clear);
// A finished job that failed is logged once, when the game looks at it.
void SYS_HttpJobReportFailure(uint32_t id, sys_http_job_s& job);
struct sys_http_status_s {
  bool worker_running;
  bool last_succeeded;
  uint32_t current_id;  // the job being transferred, 0 when none
  float current_start;
};
sys_http_status_s SYS_HttpJobsStatus();
// Whether the worker thread is there (takes the lock itself).
bool SYS_HttpWorkerRunning();
