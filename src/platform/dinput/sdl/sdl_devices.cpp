// DirectInput devices from SDL: every joystick and game controller SDL sees is one game device.
// Game controllers use their standard layout (left stick, A fire, B change, Start menu); other
// joysticks their first two axes and their buttons in order, the last one as the menu button.
// SDL's joystick subsystems are initialised on their own, so no window or video driver is needed.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/dinput/internal.h"
#include "platform/journal.h"
#include "platform/text.h"

namespace plat::dinput::detail {

namespace {

// One opened joystick or game controller; closed when the handle goes.
class SdlDevice final : public DeviceHandle {
 public:
  explicit SdlDevice(SDL_GameController* controller) : m_controller(controller) {}
  explicit SdlDevice(SDL_Joystick* joystick) : m_joystick(joystick) {}
  ~SdlDevice() override {
    if (m_controller) SDL_GameControllerClose(m_controller);
    else if (m_joystick) SDL_JoystickClose(m_joystick);
  }
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  SDL_Joystick* Joystick() const {
    return m_controller ? SDL_GameControllerGetJoystick(m_controller) : m_joystick;
  }
  bool Attached() const override {
    SDL_Joystick* j = Joystick();
    return j && SDL_JoystickGetAttached(j);
  }

  void Poll(DevRecord& r) override {
    SDL_JoystickUpdate();
    SDL_Joystick* j = Joystick();
    if (!j || !SDL_JoystickGetAttached(j)) {
      r.attached = false;
      return;
    }
    if (m_controller) {
      ObjectChanged(r, kObjX, SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
      ObjectChanged(r, kObjY, SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
      const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                                  SDL_CONTROLLER_BUTTON_START};
      for (DWORD b = 0; b < 3; ++b)
        ObjectChanged(r, kObjButton + b, SDL_GameControllerGetButton(m_controller, buttons[b]));
      return;
    }
    if (SDL_JoystickNumAxes(j) > 0) ObjectChanged(r, kObjX, SDL_JoystickGetAxis(j, 0));
    if (SDL_JoystickNumAxes(j) > 1) ObjectChanged(r, kObjY, SDL_JoystickGetAxis(j, 1));
    for (int b = 0; b < r.config.buttons; ++b) ObjectChanged(r, kObjButton + DWORD(b), SDL_JoystickGetButton(j, b));
  }

 private:
  SDL_GameController* m_controller = nullptr;
  SDL_Joystick* m_joystick = nullptr;
};

// What every SDL source shares: the subsystems' users and the devices open, by SDL's instance id.
struct SdlState {
  int users = 0;
  std::map<SDL_JoystickID, RecordPtr> open;
};

SdlState& State() {
  static SdlState s;
  return s;
}

void Close(DevRecord& r) {
  r.device.reset();
  r.attached = false;
}

// An instance GUID from SDL's device GUID and the device's place among equal ones, so that two
// pads of one model keep apart and a pad keeps its GUID from run to run.
GUID InstanceGuid(const SDL_JoystickGUID& g, int occurrence) {
  GUID out{};
  std::memcpy(&out.Data1, g.data, 4);
  std::memcpy(&out.Data2, g.data + 4, 2);
  std::memcpy(&out.Data3, g.data + 6, 2);
  std::memcpy(out.Data4, g.data + 8, 8);
  out.Data4[7] = BYTE(out.Data4[7] ^ occurrence);
  return out;
}

class SdlSource final : public DeviceSource {
 public:
  SdlSource() { ++State().users; }
  ~SdlSource() override {
    SdlState& s = State();
    if (--s.users > 0) return;
    for (auto& [id, r] : s.open) Close(*r);
    s.open.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
  SdlSource(const SdlSource&) = delete;
  SdlSource& operator=(const SdlSource&) = delete;

  bool HasConfigureDialog() const override { return false; }
  std::vector<RecordPtr> Devices() override;
};

std::vector<RecordPtr> SdlSource::Devices() {
  SdlState& s = State();
  SDL_JoystickUpdate();
  // Devices unplugged since the last enumeration.
  for (auto it = s.open.begin(); it != s.open.end();) {
    if (!it->second->device || !it->second->device->Attached()) {
      Close(*it->second);
      it = s.open.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<RecordPtr> out;
  std::map<std::string, int> seen;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    char guidText[40];
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
    SDL_JoystickGetGUIDString(guid, guidText, sizeof guidText);
    const int occurrence = seen[guidText]++;
    auto found = s.open.find(id);
    if (found != s.open.end()) {
      out.push_back(found->second);
      continue;
    }
    const bool controller = SDL_IsGameController(i) == SDL_TRUE;
    const char* name = nullptr;
    std::unique_ptr<SdlDevice> device;
    if (controller) {
      SDL_GameController* c = SDL_GameControllerOpen(i);
      if (!c) continue;
      device = std::make_unique<SdlDevice>(c);
      name = SDL_GameControllerName(c);
    } else {
      SDL_Joystick* j = SDL_JoystickOpen(i);
      if (!j) continue;
      device = std::make_unique<SdlDevice>(j);
      name = SDL_JoystickName(j);
    }
    auto r = std::make_shared<DevRecord>();
    r->config.type = controller ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
    r->config.name = Utf8ToUtf16(name ? name : "Joystick");
    r->config.buttons = controller ? 3 : std::clamp(SDL_JoystickNumButtons(device->Joystick()), 0, 32);
    r->config.menuButton = controller ? 2 : (r->config.buttons > 2 ? r->config.buttons - 1 : -1);
    r->axisRawMin = -32768;
    r->axisRawMax = 32767;
    r->info.dwSize = sizeof(DIDEVICEINSTANCEW);
    r->info.guidInstance = InstanceGuid(guid, occurrence);
    r->info.guidProduct = InstanceGuid(guid, 0);
    r->info.dwDevType = r->config.type;
    const size_t len = std::min<size_t>(r->config.name.size(), MAX_PATH - 1);
    std::memcpy(r->info.tszInstanceName, r->config.name.data(), len * sizeof(WCHAR));
    std::memcpy(r->info.tszProductName, r->config.name.data(), len * sizeof(WCHAR));
    r->config.instance = r->info.guidInstance;
    r->device = std::move(device);
    s.open[id] = r;
    out.push_back(r);
  }
  return out;
}

}  // namespace

std::unique_ptr<DeviceSource> MakeSdlSource() {
  if (State().users == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    Journal("di:SDL_InitSubSystem failed: %s", SDL_GetError());
    return nullptr;
  }
  return std::make_unique<SdlSource>();
}

}  // namespace plat::dinput::detail
