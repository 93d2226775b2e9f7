/*
 * Gathers archive entries from a folder and turns entries into the bytes of a ".mf" archive.
 * MfPackFolder walks the folder, checks each file's name and size, reads its data and gives it the
 * key of its position. MfBuild then writes the header, a directory with scrambled names and
 * running offsets, and the scrambled data. MfBuild's u32 offsets rely on the caller keeping the
 * archive under 4 GiB, which MfPackFolder checks.
 */
#include "mf_write.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/text.h"

namespace mf_tool {
namespace {

namespace fs = std::filesystem;

// Low byte first: 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Case folding for the duplicate check: the engine compares names without regard to case.
std::u16string Folded(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

}  // namespace

std::array<uint8_t, 16> MfKey(uint8_t seed) {
  std::array<uint8_t, 16> k;
  // The +1 keeps each byte in 1..255, never zero. Seed 1 at i=0 gives (53+7)%255+1 = 61.
  for (int i = 0; i < 16; ++i) k[i] = uint8_t(((seed * 53 + i * 29 + 7) % 255) + 1);
  return k;
}

MfEntry MfFile(const std::u16string& name, const std::string& data, uint8_t seed) {
  return MfEntry{name, data, MfKey(seed)};
}

std::string MfBuild(const std::vector<MfEntry>& entries, uint32_t magic, uint32_t reserved) {
  std::string out;
  PutU32(out, magic);
  PutU32(out, reserved);
  PutU32(out, uint32_t(entries.size()));
  // Data starts after the header and the whole directory: two entries give 12+2*88 = 188.
  uint32_t offset = uint32_t(kHeaderSize + kEntrySize * entries.size());
  for (const MfEntry& e : entries) {
    out.append(reinterpret_cast<const char*>(e.key.data()), 16);
    uint8_t name[2 * kNameUnits] = {};
    // Longer names are cut at 32 units. Unused units stay zero before scrambling.
    for (size_t i = 0; i < e.name.size() && i < kNameUnits; ++i) {
      name[2 * i] = uint8_t(e.name[i] & 0xFF);
      name[2 * i + 1] = uint8_t(e.name[i] >> 8);
    }
    // The key repeats every 16 bytes across the 64 name bytes.
    for (size_t j = 0; j < sizeof name; ++j) out.push_back(char(name[j] ^ e.key[j % 16]));
    PutU32(out, offset);
    PutU32(out, uint32_t(e.data.size()));
    offset += uint32_t(e.data.size());
  }
  // Data goes in directory order so the offsets above match. Each entry's key starts again at its
  // first byte.
  for (const MfEntry& e : entries)
    for (size_t j = 0; j < e.data.size(); ++j) out.push_back(char(uint8_t(e.data[j]) ^ e.key[j % 16]));
  return out;
}

bool MfPackFolder(const std::string& folder, const std::string& skip, std::vector<MfEntry>* entries,
                  std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = folder + ": no such folder";
    return false;
  }
  // Canonical forms let a relative or differently spelled path to the archive still match.
  const fs::path skipped = skip.empty() ? fs::path() : fs::weakly_canonical(skip, ec);
  std::vector<fs::path> files;
  // Any call that sets ec ends the walk, and the check below reports it.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (!skipped.empty() && fs::weakly_canonical(it->path(), ec) == skipped) continue;
    files.push_back(fs::relative(it->path(), folder, ec));
  }
  if (ec) {
    *error = folder + ": " + ec.message();
    return false;
  }
  // Sorting makes the entry order, and so each entry's key, independent of the order the directory
  // is listed in.
  std::sort(files.begin(), files.end());
  std::map<std::u16string, fs::path> taken;
  // Counted in 64 bits so the 4 GiB check cannot wrap itself.
  uint64_t total = kHeaderSize + kEntrySize * uint64_t(files.size());
  entries->clear();
  for (const fs::path& relative : files) {
    const std::u16string name = plat::Utf8ToUtf16(relative.filename().string());
    if (name.size() > kNameUnits - 1) {
      *error = relative.string() + ": a name of " + std::to_string(name.size()) +
               " UTF-16 units does not fit an entry (at most 31)";
      return false;
    }
    // When the folded name is already taken, at points to the file that took it first.
    auto [at, added] = taken.emplace(Folded(name), relative);
    if (!added) {
      *error = relative.string() + " and " + at->second.string() +
               ": an archive finds its entries by file name alone, so two files cannot share one";
      return false;
    }
    std::ifstream in(fs::path(folder) / relative, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    if (!in) {
      *error = relative.string() + ": cannot be read";
      return false;
    }
    total += data.str().size();
    if (total > UINT32_MAX) {
      *error = "the archive would reach 4 GiB, more than its u32 offsets can address";
      return false;
    }
    // The first file gets seed 1, the second seed 2.
    entries->push_back(MfEntry{name, data.str(), MfKey(uint8_t(entries->size() + 1))});
  }
  return true;
}

}  // namespace mf_tool
