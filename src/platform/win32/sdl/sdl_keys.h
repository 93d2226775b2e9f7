// How SDL's keys and mouse become the words of Windows key and mouse messages: virtual-key codes,
// keyboard scan codes (set 1, with the extended-key flag), the key message's lParam and the MK_
// flags of mouse messages.
#pragma once
#include <SDL.h>

#include "platform/win32/winuser.h"

namespace plat::sdlwin {

struct WinKey {
  UINT vk = 0;     // 0: a key Windows has no virtual-key code for
  UINT scan = 0;   // set-1 make code
  bool extended = false;
};

// Letters and the digit row follow the layout (the key that types "a" is 'A'); every other key
// is known by its place on the keyboard, as Windows' US codes name it. With Num Lock off the
// number pad gives the cursor keys it is marked with, as on Windows.
WinKey KeyOf(SDL_Scancode scancode, SDL_Keycode sym, bool numLock);

// WM_KEYDOWN / WM_KEYUP, or the WM_SYS* pair while Alt is held without Ctrl, for Alt itself and
// for F10 (which opens the menu on Windows).
UINT KeyMessage(bool down, UINT vk, bool alt, bool ctrl);

// lParam of a key message: repeat count 1, scan code, extended flag, Alt held (WM_SYS* only), the
// previous state (down for a repeat and for every release) and the transition (1 on release).
LPARAM KeyLParam(const WinKey& key, UINT message, bool repeat, bool alt);

// MK_ flags of a mouse message from SDL's button mask and modifier state.
WORD MouseKeys(Uint32 buttons, Uint16 mod);

}  // namespace plat::sdlwin
