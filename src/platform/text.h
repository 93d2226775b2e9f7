// Text conversions at the platform boundary.
// The engine's "ANSI code page" is UTF-8, Linux's own narrow encoding; UTF-16 is char16_t.
// Every conversion sizes its output by the converted length, so no character is cut.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"

namespace plat {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Length of a zero-terminated UTF-16 string (0 for a null pointer).
size_t WLen(const WCHAR* s);
// Case-insensitive comparisons in which only A-Z fold to a-z.
int FoldCompare(const char* a, const char* b);
int FoldCompareN(const char* a, const char* b, size_t n);
int WFoldCompare(const WCHAR* a, const WCHAR* b);
int WFoldCompareN(const WCHAR* a, const WCHAR* b, size_t n);
inline char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline WCHAR WFoldChar(WCHAR c) { return (c >= u'A' && c <= u'Z') ? WCHAR(c - u'A' + u'a') : c; }
// The text with every character folded as WFoldChar folds it.
inline std::u16string WFolded(std::u16string_view s) {
  std::u16string out(s);
  for (WCHAR& c : out) c = WFoldChar(c);
  return out;
}

// The tokens of a text split at runs of any of the delimiter characters (no empty tokens).
std::vector<std::string> SplitTokens(std::string_view text, std::string_view delimiters);

// A UTF-16 literal-friendly view: plat::W("abc") gives a u16string from UTF-8.
inline std::u16string W(std::string_view s) { return Utf8ToUtf16(s); }

}  // namespace plat
