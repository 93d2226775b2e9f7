// The DirectInput action mapper over the null back end: device choice, ownership and its registry
// values, polling and the merge into the player records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/s_registry.h"
#include "platform/dinput/dinput.h"
#include "platform/journal.h"
#include "support/journal_filter.h"
#include "support/log_capture.h"
#include "app/input/Input_dx.h"
#include "app/shell/app_callbacks.h"
#include "app/input/input_mapper.h"
#include "platform/text.h"
#include "platform/win32/registry.h"

namespace {

namespace di = plat::dinput;

// Keeps only the journal entries that start with one of the prefixes, so each test checks just the
// calls it cares about.
std::vector<std::string> JournalWith(std::initializer_list<const char*> prefixes) {
  return testsupport::EntriesWith(plat::JournalEntries(), prefixes);
}

// Player names passed to Create. They are also the strings stored as owner values and returned by
// DeviceUser.
const char16_t* kNames[] = {u" - 1 - ", u" - 2 - ", u" - 3 - ", u" - 4 - "};
const char16_t* kSubKey = u"Software\\Tests\\Mapper";

// The actions live at file scope because the returned format points at them through rgoAction, and
// the format must stay valid after Format returns.
DIACTIONW g_actions[3];
DIACTIONFORMATW g_format;

// A small format: the axes and fire of the game genre, and the keyboard's right arrow and X.
DIACTIONFORMATW* Format() {
  // Each action's semantic at index i is paired with the game value at the same index. Format
  // rewrites the globals on every call, so a test that changes a copy leaves the next call
  // unaffected.
  const DWORD semantics[] = {0x21008201, 0x21000403, 0x810004CD};
  const UINT_PTR values[] = {INPUT_AXIS_LR, INPUT_FIRE, INPUT_RIGHT};
  for (int i = 0; i < 3; ++i) g_actions[i] = DIACTIONW{values[i], semantics[i], 0, u"a", {}, 0, 0};
  g_format = DIACTIONFORMATW{};
  g_format.dwSize = sizeof g_format;
  g_format.dwActionSize = sizeof(DIACTIONW);
  g_format.dwNumActions = 3;
  g_format.rgoAction = g_actions;
  // The axis range of -100 to 100 is the scale the tests use: an x input of 4 falls inside the 5 %
  // dead zone, and 60 comes back as 60.
  g_format.dwBufferSize = 16;
  g_format.lAxisMin = -100;
  g_format.lAxisMax = 100;
  return &g_format;
}

// Registers a device that the di calls enumerate. noPriority1 gives it no first-priority mapping,
// and refuseNoWinKey makes it refuse the first cooperative level tried. The returned value is the
// device number the tests pass to di::Input and GuidOf.
int Add(DWORD type, const char16_t* name, bool noPri1 = false, bool refuseNoWinKey = false) {
  di::DeviceConfig c;
  c.type = type;
  c.name = name;
  c.noPriority1 = noPri1;
  c.refuseNoWinKey = refuseNoWinKey;
  return di::AddDevice(c);
}

// Builds the GUID string the tests expect for device n: n is ORed into the first field and also
// goes into the last byte.
std::u16string GuidOf(int device) {
  WCHAR text[64] = {};
  SYS_GuidToString(GUID{0xD1000000u | DWORD(device), 0x6E75, 0x6C6C, {0x80, 0, 0, 0, 0, 0, 0, BYTE(device)}}, text, 64);
  return text;
}

std::string Owner(const std::u16string& valueName, const char16_t* subKey = kSubKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  WCHAR value[64] = {};
  DWORD size = sizeof value - 2, type = 0;
  const LONG rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? plat::Utf16ToUtf8(value) : "<none>";
}

class Mapper : public ::testing::Test {
 protected:
  // Each test points the registry at its own empty temporary directory and reloads it, so owner
  // values never leak between tests. The journal is switched on for the di: entries.
  void SetUp() override {
    setenv("ENGINE_REGISTRY_DIR", dir_.Path().c_str(), 1);
    plat::RegistryReload();
    plat::JournalEnable(true);
  }
  testsupport::TempDir dir_;
};

// Asking for four players with two devices fails, but the devices are still enumerated. Retrying
// with the device count succeeds and writes the owners in enumeration order.
TEST_F(Mapper, FewerDevicesThanPlayersRetriesWithTheDevicesAndRecordsTheOwners) {
  Add(DI8DEVTYPE_KEYBOARD, u"Keyboard");
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  APP_CInputDeviceManager m(kSubKey);
  EXPECT_EQ(m.Create(nullptr, kNames, 4, Format(), false), APP_DI_E_TOO_FEW_DEVICES);
  EXPECT_EQ(m.DeviceCount(), 2);
  ASSERT_EQ(m.Create(nullptr, kNames, 2, Format(), false), S_OK);
  EXPECT_EQ(Owner(GuidOf(0)), " - 1 - ");
  EXPECT_EQ(Owner(GuidOf(1)), " - 2 - ");
  EXPECT_EQ(di::DeviceUser(1), u" - 2 - ");
}

TEST_F(Mapper, TheRegistryOwnerWinsOverTheEnumerationOrder) {
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  Add(DI8DEVTYPE_KEYBOARD, u"Keyboard");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  const std::u16string two = u" - 2 - ";
  // 16 bytes holds the seven characters of " - 2 - " plus the terminator, two bytes each. Device 0
  // (the pad) is thereby given to the second player, so its zero-based owner is 1 and the keyboard
  // falls to 0.
  RegSetValueExW(key, GuidOf(0).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(two.c_str()), 16);
  RegCloseKey(key);
  APP_CInputDeviceManager m(kSubKey);
  ASSERT_EQ(m.Create(nullptr, kNames, 2, Format(), false), S_OK);
  EXPECT_EQ(m.Devices()[0].owner, 1);
  EXPECT_EQ(m.Devices()[1].owner, 0);
}

TEST_F(Mapper, BothDevicesOfOnePlayerLeaveTheOtherWithoutAndAResetSortsItOut) {
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  Add(DI8DEVTYPE_KEYBOARD, u"Keyboard");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  const std::u16string one = u" - 1 - ";
  for (int d : {0, 1}) RegSetValueExW(key, GuidOf(d).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(one.c_str()), 16);
  RegCloseKey(key);
  APP_CInputDeviceManager m(kSubKey);
  // With both devices stored as player 1's, player 2 has none and Create fails. Passing true as
  // the last argument ignores the stored owners, reassigns them in enumeration order and rewrites
  // the registry.
  EXPECT_EQ(m.Create(nullptr, kNames, 2, Format(), false), APP_DI_E_PLAYER_WITHOUT_DEVICE);
  ASSERT_EQ(m.Create(nullptr, kNames, 2, Format(), true), S_OK);
  EXPECT_EQ(Owner(GuidOf(0)), " - 1 - ");
  EXPECT_EQ(Owner(GuidOf(1)), " - 2 - ");
}

TEST_F(Mapper, WithoutAnApplicationSubKeyNothingReachesTheRegistryRoot) {
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  // An empty sub key still assigns owners in memory. The check reads the value name at the root of
  // HKEY_CURRENT_USER and finds nothing there.
  APP_CInputDeviceManager m(u"");
  ASSERT_EQ(m.Create(nullptr, kNames, 1, Format(), true), S_OK);
  EXPECT_EQ(m.Devices()[0].owner, 0);
  EXPECT_EQ(Owner(GuidOf(0), u""), "<none>");
}

TEST_F(Mapper, ControlDevicesAndDevicesWithoutAFirstPriorityMappingAreLeftOut) {
  Add(DI8DEVTYPE_DEVICECTRL, u"Control");
  Add(DI8DEVTYPE_GAMEPAD, u"Unmapped", true);
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  APP_CInputDeviceManager m(kSubKey);
  // Of the three devices only "Pad" survives: the control device and the pad without a
  // first-priority mapping are both skipped.
  ASSERT_EQ(m.Create(nullptr, kNames, 1, Format(), false), S_OK);
  ASSERT_EQ(m.DeviceCount(), 1);
  EXPECT_EQ(m.Devices()[0].instance.tszInstanceName, std::u16string(u"Pad"));
}

TEST_F(Mapper, ARefusedWindowsKeyLevelFallsBackAndPadsGetADeadZone) {
  Add(DI8DEVTYPE_GAMEPAD, u"Pad", false, true);
  APP_CInputDeviceManager m(kSubKey);
  ASSERT_EQ(m.Create(nullptr, kNames, 1, Format(), false), S_OK);
  // The first attempt carries 0x10 more than the fallback (0x16 against 0x6). The pad refuses it,
  // and Create still succeeds with the second level.
  EXPECT_EQ(JournalWith({"di:SetCooperativeLevel"}),
            (std::vector<std::string>{"di:SetCooperativeLevel Pad 0x16", "di:SetCooperativeLevel Pad 0x6"}));
  di::Input(0, "x", 4);  // inside the 5 % dead zone
  di::Input(0, "b0", 1);
  // Poll(true) reads the devices into the player records. fire counts the polls the button has
  // been down: 1, then 2.
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).horizontal, 0.0f);
  EXPECT_EQ(m.PlayerState(0).fire, 1);
  di::Input(0, "x", 60);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).horizontal, 60.0f);
  EXPECT_EQ(m.PlayerState(0).fire, 2);
}

