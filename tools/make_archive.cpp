// Packs a folder into a ".mf" archive (tools/mf_write.h): every file below the folder becomes an entry
// named by its file name.
// Usage: make_archive <folder> <archive.mf>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mf_write.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_archive <folder> <archive.mf>\n");
    return 2;
  }
  const std::string folder = argv[1], archive = argv[2];
  std::vector<mf_tool::MfEntry> entries;
  std::string error;
  if (!mf_tool::MfPackFolder(folder, archive, &entries, &error)) {
    std::fprintf(stderr, "make_archive: %s\n", error.c_str());
    return 1;
  }
  const std::string bytes = mf_tool::MfBuild(entries);
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_archive: cannot write %s\n", archive.c_str());
    return 1;
  }
  std::printf("%s: %zu files, %zu bytes\n", archive.c_str(), entries.size(), bytes.size());
  return 0;
}
