// Input end to end through the test engine: keys and mouse messages reach _Inp, a DirectInput
// device plays player 2 with its ownership kept in the registry, and raw mice are counted and
// tracked.
#include <gtest/gtest.h>

#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

using e2e::EngineDir;

// A game script with a window, the input library and a turn helper.
std::string Script(const std::string& body) {
  // The body is pasted inside main after DXUTInit and DXUTCreateWindow, so every test starts with
  // a window. turn runs one frame update. show converts each argument with tostring, joins them
  // with single spaces and passes the line to _T.Mark; the tests read those lines back as journal
  // entries with the "script:" prefix.
  return "_LibraryRegister('App Sys Input Single table_lua')\n"
         "function turn() _FrameMove_Update(1, 0, 0) end\n"
         "function show(...) local t = {} for i = 1, arg.n do t[i] = tostring(arg[i]) end "
         "_T.Mark(table.concat(t, ' ')) end\n"
         "function main()\n"
         "  _App.DXUTInit(1, 1, 0)\n"
         "  _App.DXUTCreateWindow('Input Game', 0, 0, 0)\n" +
         body + "\nend\n";
}

// ENGINE_T_LOG points at a file inside the run's own directory, so a test can read the engine log
// afterwards through d.Read("log.txt") without seeing other runs.
e2e::RunResult RunGame(EngineDir& d, const std::string& body) {
  d.Write("_main.lua", Script(body));
  return d.Run({}, {{"ENGINE_T_LOG", (d.Path() / "log.txt").string()}});
}

// With start_device 0 the game has only the keyboard and mouse, so SetPlayers(9) is cut to the two
// players GetMaxPlayers reports.
TEST(InputEndToEnd, KeyboardAndMouseReachThePlayers) {
  EngineDir d;
  auto r = RunGame(d,
               "  _Inp.SetActiveDevice({start_device = 0})\n"
               "  _Inp.CheckDevices()\n"
               "  _Inp.Start()\n"
               "  _Inp.SetPlayers(9)\n"
               "  show('players', _Inp.GetMaxPlayers())\n"
               "  _T.Key(32, 1) turn()\n"            // space: fire
               "  show('fire', _Inp.Map_State(0, 4), _Inp.Map_Pressed(0, 4), _Inp.IsKeyDownNow(32), "
               "_Inp.IsKeyDown(32), _Inp.Map_AnyPressed(0))\n"
               "  turn()\n"
               "  show('held', _Inp.Map_Pressed(0, 4), _Inp.IsKeyDownNow(32), _Inp.IsKeyDown(32), "
               "_Inp.Map_AnyPressed(0))\n"
               "  _T.Key(32, 0) _T.Key(39, 1) _T.Key(40, 1) turn()\n"   // right and down together
               "  show('diagonal', _Inp.Map_State(0, 22), _Inp.Map_State(0, 21), _Inp.Map_Pressed(0, 4))\n"
               "  _T.Key(39, 0) _T.Key(40, 0)\n"
               "  _T.MouseMove(100, 100) turn()\n"
               "  _T.MouseMove(110, 90) turn()\n"    // 10 right, 10 up: player 2 in two-player play
               "  show('mouse', _Inp.Map_State(1, 22), _Inp.Map_State(1, 21), _Inp.Map_State(0, 22))\n"
               "  _Inp.MenuOn()\n"
               "  _T.MouseMove(100, 90) turn()\n"
               "  show('menu', _Inp.Map_State(0, 22), _Inp.Map_State(1, 22))\n"
               "  show('bad', _Inp.Map_State(7, 1), _Inp.Map_State(0, 23), _Inp.Map_AnyPressed(-1))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // On the first turn space reads 2 in slot 4, Map_Pressed is 1, both key checks are 1 and
  // Map_AnyPressed names slot 4. On the next turn Map_Pressed counts on to 2, IsKeyDownNow drops
  // to 0 while IsKeyDown stays 1, and Map_AnyPressed gives -1 because nothing new went down. The
  // diagonal line shows slot 22 reading right as +2 and slot 21 reading down as -2. A mouse move
  // of 10 pixels reads as 6.
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:players 2", "script:fire 2 1 1 1 4", "script:held 2 0 1 -1",
                                      "script:diagonal 2 -2 0", "script:mouse 6 6 0", "script:menu -6 0",
                                      "script:bad 0 0 -1"}));
  // Right and down cancel in sum but still move the GUI cursor.
  EXPECT_GE(r.JournalIndex("gui:CursorMove 0 2 -2"), 0);
  // Bad player and slot numbers read 0 and write a line each to the log instead of failing the
  // script.
  const std::string log = d.Read("log.txt");
  EXPECT_NE(log.find("iNpUT START -STD- players:2"), std::string::npos);
  EXPECT_NE(log.find("_Inp.Map_State: no player 7"), std::string::npos);
  EXPECT_NE(log.find("_Inp.Map_State: no slot 23"), std::string::npos);
  // No DirectInput device was made: the shutdown has none to report released.
  EXPECT_EQ(log.find("DI OK"), std::string::npos) << log;
}

