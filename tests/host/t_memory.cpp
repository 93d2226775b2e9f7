// _T.MemStats: what a long end-to-end run needs to tell whether memory stays flat: the engine's three
// pools (blocks handed out and bytes kept from the system), the device objects alive on the current
// device and the sound objects alive, and the process heap in use with what the test doubles keep
// by design taken out (the journal's record of the run, the sound stand-in's released buffers, the
// effect stand-in's handles).
#include <lua.hpp>

#include <malloc.h>

#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "base/T_memalloc.h"
#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/dsound/config.h"
#include "platform/journal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define T_SANITIZER_HEAP 1
#include <atomic>
// The sanitizers' allocator interface (the compiler ships no header of it).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

void InstallMemoryTestFunctions(lua_State* L);

namespace {

#ifdef T_SANITIZER_HEAP
// Under the sanitizers the C library's counters see nothing (their allocator serves every request),
// and the sanitizers' own count of bytes in use is not the same measure in each: the address
// sanitizer counts the bytes asked for, the thread sanitizer the size class each request was rounded
// up to. What the test doubles keep by design (the journal's entries, the released sound buffers, the
// effect handles) is known as bytes asked for, and grows every cycle: counted in size classes it
// shows as a growth of the heap that is only the rounding. So the bytes asked for are counted here,
// the same way under both, through the sanitizers' allocation hooks, from the start of the program.
std::atomic<int64_t> g_asked{0};
void OnAlloc(const volatile void*, size_t size) { g_asked.fetch_add(int64_t(size), std::memory_order_relaxed); }
void OnFree(const volatile void* p) {
  // Called before the block goes, so its size is still known.
  if (p) g_asked.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree) != 0;
#endif

// Bytes in use on the heap.
double HeapInUse() {
#ifdef T_SANITIZER_HEAP
  return g_hooked ? double(g_asked.load(std::memory_order_relaxed)) : double(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd);
#endif
}

// What the in-process journal holds on the heap: it keeps every entry of the run, so it grows with
// the run by design. Its vector doubles from one element; an entry longer than the short-string
// buffer owns a block of its length plus the terminator.
double JournalHeap() {
  const std::vector<std::string> entries = plat::JournalEntries();
  double bytes = double(std::bit_ceil(entries.size())) * sizeof(std::string);
  for (const std::string& e : entries)
    if (e.size() >= 16) bytes += double(e.size() + 1);
  return bytes;
}

void SetNumber(lua_State* L, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}

void SetPool(lua_State* L, const char* name, const T_CMemAlloc& pool) {
  const T_MemInfo info = pool.InfoPass();
  const std::string n = name;
  SetNumber(L, (n + "_blocks").c_str(), double(info.liveBlocks));
  SetNumber(L, (n + "_bytes").c_str(), double(info.liveBytes));
  SetNumber(L, (n + "_kept").c_str(), double(info.freeSmallBytes + info.freeLargeBytes));
}

// MemStats() -> {heap, sound_objects, device_objects, default_pool, <pool>_blocks, <pool>_bytes, <pool>_kept} for
// the pools "string", "general" and "script".
int T_MemStats(lua_State* L) {
  const double heap = HeapInUse();  // before the journal is copied for its count
  const double journal = JournalHeap();
  lua_newtable(L);
  SetNumber(L, "heap", heap - journal - double(plat::ds::KeptBytes() + plat::d3dx::KeptHandleBytes()));
  SetNumber(L, "sound_objects", double(plat::ds::LiveObjects()));
  IDirect3DDevice9* device = plat::d3d::CurrentDevice();
  SetNumber(L, "device_objects", device ? double(plat::d3d::LiveResources(device).size()) : 0.0);
  SetNumber(L, "default_pool", device ? double(plat::d3d::LiveDefaultPoolResources(device)) : 0.0);
  SetPool(L, "string", MemString());
  SetPool(L, "general", MemGeneral());
  SetPool(L, "script", MemScript());
  return 1;
}

const luaL_Reg kMemoryFunctions[] = {
    {"MemStats", T_MemStats},
    {nullptr, nullptr},
};

}  // namespace

void InstallMemoryTestFunctions(lua_State* L) {
  luaL_register(L, "_T", kMemoryFunctions);
  lua_pop(L, 1);
}
