// The input state's own rules: the keyboard and mouse mapping, hold counters, the start, raw mice
// and the _Inp functions that read them.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

#include "support/log_capture.h"
#include "gfx/g_hdwset.h"
#include "support/lua_eval.h"
#include "app/input/Input_dx.h"
#include "app/script/LuaF_inp.h"
#include "app/shell/app_callbacks.h"
#include "app/input/raw_mice.h"
#include "platform/win32/rawinput.h"
#include "platform/win32/shell.h"
#include "platform/win32/winuser.h"

namespace {

using testsupport::LuaOne;

// Clears the key table, then presses the keys in the order given. The order matters where two keys
// write the same slot, as left after right gives -2.
void Hold(std::initializer_list<int> keys) {
  KeyTableClear();
  for (int k : keys) KeyboardProc(UINT(k), true, false);
}

TEST(Players, KeyboardFillsThePlayerOneSlots) {
  struct Case {
    std::initializer_list<int> keys;
    int slot;
    float value;
  } cases[] = {
      {{VK_RIGHT}, SLOT_RIGHT, 2.0f},          {{VK_RIGHT}, SLOT_MOVE_H, 2.0f},
      {{VK_RIGHT, VK_LEFT}, SLOT_MOVE_H, -2.0f},  // left is handled after right
      {{VK_DOWN}, SLOT_MOVE_V, -2.0f},          {{VK_UP, VK_DOWN}, SLOT_MOVE_V, 2.0f},
      {{VK_NUMPAD0}, SLOT_FIRE, 2.0f},          {{'Z'}, SLOT_FIRE, 2.0f},
      {{VK_RETURN}, SLOT_FIRE, 2.0f},           {{VK_RETURN}, SLOT_ENTER, 1.0f},
      {{'X'}, SLOT_CHANGE, 2.0f},               {{VK_ESCAPE}, SLOT_ESCAPE, 1.0f},
      {{'A'}, SLOT_FIRE, 0.0f},
  };
  // g_input carries over between cases and tests; each case replaces the held keys before its
  // update.
  for (const Case& c : cases) {
    Hold(c.keys);
    g_input.Update();
    EXPECT_EQ(g_input.players[0].slot[c.slot], c.value) << "slot " << c.slot;
  }
}

// The reference tells a second player on the same keyboard to be read by key: no key reaches the
// other players' records, whatever the player count.
TEST(Players, OnlyPlayerZeroHasKeyboardSlots) {
  // ClearMouse drops mouse state left by earlier tests, so only the held keys feed this update.
  g_input.ClearMouse();
  g_input.menu_mode = 0;
  g_input.player_count = 4;
  Hold({VK_UP, VK_RIGHT, VK_SPACE, 'X', VK_ESCAPE, VK_RETURN, 'W', 'A', 'S', 'D'});
  g_input.Update();
  EXPECT_EQ(g_input.players[0].slot[SLOT_MOVE_V], 2.0f);  // up positive
  EXPECT_EQ(g_input.players[0].slot[SLOT_MOVE_H], 2.0f);  // right positive
  // Every slot of players 1 to 3 stays 0 even with four players and the WASD keys held.
  for (int p = 1; p < 4; ++p)
    for (float v : g_input.players[p].slot) EXPECT_EQ(v, 0.0f) << "player " << p;
}

TEST(Players, HoldCountersCountTurnsAndEndWithTheRelease) {
  g_input.player_count = 1;
  Hold({VK_SPACE});
  // The fire counter counts 1, 2, 3 over three updates with space held, and one update after the
  // release resets it to 0.
  for (float expected : {1.0f, 2.0f, 3.0f}) {
    g_input.Update();
    EXPECT_EQ(g_input.hold[0][SLOT_FIRE], expected);
  }
  KeyboardProc(VK_SPACE, false, false);
  g_input.Update();
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 0.0f);
}

