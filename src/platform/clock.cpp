#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/counter_clock.h"
#include "platform/journal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ENGINE_CYCLE_COUNTER 1
#endif

namespace plat {
namespace {

// Read on every frame, so without a lock: the real clock is a steady-clock reading against a fixed
// origin, and the manual time is one atomic word that only Advance and SetManual write.
struct ClockState {
  std::atomic<bool> manual{false};
  std::atomic<double> manualNow{0.0};
  std::mutex writeLock;  // orders the writers of the manual time among themselves
  const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  const int64_t originNs = std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch()).count();
};

ClockState& State() {
  static ClockState* s = new ClockState;  // never destroyed: used by late statics
  return *s;
}

}  // namespace

double ClockNow() {
  ClockState& s = State();
  if (s.manual.load(std::memory_order_acquire)) return s.manualNow.load(std::memory_order_acquire);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.origin).count();
}

namespace {

// The steady clock is the monotonic clock; asked directly, the reading goes straight to the
// kernel's fast path without the library's wrapper.
int64_t MonotonicNs(const ClockState& s) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - s.originNs;
}

#ifdef ENGINE_CYCLE_COUNTER
// Only a counter that ticks at one rate whatever the core's speed or sleep state can carry time.
bool InvariantCycleCounter() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0x80000007u, &a, &b, &c, &d)) return false;
  return (d & (1u << 8)) != 0;
}
#endif

}  // namespace

int64_t ClockNowNs() {
  ClockState& s = State();
  if (s.manual.load(std::memory_order_acquire))
    return static_cast<int64_t>(s.manualNow.load(std::memory_order_acquire) * 1e9);
#ifdef ENGINE_CYCLE_COUNTER
  static const bool counter = InvariantCycleCounter();
  if (counter) {
    // One per thread: the frame's timer, the sound card's callback and the HTTP worker each
    // carry their own readings forward.
    thread_local CounterClock carried;
    return carried.Now(__rdtsc(), [&s] { return MonotonicNs(s); });
  }
#endif
  return MonotonicNs(s);
}

void ClockSetManual(bool manual, double start) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.writeLock);
  s.manualNow.store(start, std::memory_order_release);
  s.manual.store(manual, std::memory_order_release);
}

bool ClockIsManual() { return State().manual.load(std::memory_order_acquire); }

void ClockAdvance(double seconds) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.writeLock);
  if (s.manual.load(std::memory_order_relaxed) && seconds > 0)
    s.manualNow.store(s.manualNow.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
}

void ClockConfigureFromEnvironment() {
  const char* v = std::getenv("ENGINE_MANUAL_CLOCK");
  if (v && *v && *v != '0') ClockSetManual(true, 0.0);
}

}  // namespace plat

void Sleep(DWORD ms) {
  plat::Journal("sys:Sleep %u", ms);
  if (plat::ClockIsManual()) {
    plat::ClockAdvance(ms / 1000.0);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetTickCount() { return static_cast<DWORD>(static_cast<uint64_t>(plat::ClockNow() * 1000.0)); }

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER* value) {
  if (!value) return FALSE;
  value->QuadPart = 1000000000LL;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* value) {
  if (!value) return FALSE;
  value->QuadPart = plat::ClockNowNs();
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  st->wYear = WORD(tmv.tm_year + 1900);
  st->wMonth = WORD(tmv.tm_mon + 1);
  st->wDayOfWeek = WORD(tmv.tm_wday);
  st->wDay = WORD(tmv.tm_mday);
  st->wHour = WORD(tmv.tm_hour);
  st->wMinute = WORD(tmv.tm_min);
  st->wSecond = WORD(tmv.tm_sec);
  st->wMilliseconds = WORD(ms);
}
