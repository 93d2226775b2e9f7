// The values scripts hold for engine things that end while a script may still hold their value (a
// block of _UD, a block or listing of _Io, a game object and its matrix): handles, never addresses.
// An address is given out again by the allocator (or the object pool) once its memory goes, so a
// script that kept it would reach whatever was made there since. A handle names one thing for its
// whole life and is never given to another: a handle kept past its thing's end names nothing.
//
// Each kind of thing has a space of its own in the handle's low bits, so a handle of one kind never
// equals a handle of another, and every handle is odd, so none equals the address of anything the
// engine allocates (an engine material, a curve, a texture) that scripts are handed as it is.
#pragma once
#include <cstdint>

enum LUA_HandleSpace : uintptr_t {
  LUA_HS_BLOCK = 1,   // blocks of _UD
  LUA_HS_IO = 3,      // blocks and listings of _Io
  LUA_HS_MATRIX = 5,  // a game object's matrix (_GO.Get 58)
  LUA_HS_OBJECT = 7,  // game objects
};
constexpr unsigned LUA_HANDLE_SPACE_BITS = 3;
constexpr uintptr_t LUA_HANDLE_SPACE_MASK = (uintptr_t(1) << LUA_HANDLE_SPACE_BITS) - 1;

constexpr bool LUA_HandleIn(const void* h, LUA_HandleSpace space) {
  return (reinterpret_cast<uintptr_t>(h) & LUA_HANDLE_SPACE_MASK) == space;
}

// Handles by serial number: the n-th thing of a space is named (n << 3) | space. 2^61 numbers a
// space: no program makes that many things, so a handle never comes round again.
class LUA_CHandleSerials {
 public:
  explicit constexpr LUA_CHandleSerials(LUA_HandleSpace space) : space_(space) {}
  void* Next() { return reinterpret_cast<void*>((++last_ << LUA_HANDLE_SPACE_BITS) | space_); }
  // A handle of this space given out already: its thing may have ended since.
  bool Issued(const void* h) const {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    const uintptr_t n = v >> LUA_HANDLE_SPACE_BITS;
    return (v & LUA_HANDLE_SPACE_MASK) == space_ && n >= 1 && n <= last_;
  }

 private:
  uintptr_t space_;
  uintptr_t last_ = 0;
};
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "handles hold 64 bits");