TEST(Players, MouseDrivesPlayerTwoInTwoPlayerPlayAndPlayerOneInMenus) {
  g_input.player_count = 2;
  // OnMouse code 0 is a move and 1 presses the left button. The move from 10,10 to 20,0 reads 6
  // and 6 for player 2, and the left button sets player 2's mouse slot, not player 1's fire.
  g_input.OnMouse(0, 10, 10);
  g_input.OnMouse(0, 20, 0);  // 10 right, 10 up
  g_input.OnMouse(1, 20, 0);
  g_input.Update();
  EXPECT_FLOAT_EQ(g_input.players[1].slot[SLOT_MOVE_H], 6.0f);
  EXPECT_FLOAT_EQ(g_input.players[1].slot[SLOT_MOVE_V], 6.0f);
  EXPECT_EQ(g_input.players[1].slot[SLOT_MOUSE_LEFT], 1.0f);
  EXPECT_EQ(g_input.players[0].slot[SLOT_FIRE], 0.0f);
  g_input.menu_mode = 1;
  Hold({VK_SPACE});
  g_input.Update();
  // In menu mode player 0 gets the space key's 2 plus 1 from the left button still held, making 3.
  EXPECT_EQ(g_input.players[0].slot[SLOT_FIRE], 3.0f);  // the key and the held left button add up
  EXPECT_EQ(g_input.players[1].slot[SLOT_FIRE], 0.0f);
  EXPECT_TRUE(APP_GuiButtonHeld());
}

TEST(Players, EqualAndOppositeMovementStillMovesTheCursor) {
  g_input.player_count = 1;
  Hold({VK_RIGHT, VK_DOWN});
  g_input.Update();
  float dx = 0, dy = 0;
  // Right and down give dx 2 and dy -2, and the call returns true. With nothing held it returns
  // false, and player 4 (past the last record) also returns false.
  EXPECT_TRUE(APP_PlayerCursorMove(0, &dx, &dy));
  EXPECT_EQ(dx, 2.0f);
  EXPECT_EQ(dy, -2.0f);
  Hold({});
  g_input.Update();
  EXPECT_FALSE(APP_PlayerCursorMove(0, &dx, &dy));
  EXPECT_FALSE(APP_PlayerCursorMove(4, &dx, &dy));
}

// With no key, button or movement an update may skip its work only when that work would write
// nothing new: records left from another mode, counters still running and a sensitivity whose
// product with no movement is not +0 all take the whole update.
TEST(Players, AnUpdateWithNothingPressedLeavesWhatAWholeUpdateLeaves) {
  // A quiet update first, so the planted values below are the only things a whole update must
  // clear.
  g_input.Start(true, false, false);
  g_input.player_count = 2;
  Hold({});
  g_input.Update();

  // Planted values that a skipped update would leave behind. All four must come back as 0.
  g_input.players[3].slot[SLOT_MOVE_H] = 5.0f;  // as another mode left them
  g_input.players[2].slot[SLOT_ENTER] = 1.0f;
  g_input.hold[1][SLOT_FIRE] = 7.0f;
  g_input.hold[0][SLOT_MOUSE_LEFT] = 2.0f;
  g_input.Update();
  EXPECT_EQ(g_input.players[3].slot[SLOT_MOVE_H], 0.0f);
  EXPECT_EQ(g_input.players[2].slot[SLOT_ENTER], 0.0f);
  EXPECT_EQ(g_input.hold[1][SLOT_FIRE], 0.0f);
  EXPECT_EQ(g_input.hold[0][SLOT_MOUSE_LEFT], 0.0f);

  const float sensitivity = g_input.sensitivity[1];
  // -0.5 times no movement gives -0, and NaN or infinity times 0 gives NaN. The slot must hold
  // exactly that product, sign included, so the update cannot skip the multiply.
  for (float s : {-0.5f, std::nanf(""), INFINITY}) {
    g_input.sensitivity[1] = s;
    g_input.Update();
    // Player two's movement is the sensitivity times no movement: -0 or NaN, not +0.
    const float h = g_input.players[1].slot[SLOT_MOVE_H];
    if (std::isnan(s * 0.0f)) EXPECT_TRUE(std::isnan(h)) << s;
    else EXPECT_TRUE(h == 0.0f && std::signbit(h)) << s;
  }
  g_input.sensitivity[1] = sensitivity;
  // Restoring the default sensitivity must bring back +0.
  g_input.Update();
  EXPECT_EQ(g_input.players[1].slot[SLOT_MOVE_H], 0.0f);
  EXPECT_FALSE(std::signbit(g_input.players[1].slot[SLOT_MOVE_H]));

  // A click counted by one update is forgotten by the first quiet one.
  g_input.OnMouse(1, 0, 0);
  g_input.OnMouse(2, 0, 0);
  g_input.Update();
  EXPECT_TRUE(g_input.LeftCounted());
  g_input.Update();
  g_input.Update();
  EXPECT_FALSE(g_input.LeftCounted());
  EXPECT_EQ(g_input.players[1].slot[SLOT_MOUSE_LEFT], 0.0f);
}

