/*
 * Answers the processor speed in MHz without timing anything. A value set by SetProcessorMHz wins;
 * else the first "cpu MHz" line of /proc/cpuinfo, rounded; else cpu0's cpufreq maximum in kHz
 * divided by 1000; else 0.
 */
#include "platform/cpu_speed.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

DWORD g_configured = 0;

DWORD FromCpuInfo() {
  FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return 0;
  char line[256];
  DWORD mhz = 0;
  while (std::fgets(line, sizeof line, f)) {
    // Only the first matching line counts: the loop breaks after it even when it holds no usable
    // number, so later cores' lines are never read.
    if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon) {
      double v = std::strtod(colon + 1, nullptr);
      if (v > 0 && v < 1e6) mhz = DWORD(std::lround(v));
    }
    break;
  }
  std::fclose(f);
  return mhz;
}

DWORD FromCpuFreq() {
  FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r");
  if (!f) return 0;
  unsigned long khz = 0;
  // Integer division drops the remainder: 3599999 kHz reads as 3599 MHz.
  DWORD mhz = std::fscanf(f, "%lu", &khz) == 1 ? DWORD(khz / 1000) : 0;
  std::fclose(f);
  return mhz;
}

}  // namespace

DWORD MeasureProcessorMHz() {
  if (g_configured) return g_configured;
  DWORD mhz = FromCpuInfo();
  return mhz ? mhz : FromCpuFreq();
}

void SetProcessorMHz(DWORD mhz) { g_configured = mhz; }

}  // namespace plat
