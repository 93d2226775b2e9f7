#include "support/reused_address.h"

#include <cstdlib>
#include <cstring>

#include "base/LUA_blocks.h"
#include "base/s_file.h"

namespace testsupport {

namespace {
alignas(16) unsigned char g_slot[ReusedAddress::kBytes];
bool g_taken = false;
}  // namespace

void* ReusedAddress::Alloc(size_t size) {
  if (g_taken || size == 0 || size > kBytes) return std::malloc(size);
  g_taken = true;
  return g_slot;
}

void* ReusedAddress::Calloc(size_t count, size_t size) {
  if (count == 0 || size > kBytes / count) return std::calloc(count, size);
  void* p = Alloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void ReusedAddress::Free(void* p) {
  if (p == g_slot)
    g_taken = false;
  else
    std::free(p);
}

const void* ReusedAddress::Slot() { return g_slot; }

ReusedAddressScope::ReusedAddressScope() {
  LUA_BlockSetAlloc(ReusedAddress::Calloc, ReusedAddress::Free);
  CMultiFile::SetAlloc(ReusedAddress::Alloc, ReusedAddress::Free);
}

// The release stays: a block made in the slot may go after the scope (with its state, or its last
// engine reference), and ReusedAddress::Free gives anything else to free.
ReusedAddressScope::~ReusedAddressScope() {
  LUA_BlockSetAlloc(nullptr, ReusedAddress::Free);
  CMultiFile::SetAlloc(nullptr, ReusedAddress::Free);
}

}  // namespace testsupport
