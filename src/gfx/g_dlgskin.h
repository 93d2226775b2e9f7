// The scripts' side of the GUI skin: the rectangles of the skin table (DlgSkinRects, read by the
// framework's dialogs when they set up their default elements) rewritten by _Gfx.DlgSetTextureCoords.
#pragma once
#include <cstdint>

#include "platform/dxut/dxut_gui.h"

// Rows by control (not the framework's control-type codes).
constexpr int DLG_SKIN_STATIC = 0, DLG_SKIN_BUTTON = 2, DLG_SKIN_CHECKBOX = 3, DLG_SKIN_RADIO = 4,
              DLG_SKIN_COMBO = 5, DLG_SKIN_SLIDER = 6, DLG_SKIN_SCROLLBAR = 7, DLG_SKIN_EDIT = 8,
              DLG_SKIN_IMEEDIT = 9, DLG_SKIN_LISTBOX = 10;

// The rectangle of a row and element; a zero rectangle outside the table.
RECT DlgSkinRect(int row, int element);
// Writes `count` numbers one after another from the left edge of entry row x 12 + element on,
// running into the following entries; numbers that fall outside the table are dropped.
void G_DlgSetTextureCoords(int row, int element, const int32_t* values, int count);
