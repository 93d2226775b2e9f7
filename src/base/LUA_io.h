// The script library _Io: the engine's file and directory functions and the file search list.
//
// Blocks of FileLoadRaw and listings of DirOpen are handed to scripts as light userdata. They are
// recorded here and in the Lua host's memory registry: FileClose, FileSaveRaw, DirGet and DirClose
// accept only live ones of the right kind and refuse anything else with a log line; what a script
// leaves open is freed when its state closes.
//
// Listing kinds as scripts number them: 1 files only, 2 folders only, any other value both.
#pragma once
#include <cstddef>
#include <utility>

struct lua_State;

// Registers the table _Io (an existing global table of that name receives the functions).
void LUA_OpenIo(lua_State* L);

// Script listing kind to the file layer's kind (SYS_FILELIST_*).
int LUA_IoListKind(int scriptKind);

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
