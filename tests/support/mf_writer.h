// A small writer of ".mf" archives for tests: header {magic, reserved, count}, 88-byte entries
// {key[16], scrambled UTF-16LE name[32], data offset, data size}, then the scrambled data.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct MfEntry {
  std::u16string name;  // up to 32 characters (32 leaves no terminator in the stored bytes)
  std::string data;
  std::array<uint8_t, 16> key;
};

// A key that differs per seed and has no zero byte, so scrambling always changes the bytes.
std::array<uint8_t, 16> MfKey(uint8_t seed);
// An entry with the key MfKey(seed).
MfEntry MfFile(const std::u16string& name, const std::string& data, uint8_t seed = 1);

// The archive's bytes; data follows the directory in entry order.
std::string MfBuild(const std::vector<MfEntry>& entries, uint32_t magic = 0xBABAFFBA, uint32_t reserved = 0);
// Writes the bytes to a host path; false when the file cannot be written.
bool MfWrite(const std::string& hostPath, const std::vector<MfEntry>& entries, uint32_t magic = 0xBABAFFBA);
bool WriteBytes(const std::string& hostPath, const std::string& bytes);

}  // namespace testsupport
