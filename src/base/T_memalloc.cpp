#include "base/T_memalloc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/dbg_console.h"

namespace {

const char* const kFile = ".\\T_memalloc";
constexpr int kLineFree = 212;

// The counters wrap like the 32-bit words they are, never trapping on overflow.
inline void Add32(int32_t& x, int64_t v) { x = int32_t(uint32_t(x) + uint32_t(uint64_t(v))); }

inline uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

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
  GrowPages();
}

T_CMemAlloc::~T_CMemAlloc() {
  FreeAll();
  for (auto& l : m_small) l.Reserve(0);
  m_large.Reserve(0);
  for (uint32_t i = 0; i < m_pageSlots; ++i) std::free(m_pages[i].classes);
  std::free(m_pages);
  m_pages = nullptr;
  m_pageSlots = 0;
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

constexpr int kPageBits = 12;
constexpr uintptr_t kPageMask = (uintptr_t(1) << kPageBits) - 1;
constexpr int kSlotBits = 3;  // blocks start on 8-byte boundaries (what every system heap gives)
constexpr size_t kSlotsPerPage = size_t(1) << (kPageBits - kSlotBits);

inline uint32_t PageHome(uintptr_t page, uint32_t shift) {
  return uint32_t((uint64_t(page) * 0x9E3779B97F4A7C15ull) >> shift);
}
inline int ClassBits(size_t c) { return 64 - __builtin_clzll(static_cast<unsigned long long>(c)); }  // c = 2^k - 1
inline int32_t ClassSize(uint8_t k) { return int32_t((uint32_t(1) << k) - 1u); }

}  // namespace

bool T_CMemAlloc::GrowPages() {
  const uint32_t size = m_pageSlots ? m_pageSlots * 2 : 256u;
  if (size > (1u << 28)) return false;
  auto* table = static_cast<page_s*>(std::calloc(size, sizeof(page_s)));
  if (!table) return false;
  const uint32_t shift = uint32_t(64 - __builtin_ctz(size));
  for (uint32_t k = 0; k < m_pageSlots; ++k) {
    const page_s& r = m_pages[k];
    if (!r.classes) continue;
    uint32_t i = PageHome(r.page, shift);
    while (table[i].classes) i = (i + 1) & (size - 1);
    table[i] = r;
  }
  std::free(m_pages);
  m_pages = table;
  m_pageSlots = size;
  m_pageShift = shift;
  return true;
}

uint8_t* T_CMemAlloc::Slot(const void* p, bool create) {
  const uintptr_t a = Addr(p);
  if (a & ((uintptr_t(1) << kSlotBits) - 1)) return nullptr;  // no block starts off a slot boundary
  const uintptr_t page = a >> kPageBits;
  const size_t at = size_t((a & kPageMask) >> kSlotBits);
  if (m_pageSlots) {
    const uint32_t mask = m_pageSlots - 1;
    for (uint32_t i = PageHome(page, m_pageShift);; i = (i + 1) & mask) {
      const page_s& e = m_pages[i];
      if (!e.classes) break;
      if (e.page == page) return e.classes + at;
    }
  }
  if (!create) return nullptr;
  // A new page record; the table stays at most half full while it can grow.
  if ((m_pageCount + 1) * 2 > m_pageSlots && !GrowPages() && m_pageCount + 1 >= m_pageSlots) return nullptr;
  auto* classes = static_cast<uint8_t*>(std::calloc(kSlotsPerPage, 1));
  if (!classes) return nullptr;
  const uint32_t mask = m_pageSlots - 1;
  uint32_t i = PageHome(page, m_pageShift);
  while (m_pages[i].classes) i = (i + 1) & mask;
  m_pages[i] = page_s{page, classes};
  ++m_pageCount;
  return classes + at;
}