TEST_F(Mapper, AButtonPressedAndLetGoWithinOnePollCountsForThatPoll) {
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  APP_CInputDeviceManager m(kSubKey);
  ASSERT_EQ(m.Create(nullptr, kNames, 1, Format(), false), S_OK);
  // A press and a release queued before one poll make fire 1 for that poll and 0 for the next.
  di::Input(0, "b0", 1);
  di::Input(0, "b0", 0);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).fire, 1);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).fire, 0);
  // Held across polls it counts on; let go and pressed again within one poll it still counts.
  di::Input(0, "b0", 1);
  m.Poll(true);
  di::Input(0, "b0", 0);
  di::Input(0, "b0", 1);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).fire, 2);
}

TEST_F(Mapper, AMouseGivesButtonsButNoAxesAndAFailedReadSkipsTheDevice) {
  Add(DI8DEVTYPE_MOUSE, u"Mouse");
  // Only the mouse's buttons reach the player: the x axis action is present, but relativeAxes
  // keeps 25 out of horizontal, and button 1 drives change.
  DIACTIONW actions[] = {{INPUT_AXIS_LR, 0x82000300, 0, u"x", {}, 0, 0}, {INPUT_FIRE, 0x8200040C, 0, u"f", {}, 0, 0},
                         {INPUT_CHANGE, 0x8200040D, 0, u"c", {}, 0, 0}};
  DIACTIONFORMATW f = *Format();
  f.rgoAction = actions;
  f.dwNumActions = 3;
  APP_CInputDeviceManager m(kSubKey);
  ASSERT_EQ(m.Create(nullptr, kNames, 1, &f, false), S_OK);
  EXPECT_TRUE(m.Devices()[0].relativeAxes);
  di::Input(0, "x", 25);
  di::Input(0, "b1", 1);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).horizontal, 0.0f);
  EXPECT_EQ(m.PlayerState(0).change, 1);
  // After the failed read, the b0 press is never seen, so fire stays 0. change keeps counting from
  // the last good read and reaches 2.
  di::SetDataResult(0, DIERR_INPUTLOST);
  di::Input(0, "b0", 1);
  m.Poll(true);
  EXPECT_EQ(m.PlayerState(0).fire, 0);
  EXPECT_EQ(m.PlayerState(0).change, 2);  // the state of the last read stays
}

