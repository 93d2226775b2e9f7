// SDL's keys in the words of Windows key messages.
#include <gtest/gtest.h>

#include "platform/win32/sdl/sdl_keys.h"

namespace {

using namespace plat::sdlwin;

// Each row gives an SDL scancode and keycode and the Windows virtual key, scan code and extended
// flag expected back. The scan code always comes from the key's place. A Latin letter takes its
// virtual key from the letter it types, so the S key typing 'o' gives 'O' with scan 0x1F. A
// digit-row key typing '&' or a non-Latin letter falls back to the key's place.
TEST(SdlKeys, KeysGetTheVirtualKeyAndScanCodeWindowsGivesThem) {
  struct Case {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    // With Num Lock off, pad keys turn into navigation keys with the same scan code, so pad 1
    // gives VK_END and the pad point gives VK_DELETE.
    bool numLock;
    UINT vk;
    UINT scan;
    // Marks keys that share a scan code with another key, such as right Ctrl against left Ctrl
    // (0x1D), or the arrows and pad Enter; right Shift has a scan code of its own and stays
    // unmarked.
    bool extended;
  };
  const Case cases[] = {
      {"letter", SDL_SCANCODE_A, 'a', true, 'A', 0x1E, false},
      {"letter of another layout (the key that types o)", SDL_SCANCODE_S, 'o', true, 'O', 0x1F, false},
      {"digit row with a layout that types & there", SDL_SCANCODE_1, '&', true, '1', 0x02, false},
      {"non-Latin letter keeps its place", SDL_SCANCODE_Q, 0x439, true, 'Q', 0x10, false},
      {"right Ctrl is the extended Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, true, VK_CONTROL, 0x1D, true},
      {"right Shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, VK_SHIFT, 0x36, false},
      {"left Alt", SDL_SCANCODE_LALT, SDLK_LALT, true, VK_MENU, 0x38, false},
      {"arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, true, VK_LEFT, 0x4B, true},
      {"pad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, VK_RETURN, 0x1C, true},
      {"pad digit with Num Lock", SDL_SCANCODE_KP_1, SDLK_KP_1, true, VK_NUMPAD1, 0x4F, false},
      {"pad digit without Num Lock", SDL_SCANCODE_KP_1, SDLK_KP_1, false, VK_END, 0x4F, false},
      {"pad point without Num Lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, VK_DELETE, 0x53, false},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, true, VK_F10, 0x44, false},
      {"OEM key", SDL_SCANCODE_SEMICOLON, ';', true, VK_OEM_1, 0x27, false},
      {"no Windows key", SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, true, 0, 0, false},
  };
  // A key with no Windows counterpart, such as audio play, must give all zeros. Each failure
  // carries its row's label.
  for (const Case& c : cases) {
    WinKey k = KeyOf(c.scancode, c.sym, c.numLock);
    EXPECT_EQ(k.vk, c.vk) << c.what;
    EXPECT_EQ(k.scan, c.scan) << c.what;
    EXPECT_EQ(k.extended, c.extended) << c.what;
  }
}

// KeyMessage takes down, virtual key, Alt and Ctrl. Alt alone turns a key into a system message,
// but Alt with Ctrl is AltGr and stays plain. Alt's own key and F10 are system keys even with no
// Alt flag, as Windows sends them.
TEST(SdlKeys, AltMakesSystemKeysUnlessCtrlMakesItAltGr) {
  EXPECT_EQ(KeyMessage(true, 'A', false, false), UINT(WM_KEYDOWN));
  EXPECT_EQ(KeyMessage(false, 'A', false, false), UINT(WM_KEYUP));
  EXPECT_EQ(KeyMessage(true, 'A', true, false), UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(KeyMessage(true, 'A', true, true), UINT(WM_KEYDOWN));
  EXPECT_EQ(KeyMessage(false, VK_MENU, false, false), UINT(WM_SYSKEYUP));  // Alt itself, released
  EXPECT_EQ(KeyMessage(true, VK_F10, false, false), UINT(WM_SYSKEYDOWN));
}

// The expected lParams follow the Windows layout: repeat count 1 in the low word, scan code in
// bits 16 to 23, extended in bit 24, Alt context in bit 29, previous state in bit 30 and release
// in bit 31. For example, a release sets bits 30 and 31 to give 0xC01E0001, and right Ctrl sets
// bit 24 to give 0x011D0001.
TEST(SdlKeys, LParamCarriesScanCodeExtensionAltAndTransitions) {
  const WinKey a{'A', 0x1E, false};
  const WinKey rctrl{VK_CONTROL, 0x1D, true};
  EXPECT_EQ(KeyLParam(a, WM_KEYDOWN, false, false), LPARAM(0x001E0001));
  EXPECT_EQ(KeyLParam(a, WM_KEYDOWN, true, false), LPARAM(0x401E0001));
  EXPECT_EQ(KeyLParam(a, WM_KEYUP, false, false), LPARAM(0xC01E0001u));
  EXPECT_EQ(KeyLParam(a, WM_SYSKEYDOWN, false, true), LPARAM(0x201E0001));
  EXPECT_EQ(KeyLParam(a, WM_KEYDOWN, false, true), LPARAM(0x001E0001));  // AltGr: no context bit
  EXPECT_EQ(KeyLParam(rctrl, WM_KEYDOWN, false, false), LPARAM(0x011D0001));
}

// Button masks map to their MK_ flags, and Shift or Ctrl on either side adds MK_SHIFT or
// MK_CONTROL. Alt has no mouse flag, so Alt alone with no buttons gives 0.
TEST(SdlKeys, MouseFlagsFollowButtonsAndModifiers) {
  EXPECT_EQ(MouseKeys(SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK, KMOD_LSHIFT), WORD(MK_LBUTTON | MK_XBUTTON2 | MK_SHIFT));
  EXPECT_EQ(MouseKeys(SDL_BUTTON_RMASK | SDL_BUTTON_MMASK, KMOD_RCTRL), WORD(MK_RBUTTON | MK_MBUTTON | MK_CONTROL));
  EXPECT_EQ(MouseKeys(0, KMOD_ALT), WORD(0));
}

}  // namespace
