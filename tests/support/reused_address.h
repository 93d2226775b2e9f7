// An allocation that gives one address again whenever it was given back: what a release build's
// allocator often does with a block freed and one of the same size asked for next, and what the
// sanitizer build never does. Tests put it into the script blocks' registries (LUA_BlockSetAlloc,
// CMultiFile::SetAlloc) to show that a value a script kept never reaches what is made at its address
// later, in every build.
#pragma once
#include <cstddef>

namespace testsupport {

class ReusedAddress {
 public:
  static constexpr size_t kBytes = 256;
  // The slot when it is free and the size fits; else the ordinary heap.
  static void* Alloc(size_t size);
  static void* Calloc(size_t count, size_t size);
  static void Free(void* p);
  static const void* Slot();
};

// Puts ReusedAddress into both registries for the scope; the default allocation comes back at its
// end (the release stays ReusedAddress::Free, which frees what is not the slot).
class ReusedAddressScope {
 public:
  ReusedAddressScope();
  ~ReusedAddressScope();
  ReusedAddressScope(const ReusedAddressScope&) = delete;
  ReusedAddressScope& operator=(const ReusedAddressScope&) = delete;
};

}  // namespace testsupport
