/*
 * Tests the pool allocator T_CMemAlloc, which rounds each request up to a size class, keeps freed
 * blocks on per-class small lists or one large list, and hands them out again last in, first out.
 * Live blocks are recorded by their start address in 32 hashed buckets, so LiveSize, Free and
 * Realloc recognise only exact block starts and log anything else. The system heap behind the pool
 * can be swapped with SetSystemHeap, which the tests use to refuse or count system blocks.
 * Statistics come in two slots: slot 0 keeps running totals, while slot 1 can be reset with
 * ClearStats(1). The last tests cover the process-wide general, string and script pools and the
 * script allocation hooks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/T_memalloc.h"
#include "base/T_string.h"
#include "support/log_capture.h"

namespace {

// Each class has the form 2^k−1 and is at least 7, so 1023 fits its own class while 1024 needs
// 2047, 5000 lands in 8191, and 0 still gets 7.
TEST(T_CMemAlloc, SizeClassTable) {
  struct Case {
    size_t n;
    size_t c;
  } cases[] = {{0, 7},       {1, 7},       {7, 7},       {8, 15},      {15, 15},     {16, 31},
               {1023, 1023}, {1024, 2047}, {2047, 2047}, {2048, 4095}, {5000, 8191}};
  for (const auto& c : cases) EXPECT_EQ(T_CMemAlloc::SizeClass(c.n), c.c) << c.n;
  T_CMemAlloc pool;
  for (const auto& c : cases) {
    void* p = pool.Malloc(c.n);
    ASSERT_NE(p, nullptr);
    // LiveSize reports the class the block was cut to, not the size that was asked for.
    EXPECT_EQ(pool.LiveSize(p), int(c.c)) << c.n;
    pool.Free(p);
  }
}

// Worked example for 0x100: d = 0x100 + 0x1 = 0x101, adding d >> 16 leaves it at 0x101, and (0x101
// + 0) & 31 is 1.
TEST(T_CMemAlloc, BucketHashUsesLow32Bits) {
  // d = a + (a >> 8); d += d >> 16; bucket = (d + (d >> 24)) & 31, in wrapping 32-bit arithmetic.
  struct Case {
    uintptr_t a;
    int b;
  } cases[] = {{0, 0}, {1, 1}, {0x100, 1}, {0x12345678, 6}, {0xFFFFFFFF, 30}};
  for (const auto& c : cases) {
    EXPECT_EQ(T_CMemAlloc::Bucket(reinterpret_cast<void*>(c.a)), c.b) << std::hex << c.a;
    // Setting bits 40 to 46 leaves every bucket as it was, which shows the hash reads only the low
    // 32 bits.
    EXPECT_EQ(T_CMemAlloc::Bucket(reinterpret_cast<void*>(c.a | (uintptr_t(0x7F00) << 32))), c.b);
  }
}

TEST(T_CMemAlloc, FreedBlockComesBackLastInFirstOut) {
  T_CMemAlloc pool;
  void* a = pool.Malloc(20);
  void* b = pool.Malloc(30);
  pool.Free(a);
  pool.Free(b);
  // Requests of 20 and 30 both round to class 31, so both freed blocks go onto the same small
  // list.
  EXPECT_EQ(pool.FreeSmallCount(T_CMemAlloc::FreeListIndex(31)), 2);
  // A request of 17 also falls in class 31, so it receives b, the block freed last.
  EXPECT_EQ(pool.Malloc(17), b);  // the most recently freed first
  EXPECT_EQ(pool.Malloc(31), a);
  void* big = pool.Malloc(3000);
  pool.Free(big);
  // Both 2100 and 3000 fall in class 4095, so the freed large block is reused.
  EXPECT_EQ(pool.Malloc(2100), big);
}

TEST(T_CMemAlloc, FreeLargeBlockOfNextClassIsNotReused) {
  T_CMemAlloc pool;
  void* b4095 = pool.Malloc(4095);
  pool.Free(b4095);
  const T_MemStats before = pool.GetStats(0);
  // The free 4095 block is not handed out for the smaller 2047 class, so a new system block is
  // taken and the old one stays on the large list.
  void* p = pool.Malloc(2047);
  EXPECT_NE(p, b4095);
  EXPECT_EQ(pool.GetStats(0).sysAllocs, before.sysAllocs + 1);
  EXPECT_EQ(pool.FreeLargeCount(), 1);
}

TEST(T_CMemAlloc, ReallocKeepsSmallerClassesAndCopiesIntoLarger) {
  T_CMemAlloc pool;
  char* p = static_cast<char*>(pool.Malloc(30));
  std::memcpy(p, "0123456789012345678901234567890", 31);
  // A block is kept in place while the new size still fits its class (31 fits class 31), and
  // moving to class 127 copies the contents.
  EXPECT_EQ(pool.Realloc(p, 10), p);
  EXPECT_EQ(pool.Realloc(p, 31), p);
  char* q = static_cast<char*>(pool.Realloc(p, 100));
  ASSERT_NE(q, p);
  EXPECT_EQ(std::memcmp(q, "0123456789012345678901234567890", 31), 0);
  EXPECT_EQ(pool.LiveSize(q), 127);
  EXPECT_EQ(pool.LiveSize(p), -1);  // the old block went back to the pool
  // Given a null block, Realloc allocates like Malloc; 9 rounds up to class 15.
  void* fresh = pool.Realloc(nullptr, 9);
  EXPECT_EQ(pool.LiveSize(fresh), 15);
}

// A system heap that can be made to refuse.
bool g_refuse = false;
// Returns nullptr while g_refuse is set and otherwise takes memory from std::malloc.
void* RefusingAlloc(size_t n) { return g_refuse ? nullptr : std::malloc(n); }

TEST(T_CMemAlloc, ReallocFailureLeavesOldBlockValidAndLive) {
  testsupport::LogCapture log;
  T_CMemAlloc pool;
  pool.SetSystemHeap(RefusingAlloc, std::free);
  char* p = static_cast<char*>(pool.Malloc(100));
  std::strcpy(p, "still here");
  g_refuse = true;
  // Growing to class 8191 needs a new system block, which is refused, and Malloc(10) fails the
  // same way because no class-15 block is free; each failure logs one line.
  EXPECT_EQ(pool.Realloc(p, 5000), nullptr);
  EXPECT_EQ(pool.Malloc(10), nullptr);
  g_refuse = false;
  EXPECT_EQ(pool.LiveSize(p), 127);
  EXPECT_STREQ(p, "still here");
  // The old block is not on a free list: a new request of its class gets another block.
  void* other = pool.Malloc(100);
  EXPECT_NE(other, p);
  EXPECT_EQ(log.Text(), "eRR:T_CMemAlloc::Malloc out of memory!!!\neRR:T_CMemAlloc::Malloc out of memory!!!\n");
}

TEST(T_CMemAlloc, UnknownAddressesAreLoggedAndIgnored) {
  testsupport::LogCapture log;
  T_CMemAlloc pool;
  int local = 0;
  void* p = pool.Malloc(8);
  const int bucket = T_CMemAlloc::Bucket(&local);
  // The count printed in the not-found message is the number of live records in the address's
  // bucket, so it is 1 only when p hashed into the same bucket as &local.
  const int inBucket = T_CMemAlloc::Bucket(p) == bucket ? 1 : 0;
  pool.Free(&local);
  char expect[256];
  std::snprintf(expect, sizeof expect,
                "eRR:l:212 f:T_CMemAlloc::Free file:.\\T_memalloc \neRR:Free Mem Error *ptr 0x%" PRIxPTR
                " Not found(size:%d)\n",
                reinterpret_cast<uintptr_t>(&local), inBucket);
  EXPECT_EQ(log.Text(), expect);
  log.Mark();
  // Realloc of an address the pool does not hold returns nullptr and logs the address's bucket.
  EXPECT_EQ(pool.Realloc(&local, 10), nullptr);
  std::snprintf(expect, sizeof expect, "eRR:CRITICAL::Realloc error arr%d 0x%" PRIxPTR "\n", bucket,
                reinterpret_cast<uintptr_t>(&local));
  EXPECT_EQ(log.Text(), expect);
  log.Mark();
  pool.Free(p);
  // The second Free is reported as not found, so the block sits only once on list 1, the list for
  // class 7.
  pool.Free(p);  // twice
  EXPECT_NE(log.Text().find("Free Mem Error"), std::string::npos);
  EXPECT_EQ(pool.LiveCount(), 0);
  EXPECT_EQ(pool.FreeSmallCount(1), 1);
  pool.Free(nullptr);
}

// Trim(lo, hi, threshold) releases the free large blocks of classes in (lo, hi], but only when
// their total reaches the threshold; 257 × 8191 = 2105087 reaches 2097152.
TEST(T_CMemAlloc, TrimReturnsBlocksOnlyAtThreshold) {
  for (int blocks : {256, 257}) {
    T_CMemAlloc pool;
    std::vector<void*> v;
    for (int i = 0; i < blocks; ++i) v.push_back(pool.Malloc(8191));
    void* small = pool.Malloc(3000);  // outside (4096, 65536]
    for (void* p : v) pool.Free(p);
    pool.Free(small);
    // The one free 4095 block in (0, 4096] totals far below 524288, so nothing is released.
    pool.Trim(0, 4096, 524288);
    EXPECT_EQ(pool.FreeLargeCount(), blocks + 1);
    pool.Trim(4096, 65536, 2097152);  // 256 * 8191 is 256 bytes short of the threshold
    EXPECT_EQ(pool.FreeLargeCount(), blocks == 256 ? 257 : 1) << blocks;
    // No free block has a class in (65536, 67108864], so nothing changes.
    pool.Trim(65536, 67108864, 4194304);
    EXPECT_EQ(pool.FreeLargeCount(), blocks == 256 ? 257 : 1);
  }
}

// Waste is class minus request: 10→15 leaves 5, 12→15 leaves 3 and 1000→1023 leaves 23; b reuses
// a's block, so only a and c reach the system heap.
TEST(T_CMemAlloc, StatisticsCountBothBlocks) {
  T_CMemAlloc pool;
  void* a = pool.Malloc(10);  // class 15: waste 5
  pool.Free(a);
  pool.ClearStats(1);
  void* b = pool.Malloc(12);  // reused block: no system allocation
  void* c = pool.Malloc(1000);
  pool.Free(b);
  const T_MemStats s0 = pool.GetStats(0);
  const T_MemStats s1 = pool.GetStats(1);
  EXPECT_EQ(s0.allocs, 3);
  EXPECT_EQ(s0.frees, 2);
  EXPECT_EQ(s0.sysAllocs, 2);
  EXPECT_EQ(s0.bytesOut, 15 + 15 + 1023);
  EXPECT_EQ(s0.waste, 5 + 3 + 23);
  EXPECT_EQ(s0.sysBytes, 15 + 1023);
  EXPECT_EQ(s1.allocs, 2);
  EXPECT_EQ(s1.frees, 1);
  EXPECT_EQ(s1.sysAllocs, 1);
  EXPECT_EQ(s1.bytesOut, 15 + 1023);
  pool.Free(c);
}

// The live-block record is a page map: a free moves no other record, never a share of every live
// block, however many are live. The counters keep the deepest move.
TEST(T_CMemAlloc, FreeShiftCounterRecordsDeepestMove) {
  T_CMemAlloc pool;
  std::vector<void*> all;
  // 20000 eight-byte blocks are freed in address order, lowest half first, to stress the record of
  // live blocks.
  for (int i = 0; i < 20000; ++i) all.push_back(pool.Malloc(8));
  std::sort(all.begin(), all.end(),
            [](void* x, void* y) { return reinterpret_cast<uintptr_t>(x) < reinterpret_cast<uintptr_t>(y); });
  for (size_t i = 0; i < all.size() / 2; ++i) pool.Free(all[i]);
  const int deepest = pool.GetStats(0).maxShift;
  EXPECT_GE(deepest, 0);
  EXPECT_LT(deepest, 64);
  // Until it is cleared, slot 1 tracks the same deepest move as slot 0.
  EXPECT_EQ(pool.GetStats(1).maxShift, deepest);
  pool.ClearStats(1);
  EXPECT_EQ(pool.GetStats(1).maxShift, 0);
  for (size_t i = all.size() / 2; i < all.size(); ++i) pool.Free(all[i]);
  EXPECT_GE(pool.GetStats(0).maxShift, deepest);
  EXPECT_LE(pool.GetStats(1).maxShift, pool.GetStats(0).maxShift);
  EXPECT_EQ(pool.LiveCount(), 0);
  EXPECT_EQ(pool.GetStats(0).frees, 20000);
}

TEST(T_CMemAlloc, FreeAllEmptiesEveryList) {
  T_CMemAlloc pool;
  void* live = pool.Malloc(50);
  void* freed = pool.Malloc(5000);
  pool.Free(freed);
  pool.Free(pool.Malloc(5));
  (void)live;
  // FreeAll drops live and free blocks alike, and the pool can still allocate afterwards.
  pool.FreeAll();
  EXPECT_EQ(pool.LiveCount(), 0);
  EXPECT_EQ(pool.FreeLargeCount(), 0);
  for (int i = 0; i < T_CMemAlloc::SMALL_LISTS; ++i) EXPECT_EQ(pool.FreeSmallCount(i), 0);
  const T_MemInfo info = pool.InfoPass();
  EXPECT_EQ(info.liveBlocks + info.freeLargeBlocks + info.freeSmallBlocks, 0);
  EXPECT_NE(pool.Malloc(50), nullptr);  // still usable afterwards
}

// A system heap that counts what it hands out and takes back.
int g_sysLive = 0;
// Counts system blocks handed out and taken back so the test can see every one returned.
void* CountingAlloc(size_t n) {
  void* p = std::malloc(n);
  if (p) ++g_sysLive;
  return p;
}
void CountingFree(void* p) {
  if (p) --g_sysLive;
  std::free(p);
}

// Blocks spread over many megabytes of addresses (large ones land far from the small ones): every
// live block is found with its class, freed ones are not, the statistics pass adds up exactly the
// live classes, and FreeAll gives every system block back, wherever it lies.
TEST(T_CMemAlloc, BlocksFarApartAreTrackedAndAllReturned) {
  g_sysLive = 0;
  {
    T_CMemAlloc pool;
    pool.SetSystemHeap(CountingAlloc, CountingFree);
    std::vector<std::pair<void*, int>> blocks;
    const size_t sizes[] = {1, 8, 40, 100, 700, 1024, 5000, 70000, 300000, 2000000};
    for (int round = 0; round < 20; ++round)
      for (size_t n : sizes) {
        // Adding the round number varies each size slightly, and the largest sizes put blocks far
        // from the small ones.
        void* p = pool.Malloc(n + size_t(round));
        ASSERT_NE(p, nullptr);
        blocks.emplace_back(p, int(T_CMemAlloc::SizeClass(n + size_t(round))));
      }
    int64_t liveBytes = 0;
    int live = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i % 3 == 0) {
        pool.Free(blocks[i].first);
        // −1 is what LiveSize gives for a block that is no longer live.
        blocks[i].second = -1;
      } else {
        liveBytes += blocks[i].second;
        ++live;
      }
    }
    for (const auto& b : blocks) EXPECT_EQ(pool.LiveSize(b.first), b.second);
    EXPECT_EQ(pool.LiveCount(), live);
    const T_MemInfo info = pool.InfoPass();
    EXPECT_EQ(info.liveBlocks, live);
    EXPECT_EQ(info.liveBytes, liveBytes);
    EXPECT_EQ(g_sysLive, int(blocks.size()));  // freed blocks stay in the pool
    pool.FreeAll();
    EXPECT_EQ(g_sysLive, 0);
    for (const auto& b : blocks) EXPECT_EQ(pool.LiveSize(b.first), -1);
    EXPECT_EQ(pool.InfoPass().liveBlocks, 0);
  }
  EXPECT_EQ(g_sysLive, 0);
}

// An address inside a live block, or just past its start, is not a block of the pool.
TEST(T_CMemAlloc, AddressesInsideBlocksAreUnknown) {
  testsupport::LogCapture log;
  T_CMemAlloc pool;
  char* p = static_cast<char*>(pool.Malloc(200));
  for (int off : {1, 8, 16, 64}) {
    // Offsets into a live block never match a record: LiveSize gives −1, Free logs and Realloc
    // returns nullptr.
    EXPECT_EQ(pool.LiveSize(p + off), -1) << off;
    log.Mark();
    pool.Free(p + off);
    EXPECT_NE(log.Text().find("Not found"), std::string::npos) << off;
    EXPECT_EQ(pool.Realloc(p + off, 500), nullptr) << off;
  }
  EXPECT_EQ(pool.LiveSize(p), 255);
  EXPECT_EQ(pool.LiveCount(), 1);
  pool.Free(p);
  EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(T_CMemAlloc, ProcessPoolsAndScriptHooks) {
  // 40 rounds to class 63 in the script pool.
  void* p = LUA_Realloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemScript().LiveSize(p), 63);
  void* q = LUA_AllocHook(nullptr, p, 40, 20);  // a shrink never fails and never moves
  EXPECT_EQ(q, p);
  // A new size of 0 frees the block and returns nullptr.
  EXPECT_EQ(LUA_AllocHook(nullptr, q, 40, 0), nullptr);
  EXPECT_EQ(MemScript().LiveSize(p), -1);
  EXPECT_NE(&MemGeneral(), &MemString());
  EXPECT_NE(&MemString(), &MemScript());
}

// The string pool's live count is read before and after, so every string both threads create and
// destroy must leave it unchanged.
TEST(T_CMemAlloc, StringPoolServesTwoThreads) {
  const int live = MemString().LiveCount();
  auto work = [](int seed) {
    std::vector<TCString> v;
    for (int i = 0; i < 2000; ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "t%d-%d-%.*s", seed, i, i % 40, "0123456789012345678901234567890123456789");
      v.emplace_back(buf);
      // Keeping at most 50 strings makes frees and fresh allocations interleave across the two
      // threads throughout the run.
      if (v.size() > 50) v.erase(v.begin());
      v.back() += TCString("+");
    }
    for (const auto& s : v)
      if (s.c_str()[0] != 't') std::abort();
  };
  std::thread a(work, 1);
  std::thread b(work, 2);
  a.join();
  b.join();
  EXPECT_EQ(MemString().LiveCount(), live);
}

}  // namespace
