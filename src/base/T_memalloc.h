// The pooled allocator. Requests round up to a size class (7, 15, 31 ... 1023 "small", then 2047,
// 4095 ... "large"); every block taken from the system heap stays in the pool until Trim, FreeAll or
// the destructor, so the flood of short-lived string and script allocations costs no system calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/T_array.h"

// One set of counters; a pool keeps two: from start, and since the last ClearStats.
struct T_MemStats {
  int32_t frees = 0;
  int32_t allocs = 0;
  int32_t sysAllocs = 0;
  int32_t bytesOut = 0;    // class sizes handed out
  int32_t waste = 0;       // class size minus request
  int32_t sysBytes = 0;    // bytes taken from the system heap
  int32_t maxShift = 0;    // most live-block records one free moved (the page map moves none)
};

// Totals of a statistics pass over the lists (nothing is printed).
struct T_MemInfo {
  int64_t freeSmallBlocks = 0;
  int64_t freeSmallBytes = 0;
  int64_t freeLargeBlocks = 0;
  int64_t freeLargeBytes = 0;
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
};

typedef void* (*T_SysAllocFunc)(size_t n);
typedef void (*T_SysFreeFunc)(void* p);

class T_CMemAlloc {
 public:
  enum { SMALL_LISTS = 8, BUCKETS = 32, LIST_START = 128, SMALL_LIMIT = 1024 };
  struct block_s {
    void* ptr;
    int32_t size;
  };

  // A locked pool runs every operation under its own lock (the string pool: two threads use it).
  explicit T_CMemAlloc(bool locked = false);
  ~T_CMemAlloc();
  T_CMemAlloc(const T_CMemAlloc&) = delete;
  T_CMemAlloc& operator=(const T_CMemAlloc&) = delete;

  void* Malloc(size_t n);
  void Free(void* p);
  // Blocks never shrink. On failure the old block stays valid and live, and none is returned.
  void* Realloc(void* p, size_t n);
  // Returns large free blocks with lo < size <= hi to the system when their sizes add up to threshold.
  void Trim(int lo, int hi, int threshold);
  // Returns every block, free or live, to the system and empties all lists (capacities kept).
  void FreeAll();
  // Block 0 counts from start, block 1 since the last ClearStats(1).
  void ClearStats(int block);
  T_MemStats GetStats(int block) const;
  T_MemInfo InfoPass() const;

  // The system heap the pool draws from (malloc/free unless replaced, e.g. to test exhaustion).
  void SetSystemHeap(T_SysAllocFunc alloc, T_SysFreeFunc release);

  // Size class of a request (at least 7); 0 when the request is beyond the largest class.
  static size_t SizeClass(size_t n);
  static int Bucket(const void* p);
  static int FreeListIndex(size_t c);

  // Introspection for diagnostics and tests.
  int FreeSmallCount(int list) const;
  int FreeLargeCount() const;
  int LiveCount() const;
  int LiveSize(const void* p) const;  // recorded class size of a live block, -1 when not live

 private:
  // The live-block record: a page map. Each 4 KB page of addresses that ever held a block has a
  // record of 512 bytes, one per 8-byte slot, holding the class of the live block that starts there
  // (k for a class of 2^k - 1 bytes, 0 for none); the page records are found through an
  // open-addressing table (linear probing, at most half full) by page number. Finding, adding and
  // removing a live block is constant time, and blocks that live near each other share their page
  // record, so the record stays in the caches. Nothing moves when a block goes: the maxShift counters
  // stay 0. Each bucket's record count is kept for the log lines.
  struct page_s {
    uintptr_t page;     // address >> 12
    uint8_t* classes;   // 512 slots; none: an empty table slot
  };
  uint8_t* Slot(const void* p, bool create);  // the block's class byte, none when its page has no record
  bool GrowPages();
  void* GetFreeSmall(size_t c);
  void* GetFree(size_t& c);
  void* MallocLocked(size_t n);
  void FreeLocked(void* p);
  void Count(size_t c, size_t n, bool fromSystem);

  TCArray<void*> m_small[SMALL_LISTS];
  TCArray<block_s> m_large;
  page_s* m_pages = nullptr;  // m_pageSlots slots
  uint32_t m_pageSlots = 0;
  uint32_t m_pageShift = 64;  // 64 - log2(m_pageSlots)
  uint32_t m_pageCount = 0;
  int m_live = 0;
  int m_bucketCount[BUCKETS] = {};
  T_MemStats m_stats[2];
  bool m_locked;
  mutable std::recursive_mutex m_lock;
  T_SysAllocFunc m_sysAlloc;
  T_SysFreeFunc m_sysFree;
};

// The three process-wide pools: built on first use and never destroyed, so they exist before any
// other static needs them and outlive every one; shutdown still empties them with FreeAll.
T_CMemAlloc& MemGeneral();
T_CMemAlloc& MemString();   // locked
T_CMemAlloc& MemScript();

// The script heap's reallocate and free operations.
void* LUA_Realloc(void* block, size_t n);
void LUA_Free(void* block);
// The same pair in the one-function shape of the Lua core's allocator (nsize 0 frees).
void* LUA_AllocHook(void* ud, void* ptr, size_t osize, size_t nsize);
