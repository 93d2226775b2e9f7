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
  int32_t maxShift = 0;    // most live-block records one free moved (the live bits move none)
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
  // The live-block record. Every block carries its class size in an 8-byte header just below the
  // address handed out (the line the caller touches anyway), and a directory of the address space
  // holds one bit per 8-byte slot, set while a block that starts there is live: bits 35-47 of the
  // address pick a middle table, bits 20-34 a leaf of 16 KB covering one megabyte. Finding, adding
  // and removing is three dependent loads and a bit operation, with no probing, and the bits of a
  // whole 4 KB page share one cache line. Nothing moves when a block goes: the maxShift counters
  // stay 0. Each bucket's record count is kept for the log lines.
  struct leaf_s {
    uintptr_t base;   // first address the leaf covers
    uint64_t* bits;
  };
  uint64_t* LiveWord(const void* p) const;  // the word holding p's bit, none when p has no leaf
  uint64_t* LiveWordCreate(const void* p);
  void* GetFreeSmall(size_t c);
  void* GetFree(size_t& c);
  void* MallocLocked(size_t n);
  void FreeLocked(void* p);
  void Count(size_t c, size_t n, bool fromSystem);

  TCArray<void*> m_small[SMALL_LISTS];
  TCArray<block_s> m_large;
  uint64_t*** m_dir = nullptr;  // middle tables by address bits 35-47
  leaf_s* m_leaves = nullptr;   // every leaf, for the walks of FreeAll and the statistics pass
  uint32_t m_leafCount = 0;
  uint32_t m_leafCap = 0;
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
