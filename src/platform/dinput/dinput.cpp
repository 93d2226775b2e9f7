// The DirectInput 8 layer shared by the back ends: the DirectInput object, device interfaces with
// their action maps, properties and buffers, and the null back end's devices.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/dinput/internal.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/video.h"

namespace plat::dinput {

namespace detail {

// Mouse, keyboard and device-control types count as non-game devices; every other device type is
// treated as a game device.
bool IsGameDevice(DWORD type) {
  const BYTE t = GET_DIDEVICE_TYPE(type);
  return t != DI8DEVTYPE_MOUSE && t != DI8DEVTYPE_KEYBOARD && t != DI8DEVTYPE_DEVICECTRL;
}

// Mice always report relative axes; other device types do so only when their configuration asks
// for it.
bool HasRelativeAxes(const DevRecord& r) {
  return GET_DIDEVICE_TYPE(r.config.type) == DI8DEVTYPE_MOUSE || r.config.relativeAxes;
}

}  // namespace detail

namespace {

using namespace detail;

// Counts the DeviceImpl and DInputImpl objects currently alive; constructors increment it,
// destructors decrement it, and LiveObjects reports it.
int g_live = 0;

// Process-wide state for the null back end: the configured devices, the scripted result and
// per-device user choices for ConfigureDevices, a count of its calls, and an optional forced back
// end.
struct NullState {
  std::vector<RecordPtr> devices;
  HRESULT configureResult = S_OK;
  std::map<int, std::u16string> configureChoice;
  int configureCalls = 0;
  bool backendSet = false;
  Backend backend = Backend::Null;
};

NullState& Null() {
  static NullState s;
  return s;
}

// The object a semantic binds on a device, if any.
bool MapSemantic(const DevRecord& r, DWORD semantic, DWORD* object) {
  // The semantic is split into a genre (top byte), a kind (axis or button bits) and an index (low
  // byte); e.g. 0x81000401 gives genre 0x81, kind 0x400, index 1, which on a keyboard binds
  // kObjKey + 1.
  const BYTE genre = BYTE(semantic >> 24);
  const BYTE type = GET_DIDEVICE_TYPE(r.config.type);
  const DWORD kind = semantic & 0x600;  // 0x200 axis, 0x400 button
  const DWORD index = semantic & 0xFF;
  if (genre == 0x81) {
    if (type != DI8DEVTYPE_KEYBOARD || kind != 0x400 || index == 0) return false;
    *object = kObjKey + index;
    return true;
  }
  if (genre == 0x82) {
    // Genre 0x82 binds only on a mouse: 0x300 and 0x304 in the low word pick X and Y, and button
    // indices start at 0x0C, so 0x0D binds button 1 if the mouse has at least two buttons.
    if (type != DI8DEVTYPE_MOUSE) return false;
    if ((semantic & 0xFFFF) == 0x300) *object = kObjX;
    else if ((semantic & 0xFFFF) == 0x304) *object = kObjY;
    else if (kind == 0x400 && index >= 0x0C && int(index - 0x0C) < r.config.buttons) *object = kObjButton + (index - 0x0C);
    else return false;
    return true;
  }
  // Any other genre binds only on a game device, with axis index 1 and 2 mapping to X and Y.
  if (!IsGameDevice(r.config.type)) return false;
  if (kind == 0x200) {
    if (index == 1) *object = kObjX;
    else if (index == 2) *object = kObjY;
    else return false;
    return true;
  }
  if (kind == 0x400) {
    // Button index 3 is button 0, index 4 is button 1, and 0xFD is the configured menu button; a
    // negative menu button or one past the button count leaves the semantic unbound.
    int button = -1;
    if (index == 3) button = 0;
    else if (index == 4) button = 1;
    else if (index == 0xFD) button = r.config.menuButton;
    if (button < 0 || button >= r.config.buttons) return false;
    *object = kObjButton + DWORD(button);
    return true;
  }
  return false;
}

bool ValidHeader(LPCDIPROPHEADER h, DWORD size) {
  // A property header is accepted only for whole-device queries whose sizes match the expected
  // property structure exactly.
  return h && h->dwHeaderSize == sizeof(DIPROPHEADER) && h->dwSize == size && h->dwHow == DIPH_DEVICE;
}

}  // namespace

namespace detail {

// Answers no query (ComObject with no interface ids).
class DeviceImpl final : public ComObject<IDirectInputDevice8W> {
 public:
  // Registers itself in the shared record's live list, so ObjectChanged and ConfigureDevices can
  // reach every open interface on the device.
  explicit DeviceImpl(RecordPtr record) : m_record(std::move(record)) {
    ++g_live;
    m_record->live.push_back(this);
  }

