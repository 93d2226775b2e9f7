#include "base/T_memalloc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/dbg_console.h"

// The sanitizer build marks the blocks a pool keeps as unreadable, so a use after free inside a
// pool is reported as it would be for the system heap. There is no quarantine: the pool hands the
// last freed block of a class out first, and callers and tests rely on that order; a use after
// free is seen as long as the block has not been handed out again.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define T_MEM_POISON 1
#endif
#endif
#if !defined(T_MEM_POISON) && defined(__SANITIZE_ADDRESS__)
#define T_MEM_POISON 1
#endif
#ifdef T_MEM_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

const char* const kFile = ".\\T_memalloc";
constexpr int kLineFree = 212;

// The counters wrap like the 32-bit words they are, never trapping on overflow.
inline void Add32(int32_t& x, int64_t v) { x = int32_t(uint32_t(x) + uint32_t(uint64_t(v))); }

inline uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A block going into a free list becomes unreadable until it is handed out again (its header
// below it stays readable: the pool reads it).
inline void Poison(void* p, size_t n) {
#ifdef T_MEM_POISON
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}
inline void Unpoison(void* p, size_t n) {
#ifdef T_MEM_POISON
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Held for a whole operation when the pool is locked; re-entrant, so a log line written from
// inside an operation may itself use the pool.
class Guard {
 public:
  Guard(bool on, std::recursive_mutex& m) : m_(on ? &m : nullptr) {
    if (m_) m_->lock();
  }
  ~Guard() {
    if (m_) m_->unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::recursive_mutex* m_;
};

}  // namespace

T_CMemAlloc::T_CMemAlloc(bool locked) : m_locked(locked), m_sysAlloc(std::malloc), m_sysFree(std::free) {
  for (auto& l : m_small) l.Reserve(LIST_START);
  m_large.Reserve(LIST_START);
}

T_CMemAlloc::~T_CMemAlloc() {
  FreeAll();
  for (auto& l : m_small) l.Reserve(0);
  m_large.Reserve(0);
  for (uint32_t i = 0; i < m_leafCount; ++i) std::free(m_leaves[i].bits);
  std::free(m_leaves);
  m_leaves = nullptr;
  m_leafCount = m_leafCap = 0;
  if (m_dir) {
    for (size_t i = 0; i < (size_t(1) << 13); ++i) std::free(m_dir[i]);
    std::free(m_dir);
    m_dir = nullptr;
  }
}

void T_CMemAlloc::SetSystemHeap(T_SysAllocFunc alloc, T_SysFreeFunc release) {
  Guard g(m_locked, m_lock);
  m_sysAlloc = alloc ? alloc : std::malloc;
  m_sysFree = release ? release : std::free;
}

size_t T_CMemAlloc::SizeClass(size_t n) {
  if (n < 8) return 7;
  if (n > 0x7FFFFFFFu) return 0;  // sizes are signed 32-bit words
  const int k = 63 - __builtin_clzll(static_cast<unsigned long long>(n));  // floor(log2 n)
  return (size_t(1) << (k + 1)) - 1;
}

int T_CMemAlloc::Bucket(const void* p) {
  uint32_t a = uint32_t(Addr(p));  // the low 32 bits of the address
  uint32_t d = a + (a >> 8);
  d = d + (d >> 16);
  return int((d + (d >> 24)) & 31u);
}

int T_CMemAlloc::FreeListIndex(size_t c) {
  return (63 - __builtin_clzll(static_cast<unsigned long long>(c | 1))) - 2;  // floor(log2 c) - 2
}

namespace {

// The directory's levels: a block address below 2^48 splits into a middle-table index (bits 35-47),
// a leaf index (bits 20-34) and a slot within the leaf (bits 3-19, one bit each).
constexpr int kTopShift = 35;
constexpr int kLeafShift = 20;
constexpr size_t kDirEntries = size_t(1) << (48 - kTopShift);
constexpr size_t kMidEntries = size_t(1) << (kTopShift - kLeafShift);
constexpr size_t kLeafWords = (size_t(1) << (kLeafShift - 3)) / 64;
constexpr uintptr_t kLeafMask = (uintptr_t(1) << kLeafShift) - 1;

// The class size lives in the 8 bytes below the block; system blocks are taken that much larger.
constexpr size_t kHeader = 8;

inline size_t HeaderOf(const void* p) {
  uint64_t c;
  std::memcpy(&c, static_cast<const char*>(p) - kHeader, sizeof c);
  return size_t(c);
}
inline void SetHeader(void* p, size_t c) {
  const uint64_t v = c;
  std::memcpy(static_cast<char*>(p) - kHeader, &v, sizeof v);
}
inline void* SystemBlock(void* p) { return static_cast<char*>(p) - kHeader; }

inline uint64_t BitOf(uintptr_t a) { return uint64_t(1) << ((a >> 3) & 63); }

// Blocks start on 8-byte boundaries below 2^48 (what every system heap on this platform gives);
// any other address cannot be a block.
inline bool Recordable(uintptr_t a) { return (a & 7) == 0 && (a >> 48) == 0; }

}  // namespace

inline uint64_t* T_CMemAlloc::LiveWord(const void* p) const {
  const uintptr_t a = Addr(p);
  if (!Recordable(a) || !m_dir) return nullptr;
  uint64_t** mid = m_dir[a >> kTopShift];
  if (!mid) return nullptr;
  uint64_t* leaf = mid[(a >> kLeafShift) & (kMidEntries - 1)];
  if (!leaf) return nullptr;
  return leaf + ((a & kLeafMask) >> 9);
}

uint64_t* T_CMemAlloc::LiveWordCreate(const void* p) {
  if (uint64_t* w = LiveWord(p)) return w;
  const uintptr_t a = Addr(p);
  if (!Recordable(a)) return nullptr;
  if (!m_dir && !(m_dir = static_cast<uint64_t***>(std::calloc(kDirEntries, sizeof(uint64_t**))))) return nullptr;
  uint64_t**& mid = m_dir[a >> kTopShift];
  if (!mid && !(mid = static_cast<uint64_t**>(std::calloc(kMidEntries, sizeof(uint64_t*))))) return nullptr;
  if (m_leafCount == m_leafCap) {
    const uint32_t cap = m_leafCap ? m_leafCap * 2 : 16;
    auto* grown = static_cast<leaf_s*>(std::realloc(m_leaves, cap * sizeof(leaf_s)));
    if (!grown) return nullptr;
    m_leaves = grown;
    m_leafCap = cap;
  }
  auto* bits = static_cast<uint64_t*>(std::calloc(kLeafWords, sizeof(uint64_t)));
  if (!bits) return nullptr;
  mid[(a >> kLeafShift) & (kMidEntries - 1)] = bits;
  m_leaves[m_leafCount++] = leaf_s{a & ~kLeafMask, bits};
  return bits + ((a & kLeafMask) >> 9);
}

void* T_CMemAlloc::GetFreeSmall(size_t c) {
  TCArray<void*>& l = m_small[FreeListIndex(c)];
  if (l.m_count == 0) return nullptr;
  void* p = l.m_data[--l.m_count];
  // The next block of this class is most likely the next request's, and it has been cold since it
  // was freed: start fetching its header and first bytes now, while the caller fills this one.
  if (l.m_count > 0) {
    const char* next = static_cast<const char*>(l.m_data[l.m_count - 1]);
    __builtin_prefetch(next - kHeader, 1);
    __builtin_prefetch(next + 56, 1);
  }
  return p;
}

void* T_CMemAlloc::GetFree(size_t& c) {
  if (c < SMALL_LIMIT) return GetFreeSmall(c);
  for (int i = m_large.m_count - 1; i >= 0; --i) {
    const block_s& r = m_large[i];
    if (size_t(r.size) >= c && size_t(r.size) <= 2 * c) {
      void* p = r.ptr;
      c = size_t(r.size);
      m_large.RemoveAtSwapLast(i);
      return p;
    }
  }
  return nullptr;
}

void T_CMemAlloc::Count(size_t c, size_t n, bool fromSystem) {
  for (auto& s : m_stats) {
    Add32(s.allocs, 1);
    Add32(s.bytesOut, int64_t(c));
    Add32(s.waste, int64_t(c - n));
    if (fromSystem) {
      Add32(s.sysAllocs, 1);
      Add32(s.sysBytes, int64_t(c));
    }
  }
}

void* T_CMemAlloc::Malloc(size_t n) {
  Guard g(m_locked, m_lock);
  return MallocLocked(n);
}

void* T_CMemAlloc::MallocLocked(size_t n) {
  size_t c = SizeClass(n);
  if (c == 0) {
    S_ConsolePrintfE("T_CMemAlloc::Malloc out of memory!!!\n");
    return nullptr;
  }
  bool fromSystem = false;
  void* p = GetFree(c);  // a pooled block keeps its header
  uint64_t* word;
  if (p) {
    Unpoison(p, c);
    word = LiveWord(p);  // it was recorded when it first went out, so its leaf exists
  } else {
    void* sys = m_sysAlloc(c + kHeader);
    if (!sys) {
      S_ConsolePrintfE("T_CMemAlloc::Malloc out of memory!!!\n");
      return nullptr;
    }
    p = static_cast<char*>(sys) + kHeader;
    SetHeader(p, c);
    word = LiveWordCreate(p);
    fromSystem = true;
  }
  if (!word) {
    // No room to record the block: it cannot be tracked, so it goes straight back.
    m_sysFree(SystemBlock(p));
    S_ConsolePrintfE("T_CMemAlloc::Malloc out of memory!!!\n");
    return nullptr;
  }
  const uint64_t bit = BitOf(Addr(p));
  if (!(*word & bit)) {
    *word |= bit;
    ++m_live;
    ++m_bucketCount[Bucket(p)];
  }
  Count(c, n, fromSystem);
  return p;
}

void T_CMemAlloc::Free(void* p) {
  if (!p) return;
  Guard g(m_locked, m_lock);
  FreeLocked(p);
}

void T_CMemAlloc::FreeLocked(void* p) {
  uint64_t* word = LiveWord(p);
  const uint64_t bit = BitOf(Addr(p));
  if (!word || !(*word & bit)) {
    S_ConsoleLocation(kLineFree, "T_CMemAlloc::Free", kFile);
    S_ConsolePrintfE("Free Mem Error *ptr 0x%" PRIxPTR " Not found(size:%d)\n", Addr(p), m_bucketCount[Bucket(p)]);
    return;
  }
  const size_t size = HeaderOf(p);
  bool pooled;
  if (size > 1023) {
    pooled = m_large.Add(block_s{p, int32_t(size)});
  } else {
    TCArray<void*>& l = m_small[FreeListIndex(size)];
    if (UINT(l.m_count) < l.m_capacity) {
      l.m_data[l.m_count++] = p;
      pooled = true;
    } else {
      pooled = l.Add(p);
    }
  }
  if (!pooled) m_sysFree(SystemBlock(p));  // no room in a free list: the block leaves the pool
  else Poison(p, size);
  *word &= ~bit;
  --m_live;
  --m_bucketCount[Bucket(p)];
  // The live bits move no record, so the deepest-shift counters keep their value.
  for (auto& s : m_stats) Add32(s.frees, 1);
}

void* T_CMemAlloc::Realloc(void* p, size_t n) {
  Guard g(m_locked, m_lock);
  const size_t c = SizeClass(n);
  if (!p) return MallocLocked(c ? c : n);
  const uint64_t* word = LiveWord(p);
  if (!word || !(*word & BitOf(Addr(p)))) {
    S_ConsolePrintfE("CRITICAL::Realloc error arr%d 0x%" PRIxPTR "\n", Bucket(p), Addr(p));
    return nullptr;
  }
  const size_t size = HeaderOf(p);
  if (c != 0 && size >= c) return p;
  // The new block is taken before the old one is given back, so a failed allocation leaves the
  // caller's block valid and live.
  void* q = MallocLocked(c ? c : n);
  if (!q) return nullptr;
  std::memcpy(q, p, size);
  FreeLocked(p);
  return q;
}

void T_CMemAlloc::Trim(int lo, int hi, int threshold) {
  Guard g(m_locked, m_lock);
  int64_t sum = 0;
  for (int i = 0; i < m_large.m_count; ++i) {
    const int32_t s = m_large.m_data[i].size;
    if (s > lo && s <= hi) sum += s;
  }
  if (sum < threshold) return;
  for (int i = m_large.m_count - 1; i >= 0; --i) {
    const block_s r = m_large[i];
    if (r.size > lo && r.size <= hi) {
      m_sysFree(SystemBlock(r.ptr));
      m_large.RemoveAtSwapLast(i);
    }
  }
}

void T_CMemAlloc::FreeAll() {
  Guard g(m_locked, m_lock);
  for (int i = 0; i < m_large.m_count; ++i) m_sysFree(SystemBlock(m_large.m_data[i].ptr));
  m_large.m_count = 0;
  for (auto& l : m_small) {
    for (int i = 0; i < l.m_count; ++i) m_sysFree(SystemBlock(l.m_data[i]));
    l.m_count = 0;
  }
  for (uint32_t i = 0; i < m_leafCount; ++i) {
    const leaf_s& leaf = m_leaves[i];
    for (size_t w = 0; w < kLeafWords; ++w) {
      for (uint64_t bits = leaf.bits[w]; bits; bits &= bits - 1) {
        const uintptr_t a = leaf.base + ((w * 64 + size_t(__builtin_ctzll(bits))) << 3);
        m_sysFree(SystemBlock(reinterpret_cast<void*>(a)));
      }
      leaf.bits[w] = 0;
    }
  }
  m_live = 0;
  for (int& n : m_bucketCount) n = 0;
}

void T_CMemAlloc::ClearStats(int block) {
  Guard g(m_locked, m_lock);
  if (block >= 0 && block < 2) m_stats[block] = T_MemStats();
}

T_MemStats T_CMemAlloc::GetStats(int block) const {
  Guard g(m_locked, m_lock);
  return (block >= 0 && block < 2) ? m_stats[block] : T_MemStats();
}

T_MemInfo T_CMemAlloc::InfoPass() const {
  Guard g(m_locked, m_lock);
  T_MemInfo info;
  for (int k = 0; k < SMALL_LISTS; ++k) {
    info.freeSmallBlocks += m_small[k].m_count;
    info.freeSmallBytes += int64_t(m_small[k].m_count) * ((int64_t(1) << (k + 3)) - 1);
  }
  for (int i = 0; i < m_large.m_count; ++i) {
    ++info.freeLargeBlocks;
    info.freeLargeBytes += m_large.m_data[i].size;
  }
  for (uint32_t i = 0; i < m_leafCount; ++i) {
    const leaf_s& leaf = m_leaves[i];
    for (size_t w = 0; w < kLeafWords; ++w) {
      for (uint64_t bits = leaf.bits[w]; bits; bits &= bits - 1) {
        const uintptr_t a = leaf.base + ((w * 64 + size_t(__builtin_ctzll(bits))) << 3);
        ++info.liveBlocks;
        info.liveBytes += int64_t(HeaderOf(reinterpret_cast<const void*>(a)));
      }
    }
  }
  return info;
}

int T_CMemAlloc::FreeSmallCount(int list) const {
  Guard g(m_locked, m_lock);
  return (list >= 0 && list < SMALL_LISTS) ? m_small[list].m_count : 0;
}

int T_CMemAlloc::FreeLargeCount() const {
  Guard g(m_locked, m_lock);
  return m_large.m_count;
}

int T_CMemAlloc::LiveCount() const {
  Guard g(m_locked, m_lock);
  return m_live;
}

int T_CMemAlloc::LiveSize(const void* p) const {
  Guard g(m_locked, m_lock);
  const uint64_t* word = LiveWord(p);
  return word && (*word & BitOf(Addr(p))) ? int(HeaderOf(p)) : -1;
}

T_CMemAlloc& MemGeneral() {
  static T_CMemAlloc* pool = new T_CMemAlloc(false);
  return *pool;
}

T_CMemAlloc& MemString() {
  static T_CMemAlloc* pool = new T_CMemAlloc(true);
  return *pool;
}

T_CMemAlloc& MemScript() {
  static T_CMemAlloc* pool = new T_CMemAlloc(false);
  return *pool;
}

void* LUA_Realloc(void* block, size_t n) { return MemScript().Realloc(block, n); }

void LUA_Free(void* block) { MemScript().Free(block); }

void* LUA_AllocHook(void* ud, void* ptr, size_t osize, size_t nsize) {
  if (nsize == 0) {
    LUA_Free(ptr);
    return nullptr;
  }
  return LUA_Realloc(ptr, nsize);
}