// The window's first report of the pointer tells where it rests, not a move: no turn reads one
// until the mouse really moves.
TEST(InputEndToEnd, ThePointerRestingInTheWindowIsNoMove) {
  EngineDir d;
  // MenuOn sends the mouse to player 1, so slots 22 and 21 of player 0 show every mouse move.
  auto r = RunGame(d,
               "  _Inp.SetActiveDevice({start_device = 0})\n"
               "  _Inp.CheckDevices() _Inp.Start() _Inp.MenuOn()\n"
               "  _T.MouseMove(504, 300) turn()\n"
               "  show('rests', _Inp.Map_State(0, 22), _Inp.Map_State(0, 21))\n"
               "  turn()\n"
               "  show('still', _Inp.Map_State(0, 22), _Inp.Map_State(0, 21))\n"
               "  _T.MouseMove(514, 290) turn()\n"     // 10 right, 10 up
               "  show('moved', _Inp.Map_State(0, 22), _Inp.Map_State(0, 21))\n"
               "  _Inp.Start() _Inp.MenuOn()\n"          // a new start keeps the place the pointer is at
               "  _T.MouseMove(504, 300) turn()\n"
               "  show('again', _Inp.Map_State(0, 22), _Inp.Map_State(0, 21))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first report at 504,300 reads 0 on this turn and on the next. The move to 514,290 reads 6
  // and 6. After the second Start, the report back at 504,300 is measured from 514,290 and reads
  // -6 and -6, so Start does not treat it as a new first report.
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:rests 0 0", "script:still 0 0",
                                                                "script:moved 6 6", "script:again -6 -6"}));
}

// The registry values that record which player owns a device are named by these GUID strings. The
// RegGet calls in the script read them back.
const char* kPadGuid = "{0A0B0C0D-1111-2222-3344-556677889900}";
const char* kKeyboardGuid = "{6F1D2B61-D5A0-11CF-BFC7-444553540000}";

