// Writes ".mf" archives: a 12-byte header {magic 0xBABAFFBA, reserved 0, entry count}, the directory
// right after it (88 bytes an entry: key[16], name as UTF-16LE in 32 code units scrambled with the
// key, data offset, data size), then each entry's data scrambled with its key, in directory order.
// Every number is a little-endian u32. docs/files.md describes the format; the tests write their
// archives with this, and tools/make_archive packs a folder with it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mf_tool {

constexpr uint32_t kMagic = 0xBABAFFBA;
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 88;
constexpr size_t kNameUnits = 32;  // a name of 31 units keeps its terminator; the engine reads 32

struct MfEntry {
  std::u16string name;  // up to 32 code units (32 leaves no terminator in the stored bytes)
  std::string data;
  std::array<uint8_t, 16> key;
};

// A key that differs per seed and has no zero byte, so scrambling always changes the bytes.
std::array<uint8_t, 16> MfKey(uint8_t seed);
// An entry with the key MfKey(seed).
MfEntry MfFile(const std::u16string& name, const std::string& data, uint8_t seed = 1);

// The archive's bytes; data follows the directory in entry order. Offsets are u32: the caller keeps
// the whole below 4 GiB (MfPackFolder does).
std::string MfBuild(const std::vector<MfEntry>& entries, uint32_t magic = kMagic, uint32_t reserved = 0);

// The entries for every regular file below `folder` (its sub-folders too), named by the file's name
// alone (the engine finds an archive entry by the file part of a name), in the order of their paths
// below the folder, each with the key MfKey of its position. The file `skip` (the archive being
// written, when it lies inside) is left out. False with a message when a name is longer than 31
// UTF-16 units, two files share a name (without regard to case), a file cannot be read or the
// archive would reach 4 GiB.
bool MfPackFolder(const std::string& folder, const std::string& skip, std::vector<MfEntry>* entries,
                  std::string* error);

}  // namespace mf_tool
