// The two-key map: one list of values, two indices of {key, value address} pairs (each sorted but
// for its last pair). Insertion is refused only for an existing first key; the second key is not
// looked up, so owners that need unique names look them up first.
#pragma once
#include <string>

#include "base/T_array.h"
#include "base/T_list.h"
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

  int FindK1(const K1& k) {
    int i = Scan(m_index1, k);
    if (i == -1) return -1;
    int b = BinarySearchK1(k, m_index1.m_count);
    if (b != i) {
      S_ConsoleLocation(kLineFindK1, FuncName("FindK1").c_str(), kFile);
      S_ConsolePrintfE("%d size:%d i size:%d\n", m_index1.m_count, i, b);
    }
    return i;
  }
  int FindK2(const K2& k) {
    int i = Scan(m_index2, k);
    if (i == -1) return -1;
    int b = BinarySearchK2(k, m_index2.m_count);
    if (b != i) {
      S_ConsoleLocation(kLineFindK2, FuncName("FindK2").c_str(), kFile);
      S_ConsolePrintfE("%d size:%d i:%d\n", m_index2.m_count, i, b);
    }
    return i;
  }
  int BinarySearchK1(const K1& k, int n) { return Binary(m_index1, k, n); }
  int BinarySearchK2(const K2& k, int n) { return Binary(m_index2, k, n); }

  V* GetK1(const K1& k) {
    int i = FindK1(k);
    return i == -1 ? nullptr : m_index1[i].value;
  }
  V* GetK2(const K2& k) {
    K2 key(k);
    int i = FindK2(key);
    return i == -1 ? nullptr : m_index2[i].value;
  }

  bool Insert(const K1& k1, const K2& k2, const V& value, UINT step = 0) {
    if (FindK1(k1) != -1) return false;
    if (!m_list.AddTail(value)) return false;
    V* p = m_list.GetTail();
    if (!m_index1.Add(pair1_t{k1, p}, step)) {
      m_list.Remove(p);
      return false;
    }
    if (!m_index2.Add(pair2_t{k2, p}, step)) {
      m_index1.RemoveAtSwapLast(m_index1.m_count - 1);
      m_list.Remove(p);
      return false;
    }
    if (m_index1.m_count > 1) m_index1.Sort(m_index1.m_count - 1);
    if (m_index2.m_count > 1) m_index2.Sort(m_index2.m_count - 1);
    return true;
  }

  // Removes the value at a position of the first (second) index from the list and both indices.
  bool RemoveIdxK1(int i) {
    return RemoveAt(m_index1, m_index2, i, kLineRemoveK1, "RemoveIdxK1", "mperemovek1\n");
  }
  bool RemoveIdxK2(int i) {
    return RemoveAt(m_index2, m_index1, i, kLineRemoveK2, "RemoveIdxK2", "mperemoveidxk2\n");
  }

  int Count() const { return m_index1.m_count; }

  TCArray<pair1_t> m_index1;  // by the first key
  TCArray<pair2_t> m_index2;  // by the second key
  TCList<V> m_list;           // the values, in insertion order

 private:
  static constexpr const char* kFile = "d:\\prj\\src\\base\\T_mapK2";
  static constexpr int kLineFindK1 = 127;
  static constexpr int kLineFindK2 = 161;
  static constexpr int kLineRemoveK1 = 262;
  static constexpr int kLineRemoveK2 = 301;

  static std::string FuncName(const char* member) {
    return TCTemplateName("TCMapK2", {TCTypeName<K1>(), TCTypeName<K2>(), TCTypeName<V>()}) + "::" + member;
  }
  template <class P, class K>
  static int Scan(TCArray<P>& index, const K& k) {
    for (int i = 0; i < index.m_count; ++i)
      if (TCArrayCompare(k, index[i].key) == 0) return i;
    return -1;
  }
  template <class P, class K>
  static int Binary(TCArray<P>& index, const K& k, int n) {
    if (n > index.m_count) n = index.m_count;
    if (n <= 0) return -1;
    int lo = -1, hi = n;
    while (hi != lo + 1) {
      int mid = (lo + hi) / 2;
      if (TCArrayCompare(index[mid].key, k) < 0) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    if (hi < n && TCArrayCompare(k, index[hi].key) == 0) return hi;
    if (TCArrayCompare(k, index[n - 1].key) == 0) return n - 1;
    return -1;
  }
  // The link to the other index is checked before anything changes, so a broken link is reported
  // without leaving the map half-removed.
  template <class PA, class PB>
  bool RemoveAt(TCArray<PA>& a, TCArray<PB>& b, int i, int line, const char* member, const char* msg) {
    V* p = a[i].value;
    int j = -1;
    for (int k = 0; k < b.m_count; ++k) {
      if (b[k].value == p) {
        j = k;
        break;
      }
    }
    if (j == -1 || !m_list.Remove(p)) {
      S_ConsoleLocation(line, FuncName(member).c_str(), kFile);
      S_ConsolePrintfE("%s", msg);
      return false;
    }
    a.RemoveAtSwapLast(i);
    b.RemoveAtSwapLast(j);
    if (m_index1.m_count > 1) m_index1.Sort(m_index1.m_count - 1);
    if (m_index2.m_count > 1) m_index2.Sort(m_index2.m_count - 1);
    return true;
  }
};
