#include "base/s_random.h"

#include <algorithm>
#include <cstdint>

SYS_CRandomRing SYS_RandomRing;

namespace {
uint32_t g_randState = 1;
}

void SYS_RandomRestartForTests() {
  g_randState = 1;
  SYS_RandomRing = SYS_CRandomRing{};
}

int SYS_RandRaw() {
  if (SYS_RandomRing.pending) RandomRingSettle();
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

namespace {

constexpr uint32_t kMul = 214013u;
constexpr uint32_t kAdd = 2531011u;
constexpr int kTurnRefill = 8;

// The generator k steps ahead in one step: state_k = kAhead.step[k].mul * state + kAhead.step[k].add
// (mod 2^32).
struct Ahead {
  uint32_t mul, add;
};
struct AheadTable {
  Ahead step[kTurnRefill + 1];
  constexpr AheadTable() : step() {
    step[0] = Ahead{1u, 0u};
    for (int k = 1; k <= kTurnRefill; ++k) step[k] = Ahead{step[k - 1].mul * kMul, step[k - 1].add * kMul + kAdd};
  }
};
constexpr AheadTable kAhead;

// r / 32767 as a double product rounded once to float: the same float as the division for every
// 15-bit draw r, at the cost of a multiply instead of a divide.
inline float UnitDraw(uint32_t state) {
  constexpr double kScale = 1.0 / 32767.0;
  return static_cast<float>(static_cast<double>((state >> 16) & 0x7FFF) * kScale);
}

// The generator n steps ahead in one step, by squaring: every step is the same map, so the
// powers commute and their order does not matter.
Ahead Jump(uint32_t n) {
  Ahead total{1u, 0u}, power{kMul, kAdd};
  while (n) {
    if (n & 1u) total = Ahead{total.mul * power.mul, total.add * power.mul + power.add};
    power = Ahead{power.mul * power.mul, power.add * power.mul + power.add};
    n >>= 1;
  }
  return total;
}

// Past this many pending entries the ones that the ring no longer holds are skipped at once, so
// the count never grows without bound.
constexpr int kPendingFold = 1 << 20;

// Pending entries that later ones overwrite are never seen: the generator jumps over them and
// the write index moves past them; what is left is at most one ring's worth.
void SkipOverwritten() {
  const int over = SYS_RandomRing.pending - SYS_RANDOM_RING_SIZE;
  if (over <= 0) return;
  const Ahead j = Jump(uint32_t(over));
  g_randState = j.mul * g_randState + j.add;
  const int w = SYS_RandomRing.writeIndex;
  SYS_RandomRing.writeIndex = int((int64_t(w) + over) % SYS_RANDOM_RING_SIZE);
  SYS_RandomRing.pending = SYS_RANDOM_RING_SIZE;
}

int Refill(int n);

}  // namespace

void RandomRingSettle() {
  if (SYS_RandomRing.pending <= 0) {
    SYS_RandomRing.pending = 0;
    return;
  }
  SkipOverwritten();
  const int n = SYS_RandomRing.pending;
  SYS_RandomRing.pending = 0;
  // Eight at a time, as the turns asked for them; the eights that do not wrap take the fast path.
  for (int done = 0; done < n; done += kTurnRefill) Refill(n - done < kTurnRefill ? n - done : kTurnRefill);
}

void RandomRingTurnRefill() {
  SYS_RandomRing.pending += kTurnRefill;
  if (SYS_RandomRing.pending >= kPendingFold) SkipOverwritten();
}

int RandomRingRefill(int n) {
  if (SYS_RandomRing.pending) RandomRingSettle();
  return Refill(n);
}

namespace {

int Refill(int n) {
  // Every value is SYS_RandFloat(0, 1); with those bounds its sum and its clamp change nothing, so
  // each is the 15-bit draw over 32767. The generator and the index stay in registers.
  uint32_t state = g_randState;
  int w = SYS_RandomRing.writeIndex;
  if (n == kTurnRefill && w >= 0 && w + kTurnRefill < SYS_RANDOM_RING_SIZE) {
    // A turn's refill that does not wrap: the eight states come from the one before them, each
    // by its own jump, so they are not a chain of dependent steps.
    float* out = SYS_RandomRing.values + w + 1;
    for (int k = 0; k < kTurnRefill; ++k) out[k] = UnitDraw(kAhead.step[k + 1].mul * state + kAhead.step[k + 1].add);
    g_randState = kAhead.step[kTurnRefill].mul * state + kAhead.step[kTurnRefill].add;
    SYS_RandomRing.writeIndex = w + kTurnRefill;
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    state = state * kMul + kAdd;
    w = (w + 1) % SYS_RANDOM_RING_SIZE;
    SYS_RandomRing.values[w] = UnitDraw(state);
  }
  g_randState = state;
  SYS_RandomRing.writeIndex = w;
  return 0;
}

}  // namespace
