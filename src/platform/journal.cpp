#include "journal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

struct JournalState {
  std::mutex lock;
  bool on = false;
  std::vector<std::string> entries;
  FILE* file = nullptr;
};

JournalState& State() {
  static JournalState* s = new JournalState;  // never destroyed: shutdown code journals late
  return *s;
}

}  // namespace

void JournalEnable(bool on) {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.on = on;
}

bool JournalEnabled() {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.on;
}

void JournalClear() {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.entries.clear();
}

std::vector<std::string> JournalEntries() {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.entries;
}

void Journal(const char* fmt, ...) {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.on) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s.entries.emplace_back(buf);
  if (s.file) {
    std::fputs(buf, s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
}

void JournalConfigureFromEnvironment() {
  const char* path = std::getenv("ENGINE_JOURNAL");
  if (!path || !*path) return;
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.file = std::fopen(path, "a");
  s.on = true;
}

}  // namespace plat
