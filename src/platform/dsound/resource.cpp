/*
 * Keeps registered byte blocks in one process-wide map keyed by case-folded name and type, and
 * serves the Win32 resource calls from it: FindResourceW hands back the address of the map entry
 * as the handle, LoadResource passes that handle through unchanged, and LockResource and
 * SizeofResource read the entry's bytes.
 */
#include "platform/dsound/resource.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/text.h"

namespace plat::res {
namespace {

struct Entry {
  std::vector<uint8_t> bytes;
};

// Keyed by folded name and type: they match without regard to case, as resource lookups do.
std::map<std::pair<std::u16string, std::u16string>, Entry>& Table() {
  static std::map<std::pair<std::u16string, std::u16string>, Entry> table;
  return table;
}

}  // namespace

void Register(const std::u16string& name, const std::u16string& type, const std::vector<uint8_t>& bytes) {
  // A second Register with the same folded name and type overwrites the bytes of the existing map
  // entry rather than adding another.
  Table()[{WFolded(name), WFolded(type)}] = Entry{bytes};
}

void Clear() { Table().clear(); }

}  // namespace plat::res

using plat::res::Entry;

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) return nullptr;
  auto& t = plat::res::Table();
  auto it = t.find({plat::WFolded(name), plat::WFolded(type)});
  return it == t.end() ? nullptr : reinterpret_cast<HRSRC>(&it->second);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL data) {
  return data ? static_cast<void*>(reinterpret_cast<Entry*>(data)->bytes.data()) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? DWORD(reinterpret_cast<Entry*>(resource)->bytes.size()) : 0;
}
