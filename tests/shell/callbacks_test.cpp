// The engine's framework callbacks: frame clock, key table and queue, mouse and message routing,
// device acceptability and settings, the statistics line and the device life cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/dxut/dxut_state.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_particleSystem.h"
#include "platform/journal.h"
#include "support/engine_framework.h"
#include "support/journal_filter.h"
#include "support/log_capture.h"
#include "app/input/Input_dx.h"
#include "app/shell/app_callbacks.h"
#include "app/shell/app_main.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

namespace d3d = plat::d3d;

// Collects the journal entries that match the given prefixes, in journal order. Each test picks a
// few families such as "cb:" or "gui:On", so only the calls it cares about are compared in
// sequence.
std::vector<std::string> JournalWith(std::initializer_list<const char*> prefixes) {
  return testsupport::EntriesWith(plat::JournalEntries(), prefixes);
}

// Each call feeds one elapsed time through OnFrameMove. Elapsed times above 0.1 s are cut to 0.1.
// Zero, negative and NaN times are ignored completely, so frame time, counter and global time all
// keep the values from the previous case.
TEST(FrameClock, ElapsedTimeIsClampedAndOnlyAForwardClockMovesIt) {
  struct Case {
    float elapsed;
    float frameTime;  // after the call
    DWORD counter;
    float globalTime;
  } cases[] = {
      {0.25f, 0.1f, 11, 1.1f},      // clamped to 0.1
      {0.016f, 0.016f, 12, 1.116f},  // as it is
      {0.1f, 0.1f, 13, 1.216f},      // the limit itself
      {0.0f, 0.1f, 13, 1.216f},      // a frame of no time changes nothing
      {-0.5f, 0.1f, 13, 1.216f},     // nor does a clock that went back
      {NAN, 0.1f, 13, 1.216f},
  };
  // Starting values for the trace. 0.25 is cut to 0.1, so the counter goes 10→11 and global time
  // 1.0→1.1. 0.016 passes as is (→12, 1.116). The exact limit 0.1 passes too (→13, 1.216). The
  // last three cases leave everything there.
  g_frame_time = 0.05f;
  g_frame_counter = 10;
  g_global_time = 1.0f;
  for (const Case& c : cases) {
    // Only the elapsed argument matters here; the device is null and the absolute time is 0.0.
    OnFrameMove(nullptr, 0.0, c.elapsed);
    EXPECT_FLOAT_EQ(g_frame_time, c.frameTime) << c.elapsed;
    EXPECT_EQ(g_frame_counter, c.counter) << c.elapsed;
    EXPECT_NEAR(g_global_time, c.globalTime, 1e-5f) << c.elapsed;
  }
}

// Keys 1..31 fill queue entries 0..30, and the count stops at 31. Each later press overwrites
// entry 31 without raising the count, so after keys 32..40 that slot holds 40.
TEST(KeyTable, FortyPressesFillTheQueueAndTheLastEntryHoldsTheLatestKey) {
  KeyQueueClear();
  for (UINT k = 1; k <= 40; ++k) KeyboardProc(k, true, false);
  EXPECT_EQ(KeyQueueCount(), 31);
  EXPECT_EQ(KeyQueueEntry(30), 31u);
  EXPECT_EQ(KeyQueueEntry(31), 40u);
  EXPECT_EQ(KeyTableEntry(40), KEY_TABLE_DOWN);
  KeyboardProc(40, false, false);
  EXPECT_EQ(KeyTableEntry(40), 0u);
  EXPECT_EQ(KeyQueueCount(), 31);  // releases are not queued
}

// Codes of KEY_TABLE_SIZE and above go into the queue but never touch the table. 256 is the first
// such code here, and 255 is the last one the table takes. A release of an out-of-range code adds
// nothing to the queue either.
TEST(KeyTable, CodesOutsideTheTableAreQueuedOnly) {
  KeyQueueClear();
  KeyTableClear();
  KeyboardProc(256, true, false);
  KeyboardProc(0x1234, true, true);
  KeyboardProc(0x1234, false, false);
  EXPECT_EQ(KeyQueueCount(), 2);
  EXPECT_EQ(KeyQueueEntry(0), 256u);
  EXPECT_EQ(KeyQueueEntry(1), 0x1234u);
  // The whole table stays zero after the two out-of-range presses.
  for (int vk = 0; vk < KEY_TABLE_SIZE; ++vk) EXPECT_EQ(KeyTableEntry(vk), 0u);
  KeyboardProc(255, true, false);
  EXPECT_EQ(KeyTableEntry(255), KEY_TABLE_DOWN);
}

