#include "app/script/LuaF_net.h"

#include <curl/curl.h>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "platform/clock.h"
#include "platform/journal.h"

namespace {

// One queued job. Every field is guarded by the job lock.
struct net_send_s {
  BYTE pending = 1;
  BYTE busy = 0;
  // The progress record: written by the worker's progress handler.
  float start_time = 0.0f;
  float last_progress_time = 0.0f;
  float download_time_left = 0.0f;
  float upload_time_left = 0.0f;
  double download_total = 0.0;
  double download_now = 0.0;
  double upload_total = 0.0;
  double upload_now = 0.0;
  int kind = 1;
  std::string url;
  std::string post_fields;
  int result = 0;
  // The answer. A pointer a script took (code 21) stays valid until the job is transferred again
  // or removed: a re-run drops the previous answer when its transfer starts.
  std::string answer;
  bool failure_logged = false;
};

using JobPtr = std::shared_ptr<net_send_s>;

// The job table (ids ascending, so appending keeps it sorted) and the worker state. Made once and
// never destroyed: a process that ends without the shutdown must not run a thread's destructor.
struct NetState {
  std::recursive_mutex lock;
  std::vector<std::pair<uint32_t, JobPtr>> jobs;
  uint32_t last_id = 0;
  bool worker_running = false;
  bool last_succeeded = false;
  float current_start = 0.0f;
  uint32_t current_id = 0;
  bool stop = false;
  std::thread worker;
  std::atomic<float> global_time{0.0f};
};

NetState& N() {
  static NetState* s = new NetState;
  return *s;
}

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long LimitFromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return end && !*end && n > 0 && n < 3600 ? n : fallback;
}

// Seconds with a fraction (tests run with limits well under a second).
double SecondsFromEnvironment(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const double n = std::strtod(v, &end);
  return end && !*end && n >= 0.001 && n <= 3600.0 ? n : fallback;
}

}  // namespace

size_t SCR_Net_MaxAnswerBytes() {
  const char* v = std::getenv("ENGINE_NET_MAX_BYTES");
  if (!v || !*v) return NET_DEFAULT_MAX_ANSWER_BYTES;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  return end && !*end && *v != '-' && n > 0 && n <= NET_LARGEST_MAX_ANSWER_BYTES ? size_t(n)
                                                                                   : NET_DEFAULT_MAX_ANSWER_BYTES;
}

double SCR_Net_SyncTimeLimitSeconds() { return SecondsFromEnvironment("ENGINE_NET_SYNC_SECONDS", 60.0); }

namespace {

// Where a transfer's answer goes, and what bounds it.
struct Sink {
  std::string* answer;
  CURL* curl;
  size_t limit;
  // A synchronous request's end on the engine's clock (seconds; 0: none). Checked by the transfer's
  // own callbacks as well as given to libcurl, so that neither a stream of data nor a slow step
  // keeps the call long past it.
  double deadline = 0.0;
  bool over = false;
  bool sized = false;
  bool late = false;
};

bool PastDeadline(Sink* sink) {
  if (sink->deadline > 0.0 && plat::ClockNow() >= sink->deadline) sink->late = true;
  return sink->late;
}

size_t NetWriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (PastDeadline(sink)) return 0;  // ends the transfer
  std::string& a = *sink->answer;
  if (size != 0 && count > SIZE_MAX / size) return 0;
  const size_t n = size * count;
  if (n > sink->limit - a.size()) {  // a.size() never exceeds the limit
    sink->over = true;
    return 0;  // ends the transfer
  }
  if (!sink->sized) {
    // The first piece: room for what the server announced (at most the limit) in one allocation.
    sink->sized = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      a.reserve(size_t(std::min<curl_off_t>(announced, curl_off_t(sink->limit))));
  }
  // Unannounced (chunked) answers grow by doubling, so a long answer is copied a bounded number of times.
  if (a.capacity() - a.size() < n) a.reserve(std::min(std::max(a.size() + n, a.capacity() * 2), sink->limit));
  a.append(data, n);
  return n;
}

