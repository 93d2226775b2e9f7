#include "base/LUA_iohandles.h"

#include <map>
#include <unordered_map>

#include "base/LUA_handles.h"
#include "base/LUA_state.h"
#include "base/s_file.h"

namespace {

void FreeHandle(void* p, LUA_IoKind kind) {
  if (kind == LUA_IoKind::Block) {
    CMultiFile::FreeData(&p);
  } else {
    file_list_s* list = static_cast<file_list_s*>(p);
    SYS_CFileList::FreeList(list);
    delete list;
  }
}

std::map<const void*, LUA_IoHandle>& Handles() {
  static auto* handles = new std::map<const void*, LUA_IoHandle>;  // outlives every state
  return *handles;
}

// Forgets the handle at p and frees its memory: its script side has ended and nothing holds it.
void Forget(std::map<const void*, LUA_IoHandle>::iterator it, void* p) {
  const LUA_IoKind kind = it->second.kind;
  Handles().erase(it);
  FreeHandle(p, kind);
}

// The handles scripts hold, of blocks and listings whose script side is live.
std::unordered_map<const void*, LUA_IoHandle*>& Named() {
  static auto* named = new std::unordered_map<const void*, LUA_IoHandle*>;  // outlives every state
  return *named;
}
LUA_CHandleSerials g_serials(LUA_HS_IO);

// The memory registry's deleter for both kinds (run by FileClose, DirClose or the state's close).
void ReleaseHandle(void* p) {
  auto it = Handles().find(p);
  if (it == Handles().end()) return;
  Named().erase(it->second.value);
  if (it->second.holds > 0) {
    it->second.closed = true;
    return;
  }
  Forget(it, p);
}

// The record of that kind a script's value names while its script side is live, or null.
LUA_IoHandle* NamedHandle(const void* value, LUA_IoKind kind) {
  if (!LUA_HandleIn(value, LUA_HS_IO)) return nullptr;
  auto it = Named().find(value);
  return it == Named().end() || it->second->kind != kind ? nullptr : it->second;
}

// The handle of that kind at address p whose script side is live, or null.
LUA_IoHandle* LiveHandle(const void* p, LUA_IoKind kind) {
  if (!p) return nullptr;
  auto it = Handles().find(p);
  if (it == Handles().end() || it->second.kind != kind || it->second.closed) return nullptr;
  return &it->second;
}

}  // namespace

void* LUA_IoTrack(lua_State* L, void* p, LUA_IoKind kind, DWORD size) {
  void* value = g_serials.Next();
  LUA_IoHandle& rec = Handles()[p] = LUA_IoHandle{kind, size, p, value};
  const LUA_StateMemKind memKind = kind == LUA_IoKind::Block ? LUA_StateMemKind::Block : LUA_StateMemKind::Listing;
  if (!LUA_StateMemRegister(p, LUA_MainState(L), memKind, ReleaseHandle)) {
    Handles().erase(p);
    return nullptr;
  }
  Named()[value] = &rec;
  return value;
}

const LUA_IoHandle* LUA_IoLiveHandle(const void* value, LUA_IoKind kind) { return NamedHandle(value, kind); }

bool LUA_IoStale(const void* value) { return g_serials.Issued(value) && !Named().count(value); }

int LUA_IoLiveHandles() {
  int n = 0;
  for (const auto& [p, rec] : Handles()) n += rec.closed ? 0 : 1;
  return n;
}

void* LUA_IoBlockFind(const void* value, size_t* size) {
  const LUA_IoHandle* h = NamedHandle(value, LUA_IoKind::Block);
  if (!h) return nullptr;
  if (size) *size = h->size;
  return h->at;
}

LUA_IoBlockRef::LUA_IoBlockRef(void* block) {
  LUA_IoHandle* h = LiveHandle(block, LUA_IoKind::Block);
  if (!h) return;
  ++h->holds;
  p_ = block;
}

LUA_IoBlockRef::LUA_IoBlockRef(const LUA_IoBlockRef& o) : p_(o.p_) {
  if (p_) ++Handles()[p_].holds;  // held, so recorded even when its script side has ended
}

void LUA_IoBlockRef::Reset() {
  void* p = std::exchange(p_, nullptr);
  if (!p) return;
  auto it = Handles().find(p);
  if (it == Handles().end() || --it->second.holds > 0 || !it->second.closed) return;
  Forget(it, p);
}

