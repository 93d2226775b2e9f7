/*
 * Packs a ShaderSourceInfo into one shader comment token and reads it back. ShaderSourceComment
 * lays the text out as a marker, the entry name, one line per constant (set, name, register,
 * count), a blank line and then the source, zero-terminated and padded to whole DWORDs.
 * ReadShaderSourceComment scans the comment tokens after the version token for the one that starts
 * with the marker, and parses the same layout.
 */
#include "platform/d3d9/shader_source.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace plat::d3d {
namespace {

// Identifies the source comment among other comment tokens; the reader compares the first four
// bytes of each comment with it.
constexpr char kMarker[4] = {'H', 'L', 'S', 'S'};
// The largest payload, in DWORDs, that the size field of a comment token can hold.
constexpr size_t kMaxCommentWords = D3DSI_COMMENTSIZE_MASK >> D3DSI_COMMENTSIZE_SHIFT;

// A name must be non-empty and free of spaces, line breaks and zeros, because the reader splits
// lines on '\n' and fields on whitespace.
bool SafeName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c == ' ' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

std::vector<DWORD> ShaderSourceComment(const ShaderSourceInfo& info) {
  if (!SafeName(info.entry)) return {};
  std::string text(kMarker, sizeof kMarker);
  text += info.entry + "\n";
  for (const ShaderSourceInfo::Constant& c : info.constants) {
    if (!SafeName(c.name) || (c.set != 'c' && c.set != 's')) continue;
    text += std::string(1, c.set) + " " + c.name + " " + std::to_string(c.reg) + " " + std::to_string(c.count) + "\n";
  }
  text += "\n";
  text.append(info.source.data(), strnlen(info.source.data(), info.source.size()));
  text += '\0';
  while (text.size() % 4) text += '\0';
  const size_t words = text.size() / 4;
  // Example: entry "main", no constants and source "x" give 4 + 5 + 1 + 1 bytes plus the
  // terminator, 12 in all, so 3 words and a 4-DWORD result.
  if (words > kMaxCommentWords) return {};
  std::vector<DWORD> out(1 + words);
  out[0] = D3DSIO_COMMENT | (DWORD(words) << D3DSI_COMMENTSIZE_SHIFT);
  std::memcpy(out.data() + 1, text.data(), text.size());
  return out;
}

bool ReadShaderSourceComment(const std::vector<DWORD>& tokens, ShaderSourceInfo* out) {
  // Comments come right after the version token; the source comment is one of them.
  size_t i = 1;
  while (i < tokens.size() && (tokens[i] & D3DSI_OPCODE_MASK) == D3DSIO_COMMENT) {
    const size_t words = (tokens[i] & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
    if (i + 1 + words > tokens.size()) return false;
    const char* p = reinterpret_cast<const char*>(tokens.data() + i + 1);
    if (words >= 1 && std::memcmp(p, kMarker, 4) == 0) {
      const std::string text(p + 4, strnlen(p + 4, words * 4 - 4));
      const size_t blank = text.find("\n\n");
      const size_t firstLine = text.find('\n');
      if (blank == std::string::npos || firstLine == std::string::npos) return false;
      ShaderSourceInfo info;
      info.entry = text.substr(0, firstLine);
      std::istringstream lines(text.substr(firstLine + 1, blank - firstLine));
      std::string line;
      while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ShaderSourceInfo::Constant c;
        if (!(fields >> c.set >> c.name >> c.reg >> c.count) || (c.set != 'c' && c.set != 's')) return false;
        info.constants.push_back(std::move(c));
      }
      info.source = text.substr(blank + 2);
      *out = std::move(info);
      return true;
    }
    i += 1 + words;
  }
  return false;
}

}  // namespace plat::d3d
