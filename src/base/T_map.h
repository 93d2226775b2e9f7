// The one-key map: values in a list (insertion order), keys in an index of {key, value address}
// pairs whose first count-1 pairs are sorted (the last pair may stand anywhere). Lookups are a
// binary search (checked against a scan in the sanitizer build); a change places one pair, so
// inserting n keys costs O(n log n) comparisons.
#pragma once
#include <string>
#include <type_traits>

#include "base/T_array.h"
#include "base/T_list.h"
#include "base/T_mapindex.h"
#include "base/T_typename.h"
#include "base/dbg_console.h"

template <class K, class V>
class TCMap {
 public:
  typedef TCArrayPair<K, V> pair_t;

  TCMap() = default;
  TCMap(const TCMap&) = delete;
  TCMap& operator=(const TCMap&) = delete;
  virtual ~TCMap() {
    m_list.Clear();
    m_index.FreeData();
    m_index.m_capacity = 0;
    m_index.m_count = 0;
  }

  // Index position of the key, or -1. Text maps also take a plain C string, so a lookup by a
  // literal name builds no key.
  int Find(const K& key) { return FindAny(key); }
  int Find(const char* key)
    requires std::is_same_v<K, TCString>
  {
    return FindAny(key);
  }

  int BinarySearch(const K& key, int n) { return tc_map::BinarySearch(m_index, key, n); }

  // The value's address, none when absent.
  V* Get(const K& key) {
    int i = Find(key);
    return i == -1 ? nullptr : m_index[i].value;
  }
  V* Get(const char* key)
    requires std::is_same_v<K, TCString>
  {
    int i = Find(key);
    return i == -1 ? nullptr : m_index[i].value;
  }

  // False when the key exists (or no memory); else stores a copy of the value and indexes it.
  bool Insert(const K& key, const V& value, UINT step = 0) {
    if (Find(key) != -1) return false;
    if (!m_list.AddTail(value)) return false;
    V* p = m_list.GetTail();
    if (!m_index.Add(pair_t{key, p}, step)) {
      m_list.Remove(p);
      return false;
    }
    // The pair that was last joins the sorted ones; the new pair stays last.
    tc_map::Settle(m_index, m_index.m_count - 1, m_index.m_count - 2);
    return true;
  }

  bool Remove(const K& key) {
    int i = Find(key);
    if (i == -1 || !m_list.RemoveOwned(m_index[i].value)) {
      S_ConsoleLocation(kLineRemove, FuncName("Remove").c_str(), kFile);
      S_ConsolePrintfE("map single error remove\n");
      return false;
    }
    m_index.RemoveAtSwapLast(i);
    // The pair moved into the hole takes its sorted place among the first count-1 pairs.
    tc_map::Settle(m_index, m_index.m_count - 1, i);
    return true;
  }

  // First index position whose value address is the argument, else -1.
  int FindIdxByValue(const V* value) const {
    for (int i = 0; i < m_index.m_count; ++i)
      if (m_index[i].value == value) return i;
    return -1;
  }

  int Count() const { return m_index.m_count; }
  // Position i of the index (sorted but for the last pair).
  const K& KeyAt(int i) const { return m_index[i].key; }
  V* ValueAt(int i) const { return m_index[i].value; }

  TCArray<pair_t> m_index;  // {key, value address}, sorted but for the last pair
  TCList<V> m_list;         // the values, in insertion order

 private:
  static constexpr const char* kFile = "d:\\prj\\src\\base\\T_map";
  static constexpr int kLineFind = 118;
  static constexpr int kLineRemove = 201;
  template <class Q>
  int FindAny(const Q& key) {
    const int found = tc_map::BinarySearch(m_index, key, m_index.m_count);
    tc_map::CrossCheck(m_index, key, found, kLineFind, [] { return FuncName("Find"); }, kFile, "%d MAP size:%d i:%d\n");
    return found;
  }
  static std::string FuncName(const char* member) {
    return TCTemplateName("TCMap", {TCTypeName<K>(), TCTypeName<V>()}) + "::" + member;
  }
};
