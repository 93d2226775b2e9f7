// What the DirectInput layer shares with its back ends: one record per attached device with the
// state of its objects, and the back end's seam (a source of devices, chosen once per DirectInput
// object, and its handle on each opened device); a back end reports each change of an object
// through ObjectChanged.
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
struct DevRecord;

// A back end's side of one opened device. Poll reads the device's state and reports each change
// through ObjectChanged, or marks the record detached when the device is gone; Attached says
// whether the device is still there. Destroying the handle closes the device.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  virtual void Poll(DevRecord& r) = 0;
  virtual bool Attached() const = 0;
};

struct DevRecord {
  DeviceConfig config;
  DIDEVICEINSTANCEW info{};
  long axisRawMin = -100;  // absolute axes arrive in this range and are scaled to the format's
  long axisRawMax = 100;
  std::map<DWORD, long> state;       // current value by object
  std::vector<DeviceImpl*> live;     // interfaces of this device that are alive
  std::u16string user;               // user name of the last action map set
  std::unique_ptr<DeviceHandle> device;  // the back end's open device; none for a configured one
  bool attached = true;
};

using RecordPtr = std::shared_ptr<DevRecord>;

bool IsGameDevice(DWORD type);
bool HasRelativeAxes(const DevRecord& r);
// A back end reports a new value of one object; the layer queues events on the live interfaces.
void ObjectChanged(DevRecord& r, DWORD object, long value);

// Where a DirectInput object's devices come from, made when the object is made and destroyed with
// it. Devices lists the attached devices, opened (a record stays the same object while its device
// stays attached); HasConfigureDialog says whether ConfigureDevices shows a dialog whose answer
// changes the mapping (without one, the mapping stays as it is). The null source lists the devices
// a test configured; the SDL source every joystick and game controller SDL sees.
class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  virtual std::vector<RecordPtr> Devices() = 0;
  virtual bool HasConfigureDialog() const = 0;
};

// The SDL source (dinput/sdl/): the first one initialises SDL's joystick subsystems and the last one
// gone closes its devices and quits them. None when the subsystems cannot start.
std::unique_ptr<DeviceSource> MakeSdlSource();

}  // namespace plat::dinput::detail
