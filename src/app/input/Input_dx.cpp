#include "app/input/Input_dx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/dbg_console.h"
#include "platform/dxut/dxut.h"
#include "platform/journal.h"
#include "app/state/app_state.h"
#include "app/input/key_state.h"
#include "app/input/input_mapper.h"
#include "base/message_table.h"
#include "app/input/raw_mice.h"
#include "platform/win32/winuser.h"

namespace {

constexpr int kLineCreateInput = 242;

}  // namespace

APP_CInputUser g_input;

namespace {

constexpr int kSemantic[APP_DI_ACTIONS] = {
    int(0x21008201), int(0x21010202), int(0x21000403), int(0x21000404), int(0x210004FD), int(0x810004CB),
    int(0x810004CD), int(0x810004C8), int(0x810004D0), int(0x8100042C), int(0x8100042D), int(0x8100041C),
    int(0x81000401), int(0x82000300), int(0x82000304), int(0x8200040C), int(0x8200040D)};
constexpr int kAppValue[APP_DI_ACTIONS] = {1, 2, 7, 8, 9, 3, 4, 5, 6, 7, 8, 7, 9, 1, 2, 7, 8};
constexpr int kNameEntry[APP_DI_ACTIONS] = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 79, 81, 82, 83, 84, 85};
const char16_t* const kDefaultName[] = {u"Move left-right", u"Move up-down", u"Fire",      u"Change",
                                        u"Menu",            u"Move left",    u"Move right", u"Move up",
                                        u"Move down",       u"Fire",         u"Change",     u"Quit",
                                        u"Move left-right", u"Move up-down", u"Fire",       u"Change"};
const WCHAR* const kPlayerNames[APP_DI_MAX_PLAYERS] = {u" - 1 - ", u" - 2 - ", u" - 3 - ", u" - 4 - "};

// The one action format; the manager keeps pointing at it.
DIACTIONW g_actions[APP_DI_ACTIONS];
DIACTIONFORMATW g_format;

const WCHAR* ActionName(int entry) {
  const WCHAR* text = GetMessageTable().Get(entry);
  if (text && text[0]) return text;
  return kDefaultName[entry - 70];
}

void BuildActionFormat() {
  std::memset(g_actions, 0, sizeof g_actions);
  for (int i = 0; i < APP_DI_ACTIONS; ++i) {
    g_actions[i].uAppData = UINT_PTR(kAppValue[i]);
    g_actions[i].dwSemantic = DWORD(kSemantic[i]);
    g_actions[i].dwFlags = (i == 11 || i == 12) ? DIA_APPFIXED : 0;
    g_actions[i].lptszActionName = ActionName(kNameEntry[i]);
  }
  std::memset(&g_format, 0, sizeof g_format);
  g_format.dwSize = sizeof g_format;
  g_format.dwActionSize = sizeof(DIACTIONW);
  g_format.dwDataSize = APP_DI_ACTIONS * 4;
  g_format.dwNumActions = APP_DI_ACTIONS;
  g_format.rgoAction = g_actions;
  g_format.guidActionMap = APP_GetAppGUID();
  g_format.dwGenre = 0x21000000;
  g_format.dwBufferSize = 16;
  g_format.lAxisMin = -100;
  g_format.lAxisMax = 100;
  const char16_t name[] = u"MultiMapper Sample";
  std::memcpy(g_format.tszActionMap, name, sizeof name);
}

// Down now, or pressed and let go since the last update: a tap shorter than a turn still reaches
// the players.
bool KeyDown(int vk) { return KeyTableEntry(vk) != 0 || KeyWentDown(vk); }

}  // namespace

APP_CInputUser::APP_CInputUser() {
  std::memset(players, 0, sizeof players);
  std::memset(hold, 0, sizeof hold);
}

APP_CInputUser::APP_CInputUser(APP_CInputUser&&) noexcept = default;
APP_CInputUser& APP_CInputUser::operator=(APP_CInputUser&&) noexcept = default;

// The process-wide user goes at exit, when the DirectInput stand-in its manager would call may be
// gone already: a manager the script never dropped is left to the process's end, unreleased.
APP_CInputUser::~APP_CInputUser() { (void)m_manager.release(); }

