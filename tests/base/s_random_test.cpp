#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "base/s_random.h"

namespace {

// The generator's sequence from seed 1, computed here on its own.
struct Reference {
  uint32_t state = 1;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

TEST(Random, FirstDrawOfARunIs41) {
  EXPECT_EQ(SYS_RandInt(5, 5), 5);  // equal bounds do not move the generator
  EXPECT_EQ(SYS_RandInt(0, 100), 41);
  EXPECT_EQ(SYS_RandRaw(), 18467);
  EXPECT_EQ(SYS_RandRaw(), 6334);
}

TEST(Random, IntegersStayBelowTheLargerBound) {
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    int v = SYS_RandInt(10, 0);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 9);
    low |= v == 0;
    high |= v == 9;
  }
  EXPECT_TRUE(low && high);
  for (int i = 0; i < 100; ++i) {
    int v = SYS_RandInt(-3, -1);
    ASSERT_TRUE(v == -3 || v == -2);
  }
  int wide = SYS_RandInt(INT_MIN, INT_MAX);  // the span does not overflow
  EXPECT_GE(wide, INT_MIN);
  EXPECT_LT(wide, INT_MIN + 32768);
}

TEST(Random, FloatsIncludeBothBounds) {
  Reference ref;
  int steps = 0;
  while (ref.Next() != 32767) ++steps;  // how many draws come before the largest output
  for (int i = 0; i < steps; ++i) {
    float v = SYS_RandFloat(1.0f, 0.0f);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  EXPECT_EQ(SYS_RandFloat(1.0f, 0.0f), 1.0f);
  EXPECT_EQ(SYS_RandFloat(2.5f, 2.5f), 2.5f);
  for (int i = 0; i < 1000; ++i) {
    float v = SYS_RandFloat(-0.3f, 7.1f);
    ASSERT_GE(v, -0.3f);
    ASSERT_LE(v, 7.1f);
  }
}

TEST(Random, TheFirstFillWritesOneToTheEndThenZero) {
  EXPECT_EQ(RandomRingRefill(0), 0);
  EXPECT_EQ(RandomRingRefill(-4), 0);
  EXPECT_EQ(SYS_RandomRing.writeIndex, 0);

  EXPECT_EQ(RandomRingRefill(SYS_RANDOM_RING_SIZE), 0);
  EXPECT_EQ(SYS_RandomRing.writeIndex, 0);
  EXPECT_EQ(SYS_RandomRing.values[1], 41.0f / 32767.0f);  // nothing was drawn before
  EXPECT_EQ(SYS_RandomRing.values[2], 18467.0f / 32767.0f);
  EXPECT_EQ(SYS_RandomRing.values[3], 6334.0f / 32767.0f);
  EXPECT_EQ(SYS_RandomRing.values[4], 26500.0f / 32767.0f);
  Reference ref;
  for (int i = 1; i < SYS_RANDOM_RING_SIZE; ++i)
    ASSERT_EQ(SYS_RandomRing.values[i], static_cast<float>(ref.Next()) / 32767.0f) << i;
  EXPECT_EQ(SYS_RandomRing.values[0], static_cast<float>(ref.Next()) / 32767.0f);

  // Readers start after index 0 and wrap after 2047.
  EXPECT_EQ(SYS_RandomRing.Next(), SYS_RandomRing.values[1]);
  SYS_RandomRing.readIndex = SYS_RANDOM_RING_SIZE - 1;
  EXPECT_EQ(SYS_RandomRing.Next(), SYS_RandomRing.values[0]);
  EXPECT_EQ(SYS_RandomRing.readIndex, 0);

  // A turn refills the 8 entries after the write index.
  float untouched = SYS_RandomRing.values[9];
  RandomRingRefill(8);
  EXPECT_EQ(SYS_RandomRing.writeIndex, 8);
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(SYS_RandomRing.values[i], static_cast<float>(ref.Next()) / 32767.0f) << i;
  EXPECT_EQ(SYS_RandomRing.values[9], untouched);
}

// The ring holds, refill after refill, exactly the floats that the unit draw r / 32767 gives, for
// every 15-bit value the generator can draw (0 and 32767 included).
TEST(Random, RingRefillsHoldTheUnitDrawOfEveryValue) {
  Reference ref;
  std::vector<bool> seen(32768, false);
  int distinct = 0;
  for (int fill = 0; fill < 400 && distinct < 32768; ++fill) {
    RandomRingRefill(SYS_RANDOM_RING_SIZE);
    for (int k = 1; k <= SYS_RANDOM_RING_SIZE; ++k) {
      const int r = ref.Next();
      if (!seen[size_t(r)]) {
        seen[size_t(r)] = true;
        ++distinct;
      }
      ASSERT_EQ(SYS_RandomRing.values[k % SYS_RANDOM_RING_SIZE], static_cast<float>(r) / 32767.0f) << r;
    }
  }
  EXPECT_EQ(distinct, 32768);

  // Turn refills of 8, across the ring's end, with other draws of the generator in between.
  for (int turn = 0; turn < 700; ++turn) {
    if (turn % 3 == 0) {
      ASSERT_EQ(SYS_RandRaw(), ref.Next());
    }
    const int from = SYS_RandomRing.writeIndex;
    RandomRingRefill(8);
    ASSERT_EQ(SYS_RandomRing.writeIndex, (from + 8) % SYS_RANDOM_RING_SIZE);
    for (int k = 1; k <= 8; ++k)
      ASSERT_EQ(SYS_RandomRing.values[(from + k) % SYS_RANDOM_RING_SIZE], static_cast<float>(ref.Next()) / 32767.0f)
          << turn << " " << k;
  }
  SYS_RandomRing.writeIndex = SYS_RANDOM_RING_SIZE - 3;  // a refill that wraps after three values
  RandomRingRefill(8);
  EXPECT_EQ(SYS_RandomRing.writeIndex, 5);
  for (int index : {2046, 2047, 0, 1, 2, 3, 4, 5}) {
    EXPECT_EQ(SYS_RandomRing.values[index], static_cast<float>(ref.Next()) / 32767.0f) << index;
  }
  EXPECT_EQ(SYS_RandRaw(), ref.Next());
}

// Turn refills are written only when something reads the ring or the generator; whatever reads
// first, everything then reads exactly as if each turn had written its eight values at once
// (also after so many turns that the ring was overwritten many times over).
TEST(Random, TurnRefillsReadAsIfWrittenAtOnce) {
  enum Reader { kNext, kRaw, kRefill, kSettle };
  struct Seen {
    std::vector<float> values;
    int writeIndex;
    float next;
    int raw;
  };
  const auto read = [](Reader reader) {
    Seen seen{};
    if (reader == kNext) seen.next = SYS_RandomRing.Next();
    if (reader == kRaw) seen.raw = SYS_RandRaw();
    if (reader == kRefill) RandomRingRefill(3);
    if (reader == kSettle) RandomRingSettle();
    seen.values.assign(SYS_RandomRing.values, SYS_RandomRing.values + SYS_RANDOM_RING_SIZE);
    seen.writeIndex = SYS_RandomRing.writeIndex;
    if (reader != kNext) seen.next = SYS_RandomRing.Next();
    if (reader != kRaw) seen.raw = SYS_RandRaw();
    return seen;
  };
  for (int turns : {1, 5, 255, 256, 257, 1000, 140000}) {
    for (Reader reader : {kNext, kRaw, kRefill, kSettle}) {
      SYS_RandomRestartForTests();
      RandomRingRefill(SYS_RANDOM_RING_SIZE);
      for (int t = 0; t < turns; ++t) RandomRingRefill(8);
      const Seen eager = read(reader);

      SYS_RandomRestartForTests();
      RandomRingRefill(SYS_RANDOM_RING_SIZE);
      const float before = SYS_RandomRing.values[1];
      for (int t = 0; t < turns; ++t) RandomRingTurnRefill();
      EXPECT_EQ(SYS_RandomRing.values[1], before);  // nothing written yet
      const Seen lazy = read(reader);

      ASSERT_EQ(lazy.values, eager.values) << turns << " " << reader;
      EXPECT_EQ(lazy.writeIndex, eager.writeIndex) << turns << " " << reader;
      EXPECT_EQ(lazy.next, eager.next) << turns << " " << reader;
      EXPECT_EQ(lazy.raw, eager.raw) << turns << " " << reader;
    }
  }
  SYS_RandomRestartForTests();
}

}  // namespace
