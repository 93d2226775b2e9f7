// The two-key map: one list of values, two indices of {key, value address} pairs (each sorted but
// for its last pair; lookups and changes as in T_map.h). Insertion is refused only for an existing first key; the second key is not
// looked up, so owners that need unique names look them up first.
//
// A text second index of many pairs takes new pairs at its end and puts them in their places only
// when something reads its positions (FindK2, Index2, a removal) or when they outnumber the placed
// ones: placing each at once would move the index's tail for every insertion. Until then a table
// of the pending keys answers lookups by value (GetK2), as the placed index would. What any reader
// of positions sees is what placing each pair at its insertion would have given.
//
// Pairs of one key stand in the order they were inserted (a new pair goes after those of its key, a
// removal keeps the order of the others), so of several values under one second key a lookup finds
// the one inserted first among those left.
#pragma once
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/T_array.h"
#include "base/T_list.h"
#include "base/T_mapindex.h"
#include "base/T_typename.h"
#include "base/dbg_console.h"

template <class K1, class K2, class V>
class TCMapK2 {
 public:
  typedef TCArrayPair<K1, V> pair1_t;
  typedef TCArrayPair<K2, V> pair2_t;

  TCMapK2() = default;
  TCMapK2(const TCMapK2&) = delete;
  TCMapK2& operator=(const TCMapK2&) = delete;
  virtual ~TCMapK2() {
    m_list.Clear();
    m_index2.Reserve(0);
    m_index1.Reserve(0);
  }

  int FindK1(const K1& k) { return FindIn(m_index1, k, kLineFindK1, "FindK1", "%d size:%d i size:%d\n"); }
  int FindK2(const K2& k) {
    PlaceAll();
    return FindIn(m_index2, k, kLineFindK2, "FindK2", "%d size:%d i:%d\n");
  }
  // A text second key also looks up by a plain C string, so a lookup by a literal name builds no key.
  int FindK2(const char* k)
    requires std::is_same_v<K2, TCString>
  {
    PlaceAll();
    return FindIn(m_index2, k, kLineFindK2, "FindK2", "%d size:%d i:%d\n");
  }
  int BinarySearchK1(const K1& k, int n) { return tc_map::BinarySearch(m_index1, k, n); }
  int BinarySearchK2(const K2& k, int n) {
    PlaceAll();
    return tc_map::BinarySearch(m_index2, k, n);
  }

  V* GetK1(const K1& k) {
    int i = FindK1(k);
    return i == -1 ? nullptr : m_index1[i].value;
  }
  V* GetK2(const K2& k) {
    if constexpr (kDefer) {
      const int i = FindK2Pending(k);
      return i == -1 ? nullptr : m_index2[i].value;
    } else {
      int i = FindK2(k);
      return i == -1 ? nullptr : m_index2[i].value;
    }
  }
  V* GetK2(const char* k)
    requires std::is_same_v<K2, TCString>
  {
    const int i = FindK2Pending(k);
    return i == -1 ? nullptr : m_index2[i].value;
  }

  // The second index with every pair in its place, for readers of its positions.
  TCArray<pair2_t>& Index2() {
    PlaceAll();
    return m_index2;
  }

  bool Insert(const K1& k1, const K2& k2, const V& value, UINT step = 0) {
    if (FindK1(k1) != -1) return false;
    if (!m_list.AddTail(value)) return false;
    V* p = m_list.GetTail();
    // The indices grow by half at least: growing by a fixed step would copy them every few
    // insertions.
    if (!m_index1.Add(pair1_t{k1, p}, Growth(m_index1, step))) {
      m_list.Remove(p);
      return false;
    }
    if (!m_index2.Add(pair2_t{k2, p}, Growth(m_index2, step))) {
      m_index1.RemoveAtSwapLast(m_index1.m_count - 1);
      m_list.Remove(p);
      return false;
    }
    // The pairs that were last join the sorted ones; the new pairs stay last.
    tc_map::Settle(m_index1, m_index1.m_count - 1, m_index1.m_count - 2);
    const int n = m_index2.m_count;
    if constexpr (kDefer) {
      const int pending = n - m_placed2;
      if (n > kDeferFrom && pending <= m_placed2) {
        m_pending2.emplace(tc_map::FoldedKey(k2), n - 1);  // an earlier pending pair of the key stays first
        return true;
      }
      PlaceAll();
    } else {
      tc_map::Settle(m_index2, n - 1, n - 2);
    }
    return true;
  }

