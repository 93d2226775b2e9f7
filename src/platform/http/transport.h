// The HTTP transport: one GET or POST from a URL to its whole answer, bounded by the limits its
// caller gives. libcurl's easy interface is the real one (curl_transport.cpp); tests put a
// scripted one in its place (scripted_transport.h), which answers from a table without a network.
//
// Results are libcurl's CURLcode numbers (0 success) whichever transport runs, because scripts
// see them; the few the engine gives itself are named below.
//
// Threading: a transport serves calls from any thread at once (the main thread's synchronous
// requests and the job worker's); SetTransport is for start-up and tests, with no transfer running.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace plat::http {

constexpr int kResultOk = 0;
constexpr int kResultTimedOut = 28;      // CURLE_OPERATION_TIMEDOUT: the total time limit passed
constexpr int kResultTooLarge = 63;      // CURLE_FILESIZE_EXCEEDED: the answer passed its size limit
constexpr int kResultAbandoned = 42;     // CURLE_ABORTED_BY_CALLBACK: the progress handler said stop
constexpr int kResultSetupFailed = 81;   // no transfer could be made, or an option was refused

struct Limits {
  long connect_seconds = 10;  // to connect
  long stall_seconds = 30;    // less than one byte a second for that long ends the transfer
  size_t max_bytes = 0;       // the largest answer kept (at least 1)
  double total_seconds = 0;   // the whole transfer, a fraction allowed; 0: none
};

// Told how far a transfer has come (bytes, totals 0 while unknown); false abandons it.
using Progress = std::function<bool(double down_total, double down_now, double up_total, double up_now)>;

struct Request {
  std::string url;                       // http or https only, redirects too
  const std::string* post = nullptr;     // the body of a POST; null for a GET
  Limits limits;
  const Progress* progress = nullptr;    // null: none
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Appends the answer to `answer`; a failed transfer leaves it empty (a part is no answer).
  virtual int Perform(const Request& request, std::string* answer) = 0;
  // What a result means, in words.
  virtual std::string Describe(int result) const = 0;
};

// The transport in use: libcurl's unless another was set.
Transport& CurrentTransport();
// Puts `transport` in place (null: libcurl's again). The caller keeps it alive while it is set.
void SetTransport(Transport* transport);
// Once per process before the first transfer (libcurl's global set-up); repeated calls do nothing.
void GlobalInit();

}  // namespace plat::http