// The progress handler of a job's transfer (libcurl's transfer-info callback).
int NetProgressCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  NetState& s = N();
  auto* job = static_cast<net_send_s*>(user);
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.stop) return 1;  // abandons the transfer: stopping never waits for a slow server
  const float now = s.global_time.load(std::memory_order_relaxed);
  const float d = now - job->last_progress_time;
  const double dt = double(dlTotal), dn = double(dlNow), ut = double(ulTotal), un = double(ulNow);
  if ((dn != job->download_now || un != job->upload_now) && d > 0.0f) {
    job->last_progress_time = now;
    if (!(dt > 0.0 && dn > 0.0)) job->download_time_left = 0.0f;
    else if (dn > job->download_now)  // only a grown amount gives a rate
      job->download_time_left = float(double(d) / (dn - job->download_now) * (dt - dn));
  }
  job->download_total = dt;
  job->download_now = dn;
  job->upload_total = ut;
  job->upload_now = un;
  return 0;
}

// The progress handler of a synchronous request: libcurl calls it often while bytes move and about
// once a second while none do (connecting, resolving, a silent server), so the call ends within a
// second of its limit whatever the transfer is doing.
int NetSyncProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return PastDeadline(static_cast<Sink*>(user)) ? 1 : 0;
}

// One transfer. `synchronous` adds the total time limit: the main thread must get its turn back.
int Perform(const std::string& url, std::string* answer, const std::string* postFields, net_send_s* progress,
            bool synchronous) {
  EnsureCurlGlobal();
  CURL* curl = curl_easy_init();
  if (!curl) return NET_RESULT_SETUP_FAILED;
  Sink sink{answer, curl, SCR_Net_MaxAnswerBytes()};
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // Only the web reaches the network library: no file://, no other scheme, not even by a redirect.
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, LimitFromEnvironment("ENGINE_NET_CONNECT_TIMEOUT", 10)) ==
                 CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LimitFromEnvironment("ENGINE_NET_STALL_SECONDS", 30)) ==
                 CURLE_OK;
  // An announced length over the limit is refused before any of the body is taken.
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.limit)) == CURLE_OK;
  if (synchronous) {
    const double limit = SCR_Net_SyncTimeLimitSeconds();
    sink.deadline = plat::ClockNow() + limit;
    ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::lround(limit * 1000.0))) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, NetSyncProgressCallback) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink) == CURLE_OK;
    // A name lookup still running when the call gives up is left to finish on its own rather than
    // waited for (libcurl would otherwise join its resolver thread before returning).
    ok = ok && curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  }
  if (postFields) {
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(postFields->size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postFields->c_str()) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, NetWriteCallback) == CURLE_OK;
  if (progress) {
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, NetProgressCallback) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, progress) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, "pv_network 1.0") == CURLE_OK;
  if (!ok) {
    curl_easy_cleanup(curl);
    return NET_RESULT_SETUP_FAILED;
  }
  int result = int(curl_easy_perform(curl));
  curl_easy_cleanup(curl);
  if (sink.over) result = CURLE_FILESIZE_EXCEEDED;
  else if (result != CURLE_OK && sink.late) result = CURLE_OPERATION_TIMEDOUT;
  // A failed transfer hands over nothing: part of an answer (cut by the limit of time or size, a
  // closed connection) is no answer, and may be large.
  if (result != CURLE_OK) std::string().swap(*answer);
  return result;
}

bool HoldsServerError(const std::string& answer) {
  static constexpr char kMark[] = "ERR_0xbac1";
  return answer.find(kMark, 0, sizeof kMark - 1) != std::string::npos;
}

std::string Describe(int result) {
  if (result == NET_RESULT_SETUP_FAILED) return "the request could not be set up";
  if (result == CURLE_FILESIZE_EXCEEDED)
    return "the answer is larger than the limit of " + std::to_string(SCR_Net_MaxAnswerBytes()) + " bytes";
  return curl_easy_strerror(CURLcode(result));
}

