// Helpers shared by the dialog and the controls.
#pragma once
#include "platform/dxut/dxut_gui.h"

namespace dxutgui {

// The Shift and Ctrl keys: down when the window system says so, or when the last key message a
// dialog saw for them was a press (messages handed to dialogs straight, without the queue).
void TrackModifiers(UINT uMsg, WPARAM wParam);
bool ShiftDown();
bool ControlDown();

bool InRect(const RECT& r, POINT pt);
RECT Offset(RECT r, int dx, int dy);
// Grows the rectangle by dx on the left and right and dy on the top and bottom (negative shrinks).
RECT Inflate(RECT r, int dx, int dy);
inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace dxutgui
