// What the two map templates share: the key order of their indices, the binary search that finds a
// key in an index that is sorted but for its last pair, and the step that keeps it so after a change.
//
// Text keys order by their bytes with only A-Z folded to a-z, as strings compare. Unlike
// TCString::Compare (for which an empty argument equals anything), an empty key here equals only
// another empty key and orders before every other one: one empty key must never match, or block,
// every other lookup and insertion.
#pragma once
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "base/T_array.h"
#include "base/T_string.h"
#include "base/dbg_console.h"

namespace tc_map {

template <class C>
inline unsigned FoldUnit(C c) {
  const unsigned u = static_cast<std::make_unsigned_t<C>>(c);
  return u - unsigned('A') < 26u ? u + 32u : u;
}

// The "C" locale, in which case folding touches only A-Z: the byte order of the keys.
inline locale_t FoldLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Null and "" are the empty key.
inline int TextOrder(const char* a, const char* b) {
  const bool ea = !a || !*a, eb = !b || !*b;
  if (ea || eb) return int(!ea) - int(!eb);
  // The C library's comparison reads many bytes at a time; in the "C" locale it folds A-Z only and
  // compares the folded bytes as unsigned, which is the key order.
  if (const locale_t c = FoldLocale()) return strcasecmp_l(a, b, c);
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (!*a) return 0;
      continue;
    }
    const unsigned ca = FoldUnit(*a), cb = FoldUnit(*b);
    if (ca != cb) return int(ca) - int(cb);
  }
}
template <class C>
inline int TextOrder(const C* a, const C* b) {
  const bool ea = !a || !*a, eb = !b || !*b;
  if (ea || eb) return int(!ea) - int(!eb);
  for (;; ++a, ++b) {
    if (*a == *b) {  // equal units fold equal: only a difference needs folding
      if (!*a) return 0;
      continue;
    }
    const unsigned ca = FoldUnit(*a), cb = FoldUnit(*b);
    if (ca != cb) return int(ca) - int(cb);
  }
}

// A text key as a table of pending keys holds it: A-Z folded to a-z, up to its first NUL, so two
// keys are equal exactly when KeyOrder calls them equal (null and "" are both the empty key).
inline std::string FoldedKey(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(FoldUnit(c));
  return out;
}
inline std::string FoldedKey(const TCString& s) { return FoldedKey(s.Ptr()); }

// Numbers as numbers, pointers by address (the containers' own order).
template <class K>
inline int KeyOrder(const K& a, const K& b) {
  return TCArrayCompare(a, b);
}
inline int KeyOrder(const TCString& a, const TCString& b) { return TextOrder(a.Ptr(), b.Ptr()); }
inline int KeyOrder(const TCString& a, const char* b) { return TextOrder(a.Ptr(), b); }
inline int KeyOrder(const char* a, const TCString& b) { return TextOrder(a, b.Ptr()); }
inline int KeyOrder(const TCStringW& a, const TCStringW& b) { return TextOrder(a.Ptr(), b.Ptr()); }
inline int KeyOrder(const TCStringW& a, const WCHAR* b) { return TextOrder(a.Ptr(), b); }
inline int KeyOrder(const WCHAR* a, const TCStringW& b) { return TextOrder(a, b.Ptr()); }

// Keys whose bytes may be moved to another place as they are (the strings own one block through one
// pointer and nothing points back at them), so an index shift is one block move.
template <class K>
constexpr bool kRelocatable = std::is_trivially_copyable_v<K> || std::is_same_v<K, TCString> ||
                              std::is_same_v<K, TCStringW>;