  HRESULT GetProperty(REFGUID prop, LPDIPROPHEADER h) override {
    if (prop == DIPROP_USERNAME) {
      if (!ValidHeader(h, sizeof(DIPROPSTRING))) return DIERR_INVALIDPARAM;
      auto* p = reinterpret_cast<DIPROPSTRING*>(h);
      // The whole buffer is zeroed and at most MAX_PATH - 1 characters are copied, so the name is
      // always terminated; an empty user still succeeds but returns DI_NOEFFECT.
      std::memset(p->wsz, 0, sizeof p->wsz);
      const size_t n = std::min<size_t>(m_user.size(), MAX_PATH - 1);
      std::memcpy(p->wsz, m_user.data(), n * sizeof(WCHAR));
      return m_user.empty() ? DI_NOEFFECT : DI_OK;
    }
    if (!ValidHeader(h, sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
    auto* p = reinterpret_cast<DIPROPDWORD*>(h);
    // Axis mode reflects an explicit SetProperty value if one was set, otherwise the device's own
    // relative or absolute nature.
    if (prop == DIPROP_AXISMODE) p->dwData = Relative() ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS;
    else if (prop == DIPROP_BUFFERSIZE) p->dwData = m_bufferSize;
    else if (prop == DIPROP_DEADZONE) p->dwData = m_deadZone;
    else return DIERR_UNSUPPORTED;
    return DI_OK;
  }

  HRESULT SetProperty(REFGUID prop, LPCDIPROPHEADER h) override {
    if (!ValidHeader(h, sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
    const DWORD v = reinterpret_cast<const DIPROPDWORD*>(h)->dwData;
    if (prop == DIPROP_BUFFERSIZE) {
      m_bufferSize = v;
    } else if (prop == DIPROP_DEADZONE) {
      // Dead zone is accepted only in 0..10000, the same scale Scale uses; axis mode only as
      // absolute or relative.
      if (v > 10000) return DIERR_INVALIDPARAM;
      m_deadZone = v;
    } else if (prop == DIPROP_AXISMODE) {
      if (v > DIPROPAXISMODE_REL) return DIERR_INVALIDPARAM;
      m_axisMode = int(v);
    } else {
      return DIERR_UNSUPPORTED;
    }
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (!m_record->attached) return DIERR_INPUTLOST;
    // The journal entry is written before the already-acquired check, so repeated Acquire calls
    // are logged even though they return DI_NOEFFECT.
    Journal("di:Acquire %s", Name().c_str());
    if (m_acquired) return DI_NOEFFECT;
    m_acquired = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    if (!m_acquired) return DI_NOEFFECT;
    Journal("di:Unacquire %s", Name().c_str());
    m_acquired = false;
    return DI_OK;
  }

  HRESULT GetDeviceData(DWORD size, DIDEVICEOBJECTDATA* data, LPDWORD inOut, DWORD flags) override {
    if (size != sizeof(DIDEVICEOBJECTDATA) || !inOut) return DIERR_INVALIDPARAM;
    if (!m_record->attached) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    // A failing result configured on the device is returned before any data is read, leaving the
    // queue untouched.
    if (FAILED(m_record->config.dataResult)) return m_record->config.dataResult;
    // Copies up to the caller's count from the front of the queue; a null data pointer still
    // counts and, without the peek flag, still removes those entries.
    const size_t n = std::min<size_t>(*inOut, m_queue.size());
    for (size_t i = 0; i < n; ++i) {
      if (data) data[i] = m_queue[i];
    }
    if (!(flags & 1)) m_queue.erase(m_queue.begin(), m_queue.begin() + ptrdiff_t(n));  // 1: peek
    *inOut = DWORD(n);
    // The overflow flag is reported once and then cleared, even if the queue has since drained.
    const bool overflow = m_overflow;
    m_overflow = false;
    return overflow ? DI_BUFFEROVERFLOW : DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    Journal("di:SetCooperativeLevel %s 0x%X", Name().c_str(), unsigned(flags));
    const bool excl = flags & DISCL_EXCLUSIVE, nonExcl = flags & DISCL_NONEXCLUSIVE;
    const bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
    // Exactly one of exclusive/non-exclusive and exactly one of foreground/background must be set;
    // both or neither of a pair is rejected.
    if (excl == nonExcl || fg == bg) return DIERR_INVALIDPARAM;
    if ((flags & DISCL_NOWINKEY) && m_record->config.refuseNoWinKey) return DIERR_UNSUPPORTED;
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
    if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
    *info = m_record->info;
    return DI_OK;
  }

  // Polling requires an attached, acquired device and forwards to the record's device object when
  // it has one; without one it succeeds with DI_NOEFFECT.
  HRESULT Poll() override {
    if (!m_record->attached) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    if (m_record->device) m_record->device->Poll(*m_record);
    return m_record->device ? DI_OK : DI_NOEFFECT;
  }

  HRESULT BuildActionMap(LPDIACTIONFORMATW format, LPCWSTR, DWORD) override {
    if (!format || !format->rgoAction || format->dwActionSize != sizeof(DIACTIONW)) return DIERR_INVALIDPARAM;
    int mapped = 0;
    for (DWORD i = 0; i < format->dwNumActions; ++i) {
      // Each action is written in place: bound actions get this device's instance GUID and object
      // ID, unbound ones are reset to no GUID and DIAH_UNMAPPED.
      DIACTIONW& a = format->rgoAction[i];
      DWORD object = 0;
      if (MapSemantic(*m_record, a.dwSemantic, &object)) {
        a.guidInstance = m_record->info.guidInstance;
        a.dwObjID = object;
        a.dwHow = DIAH_DEFAULT;
        ++mapped;
      } else {
        a.guidInstance = GUID{};
        a.dwObjID = 0;
        a.dwHow = DIAH_UNMAPPED;
      }
    }
    Journal("di:BuildActionMap %s %d", Name().c_str(), mapped);
    return DI_OK;
  }

  HRESULT SetActionMap(LPDIACTIONFORMATW format, LPCWSTR user, DWORD flags) override {
    if (!format || !format->rgoAction || format->dwActionSize != sizeof(DIACTIONW)) return DIERR_INVALIDPARAM;
    m_map.clear();
    for (DWORD i = 0; i < format->dwNumActions; ++i) {
      const DIACTIONW& a = format->rgoAction[i];
      // Only actions bound to this device's instance GUID enter the map, keyed by object ID so
      // Queue can find each action's application data; a later action on the same object replaces
      // an earlier one.
      if (a.dwHow != DIAH_UNMAPPED && a.guidInstance == m_record->info.guidInstance) m_map[a.dwObjID] = a.uAppData;
    }
    // The format's buffer size and axis range replace earlier values, and the queue is emptied so
    // no events from an old map remain.
    m_bufferSize = format->dwBufferSize;
    m_axisMin = format->lAxisMin;
    m_axisMax = format->lAxisMax;
    m_mapped = true;
    m_queue.clear();
    // The user name is cleared when DIDSAM_NOUSER is set or no name is given, and is also stored
    // on the shared record so DeviceUser sees it.
    m_user = (flags & DIDSAM_NOUSER) || !user ? std::u16string() : std::u16string(user);
    m_record->user = m_user;
    Journal("di:SetActionMap %s %s", Name().c_str(),
            (flags & DIDSAM_NOUSER) ? "-nouser" : Utf16ToUtf8(m_user).c_str());
    return DI_OK;
  }

  // A new value of an object of the device: queued when the action map binds the object.
  void Queue(DWORD object, long value, long previous) {
    // Events are dropped until SetActionMap has run, and for objects the map does not bind.
    if (!m_mapped) return;
    auto it = m_map.find(object);
    if (it == m_map.end()) return;
    DIDEVICEOBJECTDATA d{};
    d.dwOfs = object;
    d.uAppData = it->second;
    // The sequence number advances before the absolute-axis checks, so an event dropped there
    // still consumes a number.
    d.dwSequence = ++m_sequence;
    if (object == kObjX || object == kObjY) {
      if (Relative()) {
        d.dwData = DWORD(value);
      } else {
        const long scaled = Scale(value), before = Scale(previous);
        // Absolute axes compare scaled values, so a change that stays inside the dead zone or
        // rounds to the same output value produces no event.
        if (scaled == before) return;
        d.dwData = DWORD(scaled);
      }
    } else {
      // Buttons and keys report 0x80 when pressed (any non-zero value) and 0 when released.
      d.dwData = value ? 0x80 : 0;
    }
    // With a buffer size of 0, as before any SetActionMap or buffer-size property, every bound
    // event only sets the overflow flag.
    if (m_queue.size() >= m_bufferSize) {
      m_overflow = true;  // the newest is lost, as a full buffer loses it
      return;
    }
    m_queue.push_back(d);
  }

  void SetUser(const std::u16string& user) { m_user = user; }
  const DevRecord& Record() const { return *m_record; }

 private:
  // The destructor is private so these objects are destroyed only through the reference-counting
  // base; it unregisters the interface from the record's live list.
  ~DeviceImpl() override {
    --g_live;
    auto& live = m_record->live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }

  // m_axisMode of -1 means no explicit choice, so the device's own axis kind decides.
  bool Relative() const { return m_axisMode >= 0 ? m_axisMode == DIPROPAXISMODE_REL : HasRelativeAxes(*m_record); }
  std::string Name() const { return Utf16ToUtf8(m_record->info.tszInstanceName); }

  // A raw absolute axis value in the format's range, with the dead zone around the centre.
  long Scale(long raw) const {
    const double lo = double(m_record->axisRawMin), hi = double(m_record->axisRawMax);
    // E.g. with raw range 0..255 and a dead zone of 2000, raw 140 gives t ≈ 0.549; |t −
    // 0.5|·2·10000 ≈ 980 < 2000, so t becomes 0.5 and the default range 0..65535 yields 32768
    // after rounding.
    double t = (double(raw) - lo) / (hi - lo);  // 0..1
    t = std::clamp(t, 0.0, 1.0);
    if (std::abs(t - 0.5) * 2.0 * 10000.0 < double(m_deadZone)) t = 0.5;
    const double v = double(m_axisMin) + t * double(m_axisMax - m_axisMin);
    // Rounds half away from zero, so negative ranges round symmetrically with positive ones.
    return long(v < 0 ? v - 0.5 : v + 0.5);
  }

  RecordPtr m_record;
  bool m_acquired = false;
  bool m_mapped = false;
  bool m_overflow = false;
  int m_axisMode = -1;  // -1: the device's own
  DWORD m_bufferSize = 0;
  DWORD m_deadZone = 0;
  DWORD m_sequence = 0;
  LONG m_axisMin = 0, m_axisMax = 65535;
  std::map<DWORD, UINT_PTR> m_map;
  std::deque<DIDEVICEOBJECTDATA> m_queue;
  std::u16string m_user;
};

void ObjectChanged(DevRecord& r, DWORD object, long value) {
  long previous = 0;
  auto it = r.state.find(object);
  if (it != r.state.end()) previous = it->second;
  const bool axis = object == kObjX || object == kObjY;
  // An absolute object is ignored when its value is unchanged; relative axes report every call,
  // even a repeated value, because each call is a motion.
  if (!(axis && HasRelativeAxes(r)) && previous == value) return;  // an unseen object rests at 0
  r.state[object] = value;
  // A relative axis's stored state is reset to 0 after each motion, so the next call's previous
  // value is always 0.
  if (axis && HasRelativeAxes(r)) r.state[object] = 0;  // motion, not a position
  // Every live interface on the device gets the change, each filtering it through its own action
  // map and buffer; the loop runs over a copy of the live list.
  for (DeviceImpl* d : std::vector<DeviceImpl*>(r.live)) d->Queue(object, value, previous);
}

}  // namespace detail

namespace {

// The devices a test configured (NullState), with the configuration step the test scripts.
class NullSource final : public DeviceSource {
 public:
  // Returns a copy of the shared device list, so devices added later are seen by the next
  // enumeration.
  std::vector<RecordPtr> Devices() override { return Null().devices; }
  bool HasConfigureDialog() const override { return true; }
};

// Answers no query (ComObject with no interface ids).
class DInputImpl final : public ComObject<IDirectInput8W> {
 public:
  explicit DInputImpl(std::unique_ptr<DeviceSource> source) : m_source(std::move(source)) { ++g_live; }

  HRESULT EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW format, LPDIENUMDEVICESBYSEMANTICSCBW callback,
                                 LPVOID ref, DWORD) override {
    if (!format || !callback || !format->rgoAction) return DIERR_INVALIDPARAM;
    std::vector<RecordPtr> devices = m_source->Devices();
    Journal("di:Enum %d", int(devices.size()));
    // The callback receives how many devices are still to come after the current one, e.g. 2, 1, 0
    // for three devices.
    DWORD remaining = DWORD(devices.size());
    for (const RecordPtr& r : devices) {
      --remaining;
      int mapped = 0;
      for (DWORD i = 0; i < format->dwNumActions; ++i) {
        DWORD object;
        if (MapSemantic(*r, format->rgoAction[i].dwSemantic, &object)) ++mapped;
      }
      DWORD flags = 0;
      // A device with at least one bound semantic gets priority 2, and priority 1 as well unless
      // its configuration sets noPriority1.
      if (mapped > 0 && !r->config.noPriority1) flags |= DIEDBS_MAPPEDPRI1;
      if (mapped > 0) flags |= DIEDBS_MAPPEDPRI2;
      auto* device = new DeviceImpl(r);
      const BOOL more = callback(&r->info, device, flags, remaining, ref);
      // A fresh interface is made for each callback and this call's reference is released right
      // after, so a callback that wants to keep the device must add its own reference.
      device->Release();
      if (more == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  HRESULT ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, DICONFIGUREDEVICESPARAMSW* params, DWORD,
                           LPVOID) override {
    if (!params || params->dwSize != sizeof(DICONFIGUREDEVICESPARAMSW) || params->dwcFormats < 1 ||
        !params->lprgFormats || !params->lptszUserNames)
      return DIERR_INVALIDPARAM;
    int users = 0;
    // User names form a list of strings ended by an empty string; e.g. "A\0B\0\0" counts 2 users.
    for (const WCHAR* p = params->lptszUserNames; *p; p += std::char_traits<char16_t>::length(p) + 1) ++users;
    NullState& s = Null();
    ++s.configureCalls;
    Journal("di:ConfigureDevices %d", users);
    if (!m_source->HasConfigureDialog()) return DI_OK;  // the mapping stays as it is
    // A scripted failure is returned after the call is counted and logged, and before any user
    // choice is applied.
    if (FAILED(s.configureResult)) return s.configureResult;
    for (const auto& [index, user] : s.configureChoice) {
      // Choices for device indices that no longer exist are skipped; the rest set the record's
      // user and the user of every open interface on it.
      if (index < 0 || index >= int(s.devices.size())) continue;
      DevRecord& r = *s.devices[size_t(index)];
      r.user = user;
      for (DeviceImpl* d : r.live) d->SetUser(user);
    }
    return DI_OK;
  }

 private:
  ~DInputImpl() override { --g_live; }
  void LastReleased() override {
    Journal("di:Release");
    delete this;
  }
  std::unique_ptr<DeviceSource> m_source;
};

void FillInfo(DevRecord& r, int number) {
  r.info.dwSize = sizeof(DIDEVICEINSTANCEW);
  r.info.guidInstance = r.config.instance;
  if (r.config.instance == GUID{})
    r.info.guidInstance = GUID{0xD1000000u | DWORD(number), 0x6E75, 0x6C6C, {0x80, 0, 0, 0, 0, 0, 0, BYTE(number)}};
  r.info.guidProduct = GUID{0xD1FF0000u | r.config.type, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}};
  r.info.dwDevType = r.config.type;
  // Instance and product names are the same configured name, cut to MAX_PATH - 1 characters so the
  // zero-filled remainder terminates them.
  const size_t n = std::min<size_t>(r.config.name.size(), MAX_PATH - 1);
  std::memcpy(r.info.tszInstanceName, r.config.name.data(), n * sizeof(WCHAR));
  std::memcpy(r.info.tszProductName, r.config.name.data(), n * sizeof(WCHAR));
}

// Parses a test's object name.
bool ParseObject(const DevRecord& r, const std::string& name, DWORD* object) {
  // Accepts "x", "y", "b<n>" for a button below the device's button count, and "k<n>" for key
  // 1..255 on a keyboard; strtol with base 0 also takes hex, so "k0x1E" is key 30.
  if (name == "x") *object = kObjX;
  else if (name == "y") *object = kObjY;
  else if (name.size() > 1 && (name[0] == 'b' || name[0] == 'k')) {
    char* end = nullptr;
    const long n = std::strtol(name.c_str() + 1, &end, 0);
    // Trailing characters after the number, or a negative number, reject the name.
    if (!end || *end || n < 0) return false;
    if (name[0] == 'b') {
      if (n >= r.config.buttons) return false;
      *object = kObjButton + DWORD(n);
    } else {
      if (n < 1 || n > 255 || GET_DIDEVICE_TYPE(r.config.type) != DI8DEVTYPE_KEYBOARD) return false;
      *object = kObjKey + DWORD(n);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

Backend CurrentBackend() {
  NullState& s = Null();
  // A back end forced by SetBackend wins; otherwise the ENGINE_DINPUT variable is checked, and if
  // it is unset or unrecognised the video mode decides.
  if (s.backendSet) return s.backend;
  if (const char* e = std::getenv("ENGINE_DINPUT")) {
    if (FoldCompare(e, "sdl") == 0) return Backend::Sdl;
    if (FoldCompare(e, "null") == 0) return Backend::Null;
  }
  return video::Current() == video::Mode::Window ? Backend::Sdl : Backend::Null;
}

void SetBackend(Backend backend) {
  // Stays in force until ClearBackendChoice.
  Null().backendSet = true;
  Null().backend = backend;
}

void ClearBackendChoice() { Null().backendSet = false; }

int AddDevice(const DeviceConfig& config) {
  NullState& s = Null();
  auto r = std::make_shared<DevRecord>();
  r->config = config;
  // The button count is clamped to 0..32 before the device info is filled.
  if (r->config.buttons < 0) r->config.buttons = 0;
  if (r->config.buttons > 32) r->config.buttons = 32;
  FillInfo(*r, int(s.devices.size()));
  s.devices.push_back(r);
  // Returns the new device's index, used by the other device functions here.
  return int(s.devices.size()) - 1;
}

void ClearDevices() {
  NullState& s = Null();
  // Records are marked detached before being dropped, so interfaces still holding them return
  // DIERR_INPUTLOST from Acquire, Poll and GetDeviceData.
  for (auto& r : s.devices) r->attached = false;
  s.devices.clear();
  s.configureChoice.clear();
}

int DeviceCount() { return int(Null().devices.size()); }

DeviceConfig GetDeviceConfig(int device) {
  NullState& s = Null();
  // An out-of-range index yields a default configuration rather than failing.
  if (device < 0 || device >= int(s.devices.size())) return {};
  return s.devices[size_t(device)]->config;
}

void SetDataResult(int device, HRESULT result) {
  NullState& s = Null();
  if (device >= 0 && device < int(s.devices.size())) s.devices[size_t(device)]->config.dataResult = result;
}

// Returns false for an unknown device or an object name ParseObject rejects; otherwise the change
// goes through ObjectChanged to every open interface.
bool Input(int device, const std::string& object, long value) {
  NullState& s = Null();
  if (device < 0 || device >= int(s.devices.size())) return false;
  DevRecord& r = *s.devices[size_t(device)];
  DWORD id = 0;
  if (!ParseObject(r, object, &id)) return false;
  ObjectChanged(r, id, value);
  return true;
}

void SetConfigureResult(HRESULT result) { Null().configureResult = result; }
void SetConfigureChoice(int device, const std::u16string& user) { Null().configureChoice[device] = user; }
int ConfigureCalls() { return Null().configureCalls; }

std::u16string DeviceUser(int device) {
  NullState& s = Null();
  // An out-of-range index yields an empty name.
  if (device < 0 || device >= int(s.devices.size())) return u"";
  return s.devices[size_t(device)]->user;
}

int LiveObjects() { return g_live; }

}  // namespace plat::dinput

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer) {
  using namespace plat::dinput;
  // The output is cleared before any other check, so every later failure leaves it null.
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOINTERFACE;
  // Aggregation, an older version and any interface other than IDirectInput8W are refused, in that
  // order.
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (!(riid == IID_IDirectInput8W)) return DIERR_NOINTERFACE;
  const Backend backend = CurrentBackend();
  std::unique_ptr<detail::DeviceSource> source;
  if (backend == Backend::Sdl) {
    source = detail::MakeSdlSource();
    // If the SDL source cannot be made, creation fails instead of falling back to the null back
    // end.
    if (!source) {
      plat::Journal("di:Create sdl -> failed");
      return DIERR_NOTINITIALIZED;
    }
  } else {
    source = std::make_unique<NullSource>();
  }
  plat::Journal("di:Create %s", backend == Backend::Sdl ? "sdl" : "null");
  *out = static_cast<IDirectInput8W*>(new DInputImpl(std::move(source)));
  return DI_OK;
}
