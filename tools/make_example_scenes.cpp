// Writes the example games' scene files (tools/example_scenes.cpp) into an examples folder.
// Usage: make_example_scenes <examples folder>
#include <cstdio>
#include <string>

#include "example_scenes.h"

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  int failed = 0;
  for (const example_scenes::File& f : example_scenes::All()) {
    const std::string path = dir + "/" + f.path;
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    if (!out || std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "make_example_scenes: cannot write %s\n", path.c_str());
      ++failed;
      continue;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return failed ? 1 : 0;
}
