/*
 * Answers requests from a table of URL entries, kept in the order first set, and records every
 * request it serves, answered or not, under the one lock that guards both lists. Perform copies
 * the matching entry's result and body while holding the lock, then applies the size limit and the
 * progress handler after releasing it, so a handler may call back into the transport without
 * waiting on it.
 */
#include "platform/http/scripted_transport.h"

namespace plat::http {

// A second answer for the same URL replaces the first, so the table holds at most one entry per
// URL.
void ScriptedTransport::Answer(const std::string& url, int result, std::string body) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (Entry& e : m_answers) {
    if (e.url == url) {
      e.result = result;
      e.body = std::move(body);
      return;
    }
  }
  m_answers.push_back({url, result, std::move(body)});
}

std::vector<std::string> ScriptedTransport::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

int ScriptedTransport::Perform(const Request& request, std::string* answer) {
  int result = kResultNoServer;
  std::string body;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back(request.post ? "POST " + request.url + " " + *request.post : "GET " + request.url);
    for (const Entry& e : m_answers) {
      if (e.url == request.url) {
        result = e.result;
        body = e.body;
        break;
      }
    }
  }
  // A failure set in the table returns at once and leaves `answer` untouched.
  if (result != kResultOk) return result;
  // A zero limit counts as one byte, as the libcurl transport treats it.
  const size_t limit = request.limits.max_bytes > 0 ? request.limits.max_bytes : 1;
  if (body.size() > limit) return kResultTooLarge;
  const double up = request.post ? double(request.post->size()) : 0.0;
  // The handler is told once, with the whole body as both total and progress; false abandons the
  // transfer before anything is appended.
  if (request.progress && !(*request.progress)(double(body.size()), double(body.size()), up, up))
    return kResultAbandoned;
  answer->append(body);
  return kResultOk;
}

std::string ScriptedTransport::Describe(int result) const {
  switch (result) {
    case kResultNoServer: return "no answer was set for the address";
    case kResultTooLarge: return "the answer is larger than the limit";
    case kResultAbandoned: return "the transfer was abandoned";
    default: return "scripted result " + std::to_string(result);
  }
}

}  // namespace plat::http
