// The growable array. Class elements (strings, pairs holding strings) are constructed for the whole
// block when it is allocated and destroyed when it is freed; plain records are copied bytewise.
// Any indexed access outside 0 .. count-1 is a programming error and stops the program at once.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/win32/win_types.h"

// Key order of the sort: numbers as numbers (unsigned keys as unsigned), pointers by address.
// Strings and pairs bring their own overloads, found by argument-dependent lookup.
template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
inline int TCArrayCompare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
template <class T>
inline int TCArrayCompare(T* const& a, T* const& b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

// A {key, value address} pair: the element of the map indices. Ordered by key only.
template <class K, class V>
struct TCArrayPair {
  K key;
  V* value;
};
template <class K, class V>
inline int TCArrayCompare(const TCArrayPair<K, V>& a, const TCArrayPair<K, V>& b) {
  return TCArrayCompare(a.key, b.key);
}

namespace tc_detail {
// The pivot source of the sort: a private generator of 15-bit values, one per thread, so sorting
// never advances the engine's own random sequence.
inline int PivotRand() {
  thread_local uint32_t state = 0x2545F491u;
  state = state * 214013u + 2531011u;
  return int((state >> 16) & 0x7FFF);
}
template <class T>
concept HasCompare = requires(const T& a, const T& b) { TCArrayCompare(a, b); };
template <class T>
concept HasEquals = requires(const T& a, const T& b) { a == b; };
}  // namespace tc_detail

// Element match of TCArray::Find: by the key order when the type has one (so strings match by their
// Compare, the searched value on the left), else by ==, else bytewise.
template <class T>
inline bool TCArrayMatch(const T& searched, const T& element) {
  if constexpr (tc_detail::HasCompare<T>) {
    return TCArrayCompare(searched, element) == 0;
  } else if constexpr (tc_detail::HasEquals<T>) {
    return searched == element;
  } else {
    static_assert(std::is_trivially_copyable_v<T>, "TCArray::Find needs a comparable element");
    return std::memcmp(&searched, &element, sizeof(T)) == 0;
  }
}

template <class T>
class TCArray {
 public:
  // Plain records live in raw heap blocks and are copied bytewise; class elements are constructed.
  static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

  TCArray() = default;
  TCArray(const TCArray& o) { *this = o; }
  ~TCArray() { FreeData(); }

  // Reserves exactly the source's count of slots, copies its elements and takes its count.
  TCArray& operator=(const TCArray& o) {
    if (this == &o) return *this;
    if (o.m_count <= 0) {
      Reserve(0);
      return *this;
    }
    if (!Alloc(UINT(o.m_count), o.m_data, o.m_count)) return *this;
    m_count = o.m_count;
    return *this;
  }

  // n = 0 frees the block and clears capacity and count. Otherwise a block of exactly n slots takes
  // the elements (a count above n is cut to n). False when the block cannot be allocated.
  bool Reserve(UINT n) {
    if (n == 0) {
      FreeData();
      m_capacity = 0;
      m_count = 0;
      return true;
    }
    int keep = m_count < 0 ? 0 : (UINT(m_count) > n ? int(n) : m_count);
    if (!Alloc(n, m_data, keep)) return false;
    m_count = keep;
    return true;
  }

  // Appends an element, growing by step slots (step 0: doubling, from 2).
  bool Add(const T& e, UINT step = 0) { return InsertAt(e, m_count, step); }

  // Inserts at index (a position beyond the count appends, a negative one inserts first).
  bool InsertAt(const T& e, int index, UINT step = 0) {
    if (index < 0) index = 0;
    if (index > m_count) index = m_count;
    if (UINT(m_count) >= m_capacity) {
      if (Inside(&e)) {  // the element lives in the block that is about to move
        T copy(e);
        return InsertAt(copy, index, step);
      }
      UINT cap = step ? m_capacity + step : (m_capacity ? m_capacity * 2 : 2);
      if (!Reserve(cap)) return false;
    }
    if constexpr (kPlain) {
      T copy = e;
      if (index < m_count) std::memmove(static_cast<void*>(m_data + index + 1), m_data + index, sizeof(T) * size_t(m_count - index));
      std::memcpy(static_cast<void*>(m_data + index), &copy, sizeof(T));
    } else {
      T copy(e);
      for (int i = m_count; i > index; --i) m_data[i] = std::move(m_data[i - 1]);
      m_data[index] = std::move(copy);
    }
    ++m_count;
    return true;
  }

  // Removes the element at index, moving the later ones down one.
  void RemoveAt(int index) {
    Get(index);
    for (int i = index; i + 1 < m_count; ++i) m_data[i] = std::move(m_data[i + 1]);
    --m_count;
    ClearSlot(m_count);
  }
  // Removes the element at index by moving the last element into its place.
  void RemoveAtSwapLast(int index) {
    Get(index);
    if (index != m_count - 1) m_data[index] = std::move(m_data[m_count - 1]);
    --m_count;
    ClearSlot(m_count);
  }

  T* Get(int index) {
    if (index < 0 || index >= m_count) __builtin_trap();
    return m_data + index;
  }
  const T* Get(int index) const {
    if (index < 0 || index >= m_count) __builtin_trap();
    return m_data + index;
  }
  T& operator[](int index) { return *Get(index); }
  const T& operator[](int index) const { return *Get(index); }

  // Linear search from position 0; the position goes to pos when given.
  bool Find(const T& value, int* pos = nullptr) const {
    for (int i = 0; i < m_count; ++i) {
      if (TCArrayMatch(value, m_data[i])) {
        if (pos) *pos = i;
        return true;
      }
    }
    return false;
  }

  void Swap(int i, int j) {
    T* a = Get(i);
    T* b = Get(j);
    if (a == b) return;
    T tmp(std::move(*a));
    *a = std::move(*b);
    *b = std::move(tmp);
  }

  // Sorts the first min(n, count) elements: a quick-sort pass over ranges of 51 elements or more,
  // then one stable insertion pass.
  void Sort(int n) {
    SortBy(n, [](const T& a, const T& b) { return TCArrayCompare(a, b); });
  }
  template <class Cmp>
  void SortBy(int n, Cmp cmp) {
    if (n > m_count) n = m_count;
    if (n <= 1) return;
    QuickSort(0, n - 1, cmp);
    InsertionSort(n, cmp);
  }
  void QuickSort(int lo, int hi) {
    QuickSort(lo, hi, [](const T& a, const T& b) { return TCArrayCompare(a, b); });
  }
  void InsertionSort(int n) {
    InsertionSort(n, [](const T& a, const T& b) { return TCArrayCompare(a, b); });
  }

  template <class Cmp>
  void QuickSort(int lo, int hi, Cmp cmp) {
    while (hi - lo >= 50) {
      int r1 = tc_detail::PivotRand();
      int r2 = tc_detail::PivotRand();
      int p = lo + int((uint32_t(r1) * 32767u + uint32_t(r2)) % uint32_t(hi - lo + 1));
      Swap(lo, p);
      T pivot(m_data[lo]);
      int i = lo + 1, j = hi;
      for (;;) {
        while (i <= hi && cmp(m_data[i], pivot) < 0) ++i;
        while (j > lo && cmp(m_data[j], pivot) > 0) --j;
        if (i > j) break;
        Swap(i, j);
        ++i;
        --j;
      }
      Swap(lo, j);
      // Recurse into the smaller side, loop on the larger, so the depth stays logarithmic.
      if (j - lo < hi - j) {
        QuickSort(lo, j - 1, cmp);
        lo = j + 1;
      } else {
        QuickSort(j + 1, hi, cmp);
        hi = j - 1;
      }
    }
  }
  template <class Cmp>
  void InsertionSort(int n, Cmp cmp) {
    if (n > m_count) n = m_count;
    for (int k = 1; k < n; ++k) {
      if (!(cmp(m_data[k - 1], m_data[k]) > 0)) continue;
      T tmp(std::move(m_data[k]));
      int j = k - 1;
      while (j >= 0 && cmp(m_data[j], tmp) > 0) {
        m_data[j + 1] = std::move(m_data[j]);
        --j;
      }
      m_data[j + 1] = std::move(tmp);
    }
  }

  // Frees the block and clears the data pointer; capacity and count stay as they are (Reserve(0)
  // clears all three).
  void FreeData() {
    if (!m_data) return;
    if constexpr (kPlain) {
      std::free(m_data);
    } else {
      delete[] m_data;
    }
    m_data = nullptr;
  }

  int Count() const { return m_count; }
  UINT Capacity() const { return m_capacity; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }

  UINT m_capacity = 0;  // slots in the block
  int m_count = 0;      // slots in use (0 .. count-1)
  T* m_data = nullptr;  // no block when capacity is 0

 private:
  bool Inside(const T* p) const { return m_data && p >= m_data && p < m_data + m_capacity; }
  void ClearSlot(int i) {
    if constexpr (!kPlain) {
      if constexpr (std::is_default_constructible_v<T>) m_data[i] = T();
    }
  }
  // A new block of n slots holding copies of keep elements of src; the old block is freed.
  bool Alloc(UINT n, const T* src, int keep) {
    T* block;
    if constexpr (kPlain) {
      block = static_cast<T*>(std::malloc(sizeof(T) * size_t(n)));
      if (!block) return false;
      if (keep > 0) std::memcpy(static_cast<void*>(block), src, sizeof(T) * size_t(keep));
    } else {
      block = new (std::nothrow) T[n];
      if (!block) return false;
      if (src == m_data) {
        for (int i = 0; i < keep; ++i) block[i] = std::move(m_data[i]);  // the old block goes anyway
      } else {
        for (int i = 0; i < keep; ++i) block[i] = src[i];
      }
    }
    FreeData();
    m_data = block;
    m_capacity = n;
    return true;
  }
};
