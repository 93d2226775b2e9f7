/*
 * Keeps message texts by index: Set writes or clears only entries below kSettable, while Get reads
 * any below kCount and gives an empty string outside.
 */
#include "framework/message_table.h"

bool MessageTable::Set(int index, const WCHAR* text) {
  if (index < 0 || index >= kSettable) return false;
  if (!text || !*text) {
    m_text[index].Free();
    return true;
  }
  m_text[index].Set(text);
  return true;
}

const WCHAR* MessageTable::Get(int index) const {
  if (index < 0 || index >= kCount) return u"";
  return m_text[index].c_str();
}

MessageTable& GetMessageTable() {
  static MessageTable* table = new MessageTable;
  return *table;
}