  // Removes the value at a position of the first (second) index from the list and both indices.
  // `hint1`: the value's place in the first index when the caller found it (else it is walked for).
  bool RemoveIdxK1(int i) {
    PlaceAll();
    const bool ok = RemoveAt<true>(m_index1, m_index2, i, kLineRemoveK1, "RemoveIdxK1", "mperemovek1\n");
    m_placed2 = m_index2.m_count;
    return ok;
  }
  bool RemoveIdxK2(int i, int hint1 = -1) {
    PlaceAll();
    const bool ok =
        RemoveAt<false>(m_index2, m_index1, i, kLineRemoveK2, "RemoveIdxK2", "mperemoveidxk2\n", hint1);
    m_placed2 = m_index2.m_count;
    return ok;
  }

  // Removes the value of a first key, finding its pair in the second index by the second key the
  // caller gives (the key it was inserted with): a search of each index instead of a walk over the
  // second. False (logged as RemoveIdxK1 logs) when the first key is not there.
  bool RemoveK1(const K1& k1, const K2& k2) {
    PlaceAll();
    const int i = FindK1(k1);
    if (i == -1) {
      S_ConsoleLocation(kLineRemoveK1, FuncName("RemoveIdxK1").c_str(), kFile);
      S_ConsolePrintfE("%s", "mperemovek1\n");
      return false;
    }
    const bool ok = RemoveAt<true>(m_index1, m_index2, i, kLineRemoveK1, "RemoveIdxK1", "mperemovek1\n",
                             PlaceOfValue(m_index2, k2, m_index1[i].value));
    m_placed2 = m_index2.m_count;
    return ok;
  }

  // Removes every value.
  void Clear() {
    m_index1.Reserve(0);
    m_index2.Reserve(0);
    m_list.Clear();
    m_placed2 = 0;
    m_pending2.clear();
  }

  // Removes every value the predicate picks (it is given each value once per index and once in the
  // list, and must answer alike) from the list and both indices in one pass over each, the order of
  // what stays kept; the count removed. Removing many values one by one would move an index's tail
  // and search the other index for every one of them. Uses the list's cursor.
  template <class Pick>
  int RemoveIf(Pick pick) {
    PlaceAll();
    Compact(m_index1, pick);
    Compact(m_index2, pick);
    m_placed2 = m_index2.m_count;
    int removed = 0;
    for (V* v = m_list.GetHead(); v; v = m_list.GetNext()) {
      if (!pick(*v)) continue;
      m_list.RemoveCurrent();
      ++removed;
    }
    return removed;
  }

  int Count() const { return m_index1.m_count; }

  TCArray<pair1_t> m_index1;  // by the first key
  TCArray<pair2_t> m_index2;  // by the second key (a text index in its order through Index2)
  TCList<V> m_list;           // the values, in insertion order

 private:
  // Text second keys wait to be placed once the index holds more than kDeferFrom pairs; a small
  // index places each at once, as it always did.
  static constexpr bool kDefer = std::is_same_v<K2, TCString>;
  static constexpr int kDeferFrom = 64;
  static constexpr const char* kFile = "d:\\prj\\src\\base\\T_mapK2";
  static constexpr int kLineFindK1 = 127;
  static constexpr int kLineFindK2 = 161;
  static constexpr int kLineRemoveK1 = 262;
  static constexpr int kLineRemoveK2 = 301;

