// Names for benchmarks that fill a name index: "<prefix><n>" for n below the count, in an order
// shuffled by a fixed seed, so that each one lands anywhere in the index and every run sees the same
// order.
#pragma once
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace benchnames {

inline std::vector<std::string> Shuffled(const std::string& prefix, int n, unsigned seed) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  std::shuffle(out.begin(), out.end(), std::mt19937(seed));
  return out;
}

}  // namespace benchnames
