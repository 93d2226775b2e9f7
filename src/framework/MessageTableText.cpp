// The framework's way to the language texts. Whoever owns the language table installs its lookup
// with SetMessageTableSource; until then every text is empty.
#include "framework/dxut_engine.h"

namespace {
MessageTableSource g_source = nullptr;
}  // namespace

void SetMessageTableSource(MessageTableSource source) { g_source = source; }

const WCHAR* MessageTableText(int index) {
  const WCHAR* text = g_source ? g_source(index) : nullptr;
  return text ? text : u"";
}
