// The raw-input stand-in: a device table the tests fill, mouse registration, and kept packets.
#include "platform/win32/rawinput.h"

#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/journal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/shell.h"
#include "platform/win32/winuser.h"

namespace {

// An attached device: its handle from AddDevice, its RIM_TYPE* type, and the name
// GetRawInputDeviceInfoA hands out with a trailing NUL.
struct Device {
  HANDLE handle;
  DWORD type;
  std::string name;
};

// One injected mouse packet; `id` is the value posted as WM_INPUT's lParam and matched against the
// HRAWINPUT given to GetRawInputData.
struct Packet {
  uintptr_t id;
  RAWINPUT data;
};

struct State {
  std::vector<Device> devices;
  // Device handles step by 0x10 from here, so the first device is 0x1000 and the second 0x1010;
  // packet ids step by 1 from 0x5000.
  uintptr_t nextDevice = 0x1000;
  uintptr_t nextPacket = 0x5000;
  std::deque<Packet> packets;
  bool miceRegistered = false;
  int registerCalls = 0;
  std::string failStep;
  int failAfter = 0;
};

State& S() {
  static State s;
  return s;
}

// Inject drops the oldest packet once more than this many are kept, so after 1025 injections the
// first id gives ERROR_INVALID_HANDLE.
constexpr size_t kKeptPackets = 1024;
constexpr UINT kFail = UINT(-1);

// Whether the injected failure hits this call of `step`.
bool Fails(const char* step) {
  State& s = S();
  if (s.failStep != step) return false;
  // With failAfter 2 the first two matching calls pass and count it down; the third and every
  // later one fails, because failAfter stays at 0 until FailStep is called again.
  if (s.failAfter > 0) {
    --s.failAfter;
    return false;
  }
  return true;
}

// Every UINT-returning function here reports failure through this: the last error set and (UINT)-1
// returned.
UINT Failed(DWORD error) {
  SetLastError(error);
  return kFail;
}

}  // namespace

UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, UINT* count, UINT entrySize) {
  State& s = S();
  // Parameter checks come before the injected failure, so a wrong entrySize fails whatever step is
  // set.
  if (!count || entrySize != sizeof(RAWINPUTDEVICELIST)) return Failed(ERROR_INVALID_PARAMETER);
  // A null list is the size query: it stores the device count and returns 0.
  if (!list) {
    if (Fails("count")) return Failed(ERROR_INVALID_PARAMETER);
    *count = UINT(s.devices.size());
    return 0;
  }
  if (Fails("list")) return Failed(ERROR_INVALID_PARAMETER);
  // Too small a buffer reports the entries needed; with 3 devices and *count 2, *count becomes 3
  // and the call returns (UINT)-1.
  if (*count < s.devices.size()) {
    *count = UINT(s.devices.size());
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  for (size_t i = 0; i < s.devices.size(); ++i) list[i] = {s.devices[i].handle, s.devices[i].type};
  return UINT(s.devices.size());
}

UINT GetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, UINT* size) {
  State& s = S();
  if (!size || command != RIDI_DEVICENAME) return Failed(ERROR_INVALID_PARAMETER);
  const Device* d = nullptr;
  for (const Device& e : s.devices)
    if (e.handle == device) d = &e;
  if (!d) return Failed(ERROR_INVALID_HANDLE);
  // The size counts the terminating NUL, so a name "abc" needs 4 bytes and the copy below includes
  // the NUL.
  const UINT needed = UINT(d->name.size() + 1);
  if (!data) {
    if (Fails("name-size")) return Failed(ERROR_INVALID_PARAMETER);
    *size = needed;
    return 0;
  }
  if (Fails("name")) return Failed(ERROR_INVALID_PARAMETER);
  if (*size < needed) {
    *size = needed;
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(data, d->name.c_str(), needed);
  return needed;
}

BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT entrySize) {
  State& s = S();
  if (!devices || count == 0 || entrySize != sizeof(RAWINPUTDEVICE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counted before the injected failure, so refused registrations are counted too.
  ++s.registerCalls;
  if (Fails("register")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (UINT i = 0; i < count; ++i) {
    // Only usage page 1, usage 2 entries touch the flag; the last such entry in the array decides,
    // RIDEV_REMOVE clearing it.
    if (devices[i].usUsagePage == 1 && devices[i].usUsage == 2)
      s.miceRegistered = (devices[i].dwFlags & RIDEV_REMOVE) == 0;
  }
  plat::Journal("raw:Register %u", count);
  return TRUE;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize) {
  State& s = S();
  if (!size || headerSize != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER))
    return Failed(ERROR_INVALID_PARAMETER);
  const Packet* p = nullptr;
  for (const Packet& e : s.packets)
    if (e.id == reinterpret_cast<uintptr_t>(input)) p = &e;
  if (!p) return Failed(ERROR_INVALID_HANDLE);
  // RID_HEADER copies just the header's bytes from the start of the stored RAWINPUT.
  const UINT needed = command == RID_INPUT ? UINT(sizeof(RAWINPUT)) : UINT(sizeof(RAWINPUTHEADER));
  if (!data) {
    if (Fails("data-size")) return Failed(ERROR_INVALID_PARAMETER);
    *size = needed;
    return 0;
  }
  if (Fails("data")) return Failed(ERROR_INVALID_PARAMETER);
  if (*size < needed) {
    *size = needed;
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(data, &p->data, needed);
  return needed;
}

namespace plat::rawinput {

void Install() {
  static bool done = false;
  if (done) return;  // once: a test may have made one of them absent since
  done = true;
  RegisterModuleProc("user32.dll", "RegisterRawInputDevices", reinterpret_cast<FARPROC>(&RegisterRawInputDevices));
  RegisterModuleProc("user32.dll", "GetRawInputDeviceList", reinterpret_cast<FARPROC>(&GetRawInputDeviceList));
  RegisterModuleProc("user32.dll", "GetRawInputDeviceInfoA", reinterpret_cast<FARPROC>(&GetRawInputDeviceInfoA));
  RegisterModuleProc("user32.dll", "GetRawInputData", reinterpret_cast<FARPROC>(&GetRawInputData));
}

HANDLE AddDevice(DWORD type, const std::string& name) {
  State& s = S();
  HANDLE h = reinterpret_cast<HANDLE>(s.nextDevice);
  s.nextDevice += 0x10;
  s.devices.push_back({h, type, name});
  return h;
}

void ClearDevices() { S().devices.clear(); }

BOOL Inject(HWND hwnd, HANDLE device, USHORT flags, USHORT buttonFlags, SHORT buttonData, LONG x, LONG y) {
  State& s = S();
  // Value-initialized, so the fields not set below, such as ulRawButtons, ulExtraInformation and
  // the header's wParam, are zero.
  Packet p{};
  p.id = s.nextPacket++;
  p.data.header.dwType = RIM_TYPEMOUSE;
  p.data.header.dwSize = sizeof(RAWINPUT);
  p.data.header.hDevice = device;
  p.data.data.mouse.usFlags = flags;
  p.data.data.mouse.usButtonFlags = buttonFlags;
  // The signed wheel delta keeps its bits in the unsigned field: -120 is stored as 0xFF88.
  p.data.data.mouse.usButtonData = USHORT(buttonData);
  p.data.data.mouse.lLastX = x;
  p.data.data.mouse.lLastY = y;
  s.packets.push_back(p);
  if (s.packets.size() > kKeptPackets) s.packets.pop_front();
  // The packet stays kept even when the post fails and FALSE is returned.
  return PostMessageW(hwnd, WM_INPUT, 0, LPARAM(p.id));
}

void FailStep(const std::string& step, int after) {
  // Replaces any earlier step; an empty name matches none of the steps, so no call fails.
  S().failStep = step;
  S().failAfter = after;
}

bool MiceRegistered() { return S().miceRegistered; }
int RegisterCalls() { return S().registerCalls; }

}  // namespace plat::rawinput
