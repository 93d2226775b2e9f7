// The framework's way to the language texts. Until the language table is linked in, every text is
// empty; the table's owner makes this return its entry `index` (0 to 99), empty when unset.
#include "framework/dxut_engine.h"

const WCHAR* MessageTableText(int) { return u""; }
