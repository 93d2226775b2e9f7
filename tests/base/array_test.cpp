/*
 * Unit tests of TCArray: capacity growth with and without a step, Reserve that grows, shrinks and
 * frees, clamped insertion, adding an element of the array itself, finding, copying, bounds traps
 * and sorting. Sorting is checked against std::sort on shuffled keys of many sizes, and also for
 * pairs, pointers and an almost sorted array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/T_array.h"
#include "base/T_string.h"

namespace {

// Traced cases: step 0 doubles, starting at 2 from empty, so five adds go 0, 2, 4, 8. A nonzero
// step adds that many slots, so the third add into capacity 2 with step 5 gives 7.
TEST(TCArray, GrowthTable) {
  struct Case {
    UINT startCap;
    int adds;
    UINT step;
    UINT expectCap;
  } cases[] = {
      {0, 1, 0, 2},  // the first add to an empty array with step 0
      {2, 3, 0, 4},  // the third element into capacity 2, doubling
      {2, 3, 5, 7},  // the third element into capacity 2, step 5
      {0, 5, 0, 8},
      {0, 1, 3, 3},
  };
  for (const auto& c : cases) {
    TCArray<int> a;
    if (c.startCap) {
      ASSERT_TRUE(a.Reserve(c.startCap));
    }
    for (int i = 0; i < c.adds; ++i) ASSERT_TRUE(a.Add(i, c.step));
    EXPECT_EQ(a.m_capacity, c.expectCap);
    EXPECT_EQ(a.m_count, c.adds);
    for (int i = 0; i < c.adds; ++i) EXPECT_EQ(a[i], i);
  }
}

TEST(TCArray, ReserveExactAndZero) {
  TCArray<TCString> a;
  a.Add("x");
  a.Add("y");
  ASSERT_TRUE(a.Reserve(10));
  EXPECT_EQ(a.m_capacity, 10u);
  EXPECT_EQ(a.m_count, 2);
  EXPECT_STREQ(a[1].c_str(), "y");
  ASSERT_TRUE(a.Reserve(1));  // fewer slots than the count keep the first elements
  EXPECT_EQ(a.m_count, 1);
  EXPECT_STREQ(a[0].c_str(), "x");
  // Reserve(0) frees the block and empties the array.
  ASSERT_TRUE(a.Reserve(0));
  EXPECT_EQ(a.m_capacity, 0u);
  EXPECT_EQ(a.m_count, 0);
  EXPECT_EQ(a.m_data, nullptr);
}

// InsertAt(value, position): 2 at 1 gives 1 2 3, then 0 at -5 is clamped to the front and 4 at 99
// to the end, leaving 0 1 2 3 4.
TEST(TCArray, InsertAtMovesUpAndClampsPosition) {
  TCArray<int> a;
  a.Add(1);
  a.Add(3);
  a.InsertAt(2, 1);
  a.InsertAt(0, -5);
  a.InsertAt(4, 99);
  ASSERT_EQ(a.m_count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i);
}

TEST(TCArray, AddOfOwnElementSurvivesGrowth) {
  TCArray<TCString> a;
  a.Add("first");
  a.Add("second");
  a.Add(a[0]);  // the block moves while the source lives inside it
  ASSERT_EQ(a.m_count, 3);
  EXPECT_STREQ(a[2].c_str(), "first");
}

TEST(TCArray, FindAndSwap) {
  TCArray<TCStringW> w;
  w.Add(TCStringW(u"Alpha"));
  w.Add(TCStringW(u"Beta"));
  int pos = -1;
  EXPECT_TRUE(w.Find(TCStringW(u"BETA"), &pos));  // by TCStringW::Compare
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(w.Find(TCStringW(u"Gamma")));
  w.Swap(0, 1);
  EXPECT_EQ(std::u16string(w[0].c_str()), u"Beta");
  struct Rec {
    int a;
    float b;
  };
  TCArray<Rec> r;
  r.Add(Rec{1, 2.f});
  r.Add(Rec{3, 4.f});
  EXPECT_TRUE(r.Find(Rec{3, 4.f}, &pos));
  EXPECT_EQ(pos, 1);
}

TEST(TCArray, AssignmentCopiesCountSlots) {
  TCArray<TCString> a;
  for (const char* s : {"a", "b", "c"}) a.Add(s);
  TCArray<TCString> b;
  b = a;
  EXPECT_EQ(b.m_capacity, 3u);
  EXPECT_EQ(b.m_count, 3);
  EXPECT_STREQ(b[2].c_str(), "c");
  EXPECT_NE(b[2].Ptr(), a[2].Ptr());
}

TEST(TCArray, FreeDataLeavesCapacityAndCount) {
  TCArray<int> a;
  a.Add(1);
  a.FreeData();
  EXPECT_EQ(a.m_data, nullptr);
  EXPECT_EQ(a.m_capacity, 2u);
  EXPECT_EQ(a.m_count, 1);
  // Count and capacity are zeroed by hand so the array holds nothing once its data is gone.
  a.m_capacity = 0;
  a.m_count = 0;
}

TEST(TCArrayDeathTest, IndexOutsideCountTraps) {
  TCArray<int> a;
  a.Add(1);
  EXPECT_DEATH(a.Get(1), "");
  EXPECT_DEATH(a.Get(-1), "");
  EXPECT_DEATH(a[5], "");
}

// Distinct keys 3, 10, 17 and so on, shuffled by a fixed seed so every run sees the same order.
std::vector<int> Keys(int n, unsigned seed) {
  std::vector<int> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = i * 7 + 3;
  std::mt19937 g(seed);
  std::shuffle(v.begin(), v.end(), g);
  return v;
}

TEST(TCArray, SortGivesSameOrderBelowAndAboveQuickSortThreshold) {
  // Sizes on both sides of 50, small and large, each shuffled with its own size as the seed.
  for (int n : {2, 49, 50, 51, 52, 200, 1000}) {
    std::vector<int> keys = Keys(n, unsigned(n));
    TCArray<int> a;
    for (int k : keys) a.Add(k);
    a.Sort(n);
    std::vector<int> expect = keys;
    std::sort(expect.begin(), expect.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], expect[size_t(i)]) << "n=" << n << " i=" << i;
  }
}

TEST(TCArray, SortTouchesOnlyTheFirstNElements) {
  TCArray<int> a;
  for (int k : {5, 4, 3, 2, 1}) a.Add(k);
  a.Sort(3);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(a[i]);
  // Only 5 4 3 are sorted; 2 and 1 stay behind them.
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 2, 1}));
  a.Sort(100);  // clamped to the count
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i + 1);
}

TEST(TCArray, SortOfPairsIsByKeyOnlyAndInsertionPassIsStable) {
  typedef TCArrayPair<TCString, int> P;
  int vals[6] = {0, 1, 2, 3, 4, 5};
  TCArray<P> a;
  // Only A-Z fold, so "_" sorts before letters; keys equal after folding keep their order.
  const char* keys[6] = {"beta", "ALPHA", "_under", "Beta", "alpha", "BETA"};
  for (int i = 0; i < 6; ++i) a.Add(P{keys[i], &vals[i]});
  a.Sort(a.m_count);
  // After folding, _under comes first, then ALPHA and alpha, then beta, Beta and BETA in the order
  // they were added, which gives these value indices.
  const int expect[6] = {2, 1, 4, 0, 3, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(*a[i].value, expect[i]) << i;
}

TEST(TCArray, SortOfPointersIsByAddress) {
  const char text[] = "zyx";
  TCArray<const char*> a;
  a.Add(text + 2);
  a.Add(text);
  a.Add(text + 1);
  a.Sort(3);
  EXPECT_EQ(a[0], text);
  EXPECT_EQ(a[2], text + 2);
}

TEST(TCArray, SortOfAlmostSortedLargeArrayWithOneOutlier) {
  // The map indices: sorted but for the last element.
  TCArray<unsigned long> a;
  // Keys 2, 4, and so on up to 600 in order, then 1 at the end, which must travel to the front.
  for (unsigned long i = 0; i < 300; ++i) a.Add(i * 2 + 2);
  a.Add(1);
  a.Sort(a.m_count);
  EXPECT_EQ(a[0], 1ul);
  for (int i = 1; i < a.m_count; ++i) EXPECT_LT(a[i - 1], a[i]);
}

}  // namespace
