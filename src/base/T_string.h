// Narrow and UTF-16 strings on the string pool. No block means the empty string: assigning an empty
// text never allocates, so a non-null pointer always holds at least one character.
// Narrow text is UTF-8 (the engine's "ANSI code page"); conversions size their blocks by the
// converted length, so no character is ever cut.
#pragma once
#include <cstddef>

#include "platform/win32/win_types.h"

class TCString {
 public:
  TCString() = default;
  TCString(const char* s);  // NOLINT: implicit on purpose (keys and arguments are built from literals)
  TCString(const TCString& o);
  TCString(TCString&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  // The first n bytes of a buffer (a negative n or a null buffer gives the empty string).
  TCString(const char* s, int n);
  // Conversion of a UTF-16 string.
  explicit TCString(const WCHAR* w);
  // Conversion of at most n UTF-16 characters of a UTF-16 string (stops at its terminator).
  TCString(const WCHAR* w, int n);
  ~TCString();

  TCString& operator=(const TCString& o);
  TCString& operator=(TCString&& o) noexcept;
  TCString& operator=(const char* s);

  // Frees the old text, then copies the new one; false only when the pool gives no block.
  bool Set(const char* s);
  bool Set(const TCString& o);
  // The first n bytes of a buffer.
  bool Set(const char* s, int n);
  // Returns the block to the string pool and empties the string.
  void Free();

  int Length() const;
  // 0 when the argument is empty; otherwise a case-insensitive order in which only A-Z fold to a-z.
  // An empty string against a non-empty argument orders first.
  int Compare(const TCString& o) const;
  int Compare(const char* s) const;
  TCString& operator+=(const TCString& o);
  TCString& operator+=(const char* s);
  // First position p, start <= p <= end (end -1: up to length-1), where sub occurs in full; else -1.
  // An empty sub is found at start when start < length.
  int Find(const char* sub, int start = 0, int end = -1) const;
  int Find(const TCString& sub, int start = 0, int end = -1) const { return Find(sub.m_str, start, end); }

  // The text, "" when empty.
  const char* c_str() const { return m_str ? m_str : ""; }
  // The raw block pointer: null exactly when the string is empty.
  const char* Ptr() const { return m_str; }
  char* Data() { return m_str; }
  bool IsEmpty() const { return m_str == nullptr; }

 private:
  char* m_str = nullptr;
};

class TCStringW {
 public:
  TCStringW() = default;
  TCStringW(const WCHAR* s);  // NOLINT: implicit on purpose
  TCStringW(const TCStringW& o);
  TCStringW(TCStringW&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  // Conversion of a narrow (UTF-8) string.
  explicit TCStringW(const char* s);
  // Raw UTF-16 bytes of byte count n (an odd count drops the last byte): the form in which scripts
  // pass UTF-16 text.
  TCStringW(const char* bytes, int n);
  ~TCStringW();

  TCStringW& operator=(const TCStringW& o);
  TCStringW& operator=(TCStringW&& o) noexcept;
  TCStringW& operator=(const WCHAR* s);

  bool Set(const WCHAR* s);
  bool Set(const TCStringW& o);
  // n UTF-16 characters of a buffer.
  bool Set(const WCHAR* s, int n);
  // Raw UTF-16 bytes of byte count n; false and empty for a null or zero-length source.
  bool SetBytes(const void* bytes, int n);
  void Free();

  int Length() const;  // characters (UTF-16 units)
  // 0 when the argument is empty; otherwise case-insensitive with only A-Z folded.
  int Compare(const TCStringW& o) const;
  int Compare(const WCHAR* s) const;
  TCStringW& operator+=(const TCStringW& o);
  TCStringW& operator+=(const WCHAR* s);
  int Find(const WCHAR* sub, int start = 0, int end = -1) const;
  int Find(const TCStringW& sub, int start = 0, int end = -1) const { return Find(sub.m_str, start, end); }

  // The text, u"" when empty.
  const WCHAR* c_str() const { return m_str ? m_str : u""; }
  const WCHAR* Ptr() const { return m_str; }
  WCHAR* Data() { return m_str; }
  bool IsEmpty() const { return m_str == nullptr; }

 private:
  WCHAR* m_str = nullptr;
};

// Key order and matching used by the containers' sort and lookup (found by argument-dependent lookup).
inline int TCArrayCompare(const TCString& a, const TCString& b) { return a.Compare(b); }
inline int TCArrayCompare(const TCStringW& a, const TCStringW& b) { return a.Compare(b); }
