#include "base/LUA_blocks.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/LUA_handles.h"
#include "base/dbg_console.h"

struct LUA_block_rec_s {
  size_t size;
  LUA_BlockKind kind;
  int refs;           // engine references
  bool dropped;       // the script side ended: its handle names nothing, memory goes with the last reference
  const void* value;  // the handle scripts hold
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
// The blocks scripts hold, by handle: a block leaves when its script side ends.
struct named_s {
  void* at;
  block_rec_s* rec;
};
std::unordered_map<const void*, named_s>& Named() {
  static auto* m = new std::unordered_map<const void*, named_s>;
  return *m;
}
LUA_CHandleSerials g_serials(LUA_HS_BLOCK);

int g_kept = 0;
LUA_BlockCallocFunc g_calloc = std::calloc;
LUA_BlockFreeFunc g_free = std::free;

// The blocks found last, by handle: a queue builder checks a block and then takes a reference to it,
// and scripts queue the same blocks call after call, so most lookups end here. A slot goes when its
// block's handle does.
struct cache_slot_s {
  const void* value;
  named_s named;
};
constexpr size_t kCacheSlots = 64;
cache_slot_s g_cache[kCacheSlots];
cache_slot_s& CacheSlot(const void* value) {
  return g_cache[(uintptr_t(value) >> LUA_HANDLE_SPACE_BITS) % kCacheSlots];
}

const named_s* LookupMissed(const void* value, cache_slot_s& slot) {
  if (!LUA_HandleIn(value, LUA_HS_BLOCK)) return nullptr;
  auto it = Named().find(value);
  if (it == Named().end()) return nullptr;
  slot = cache_slot_s{value, it->second};
  return &slot.named;
}
// The live block a script's value names, or none. Inline: the cache answers most lookups.
[[gnu::always_inline]] inline const named_s* Lookup(const void* value) {
  cache_slot_s& slot = CacheSlot(value);
  return slot.value == value && value ? &slot.named : LookupMissed(value, slot);
}

// The block's handle names nothing from now on.
void Unname(const block_rec_s& rec) {
  cache_slot_s& slot = CacheSlot(rec.value);
  if (slot.value == rec.value) slot = cache_slot_s{nullptr, {nullptr, nullptr}};
  Named().erase(rec.value);
}

void Release(std::unordered_map<const void*, block_rec_s>::iterator it) {
  void* p = const_cast<void*>(it->first);
  Blocks().erase(it);
  g_free(p);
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
  const void* value = g_serials.Next();
  block_rec_s& rec = Blocks()[p] = block_rec_s{size, kind, 0, false, value};
  Named()[value] = named_s{p, &rec};
  return p;
}

void LUA_BlockSetAlloc(LUA_BlockCallocFunc alloc, LUA_BlockFreeFunc release) {
  g_calloc = alloc ? alloc : std::calloc;
  g_free = release ? release : std::free;
}

void LUA_BlockDrop(void* block) {
  auto it = Blocks().find(block);
  if (it == Blocks().end() || it->second.dropped) return;
  Unname(it->second);
  if (it->second.refs > 0) {
    it->second.dropped = true;
    ++g_kept;
    return;
  }
  Release(it);
}

void* LUA_BlockValueOf(const void* block) {
  auto it = Blocks().find(block);
  return it == Blocks().end() || it->second.dropped ? nullptr : const_cast<void*>(it->second.value);
}

size_t LUA_BlockSizeAt(const void* block) {
  auto it = Blocks().find(block);
  return it == Blocks().end() || it->second.dropped ? 0 : it->second.size;
}

void* LUA_BlockFind(const void* value, size_t* size, LUA_BlockKind* kind) {
  const named_s* n = Lookup(value);
  if (!n) return nullptr;
  if (size) *size = n->rec->size;
  if (kind) *kind = n->rec->kind;
  return n->at;
}

bool LUA_BlockStale(const void* value) { return g_serials.Issued(value) && !Lookup(value); }

int LUA_BlockCount() { return int(Blocks().size()) - g_kept; }

int LUA_BlockKeptCount() { return g_kept; }

namespace {

// `what` names the value in the log lines: "argument 2" or "the value".
void* Check(void* value, uint32_t kinds, size_t need, const char* fn, const char* what) {
  size_t size = 0;
  LUA_BlockKind kind = LUA_BK_COUNT;
  void* p = LUA_BlockFind(value, &size, &kind);
  if (!p) {
    S_ConsolePrintfE("%s: %s is %s\n", fn, what,
                     LUA_BlockStale(value) ? "a block of _UD already destroyed" : "not a block of _UD");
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

void* LUA_BlockCheck(void* value, uint32_t kinds, size_t need, const char* fn) {
  return value ? Check(value, kinds, need, fn, "the value") : nullptr;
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
  void* value = lua_touserdata(L, i);
  return value ? Check(value, kinds, need, fn, what) : nullptr;
}

// ---- references ---------------------------------------------------------------------------------

LUA_BlockFit LUA_BlockTake(const void* value, uint32_t kinds, size_t need, LUA_BlockRef* ref) {
  const named_s* n = Lookup(value);
  if (!n) return LUA_BF_NONE;
  block_rec_s* rec = n->rec;
  if (!(kinds & LUA_BlockMask(rec->kind)) || rec->size < need) return LUA_BF_UNFIT;
  void* p = n->at;
  ++rec->refs;  // first: the old reference may be the last of this very block
  ref->Reset();
  ref->p_ = p;
  ref->r_ = rec;
  return LUA_BF_TAKEN;
}

LUA_BlockRef::LUA_BlockRef(void* block) {
  if (!block) return;
  auto it = Blocks().find(block);
  if (it == Blocks().end() || it->second.dropped) return;
  block_rec_s* rec = &it->second;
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
