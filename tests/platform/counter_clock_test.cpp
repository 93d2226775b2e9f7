#include <gtest/gtest.h>

#include <cstdint>

#include "platform/counter_clock.h"

namespace {

// A made-up machine: the counter runs at 3 counts per nanosecond, the real clock is read only when
// the carried clock asks for it, and every such reading is counted.
struct Machine {
  plat::CounterClock clock;
  int64_t realNs = 5000;  // what the real clock says now
  int reads = 0;

  int64_t At(uint64_t counter) {
    return clock.Now(counter, [this] {
      ++reads;
      return realNs;
    });
  }
};

constexpr int64_t kMs = 1000000;

TEST(CounterClock, ReadsTheRealClockUntilTheRateIsMeasured) {
  Machine m;
  EXPECT_EQ(m.At(1000), 5000);
  m.realNs = 5000 + 2 * kMs;  // 2 ms later: too short a span to trust the counter's rate
  EXPECT_EQ(m.At(1000 + 6 * kMs), 5000 + 2 * kMs);
  EXPECT_EQ(m.At(1000 + 6 * kMs + 30), 5000 + 2 * kMs);  // the real clock again, not carried
  EXPECT_EQ(m.reads, 3);
  EXPECT_EQ(m.clock.Rate(), 0.0);
}

TEST(CounterClock, CarriesTheTimeWithinTheWindowAndReadsAgainPastIt) {
  Machine m;
  m.At(0);
  m.realNs += 10 * kMs;
  EXPECT_EQ(m.At(30 * kMs), 5000 + 10 * kMs);  // 30 million counts in 10 ms: 1/3 ns a count
  EXPECT_DOUBLE_EQ(m.clock.Rate(), 1.0 / 3.0);
  const int64_t anchor = 5000 + 10 * kMs;

  // Within 1 ms of that reading the counter answers alone (the real clock is not asked, and what
  // it would say does not matter).
  m.realNs = 0;
  EXPECT_EQ(m.At(30 * kMs + 300), anchor + 100);
  EXPECT_EQ(m.At(30 * kMs + 3 * kMs - 3), anchor + kMs - 1);
  EXPECT_EQ(m.reads, 2);

  // Past the window the real clock is read and becomes the new anchor.
  m.realNs = anchor + 2 * kMs;
  EXPECT_EQ(m.At(30 * kMs + 6 * kMs), anchor + 2 * kMs);
  EXPECT_EQ(m.reads, 3);
  EXPECT_EQ(m.At(30 * kMs + 6 * kMs + 30), anchor + 2 * kMs + 10);
  EXPECT_EQ(m.reads, 3);
}

TEST(CounterClock, ACounterThatGoesBackReadsTheRealClockAndTimeNeverGoesBack) {
  Machine m;
  m.At(50 * kMs);
  m.realNs += 10 * kMs;
  m.At(80 * kMs);
  const int64_t anchor = m.realNs;
  // A counter below the anchor (another core's, or one that was reset) is not trusted.
  m.realNs = anchor + 500;
  EXPECT_EQ(m.At(10), anchor + 500);
  EXPECT_EQ(m.reads, 3);
  // A real clock behind what was already returned answers the time returned last.
  const int64_t carried = m.At(30);  // carried from the new anchor
  m.realNs = carried - 400;
  EXPECT_EQ(m.At(5), carried);
}

TEST(CounterClock, TheRateIsMeasuredAfreshAfterALongTime) {
  Machine m;
  m.At(0);
  m.realNs += 10 * kMs;
  m.At(30 * kMs);
  EXPECT_DOUBLE_EQ(m.clock.Rate(), 1.0 / 3.0);
  // Eleven seconds on, counted at 3 per ns; then the counter slows to 1 per ns (the machine moved):
  // the first 10 ms after the new base give the new rate.
  m.realNs += 11000 * kMs;
  m.At(30 * kMs + 33000 * kMs);
  m.realNs += 10 * kMs;
  m.At(30 * kMs + 33000 * kMs + 10 * kMs);
  EXPECT_DOUBLE_EQ(m.clock.Rate(), 1.0);
}

}  // namespace