// The input turn and the device loss clear different things. The turn empties the queue and zeroes
// its first entry but keeps held keys. The loss clears the table and journals a single
// "inp:LostDevice".
TEST(KeyTable, InputTurnEmptiesTheQueueAndDeviceLossClearsTheTable) {
  plat::JournalEnable(true);
  KeyboardProc('A', true, false);
  KeyboardProc('B', true, false);
  APP_InputTurnClearKeys();
  EXPECT_EQ(KeyQueueCount(), 0);
  EXPECT_EQ(KeyQueueEntry(0), 0u);
  EXPECT_EQ(KeyTableEntry('A'), KEY_TABLE_DOWN);  // still held
  APP_InputLostDevice();
  EXPECT_EQ(KeyTableEntry('A'), 0u);
  EXPECT_EQ(KeyTableEntry('B'), 0u);
  EXPECT_EQ(JournalWith({"inp:"}), std::vector<std::string>{"inp:LostDevice"});
}

// The mouse callback forwards a message as its offset from WM_MOUSEMOVE, but only from
// WM_MOUSEMOVE to WM_MBUTTONUP. For example, WM_RBUTTONUP is WM_MOUSEMOVE+5 and is journalled as
// "inp:Mouse 5". Double-click, wheel, X-button and key messages produce no entry.
TEST(MouseAndMessages, MouseCallbackForwardsMoveAndButtonsByOffset) {
  plat::JournalEnable(true);
  for (UINT msg : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_MOUSEWHEEL,
                   WM_XBUTTONDOWN, WM_KEYDOWN})
    MouseProc(msg, msg == WM_MOUSEWHEEL ? 120 : 0, 12, 34);
  EXPECT_EQ(JournalWith({"inp:Mouse"}), (std::vector<std::string>{"inp:Mouse 0 12 34", "inp:Mouse 1 12 34",
                                                                   "inp:Mouse 5 12 34", "inp:Mouse 8 12 34"}));
}

// Mouse messages from WM_MOUSEMOVE through WM_XBUTTONDBLCLK never reach the GUI. The first three
// return 0 and the rest return 1. Keyboard, WM_INPUT and the horizontal wheel message go to the
// GUI and return 0. No case sets the no-further-processing flag.
TEST(MouseAndMessages, MessageCallbackKeepsTheMouseFromTheGui) {
  plat::JournalEnable(true);
  struct Case {
    UINT msg;
    LRESULT result;
    bool toGui;
  } cases[] = {
      {WM_MOUSEMOVE, 0, false},   {WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONUP, 0, false},
      {WM_LBUTTONDBLCLK, 1, false}, {WM_RBUTTONDOWN, 1, false}, {WM_MOUSEWHEEL, 1, false},
      {WM_XBUTTONDBLCLK, 1, false}, {WM_KEYDOWN, 0, true},      {WM_CHAR, 0, true},
      {WM_INPUT, 0, true},        {WM_MOUSEHWHEEL, 0, true},
  };
  for (const Case& c : cases) {
    // The journal is cleared per message, so the GUI count belongs to this message alone.
    plat::JournalClear();
    bool noFurther = false;
    EXPECT_EQ(MsgProc(nullptr, c.msg, 0, 0, &noFurther), c.result) << std::hex << c.msg;
    EXPECT_FALSE(noFurther);
    EXPECT_EQ(JournalWith({"gui:MsgProc"}).size(), c.toGui ? 1u : 0u) << std::hex << c.msg;
    EXPECT_TRUE(JournalWith({"inp:RawInput"}).empty());  // no raw-input mice in use
  }
}

