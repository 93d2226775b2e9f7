#include "base/s_random.h"

#include <algorithm>
#include <cstdint>

SYS_CRandomRing SYS_RandomRing;

namespace {
uint32_t g_randState = 1;
}

int SYS_RandRaw() {
  g_randState = g_randState * 214013u + 2531011u;
  return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

int SYS_RandInt(int a, int b) {
  if (a == b) return a;
  int64_t lo = std::min(a, b);
  // The span is taken in 64 bits: |a - b| does not fit an int at the extremes.
  int64_t span = static_cast<int64_t>(std::max(a, b)) - lo;
  return static_cast<int>(lo + SYS_RandRaw() % span);
}

float SYS_RandFloat(float a, float b) {
  if (a == b) return a;
  float lo = std::min(a, b), hi = std::max(a, b);
  float d = hi - lo;
  float v = lo + d * static_cast<float>(SYS_RandRaw()) / 32767.0f;
  // Rounding must not carry the value past the larger bound.
  return std::min(v, hi);
}

int RandomRingRefill(int n) {
  // Every value is SYS_RandFloat(0, 1); with those bounds its sum and its clamp change nothing, so
  // each is the 15-bit draw over 32767. That quotient is taken as a double product rounded once to
  // float, which gives the same float as the division for every 15-bit draw and costs a multiply
  // instead of a divide; the generator and the index stay in registers for the whole refill.
  constexpr double kScale = 1.0 / 32767.0;
  uint32_t state = g_randState;
  int w = SYS_RandomRing.writeIndex;
  for (int i = 0; i < n; ++i) {
    state = state * 214013u + 2531011u;
    w = (w + 1) % SYS_RANDOM_RING_SIZE;
    SYS_RandomRing.values[w] = static_cast<float>(static_cast<double>((state >> 16) & 0x7FFF) * kScale);
  }
  g_randState = state;
  SYS_RandomRing.writeIndex = w;
  return 0;
}