TEST(InputEndToEnd, ADirectInputPadPlaysPlayerTwoAndKeepsItAcrossRuns) {
  EngineDir d;
  // The keyboard is enumerated first and the pad second. KEYS and PAD hold those positions for
  // _T.DIInput.
  const std::string devices = std::string("  _T.DIDevice(0x13, 'Keyboard', false, false, '") + kKeyboardGuid +
                              "')\n  _T.DIDevice(0x15, 'Pad', false, false, '" + kPadGuid + "')\n";
  // The same script runs twice against one directory, so the second run finds the owner values the
  // first run wrote under the sub key.
  const std::string play =
      "  _App.RegSetAppSubKey('Software\\\\Tests\\\\Input')\n"
      "  _Inp.SetActiveDevice({start_device = 1})\n"
      "  _Inp.CheckDevices()\n"
      "  show('init', uc_inp_init.di_devices, uc_inp_init.rawi_devices, uc_inp_init.start_device)\n"
      "  _Inp.Start()\n"
      "  _Inp.SetPlayers(2)\n"
      "  show('max', _Inp.GetMaxPlayers())\n"
      "  turn()\n"
      "  _T.DIInput(PAD, 'b0', 1) _T.DIInput(PAD, 'x', -100) turn()\n"
      "  show('pad', _Inp.Map_State(1, 4), _Inp.Map_Pressed(1, 4), _Inp.Map_State(1, 22), _Inp.Map_State(0, 4))\n"
      "  turn()\n"
      "  show('pad held', _Inp.Map_State(1, 4), _Inp.Map_Pressed(1, 4))\n"
      "  _T.DIInput(KEYS, 'k0xCD', 1) turn() turn()\n"  // keyboard right, player 1
      "  show('keys', _Inp.Map_State(0, 1), _Inp.Map_State(0, 22), _Inp.Map_State(1, 1))\n"
      "  show('owners', _T.RegGet('Software\\\\Tests\\\\Input', '" + std::string(kPadGuid) + "'), "
      "_T.RegGet('Software\\\\Tests\\\\Input', '" + std::string(kKeyboardGuid) + "'))\n";
  auto first = RunGame(d, devices + "  KEYS, PAD = 0, 1\n" + play);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  // Pushing the pad's x to -100 gives player 2 a slot 22 value of -50, and its fire counts 1, then
  // 2 on the next turn. The keyboard's right key, held for two turns, reads 1 in player 1's slot 1
  // and 2 in slot 22. The doubled spaces in the owners line come from the leading and trailing
  // spaces of the stored names " - 2 - " and " - 1 - ".
  EXPECT_EQ(first.JournalWith("script:"),
            (std::vector<std::string>{"script:init 2 0 1", "script:max 2", "script:pad 1 1 -50 0",
                                      "script:pad held 2 2", "script:keys 1 2 0",
                                      "script:owners  - 2 -   - 1 - "}));
  // The start line names the DirectInput mode and the player count set by SetPlayers(2).
  EXPECT_NE(d.Read("log.txt").find("DIRECT INPUT OK players:2"), std::string::npos);
  // The shutdown released the DirectInput devices, and says so on a line of its own.
  EXPECT_NE(d.Read("log.txt").find("\n- DI OK\n"), std::string::npos) << d.Read("log.txt");

  // The pad now comes first, but the registry gives it back to player 2.
  const std::string swapped = std::string("  _T.DIDevice(0x15, 'Pad', false, false, '") + kPadGuid +
                              "')\n  _T.DIDevice(0x13, 'Keyboard', false, false, '" + kKeyboardGuid + "')\n";
  auto second = RunGame(d, swapped + "  KEYS, PAD = 1, 0\n" + play);
  EXPECT_EQ(second.JournalWith("script:"), first.JournalWith("script:"));
}

