#include "app/shell/gui_turn.h"

#include "base/engine_host.h"
#include "gfx/gs_dxdlg.h"
#include "platform/journal.h"
#include "app/input/Input_dx.h"
#include "platform/win32/windows_lite.h"

namespace {

// The system pointer as the last turn read it; none before the first reading.
POINT g_lastSystemCursor = {-1, -1};
bool g_systemCursorRead = false;

// The last mouse move the dialogs got, and the container's change count then.
struct LastMove {
  bool sent = false;
  int x = 0, y = 0;
  unsigned changes = 0;
} g_lastMove;

void SendToGui(UINT msg) {
  G_CDxDlgContainer& c = g_dlgContainer;
  const int x = int(c.CursorX()), y = int(c.CursorY());
  bool handled = false;
  c.MsgProc(nullptr, msg, 0, MAKELPARAM(x, y), &handled);
  if (msg == WM_MOUSEMOVE) g_lastMove = LastMove{true, x, y, c.Changes()};
}

// A mouse move where the last one went, with nothing changed in the dialogs since, would change
// nothing: the turn leaves it out.
bool MoveChangesSomething() {
  const G_CDxDlgContainer& c = g_dlgContainer;
  return !g_lastMove.sent || g_lastMove.x != int(c.CursorX()) || g_lastMove.y != int(c.CursorY()) ||
         g_lastMove.changes != c.Changes();
}

void SendEdge(int edge) {
  if (edge == 1) SendToGui(WM_LBUTTONDOWN);
  else if (edge == 2) SendToGui(WM_LBUTTONUP);
}

bool SystemCursor(POINT* pt) {
  if (!GetCursorPos(pt)) return false;
  ScreenToClient(g_focus_hwnd, pt);
  return true;
}

}  // namespace

void APP_GuiCursorTurn() {
  G_CDxDlgContainer& c = g_dlgContainer;
  // The pointer moves a shown cursor only when it moved itself: its first reading, where it rests
  // (off screen, where no one moves it, somewhere outside the window), is no move, so a cursor the
  // script placed stays where it was put until the player moves the mouse.
  POINT pt{};
  const bool pointer = SystemCursor(&pt);
  const bool pointerMoved =
      pointer && g_systemCursorRead && (pt.x != g_lastSystemCursor.x || pt.y != g_lastSystemCursor.y);
  if (pointer) {
    g_lastSystemCursor = pt;
    g_systemCursorRead = true;
  }
  bool pointerFollowed = false;
  for (int p = 0; p < APP_PLAYERS; ++p) {
    // With the cursor hidden only player 0 moves it; the others' moves are only journaled.
    if (p != 0 && !c.CursorShown() && !plat::JournalEnabled()) continue;
    float dx = 0.0f, dy = 0.0f;
    const bool moved = APP_PlayerCursorMove(p, &dx, &dy);
    if (moved) plat::Journal("gui:CursorMove %d %g %g", p, dx, dy);
    if (c.CursorShown()) {
      if (moved) {
        c.CursorMove(dx, dy);
        SendToGui(WM_MOUSEMOVE);
      } else if (g_input.system_cursor && pointerMoved && !pointerFollowed) {
        pointerFollowed = true;
        c.CursorSetPos(float(pt.x), float(pt.y));
        SendToGui(WM_MOUSEMOVE);
      }
    } else if (p == 0 && pointer) {
      c.CursorSetPos(float(pt.x), float(pt.y));
      if (MoveChangesSomething()) SendToGui(WM_MOUSEMOVE);
    }
  }
  const bool held = APP_GuiButtonHeld();
  if (held) plat::Journal("gui:CursorHeld");
  SendEdge(c.CursorButtons(held ? 1 : 0, 0));
  // Pressed and let go since the last turn: the dialogs get the release at once, after the press.
  if (held && !APP_GuiButtonStillDown()) SendEdge(c.CursorButtons(0, 0));
}
