// The framework's way to the language texts: the engine's MessageTable, unless a test installed a
// lookup of its own with SetMessageTableSource.
#include "framework/dxut_engine.h"
#include "framework/message_table.h"

namespace {
MessageTableSource g_source = nullptr;
}  // namespace

void SetMessageTableSource(MessageTableSource source) { g_source = source; }

const WCHAR* MessageTableText(int index) {
  const WCHAR* text = g_source ? g_source(index) : GetMessageTable().Get(index);
  return text ? text : u"";
}