void NetWorkerThread() {
  NetState& s = N();
  std::string url, post;
  for (;;) {
    for (size_t pos = 0;; ++pos) {
      JobPtr job;
      int kind = 1;
      {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (pos >= s.jobs.size() || s.stop) break;
        job = s.jobs[pos].second;
        if (!job->pending) continue;
        url = job->url;
        post = job->post_fields;
        kind = job->kind;
        const float now = s.global_time.load(std::memory_order_relaxed);
        job->start_time = job->last_progress_time = now;
        s.current_start = now;
        job->pending = 0;
        job->busy = 1;
        // A re-run drops the previous answer now rather than holding two answers at once.
        std::string().swap(job->answer);
        s.current_id = s.jobs[pos].first;
      }
      // The transfer runs without the lock; the job stays alive through `job` even when the
      // script removes it meanwhile.
      std::string answer;
      int result = kind == 1 ? Perform(url, &answer, nullptr, job.get(), false)
                             : Perform(url, &answer, &post, job.get(), false);
      if (kind != 1 && result == 0 && HoldsServerError(answer)) result = NET_RESULT_SERVER_ERROR;
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      s.current_start = 0.0f;
      s.current_id = 0;
      if (s.stop) break;
      job->busy = 0;
      job->result = result;
      job->answer = std::move(answer);  // handed over, not copied
      job->failure_logged = false;
      s.last_succeeded = result == 0;
    }
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    bool pending = false;
    for (const auto& [id, job] : s.jobs) pending = pending || job->pending;
    if (s.stop || !pending) {
      s.worker_running = false;  // in the same hold that found nothing to do
      return;
    }
  }
}

JobPtr FindJob(uint32_t id) {
  for (const auto& [key, job] : N().jobs)
    if (key == id) return job;
  return nullptr;
}

// A finished job that failed is reported once, on the main thread, when the script looks at it.
void ReportFailure(uint32_t id, net_send_s& job) {
  if (job.pending || job.busy || job.result == 0 || job.failure_logged) return;
  job.failure_logged = true;
  if (job.result == NET_RESULT_SERVER_ERROR && HoldsServerError(job.answer))
    S_ConsolePrintfE("_Net: job %u (%s): the server answered ERR_0xbac1\n", id, job.url.c_str());
  else
    S_ConsolePrintfE("_Net: job %u (%s) failed: %d %s\n", id, job.url.c_str(), job.result, Describe(job.result).c_str());
}

int PushSync(lua_State* L, const char* function, const std::string& url, int result, const std::string& answer) {
  if (result != 0) S_ConsolePrintfE("_Net.%s %s failed: %d %s\n", function, url.c_str(), result, Describe(result).c_str());
  lua_pushnumber(L, result);
  lua_pushlstring(L, answer.data(), answer.size());
  lua_pushnumber(L, double(answer.size()));
  return 3;
}

int luaF_Net_Download(lua_State* L) {
  const std::string url = LUA_BytesArg(L, 1);
  std::string answer;
  const int result = Perform(url, &answer, nullptr, nullptr, true);
  return PushSync(L, "Download", url, result, answer);
}

int luaF_Net_PostFields(lua_State* L) {
  const std::string url = LUA_BytesArg(L, 1), fields = LUA_BytesArg(L, 2);
  std::string answer;
  const int result = Perform(url, &answer, &fields, nullptr, true);
  return PushSync(L, "PostFields", url, result, answer);
}

// Under the job lock: a worker walks the jobs unless one is running already.
void StartWorkerLocked(NetState& s) {
  if (s.worker_running) return;
  // A worker that ended has left its locked section for good: joining it cannot wait on us.
  if (s.worker.joinable()) s.worker.join();
  s.worker_running = true;
  s.worker = std::thread(NetWorkerThread);
}

int luaF_Net_Perform(lua_State* L) {
  NetState& s = N();
  EnsureCurlGlobal();
  const double kind = lua_tonumber(L, 1);
  auto job = std::make_shared<net_send_s>();
  job->kind = std::isnan(kind) || std::fabs(kind) > 2e9 ? 0 : int(kind);
  job->url = LUA_BytesArg(L, 2);
  job->post_fields = LUA_BytesArg(L, 3);
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const uint32_t id = ++s.last_id;
  s.jobs.emplace_back(id, job);
  StartWorkerLocked(s);
  lua_pushnumber(L, id);
  return 1;
}

