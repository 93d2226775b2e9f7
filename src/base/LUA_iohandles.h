// The blocks of FileLoadRaw and listings of DirOpen that scripts hold through _Io, recorded here
// and in the Lua host's memory registry, and the engine's references to blocks (the render queue
// reads a block after the call that named it). Kept beneath the script library so that the
// renderer can hold a block without knowing _Io. Main thread only.
//
// Scripts hold a handle for each (base/LUA_handles.h), never its address: a block or listing closed
// by the script is named by no value the script kept, even when the allocator hands its address to
// the next one. The engine's references and the memory registry work with addresses.
#pragma once
#include <cstddef>
#include <utility>

#include "platform/win32/win_types.h"

struct lua_State;

enum class LUA_IoKind { Block, Listing };

struct LUA_IoHandle {
  LUA_IoKind kind;
  DWORD size;      // bytes of a block
  void* at;        // its memory
  const void* value;    // the handle scripts hold
  int holds = 0;   // engine references (LUA_IoBlockRef)
  bool closed = false;  // the script side ended while held: no script reaches it, its memory waits
};

// Records a block or listing at `p` for the state the script runs in: the value the script is handed
// (its handle), or null (nothing recorded) on failure. Its script side ends through the memory
// registry's free of `p` (FileClose, DirClose or the state's close), and its memory goes then, or with
// the last LUA_IoBlockRef when the engine still holds it.
void* LUA_IoTrack(lua_State* L, void* p, LUA_IoKind kind, DWORD size);
// The record of what a script's value names when it is a live handle of that kind; null for any
// other value (a handle of the other kind, one closed by the script, an address, anything else).
const LUA_IoHandle* LUA_IoLiveHandle(const void* value, LUA_IoKind kind);
// Whether a script's value is the handle of a block or listing the script closed (or whose state
// closed): what the refusals say of it.
bool LUA_IoStale(const void* value);

// Number of blocks and listings scripts hold (for tests and leak checks).
int LUA_IoLiveHandles();

// The block of FileLoadRaw a script's value names while the script holds it: its address and size;
// null for any other value (a listing, a closed block, anything else).
void* LUA_IoBlockFind(const void* value, size_t* size);

// An owned reference to a block of FileLoadRaw, for engine fields that read it after the call (the
// render queue): FileClose or the end of the state takes it from the scripts at once, and its memory
// goes with the last reference. Main thread only.
class LUA_IoBlockRef {
 public:
  LUA_IoBlockRef() = default;
  // Empty for an address that is not a live block's.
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