TEST(Players, RawModeNeverOffersMorePlayersThanRecords) {
  testsupport::LogCapture log;
  // Six raw mice are offered, but max_players stops at 4.
  g_input.raw_mouse_count = 6;
  g_input.Start(false, true, false);
  EXPECT_EQ(g_input.max_players, 4);
  EXPECT_TRUE(log.Contains("iNpUT START -RAW- players:4"));
  // player_count 9 walks only the APP_PLAYERS records. In raw mode the held space reaches no
  // player.
  g_input.player_count = 9;  // even a count past the records walks only the four
  Hold({VK_SPACE});
  g_input.Update();
  for (int p = 0; p < APP_PLAYERS; ++p) EXPECT_EQ(g_input.players[p].slot[SLOT_FIRE], 0.0f);  // raw feeds nobody
}

TEST(Players, AStartWithoutAModeLogsNothingAndKeepsTheKeyboard) {
  testsupport::LogCapture log;
  // With no mode chosen, Start writes no start line and leaves one player on the keyboard.
  g_input.Start(false, false, false);
  EXPECT_FALSE(log.Contains("iNpUT START"));
  EXPECT_EQ(g_input.player_count, 1);
  Hold({VK_SPACE});
  g_input.Update();
  EXPECT_EQ(g_input.players[0].slot[SLOT_FIRE], 2.0f);
}

// A key or button pressed and let go between two updates is a tap: its slot is set for the update
// that follows, with the hold counter 1, and is 0 again at the next.
TEST(Players, ATapBetweenTwoUpdatesReachesTheNextUpdateOnce) {
  struct Case {
    const char* what;
    void (*tap)();
    int player, slot;
    float value;
  } cases[] = {
      {"space", [] { KeyboardProc(VK_SPACE, true, false), KeyboardProc(VK_SPACE, false, false); }, 0, SLOT_FIRE, 2.0f},
      {"X", [] { KeyboardProc('X', true, false), KeyboardProc('X', false, false); }, 0, SLOT_CHANGE, 2.0f},
      {"right", [] { KeyboardProc(VK_RIGHT, true, false), KeyboardProc(VK_RIGHT, false, false); }, 0, SLOT_RIGHT, 2.0f},
      {"escape", [] { KeyboardProc(VK_ESCAPE, true, false), KeyboardProc(VK_ESCAPE, false, false); }, 0, SLOT_ESCAPE,
       1.0f},
      {"left button", [] { g_input.OnMouse(1, 5, 5), g_input.OnMouse(2, 5, 5); }, 0, SLOT_MOUSE_LEFT, 1.0f},
      {"left button fires", [] { g_input.OnMouse(1, 5, 5), g_input.OnMouse(2, 5, 5); }, 0, SLOT_FIRE, 1.0f},
      {"right button", [] { g_input.OnMouse(4, 5, 5), g_input.OnMouse(5, 5, 5); }, 0, SLOT_CHANGE, 1.0f},
  };
  for (const Case& c : cases) {
    g_input.player_count = 1;
    Hold({});
    g_input.Update();
    c.tap();
    g_input.Update();
    EXPECT_EQ(g_input.players[c.player].slot[c.slot], c.value) << c.what;
    EXPECT_EQ(g_input.hold[c.player][c.slot], 1.0f) << c.what;
    g_input.Update();
    EXPECT_EQ(g_input.players[c.player].slot[c.slot], 0.0f) << c.what;
    EXPECT_EQ(g_input.hold[c.player][c.slot], 0.0f) << c.what;
  }
  // In two-player play the mouse's tap is the second player's.
  g_input.player_count = 2;
  g_input.OnMouse(1, 5, 5);
  g_input.OnMouse(2, 5, 5);
  g_input.Update();
  EXPECT_EQ(g_input.hold[1][SLOT_FIRE], 1.0f);
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 0.0f);
  // A start forgets a press the players never saw.
  g_input.OnMouse(1, 5, 5);
  g_input.OnMouse(2, 5, 5);
  // ClearMouse between the click and the update leaves the counter at 0.
  g_input.ClearMouse();
  g_input.Update();
  EXPECT_EQ(g_input.hold[1][SLOT_FIRE], 0.0f);
}

