// Input state: the key table the queue keeps, and the cursor (position, clip, display count).
#include "platform/win32/winuser.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/winuser_internal.h"

using namespace plat::wu;

namespace plat::wu {

// Bit 0x80 means down and bit 0x01 is the toggle. The toggle flips only when an up key goes down,
// so autorepeated downs leave it alone. Masking vk keeps the index inside the 256 entries. After a
// sided key changes, the generic key is rebuilt: it is down while either side is down and keeps
// its own toggle. For example, LSHIFT down, RSHIFT down, then LSHIFT up leaves VK_SHIFT down.
void SetKeyL(UINT vk, bool down) {
  BYTE* keys = S().keys;
  vk &= 0xFF;
  if (down) {
    if (!(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // the toggle flips on each new press
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= static_cast<BYTE>(~0x80);
  }
  auto both = [&](UINT generic, UINT left, UINT right) {
    if (vk == left || vk == right) {
      bool any = (keys[left] & 0x80) || (keys[right] & 0x80);
      keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | (any ? 0x80 : 0));
    }
  };
  both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  both(VK_MENU, VK_LMENU, VK_RMENU);
}

namespace {

// A key message names Shift, Ctrl and Alt without their side; the scan code and the extended-key
// flag tell it (right Shift 0x36, right Ctrl and right Alt extended). Without a scan code the
// side stays unknown and only the generic key changes.
UINT SidedKey(const MSG& m) {
  // A key message's lParam carries the scan code in bits 16–23 and the extended-key flag in bit
  // 24.
  const UINT vk = static_cast<UINT>(m.wParam) & 0xFF;
  const UINT scan = static_cast<UINT>(m.lParam >> 16) & 0xFF;
  const bool extended = (m.lParam & (LPARAM(1) << 24)) != 0;
  if (scan == 0) return vk;
  if (vk == VK_SHIFT) return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
  return vk;
}

}  // namespace

// Keeps the key table as Windows does when input messages are taken from the queue.
void TrackInputL(const MSG& m) {
  // Only key and button messages change the table; mouse moves and character messages leave it as
  // it is.
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: SetKeyL(SidedKey(m), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: SetKeyL(SidedKey(m), false); break;
    case WM_LBUTTONDOWN: SetKeyL(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKeyL(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKeyL(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKeyL(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKeyL(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKeyL(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      // The X button is named by the high word of wParam; anything but XBUTTON2 counts as
      // XBUTTON1.
      SetKeyL(GET_XBUTTON_WPARAM(m.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, m.message == WM_XBUTTONDOWN);
      break;
    default: break;
  }
}

// The cursor is kept within [left, right-1] and [top, bottom-1]. The max guards an empty clip:
// with clip {10,10,10,10} the cursor stays at 10.
void ClampCursorL() {
  State& s = S();
  s.cursor.x = std::clamp<LONG>(s.cursor.x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
  s.cursor.y = std::clamp<LONG>(s.cursor.y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
}

}  // namespace plat::wu

// ---- Keyboard state -----------------------------------------------------------------------------

SHORT GetKeyState(int vk) {
  Lock g(S().lock);
  BYTE k = S().keys[vk & 0xFF];
  // A down key sets 0xFF80, which makes the SHORT negative, and the toggle shows in bit 0. For
  // example, a table entry of 0x81 gives 0xFF81, which is -127.
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  Lock g(S().lock);
  // Only the down state is reported, in the top bit, read from the same table. It therefore
  // reflects only input messages already taken from the queue.
  return static_cast<SHORT>((S().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  Lock g(S().lock);
  // The whole table is copied, so the caller's buffer must hold at least as many bytes as it has.
  std::copy(std::begin(S().keys), std::end(S().keys), state);
  return TRUE;
}

// ---- Cursor -------------------------------------------------------------------------------------

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  // On screen the pointer is where the user put it, also outside our windows.
  POINT real;
  // When a back end can read the real pointer, its position replaces the stored one without being
  // clamped to the clip.
  if (NativeWindows* n = NativeL(); n && n->CursorPos(&real)) S().cursor = real;
  *pt = S().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Lock g(S().lock);
  S().cursor = POINT{x, y};
  ClampCursorL();
  // The back end is warped to the position after clamping, not to the raw x and y.
  if (NativeWindows* n = NativeL()) n->WarpCursor(S().cursor);
  return TRUE;
}

namespace {

// Moves a point by the window's client origin: +1 from client to screen, -1 back.
BOOL ShiftByClientOrigin(HWND hwnd, LPPOINT pt, LONG sign) {
  // A missing window fails with ERROR_INVALID_WINDOW_HANDLE and a null point with
  // ERROR_INVALID_PARAMETER. The desktop leaves the point unchanged. For example, with a client
  // origin of (100, 50), the client point (5, 5) becomes the screen point (105, 55).
  Lock g(S().lock);
  Window* w = FindL(hwnd);
  if (!w || !pt) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->desktop) return TRUE;
  POINT o = ClientOriginL(w);
  pt->x += sign * o.x;
  pt->y += sign * o.y;
  return TRUE;
}

}  // namespace

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, -1); }

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, 1); }

BOOL ClipCursor(const RECT* rect) {
  Lock g(S().lock);
  State& s = S();
  RECT desk{0, 0, s.screen.cx, s.screen.cy};
  if (!rect) {
    s.clip = desk;
  } else {
    // The rectangle is cut to the desktop, and a rectangle entirely off the desktop collapses to
    // zero width or height. For example, left -50 and right -10 become left 0 and right -10, and
    // then right is raised to 0.
    RECT r{std::max(rect->left, desk.left), std::max(rect->top, desk.top), std::min(rect->right, desk.right),
           std::min(rect->bottom, desk.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    s.clip = r;
  }
  ClampCursorL();
  if (NativeWindows* n = NativeL()) {
    // A clip that covers the whole desktop is passed on as nullptr, which leaves the pointer free.
    const bool whole = s.clip.left <= desk.left && s.clip.top <= desk.top && s.clip.right >= desk.right &&
                       s.clip.bottom >= desk.bottom;
    n->ClipCursor(whole ? nullptr : &s.clip);
  }
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  *rect = S().clip;
  return TRUE;
}

int ShowCursor(BOOL show) {
  Lock g(S().lock);
  // This is a count, not a flag: two hides need two shows. The new count is returned.
  S().showCount += show ? 1 : -1;
  MirrorCursorL();
  return S().showCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Lock g(S().lock);
  HCURSOR old = S().cursorHandle;
  S().cursorHandle = cursor;
  // cursorHandleSet records that SetCursor has been called at all, even with nullptr.
  S().cursorHandleSet = true;
  MirrorCursorL();
  return old;
}

HCURSOR GetCursor() {
  Lock g(S().lock);
  return S().cursorHandle;
}

// ---- Test configuration -------------------------------------------------------------------------

namespace plat {

// The scan code is always 0, so SidedKey leaves Shift, Ctrl and Alt on their generic keys. The low
// word holds a repeat count of 1, and the KF_ flags are shifted into the high word. wasDown is
// read before posting, so a second down is marked as a repeat, and an up always carries the
// previous-state flag. Alt, VK_MENU or VK_F10 produce the SYS messages.
BOOL PostKey(HWND hwnd, UINT vk, bool down, bool alt) {
  bool wasDown;
  {
    Lock g(S().lock);
    wasDown = (S().keys[vk & 0xFF] & 0x80) != 0;
  }
  UINT scan = 0;
  DWORD lp = 1u | (scan << 16);
  if (alt) lp |= static_cast<DWORD>(KF_ALTDOWN) << 16;
  if (down && wasDown) lp |= static_cast<DWORD>(KF_REPEAT) << 16;
  if (!down) lp |= (static_cast<DWORD>(KF_REPEAT) | KF_UP) << 16;
  UINT msg = alt || vk == VK_MENU || vk == VK_F10 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  return PostMessageW(hwnd, msg, vk, static_cast<LPARAM>(lp));
}

BOOL PostMouse(HWND hwnd, UINT msg, int x, int y, int wheel) {
  POINT screen{x, y};
  if (!ClientToScreen(hwnd, &screen)) return FALSE;
  // The cursor moves to the event's screen point, clamped by the clip, so position reads agree
  // with the message.
  SetCursorPos(screen.x, screen.y);
  // The button and modifier flags come from the key table, so input that was posted but not yet
  // taken from the queue does not show.
  WORD keys = 0;
  {
    Lock g(S().lock);
    const BYTE* k = S().keys;
    if (k[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
    if (k[VK_XBUTTON1] & 0x80) keys |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) keys |= MK_XBUTTON2;
  }
  // The button of this message is part of the state it reports.
  switch (msg) {
    // The message's own button is forced in or out of the flags, whatever the table says.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: keys |= MK_LBUTTON; break;
    case WM_LBUTTONUP: keys &= static_cast<WORD>(~MK_LBUTTON); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: keys |= MK_RBUTTON; break;
    case WM_RBUTTONUP: keys &= static_cast<WORD>(~MK_RBUTTON); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: keys |= MK_MBUTTON; break;
    case WM_MBUTTONUP: keys &= static_cast<WORD>(~MK_MBUTTON); break;
    default: break;
  }
  if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) {
    POINT p;
    GetCursorPos(&p);
    // For wheel messages the high word of wParam is the signed delta (wheel -120 becomes 0xFF88),
    // and lParam is the screen position, not the client x and y.
    return PostMessageW(hwnd, msg, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(wheel))), MAKELPARAM(p.x, p.y));
  }
  WPARAM wp = keys;
  // For X-button messages the wheel argument picks the button: 2 gives XBUTTON2, and any other
  // value gives XBUTTON1.
  if (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP || msg == WM_XBUTTONDBLCLK)
    wp = MAKEWPARAM(keys, wheel == 2 ? XBUTTON2 : XBUTTON1);
  return PostMessageW(hwnd, msg, wp, MAKELPARAM(x, y));
}

int CursorShowCount() {
  Lock g(S().lock);
  return S().showCount;
}

}  // namespace plat
