// Raw-input mice. The raw-input functions are looked up in "user32.dll" at run time; every failure
// is written to the standard error stream and leaves no mice.
#include "app/input/raw_mice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/rawinput.h"
#include "platform/win32/shell.h"

namespace {

typedef BOOL (*RegisterFn)(PCRAWINPUTDEVICE, UINT, UINT);
typedef UINT (*DeviceListFn)(PRAWINPUTDEVICELIST, UINT*, UINT);
typedef UINT (*DeviceInfoFn)(HANDLE, UINT, LPVOID, UINT*);
typedef UINT (*InputDataFn)(HRAWINPUT, UINT, LPVOID, UINT*, UINT);

// The function pointers are set before the device scan, while the records, counts and initialised
// flag change only when a set-up completes.
struct RawState {
  RegisterFn registerDevices = nullptr;
  DeviceListFn deviceList = nullptr;
  DeviceInfoFn deviceInfo = nullptr;
  InputDataFn inputData = nullptr;
  std::vector<RAWMOUSE_RECORD_s> records;
  bool recordsExist = false;
  int mice = 0;
  bool initialised = false;
};

// One shared state for the whole program, created on first use.
RawState& R() {
  static RawState s;
  return s;
}

// The remote-desktop mouse is not a mouse someone at the machine holds.
constexpr char kRdpMouse[] = "\\??\\Root#RDP_MOU#0000#";

// Returns 0, so a caller can return the failure as its mouse count or read result.
int Fail(const char* message) {
  std::fputs(message, stderr);
  return 0;
}

// The device's name, or false with the message of the step that failed.
bool DeviceName(HANDLE device, std::string* name, const char* sizeError, const char* allocError,
                const char* nameError) {
  RawState& s = R();
  UINT size = 0;
  // The first query, with no buffer, only asks for the name's size and must return 0.
  if (s.deviceInfo(device, RIDI_DEVICENAME, nullptr, &size) != 0) return Fail(sizeError), false;
  if (size == 0 || size > 65536) return Fail(allocError), false;
  // One extra zeroed character keeps the name terminated whatever the device returns.
  std::vector<char> buffer(size + 1, 0);
  if (s.deviceInfo(device, RIDI_DEVICENAME, buffer.data(), &size) == UINT(-1)) return Fail(nameError), false;
  *name = buffer.data();
  return true;
}

// Example: 2147483640 plus 20 is clamped to 2147483647 instead of wrapping.
int Saturated(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Only the prefix is compared, so any device whose name starts with kRdpMouse is left out of the
// count.
bool IsCountedMouse(const std::string& name) { return name.compare(0, sizeof kRdpMouse - 1, kRdpMouse) != 0; }

}  // namespace

int InitRawMice() {
  RawState& s = R();
  plat::rawinput::Install();  // the stand-in user32 gets its raw-input exports
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (!user32) return 0;
  auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(user32, "RegisterRawInputDevices"));
  auto list = reinterpret_cast<DeviceListFn>(GetProcAddress(user32, "GetRawInputDeviceList"));
  auto info = reinterpret_cast<DeviceInfoFn>(GetProcAddress(user32, "GetRawInputDeviceInfoA"));
  auto data = reinterpret_cast<InputDataFn>(GetProcAddress(user32, "GetRawInputData"));
  // The exports are looked up before the initialised check, so a second call that cannot load them
  // returns 0 without the warning.
  if (!reg || !list || !info || !data) return 0;
  if (s.initialised) {
    // The records and counts of the first set-up stay as they are.
    std::fputs("WARNING: rawmouse init called after initialization already completed.\n", stderr);
    return 0;
  }
  s.registerDevices = reg;
  s.deviceList = list;
  s.deviceInfo = info;
  s.inputData = data;
  s.mice = 0;
  s.records.clear();
  s.recordsExist = false;

