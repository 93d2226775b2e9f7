/*
 * Writes the bytes that MfBuild makes from the entries and magic word to a host file, replacing
 * any file there; false when opening or writing fails.
 */
#include "support/mf_writer.h"

#include <fstream>

namespace testsupport {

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
