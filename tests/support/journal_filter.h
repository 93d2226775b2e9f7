// Picks journal entries by their beginnings.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// The entries from position `from` on that begin with any of the prefixes (all of them when no
// prefix is given), in order.
inline std::vector<std::string> EntriesWith(const std::vector<std::string>& entries,
                                            std::initializer_list<const char*> prefixes, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < entries.size(); ++i) {
    bool keep = prefixes.size() == 0;
    for (const char* p : prefixes) keep = keep || entries[i].rfind(p, 0) == 0;
    if (keep) out.push_back(entries[i]);
  }
  return out;
}

}  // namespace testsupport
