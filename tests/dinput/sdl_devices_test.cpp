// DirectInput over SDL: a virtual game controller is enumerated as a game device, mapped by the
// genre's semantics and read through buffered data.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/dinput/dinput.h"

namespace {

namespace di = plat::dinput;

struct Found {
  std::vector<IDirectInputDevice8W*> devices;
  std::vector<DIDEVICEINSTANCEW> infos;
};

// Keeps only devices that enumeration flags with DIEDBS_MAPPEDPRI1. Each kept device is given an
// AddRef so it stays valid after enumeration, and each test releases the device it keeps.
BOOL Collect(LPCDIDEVICEINSTANCEW info, LPDIRECTINPUTDEVICE8W device, DWORD flags, DWORD, LPVOID ref) {
  auto* f = static_cast<Found*>(ref);
  if (!(flags & DIEDBS_MAPPEDPRI1)) return DIENUM_CONTINUE;
  device->AddRef();
  f->devices.push_back(device);
  f->infos.push_back(*info);
  return DIENUM_CONTINUE;
}

TEST(SdlDevices, AVirtualControllerPlaysThroughActionMaps) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // The virtual controller has 6 axes, 15 buttons and no hats.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr);

  // The SDL backend is chosen before the interface is created, so that enumeration can see the
  // virtual controller.
  di::SetBackend(di::Backend::Sdl);
  IDirectInput8W* input = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&input),
                               nullptr),
            DI_OK);
  // Buffered events carry each action's first field (1, 2, 7, 9 or 3) as uAppData, which the
  // checks below use to tell events apart.
  DIACTIONW actions[] = {{1, 0x21008201, 0, u"lr", {}, 0, 0},
                         {2, 0x21010202, 0, u"ud", {}, 0, 0},
                         {7, 0x21000403, 0, u"fire", {}, 0, 0},
                         {9, 0x210004FD, 0, u"menu", {}, 0, 0},
                         {3, 0x810004CB, 0, u"key", {}, 0, 0}};
  DIACTIONFORMATW format{};
  format.dwSize = sizeof format;
  format.dwActionSize = sizeof(DIACTIONW);
  format.dwNumActions = 5;
  format.rgoAction = actions;
  // A 16-event buffer, and axes scaled to -100..100, so full deflection at 32767 reads 100.
  format.dwBufferSize = 16;
  format.lAxisMin = -100;
  format.lAxisMax = 100;
  Found found;
  ASSERT_EQ(input->EnumDevicesBySemantics(nullptr, &format, Collect, &found, 0), DI_OK);
  ASSERT_EQ(found.devices.size(), 1u);
  const BYTE type = GET_DIDEVICE_TYPE(found.infos[0].dwDevType);
  EXPECT_TRUE(type == DI8DEVTYPE_GAMEPAD || type == DI8DEVTYPE_JOYSTICK);
  IDirectInputDevice8W* pad = found.devices[0];
  ASSERT_EQ(pad->BuildActionMap(&format, u"p1", 0), DI_OK);
  // BuildActionMap writes each action's dwHow, so the fifth entry can be checked after the call.
  EXPECT_EQ(actions[4].dwHow, DWORD(DIAH_UNMAPPED));  // a keyboard action has no place on a pad
  ASSERT_EQ(pad->SetActionMap(&format, u"p1", 0), DI_OK);
  ASSERT_EQ(pad->Acquire(), DI_OK);

  SDL_JoystickSetVirtualAxis(stick, 0, 32767);
  SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED);
  // Poll takes in the virtual state set just before it, which is what puts the axis and button
  // events in the buffer.
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIDEVICEOBJECTDATA data[8];
  DWORD n = 8;
  ASSERT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
  bool sawAxis = false, sawFire = false;
  for (DWORD i = 0; i < n; ++i) {
    if (data[i].uAppData == 1) sawAxis = LONG(data[i].dwData) == 100;
    // A pressed button reads as 0x80, a released one as 0.
    if (data[i].uAppData == 7) sawFire = data[i].dwData == 0x80;
  }
  EXPECT_TRUE(sawAxis);
  EXPECT_TRUE(sawFire);

  SDL_JoystickSetVirtualButton(stick, 0, SDL_RELEASED);
  pad->Poll();
  n = 8;
  ASSERT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
  // Only the button changed, so the axis, still at full deflection, adds no event.
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(data[0].uAppData, 7u);
  EXPECT_EQ(data[0].dwData, 0u);

  pad->Release();
  input->Release();
  // Zero live objects shows that every reference was released, including the AddRef made in
  // Collect.
  EXPECT_EQ(di::LiveObjects(), 0);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// Uses a device added through DeviceConfig, with di::Input feeding its buttons in place of
// hardware.
TEST(NullDevices, BuffersHoldSixteenEventsAndReadOnlyWhileAcquired) {
  di::DeviceConfig c;
  c.type = DI8DEVTYPE_GAMEPAD;
  di::AddDevice(c);
  IDirectInput8W* input = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&input),
                               nullptr),
            DI_OK);
  DIACTIONW actions[] = {{7, 0x21000403, 0, u"fire", {}, 0, 0}};
  DIACTIONFORMATW format{};
  format.dwSize = sizeof format;
  format.dwActionSize = sizeof(DIACTIONW);
  format.dwNumActions = 1;
  format.rgoAction = actions;
  format.dwBufferSize = 16;
  Found found;
  input->EnumDevicesBySemantics(nullptr, &format, Collect, &found, 0);
  ASSERT_EQ(found.devices.size(), 1u);
  IDirectInputDevice8W* pad = found.devices[0];
  pad->BuildActionMap(&format, nullptr, 0);
  pad->SetActionMap(&format, nullptr, DIDSAM_NOUSER);
  // 20 alternating presses and releases are more than the 16-event buffer holds.
  for (int i = 0; i < 20; ++i) di::Input(0, "b0", i % 2 == 0 ? 1 : 0);
  DIDEVICEOBJECTDATA data[32];
  DWORD n = 32;
  // Reading before Acquire fails even though events are waiting.
  EXPECT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DIERR_NOTACQUIRED);
  pad->Acquire();
  // Only 16 events are returned, with DI_BUFFEROVERFLOW; the returned values alternate, beginning
  // with a press.
  EXPECT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_BUFFEROVERFLOW);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(data[0].dwData, 0x80u);
  EXPECT_EQ(data[1].dwData, 0u);
  // A size smaller than DIDEVICEOBJECTDATA is rejected.
  EXPECT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA) - 4, data, &n, 0), DIERR_INVALIDPARAM);
  // Input returns false for a button number beyond the pad's, for a key on a pad, and for a device
  // index with no device.
  EXPECT_FALSE(di::Input(0, "b99", 1));
  EXPECT_FALSE(di::Input(0, "k30", 1));  // a pad has no keys
  EXPECT_FALSE(di::Input(5, "b0", 1));
  pad->Release();
  input->Release();
  EXPECT_EQ(di::LiveObjects(), 0);
}

}  // namespace
