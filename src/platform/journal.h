// The journal: one ordered list of platform calls and engine events ("d3d:Reset",
// "cb:OnLostDevice", "app:ShutdownApp") that tests switch on to assert orders.
// Off by default. ENGINE_JOURNAL=<file> switches it on and appends every entry to that file
// as it happens, so a child process that ends early still leaves its journal behind.
//
// While it is off, a journal call costs one relaxed atomic read: nothing is locked or formatted.
// Callers whose arguments cost something to build (a formatted name) test JournalEnabled first.
#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace plat {

namespace detail {
extern std::atomic<bool> g_journalOn;
}

void JournalEnable(bool on);
inline bool JournalEnabled() { return detail::g_journalOn.load(std::memory_order_relaxed); }
void JournalClear();
std::vector<std::string> JournalEntries();
// Records one entry (printf-style); the caller has found the journal on.
void JournalRecord(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Records one entry (printf-style) when the journal is on. With GCC the on/off test is inlined
// into the caller, so a call while the journal is off is one load and one branch.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::always_inline, gnu::format(printf, 1, 2)]] inline void Journal(const char* fmt, ...) {
  if (JournalEnabled()) JournalRecord(fmt, __builtin_va_arg_pack());
}
#else
void Journal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif
void JournalConfigureFromEnvironment();

}  // namespace plat
