// Input events from devices: raw-input packets for several mice and DirectInput device data for a
// pad, a keyboard and a mouse, in any order and with any values, through the engine's readers and
// the per-turn update.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dinput/dinput.h"
#include "app/input/Input_dx.h"
#include "app/input/raw_mice.h"
#include "platform/win32/rawinput.h"
#include "platform/win32/winuser.h"

namespace {

HANDLE g_mice[3];

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int i = 0; i < 3; ++i) g_mice[i] = plat::rawinput::AddDevice(RIM_TYPEMOUSE, "mouse" + std::to_string(i));
  InitRawMice();
  plat::dinput::DeviceConfig pad, keys, mouse;
  keys.type = DI8DEVTYPE_KEYBOARD;
  mouse.type = DI8DEVTYPE_MOUSE;
  mouse.buttons = 3;
  plat::dinput::AddDevice(pad);
  plat::dinput::AddDevice(keys);
  plat::dinput::AddDevice(mouse);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  // Each input meets a fresh user with its DirectInput objects just made, and they are released at
  // its end: no input inherits another's state, and nothing the target made is left to the exit.
  g_input = APP_CInputUser();
  g_input.CreateInputObjects();
  g_input.di_mode = 1;
  static const char* kObjects[] = {"x", "y", "b0", "b1", "b2", "b7", "k0xCB", "k0xCD", "k0x2C", "k0x1C"};
  g_input.player_count = 1 + (size ? data[0] % 4 : 0);
  g_input.menu_mode = size > 1 ? data[1] & 1 : 0;
  for (size_t i = 2; i + 12 <= size; i += 12) {
    const uint8_t* p = data + i;
    if (p[0] & 1) {
      int16_t x, y, wheel;
      std::memcpy(&x, p + 4, 2);
      std::memcpy(&y, p + 6, 2);
      std::memcpy(&wheel, p + 8, 2);
      plat::rawinput::Inject(nullptr, g_mice[p[1] % 3], p[2], uint16_t(p[3] | p[10] << 8), wheel, x, y);
      MSG msg{};
      while (PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
        OnRawInput(reinterpret_cast<HRAWINPUT>(msg.lParam));
    } else {
      int32_t value;
      std::memcpy(&value, p + 4, 4);
      plat::dinput::Input(p[1] % 3, kObjects[p[2] % 10], value);
    }
    if (p[11] & 1) {
      g_input.Update();
      RawMiceClearMotion();
    }
  }
  g_input.Update();
  g_input.ReleaseInputObjects();
  return 0;
}