namespace {

// Bits of the floats, OR-ed eight bytes at a time: 0 only when every one is +0.
template <int N>
uint64_t Bits(const float* f) {
  static_assert(N % 2 == 0, "pairs of floats");
  uint64_t all = 0;
  for (int i = 0; i < N; i += 2) {
    uint64_t b;
    std::memcpy(&b, f + i, sizeof b);
    all |= b;
  }
  return all;
}

}  // namespace

bool APP_CInputUser::QuietStandardTurn() const {
  if (di_mode || raw_mode || !standard_mode) return false;
  if (left_button || m_left_went_down || right_button || m_right_went_down || mouse_dx || mouse_dy) return false;
  if (KeyAnyWentDown()) return false;
  // The keys standard mode maps in Update: a key mapped there must be added here.
  const DWORD keys = KeyTableEntry(VK_RIGHT) | KeyTableEntry(VK_DOWN) | KeyTableEntry(VK_LEFT) | KeyTableEntry(VK_UP) |
                     KeyTableEntry(VK_RETURN) | KeyTableEntry(VK_SPACE) | KeyTableEntry(VK_NUMPAD0) | KeyTableEntry(int('Z')) |
                     KeyTableEntry(int('X')) | KeyTableEntry(VK_ESCAPE);
  if (keys) return false;
  // The mouse's zero movement times the sensitivity must give +0 again (not so for a negative,
  // infinite or NaN one).
  const float m = 1.2f * sensitivity[1];
  if (!(m >= 0.0f && m <= std::numeric_limits<float>::max())) return false;
  // The slots the modes write: 0 to 7 (7 never is), 12 with 13, 14 with 15, 21 and 22.
  static_assert(SLOT_ENTER % 2 == 0 && SLOT_MOUSE_LEFT % 2 == 0 && SLOT_MOVE_H == SLOT_MOVE_V + 1, "pairs");
  uint64_t written = 0;
  for (const APP_player_s& player : players) {
    const float* s = player.slot;
    written |= Bits<SLOT_ESCAPE + 2>(s) | Bits<2>(s + SLOT_ENTER) | Bits<2>(s + SLOT_MOUSE_LEFT) | Bits<2>(s + SLOT_MOVE_V);
  }
  const int count = player_count < APP_PLAYERS ? player_count : APP_PLAYERS;
  for (int i = 0; i < count; ++i) written |= Bits<SLOT_ESCAPE + 2>(hold[i]) | Bits<2>(hold[i] + SLOT_MOUSE_LEFT);
  return written == 0;
}

