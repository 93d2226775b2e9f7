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
  int32_t maxShift = 0;    // most live-block records one free moved (within the live-block table)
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
  // The live-block record: an open-addressing table (linear probing, at most half full) of
  // {block, class size}, so finding, adding and removing a record take constant time however many
  // blocks are live. A removal shifts the records of its probe run back (no tombstones); that shift
  // is what the maxShift counters count. Each bucket's record count is kept for the log lines.
  int FindBlock(const void* p) const;  // table slot of the block's record, -1 when not live
  bool AddRecord(void* p, int32_t size);
  int RemoveRecord(int slot);  // records moved
  bool GrowTable();
  void* GetFreeSmall(size_t c);
  void* GetFree(size_t& c);
  void* MallocLocked(size_t n);
  void FreeLocked(void* p);
  void Count(size_t c, size_t n, bool fromSystem);

  TCArray<void*> m_small[SMALL_LISTS];
  TCArray<block_s> m_large;
  block_s* m_table = nullptr;  // m_tableSize slots; a null block marks an empty slot
  uint32_t m_tableSize = 0;
  uint32_t m_tableShift = 64;  // 64 - log2(m_tableSize)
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