TEST(Players, AKeyHeldAndTappedAgainKeepsCounting) {
  // The counters are the turns a slot has been non-zero: a key that stays down counts on, and a
  // second key of the same slot tapped meanwhile changes nothing.
  g_input.player_count = 1;
  Hold({VK_SPACE});
  g_input.Update();
  // Z taps SLOT_FIRE while space is still down. The counter goes 1, 2, 3 as if the tap had not
  // happened.
  KeyboardProc('Z', true, false);
  KeyboardProc('Z', false, false);
  g_input.Update();
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 2.0f);
  g_input.Update();
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 3.0f);
}

// _Inp in a state of its own.
class InpLibrary : public ::testing::Test {
 protected:
  // A fresh Lua state per test with only the standard libraries and _Inp. g_input stays shared.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaF_Inp_Open(L);
  }
  void TearDown() override { lua_close(L); }
  lua_State* L = nullptr;
};

TEST_F(InpLibrary, KeyQueueKeepsTheFirstThirtyOneAndTheLast) {
  KeyQueueClear();
  // Keys 1 to 31 fill the first 31 entries. Each later key overwrites the last entry, which ends
  // at 40, and IsKeyDownNow does not search that entry, so 32 and 40 read 0.
  for (int k = 1; k <= 40; ++k) KeyboardProc(UINT(k), true, false);
  EXPECT_EQ(LuaOne(L, "return _Inp.IsKeyDownNow(31)"), "1");
  EXPECT_EQ(LuaOne(L, "return _Inp.IsKeyDownNow(32)"), "0");
  EXPECT_EQ(LuaOne(L, "return _Inp.IsKeyDownNow(40)"), "0");  // in the last entry, which is not searched
  EXPECT_EQ(KeyQueueEntry(31), 40u);
  KeyQueueClear();
  // After KeyQueueClear the entries are empty, and key 0 does not match them.
  EXPECT_EQ(LuaOne(L, "return _Inp.IsKeyDownNow(0)"), "0");  // an empty entry is no key
}

TEST_F(InpLibrary, SensitivityPlayersAndMaximum) {
  g_input.Start(true, false, false);
  // SetPlayers clamps to the range 1 to GetMaxPlayers: 0 gives 1 and 9 gives 2. -1 leaves the
  // count unchanged.
  EXPECT_EQ(LuaOne(L, "_Inp.SetPlayers(0) return _Inp.GetMaxPlayers()"), "2");
  EXPECT_EQ(g_input.player_count, 1);
  LuaOne(L, "_Inp.SetPlayers(9)");
  EXPECT_EQ(g_input.player_count, 2);
  LuaOne(L, "_Inp.SetPlayers(-1)");
  EXPECT_EQ(g_input.player_count, 2);
  // sens is scaled by 0.4 (1.5 gives 0.6), and num counts devices from 1, so num 2 is
  // sensitivity[1]. Leaving sens out writes 0. num 9 changes nothing, and the untouched entries
  // read 0.5.
  LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 1.5}, key_repeat_long = 7, other = {}})");
  EXPECT_FLOAT_EQ(g_input.sensitivity[1], 0.6f);
  EXPECT_EQ(g_input.key_repeat_long, 7.0f);
  LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = 3}})");
  EXPECT_EQ(g_input.sensitivity[2], 0.0f);
  LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = 9, sens = 1}})");
  for (float s : {g_input.sensitivity[0], g_input.sensitivity[3]}) EXPECT_EQ(s, 0.5f);
}

