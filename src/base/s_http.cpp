#include "base/s_http.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "base/dbg_console.h"
#include "platform/journal.h"

namespace {

// The job table (ids ascending, so appending keeps it sorted) and the worker state. Made once and
// never destroyed: a process that ends without the shutdown must not run a thread's destructor.
struct HttpState {
  std::recursive_mutex lock;
  std::vector<std::pair<uint32_t, SYS_HttpJobPtr>> jobs;
  uint32_t last_id = 0;
  bool worker_running = false;
  bool last_succeeded = false;
  float current_start = 0.0f;
  uint32_t current_id = 0;
  bool stop = false;
  std::thread worker;
  std::atomic<float> global_time{0.0f};
};

HttpState& H() {
  static HttpState* s = new HttpState;
  return *s;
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

plat::http::Limits LimitsInForce(bool synchronous) {
  plat::http::Limits limits;
  limits.connect_seconds = LimitFromEnvironment("ENGINE_NET_CONNECT_TIMEOUT", 10);
  limits.stall_seconds = LimitFromEnvironment("ENGINE_NET_STALL_SECONDS", 30);
  limits.max_bytes = SYS_HttpMaxAnswerBytes();
  limits.total_seconds = synchronous ? SYS_HttpSyncTimeLimitSeconds() : 0.0;
  return limits;
}

bool HoldsServerError(const std::string& answer) {
  static constexpr char kMark[] = "ERR_0xbac1";
  return answer.find(kMark, 0, sizeof kMark - 1) != std::string::npos;
}

// The progress of a job's transfer, as the worker's progress handler records it.
bool RecordProgress(sys_http_job_s* job, double dt, double dn, double ut, double un) {
  HttpState& s = H();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.stop) return false;  // abandons the transfer: stopping never waits for a slow server
  const float now = s.global_time.load(std::memory_order_relaxed);
  const float d = now - job->last_progress_time;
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
  return true;
}

void WorkerThread() {
  HttpState& s = H();
  std::string url, post;
  for (;;) {
    for (size_t pos = 0;; ++pos) {
      SYS_HttpJobPtr job;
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
      sys_http_job_s* target = job.get();
      const plat::http::Progress progress = [target](double dt, double dn, double ut, double un) {
        return RecordProgress(target, dt, dn, ut, un);
      };
      plat::http::Request request;
      request.url = url;
      request.post = kind == 1 ? nullptr : &post;
      request.limits = LimitsInForce(false);
      request.progress = &progress;
      std::string answer;
      int result = plat::http::CurrentTransport().Perform(request, &answer);
      if (kind != 1 && result == 0 && HoldsServerError(answer)) result = SYS_HTTP_SERVER_ERROR;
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

// Under the job lock: a worker walks the jobs unless one is running already.
void StartWorkerLocked(HttpState& s) {
  if (s.worker_running) return;
  // A worker that ended has left its locked section for good: joining it cannot wait on us.
  if (s.worker.joinable()) s.worker.join();
  s.worker_running = true;
  s.worker = std::thread(WorkerThread);
}

}  // namespace

size_t SYS_HttpMaxAnswerBytes() {
  const char* v = std::getenv("ENGINE_NET_MAX_BYTES");
  if (!v || !*v) return SYS_HTTP_DEFAULT_MAX_ANSWER_BYTES;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  return end && !*end && *v != '-' && n > 0 && n <= SYS_HTTP_LARGEST_MAX_ANSWER_BYTES
             ? size_t(n)
             : SYS_HTTP_DEFAULT_MAX_ANSWER_BYTES;
}

double SYS_HttpSyncTimeLimitSeconds() { return SecondsFromEnvironment("ENGINE_NET_SYNC_SECONDS", 60.0); }

int SYS_HttpRequest(const std::string& url, std::string* answer, const std::string* postFields) {
  plat::http::Request request;
  request.url = url;
  request.post = postFields;
  request.limits = LimitsInForce(true);
  return plat::http::CurrentTransport().Perform(request, answer);
}

std::string SYS_HttpDescribe(int result) {
  if (result == plat::http::kResultTooLarge)
    return "the answer is larger than the limit of " + std::to_string(SYS_HttpMaxAnswerBytes()) + " bytes";
  return plat::http::CurrentTransport().Describe(result);
}

void SYS_HttpJobsCreate() {
  H();
  plat::http::GlobalInit();
  plat::Journal("net:CreateLock");
}

void SYS_HttpJobsStopAndFree() {
  HttpState& s = H();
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

void SYS_HttpSetGlobalTime(float seconds) { H().global_time.store(seconds, std::memory_order_relaxed); }
float SYS_HttpGlobalTime() { return H().global_time.load(std::memory_order_relaxed); }

std::unique_lock<std::recursive_mutex> SYS_HttpJobsLock() { return std::unique_lock<std::recursive_mutex>(H().lock); }

uint32_t SYS_HttpJobAdd(int kind, std::string url, std::string postFields) {
  HttpState& s = H();
  plat::http::GlobalInit();
  auto job = std::make_shared<sys_http_job_s>();
  job->kind = kind;
  job->url = std::move(url);
  job->post_fields = std::move(postFields);
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const uint32_t id = ++s.last_id;
  s.jobs.emplace_back(id, job);
  StartWorkerLocked(s);
  return id;
}

SYS_HttpJobPtr SYS_HttpJobFind(uint32_t id) {
  for (const auto& [key, job] : H().jobs)
    if (key == id) return job;
  return nullptr;
}

void SYS_HttpJobRemove(uint32_t id) {
  auto& jobs = H().jobs;
  for (auto it = jobs.begin(); it != jobs.end(); ++it) {
    if (it->first == id) {
      jobs.erase(it);
      return;
    }
  }
}

void SYS_HttpJobRestart(sys_http_job_s& job) {
  job.pending = 1;
  StartWorkerLocked(H());  // a job made pending when no worker runs would wait for ever
}

void SYS_HttpJobsStop(bool clear) {
  HttpState& s = H();
  s.stop = true;
  if (clear) s.jobs.clear();  // a job the worker still transfers lives on until the worker lets go of it
}

void SYS_HttpJobReportFailure(uint32_t id, sys_http_job_s& job) {
  if (job.pending || job.busy || job.result == 0 || job.failure_logged) return;
  job.failure_logged = true;
  if (job.result == SYS_HTTP_SERVER_ERROR && HoldsServerError(job.answer))
    S_ConsolePrintfE("_Net: job %u (%s): the server answered ERR_0xbac1\n", id, job.url.c_str());
  else
    S_ConsolePrintfE("_Net: job %u (%s) failed: %d %s\n", id, job.url.c_str(), job.result,
                     SYS_HttpDescribe(job.result).c_str());
}

sys_http_status_s SYS_HttpJobsStatus() {
  const HttpState& s = H();
  return {s.worker_running, s.last_succeeded, s.current_id, s.current_start};
}

bool SYS_HttpWorkerRunning() {
  std::lock_guard<std::recursive_mutex> guard(H().lock);
  return H().worker_running;
}
