// DirectInput 8, the part a game's action mapper uses: the DirectInput object with enumeration by
// semantics and the configure-devices call, and devices with action maps, properties, acquisition,
// polling and buffered data.
//
// Back ends (chosen at DirectInput8Create; see plat::dinput below):
//   null  devices a test declares and feeds (the default, and what the test suite uses)
//   sdl   SDL's joysticks and game controllers (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER,
//         initialised on their own); the choice when the SDL window runs
//
// Every device offers the same small object set: for keyboards keys by DIK code; for mice and game
// devices an x axis, a y axis and buttons. Action maps bind the format's semantics to objects:
//   genre axis semantics (0x21......): lateral -> x axis, move -> y axis (game devices only)
//   genre button semantics: index 3 -> button 0, index 4 -> button 1, 0xFD (menu) -> the device's
//     menu button (game devices only)
//   keyboard semantics (0x810004xx): the key with DIK code xx
//   mouse semantics: 0x82000300 x axis, 0x82000304 y axis, 0x820004(0C + n) button n
// Buffered data carries the action's uAppData; buttons read 0x80 down and 0 up, absolute axes are
// scaled to the format's axis range, relative (mouse) axes give their motion.
//
// Journal entries: "di:Create <backend>"  "di:Enum <n>"  "di:BuildActionMap <device> <mapped>"
//   "di:SetActionMap <device> <user|-nouser>"  "di:SetCooperativeLevel <device> 0x<flags>"
//   "di:Acquire <device>"  "di:Unacquire <device>"  "di:ConfigureDevices <users>"  "di:Release"
#pragma once
#include <string>
#include <vector>

#include "platform/win32/com_base.h"
#include "platform/win32/win_types.h"

#define DIRECTINPUT_VERSION 0x0800

#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005)
#define DIERR_NOTFOUND ((HRESULT)0x80070002)
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047E)
#define DIERR_NOINTERFACE ((HRESULT)0x80004002)
#define DIERR_CANCELLED ((HRESULT)0x800704C7)

// Device types (low byte of dwDevType).
#define DI8DEVTYPE_DEVICE 0x11
#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15
#define DI8DEVTYPE_DEVICECTRL 0x19
#define GET_DIDEVICE_TYPE(dwDevType) ((BYTE)(dwDevType))

// Cooperative levels.
#define DISCL_EXCLUSIVE 0x01
#define DISCL_NONEXCLUSIVE 0x02
#define DISCL_FOREGROUND 0x04
#define DISCL_BACKGROUND 0x08
#define DISCL_NOWINKEY 0x10

// Enumeration by semantics: callback flags, call flags, callback results.
#define DIEDBS_MAPPEDPRI1 0x00000001
#define DIEDBS_MAPPEDPRI2 0x00000002
#define DIEDBS_RECENTDEVICE 0x00000010
#define DIEDBS_NEWDEVICE 0x00000020
#define DIEDBSFL_ATTACHEDONLY 0x00000000
#define DIEDBSFL_THISUSER 0x00000010
#define DIEDBSFL_AVAILABLEDEVICES 0x00001000
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// Action maps.
#define DIA_APPFIXED 0x00000010
#define DIAH_UNMAPPED 0x00000000
#define DIAH_USERCONFIG 0x00000001
#define DIAH_DEFAULT 0x00000020
#define DIDBAM_DEFAULT 0x00000000
#define DIDSAM_DEFAULT 0x00000000
#define DIDSAM_NOUSER 0x00000001
#define DICD_DEFAULT 0x00000000
#define DICD_EDIT 0x00000001

// Properties.
#define DIPH_DEVICE 0
#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPSTRING {
  DIPROPHEADER diph;
  WCHAR wsz[MAX_PATH];
};
typedef DIPROPHEADER* LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