// With no Direct3D object, even a capable card is rejected. Afterwards both a windowed X8R8G8B8
// mode and a full-screen R5G6B5 mode pass. Turning off post-pixel-shader blending in the active
// profile then rejects the same caps. The verdict therefore depends on what the Direct3D object
// reports, not only on the caps structure.
TEST(DeviceChoice, AcceptableWhenTheBackBufferBlendsAsATexture) {
  D3DCAPS9 caps = d3d::CapsFor(d3d::Profile::Modern());
  EXPECT_FALSE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true));  // no Direct3D yet
  ASSERT_EQ(DXUTInit(false, false, false), S_OK);
  EXPECT_TRUE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true));
  EXPECT_TRUE(IsDeviceAcceptable(&caps, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false));
  d3d::Profile p = d3d::Profile::Modern();
  p.postPixelShaderBlending = false;
  d3d::SetProfile(p);
  EXPECT_FALSE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true));
}

// Devices with hardware transform and lighting get hardware vertex processing, and the
// fixed-function profile gets software processing. The callback also logs the shader instruction
// limits and the pixel and vertex shader versions it found.
TEST(DeviceChoice, SettingsTakeHardwareVertexProcessingWhereThereIsHardwareTnL) {
  struct Case {
    d3d::Profile profile;
    DWORD flags;
    const char* shaders;
  } cases[] = {
      {d3d::Profile::Modern(), D3DCREATE_HARDWARE_VERTEXPROCESSING, "PS(3,0),VS(3,0),"},
      {d3d::Profile::ShaderModel2(), D3DCREATE_HARDWARE_VERTEXPROCESSING, "PS(2,0),VS(2,0),"},
      {d3d::Profile::FixedFunction(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, "PS(0,0),VS(0,0),"},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    D3DCAPS9 caps = d3d::CapsFor(c.profile);
    DXUTDeviceSettings s{};
    // Both pure and mixed flags are set first, so the test shows that the callback replaces the
    // whole flag word rather than adding a bit to it.
    s.BehaviorFlags = D3DCREATE_PUREDEVICE | D3DCREATE_MIXED_VERTEXPROCESSING;
    ModifyDeviceSettings(&s, &caps);
    EXPECT_EQ(s.BehaviorFlags, c.flags) << c.profile.name;
    char line[128];
    // The expected log line is built from the same caps fields, so each profile's limits need not
    // be written into the test.
    std::snprintf(line, sizeof line, "VSmaxinst:%d,PSmaxinst:%d,30Slot-V:%d,30Slot-P:%d,",
                  int(caps.MaxVShaderInstructionsExecuted), int(caps.MaxPShaderInstructionsExecuted),
                  int(caps.MaxVertexShader30InstructionSlots), int(caps.MaxPixelShader30InstructionSlots));
    EXPECT_TRUE(log.Contains(std::string(line) + c.shaders + "\n")) << log.Text();
  }
}

// ---------------------------------------------------------------------------------------------

// The framework with the engine's callbacks, a Lua state whose ucOnResetDevice counts its calls.
class DeviceLife : public ::testing::Test {
 protected:
  // The framework starts with the engine callbacks registered. The script function counts its
  // calls in "resets" and stores its argument in "last", so tests can tell how often and how the
  // engine ran it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::StartEngineFramework(u"device life"));
    ASSERT_TRUE(LUA_Open(0));
    ASSERT_EQ(luaL_dostring(CurrentLuaState(),
                            "resets = 0\n"
                            "function ucOnResetDevice(name) resets = resets + 1; last = name end\n"),
              0);
  }
  // Closes the Lua state so the next test's SetUp starts from fresh globals.
  void TearDown() override { CloseAllLuaStates(); }
  // lua_tonumber gives 0 for a missing or non-numeric global. The pop restores the stack to its
  // depth before the read.
  static double Global(const char* name) {
    lua_State* L = CurrentLuaState();
    lua_getglobal(L, name);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  // Wrapped so that a fatal assertion inside the helper also stops the calling test.
  static void CreateDevice() { ASSERT_NO_FATAL_FAILURE(testsupport::CreateEngineDevice()); }
};

// The nine callbacks are the four device callbacks, the message, keyboard and mouse callbacks, and
// the two frame callbacks. Mouse moves are also requested, which MouseProc needs for offset 0.
TEST_F(DeviceLife, RegistrationHandsAllNineCallbacksToTheFramework) {
  const DXUTState& s = GetDXUTState();
  EXPECT_EQ(s.deviceCreatedFunc, OnCreateDevice);
  EXPECT_EQ(s.deviceResetFunc, OnResetDevice);
  EXPECT_EQ(s.deviceLostFunc, OnLostDevice);
  EXPECT_EQ(s.deviceDestroyedFunc, OnDestroyDevice);
  EXPECT_EQ(s.windowMsgFunc, MsgProc);
  EXPECT_EQ(s.keyboardFunc, KeyboardProc);
  EXPECT_EQ(s.mouseFunc, MouseProc);
  EXPECT_TRUE(s.notifyOnMouseMove);
  EXPECT_EQ(s.frameRenderFunc, OnFrameRender);
  EXPECT_EQ(s.frameMoveFunc, OnFrameMove);
}

TEST_F(DeviceLife, CreationRecordsTheDeviceAndRunsTheSubsystemsInOrder) {
  plat::JournalClear();
  // Zeroed so that the 640x480 checks show this creation's reset wrote the values.
  g_hdw_caps = hdw_caps_s{};
  CreateDevice();
  // The reset read the capabilities of the new device and its back buffer.
  EXPECT_EQ(g_hdw_caps.screen_x, 640);
  EXPECT_EQ(g_hdw_caps.screen_y, 480);
  EXPECT_GT(g_hdw_caps.texture_max_x, 0);
  EXPECT_EQ(g_d3d_device, DXUTGetD3DDevice());
  EXPECT_EQ(g_backbuffer_desc.Width, 640u);
  EXPECT_EQ(g_backbuffer_desc.Height, 480u);
  EXPECT_EQ(g_main_hwnd, DXUTGetHWND());
  EXPECT_EQ(g_focus_hwnd, DXUTGetHWNDFocus());
  EXPECT_EQ(g_d3d_caps.DeviceType, D3DDEVTYPE_HAL);
  // Only the hardware vertex processing flag survives ModifyDeviceSettings on this device.
  EXPECT_EQ(DXUTGetDeviceSettings().BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
  // No settings file was read: the sound device takes the record's start volumes, the defaults.
  const std::vector<std::string> expected = {
      "cb:OnCreateDevice", "hdr:OnCreateDevice", "font:Create System", "gui:OnCreateDevice", "prt:Init",
      "snd:CreateDevice 0", "snd:SetGlobalVolume 100.0 50.0", "snd:CreateTrack 32", "snd:ClearNotes",
      "cb:OnResetDevice", "prt:Create 1024", "res:OnResetDevice", "font:OnResetDevice",
      "sprite:Create", "gui:OnResetDevice", "inp:ResetDevice"};
  // Creation runs the creation subsystems first and then the full reset path, so one CreateDevice
  // also triggers one reset. The particle pool is created at 1024 during the reset.
  EXPECT_EQ(JournalWith({"cb:", "hdr:", "font:", "gui:On", "prt:", "snd:", "res:", "sprite:", "inp:"}),
            expected);
  // The script ran exactly once and received its own name as the argument.
  EXPECT_EQ(Global("resets"), 1);
  lua_getglobal(CurrentLuaState(), "last");
  EXPECT_STREQ(lua_tostring(CurrentLuaState(), -1), "ucOnResetDevice");
  lua_pop(CurrentLuaState(), 1);
}

// While the device stays lost, presenting and rendering do nothing and the script is not called.
// Once the device can be reset, a single render runs the lost path, the device reset, the reset
// path and then a render.
TEST_F(DeviceLife, LossAndResetFollowTheDisciplineAndCallTheScriptOncePerReset) {
  CreateDevice();
  KeyboardProc('W', true, false);
  d3d::LoseDevice(DXUTGetD3DDevice());
  DXUTPresentFrame();
  DXUTRenderFrame();  // still lost: nothing happens
  EXPECT_EQ(Global("resets"), 1);
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  plat::JournalClear();
  g_hdw_caps = hdw_caps_s{};
  DXUTRenderFrame();
  EXPECT_EQ(g_hdw_caps.screen_x, 640) << "every reset reads the capabilities again";
  const std::vector<std::string> expected = {
      "cb:OnLostDevice", "hdr:DestroyResources", "font:OnLostDevice", "sprite:Release", "res:OnLostDevice",
      "inp:LostDevice", "d3d:Reset 640x480 windowed", "cb:OnResetDevice", "res:OnResetDevice",
      "font:OnResetDevice", "sprite:Create", "gui:OnResetDevice", "inp:ResetDevice", "gfx:Render"};
  // "snd:" is in the filter so that the expected list proves a reset touches no sound. "prt:" is
  // left out of this filter.
  EXPECT_EQ(
      JournalWith({"cb:", "hdr:", "font:", "gui:On", "res:", "sprite:", "inp:", "d3d:Reset", "gfx:", "snd:"}),
      expected);
  // The device loss cleared the held W key.
  EXPECT_EQ(KeyTableEntry('W'), 0u);
  EXPECT_EQ(Global("resets"), 2);
}

// A key posted to the window passes through DXUT's key state, the engine's table, the went-down
// check and the queue. The loops drain every pending message before checking.
TEST_F(DeviceLife, AKeyFromTheWindowReachesEveryReaderOfTheOneKeyState) {
  KeyTableClear();
  KeyQueueClear();
  plat::PostKey(DXUTGetHWND(), 'K', true);
  while (PumpMessage()) {
  }
  EXPECT_TRUE(DXUTIsKeyDown('K'));
  EXPECT_EQ(KeyTableEntry('K'), KEY_TABLE_DOWN);
  EXPECT_EQ(KeyWentDown('K'), 1);
  ASSERT_EQ(KeyQueueCount(), 1);
  EXPECT_EQ(KeyQueueEntry(0), DWORD('K'));
  // Emptying the table (the input devices going) leaves the key as the window holds it.
  KeyTableClear();
  EXPECT_TRUE(DXUTIsKeyDown('K'));
  plat::PostKey(DXUTGetHWND(), 'K', false);
  while (PumpMessage()) {
  }
  EXPECT_FALSE(DXUTIsKeyDown('K'));
  EXPECT_EQ(KeyTableEntry('K'), 0u);
  EXPECT_EQ(KeyQueueCount(), 1) << "a release is not queued";
}

// Shutdown runs the lost path and then the destroy path, so particles and the header release
// twice. The pool is marked unused last, just before the device is destroyed.
TEST_F(DeviceLife, DestroyReleasesTheDeviceSideAndForgetsTheDevice) {
  CreateDevice();
  EXPECT_GT(g_particleManager.Count(), 0);
  plat::JournalClear();
  DXUTShutdown();
  // The particle pool is out of use: no system is reached by index until the next device.
  EXPECT_EQ(g_particleManager.Count(), 0);
  EXPECT_EQ(g_particleManager.System(0), nullptr);
  EXPECT_EQ(JournalWith({"cb:", "hdr:", "font:", "prt:", "snd:", "d3d:DestroyDevice"}),
            (std::vector<std::string>{"cb:OnLostDevice", "hdr:DestroyResources", "font:OnLostDevice", "prt:Release",
                                      "cb:OnDestroyDevice", "hdr:DestroyResources", "font:Release", "prt:Release",
                                      "snd:DestroyDevice", "prt:ClearInUse", "d3d:DestroyDevice"}));
  EXPECT_EQ(g_d3d_device, nullptr);
  // Only the device pointer is dropped; the back-buffer description keeps its last value.
  EXPECT_EQ(g_backbuffer_desc.Width, 640u);  // the last size stays readable
}

// The first render sets a baseline. After 0.25 s, one render counts one frame with the time cut to
// 0.1 s. A render with no time passed counts nothing, as in the frame clock test.
TEST_F(DeviceLife, FrameMoveRunsInTheRenderStepOnTheFrameworkClock) {
  CreateDevice();
  DXUTRenderFrame();
  const DWORD counter = g_frame_counter;
  plat::ClockAdvance(0.25);
  DXUTRenderFrame();
  EXPECT_EQ(g_frame_counter, counter + 1);
  EXPECT_FLOAT_EQ(g_frame_time, 0.1f);
  DXUTRenderFrame();  // no time passed: no frame
  EXPECT_EQ(g_frame_counter, counter + 1);
}

TEST_F(DeviceLife, StatisticsLineIsDrawnInItsOwnSceneAtTheTopRightWithTheSystemFont) {
  CreateDevice();
  // Two seconds pass, more than the one second the statistics need before the text is built.
  plat::ClockAdvance(2.0);
  DXUTRenderFrame();  // more than a second passed: the statistics text is made
  const std::string stats = plat::Utf16ToUtf8(DXUTGetFrameStats());
  ASSERT_NE(stats.find(" FPS(640x480)"), std::string::npos) << stats;
  plat::JournalClear();
  plat::d3dx::ClearTextDraws();
  // Flag 0 skips drawing entirely; no scene, state change or text.
  RenderFrameStats(0);
  EXPECT_TRUE(JournalWith({"d3d:", "text:"}).empty());
  EXPECT_TRUE(plat::d3dx::TextDraws().empty());
  // Flag 1 draws in its own Begin/EndScene with a full 640x480 viewport. The text starts at x 384,
  // which leaves 256 pixels to the right edge of the back buffer.
  RenderFrameStats(1);
  EXPECT_EQ(JournalWith({"d3d:", "text:"}),
            (std::vector<std::string>{"d3d:BeginScene", "d3d:SetViewport 0 0 640 480",
                                      "d3d:SetRenderState 137 0x0", "text:DrawTextLine 384 0",
                                      "d3d:EndScene"}));
  // Through the engine's sprite, batched between its Begin and End.
  EXPECT_EQ(JournalWith({"d3dx:Sprite.Begin", "d3dx:Font.DrawText", "d3dx:Sprite.End"}),
            (std::vector<std::string>{"d3dx:Sprite.Begin 0x30", "d3dx:Font.DrawText 384 0 0 0 0x100 0xFFFF00FF " + stats,
                                      "d3dx:Sprite.End"}));
  const std::vector<plat::d3dx::TextDraw> draws = plat::d3dx::TextDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].text, stats);
  EXPECT_TRUE(draws[0].throughSprite);
  EXPECT_EQ(draws[0].color, 0xFFFF00FFu);
  // DrawText returns the height drawn, so 10 means one line of the 10-high font.
  EXPECT_EQ(draws[0].result, 10);  // one line of the 10-high font
  ASSERT_EQ(draws[0].lines.size(), 1u);
  EXPECT_EQ(draws[0].lines[0].x, 384);
  EXPECT_EQ(draws[0].lines[0].y, 0);
}