void APP_CInputUser::Update() {
  // What moves the GUI cursor this turn: set below from the shares of the slots that move it.
  std::memset(m_cursor_move, 0, sizeof m_cursor_move);
  // Nothing held, pressed or moved, and the records and counters all 0 from the last update: the
  // update would write the same zeros again.
  if (QuietStandardTurn()) {
    m_left_counted = false;
    return;
  }
  // Only the slots the modes write (0 to 6, 12, 14, 21, 22) can be other than 0: the others stay 0
  // for good, so the update clears only these (a few stores instead of the whole records).
  static_assert(SLOT_LEFT == 0 && SLOT_ESCAPE == 6, "slots 0 to 6 are one run");
  for (APP_player_s& player : players) {
    float* s = player.slot;
    std::fill(s, s + SLOT_ESCAPE + 1, 0.0f);
    s[SLOT_ENTER] = s[SLOT_MOUSE_LEFT] = s[SLOT_MOVE_V] = s[SLOT_MOVE_H] = 0.0f;
  }
  const auto cursor_from_slots = [this](int i) {
    m_cursor_move[i][0] = players[i].slot[SLOT_MOVE_H];
    m_cursor_move[i][1] = players[i].slot[SLOT_MOVE_V];
  };
  const bool left = left_button || m_left_went_down, right = right_button || m_right_went_down;
  m_left_counted = left;
  if (di_mode) {
    if (di_objects_exist && m_manager) {
      m_manager->Poll(system_cursor != 0);
      MapDevicesToPlayers(menu_mode ? 1 : player_count);
      if (KeyDown(VK_RETURN)) players[0].slot[SLOT_ENTER] = 1.0f;
      // The poll reads no mouse axes while the cursor follows the system pointer: all of it moves it.
      for (int i = 0; i < APP_PLAYERS; ++i) cursor_from_slots(i);
    }
  } else if (!raw_mode && standard_mode) {
    float* p = players[0].slot;
    const float k = 4.0f * sensitivity[0];
    // QuietStandardTurn lists these keys too: a key mapped here must be added there.
    if (KeyDown(VK_RIGHT)) p[SLOT_RIGHT] = k, p[SLOT_MOVE_H] = k;
    if (KeyDown(VK_DOWN)) p[SLOT_DOWN] = k, p[SLOT_MOVE_V] = -k;
    if (KeyDown(VK_LEFT)) p[SLOT_LEFT] = k, p[SLOT_MOVE_H] = -k;
    if (KeyDown(VK_UP)) p[SLOT_UP] = k, p[SLOT_MOVE_V] = k;
    if (KeyDown(VK_RETURN) || KeyDown(VK_SPACE) || KeyDown(VK_NUMPAD0) || KeyDown('Z')) p[SLOT_FIRE] = k;
    if (KeyDown('X')) p[SLOT_CHANGE] = k;
    if (KeyDown(VK_ESCAPE)) p[SLOT_ESCAPE] = 1.0f;
    if (KeyDown(VK_RETURN)) p[SLOT_ENTER] = 1.0f;
    // The arrows move the GUI cursor; the mouse moves it through the system pointer, pixel for
    // pixel. Moved by its slots as well (ten pixels a unit), the cursor would run ahead of the
    // pointer during a drag and jump back to it when the pointer stops.
    cursor_from_slots(0);

    const float m = 1.2f * sensitivity[1];
    if (menu_mode || player_count < 2) {
      if (left) p[SLOT_FIRE] += 1.0f;
      p[SLOT_MOUSE_LEFT] = left ? 1.0f : 0.0f;
      if (right) p[SLOT_CHANGE] += 1.0f;
      p[SLOT_MOVE_H] += m * float(mouse_dx);
      p[SLOT_MOVE_V] += m * float(mouse_dy);
    } else {
      float* q = players[1].slot;
      q[SLOT_FIRE] = q[SLOT_MOUSE_LEFT] = left ? 1.0f : 0.0f;
      q[SLOT_CHANGE] = right ? 1.0f : 0.0f;
      q[SLOT_MOVE_H] = m * float(mouse_dx);
      q[SLOT_MOVE_V] = m * float(mouse_dy);
    }
    if (!system_cursor)
      for (int i = 0; i < 2; ++i) cursor_from_slots(i);
    mouse_dx = mouse_dy = 0;
  }
  // What went down before this update has been counted.
  m_left_went_down = m_right_went_down = false;
  KeyWentDownClear();
  // The records are four, whatever the player count says.
  const int count = player_count < APP_PLAYERS ? player_count : APP_PLAYERS;
  // Without branches, so that the slots 0 to 7 go four at a time: a held slot counts on, a free
  // one drops to 0 (the sum's bits masked away). Slot 7 is never written and its counter stays 0,
  // so it can join the run of 0 to 6.
  static_assert(SLOT_ESCAPE + 1 < SLOT_ENTER, "slot 7 is outside every mode's slots");
  const auto count_on = [](float slot, float held) {
    const float next = held + 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &next, sizeof bits);
    bits &= slot != 0.0f ? 0xFFFFFFFFu : 0u;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  };
  for (int i = 0; i < count; ++i) {
    const float* slot = players[i].slot;
    float* held = hold[i];
    for (int s = SLOT_LEFT; s <= SLOT_ESCAPE + 1; ++s) held[s] = count_on(slot[s], held[s]);
    held[SLOT_MOUSE_LEFT] = count_on(slot[SLOT_MOUSE_LEFT], held[SLOT_MOUSE_LEFT]);
  }
}