void* T_CMemAlloc::GetFreeSmall(size_t c) {
  TCArray<void*>& l = m_small[FreeListIndex(c)];
  if (l.m_count == 0) return nullptr;
  void* p = l[l.m_count - 1];
  --l.m_count;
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
  void* p = GetFree(c);
  if (!p) {
    p = m_sysAlloc(c);
    if (!p) {
      S_ConsolePrintfE("T_CMemAlloc::Malloc out of memory!!!\n");
      return nullptr;
    }
    fromSystem = true;
  }
  uint8_t* slot = Slot(p, true);
  if (slot && *slot) {
    *slot = uint8_t(ClassBits(c));
  } else if (slot) {
    *slot = uint8_t(ClassBits(c));
    ++m_live;
    ++m_bucketCount[Bucket(p)];
  } else {
    // No room to record the block: it cannot be tracked, so it goes straight back.
    m_sysFree(p);
    S_ConsolePrintfE("T_CMemAlloc::Malloc out of memory!!!\n");
    return nullptr;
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
  uint8_t* slot = Slot(p, false);
  if (!slot || !*slot) {
    S_ConsoleLocation(kLineFree, "T_CMemAlloc::Free", kFile);
    S_ConsolePrintfE("Free Mem Error *ptr 0x%" PRIxPTR " Not found(size:%d)\n", Addr(p), m_bucketCount[Bucket(p)]);
    return;
  }
  const int32_t size = ClassSize(*slot);
  const bool pooled = size > 1023 ? m_large.Add(block_s{p, size}) : m_small[FreeListIndex(size_t(size))].Add(p);
  if (!pooled) m_sysFree(p);  // no room in a free list: the block leaves the pool
  *slot = 0;
  --m_live;
  --m_bucketCount[Bucket(p)];
  const int moved = 0;  // the page map moves no record
  for (auto& s : m_stats) {
    Add32(s.frees, 1);
    if (moved > s.maxShift) s.maxShift = moved;
  }
}

void* T_CMemAlloc::Realloc(void* p, size_t n) {
  Guard g(m_locked, m_lock);
  const size_t c = SizeClass(n);
  if (!p) return MallocLocked(c ? c : n);
  const uint8_t* slot = Slot(p, false);
  if (!slot || !*slot) {
    S_ConsolePrintfE("CRITICAL::Realloc error arr%d 0x%" PRIxPTR "\n", Bucket(p), Addr(p));
    return nullptr;
  }
  const int32_t size = ClassSize(*slot);
  if (c != 0 && size_t(size) >= c) return p;
  // The new block is taken before the old one is given back, so a failed allocation leaves the
  // caller's block valid and live.
  void* q = MallocLocked(c ? c : n);
  if (!q) return nullptr;
  std::memcpy(q, p, size_t(size));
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
      m_sysFree(r.ptr);
      m_large.RemoveAtSwapLast(i);
    }
  }
}

void T_CMemAlloc::FreeAll() {
  Guard g(m_locked, m_lock);
  for (int i = 0; i < m_large.m_count; ++i) m_sysFree(m_large.m_data[i].ptr);
  m_large.m_count = 0;
  for (auto& l : m_small) {
    for (int i = 0; i < l.m_count; ++i) m_sysFree(l.m_data[i]);
    l.m_count = 0;
  }
  for (uint32_t i = 0; i < m_pageSlots; ++i) {
    page_s& e = m_pages[i];
    if (!e.classes) continue;
    for (size_t k = 0; k < kSlotsPerPage; ++k) {
      if (!e.classes[k]) continue;
      m_sysFree(reinterpret_cast<void*>((e.page << kPageBits) | (uintptr_t(k) << kSlotBits)));
      e.classes[k] = 0;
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
  for (uint32_t i = 0; i < m_pageSlots; ++i) {
    const page_s& e = m_pages[i];
    if (!e.classes) continue;
    for (size_t k = 0; k < kSlotsPerPage; ++k) {
      if (!e.classes[k]) continue;
      ++info.liveBlocks;
      info.liveBytes += ClassSize(e.classes[k]);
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
  const uint8_t* slot = const_cast<T_CMemAlloc*>(this)->Slot(p, false);
  return slot && *slot ? ClassSize(*slot) : -1;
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
