/*
 * Binds attached DirectInput game devices to named players and turns their buffered events into
 * per-player values. Create makes the DirectInput object and calls BuildDevices. BuildDevices
 * enumerates devices by the action format through EnumCallback and takes each device's owner from
 * a registry value named by its instance GUID. It then gives each unowned device to a player who
 * still has none, and CheckAndSetUp applies the action maps and allocates states before
 * WriteOwnership stores the owners. Poll reads only devices that got a state and merges the owned
 * ones into m_playerStates by player index. ConfigureDevices lets the user reassign devices in
 * DirectInput's dialog and reads the owners back from each device's user name.
 */
#include "app/input/input_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/dbg_console.h"
#include "base/s_registry.h"
#include "platform/journal.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winuser.h"

namespace {

// Device-state entry of each application value (1 and 2 are the axes).
int StateEntry(UINT_PTR appValue) {
  // Maps an action's application value to its slot in APP_DIDeviceState::pressed, e.g. INPUT_FIRE
  // (7) goes to slot 6; the axis values and any unknown value give -1, which Poll skips.
  switch (appValue) {
    case INPUT_LEFT: return 4;
    case INPUT_RIGHT: return 5;
    case INPUT_UP: return 1;
    case INPUT_DOWN: return 2;
    case INPUT_FIRE: return 6;
    case INPUT_CHANGE: return 7;
    case INPUT_MENU: return 9;
    default: return -1;
  }
}

std::u16string GuidName(const GUID& guid) {
  WCHAR text[64] = {};
  // The buffer is zeroed and 64 characters wide, so the text of the GUID is terminated even if the
  // conversion writes nothing.
  SYS_GuidToString(guid, text, 64);
  return text;
}

}  // namespace

APP_CInputDeviceManager::APP_CInputDeviceManager(const WCHAR* appSubKey) {
  // Only a successful CoInitialize is balanced by CoUninitialize in the destructor, and S_FALSE
  // counts as success.
  m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
  m_subKey = appSubKey ? appSubKey : u"";
  // Without a sub-key of its own the ownership lives in memory only: nothing is written to or
  // deleted from the root of HKEY_CURRENT_USER.
  if (!m_subKey.empty() &&
      RegCreateKeyExW(HKEY_CURRENT_USER, m_subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &m_key, nullptr) != ERROR_SUCCESS)
    m_key = nullptr;
}

// The devices are released before the DirectInput object that made them, and COM is uninitialised
// last, after every COM reference is gone.
APP_CInputDeviceManager::~APP_CInputDeviceManager() {
  ReleaseDevices();
  m_di.Reset();
  if (m_key) RegCloseKey(m_key);
  if (m_comInitialised) CoUninitialize();
}

void APP_CInputDeviceManager::FreeStates() {
  for (APP_DIDevice& d : m_devices) d.state.reset();
}

// Unlike ReleaseDevices, the device list and the owners stay, so Poll reads nothing until
// CheckAndSetUp gives the devices new states.
void APP_CInputDeviceManager::Release() {
  for (APP_DIDevice& d : m_devices)
    if (d.device) d.device->Unacquire();
  FreeStates();
}

void APP_CInputDeviceManager::ReleaseDevices() {
  for (APP_DIDevice& d : m_devices) {
    if (d.device) {
      d.device->Unacquire();
      d.device.Reset();
    }
    d.state.reset();
  }
  m_devices.clear();
}

int APP_CInputDeviceManager::PlayerByName(const WCHAR* name) const {
  // A null or empty name never matches, so a player whose name is empty never gets a device back
  // by name and can only be reached by the first-free assignment in BuildDevices.
  if (!name || !name[0]) return -1;
  for (size_t i = 0; i < m_players.size(); ++i)
    if (m_players[i].name == name) return int(i);
  return -1;
}