TEST(InputEndToEnd, TheConfigureDialogHandsThePadToAnotherPlayer) {
  EngineDir d;
  // _T.DIConfigure sets the result the dialog returns and the owner chosen for each device index:
  // the keyboard (0) goes to player 2 and the pad (1) to player 1.
  auto r = RunGame(d,
                   std::string("  _T.DIDevice(0x13, 'Keyboard', false, false, '") + kKeyboardGuid + "')\n"
                   "  _T.DIDevice(0x15, 'Pad', false, false, '" + kPadGuid + "')\n"
                   "  _App.RegSetAppSubKey('Software\\\\Tests\\\\Dialog')\n"
                   "  _Inp.SetActiveDevice({start_device = 1})\n"
                   "  _Inp.CheckDevices() _Inp.Start() _Inp.SetPlayers(2)\n"
                   "  _T.DIConfigure(0, {[0] = ' - 2 - ', [1] = ' - 1 - '})\n"
                   "  _Inp.DI_Dialog()\n"
                   "  _T.DIInput(1, 'b0', 1) turn()\n"
                   "  show('after', _Inp.Map_State(0, 4), _Inp.Map_State(1, 4), _T.WindowEnabled(), "
                   "_T.RegGet('Software\\\\Tests\\\\Dialog', '" + kPadGuid + "'))\n"
                   "  _T.DIConfigure(0x800704C7, {})\n"   // cancelled: everything is built again
                   "  _Inp.DI_Dialog()\n"
                   "  _T.DIInput(1, 'b0', 0) _T.DIInput(1, 'b0', 1) turn()\n"
                   "  show('rebuilt', _Inp.Map_State(0, 4), _Inp.Map_State(1, 4), _T.WindowEnabled())\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // After the dialog, the pad's button fires player 1 and the pad's registry value is " - 1 - ".
  // The window is enabled again after both dialogs. For the cancelled dialog the button is
  // released and pressed again within one turn, and that still counts as a press on the rebuilt
  // devices.
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:after 1 0 1  - 1 - ", "script:rebuilt 1 0 1"}));
  // Each DI_Dialog call reaches ConfigureDevices once, the cancelled one included.
  EXPECT_EQ(r.JournalWith("di:ConfigureDevices").size(), 2u);
}

TEST(InputEndToEnd, ThreeRawMiceAreCountedRegisteredAndTracked) {
  EngineDir d;
  // The list holds one remote desktop mouse, three HID mice and one device of type 1 named
  // 'keyboard'. They are added before DXUTInit, so CheckDevices finds them all.
  d.Write("_main.lua",
          "_LibraryRegister('App Sys Input Single table_lua')\n"
          "function main()\n"
          "  local rdp = _T.RawDevice(0, '\\\\??\\\\Root#RDP_MOU#0000#{1}')\n"
          "  local m = {_T.RawDevice(0, '\\\\?\\\\HID#VID_1#a'), _T.RawDevice(1, 'keyboard'),\n"
          "             _T.RawDevice(0, '\\\\?\\\\HID#VID_2#b'), _T.RawDevice(0, '\\\\?\\\\HID#VID_3#c')}\n"
          "  _App.DXUTInit(1, 1, 0)\n"
          "  _App.DXUTCreateWindow('Raw Game', 0, 0, 0)\n"
          "  _Inp.SetActiveDevice({start_device = 2})\n"
          "  _Inp.CheckDevices()\n"
          "  _T.Mark('init ' .. uc_inp_init.rawi_devices .. ' ' .. _T.RawRegistered() .. ' ' .. _T.RawRecordCount())\n"
          "  _Inp.Start()\n"
          "  _Inp.SetPlayers(-1)\n"
          "  _T.Mark('max ' .. _Inp.GetMaxPlayers())\n"
          "  _T.RawInput(m[3], 0, 1, 0, 5, -3)\n"             // second mouse: move, left down
          "  _T.RawInput(m[3], 0, 0x400, 120, 0, 0)\n"        // a wheel notch up
          "  _T.RawInput(rdp, 0, 0, 0, 50, 50)\n"             // not a counted mouse
          "  _FrameMove_Update(1, 0, 0)\n"
          "  local function rec(i) local x, y, w, a, v, l = _T.RawRecord(i) return x .. ',' .. y .. ',' .. w .. ',' .. l end\n"
          "  _T.Mark('turn1 ' .. rec(0) .. ' ' .. rec(1) .. ' ' .. rec(2))\n"
          "  _T.RawInput(m[4], 1, 0, 0, 700, 300)\n"            // third mouse, absolute
          "  _T.RawInput(m[4], 1, 0, 0, 710, 310)\n"
          "  _FrameMove_Update(1, 0, 0)\n"
          "  _T.Mark('turn2 ' .. rec(0) .. ' ' .. rec(1) .. ' ' .. rec(2))\n"
          "  _T.Mark('players ' .. _Inp.Map_State(0, 22) .. ' ' .. _Inp.Map_State(1, 4))\n"
          "end\n");
  auto r = d.Run({}, {{"ENGINE_T_LOG", (d.Path() / "log.txt").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Only the three HID mice are counted and have records, so the second list entry (m[3]) is
  // record 1. rec prints x, y, wheel and left button. On turn 1 record 1 holds the move 5,-3, one
  // wheel notch from the 120 delta, and the left button down. The remote desktop packet changes no
  // record. On turn 2 record 1's motion is back at 0, but its wheel and button stay. Record 2
  // shows only the last absolute position, 710,310, not a sum of the two packets. No player slot
  // gets raw input.
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:init 3 1 3", "script:max 4", "script:turn1 0,0,0,0 5,-3,1,1 0,0,0,0",
                                      "script:turn2 0,0,0,0 0,0,1,1 710,310,0,0", "script:players 0 0"}));
  // Three raw mice still offer four players.
  EXPECT_NE(d.Read("log.txt").find("iNpUT START -RAW- players:4"), std::string::npos);
}

}  // namespace