// The binary search of an index of n pairs: the lower bound of the key, then the last pair on its
// own. Whenever the first n-1 pairs are sorted it gives what a scan from position 0 gives.
template <class P, class Q>
inline int BinarySearch(const TCArray<P>& index, const Q& key, int n) {
  if (n > index.m_count) n = index.m_count;
  if (n <= 0) return -1;
  const P* d = index.m_data;
  int lo = -1, hi = n;
  while (hi != lo + 1) {
    const int mid = (lo + hi) / 2;
    if (KeyOrder(d[mid].key, key) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (hi < n && KeyOrder(key, d[hi].key) == 0) return hi;
  if (KeyOrder(key, d[n - 1].key) == 0) return n - 1;
  return -1;
}

// The first position whose key equals the key, by a scan from position 0.
template <class P, class Q>
inline int Scan(const TCArray<P>& index, const Q& key) {
  for (int i = 0; i < index.m_count; ++i)
    if (KeyOrder(key, index.m_data[i].key) == 0) return i;
  return -1;
}

// Moves the pair at `from` to `to`, shifting the pairs between by one place.
template <class P>
inline void MovePair(TCArray<P>& index, int from, int to) {
  if (from == to) return;
  P* d = index.m_data;
  if constexpr (kRelocatable<decltype(P::key)>) {
    alignas(P) unsigned char tmp[sizeof(P)];
    std::memcpy(tmp, static_cast<void*>(d + from), sizeof(P));
    if (to < from) {
      std::memmove(static_cast<void*>(d + to + 1), static_cast<void*>(d + to), sizeof(P) * size_t(from - to));
    } else {
      std::memmove(static_cast<void*>(d + from), static_cast<void*>(d + from + 1), sizeof(P) * size_t(to - from));
    }
    std::memcpy(static_cast<void*>(d + to), tmp, sizeof(P));
  } else {
    P tmp(std::move(d[from]));
    if (to < from) {
      for (int i = from; i > to; --i) d[i] = std::move(d[i - 1]);
    } else {
      for (int i = from; i < to; ++i) d[i] = std::move(d[i + 1]);
    }
    d[to] = std::move(tmp);
  }
}

// Removes the pair at i, keeping the order of the others: the pairs of one key stay in the order
// they came in, and the last pair stays last.
template <class P>
inline void ErasePair(TCArray<P>& index, int i) {
  MovePair(index, i, index.m_count - 1);
  index.RemoveAtSwapLast(index.m_count - 1);
}

// Puts pending pairs in their places at once, as one Settle after each of their insertions would
// have: the first `settled` pairs are sorted but for the last of them, the pairs after them came in
// that order. Every pair but the newest goes among the sorted ones, after the pairs of an equal key
// that were there before it; the newest stays last.
template <class P>
inline void SettleMany(TCArray<P>& index, int settled) {
  const int n = index.m_count;
  if (settled >= n || n <= 1) return;
  P* d = index.m_data;
  const int from = settled > 0 ? settled - 1 : 0;  // the old last pair joins the pending ones
  auto less = [](const P& a, const P& b) { return KeyOrder(a.key, b.key) < 0; };
  std::stable_sort(d + from, d + n - 1, less);
  std::inplace_merge(d, d + from, d + n - 1, less);
}

// Sorts the first m pairs when only the pair at position `odd` may be out of order among them: it
// goes after the pairs of an equal key, as the stable insertion pass would put it.
template <class P>
inline void Settle(TCArray<P>& index, int m, int odd) {
  if (m > index.m_count) m = index.m_count;
  if (m <= 1 || odd < 0 || odd >= m) return;
  const P* d = index.m_data;
  const auto& key = d[odd].key;
  // Upper bound among the other m-1 pairs (positions past `odd` count one lower).
  int lo = 0, hi = m - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int at = mid < odd ? mid : mid + 1;
    if (KeyOrder(key, d[at].key) < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  MovePair(index, odd, lo);
}

// Where a disagreement of the cross-check (below) goes besides its log line: the member's full
// name, the answer the map gives (its own) and the scan's. The test programs make it a failure of
// the test that met it; none set: the log line alone.
using MismatchReport = void (*)(const char* member, int answer, int scan);
inline std::atomic<MismatchReport> g_mismatchReport{nullptr};
inline MismatchReport SetMismatchReport(MismatchReport report) { return g_mismatchReport.exchange(report); }

// Logs a disagreement (the location line, then `fmt` with the pair count, the scan's position and
// the answer) and reports it.
inline void Mismatch(int line, const std::string& member, const char* file, const char* fmt, int n, int scan,
                     int answer) {
  S_ConsoleLocation(line, member.c_str(), file);
  S_ConsolePrintfE(fmt, n, scan, answer);
  if (const MismatchReport report = g_mismatchReport.load()) report(member.c_str(), answer, scan);
}

}  // namespace tc_map

// A lookup is the binary search (or, for names waiting to be placed, their table). In the
// AddressSanitizer build, where the tests run, a scan checks every answer: a disagreement is
// reported (Mismatch) and the lookup still gives its own answer, so what the tests see is what
// every other build runs. The scan's answer is the first equal key of the index, which the binary
// search gives as long as the index keeps its order (the maps themselves never break it).
#if defined(__SANITIZE_ADDRESS__)
#define TC_MAP_CROSSCHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TC_MAP_CROSSCHECK 1
#endif
#endif
#ifndef TC_MAP_CROSSCHECK
#define TC_MAP_CROSSCHECK 0
#endif

namespace tc_map {

// The cross-check of a lookup's answer (a no-op outside the AddressSanitizer build); the member's
// name (`member()`) is made only for a disagreement.
template <class P, class Q, class Name>
inline void CrossCheck(const TCArray<P>& index, const Q& key, int answer, int line, const Name& member,
                       const char* file, const char* fmt) {
  if constexpr (TC_MAP_CROSSCHECK) {
    const int scan = Scan(index, key);
    if (scan != answer) Mismatch(line, member(), file, fmt, index.m_count, scan, answer);
  }
}

}  // namespace tc_map