void APP_CInputUser::OnMouse(int message, int x, int y) {
  switch (message) {
    case 0:
      // The first position the window reports (the pointer resting where it was when the window
      // opened) is where the mouse is, not how far it went: it only starts the count.
      if (m_mouse_known) {
        mouse_dx = x - m_mouse_x;
        mouse_dy = m_mouse_y - y;
      }
      m_mouse_known = true;
      m_mouse_x = x;
      m_mouse_y = y;
      break;
    case 1:
      left_button = 1;
      m_left_went_down = true;
      break;
    case 2: left_button = 0; break;
    case 4:
      right_button = 1;
      m_right_went_down = true;
      break;
    case 5: right_button = 0; break;
    default: break;
  }
}

void APP_CInputUser::ClearMouse() {
  left_button = right_button = 0;
  m_left_went_down = m_right_went_down = false;
  mouse_dx = mouse_dy = 0;
}

void APP_CInputUser::Start(bool standard, bool raw, bool directInput) {
  player_count = 1;
  KeyTableClear();
  if (!directInput) {
    if (di_objects_exist) ReleaseInputObjects();
    di_mode = 0;
  }
  if (!raw) {
    RawMiceFree();
    raw_mode = 0;
  }
  if (standard) {
    max_players = 2;
    standard_mode = 1;
    S_ConsolePrintfI("iNpUT START -STD- players:%d\n", 2);
    return;
  }
  if (raw) {
    // However many mice there are, four player records are all there is.
    max_players = raw_mouse_count + 1 < APP_PLAYERS ? raw_mouse_count + 1 : APP_PLAYERS;
    S_ConsolePrintfI("iNpUT START -RAW- players:%d\n", max_players);
    raw_mode = 1;
    return;
  }
  if (directInput) {
    di_mode = 1;
    ResetDevice();
    max_players = di_device_count;
    S_ConsolePrintfI("iNpUT START -DI- players:%d\n", max_players);
  }
}

void APP_CInputUser::ResetDevice() {
  KeyTableClear();
  if (input_ready) S_ConsolePrintfI("INPUT Reset device\n");
  if (di_mode && !di_objects_exist) {
    if (SUCCEEDED(CreateInputObjects()) && di_objects_exist) {
      S_ConsolePrintfI("- DI OK\n");
      di_created = 1;
    } else {
      S_ConsolePrintfI("- DI ERROR!\n");
    }
    return;
  }
  S_ConsolePrintfI("\n");
}

void APP_CInputUser::CheckDevices() {
  di_device_count = 0;
  if (!DXUTGetHWND()) return;
  CreateInputObjects();
  if (di_objects_exist && m_manager) {
    di_created = 1;
    di_device_count = m_manager->PlayerCount();
    input_ready = 1;
    S_ConsolePrintfI("DirectInput created %d:devices\n", di_device_count);
  } else {
    S_ConsolePrintfI("DirectInput not created!!!\n");
  }
}

void APP_CInputUser::DropDevices() {
  // The line tells of DirectInput devices released: without any (keyboard and mouse, raw mice) a
  // device loss or the shutdown has nothing of DirectInput to report.
  if (!di_objects_exist) return;
  ReleaseInputObjects();
  S_ConsolePrintfI("- DI OK\n");
}

void APP_CInputUser::ReleaseInputObjects() {
  if (m_manager) {
    m_manager->Release();
    m_manager.reset();
    plat::Journal("inp:DIReleased");
  }
  di_objects_exist = 0;
}

HRESULT APP_CInputUser::CreateInputObjects() {
  ReleaseInputObjects();
  HWND hwnd = DXUTGetHWND();
  int count = APP_DI_MAX_PLAYERS;
  BuildActionFormat();
  m_manager = std::make_unique<APP_CInputDeviceManager>(APP_GetAppSubKey());
  bool reset = false;
  HRESULT hr = E_FAIL;
  // Each retry either clears the ownership or lowers the player count, so a few rounds settle it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    hr = m_manager->Create(hwnd, kPlayerNames, count, &g_format, reset);
    if (hr == APP_DI_E_PLAYER_WITHOUT_DEVICE) {
      reset = true;
      continue;
    }
    if (hr == APP_DI_E_TOO_FEW_DEVICES) {
      count = m_manager->DeviceCount();
      continue;
    }
    break;
  }
  if (FAILED(hr)) {
    S_ConsoleLocation(kLineCreateInput, "APP_CInputUser::CreateInputObjects", ".\\Input_dx");
    S_ConsolePrintfE("DI CREATE INPUT FAILED %d\n", int(hr));
    m_manager.reset();
    return hr;
  }
  di_objects_exist = 1;
  S_ConsolePrintfI("DIRECT INPUT OK players:%d\n", m_manager->PlayerCount());
  return S_OK;
}