// Every function of _Inp with every argument at the edges of what a script can pass.
TEST_F(InpLibrary, EveryFunctionTakesEveryEdgeNumber) {
  testsupport::LogCapture log;
  g_input.Start(true, false, false);
  // The values cover zero, -1, both 32-bit integer ends, NaN, both infinities and numbers far
  // beyond any integer.
  const char* const values[] = {"-1", "0", "2147483647", "-2147483648", "0/0", "1/0", "-1/0", "1e300", "-1e300"};
  const char* const functions[] = {"IsKeyDown", "IsKeyDownNow", "Map_State", "Map_Pressed", "Map_PressedAll",
                                   "Map_AnyPressed", "SetPlayers", "GetMaxPlayers", "MenuOn", "MenuOff"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    const std::string a = std::string("(") + v + ", " + v + ", " + v + ")";
    // Each function gets the same edge value as all three arguments. The test only requires the
    // calls to return and the stored values below to stay finite.
    for (const char* f : functions) LuaOne(L, std::string("return _Inp.") + f + a);
    LuaOne(L, std::string("_Inp.SetActiveDevice({start_device = ") + v + ", di_devices = " + v +
                  ", rawi_devices = " + v + "})");
    LuaOne(L, std::string("_Inp.Dev_Sensitivity({key_repeat_long = ") + v + ", key_repeat_short = " + v +
                  ", dev_sensitivity = {num = " + v + ", sens = " + v + "}})");
    for (int num = 1; num <= 4; ++num)
      LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = " + std::to_string(num) + ", sens = " + v + "}})");
    // An update and a new Start after each value make the stored numbers take part in the next
    // round.
    g_input.Update();
    LuaOne(L, "_Inp.Start()");
  }
  // What stays finite: the sensitivities and the stored device, whatever was refused.
  for (float s : g_input.sensitivity) EXPECT_TRUE(std::isfinite(s));
  EXPECT_TRUE(std::isfinite(g_input.key_repeat_long));
  EXPECT_TRUE(std::isfinite(g_input.key_repeat_short));
}

TEST_F(InpLibrary, NumbersThatCannotBeStoredAreRefusedWithALine) {
  testsupport::LogCapture log;
  // Known values to compare against: 2.5 times 0.4 stores 1, and key_repeat_long stores 9.
  LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 2.5}, key_repeat_long = 9})");
  const struct {
    const char* call;
    const char* line;
  } cases[] = {
      {"_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 0/0}})",
       "nan refused (a number within +-1e+06)"},  // 0/0 may print with a sign
      {"_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 1/0}})",
       "_Inp.Dev_Sensitivity sens x 0.4: inf refused (a number within +-1e+06)"},
      {"_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 1e300}})", "_Inp.Dev_Sensitivity sens x 0.4: 4e+299 refused"},
      {"_Inp.Dev_Sensitivity({dev_sensitivity = {num = 1e300, sens = 1}})",
       "_Inp.Dev_Sensitivity: no device 2147483647 (devices are 1 to 4)"},
      {"_Inp.Dev_Sensitivity({key_repeat_long = 1e300})", "_Inp.Dev_Sensitivity key_repeat_long: 1e+300 refused"},
      {"_Inp.SetActiveDevice({start_device = 1e300})", "_Inp.SetActiveDevice: start_device 1e+300 refused"},
      {"_Inp.SetActiveDevice({start_device = 0/0})", "_Inp.SetActiveDevice: start_device"},
  };
  LuaOne(L, "_Inp.SetActiveDevice({start_device = 2})");
  for (const auto& c : cases) {
    log.Mark();
    LuaOne(L, c.call);
    EXPECT_TRUE(log.Contains(c.line)) << c.call;
  }
  // Every refused call leaves the earlier sensitivity, repeat value and start device in place.
  EXPECT_FLOAT_EQ(g_input.sensitivity[1], 1.0f);  // 2.5 x 0.4, kept
  EXPECT_EQ(g_input.key_repeat_long, 9.0f);
  EXPECT_EQ(g_hdw_set.start_device, 2);
  // The largest sensitivity there is still is one.
  LuaOne(L, "_Inp.Dev_Sensitivity({dev_sensitivity = {num = 2, sens = 2500000}})");
  EXPECT_FLOAT_EQ(g_input.sensitivity[1], 1e6f);
}

