/*
 * Keeps the journal's entries, its optional file and its switch behind one lock, so each entry is
 * recorded and written out whole, in the order the lock was taken. JournalEnabled reads the switch
 * without the lock; each record reads it again under the lock before formatting, and entries stay
 * in memory until JournalClear.
 */
#include "platform/journal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace detail {
std::atomic<bool> g_journalOn{false};
}

namespace {

struct JournalState {
  std::mutex lock;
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
  // Stored under the lock so that a record already holding the lock sees one value for its whole
  // entry.
  detail::g_journalOn.store(on, std::memory_order_relaxed);
}

void JournalClear() {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Clears only the list in memory; lines already written to the file remain.
  s.entries.clear();
}

std::vector<std::string> JournalEntries() {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.entries;
}

namespace {

void RecordV(const char* fmt, va_list ap) {
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Switched off while this call waited for the lock: nothing is recorded.
  if (!detail::g_journalOn.load(std::memory_order_relaxed)) return;
  char buf[1024];
  // An entry longer than 1023 characters is cut, not rejected; vsnprintf always terminates the
  // buffer.
  vsnprintf(buf, sizeof buf, fmt, ap);
  s.entries.emplace_back(buf);
  if (s.file) {
    std::fputs(buf, s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
}

}  // namespace

void JournalRecord(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  RecordV(fmt, ap);
  va_end(ap);
}

#if !(defined(__GNUC__) && !defined(__clang__))
void Journal(const char* fmt, ...) {
  // Tested before va_start, so a call while the journal is off formats and locks nothing.
  if (!JournalEnabled()) return;
  va_list ap;
  va_start(ap, fmt);
  RecordV(fmt, ap);
  va_end(ap);
}
#endif

void JournalConfigureFromEnvironment() {
  const char* path = std::getenv("ENGINE_JOURNAL");
  if (!path || !*path) return;
  JournalState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // A file that cannot be opened leaves `file` null: the journal is switched on all the same and
  // keeps its entries in memory.
  s.file = std::fopen(path, "a");
  detail::g_journalOn.store(true, std::memory_order_relaxed);
}

}  // namespace plat