// Bold is weight 700. The font and sprite are each created once and both are released only at
// shutdown, which returns the live counts to zero.
TEST_F(DeviceLife, TheSystemFontIsTenHighBoldSystemAndLivesUntilTheDeviceIsDestroyed) {
  CreateDevice();
  ID3DXFont* font = AppSystemFont();
  ASSERT_NE(font, nullptr);
  ASSERT_NE(AppSprite(), nullptr);
  D3DXFONT_DESCW desc{};
  ASSERT_EQ(font->GetDescW(&desc), S_OK);
  EXPECT_EQ(desc.Height, 10);
  EXPECT_EQ(desc.Width, 0u);
  EXPECT_EQ(desc.Weight, 700u);
  EXPECT_EQ(desc.MipLevels, 1u);
  EXPECT_FALSE(desc.Italic);
  EXPECT_EQ(desc.CharSet, DEFAULT_CHARSET);
  EXPECT_EQ(std::u16string(desc.FaceName), u"System");
  EXPECT_EQ(plat::d3dx::LiveFonts(), 1u);
  EXPECT_EQ(plat::d3dx::LiveSprites(), 1u);
  DXUTShutdown();
  EXPECT_EQ(AppSystemFont(), nullptr);
  EXPECT_EQ(AppSprite(), nullptr);
  EXPECT_EQ(plat::d3dx::LiveFonts(), 0u);
  EXPECT_EQ(plat::d3dx::LiveSprites(), 0u);
}

