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
  GrowTable();  // room for the first BUCKETS * LIST_START records
}

T_CMemAlloc::~T_CMemAlloc() {
  FreeAll();
  for (auto& l : m_small) l.Reserve(0);
  m_large.Reserve(0);
  std::free(m_table);
  m_table = nullptr;
  m_tableSize = 0;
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
// Table slot of an address: Fibonacci hashing of the address without its alignment bits.
inline uint32_t HomeSlot(const void* p, uint32_t shift) {
  return uint32_t(((uint64_t(Addr(p)) >> 4) * 0x9E3779B97F4A7C15ull) >> shift);
}
}  // namespace

int T_CMemAlloc::FindBlock(const void* p) const {
  if (!m_tableSize || !p) return -1;
  const uint32_t mask = m_tableSize - 1;
  for (uint32_t i = HomeSlot(p, m_tableShift);; i = (i + 1) & mask) {
    const void* q = m_table[i].ptr;
    if (q == p) return int(i);
    if (!q) return -1;
  }
}

bool T_CMemAlloc::GrowTable() {
  const uint32_t size = m_tableSize ? m_tableSize * 2 : uint32_t(BUCKETS * LIST_START * 2);
  if (size == 0 || size > (1u << 30)) return false;
  auto* table = static_cast<block_s*>(std::calloc(size, sizeof(block_s)));
  if (!table) return false;
  const uint32_t shift = uint32_t(64 - __builtin_ctz(size));
  for (uint32_t k = 0; k < m_tableSize; ++k) {
    const block_s& r = m_table[k];
    if (!r.ptr) continue;
    uint32_t i = HomeSlot(r.ptr, shift);
    while (table[i].ptr) i = (i + 1) & (size - 1);
    table[i] = r;
  }
  std::free(m_table);
  m_table = table;
  m_tableSize = size;
  m_tableShift = shift;
  return true;
}

bool T_CMemAlloc::AddRecord(void* p, int32_t size) {
  // At most half full keeps the probe runs short; when the table cannot grow it may fill further.
  if (uint32_t(m_live + 1) * 2 > m_tableSize && !GrowTable() && uint32_t(m_live + 1) >= m_tableSize) return false;
  const uint32_t mask = m_tableSize - 1;
  uint32_t i = HomeSlot(p, m_tableShift);
  while (m_table[i].ptr) i = (i + 1) & mask;
  m_table[i] = block_s{p, size};
  ++m_live;
  ++m_bucketCount[Bucket(p)];
  return true;
}

int T_CMemAlloc::RemoveRecord(int slot) {
  const uint32_t mask = m_tableSize - 1;
  uint32_t hole = uint32_t(slot);
  --m_live;
  --m_bucketCount[Bucket(m_table[hole].ptr)];
  int moved = 0;
  // Backward shift: every later record of the run whose home slot does not lie cyclically in
  // (hole, j] moves into the hole, which then moves on to its old place.
  for (uint32_t j = (hole + 1) & mask; m_table[j].ptr; j = (j + 1) & mask) {
    const uint32_t home = HomeSlot(m_table[j].ptr, m_tableShift);
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    m_table[hole] = m_table[j];
    hole = j;
    ++moved;
  }
  m_table[hole] = block_s{nullptr, 0};
  return moved;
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
  const int pos = FindBlock(p);
  if (pos >= 0) {
    m_table[pos].size = int32_t(c);
  } else if (!AddRecord(p, int32_t(c))) {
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
  const int pos = FindBlock(p);
  if (pos < 0) {
    S_ConsoleLocation(kLineFree, "T_CMemAlloc::Free", kFile);
    S_ConsolePrintfE("Free Mem Error *ptr 0x%" PRIxPTR " Not found(size:%d)\n", Addr(p), m_bucketCount[Bucket(p)]);
    return;
  }
  const int32_t size = m_table[pos].size;
  const bool pooled = size > 1023 ? m_large.Add(block_s{p, size}) : m_small[FreeListIndex(size_t(size))].Add(p);
  if (!pooled) m_sysFree(p);  // no room in a free list: the block leaves the pool
  const int moved = RemoveRecord(pos);
  for (auto& s : m_stats) {
    Add32(s.frees, 1);
    if (moved > s.maxShift) s.maxShift = moved;
  }
}

void* T_CMemAlloc::Realloc(void* p, size_t n) {
  Guard g(m_locked, m_lock);
  const size_t c = SizeClass(n);
  if (!p) return MallocLocked(c ? c : n);
  const int pos = FindBlock(p);
  if (pos < 0) {
    S_ConsolePrintfE("CRITICAL::Realloc error arr%d 0x%" PRIxPTR "\n", Bucket(p), Addr(p));
    return nullptr;
  }
  const int32_t size = m_table[pos].size;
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
  for (uint32_t i = 0; i < m_tableSize; ++i) {
    if (m_table[i].ptr) m_sysFree(m_table[i].ptr);
    m_table[i] = block_s{nullptr, 0};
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
  for (uint32_t i = 0; i < m_tableSize; ++i) {
    if (!m_table[i].ptr) continue;
    ++info.liveBlocks;
    info.liveBytes += m_table[i].size;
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
  const int pos = FindBlock(p);
  return pos < 0 ? -1 : m_table[pos].size;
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