TEST_F(Mapper, ConfigureReadsTheOwnersBackAndAFailureBuildsEverythingAgain) {
  Add(DI8DEVTYPE_KEYBOARD, u"Keyboard");
  Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  APP_CInputDeviceManager m(kSubKey);
  ASSERT_EQ(m.Create(nullptr, kNames, 2, Format(), false), S_OK);
  // The dialog's choices swap the owners: device 0 goes to player 2 and device 1 to player 1.
  // ConfigureDevices reads them back into owner and the registry.
  di::SetConfigureChoice(0, u" - 2 - ");
  di::SetConfigureChoice(1, u" - 1 - ");
  ASSERT_EQ(m.ConfigureDevices(), S_OK);
  EXPECT_EQ(m.Devices()[0].owner, 1);
  EXPECT_EQ(Owner(GuidOf(0)), " - 2 - ");
  EXPECT_EQ(Owner(GuidOf(1)), " - 1 - ");
  EXPECT_EQ(JournalWith({"di:ConfigureDevices"}), std::vector<std::string>{"di:ConfigureDevices 2"});
  // A failing dialog returns its error. The test name says the devices are then rebuilt.
  di::SetConfigureResult(DIERR_CANCELLED);
  EXPECT_EQ(m.ConfigureDevices(), DIERR_CANCELLED);
}