// Raw mice over the stand-in.
HRAWINPUT Packet(HANDLE device, USHORT flags, USHORT buttons, SHORT data, LONG x, LONG y) {
  // The packet is injected and its message removed with hWnd set to -1, which takes only messages
  // not tied to a window. The message's lParam is the raw input handle OnRawInput reads.
  plat::rawinput::Inject(nullptr, device, flags, buttons, data, x, y);
  MSG msg{};
  PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE);
  return reinterpret_cast<HRAWINPUT>(msg.lParam);
}

TEST(RawMice, TheRemoteDesktopMouseIsNotCounted) {
  plat::rawinput::AddDevice(RIM_TYPEMOUSE, "\\??\\Root#RDP_MOU#0000#{x}");
  // A device path containing RDP_MOU is not counted, so no record is made for it.
  EXPECT_EQ(InitRawMice(), 0);
  EXPECT_EQ(RawMiceRecordCount(), 0);
}

TEST(RawMice, EachMouseKeepsItsOwnRecord) {
  HANDLE a = plat::rawinput::AddDevice(RIM_TYPEMOUSE, "\\\\?\\HID#a");
  HANDLE b = plat::rawinput::AddDevice(RIM_TYPEMOUSE, "\\\\?\\HID#b");
  ASSERT_EQ(InitRawMice(), 2);
  EXPECT_TRUE(plat::rawinput::MiceRegistered());
  // Record 1 belongs to b, the second mouse added. OnRawInput returns 1 for a packet it took.
  EXPECT_EQ(OnRawInput(Packet(b, 0, RI_MOUSE_RIGHT_BUTTON_DOWN | RI_MOUSE_MIDDLE_BUTTON_DOWN, 0, 3, 4)), 1);
  for (int i = 0; i < 3; ++i) OnRawInput(Packet(b, 0, RI_MOUSE_WHEEL, 120, 1, 1));
  OnRawInput(Packet(b, MOUSE_VIRTUAL_DESKTOP, RI_MOUSE_MIDDLE_BUTTON_UP | RI_MOUSE_WHEEL, -120, 0, 0));
  const RAWMOUSE_RECORD_s* first = RawMouseRecord(0);
  const RAWMOUSE_RECORD_s* second = RawMouseRecord(1);
  EXPECT_EQ(first->x, 0);
  // x is 3 plus three 1s and y is 4 plus three 1s, so 6 and 7. The wheel adds 120 three times and
  // takes off 120 once, giving 2 notches. The middle button went up in the last packet, while the
  // right button is still down. The last packet's MOUSE_VIRTUAL_DESKTOP flag sets virtual_desktop.
  EXPECT_EQ(second->x, 6);
  EXPECT_EQ(second->y, 7);
  EXPECT_EQ(second->wheel, 2);
  EXPECT_EQ(second->buttons[1], 1);
  EXPECT_EQ(second->buttons[2], 0);
  EXPECT_EQ(second->virtual_desktop, 1);
  RawMiceClearMotion();
  EXPECT_EQ(second->x, 0);
  EXPECT_EQ(second->wheel, 2);  // the wheel is not reset per turn
  (void)a;
}

