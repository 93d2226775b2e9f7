#include "base/LUA_iohandles.h"

#include <map>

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

// The memory registry's deleter for both kinds (run by FileClose, DirClose or the state's close).
void ReleaseHandle(void* p) {
  auto& handles = Handles();
  auto it = handles.find(p);
  if (it == handles.end()) return;
  if (it->second.holds > 0) {
    it->second.closed = true;
    return;
  }
  LUA_IoKind kind = it->second.kind;
  handles.erase(it);
  FreeHandle(p, kind);
}

}  // namespace

bool LUA_IoTrack(lua_State* L, void* p, LUA_IoKind kind, DWORD size) {
  Handles()[p] = LUA_IoHandle{kind, size};
  const LUA_StateMemKind memKind = kind == LUA_IoKind::Block ? LUA_StateMemKind::Block : LUA_StateMemKind::Listing;
  if (LUA_StateMemRegister(p, LUA_MainState(L), memKind, ReleaseHandle)) return true;
  Handles().erase(p);
  return false;
}

const LUA_IoHandle* LUA_IoHandleFind(const void* p) {
  auto it = Handles().find(p);
  return it == Handles().end() ? nullptr : &it->second;
}

int LUA_IoLiveHandles() {
  int n = 0;
  for (const auto& [p, rec] : Handles()) n += rec.closed ? 0 : 1;
  return n;
}

bool LUA_IoBlockFind(const void* p, size_t* size) {
  auto it = p ? Handles().find(p) : Handles().end();
  if (it == Handles().end() || it->second.kind != LUA_IoKind::Block || it->second.closed) return false;
  if (size) *size = it->second.size;
  return true;
}

LUA_IoBlockRef::LUA_IoBlockRef(void* block) {
  if (!LUA_IoBlockFind(block, nullptr)) return;
  ++Handles()[block].holds;
  p_ = block;
}

LUA_IoBlockRef::LUA_IoBlockRef(const LUA_IoBlockRef& o) : p_(o.p_) {
  if (p_) ++Handles()[p_].holds;  // held, so recorded even when its script side has ended
}

void LUA_IoBlockRef::Reset() {
  void* p = std::exchange(p_, nullptr);
  if (!p) return;
  auto& handles = Handles();
  auto it = handles.find(p);
  if (it == handles.end() || --it->second.holds > 0 || !it->second.closed) return;
  const LUA_IoKind kind = it->second.kind;
  handles.erase(it);
  FreeHandle(p, kind);
}