int luaF_Net_Option(lua_State* L) {
  NetState& s = N();
  // The code is range-checked before it becomes an int: 1e300, inf and NaN name no code.
  const double codeNumber = lua_tonumber(L, 1);
  if (!LUA_NumberFitsInt(codeNumber)) {
    S_ConsolePrintfE("_Net.Option: unknown code %g\n", codeNumber);
    return 0;
  }
  const int code = int(codeNumber);
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  JobPtr job;
  uint32_t id = 0;
  if (lua_gettop(L) >= 2) {
    id = LUA_IdArg(L, 2);
    job = FindJob(id);
    if (!job) {
      S_ConsolePrintfE("_Net.Option %d: no job %.0f\n", code, lua_tonumber(L, 2));
      return 0;
    }
  }
  if (code >= 20 && code <= 26 && !job) {
    S_ConsolePrintfE("_Net.Option %d: needs a job id\n", code);
    return 0;
  }
  switch (code) {
    case 1:
      LUA_PushFlag(L, s.worker_running);
      return 1;
    case 2:
      LUA_PushFlag(L, s.last_succeeded);
      return 1;
    case 3:
      LUA_PushFlag(L, s.worker_running);
      lua_pushnumber(L, s.current_id);
      lua_pushnumber(L, s.current_start);
      return 3;
    case 10:
      s.stop = true;
      s.jobs.clear();  // a job the worker still transfers lives on until the worker lets go of it
      return 0;
    case 11:
    case 12:
      s.stop = true;
      return 0;
    case 20:
      lua_pushnumber(L, job->download_now);
      lua_pushnumber(L, job->download_total);
      lua_pushnumber(L, job->upload_now);
      lua_pushnumber(L, job->upload_total);
      lua_pushnumber(L, job->download_time_left);
      lua_pushnumber(L, job->upload_time_left);
      return 6;
    case 21:
      ReportFailure(id, *job);
      lua_pushnumber(L, job->result);
      lua_pushlightuserdata(L, job->answer.data());
      lua_pushnumber(L, double(job->answer.size()));
      return 3;
    case 22:
      ReportFailure(id, *job);
      lua_pushnumber(L, job->result);
      lua_pushlstring(L, job->answer.data(), job->answer.size());
      lua_pushnumber(L, double(job->answer.size()));
      return 3;
    case 23:
      for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
        if (it->first == id) {
          s.jobs.erase(it);
          break;
        }
      }
      lua_pushnumber(L, 1);
      return 1;
    case 24:
      job->pending = 1;
      StartWorkerLocked(s);  // a job made pending when no worker runs would wait for ever
      lua_pushnumber(L, 1);
      return 1;
    case 25:
      ReportFailure(id, *job);
      lua_pushnumber(L, job->pending || job->busy ? 0 : (job->result == 0 ? 1 : 2));
      return 1;
    case 26:
      lua_pushnumber(L, s.global_time.load(std::memory_order_relaxed) - job->last_progress_time);
      return 1;
    default:
      S_ConsolePrintfE("_Net.Option: unknown code %d\n", code);
      return 0;
  }
}

const luaL_Reg kNetFunctions[] = {
    {"Download", luaF_Net_Download},
    {"PostFields", luaF_Net_PostFields},
    {"Perform", luaF_Net_Perform},
    {"Option", luaF_Net_Option},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Net_Open(lua_State* L) {
  luaL_register(L, "_Net", kNetFunctions);
  lua_pop(L, 1);
}

void SCR_Net_CreateJobLock() {
  N();
  EnsureCurlGlobal();
  plat::Journal("net:CreateLock");
}

void SCR_Net_StopAndFreeJobs() {
  NetState& s = N();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.stop = true;
  }
  // The progress handler sees the flag and abandons a running transfer; connecting and stalling
  // are bounded by their limits, so this wait ends.
  if (s.worker.joinable()) s.worker.join();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.worker_running = false;
  s.jobs.clear();
  plat::Journal("net:StopAndFree");
}

void SCR_Net_SetGlobalTime(float seconds) { N().global_time.store(seconds, std::memory_order_relaxed); }

int NetPerformRequest(const std::string& url, std::string* answer, const std::string* postFields) {
  return Perform(url, answer, postFields, nullptr, true);
}

bool SCR_Net_WorkerRunning() {
  std::lock_guard<std::recursive_mutex> guard(N().lock);
  return N().worker_running;
}