TEST(RawMice, MotionPastTheIntegerRangeStopsAtItsEnds) {
  HANDLE m = plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m1");
  ASSERT_EQ(InitRawMice(), 1);
  // Two moves of INT_MAX and INT_MIN stop at the ends instead of wrapping. A further -5 then
  // brings x down from the end to 2147483642.
  for (int i = 0; i < 2; ++i) OnRawInput(Packet(m, 0, 0, 0, 2147483647, -2147483647 - 1));
  EXPECT_EQ(RawMouseRecord(0)->x, 2147483647);
  EXPECT_EQ(RawMouseRecord(0)->y, -2147483647 - 1);
  OnRawInput(Packet(m, 0, 0, 0, -5, 5));
  EXPECT_EQ(RawMouseRecord(0)->x, 2147483642);
  RawMiceClearMotion();
  EXPECT_EQ(RawMouseRecord(0)->x, 0);
}

TEST(RawMice, ASecondSetUpWarnsAndKeepsTheFirst) {
  plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m1");
  ASSERT_EQ(InitRawMice(), 1);
  plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m2");
  testing::internal::CaptureStderr();
  // A second InitRawMice returns 0, writes the warning to stderr and keeps the one record from the
  // first call.
  EXPECT_EQ(InitRawMice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: rawmouse init called after initialization already completed.\n");
  EXPECT_EQ(RawMiceRecordCount(), 1);
  EXPECT_TRUE(RawMiceRecordsExist());
}

TEST(RawMice, EveryFailingStepLeavesNoMiceAndSaysWhy) {
  struct Case {
    const char* step;
    int after;
    const char* message;
  } cases[] = {
      {"count", 0, "ERROR: Unable to count raw input devices.\n"},
      {"list", 0, "ERROR: Unable to get raw input device list.\n"},
      {"name-size", 0, "ERROR: Unable to get size of raw input device name.\n"},
      {"name", 0, "ERROR: Unable to get raw input device name.\n"},
      {"name-size", 1, "ERROR: Unable to get size of raw input device name (2).\n"},
      {"name", 1, "ERROR: Unable to get raw input device name (2).\n"},
      {"register", 0, "ERROR: Unable to register raw input (2).\n"},
  };
  plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m1");
  for (const Case& c : cases) {
    // after says how many calls of the step succeed before it fails. Failing on the second name
    // query gives the messages marked (2).
    plat::rawinput::FailStep(c.step, c.after);
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitRawMice(), 0) << c.step;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.step;
    // Each failure leaves raw mice uninitialised, so the next case can run InitRawMice again.
    EXPECT_FALSE(RawMiceInitialised());
  }
  // With no failing step, the same device set-up gives one mouse.
  plat::rawinput::FailStep("");
  EXPECT_EQ(InitRawMice(), 1);
}

TEST(RawMice, BadPacketsAreReportedAndLeaveTheRecordsAlone) {
  HANDLE m = plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m1");
  ASSERT_EQ(InitRawMice(), 1);
  for (const char* step : {"data-size", "data"}) {
    plat::rawinput::FailStep(step);
    testing::internal::CaptureStderr();
    // A packet whose size query or data read fails returns 0 and reports the failure on stderr
    // without touching the record.
    EXPECT_EQ(OnRawInput(Packet(m, 0, 0, 0, 1, 1)), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Unable to add to get"), std::string::npos);
  }
  plat::rawinput::FailStep("");
  EXPECT_EQ(RawMouseRecord(0)->x, 0);
  RawMiceFree();
  EXPECT_FALSE(RawMiceRecordsExist());
}

TEST(RawMice, AMissingRawInputFunctionGivesNoMice) {
  plat::rawinput::AddDevice(RIM_TYPEMOUSE, "m1");
  plat::rawinput::Install();
  // The function is made present again afterwards so later tests can find raw mice.
  plat::SetModuleProcPresent("user32.dll", "GetRawInputDeviceInfoA", false);
  EXPECT_EQ(InitRawMice(), 0);
  EXPECT_FALSE(RawMiceInitialised());
  plat::SetModuleProcPresent("user32.dll", "GetRawInputDeviceInfoA", true);
}

}  // namespace
