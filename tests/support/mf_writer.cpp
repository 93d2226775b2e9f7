#include "support/mf_writer.h"

#include <fstream>

namespace testsupport {
namespace {

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::array<uint8_t, 16> MfKey(uint8_t seed) {
  std::array<uint8_t, 16> k;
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
  uint32_t offset = uint32_t(12 + 88 * entries.size());
  for (const MfEntry& e : entries) {
    out.append(reinterpret_cast<const char*>(e.key.data()), 16);
    uint8_t name[64] = {};
    for (size_t i = 0; i < e.name.size() && i < 32; ++i) {
      name[2 * i] = uint8_t(e.name[i] & 0xFF);
      name[2 * i + 1] = uint8_t(e.name[i] >> 8);
    }
    for (int j = 0; j < 64; ++j) out.push_back(char(name[j] ^ e.key[j % 16]));
    PutU32(out, offset);
    PutU32(out, uint32_t(e.data.size()));
    offset += uint32_t(e.data.size());
  }
  for (const MfEntry& e : entries)
    for (size_t j = 0; j < e.data.size(); ++j) out.push_back(char(uint8_t(e.data[j]) ^ e.key[j % 16]));
  return out;
}

bool WriteBytes(const std::string& hostPath, const std::string& bytes) {
  std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

bool MfWrite(const std::string& hostPath, const std::vector<MfEntry>& entries, uint32_t magic) {
  return WriteBytes(hostPath, MfBuild(entries, magic));
}

}  // namespace testsupport
