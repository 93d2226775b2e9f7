// The blocks of FileLoadRaw and listings of DirOpen that scripts hold through _Io, recorded here
// and in the Lua host's memory registry, and the engine's references to blocks (the render queue
// reads a block after the call that named it). Kept beneath the script library so that the
// renderer can hold a block without knowing _Io. Main thread only.
#pragma once
#include <cstddef>
#include <utility>

#include "platform/win32/win_types.h"

struct lua_State;

enum class LUA_IoKind { Block, Listing };

struct LUA_IoHandle {
  LUA_IoKind kind;
  DWORD size;      // bytes of a block
  int holds = 0;   // engine references (LUA_IoBlockRef)
  bool closed = false;  // the script side ended while held: no script reaches it, its memory waits
};

// Records a block or listing for the state the script runs in; false (nothing recorded) on failure.
// Its script side ends through the memory registry's free (FileClose, DirClose or the state's close),
// and its memory goes then, or with the last LUA_IoBlockRef when the engine still holds it.
bool LUA_IoTrack(lua_State* L, void* p, LUA_IoKind kind, DWORD size);
// The record of a handle of that kind whose script side is live; null for any other address (a
// handle of the other kind, one closed by the script, other memory).
const LUA_IoHandle* LUA_IoLiveHandle(const void* p, LUA_IoKind kind);

// Number of blocks and listings scripts hold (for tests and leak checks).
int LUA_IoLiveHandles();

// A block of FileLoadRaw that a script still holds: its size; false for any other address (a
// listing, a closed block, other memory).
bool LUA_IoBlockFind(const void* block, size_t* size);

// An owned reference to a block of FileLoadRaw, for engine fields that read it after the call (the
// render queue): FileClose or the end of the state takes it from the scripts at once, and its memory
// goes with the last reference. Main thread only.
class LUA_IoBlockRef {
 public:
  LUA_IoBlockRef() = default;
  // Empty for an address that is not a live block.
  explicit LUA_IoBlockRef(void* block);
  LUA_IoBlockRef(const LUA_IoBlockRef& o);
  LUA_IoBlockRef(LUA_IoBlockRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  LUA_IoBlockRef& operator=(LUA_IoBlockRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~LUA_IoBlockRef() { Reset(); }
  void Reset();
  void* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void* p_ = nullptr;
};