TEST_F(DeviceLife, ALossLeavesNothingInTheDefaultPoolAndAfterTheResetTheTextDrawsAgain) {
  CreateDevice();
  ID3DXFont* font = AppSystemFont();
  // The loss keeps the same font object but the sprite is rebuilt. The reset read the caps again
  // and cleared the lost flag.
  d3d::LoseDevice(DXUTGetD3DDevice());
  DXUTPresentFrame();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  plat::JournalClear();
  g_hdw_caps = hdw_caps_s{};
  DXUTRenderFrame();
  EXPECT_EQ(g_hdw_caps.screen_x, 640) << "every reset reads the capabilities again";
  // The device took the reset: the font had let go of its device objects and the sprite was gone.
  EXPECT_EQ(JournalWith({"d3d:Reset"}), (std::vector<std::string>{"d3d:Reset 640x480 windowed"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
  EXPECT_EQ(AppSystemFont(), font);  // the same font, told of the loss and the reset
  ASSERT_NE(AppSprite(), nullptr);
  EXPECT_EQ(plat::d3dx::LiveSprites(), 1u);
  plat::JournalClear();
  plat::d3dx::ClearTextDraws();
  RenderFrameStats(1);
  const std::vector<std::string> drawn = JournalWith({"d3dx:"});
  ASSERT_EQ(drawn.size(), 3u);  // Begin, DrawText, End
  // Each of the three drawing entries must lack a " -> 0x" suffix.
  for (const std::string& e : drawn) EXPECT_EQ(e.find(" -> 0x"), std::string::npos) << e;
  ASSERT_EQ(plat::d3dx::TextDraws().size(), 1u);
  EXPECT_TRUE(plat::d3dx::TextDraws()[0].throughSprite);
  EXPECT_EQ(plat::d3dx::TextDraws()[0].result, 10);
}

// A forced failure in font creation, font reset or sprite creation returns E_OUTOFMEMORY to the
// framework and leaves no sprite. Clearing the failure and retrying restores exactly one live font
// and one live sprite, so no object leaks or is duplicated.
TEST_F(DeviceLife, FailuresOfTheFontOrTheSpriteGoBackToTheFramework) {
  CreateDevice();
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  D3DSURFACE_DESC bb = *DXUTGetBackBufferSurfaceDesc();
  struct Case {
    const char* forced;
    bool create;  // the creation callback, else the reset callback after a loss
  } cases[] = {{"D3DXCreateFont", true}, {"Font.OnResetDevice", false}, {"D3DXCreateSprite", false}};
  for (const Case& c : cases) {
    // Each case starts from a lost device. The creation case also destroys the device, so
    // OnCreateDevice runs from scratch.
    OnLostDevice();
    if (c.create) OnDestroyDevice();
    d3d::ForceResult(c.forced, E_OUTOFMEMORY);
    EXPECT_EQ(c.create ? OnCreateDevice(device, &bb) : OnResetDevice(device, &bb), E_OUTOFMEMORY) << c.forced;
    EXPECT_EQ(AppSprite(), nullptr) << c.forced;
    d3d::ClearForcedResults();
    // The next attempt brings everything back.
    if (c.create) {
      EXPECT_EQ(OnCreateDevice(device, &bb), S_OK);
    }
    EXPECT_EQ(OnResetDevice(device, &bb), S_OK) << c.forced;
    EXPECT_NE(AppSystemFont(), nullptr) << c.forced;
    EXPECT_NE(AppSprite(), nullptr) << c.forced;
    EXPECT_EQ(plat::d3dx::LiveFonts(), 1u) << c.forced;
    EXPECT_EQ(plat::d3dx::LiveSprites(), 1u) << c.forced;
  }
  // The font count returns to zero after the repeated failures and retries.
  DXUTShutdown();
  EXPECT_EQ(plat::d3dx::LiveFonts(), 0u);
}

}  // namespace
