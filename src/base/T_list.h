// The doubly linked list. Each node is one heap allocation holding a copy of the value. A walk
// (GetHead, then GetNext until none) may remove the element it just returned, with RemoveCurrent or
// with Remove of its address: both move a cursor that sits on the removed node to the next node.
#pragma once
#include <new>

#include "base/dbg_console.h"

template <class V>
class TCList {
 public:
  struct Node {
    Node* prev;
    Node* next;
    V value;
  };

  TCList() = default;
  TCList(const TCList&) = delete;
  TCList& operator=(const TCList&) = delete;
  virtual ~TCList() { DeleteNodes(); }

  // Appends a copy of the value; the cursor goes to the new node when there was none.
  bool AddTail(const V& value) {
    Node* n = new (std::nothrow) Node{m_last, nullptr, value};
    if (!n) return false;
    Link(n);
    if (!m_cursor) m_cursor = n;
    return true;
  }
  // Appends a default-constructed value and returns its address; the cursor is left alone.
  V* AddNew() {
    Node* n = new (std::nothrow) Node{m_last, nullptr, V()};
    if (!n) return nullptr;
    Link(n);
    return &n->value;
  }

  // The first value, the cursor on the second node.
  V* GetHead() {
    if (!m_first) {
      m_cursor = nullptr;
      return nullptr;
    }
    m_cursor = m_first->next;
    return &m_first->value;
  }
  // The cursor's value, the cursor moved on; none at the end.
  V* GetNext() {
    Node* n = m_cursor;
    if (!n) return nullptr;
    m_cursor = n->next;
    return &n->value;
  }
  // The last value, the cursor past it (so a walk ends there).
  V* GetTail() {
    m_cursor = nullptr;
    return m_last ? &m_last->value : nullptr;
  }

  // Removes the node holding the value at this address (identity, not equality).
  bool Remove(const V* value) {
    for (Node* n = m_first; n; n = n->next) {
      if (&n->value == value) {
        Unlink(n);
        return true;
      }
    }
    S_ConsolePrintfE("2TCList<T>::Remove()#####################################hmmm\n");
    return false;
  }
  // Removes the node holding a value this list holds, found from the value's address without a walk
  // (for owners that keep the addresses the list gave them, such as the maps' indices). False for
  // none. The address must be one this list handed out and still holds.
  bool RemoveOwned(const V* value) {
    if (!value || !m_first) return false;
    // Every node puts its value at the same distance from its start.
    const auto shift = reinterpret_cast<const char*>(&m_first->value) - reinterpret_cast<const char*>(m_first);
    Unlink(reinterpret_cast<Node*>(const_cast<char*>(reinterpret_cast<const char*>(value)) - shift));
    return true;
  }
  // Removes the element the walk returned last: the node before the cursor, or the last node when
  // the cursor is at the end.
  bool RemoveCurrent() {
    Node* n = m_cursor ? m_cursor->prev : (m_last ? m_last : m_first);
    if (!n) {
      S_ConsolePrintfE("3TCList<T>::Remove()#####################################hmmm\n");
      return false;
    }
    Unlink(n);
    return true;
  }

  void Clear() {
    DeleteNodes();
    m_first = m_last = m_cursor = nullptr;
    m_count = 0;
  }

  int GetCount() const { return m_count; }
  int Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 private:
  void Link(Node* n) {
    if (m_last) {
      m_last->next = n;
    } else {
      m_first = n;
    }
    m_last = n;
    ++m_count;
  }
  void Unlink(Node* n) {
    if (m_cursor == n) m_cursor = n->next;
    if (n->prev) {
      n->prev->next = n->next;
    } else {
      m_first = n->next;
    }
    if (n->next) {
      n->next->prev = n->prev;
    } else {
      m_last = n->prev;
    }
    --m_count;
    delete n;
  }
  void DeleteNodes() {
    Node* n = m_first;
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }

  Node* m_first = nullptr;
  Node* m_last = nullptr;
  Node* m_cursor = nullptr;
  int m_count = 0;
};
