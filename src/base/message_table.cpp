#include "base/message_table.h"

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

// The framework's way to the language texts: the engine's MessageTable, unless a test installed a
// lookup of its own with SetMessageTableSource.
namespace {
MessageTableSource g_source = nullptr;
}  // namespace

void SetMessageTableSource(MessageTableSource source) { g_source = source; }

const WCHAR* MessageTableText(int index) {
  const WCHAR* text = g_source ? g_source(index) : GetMessageTable().Get(index);
  return text ? text : u"";
}
