// The texts that the engine itself shows (framework error boxes, the video-settings dialog, the
// DirectInput action names). All are empty until a language file sets them, so that every text the
// player sees can be translated.
#pragma once
#include "base/T_string.h"
#include "platform/win32/win_types.h"

class MessageTable {
 public:
  static constexpr int kCount = 100;
  // Entries a language file may set; the rest stay empty.
  static constexpr int kSettable = 86;
  // Users: 0-11 the framework's error box, 15-64 the video-settings dialog, 70-85 the DirectInput
  // action names.

  // Sets entry index to a copy of the text (null or empty: the entry becomes empty); false for an
  // index outside 0 to 85.
  bool Set(int index, const WCHAR* text);
  // Entry index, u"" when empty or outside the table.
  const WCHAR* Get(int index) const;

 private:
  TCStringW m_text[kCount];
};

// The process-wide table: built on first use and never destroyed, so no string of it goes back to
// the string pool after the pool's release at shutdown.
MessageTable& GetMessageTable();

// Text `index` of the language table (the MessageTable), empty when unset; a lookup installed
// with SetMessageTableSource (tests) takes the table's place, null restores it.
const WCHAR* MessageTableText(int index);
typedef const WCHAR* (*MessageTableSource)(int index);
void SetMessageTableSource(MessageTableSource source);