  static std::string FuncName(const char* member) {
    return TCTemplateName("TCMapK2", {TCTypeName<K1>(), TCTypeName<K2>(), TCTypeName<V>()}) + "::" + member;
  }
  // The growth step of an index: the caller's step, or half the capacity when that is more (step 0
  // doubles).
  template <class P>
  static UINT Growth(const TCArray<P>& index, UINT step) {
    const UINT half = index.m_capacity / 2;
    return step == 0 || step >= half ? step : half;
  }
  // Puts the pending pairs of the second index in their places.
  void PlaceAll() {
    if constexpr (kDefer) {
      const int n = m_index2.m_count;
      if (m_placed2 >= n) {
        m_placed2 = n;
        return;
      }
      if (m_placed2 == n - 1) {
        tc_map::Settle(m_index2, n - 1, n - 2);
      } else {
        tc_map::SettleMany(m_index2, m_placed2);
      }
      m_placed2 = n;
      m_pending2.clear();
    }
  }
  // The position of the pair FindK2 would find, without placing the pending pairs: the first equal
  // key among the placed pairs, else the first pending one (the placed pairs keep their order
  // before every pending pair of an equal key).
  template <class Q>
  int FindK2Pending(const Q& k) {
    const int n = m_index2.m_count;
    int i = tc_map::BinarySearch(m_index2, k, m_placed2);
    if (i == -1 && m_placed2 < n) {
      auto it = m_pending2.find(tc_map::FoldedKey(k));
      if (it != m_pending2.end()) i = it->second;
    }
    tc_map::CrossCheck(m_index2, k, i, kLineFindK2, [] { return FuncName("FindK2"); }, kFile, "%d size:%d i:%d\n");
    return i;
  }

  int m_placed2 = 0;  // pairs of the second index in their places; those after them are pending
  std::unordered_map<std::string, int> m_pending2;  // a pending key's first pair
  template <class P, class Q>
  int FindIn(const TCArray<P>& index, const Q& k, int line, const char* member, const char* fmt) {
    const int found = tc_map::BinarySearch(index, k, index.m_count);
    tc_map::CrossCheck(index, k, found, line, [member] { return FuncName(member); }, kFile, fmt);
    return found;
  }
  // Keeps the pairs whose value the predicate leaves, in their order: each index stays sorted but
  // for its last pair.
  template <class P, class Pick>
  static void Compact(TCArray<P>& index, Pick& pick) {
    int kept = 0;
    for (int i = 0; i < index.m_count; ++i) {
      if (pick(*index[i].value)) continue;
      if (kept != i) index[kept] = std::move(index[i]);
      ++kept;
    }
    while (index.m_count > kept) index.RemoveAtSwapLast(index.m_count - 1);
  }
  // The place in a (placed) index of the pair of key k whose value is p: among the pairs of that key,
  // which the binary search finds together (or last, the one pair out of order); -1 when none.
  template <class P, class Q>
  static int PlaceOfValue(const TCArray<P>& index, const Q& k, const V* p) {
    const int n = index.m_count;
    int i = tc_map::BinarySearch(index, k, n);
    if (i == -1) return -1;
    for (; i < n && tc_map::KeyOrder(index.m_data[i].key, k) == 0; ++i)
      if (index.m_data[i].value == p) return i;
    return n > 0 && index.m_data[n - 1].value == p ? n - 1 : -1;
  }
  // Takes the pairs at i1 of the first index and i2 of the second out. The first index moves its
  // last pair into the hole (owners that walk it see that order: a render order draws its layers
  // so); the second keeps the order of the others, so that of several pairs of one key the first
  // inserted stays first.
  void Unlink(int i1, int i2) {
    m_index1.RemoveAtSwapLast(i1);
    tc_map::Settle(m_index1, m_index1.m_count - 1, i1);
    tc_map::ErasePair(m_index2, i2);
  }
  // The link to the other index is checked before anything changes, so a broken link is reported
  // without leaving the map half-removed. `hint`: the place in b the caller found (else b is walked).
  template <bool kAFirst, class PA, class PB>
  bool RemoveAt(TCArray<PA>& a, TCArray<PB>& b, int i, int line, const char* member, const char* msg, int hint = -1) {
    V* p = a[i].value;
    int j = hint >= 0 && hint < b.m_count && b[hint].value == p ? hint : -1;
    for (int k = 0; j == -1 && k < b.m_count; ++k) {
      if (b[k].value == p) {
        j = k;
        break;
      }
    }
    if (j == -1 || !m_list.RemoveOwned(p)) {
      S_ConsoleLocation(line, FuncName(member).c_str(), kFile);
      S_ConsolePrintfE("%s", msg);
      return false;
    }
    if constexpr (kAFirst) {
      Unlink(i, j);
    } else {
      Unlink(j, i);
    }
    return true;
  }
};
