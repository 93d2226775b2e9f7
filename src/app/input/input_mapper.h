// The DirectInput action mapper: every attached game device is bound through DirectInput's action
// mapping to one of up to four players, the ownership is remembered in the registry under the
// application's sub-key, and once per input turn the devices are polled and merged per player.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/win32/com_ref.h"

// Application values of the actions.
enum APP_InputAction {
  INPUT_AXIS_LR = 1,
  INPUT_AXIS_UD = 2,
  INPUT_LEFT = 3,
  INPUT_RIGHT = 4,
  INPUT_UP = 5,
  INPUT_DOWN = 6,
  INPUT_FIRE = 7,
  INPUT_CHANGE = 8,
  INPUT_MENU = 9,
};

constexpr int APP_DI_ACTIONS = 17;
constexpr int APP_DI_MAX_PLAYERS = 4;
constexpr HRESULT APP_DI_E_DEVICE_WITHOUT_OWNER = HRESULT(0x800403E5);
constexpr HRESULT APP_DI_E_PLAYER_WITHOUT_DEVICE = HRESULT(0x800403E6);
constexpr HRESULT APP_DI_E_TOO_FEW_DEVICES = HRESULT(0x800403E7);

// A device's merged action values.
struct APP_DIDeviceState {
  float vertical;    // up positive
  float horizontal;
  int pressed[19];   // by entry: 1 up, 2 down, 4 left, 5 right, 6 fire, 7 change, 9 menu
};

// One player's values: axes and the number of consecutive polls each action has been held.
struct APP_DIPlayerState {
  float vertical;
  float horizontal;
  int up, down, left, right, fire, change, menu;
};

struct APP_DIPlayer {
  int number;
  std::u16string name;
  bool hasDevice;
};

struct APP_DIDevice {
  ComRef<IDirectInputDevice8W> device;
  int owner;  // player index, -1 none
  bool relativeAxes;
  bool mappedPri1;
  bool mappedPri2;
  std::unique_ptr<APP_DIDeviceState> state;  // while the device has an owner and is set up
  DIDEVICEINSTANCEW instance;
  // The entries of the state that went down during the last poll: an action pressed and released
  // within one poll counts as pressed for that poll.
  bool wentDown[19] = {};
};

class APP_CInputDeviceManager {
 public:
  // COM is initialised and the registry key HKEY_CURRENT_USER\<subKey> opened (none without a sub-key).
  explicit APP_CInputDeviceManager(const WCHAR* appSubKey);
  ~APP_CInputDeviceManager();
  APP_CInputDeviceManager(const APP_CInputDeviceManager&) = delete;
  APP_CInputDeviceManager& operator=(const APP_CInputDeviceManager&) = delete;

  HRESULT Create(HWND hwnd, const WCHAR* const* names, int count, DIACTIONFORMATW* format, bool reset);
  HRESULT BuildDevices(bool reset);
  void Poll(bool systemCursor);
  // Runs DirectInput's configure-devices dialog; on failure the caller builds everything again.
  HRESULT ConfigureDevices();
  // Unacquires the devices and frees their states.
  void Release();

  int PlayerCount() const { return int(m_players.size()); }
  int DeviceCount() const { return int(m_devices.size()); }
  const APP_DIPlayerState& PlayerState(int i) const { return m_playerStates[size_t(i)]; }
  const std::vector<APP_DIDevice>& Devices() const { return m_devices; }

 private:
  static BOOL EnumCallback(LPCDIDEVICEINSTANCEW instance, LPDIRECTINPUTDEVICE8W device, DWORD flags, DWORD remaining,
                           LPVOID ref);
  void ReleaseDevices();
  void FreeStates();
  int PlayerByName(const WCHAR* name) const;
  HRESULT CheckAndSetUp();
  void WriteOwnership();
  std::u16string OwnerFromRegistry(const GUID& guid) const;
  void ResetRegistry();

  HWND m_hwnd = nullptr;
  ComRef<IDirectInput8W> m_di;
  DIACTIONFORMATW* m_format = nullptr;
  std::vector<APP_DIPlayer> m_players;
  std::vector<APP_DIPlayerState> m_playerStates;
  std::vector<APP_DIDevice> m_devices;
  std::u16string m_subKey;
  HKEY m_key = nullptr;
  bool m_comInitialised = false;
};
