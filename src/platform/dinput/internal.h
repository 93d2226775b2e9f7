// What the DirectInput layer shares with its back ends: one record per attached device with the
// state of its objects; a back end reports each change of an object through ObjectChanged.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "platform/dinput/dinput.h"

namespace plat::dinput::detail {

// Object identifiers (dwObjID / dwOfs).
constexpr DWORD kObjX = 0x100;
constexpr DWORD kObjY = 0x101;
constexpr DWORD kObjButton = 0x200;  // + button number
constexpr DWORD kObjKey = 0x300;     // + DIK code

class DeviceImpl;

struct DevRecord {
  DeviceConfig config;
  DIDEVICEINSTANCEW info{};
  long axisRawMin = -100;  // absolute axes arrive in this range and are scaled to the format's
  long axisRawMax = 100;
  std::map<DWORD, long> state;       // current value by object
  std::vector<DeviceImpl*> live;     // interfaces of this device that are alive
  std::u16string user;               // user name of the last action map set
  void* sdl = nullptr;               // the back end's handle (SDL: SDL_Joystick* or SDL_GameController*)
  bool sdlController = false;
  bool attached = true;
};

using RecordPtr = std::shared_ptr<DevRecord>;

bool IsGameDevice(DWORD type);
bool HasRelativeAxes(const DevRecord& r);
// A back end reports a new value of one object; the layer queues events on the live interfaces.
void ObjectChanged(DevRecord& r, DWORD object, long value);

// SDL back end (dinput/sdl/): opened joysticks and game controllers as device records.
bool SdlStart();                       // first user: initialises SDL's joystick subsystems
void SdlStop();                        // last user gone
std::vector<RecordPtr> SdlDevices();   // attached devices, opened
void SdlPoll(DevRecord& r);            // reads the device's state and reports changes

}  // namespace plat::dinput::detail
