#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

#include "platform/clock.h"
#include "platform/http/transport.h"

namespace plat::http {
namespace {

// Where a transfer's answer goes, and what bounds it.
struct Sink {
  std::string* answer;
  CURL* curl;
  size_t limit;
  const Progress* progress;
  // The transfer's end on the engine's clock (seconds; 0: none). Checked by the transfer's own
  // callbacks as well as given to libcurl, so that neither a stream of data nor a slow step keeps
  // the call long past it.
  double deadline = 0.0;
  bool over = false;
  bool sized = false;
  bool late = false;
};

bool PastDeadline(Sink* sink) {
  if (sink->deadline > 0.0 && plat::ClockNow() >= sink->deadline) sink->late = true;
  return sink->late;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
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

// libcurl calls it often while bytes move and about once a second while none do (connecting,
// resolving, a silent server), so a transfer with a total limit ends within a second of it
// whatever it is doing.
int ProgressCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* sink = static_cast<Sink*>(user);
  if (PastDeadline(sink)) return 1;
  if (sink->progress && !(*sink->progress)(double(dlTotal), double(dlNow), double(ulTotal), double(ulNow))) return 1;
  return 0;
}

class CurlTransport final : public Transport {
 public:
  int Perform(const Request& request, std::string* answer) override {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return kResultSetupFailed;
    const Limits& limits = request.limits;
    Sink sink{answer, curl, std::max<size_t>(limits.max_bytes, 1), request.progress};
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    // Only the web reaches the network library: no file://, no other scheme, not even by a redirect.
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds) == CURLE_OK;
    // An announced length over the limit is refused before any of the body is taken.
    ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.limit)) == CURLE_OK;
    if (limits.total_seconds > 0) {
      sink.deadline = plat::ClockNow() + limits.total_seconds;
      ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::lround(limits.total_seconds * 1000.0))) ==
                     CURLE_OK;
      // A name lookup still running when the call gives up is left to finish on its own rather
      // than waited for (libcurl would otherwise join its resolver thread before returning).
      ok = ok && curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    }
    if (limits.total_seconds > 0 || request.progress) {
      ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
      ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback) == CURLE_OK;
      ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink) == CURLE_OK;
    }
    if (request.post) {
      ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.post->size())) == CURLE_OK;
      ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.post->c_str()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, "pv_network 1.0") == CURLE_OK;
    if (!ok) {
      curl_easy_cleanup(curl);
      return kResultSetupFailed;
    }
    int result = int(curl_easy_perform(curl));
    curl_easy_cleanup(curl);
    if (sink.over) result = kResultTooLarge;
    else if (result != CURLE_OK && sink.late) result = kResultTimedOut;
    // A failed transfer hands over nothing: part of an answer (cut by the limit of time or size, a
    // closed connection) is no answer, and may be large.
    if (result != CURLE_OK) std::string().swap(*answer);
    return result;
  }

  std::string Describe(int result) const override {
    if (result == kResultSetupFailed) return "the request could not be set up";
    return curl_easy_strerror(CURLcode(result));
  }
};

CurlTransport g_curl;
std::atomic<Transport*> g_transport{nullptr};

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transport& CurrentTransport() {
  Transport* t = g_transport.load(std::memory_order_acquire);
  return t ? *t : g_curl;
}

void SetTransport(Transport* transport) { g_transport.store(transport, std::memory_order_release); }

}  // namespace plat::http
