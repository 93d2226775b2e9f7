/*
 * Gives TCString (8-bit text) and TCStringW (16-bit WCHAR text) owning NUL-terminated copies held
 * in blocks of the locked string pool. Both classes route their work through the same templates:
 * Assign replaces a slot's text, Append builds a joined copy, and FindUnits searches. Empty text
 * is always held as a null pointer, never as a block, so every method reads null as "".
 * Conversions between the two widths go through the plat UTF functions into a std:: string first,
 * then into a pool block.
 */
#include "base/T_string.h"

#include <cstring>
#include <string>

#include "base/T_memalloc.h"
#include "platform/text.h"

namespace {

// A new pool block holding n units of s and a terminator; null when the pool gives none.
template <class C>
C* NewBlock(const C* s, size_t n) {
  // The request includes the terminator, and the pool rounds it up to a size class: 3 WCHAR units
  // ask for 8 bytes and get a 15-byte block.
  C* p = static_cast<C*>(MemString().Malloc((n + 1) * sizeof(C)));
  if (!p) return nullptr;
  if (n) std::memcpy(p, s, n * sizeof(C));
  p[n] = 0;
  return p;
}

template <class C>
size_t UnitLen(const C* s, size_t max) {
  // Counts units up to the first zero or max, whichever comes first; callers pass size_t(-1) to
  // scan to the terminator.
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Replaces *slot with a copy of n units of s (empty when n is 0). The new block is made before the
// old one is returned, so a source inside the old text stays readable.
template <class C>
bool Assign(C*& slot, const C* s, size_t n) {
  C* old = slot;
  if (!s || n == 0) {
    slot = nullptr;
    if (old) MemString().Free(old);
    return true;
  }
  C* p = NewBlock(s, n);
  slot = p;
  if (old) MemString().Free(old);
  // When the pool gives no block, the slot ends up null, the old text is freed anyway, and the
  // call returns false.
  return p != nullptr;
}

template <class C>
int FindUnits(const C* text, int len, const C* sub, int start, int end) {
  if (start < 0) start = 0;
  if (start >= len) return -1;
  // After clamping, end bounds where a match may start, not where it ends. With len 5, start 2 and
  // end -1, end becomes 4 and p runs from 2 while p + sublen fits within 5.
  if (end == -1 || end > len - 1) end = len - 1;
  if (end < start) return -1;
  const int sublen = sub ? int(UnitLen(sub, size_t(-1))) : 0;
  // A null or empty sub matches at the clamped start.
  if (sublen == 0) return start;
  for (int p = start; p <= end && p + sublen <= len; ++p)
    if (std::memcmp(text + p, sub, size_t(sublen) * sizeof(C)) == 0) return p;
  return -1;
}

template <class C>
bool Append(C*& slot, const C* s) {
  const size_t b = s ? UnitLen(s, size_t(-1)) : 0;
  // A null or empty suffix leaves the slot as it is and counts as success.
  if (b == 0) return true;
  const size_t a = slot ? UnitLen(slot, size_t(-1)) : 0;
  C* p = static_cast<C*>(MemString().Malloc((a + b + 1) * sizeof(C)));
  if (!p) return false;
  if (a) std::memcpy(p, slot, a * sizeof(C));
  std::memcpy(p + a, s, b * sizeof(C));
  p[a + b] = 0;
  // The old text is freed only after both parts are copied, so appending a string to itself reads
  // valid memory.
  C* old = slot;
  slot = p;
  if (old) MemString().Free(old);
  return true;
}

}  // namespace

// ---- TCString ----

TCString::TCString(const char* s) { Set(s); }

TCString::TCString(const TCString& o) { Set(o.m_str); }

TCString::TCString(const char* s, int n) { Set(s, n); }

TCString::TCString(const WCHAR* w) {
  if (!w) return;
  std::string u = plat::Utf16ToUtf8(std::u16string_view(w, plat::WLen(w)));
  Assign(m_str, u.data(), u.size());
}

TCString::TCString(const WCHAR* w, int n) {
  if (!w || n <= 0) return;
  // UnitLen stops at an embedded NUL first, so the surrogate check only applies when all n units
  // are text.
  size_t len = UnitLen(w, size_t(n));
  // A cut between the halves of a surrogate pair drops the lone half.
  if (len == size_t(n) && len > 0 && w[len - 1] >= 0xD800 && w[len - 1] <= 0xDBFF) --len;
  std::string u = plat::Utf16ToUtf8(std::u16string_view(w, len));
  Assign(m_str, u.data(), u.size());
}

TCString::~TCString() { Free(); }

TCString& TCString::operator=(const TCString& o) {
  if (this != &o) Set(o.m_str);
  return *this;
}

// The pool block changes owner without a copy, and the source is left empty.
TCString& TCString::operator=(TCString&& o) noexcept {
  if (this != &o) {
    Free();
    m_str = o.m_str;
    o.m_str = nullptr;
  }
  return *this;
}

TCString& TCString::operator=(const char* s) {
  Set(s);
  return *this;
}

bool TCString::Set(const char* s) { return Assign(m_str, s, s ? std::strlen(s) : 0); }

bool TCString::Set(const TCString& o) {
  if (this == &o) return true;
  return Set(o.m_str);
}

bool TCString::Set(const char* s, int n) {
  // A null source or a non-positive n clears the string and returns true.
  if (!s || n <= 0) return Assign(m_str, s, 0);
  // Text ends at the first NUL, so a non-empty block always holds at least one character.
  return Assign(m_str, s, UnitLen(s, size_t(n)));
}

void TCString::Free() {
  if (m_str) {
    char* p = m_str;
    m_str = nullptr;
    MemString().Free(p);
  }
}

// The result counts bytes of UTF-8, not characters, and Find's indices use the same units.
int TCString::Length() const { return m_str ? int(std::strlen(m_str)) : 0; }

int TCString::Compare(const char* s) const {
  // A null or empty argument compares equal to anything. Empty own text ranks below any non-empty
  // argument, and plat::FoldCompare decides every other case.
  if (!s || !*s) return 0;
  if (!m_str) return -1;
  return plat::FoldCompare(m_str, s);
}

int TCString::Compare(const TCString& o) const { return Compare(o.m_str); }

TCString& TCString::operator+=(const TCString& o) {
  Append(m_str, o.m_str);
  return *this;
}

TCString& TCString::operator+=(const char* s) {
  Append(m_str, s);
  return *this;
}

int TCString::Find(const char* sub, int start, int end) const {
  if (!m_str) return -1;
  return FindUnits(m_str, Length(), sub, start, end);
}

// ---- TCStringW ----

TCStringW::TCStringW(const WCHAR* s) { Set(s); }

TCStringW::TCStringW(const TCStringW& o) { Set(o.m_str); }

TCStringW::TCStringW(const char* s) {
  if (!s) return;
  std::u16string w = plat::Utf8ToUtf16(s);
  Assign(m_str, w.data(), w.size());
}

TCStringW::TCStringW(const char* bytes, int n) { SetBytes(bytes, n); }

TCStringW::~TCStringW() { Free(); }

TCStringW& TCStringW::operator=(const TCStringW& o) {
  if (this != &o) Set(o.m_str);
  return *this;
}

TCStringW& TCStringW::operator=(TCStringW&& o) noexcept {
  if (this != &o) {
    Free();
    m_str = o.m_str;
    o.m_str = nullptr;
  }
  return *this;
}

TCStringW& TCStringW::operator=(const WCHAR* s) {
  Set(s);
  return *this;
}

bool TCStringW::Set(const WCHAR* s) { return Assign(m_str, s, plat::WLen(s)); }

bool TCStringW::Set(const TCStringW& o) {
  if (this == &o) return true;
  return Set(o.m_str);
}

bool TCStringW::Set(const WCHAR* s, int n) {
  if (!s || n <= 0) return Assign(m_str, s, 0);
  return Assign(m_str, s, UnitLen(s, size_t(n)));
}

bool TCStringW::SetBytes(const void* bytes, int n) {
  // Odd byte counts drop the last byte: n = 7 gives 3 units. A count below 2 clears the string and
  // reports false.
  const size_t units = (bytes && n > 0) ? size_t(n) / 2 : 0;
  if (units == 0) {
    Free();
    return false;
  }
  // Script bytes need not be aligned for 16-bit reads: copy them out first.
  std::u16string w(units, u'\0');
  std::memcpy(w.data(), bytes, units * 2);
  const size_t len = UnitLen(w.data(), units);
  // A first unit of zero yields empty text, which counts as success, unlike no bytes at all.
  if (len == 0) {
    Free();
    return true;
  }
  return Assign(m_str, w.data(), len);
}

void TCStringW::Free() {
  if (m_str) {
    WCHAR* p = m_str;
    m_str = nullptr;
    MemString().Free(p);
  }
}

int TCStringW::Length() const { return int(plat::WLen(m_str)); }

int TCStringW::Compare(const WCHAR* s) const {
  if (!s || !*s) return 0;
  if (!m_str) return -1;
  return plat::WFoldCompare(m_str, s);
}

int TCStringW::Compare(const TCStringW& o) const { return Compare(o.m_str); }

TCStringW& TCStringW::operator+=(const TCStringW& o) {
  Append(m_str, o.m_str);
  return *this;
}

TCStringW& TCStringW::operator+=(const WCHAR* s) {
  Append(m_str, s);
  return *this;
}

int TCStringW::Find(const WCHAR* sub, int start, int end) const {
  if (!m_str) return -1;
  return FindUnits(m_str, Length(), sub, start, end);
}