  UINT count = 0;
  // The first call, with a null buffer, only fills in the device count.
  if (list(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == UINT(-1))
    return Fail("ERROR: Unable to count raw input devices.\n");
  if (count > 4096) return Fail("ERROR: Unable to allocate memory for raw input device list.\n");
  // At least one element is kept so the buffer pointer is never null when the count is 0.
  std::vector<RAWINPUTDEVICELIST> devices(count ? count : 1);
  UINT got = count;
  if (list(devices.data(), &got, sizeof(RAWINPUTDEVICELIST)) == UINT(-1))
    return Fail("ERROR: Unable to get raw input device list.\n");
  // The list is trimmed to what the second call returned, never beyond the first count.
  devices.resize(std::min(got, count));

  int mice = 0;
  for (const RAWINPUTDEVICELIST& d : devices) {
    if (d.dwType != RIM_TYPEMOUSE) continue;
    std::string name;
    if (!DeviceName(d.hDevice, &name, "ERROR: Unable to get size of raw input device name.\n",
                    "ERROR: Unable to allocate memory for device name.\n",
                    "ERROR: Unable to get raw input device name.\n"))
      return 0;
    if (IsCountedMouse(name)) ++mice;
  }

  std::vector<RAWMOUSE_RECORD_s> records;
  records.reserve(size_t(mice));
  for (const RAWINPUTDEVICELIST& d : devices) {
    if (d.dwType != RIM_TYPEMOUSE) continue;
    std::string name;
    if (!DeviceName(d.hDevice, &name, "ERROR: Unable to get size of raw input device name (2).\n",
                    "ERROR: Unable to allocate memory for raw input device name (2).\n",
                    "ERROR: Unable to get raw input device name (2).\n"))
      return 0;
    // The second pass keeps no more records than the first pass counted, so a device attached
    // between the passes cannot exceed the reserved size.
    if (!IsCountedMouse(name) || int(records.size()) >= mice) continue;
    RAWMOUSE_RECORD_s r{};
    r.device = d.hDevice;
    records.push_back(r);
  }

  // With a null target window the registration follows the window that has keyboard focus.
  RAWINPUTDEVICE mouse{1, 2, 0, nullptr};
  if (!reg(&mouse, 1, sizeof mouse)) return Fail("ERROR: Unable to register raw input (2).\n");
  // The records are committed only after registration succeeds.
  s.records = std::move(records);
  s.recordsExist = true;
  s.mice = int(s.records.size());
  s.initialised = true;
  return s.mice;
}

int OnRawInput(HRAWINPUT input) {
  RawState& s = R();
  if (!s.inputData) return 0;
  UINT size = 0;
  if (s.inputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0)
    return Fail("ERROR: Unable to add to get size of raw input header.\n");
  // The block must at least hold a header, and its size is capped before allocation.
  if (size < sizeof(RAWINPUTHEADER) || size > 65536) return Fail("ERROR: Unable to allocate memory for raw input header.\n");
  std::vector<unsigned char> block(size, 0);
  if (s.inputData(input, RID_INPUT, block.data(), &size, sizeof(RAWINPUTHEADER)) != size || size < sizeof(RAWINPUT))
    return Fail("ERROR: Unable to add to get raw input header.\n");
  RAWINPUT raw;
  // The bytes are copied into a properly aligned RAWINPUT instead of reading the byte buffer in
  // place.
  std::memcpy(&raw, block.data(), sizeof raw);
  // A packet from a non-mouse device still counts as read.
  if (raw.header.dwType != RIM_TYPEMOUSE) return 1;
  for (RAWMOUSE_RECORD_s& r : s.records) {
    if (r.device != raw.header.hDevice) continue;
    const RAWMOUSE& m = raw.data.mouse;
    // The absolute flag is set further down, after the coordinates are used, so the first absolute
    // packet of a device is still summed as motion.
    if (r.absolute) {
      r.x = m.lLastX;
      r.y = m.lLastY;
    } else {
      // The packets' numbers are the device's: summed in 64 bits and held inside the int range.
      r.x = Saturated(int64_t(r.x) + m.lLastX);
      r.y = Saturated(int64_t(r.y) + m.lLastY);
    }
    const USHORT b = m.usButtonFlags;
    // Down is tested before up, so a packet holding both the down and the up of one button leaves
    // it at 0.
    if (b & RI_MOUSE_LEFT_BUTTON_DOWN) r.buttons[0] = 1;
    if (b & RI_MOUSE_LEFT_BUTTON_UP) r.buttons[0] = 0;
    if (b & RI_MOUSE_RIGHT_BUTTON_DOWN) r.buttons[1] = 1;
    if (b & RI_MOUSE_RIGHT_BUTTON_UP) r.buttons[1] = 0;
    if (b & RI_MOUSE_MIDDLE_BUTTON_DOWN) r.buttons[2] = 1;
    if (b & RI_MOUSE_MIDDLE_BUTTON_UP) r.buttons[2] = 0;
    if (m.usFlags & MOUSE_MOVE_ABSOLUTE) r.absolute = 1;
    r.virtual_desktop = (m.usFlags & MOUSE_VIRTUAL_DESKTOP) ? 1 : 0;
    if (b & RI_MOUSE_WHEEL)
      r.wheel = Saturated(int64_t(r.wheel) + (SHORT(m.usButtonData) > 0 ? 1 : (SHORT(m.usButtonData) < 0 ? -1 : 0)));
    // Only the first record with the packet's device handle is updated; a packet from an unknown
    // device changes nothing.
    break;
  }
  return 1;
}

// Wheel counts and buttons are not reset, only the motion.
void RawMiceClearMotion() {
  for (RAWMOUSE_RECORD_s& r : R().records) r.x = r.y = 0;
}

// The initialised flag stays set, so a later InitRawMice builds no new records and returns 0.
void RawMiceFree() {
  R().records.clear();
  R().records.shrink_to_fit();
  R().recordsExist = false;
}

void RawMiceForgetForTests() {
  RawMiceFree();
  // Resetting the whole state also clears the initialised flag and the function pointers, so the
  // next InitRawMice runs a full set-up.
  R() = RawState{};
}

bool RawMiceRecordsExist() { return R().recordsExist; }
bool RawMiceInitialised() { return R().initialised; }
int RawMiceRecordCount() { return int(R().records.size()); }

const RAWMOUSE_RECORD_s* RawMouseRecord(int index) {
  // Out-of-range indexes, and every index after RawMiceFree, give null.
  if (index < 0 || index >= int(R().records.size())) return nullptr;
  return &R().records[size_t(index)];
}