std::u16string APP_CInputDeviceManager::OwnerFromRegistry(const GUID& guid) const {
  if (!m_key) return u"";
  WCHAR value[MAX_PATH] = {};
  // The size leaves one character of the zeroed buffer untouched, so the value stays terminated
  // even when the stored text fills the buffer.
  DWORD type = 0, size = sizeof value - sizeof(WCHAR);
  if (RegQueryValueExW(m_key, GuidName(guid).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return u"";
  return value;
}

void APP_CInputDeviceManager::ResetRegistry() {
  // Deleting the whole sub-key drops every stored owner at once; the key is then recreated empty,
  // and a failed recreate leaves m_key null so later reads and writes are skipped.
  if (!m_key || m_subKey.empty()) return;
  RegCloseKey(m_key);
  m_key = nullptr;
  RegDeleteKeyW(HKEY_CURRENT_USER, m_subKey.c_str());
  if (RegCreateKeyExW(HKEY_CURRENT_USER, m_subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &m_key, nullptr) != ERROR_SUCCESS)
    m_key = nullptr;
}

// Stores one value per device, named by its instance GUID, and deletes the value of an unowned
// device so it gets no stale owner on the next build.
void APP_CInputDeviceManager::WriteOwnership() {
  if (!m_key) return;
  for (const APP_DIDevice& d : m_devices) {
    const std::u16string value = GuidName(d.instance.guidInstance);
    if (d.owner >= 0) {
      const std::u16string& name = m_players[size_t(d.owner)].name;
      // The byte count includes the terminating null that REG_SZ data carries, e.g. 5 bytes' worth
      // of name "Ann" gives (3 + 1) * 2 = 8 bytes.
      RegSetValueExW(m_key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     DWORD((name.size() + 1) * sizeof(WCHAR)));
    } else {
      RegDeleteValueW(m_key, value.c_str());
    }
  }
}

HRESULT APP_CInputDeviceManager::Create(HWND hwnd, const WCHAR* const* names, int count, DIACTIONFORMATW* format,
                                        bool reset) {
  // Everything is torn down before the new set-up, so a failed DirectInput creation leaves no
  // devices and no DirectInput object.
  if (!names || count <= 0 || !format) return E_INVALIDARG;
  ReleaseDevices();
  m_di.Reset();
  m_hwnd = hwnd;
  // Only the pointer is kept: the caller's action format must outlive this object, since every
  // later build, poll set-up and dialog uses it.
  m_format = format;
  // Extra names are ignored, e.g. six names give four players, numbered 0 to 3 by their index.
  if (count > APP_DI_MAX_PLAYERS) count = APP_DI_MAX_PLAYERS;
  m_players.clear();
  for (int i = 0; i < count; ++i) m_players.push_back({i, names[i] ? names[i] : u"", false});
  m_playerStates.assign(size_t(count), APP_DIPlayerState{});
  HRESULT hr = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, m_di.PutVoid(), nullptr);
  if (FAILED(hr)) {
    m_di.Reset();
    return hr;
  }
  return BuildDevices(reset);
}

BOOL APP_CInputDeviceManager::EnumCallback(LPCDIDEVICEINSTANCEW instance, LPDIRECTINPUTDEVICE8W device, DWORD flags,
                                           DWORD, LPVOID ref) {
  auto* self = static_cast<APP_CInputDeviceManager*>(ref);
  // Device-control devices are skipped, and so is any device on which no priority-1 action of the
  // format could be mapped.
  if (GET_DIDEVICE_TYPE(instance->dwDevType) == DI8DEVTYPE_DEVICECTRL) return DIENUM_CONTINUE;
  if (!(flags & DIEDBS_MAPPEDPRI1)) return DIENUM_CONTINUE;
  if (self->m_devices.size() == self->m_devices.capacity()) self->m_devices.reserve(self->m_devices.size() + 5);
  APP_DIDevice d{};
  d.device = ComRef<IDirectInputDevice8W>::Share(device);
  // The owner comes from the registry name, so a player whose name changed no longer finds the
  // devices stored under the old name.
  d.owner = self->PlayerByName(self->OwnerFromRegistry(instance->guidInstance).c_str());
  d.mappedPri1 = true;
  d.mappedPri2 = (flags & DIEDBS_MAPPEDPRI2) != 0;
  d.instance = *instance;
  // Marks the player so the assignment step in BuildDevices hands it no second device.
  if (d.owner >= 0) self->m_players[size_t(d.owner)].hasDevice = true;
  self->m_devices.push_back(std::move(d));
  return DIENUM_CONTINUE;
}

HRESULT APP_CInputDeviceManager::BuildDevices(bool reset) {
  if (!m_di || !m_format) return E_FAIL;
  // Flags are cleared before enumeration because EnumCallback sets them again for every owner it
  // finds in the registry.
  for (APP_DIPlayer& p : m_players) p.hasDevice = false;
  if (reset) {
    for (APP_DIDevice& d : m_devices) d.owner = -1;
    // With the registry emptied, EnumCallback finds no stored owners, so every device is handed
    // out by the first-free loop below.
    ResetRegistry();
  }
  ReleaseDevices();
  m_devices.reserve(5);
  HRESULT hr = m_di->EnumDevicesBySemantics(nullptr, m_format, EnumCallback, this, DIEDBSFL_ATTACHEDONLY);
  if (FAILED(hr)) return hr;
  // Example with players A and B: if the registry gives device 2 to B and device 1 has no owner,
  // device 1 goes to A; a device left over once every player has one stays unowned (-1).
  for (APP_DIDevice& d : m_devices) {
    if (d.owner >= 0) continue;
    for (APP_DIPlayer& p : m_players) {
      if (p.hasDevice) continue;
      d.owner = p.number;
      p.hasDevice = true;
      break;
    }
  }
  hr = CheckAndSetUp();
  if (FAILED(hr)) return hr;
  // Ownership is written only after a successful set-up, so a failed check leaves the stored
  // owners unchanged.
  WriteOwnership();
  return S_OK;
}

HRESULT APP_CInputDeviceManager::CheckAndSetUp() {
  bool all = true;
  // The error is chosen in order: fewer devices than players first, then a device without an
  // owner, else a player without a device; e.g. two players and one device give
  // APP_DI_E_TOO_FEW_DEVICES.
  for (const APP_DIPlayer& p : m_players) all = all && p.hasDevice;
  if (!all) {
    if (m_devices.size() < m_players.size()) return APP_DI_E_TOO_FEW_DEVICES;
    if (m_devices.empty()) return APP_DI_E_PLAYER_WITHOUT_DEVICE;
    for (const APP_DIDevice& d : m_devices)
      if (d.owner < 0) return APP_DI_E_DEVICE_WITHOUT_OWNER;
    return APP_DI_E_PLAYER_WITHOUT_DEVICE;
  }
  for (APP_DIDevice& d : m_devices) {
    IDirectInputDevice8W* dev = d.device.get();
    if (d.owner >= 0) {
      // If the device refuses the flag set with DISCL_NOWINKEY, it is set again without that flag.
      if (FAILED(dev->SetCooperativeLevel(m_hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY)))
        dev->SetCooperativeLevel(m_hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
      const WCHAR* user = m_players[size_t(d.owner)].name.c_str();
      dev->BuildActionMap(m_format, user, DIDBAM_DEFAULT);
      dev->SetActionMap(m_format, user, DIDSAM_DEFAULT);
      const BYTE type = GET_DIDEVICE_TYPE(d.instance.dwDevType);
      if (type != DI8DEVTYPE_KEYBOARD && type != DI8DEVTYPE_MOUSE) {
        DIPROPDWORD dz{};
        dz.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
        // DirectInput's dead zone runs from 0 to 10000 of the axis range, so 500 ignores the inner
        // 5 percent; keyboards and mice are left alone.
        dz.dwData = 500;
        dev->SetProperty(DIPROP_DEADZONE, &dz.diph);
      }
      d.state = std::make_unique<APP_DIDeviceState>();
      DIPROPDWORD mode{};
      mode.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
      // A relative device reports movement since its last report, which is why Poll zeroes its
      // axes each turn; if the query fails the flag keeps its earlier value.
      if (SUCCEEDED(dev->GetProperty(DIPROP_AXISMODE, &mode.diph))) d.relativeAxes = mode.dwData == DIPROPAXISMODE_REL;
    } else {
      // Unowned devices are still mapped, but with no user, and they get no state, so Poll never
      // reads them.
      dev->BuildActionMap(m_format, nullptr, DIDBAM_DEFAULT);
      dev->SetActionMap(m_format, nullptr, DIDSAM_NOUSER);
    }
  }
  return S_OK;
}

void APP_CInputDeviceManager::Poll(bool systemCursor) {
  for (APP_DIDevice& d : m_devices) {
    if (!d.state) continue;
    APP_DIDeviceState& s = *d.state;
    // Only relative axes are zeroed, because buffered data report changes; an absolute axis keeps
    // its last reported position between events.
    if (d.relativeAxes) s.vertical = s.horizontal = 0.0f;
    std::fill(std::begin(d.wentDown), std::end(d.wentDown), false);
    d.device->Acquire();
    d.device->Poll();
    // At most 13 buffered events are read per device and turn, without waiting; if the read fails,
    // the device is skipped for this turn.
    DIDEVICEOBJECTDATA events[13];
    DWORD n = 13;
    if (FAILED(d.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &n, 0))) continue;
    const bool mouse = GET_DIDEVICE_TYPE(d.instance.dwDevType) == DI8DEVTYPE_MOUSE;
    for (DWORD i = 0; i < n && i < 13; ++i) {
      const UINT_PTR app = events[i].uAppData;
      const LONG value = LONG(events[i].dwData);
      if (app == INPUT_AXIS_LR || app == INPUT_AXIS_UD) {
        // While the system cursor is in use, mouse axes are ignored so the mouse does not also
        // steer the player.
        if (systemCursor && mouse) continue;
        if (app == INPUT_AXIS_LR) s.horizontal = float(value);
        else s.vertical = -float(value);
        continue;
      }
      const int entry = StateEntry(app);
      if (entry < 0) continue;
      // A button counts as pressed only when its data is exactly 0x80; any other value releases
      // the slot, and the press survives the release through wentDown.
      s.pressed[entry] = events[i].dwData == 0x80 ? 1 : 0;
      if (s.pressed[entry]) d.wentDown[entry] = true;
    }
  }
  for (size_t p = 0; p < m_players.size(); ++p) {
    APP_DIPlayerState& ps = m_playerStates[p];
    ps.vertical = ps.horizontal = 0.0f;
    for (const APP_DIDevice& d : m_devices) {
      if (!d.state || d.owner != int(p)) continue;
      const APP_DIDeviceState& s = *d.state;
      // Held now, or pressed and let go since the last poll.
      const auto down = [&d, &s](int entry) { return s.pressed[entry] != 0 || d.wentDown[entry]; };
      // The axis of larger magnitude wins across a player's devices, e.g. 0.3 on one device and
      // -0.7 on another give -0.7.
      if (std::fabs(s.vertical) > std::fabs(ps.vertical)) ps.vertical = s.vertical;
      if (std::fabs(s.horizontal) > std::fabs(ps.horizontal)) ps.horizontal = s.horizontal;
      // A held direction overrides the axis with 4 or -4. Up beats down and right beats left, and
      // the counters are updated once per owned device in list order, so a device without the
      // action down sets its counter back to 0.
      if (down(1)) {
        ++ps.up;
        ps.vertical = 4.0f;
      } else {
        ps.up = 0;
        if (down(2)) {
          ++ps.down;
          ps.vertical = -4.0f;
        } else {
          ps.down = 0;
        }
      }
      if (down(5)) {
        ++ps.right;
        ps.horizontal = 4.0f;
      } else {
        ps.right = 0;
        if (down(4)) {
          ++ps.left;
          ps.horizontal = -4.0f;
        } else {
          ps.left = 0;
        }
      }
      ps.fire = down(6) ? ps.fire + 1 : 0;
      ps.change = down(7) ? ps.change + 1 : 0;
      ps.menu = down(9) ? ps.menu + 1 : 0;
    }
  }
}

HRESULT APP_CInputDeviceManager::ConfigureDevices() {
  if (!m_di || !m_format) return E_FAIL;
  EnableWindow(m_hwnd, FALSE);
  FreeStates();
  // The list again, without the ownership step.
  for (APP_DIPlayer& p : m_players) p.hasDevice = false;
  ReleaseDevices();
  HRESULT hr = m_di->EnumDevicesBySemantics(nullptr, m_format, EnumCallback, this, DIEDBSFL_ATTACHEDONLY);
  // The enumerated devices are unacquired before the dialog gets them; Poll acquires them again on
  // its next pass.
  for (APP_DIDevice& d : m_devices) d.device->Unacquire();
  if (SUCCEEDED(hr)) {
    std::u16string names;
    for (const APP_DIPlayer& p : m_players) {
      names += p.name;
      // Each name is followed by a null and the whole list by a second one, the double-terminated
      // form lptszUserNames takes.
      names.push_back(0);
    }
    names.push_back(0);
    DICONFIGUREDEVICESPARAMSW params{};
    params.dwSize = sizeof params;
    params.dwcUsers = DWORD(m_players.size());
    params.lptszUserNames = names.data();
    params.dwcFormats = 1;
    params.lprgFormats = m_format;
    params.hwnd = m_hwnd;
    params.dics = {36, 0xFFFFFFFF, 0xFF3CBFF1, 0x80FFFFFF, 0xFF3CBFF1, 0x808C988C, 0x80710000, 0x80000000, 0x80000000};
    hr = m_di->ConfigureDevices(nullptr, &params, DICD_EDIT, nullptr);
  }
  if (SUCCEEDED(hr)) {
    for (APP_DIPlayer& p : m_players) p.hasDevice = false;
    for (APP_DIDevice& d : m_devices) {
      DIPROPSTRING user{};
      user.diph = {sizeof(DIPROPSTRING), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
      // The owner is read back from the user name the dialog assigned to the device; a name that
      // matches no player, or a failed query, leaves the device unowned.
      d.owner = SUCCEEDED(d.device->GetProperty(DIPROP_USERNAME, &user.diph)) ? PlayerByName(user.wsz) : -1;
      if (d.owner >= 0) m_players[size_t(d.owner)].hasDevice = true;
    }
    WriteOwnership();
    // Owners are stored before the check, so a check that fails, e.g. with a player left without a
    // device, still keeps the dialog's choice.
    hr = CheckAndSetUp();
  }
  // The window is disabled during the dialog and is enabled and brought to the front on every
  // path, including failure.
  EnableWindow(m_hwnd, TRUE);
  SetForegroundWindow(m_hwnd);
  return hr;
}
