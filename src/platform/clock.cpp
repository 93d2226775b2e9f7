#include "clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "journal.h"

namespace plat {
namespace {

struct ClockState {
  std::mutex lock;
  bool manual = false;
  double manualNow = 0.0;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
};

ClockState& State() {
  static ClockState* s = new ClockState;  // never destroyed: used by late statics
  return *s;
}

}  // namespace

double ClockNow() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.manual) return s.manualNow;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.origin).count();
}

void ClockSetManual(bool manual, double start) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.manual = manual;
  s.manualNow = start;
}

bool ClockIsManual() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.manual;
}

void ClockAdvance(double seconds) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.manual && seconds > 0) s.manualNow += seconds;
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
  value->QuadPart = static_cast<LONGLONG>(plat::ClockNow() * 1e9);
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