// Property identifiers: GUID-shaped tags compared by their first word.
inline constexpr GUID DIPROP_BUFFERSIZE = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID DIPROP_AXISMODE = {2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID DIPROP_DEADZONE = {5, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID DIPROP_USERNAME = {25, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// {BF798031-483A-4DA2-AA99-5D64ED369700}
inline constexpr IID IID_IDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

struct DIACTIONW {
  UINT_PTR uAppData;
  DWORD dwSemantic;
  DWORD dwFlags;
  LPCWSTR lptszActionName;
  GUID guidInstance;
  DWORD dwObjID;
  DWORD dwHow;
};
typedef DIACTIONW* LPDIACTIONW;

struct DIACTIONFORMATW {
  DWORD dwSize;
  DWORD dwActionSize;
  DWORD dwDataSize;
  DWORD dwNumActions;
  LPDIACTIONW rgoAction;
  GUID guidActionMap;
  DWORD dwGenre;
  DWORD dwBufferSize;
  LONG lAxisMin;
  LONG lAxisMax;
  HINSTANCE hInstString;
  FILETIME ftTimeStamp;
  DWORD dwCRC;
  WCHAR tszActionMap[MAX_PATH];
};
typedef DIACTIONFORMATW* LPDIACTIONFORMATW;

struct DIDEVICEINSTANCEW {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  WCHAR tszInstanceName[MAX_PATH];
  WCHAR tszProductName[MAX_PATH];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
typedef const DIDEVICEINSTANCEW* LPCDIDEVICEINSTANCEW;

struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  UINT_PTR uAppData;
};

struct DICOLORSET {
  DWORD dwSize;
  DWORD cTextFore;
  DWORD cTextHighlight;
  DWORD cCalloutLine;
  DWORD cCalloutHighlight;
  DWORD cBorder;
  DWORD cControlFill;
  DWORD cHighlightFill;
  DWORD cAreaFill;
};

struct DICONFIGUREDEVICESPARAMSW {
  DWORD dwSize;
  DWORD dwcUsers;
  LPWSTR lptszUserNames;  // names one after the other, each terminated, the list ended by an empty name
  DWORD dwcFormats;
  LPDIACTIONFORMATW lprgFormats;
  HWND hwnd;
  DICOLORSET dics;
  IUnknown* lpUnkDDSTarget;
};

struct IDirectInputDevice8W : IUnknown {
  virtual HRESULT GetProperty(REFGUID prop, LPDIPROPHEADER header) = 0;
  virtual HRESULT SetProperty(REFGUID prop, LPCDIPROPHEADER header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // Reads up to *inOut buffered events (oldest first) and removes them; *inOut gets the number read.
  virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, LPDWORD inOut, DWORD flags) = 0;
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT BuildActionMap(LPDIACTIONFORMATW format, LPCWSTR user, DWORD flags) = 0;
  virtual HRESULT SetActionMap(LPDIACTIONFORMATW format, LPCWSTR user, DWORD flags) = 0;
};
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8W;

typedef BOOL (*LPDIENUMDEVICESBYSEMANTICSCBW)(LPCDIDEVICEINSTANCEW instance, LPDIRECTINPUTDEVICE8W device,
                                              DWORD flags, DWORD remaining, LPVOID ref);
typedef BOOL (*LPDICONFIGUREDEVICESCALLBACK)(IUnknown* target, LPVOID ref);

struct IDirectInput8W : IUnknown {
  // The callback's device is lent for the call; keep it with AddRef.
  virtual HRESULT EnumDevicesBySemantics(LPCWSTR user, LPDIACTIONFORMATW format, LPDIENUMDEVICESBYSEMANTICSCBW callback,
                                         LPVOID ref, DWORD flags) = 0;
  virtual HRESULT ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK callback, DICONFIGUREDEVICESPARAMSW* params,
                                   DWORD flags, LPVOID ref) = 0;
};
typedef IDirectInput8W* LPDIRECTINPUT8W;

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer);

// ---- Back ends, test configuration and inspection ---------------------------------------------
namespace plat::dinput {

enum class Backend { Null, Sdl };
// The back end the next DirectInput8Create uses: ENGINE_DINPUT ("null" or "sdl") when set, else
// sdl while the SDL window runs, else null; SetBackend overrides both.
Backend CurrentBackend();
void SetBackend(Backend backend);
void ClearBackendChoice();

// Objects of a device, as tests name them: "x", "y", "b<n>" (button n), "k<DIK code>" (a key;
// the code in decimal or 0x hexadecimal).
struct DeviceConfig {
  DWORD type = DI8DEVTYPE_GAMEPAD;  // DI8DEVTYPE_*
  std::u16string name = u"Pad";
  GUID instance{};                  // zero: one is made from the device's number
  int buttons = 8;
  int menuButton = 7;               // game devices: the button the menu semantic maps to (-1 none)
  bool relativeAxes = false;        // mice default to relative axes whatever this says
  bool noPriority1 = false;         // enumeration reports no priority-1 mapping for it
  bool refuseNoWinKey = false;      // SetCooperativeLevel refuses flags with DISCL_NOWINKEY
  HRESULT dataResult = S_OK;        // a failure here makes GetDeviceData fail
};

// Null back end: the attached devices, in enumeration order. Returns the device's number.
int AddDevice(const DeviceConfig& config);
void ClearDevices();
int DeviceCount();
DeviceConfig GetDeviceConfig(int device);
void SetDataResult(int device, HRESULT result);
// Sets an object's state; a change queues an event on every live interface of the device whose
// action map binds the object. False for an unknown device or object.
bool Input(int device, const std::string& object, long value);
// What the next ConfigureDevices does: its result, and on success the user name each device ends
// up with (empty: no user).
void SetConfigureResult(HRESULT result);
void SetConfigureChoice(int device, const std::u16string& user);
int ConfigureCalls();
// The user name a device's live interface holds (DIPROP_USERNAME), "" when none.
std::u16string DeviceUser(int device);
// Live DirectInput objects and devices of either back end (to find leaks).
int LiveObjects();

}  // namespace plat::dinput