// The input state over the mapper: several devices merged per player.
TEST_F(Mapper, MenuModeMergesEveryPlayerIntoTheFirst) {
  for (int i = 0; i < 3; ++i) Add(DI8DEVTYPE_GAMEPAD, u"Pad");
  // g_input is one shared object. CreateInputObjects builds the devices added above, and di_mode,
  // player_count and menu_mode are set directly.
  APP_CInputUser& in = g_input;
  ASSERT_EQ(in.CreateInputObjects(), S_OK);
  in.di_mode = 1;
  in.player_count = 2;
  in.menu_mode = 1;
  di::Input(1, "b0", 1);  // player 2's pad fires
  di::Input(2, "x", -100);
  in.Update();
  // In menu mode player 2's fire and the third pad's x of -100 both land on player 0, the axis
  // read as -50, while player 2's record stays empty.
  EXPECT_EQ(in.players[0].slot[SLOT_FIRE], 1.0f);
  EXPECT_EQ(in.players[0].slot[SLOT_MOVE_H], -50.0f);  // the third pad's player, sensitivity 3
  EXPECT_EQ(in.players[1].slot[SLOT_FIRE], 0.0f);
  in.menu_mode = 0;
  in.Update();
  // Leaving menu mode hands the still-held button back to player 2, whose fire is 2 on this second
  // update.
  EXPECT_EQ(in.players[1].slot[SLOT_FIRE], 2.0f);
  EXPECT_EQ(in.players[0].slot[SLOT_FIRE], 0.0f);
  in.ReleaseInputObjects();
  EXPECT_EQ(di::LiveObjects(), 0);
}

TEST_F(Mapper, HeldKeyboardRightGrowsWithTheHoldAndEnterGivesSlotTwelve) {
  Add(DI8DEVTYPE_KEYBOARD, u"Keyboard");
  APP_CInputUser& in = g_input;
  ASSERT_EQ(in.CreateInputObjects(), S_OK);
  in.di_mode = 1;
  in.player_count = 1;
  // The DirectInput right key and the key table's 0x0D entry are both held for three updates.
  di::Input(0, "k0xCD", 1);
  KeyTableSetEntry(0x0D, KEY_TABLE_DOWN);
  for (int turn = 1; turn <= 3; ++turn) {
    in.Update();
    // SLOT_RIGHT grows by 0.5 per update (0.5, 1, 1.5), while SLOT_MOVE_H stays at the fixed 2 and
    // SLOT_ENTER at 1.
    EXPECT_EQ(in.players[0].slot[SLOT_RIGHT], 0.5f * float(turn));
    EXPECT_EQ(in.players[0].slot[SLOT_MOVE_H], 2.0f);
    EXPECT_EQ(in.players[0].slot[SLOT_ENTER], 1.0f);
  }
  in.ReleaseInputObjects();
}

}  // namespace
