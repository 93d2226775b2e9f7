// The one clock of the platform layer. Real monotonic time by default; in tests it is manual:
// it moves only when Sleep or Advance is called, so no test ever waits.
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

namespace plat {

// Seconds since the clock started (real) or the manual time.
double ClockNow();
// The same time in nanoseconds (the performance counter's unit).
int64_t ClockNowNs();
// Switch to manual time (starting at `start` seconds) or back to real time.
void ClockSetManual(bool manual, double start = 0.0);
bool ClockIsManual();
// Move manual time forward; ignored in real mode.
void ClockAdvance(double seconds);
// Reads ENGINE_MANUAL_CLOCK from the environment (set by the end-to-end harness).
void ClockConfigureFromEnvironment();

}  // namespace plat

// Win32 time calls, on the platform clock.
void Sleep(DWORD ms);
DWORD GetTickCount();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* value);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* value);
void GetLocalTime(SYSTEMTIME* st);
