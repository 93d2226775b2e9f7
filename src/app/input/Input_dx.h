// Input and players: the keyboard, the system mouse or the DirectInput devices turned into up to four
// player records of 23 float slots once per input turn, with a hold counter for the slots that are
// pressed rather than moved.
#pragma once
#include <memory>

#include "platform/win32/win_types.h"

class APP_CInputDeviceManager;

constexpr int APP_PLAYERS = 4;
constexpr int APP_PLAYER_SLOTS = 23;

// Slots of a player record.
constexpr int SLOT_LEFT = 0, SLOT_RIGHT = 1, SLOT_UP = 2, SLOT_DOWN = 3, SLOT_FIRE = 4, SLOT_CHANGE = 5,
              SLOT_ESCAPE = 6, SLOT_ENTER = 12, SLOT_MOUSE_LEFT = 14, SLOT_MOVE_V = 21, SLOT_MOVE_H = 22;

struct APP_player_s {
  float slot[APP_PLAYER_SLOTS];
};

class APP_CInputUser {
 public:
  APP_player_s players[APP_PLAYERS];
  float hold[APP_PLAYERS][APP_PLAYER_SLOTS];
  BYTE input_ready = 0;
  int player_count = 4;
  int max_players = 4;
  BYTE left_button = 0, right_button = 0;
  int mouse_dx = 0, mouse_dy = 0;
  BYTE standard_mode = 1;
  BYTE raw_mode = 0;
  BYTE raw_mice_present = 0;
  int raw_mouse_count = 0;
  BYTE di_mode = 0;
  BYTE di_created = 0;
  int di_device_count = 0;
  BYTE menu_mode = 0;
  BYTE system_cursor = 1;
  float key_repeat_long = 25.0f;
  float key_repeat_short = 15.0f;
  float sensitivity[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  int di_objects_exist = 0;

  APP_CInputUser();
  ~APP_CInputUser();
  // A fresh user takes the place of the old one (a process reset); the manager moves with it.
  APP_CInputUser(APP_CInputUser&&) noexcept;
  APP_CInputUser& operator=(APP_CInputUser&&) noexcept;

  void Update();
  // message: the offset from WM_MOUSEMOVE (0 move, 1 left down, 2 left up, 4 right down, 5 right up).
  void OnMouse(int message, int x, int y);
  // The system mouse's buttons (held and pressed since the last update) and movement forgotten.
  void ClearMouse();
  void Start(bool standard, bool raw, bool directInput);
  void ResetDevice();
  void CheckDevices();
  void DropDevices();
  HRESULT CreateInputObjects();
  void ReleaseInputObjects();
  void MapDevicesToPlayers(int count);
  // DirectInput's configure-devices dialog; a failure builds the objects again.
  void ConfigureDevices();
  APP_CInputDeviceManager* Manager() const { return m_manager.get(); }
  // The left button as the last update counted it: down, or pressed and let go since the update
  // before.
  bool LeftCounted() const { return m_left_counted; }
  // How far a player's input moves the GUI cursor in this update: the movement slots without the
  // system mouse's share while the cursor follows the system pointer (the pointer itself carries
  // that share, at the window's own scale).
  float CursorMoveH(int player) const { return m_cursor_move[player][0]; }
  float CursorMoveV(int player) const { return m_cursor_move[player][1]; }

 private:
  // Standard mode with no key, button or movement and every record and counter at 0: an update
  // would change nothing.
  bool QuietStandardTurn() const;

  std::unique_ptr<APP_CInputDeviceManager> m_manager;  // while DirectInput objects exist
  int m_mouse_x = 0, m_mouse_y = 0;
  bool m_mouse_known = false;  // a position was reported since the start
  // Buttons that went down since the last update: a click within one turn is not lost.
  bool m_left_went_down = false, m_right_went_down = false;
  bool m_left_counted = false;
  float m_cursor_move[APP_PLAYERS][2] = {};
};

extern APP_CInputUser g_input;

// The spine's calls: the input turn and the device callbacks.
void APP_InputTurnClearKeys();   // the key queue, at the start of a turn that clears it
void APP_InputUpdate();          // the per-turn update after the messages were pumped
void APP_InputResetDevice();     // device reset
void APP_InputLostDevice();      // device loss and shutdown: the key table and the DirectInput devices
void APP_InputInitRawMice();     // the main window is about to be made
bool APP_RawInputActive();       // WM_INPUT goes to the raw mice
void APP_InputOnRawInput(LPARAM lParam);
void APP_InputOnMouse(int message, int x, int y);

// What the GUI cursor of the input turn reads: a player's cursor movement (false when both slots
// are 0 -- equal and opposite slots still move it), whether the GUI button counts as held in this
// turn (also when it was pressed and let go since the last turn), and whether it is still down now.
// The first two run for every player every turn, so they are inline.
inline bool APP_PlayerCursorMove(int player, float* dx, float* dy) {
  if (player < 0 || player >= APP_PLAYERS) return false;
  const float h = g_input.CursorMoveH(player), v = g_input.CursorMoveV(player);
  if (dx) *dx = h;
  if (dy) *dy = v;
  return h != 0.0f || v != 0.0f;
}
inline bool APP_GuiButtonHeld() {
  for (int p = 0; p < APP_PLAYERS; ++p)
    if (g_input.hold[p][SLOT_MOUSE_LEFT] >= 1.0f) return true;
  return g_input.LeftCounted() || g_input.players[0].slot[SLOT_ENTER] == 1.0f;
}
bool APP_GuiButtonStillDown();