void APP_CInputUser::MapDevicesToPlayers(int count) {
  if (!m_manager) return;
  const int states = m_manager->PlayerCount();
  if (count > states) count = states;
  if (count > APP_PLAYERS) count = APP_PLAYERS;
  if (count < 1) return;
  auto sens = [this](int i) { return i < 4 ? sensitivity[i] : sensitivity[0]; };
  for (int i = 0; i < count; ++i) {
    const APP_DIPlayerState& ps = m_manager->PlayerState(i);
    const float s = sens(i);
    float* p = players[i].slot;
    p[SLOT_MOVE_V] = s * ps.vertical;
    p[SLOT_MOVE_H] = s * ps.horizontal;
    p[SLOT_LEFT] = s * float(ps.left);
    p[SLOT_RIGHT] = s * float(ps.right);
    p[SLOT_UP] = s * float(ps.up);
    p[SLOT_DOWN] = s * float(ps.down);
    p[SLOT_FIRE] = float(ps.fire);
    p[SLOT_CHANGE] = float(ps.change);
    p[SLOT_ESCAPE] = float(ps.menu);
  }
  for (int i = count; i < states; ++i) {
    const APP_DIPlayerState& ps = m_manager->PlayerState(i);
    const float s = sens(i);
    float* p = players[(i - count) % count].slot;
    p[SLOT_MOVE_V] += s * ps.vertical;
    p[SLOT_MOVE_H] += s * ps.horizontal;
    auto larger = [](float& slot, float v) {
      if (v > slot) slot = v;
    };
    larger(p[SLOT_LEFT], s * float(ps.left));
    larger(p[SLOT_RIGHT], s * float(ps.right));
    larger(p[SLOT_UP], s * float(ps.up));
    larger(p[SLOT_DOWN], s * float(ps.down));
    larger(p[SLOT_FIRE], float(ps.fire));
    larger(p[SLOT_CHANGE], float(ps.change));
    larger(p[SLOT_ESCAPE], float(ps.menu));
  }
}

void APP_CInputUser::ConfigureDevices() {
  if (!m_manager) return;
  if (FAILED(m_manager->ConfigureDevices())) CreateInputObjects();
}

void APP_InputTurnClearKeys() { KeyQueueClear(); }

void APP_InputUpdate() {
  plat::Journal("inp:PlayersUpdate");
  g_input.Update();
}

void APP_InputResetDevice() {
  plat::Journal("inp:ResetDevice");
  g_input.ResetDevice();
}

void APP_InputLostDevice() {
  plat::Journal("inp:LostDevice");
  KeyTableClear();
  g_input.DropDevices();
}

void APP_InputInitRawMice() {
  plat::Journal("inp:RawMiceInit");
  const bool before = RawMiceInitialised();
  const int mice = InitRawMice();
  if (before) return;  // a second set-up keeps what the first one counted
  g_input.raw_mouse_count = mice;
  g_input.raw_mice_present = mice != 0 ? 1 : 0;
}

bool APP_RawInputActive() { return g_input.raw_mode && RawMiceRecordsExist(); }

void APP_InputOnRawInput(LPARAM lParam) {
  plat::Journal("inp:RawInput");
  OnRawInput(reinterpret_cast<HRAWINPUT>(lParam));
}

void APP_InputOnMouse(int message, int x, int y) {
  plat::Journal("inp:Mouse %d %d %d", message, x, y);
  g_input.OnMouse(message, x, y);
}

bool APP_GuiButtonStillDown() {
  return g_input.left_button != 0 ||
         (g_input.players[0].slot[SLOT_ENTER] == 1.0f && KeyTableEntry(VK_RETURN) != 0);
}
