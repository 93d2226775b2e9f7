// The tests write ".mf" archives with the project's archive writer (tools/mf_write.h), and damaged
// ones with its magic and reserved words.
#pragma once
#include <string>
#include <vector>

#include "mf_write.h"

namespace testsupport {

using mf_tool::MfBuild;
using mf_tool::MfEntry;
using mf_tool::MfFile;
using mf_tool::MfKey;

// Writes the bytes to a host path; false when the file cannot be written.
bool MfWrite(const std::string& hostPath, const std::vector<MfEntry>& entries, uint32_t magic = mf_tool::kMagic);
bool WriteBytes(const std::string& hostPath, const std::string& bytes);

}  // namespace testsupport
