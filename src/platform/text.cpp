/*
 * Converts between UTF-8 and UTF-16, splits text into tokens, and compares strings after passing
 * each character through FoldChar or WFoldChar. Both conversions replace malformed input with
 * U+FFFD instead of failing, so every input gives an output.
 */
#include "platform/text.h"

namespace plat {

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // A UTF-16 string never has more units than the UTF-8 has bytes (a four-byte sequence gives two
  // units), so this is the only allocation.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Starts as U+FFFD with length one: a lead byte that fits no form, or lacks its continuation
    // bytes, is replaced and only that byte is skipped, so the next byte is tried as a fresh lead.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
      // Overlong forms, values a shorter sequence could hold (C0 80 gives zero), are replaced too,
      // but still consume their whole length.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
      if (cp < 0x800) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
               (s[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // Example: F0 9F 98 80 gives 0x1F600; less 0x10000 is 0xF600, whose top ten bits 0x3D and low
    // ten bits 0x200 make the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Only a lower bound: characters at or above 0x80 take two to four bytes, so the string may
  // grow.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // Only a high surrogate directly followed by a low one combines, and the pair consumes both
    // units.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A lone high or low surrogate becomes U+FFFD, written below as three bytes.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> SplitTokens(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // Skips the whole run of delimiters, so adjacent delimiters or ones at either end give no
    // empty tokens; empty text, or text of delimiters only, gives an empty vector.
    start = text.find_first_not_of(delimiters, start);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

size_t WLen(const WCHAR* s) {
  // A null string counts as empty.
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int FoldCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(FoldChar(*a));
    int cb = static_cast<unsigned char>(FoldChar(*b));
    // Stops at the first folded difference or at a terminator both share; the sign follows the
    // folded bytes read as unsigned, so bytes above 0x7F sort after ASCII.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int FoldCompareN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(FoldChar(a[i]));
    int cb = static_cast<unsigned char>(FoldChar(b[i]));
    // A terminator within the first n characters ends the comparison early, so n may exceed either
    // string's length.
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

int WFoldCompare(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    int ca = WFoldChar(*a);
    int cb = WFoldChar(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int WFoldCompareN(const WCHAR* a, const WCHAR* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = WFoldChar(a[i]);
    int cb = WFoldChar(b[i]);
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

}  // namespace plat
