#include "gfx/g_dlgskin.h"

RECT DlgSkinRect(int row, int element) {
  if (row < 0 || row >= DLG_SKIN_ROWS || element < 0 || element >= DLG_SKIN_ELEMENTS) return RECT{};
  return DlgSkinRects[row * DLG_SKIN_ELEMENTS + element];
}

void G_DlgSetTextureCoords(int row, int element, const int32_t* values, int count) {
  // A kind or element outside the table changes nothing (element 12 of a kind is not the next
  // kind's first); from a valid start the numbers run on into the following rectangles.
  if (!values || count <= 0 || row < 0 || row >= DLG_SKIN_ROWS || element < 0 || element >= DLG_SKIN_ELEMENTS) return;
  // Counted in edges (four per rectangle) from the table's first edge; 64-bit so that no kind or
  // element a script passes can wrap the position back into the table.
  const int64_t edges = int64_t(DLG_SKIN_ROWS) * DLG_SKIN_ELEMENTS * 4;
  const int64_t start = (int64_t(row) * DLG_SKIN_ELEMENTS + int64_t(element)) * 4;
  for (int i = 0; i < count; ++i) {
    const int64_t at = start + i;
    if (at < 0 || at >= edges) continue;
    RECT& r = DlgSkinRects[at / 4];
    LONG* edge[4] = {&r.left, &r.top, &r.right, &r.bottom};
    *edge[at % 4] = values[i];
  }
}
