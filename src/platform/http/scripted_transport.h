// A transport that answers from a table set beforehand, for tests: no network, no thread, the same
// limits as the real one where they concern what comes back (the size limit, the progress handler
// that abandons a transfer). An address with no answer set fails as an unreachable server would.
//
// Threading: any thread; the table and the list of requests are guarded by one lock.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/transport.h"

namespace plat::http {

class ScriptedTransport final : public Transport {
 public:
  static constexpr int kResultNoServer = 7;  // CURLE_COULDNT_CONNECT

  // What a request of `url` gets: `result`, and the answer when the result is 0.
  void Answer(const std::string& url, int result, std::string body);
  // The requests served so far, in order: "GET <url>" or "POST <url> <body>".
  std::vector<std::string> Requests() const;

  int Perform(const Request& request, std::string* answer) override;
  std::string Describe(int result) const override;

 private:
  struct Entry {
    std::string url;
    int result;
    std::string body;
  };
  mutable std::mutex m_lock;
  std::vector<Entry> m_answers;
  std::vector<std::string> m_requests;
};

}  // namespace plat::http
