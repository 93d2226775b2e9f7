// The processor-speed probe. The measurement the engine describes (real-time priority, a
// quarter-second busy wait timed by the time-stamp counter) has no place on this platform:
// it would spin forever on the manual test clock. It is one call here, returning the raw
// measured MHz (ticks over a quarter second / 250000) before any rounding.
#pragma once
#include "platform/win32/win_types.h"

namespace plat {

// The configured speed, else the machine's ("cpu MHz" of /proc/cpuinfo or the cpufreq
// maximum), else 0.
DWORD MeasureProcessorMHz();
// Tests fix the answer; 0 returns to the machine's value.
void SetProcessorMHz(DWORD mhz);

}  // namespace plat
