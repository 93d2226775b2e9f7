#include "base/LUA_blocks.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/dbg_console.h"

struct LUA_block_rec_s {
  size_t size;
  LUA_BlockKind kind;
  int refs;       // engine references
  bool dropped;   // the script side ended: no lookup finds it, memory goes with the last reference
};

namespace {

using block_rec_s = LUA_block_rec_s;

// Never destroyed: states (and their blocks) may still close during the program's exit. Blocks come
// from the ordinary heap, so one released after the pools' shutdown still goes the right way. The
// map's records keep their addresses while they exist (references point at them).
std::unordered_map<const void*, block_rec_s>& Blocks() {
  static auto* m = new std::unordered_map<const void*, block_rec_s>;
  return *m;
}

int g_kept = 0;
LUA_BlockCallocFunc g_calloc = std::calloc;

// The records found last, by address: a queue builder checks a block and then takes a reference to
// it, and scripts queue the same blocks call after call, so most lookups end here. A slot goes when
// its block's record goes.
struct cache_slot_s {
  const void* block;
  block_rec_s* rec;
};
constexpr size_t kCacheSlots = 64;
cache_slot_s g_cache[kCacheSlots];
cache_slot_s& CacheSlot(const void* block) { return g_cache[(uintptr_t(block) >> 4) % kCacheSlots]; }

block_rec_s* LookupMissed(const void* block, cache_slot_s& slot) {
  auto it = Blocks().find(block);
  if (it == Blocks().end()) return nullptr;
  slot = cache_slot_s{block, &it->second};
  return &it->second;
}
// The record of a block the registry has (live or kept by references), or none. Inline: the cache
// answers most lookups.
[[gnu::always_inline]] inline block_rec_s* Lookup(const void* block) {
  cache_slot_s& slot = CacheSlot(block);
  return slot.block == block ? slot.rec : LookupMissed(block, slot);
}

void Release(std::unordered_map<const void*, block_rec_s>::iterator it) {
  void* p = const_cast<void*>(it->first);
  cache_slot_s& slot = CacheSlot(p);
  if (slot.block == p) slot = cache_slot_s{nullptr, nullptr};
  Blocks().erase(it);
  std::free(p);
}

}  // namespace

const char* LUA_BlockKindName(LUA_BlockKind kind) {
  static const char* const kNames[LUA_BK_COUNT] = {"Float",    "FloatTab", "String", "Vec3",     "Color",
                                                   "Matrix",   "Material", "Light",  "Bounding", "particle template"};
  return kind < LUA_BK_COUNT ? kNames[kind] : "?";
}

void* LUA_BlockNew(size_t size, LUA_BlockKind kind) {
  if (size == 0 || size > LUA_BLOCK_MAX || kind >= LUA_BK_COUNT) return nullptr;
  void* p = g_calloc(1, size);
  if (!p) return nullptr;
  Blocks()[p] = block_rec_s{size, kind, 0, false};
  return p;
}

void LUA_BlockSetCalloc(LUA_BlockCallocFunc f) { g_calloc = f ? f : std::calloc; }

void LUA_BlockDrop(void* block) {
  auto it = Blocks().find(block);
  if (it == Blocks().end() || it->second.dropped) return;
  if (it->second.refs > 0) {
    it->second.dropped = true;
    ++g_kept;
    return;
  }
  Release(it);
}

bool LUA_BlockFind(const void* block, size_t* size, LUA_BlockKind* kind) {
  if (!block) return false;
  const block_rec_s* rec = Lookup(block);
  if (!rec || rec->dropped) return false;
  if (size) *size = rec->size;
  if (kind) *kind = rec->kind;
  return true;
}

int LUA_BlockCount() { return int(Blocks().size()) - g_kept; }

int LUA_BlockKeptCount() { return g_kept; }

namespace {

// `what` names the value in the log lines: "argument 2" or "the value".
void* Check(void* p, uint32_t kinds, size_t need, const char* fn, const char* what) {
  size_t size = 0;
  LUA_BlockKind kind = LUA_BK_COUNT;
  if (!LUA_BlockFind(p, &size, &kind)) {
    S_ConsolePrintfE("%s: %s is not a block of _UD\n", fn, what);
    return nullptr;
  }
  if (!(kinds & LUA_BlockMask(kind))) {
    S_ConsolePrintfE("%s: %s is a block of kind %s, which is not taken here\n", fn, what, LUA_BlockKindName(kind));
    return nullptr;
  }
  if (size < need) {
    S_ConsolePrintfE("%s: block of %u bytes where %u are needed\n", fn, unsigned(size), unsigned(need));
    return nullptr;
  }
  return p;
}

}  // namespace

void* LUA_BlockCheck(void* p, uint32_t kinds, size_t need, const char* fn) {
  return p ? Check(p, kinds, need, fn, "the value") : nullptr;
}

void* LUA_BlockArg(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn) {
  char what[32];
  std::snprintf(what, sizeof what, "argument %d", i);
  return LUA_BlockValue(L, i, kinds, need, fn, what);
}

void* LUA_BlockValue(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn, const char* what) {
  const int t = lua_type(L, i);
  if (t == LUA_TNONE || t == LUA_TNIL) return nullptr;
  if (t != LUA_TLIGHTUSERDATA) {
    S_ConsolePrintfE("%s: %s is not a block of _UD\n", fn, what);
    return nullptr;
  }
  void* p = lua_touserdata(L, i);
  return p ? Check(p, kinds, need, fn, what) : nullptr;
}

// ---- references ---------------------------------------------------------------------------------

LUA_BlockFit LUA_BlockTake(void* p, uint32_t kinds, size_t need, LUA_BlockRef* ref) {
  if (!p) return LUA_BF_NONE;
  block_rec_s* rec = Lookup(p);
  if (!rec || rec->dropped) return LUA_BF_NONE;
  if (!(kinds & LUA_BlockMask(rec->kind)) || rec->size < need) return LUA_BF_UNFIT;
  ++rec->refs;  // first: the old reference may be the last of this very block
  ref->Reset();
  ref->p_ = p;
  ref->r_ = rec;
  return LUA_BF_TAKEN;
}

LUA_BlockRef::LUA_BlockRef(void* block) {
  if (!block) return;
  block_rec_s* rec = Lookup(block);
  if (!rec || rec->dropped) return;
  ++rec->refs;
  p_ = block;
  r_ = rec;
}

LUA_BlockRef::LUA_BlockRef(const LUA_BlockRef& o) : p_(o.p_), r_(o.r_) {
  if (r_) ++r_->refs;
}

LUA_BlockRef& LUA_BlockRef::operator=(const LUA_BlockRef& o) {
  void* p = o.p_;  // taken first: o may be this reference
  LUA_block_rec_s* r = o.r_;
  if (r) ++r->refs;
  Reset();
  p_ = p;
  r_ = r;
  return *this;
}

LUA_BlockRef& LUA_BlockRef::operator=(LUA_BlockRef&& o) noexcept {
  if (this != &o) {
    Reset();
    p_ = std::exchange(o.p_, nullptr);
    r_ = std::exchange(o.r_, nullptr);
  }
  return *this;
}

void LUA_BlockRef::Drop() {
  void* p = std::exchange(p_, nullptr);
  LUA_block_rec_s* r = std::exchange(r_, nullptr);
  if (--r->refs > 0 || !r->dropped) return;
  --g_kept;
  Release(Blocks().find(p));
}
