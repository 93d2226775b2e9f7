// Raw input, the mouse part: the device list with device names, registration for raw input and
// the packets behind WM_INPUT.
//
// The stand-in's machine has no raw-input devices until a test adds them. A test moves a mouse with
// plat::rawinput::Inject, which stores a packet and posts WM_INPUT (lParam: the packet's handle)
// to the window; GetRawInputData reads the packet while it is kept (the last 1024 packets are).
// The four functions are also exports of the stand-in "user32.dll" (GetProcAddress finds them once
// plat::rawinput::Install has run), so a test can make each of them absent.
#pragma once
#include <string>

#include "platform/win32/win_types.h"

struct HRAWINPUT__;
typedef HRAWINPUT__* HRAWINPUT;

#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
#define RIM_TYPEHID 2
#define RIDI_DEVICENAME 0x20000007
#define RID_INPUT 0x10000003
#define RID_HEADER 0x10000005
#define RIDEV_REMOVE 0x00000001

#define MOUSE_MOVE_RELATIVE 0x00
#define MOUSE_MOVE_ABSOLUTE 0x01
#define MOUSE_VIRTUAL_DESKTOP 0x02
#define RI_MOUSE_LEFT_BUTTON_DOWN 0x0001
#define RI_MOUSE_LEFT_BUTTON_UP 0x0002
#define RI_MOUSE_RIGHT_BUTTON_DOWN 0x0004
#define RI_MOUSE_RIGHT_BUTTON_UP 0x0008
#define RI_MOUSE_MIDDLE_BUTTON_DOWN 0x0010
#define RI_MOUSE_MIDDLE_BUTTON_UP 0x0020
#define RI_MOUSE_WHEEL 0x0400

struct RAWINPUTDEVICELIST {
  HANDLE hDevice;
  DWORD dwType;
};
typedef RAWINPUTDEVICELIST* PRAWINPUTDEVICELIST;

struct RAWINPUTDEVICE {
  USHORT usUsagePage;
  USHORT usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
};
typedef const RAWINPUTDEVICE* PCRAWINPUTDEVICE;

struct RAWINPUTHEADER {
  DWORD dwType;
  DWORD dwSize;
  HANDLE hDevice;
  WPARAM wParam;
};

struct RAWMOUSE {
  USHORT usFlags;
  USHORT usButtonFlags;
  USHORT usButtonData;  // the wheel delta (signed) with RI_MOUSE_WHEEL
  ULONG ulRawButtons;
  LONG lLastX;
  LONG lLastY;
  ULONG ulExtraInformation;
};

struct RAWINPUT {
  RAWINPUTHEADER header;
  union {
    RAWMOUSE mouse;
    BYTE raw[32];
  } data;
};

// All four fail with (UINT)-1 (and the last error) where Windows fails.
UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, UINT* count, UINT entrySize);
UINT GetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, UINT* size);
BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT entrySize);
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize);

namespace plat::rawinput {

// Makes the four functions exports of the stand-in "user32.dll" (the first call only).
void Install();
// Adds an attached device (RIM_TYPE*) with its device name; returns its handle.
HANDLE AddDevice(DWORD type, const std::string& name);
void ClearDevices();
// Stores a mouse packet from `device` and posts WM_INPUT for it to `hwnd`. False when the post fails.
BOOL Inject(HWND hwnd, HANDLE device, USHORT flags, USHORT buttonFlags, SHORT buttonData, LONG x, LONG y);
// Failure injection, one step of the calls at a time: "count", "list", "name-size", "name",
// "register", "data-size", "data"; "" clears. `after` lets that many calls of the step succeed first.
void FailStep(const std::string& step, int after = 0);
// The mouse registration in force (usage page 1, usage 2), and how many registrations were made.
bool MiceRegistered();
int RegisterCalls();

}  // namespace plat::rawinput
