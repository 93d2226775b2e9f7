// The render step, the present, the main-loop halves, the statistics text, the device clean-up
// and the error box.
#include "framework/dxut_engine.h"
#include "framework/fixture.h"

#include "support/log_capture.h"
#include "app/shell/app_main.h"
#include "base/message_table.h"
#include "platform/text.h"

namespace fwtest {
namespace {

namespace d3d = plat::d3d;

using RenderFrame = FrameworkTest;

// Loses the device and then presents, which is how the framework notices the loss. Later tests
// start from this state with deviceLost set. The ASSERT stops the calling test at once if
// presenting did not mark the device lost.
void MarkLost() {
  d3d::LoseDevice(DXUTGetD3DDevice());
  DXUTPresentFrame();
  ASSERT_TRUE(GetDXUTState().deviceLost);
}

// The journal filter keeps only callback, system and Present entries. So the expectation shows
// that one render step calls move and then render and issues no Present of its own. The elapsed
// time the callbacks receive is exactly the 0.02 s clock advance, and the framework time has moved
// past zero.
TEST_F(RenderFrame, MovesThenRendersWithTheTimersTimeAndPresentsNothing) {
  plat::ClockAdvance(0.02);
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:", "d3d:Present"}), (std::vector<std::string>{"cb:move", "cb:render"}));
  EXPECT_NEAR(H().lastElapsed, 0.02f, 1e-5f);
  EXPECT_NEAR(DXUTGetElapsedTime(), 0.02f, 1e-5f);
  EXPECT_GT(DXUTGetTime(), 0.0);
}

TEST_F(RenderFrame, ConstantFrameTimeReplacesTheTimer) {
  DXUTSetConstantFrameTime(true, 0.05f);
  const double before = DXUTGetTime();
  plat::ClockAdvance(0.3);
  DXUTRenderFrame();
  DXUTRenderFrame();
  EXPECT_FLOAT_EQ(H().lastElapsed, 0.05f);
  EXPECT_NEAR(DXUTGetTime(), before + 0.1, 1e-6);
}

// After a full clean-up there is no device, and a render step then writes no journal entry at all:
// no sleep, no callback and no device call.
TEST_F(RenderFrame, NoDeviceNoWork) {
  DXUTCleanup3DEnvironment(true);
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:", "d3d:"}), std::vector<std::string>{});
}

// While the cooperative level still reports loss, a step only sleeps 100 ms, checks the level and
// sleeps 50 ms more. Once the device can be reset, the same step runs lost, resets at 640x480
// windowed, runs the reset callback and renders a frame. deviceLost is then clear, and a third
// step is an ordinary move and render.
TEST_F(RenderFrame, LostDeviceWaitsThenResetsAndRendersOnceItCan) {
  MarkLost();
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:", "d3d:"}),
            (std::vector<std::string>{"sys:Sleep 100", "d3d:TestCooperativeLevel -> 0x88760868", "sys:Sleep 50"}));
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:", "d3d:"}),
            (std::vector<std::string>{"sys:Sleep 100", "d3d:TestCooperativeLevel -> 0x88760869", "cb:lost",
                                      "d3d:Reset 640x480 windowed", "cb:reset 640x480", "cb:move", "cb:render"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:", "d3d:"}), (std::vector<std::string>{"cb:move", "cb:render"}));
}

// A Reset that reports the loss again leaves deviceLost set after the lost callback has run once.
// On the next step only reset, move and render appear, with no second lost callback: the framework
// remembers that lost was already delivered.
TEST_F(RenderFrame, ResetThatFindsTheDeviceLostAgainWaitsWithoutLosingTwice) {
  MarkLost();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  d3d::ForceResult("Reset", D3DERR_DEVICELOST);
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:"}), (std::vector<std::string>{"sys:Sleep 100", "cb:lost", "sys:Sleep 50"}));
  EXPECT_TRUE(GetDXUTState().deviceLost);
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:"}), (std::vector<std::string>{"cb:reset 640x480", "cb:move", "cb:render"}));
}

// When Reset fails with an error other than loss, the framework destroys and recreates the device.
// The sequence is destroyed, DestroyDevice, CreateDevice with the same 640x480 windowed settings,
// then created and reset before the frame. Exactly one device is alive afterwards.
TEST_F(RenderFrame, FailedResetRecreatesTheDevice) {
  MarkLost();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  d3d::ForceResult("Reset", D3DERR_INVALIDCALL);
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "d3d:Reset", "d3d:CreateDevice", "d3d:DestroyDevice"}),
            (std::vector<std::string>{"cb:lost", "d3d:Reset 640x480 windowed -> 0x8876086C", "cb:destroyed",
                                      "d3d:DestroyDevice", "d3d:CreateDevice 640x480 windowed", "cb:created",
                                      "cb:reset 640x480", "cb:move", "cb:render"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
  EXPECT_EQ(d3d::LiveDevices().size(), 1u);
}

// resetResult makes the test's reset callback fail. The framework then runs lost again, shuts
// down, asks for a window close and runs destroyed. The device is gone and the exit code is 9. The
// window still exists because the close is only requested, not carried out.
TEST_F(RenderFrame, FailingDeviceObjectsShowTheErrorAndShutTheFrameworkDown) {
  MarkLost();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  H().resetResult = E_FAIL;
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "dxut:"}),
            (std::vector<std::string>{"dxut:RenderFrame", "cb:lost", "cb:reset 640x480", "cb:lost", "dxut:Shutdown",
                                      "dxut:WM_CLOSE request", "cb:destroyed"}));
  EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
  EXPECT_EQ(DXUTGetExitCode(), 9);
  EXPECT_TRUE(IsExitRequested());  // the script hears of it on its next turn
  EXPECT_TRUE(IsWindow(DXUTGetHWND()));
}

// The desktop format changes while the device is lost. The reset that follows takes the new format
// for both the adapter and the back buffer, so a windowed device follows a change of display
// format.
TEST_F(RenderFrame, WindowWhoseDisplayChangedFormatMovesToTheNewFormat) {
  MarkLost();
  d3d::SetDesktopFormat(0, D3DFMT_R5G6B5);
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(DXUTGetDeviceSettings().AdapterFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(Entries({"cb:", "d3d:Reset"}),
            (std::vector<std::string>{"cb:lost", "d3d:Reset 640x480 windowed", "cb:reset 640x480"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
}

// Pausing both time and rendering makes a step sleep 100 ms and call only move. The callback gets
// an elapsed time of 0 although the clock advanced 0.5 s.
TEST_F(RenderFrame, PausedRenderingSleepsAndMovesWithoutRendering) {
  DXUTPause(true, true);
  plat::ClockAdvance(0.5);
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:"}), (std::vector<std::string>{"sys:Sleep 100", "cb:move"}));
  EXPECT_EQ(H().lastElapsed, 0.0f);  // time stands still too
}

// Clearing active makes the step sleep 20 ms before an otherwise normal move and render.
TEST_F(RenderFrame, InactiveFrameworkSleepsAFurther20ms) {
  GetDXUTState().active = false;
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:", "sys:"}), (std::vector<std::string>{"sys:Sleep 20", "cb:move", "cb:render"}));
}

// Render steps nested inside the lost callback and the reset callback must leave the device to the
// outer step. The outer step checks the cooperative level once and resets once. The nested frames
// appear between the callbacks, and the outer step's own move and render come last.
TEST_F(RenderFrame, FrameRenderedWhileDeviceObjectsAreBuiltLeavesTheDeviceAlone) {
  // The lost callback renders a loading frame while the device is still lost.
  DXUTSetCallbackDeviceLost([] {
    plat::Journal("cb:lost");
    DXUTRenderFrame();
  });
  H().renderFromReset = true;  // and the reset callback renders one once the device is back
  MarkLost();
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  Clear();
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"d3d:TestCooperativeLevel"}).size(), 1u);
  EXPECT_EQ(Entries({"d3d:Reset"}).size(), 1u);
  EXPECT_EQ(Entries({"cb:"}), (std::vector<std::string>{"cb:lost", "cb:move", "cb:render", "cb:reset 640x480",
                                                        "cb:move", "cb:render", "cb:move", "cb:render"}));
  EXPECT_FALSE(GetDXUTState().deviceLost);
}

// Destroying the device inside the move callback ends the step. Render never runs, and the frame
// counter stays 0, so it advances only after a frame that gets through to the end.
TEST_F(RenderFrame, CallbackThatDestroysTheDeviceEndsTheStep) {
  DXUTSetCallbackFrameMove([](IDirect3DDevice9*, double, float) { DXUTCleanup3DEnvironment(true); });
  DXUTRenderFrame();
  EXPECT_EQ(Entries({"cb:render"}), std::vector<std::string>{});
  EXPECT_EQ(GetDXUTState().currentFrameNumber, 0);
}

// A quit-after-frame value of 2 keeps the device after the first frame and shuts the framework
// down exactly once after the second.
TEST_F(RenderFrame, FrameLimitShutsTheFrameworkDown) {
  GetDXUTState().overrideQuitAfterFrame = 2;
  DXUTRenderFrame();
  EXPECT_NE(DXUTGetD3DDevice(), nullptr);
  DXUTRenderFrame();
  EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
  EXPECT_EQ(Entries({"dxut:Shutdown"}).size(), 1u);
}

// Only the loss result and the driver-internal error set deviceLost; an invalid-call failure and
// success leave it clear. The flag is cleared before each case so that one case cannot carry into
// the next, and the stream message prints the forced code in hex.
TEST_F(RenderFrame, PresentMarksTheDeviceLostOnlyOnLossAndDriverErrors) {
  struct Case {
    HRESULT forced;
    bool lost;
  } cases[] = {
      {D3DERR_DEVICELOST, true},
      {D3DERR_DRIVERINTERNALERROR, true},
      {D3DERR_INVALIDCALL, false},
      {D3D_OK, false},
  };
  for (const Case& c : cases) {
    GetDXUTState().deviceLost = false;
    d3d::ForceResult("Present", c.forced);
    DXUTPresentFrame();
    EXPECT_EQ(GetDXUTState().deviceLost, c.lost) << std::hex << c.forced;
  }
  const UINT presents = d3d::PresentCount(DXUTGetD3DDevice());
  DXUTPause(true, true);
  DXUTPresentFrame();  // paused: nothing is presented
  EXPECT_EQ(d3d::PresentCount(DXUTGetD3DDevice()), presents);
}

// staticFrameStats already holds the back buffer size, with the rate left as a %.02f directive.
// The last update is moved to now with zero frames counted. The 61 steps of 1/60 s then pass the
// one-second mark, and both the text and DXUTGetFPS report 60 to two decimals.
TEST_F(RenderFrame, StatisticsTextShowsFramesPerSecondAndTheBackBufferSize) {
  EXPECT_EQ(std::u16string(GetDXUTState().staticFrameStats), u"%.02f FPS(640x480)");
  GetDXUTState().lastStatsUpdateTime = plat::ClockNow();
  GetDXUTState().lastStatsUpdateFrames = 0;
  for (int i = 0; i < 61; ++i) {
    plat::ClockAdvance(1.0 / 60.0);
    DXUTRenderFrame();
  }
  EXPECT_EQ(std::u16string(DXUTGetFrameStats()), u"60.00 FPS(640x480)");
  EXPECT_NEAR(DXUTGetFPS(), 60.0f, 0.01f);
}

// ---------------------------------------------------------------------------------------------

using MainLoop = FrameworkTest;
using MainLoopNoDevice = FrameworkWindowTest;

// A second start before DXUTMainLoopEnd fails and writes exit code 1; after the end, the loop may
// start again. The second round sets exit code 7 first, so the failing start must leave a non-zero
// code untouched.
TEST_F(MainLoop, StartsOnceAndFailsTheSecondTimeUntilEnded) {
  EXPECT_EQ(DXUTMainLoopStart(), S_OK);
  EXPECT_EQ(DXUTGetExitCode(), 0);
  EXPECT_EQ(DXUTMainLoopStart(), E_FAIL);
  EXPECT_EQ(DXUTGetExitCode(), 1);
  EXPECT_EQ(DXUTMainLoopEnd(), S_OK);
  GetDXUTState().exitCode = 7;
  EXPECT_EQ(DXUTMainLoopStart(), S_OK);
  EXPECT_EQ(DXUTMainLoopStart(), E_FAIL);
  EXPECT_EQ(DXUTGetExitCode(), 7);  // an exit code already set stays
}

// Starting the loop while a device callback is running is refused, with exit code 1.
TEST_F(MainLoop, RefusedInsideADeviceCallback) {
  GetDXUTState().insideDeviceCallback = true;
  EXPECT_EQ(DXUTMainLoopStart(), E_FAIL);
  EXPECT_EQ(DXUTGetExitCode(), 1);
}

// With only a window and no device, starting the loop creates a windowed device with a 640x480
// back buffer.
TEST_F(MainLoopNoDevice, CreatesADefaultWindowedDevice) {
  EXPECT_EQ(DXUTMainLoopStart(), S_OK);
  ASSERT_NE(DXUTGetD3DDevice(), nullptr);
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 640u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 480u);
}

// The exit code is zeroed after the failed creation, so the 1 seen afterwards comes from the start
// itself. The start fails without a second CreateDevice call.
TEST_F(MainLoopNoDevice, FailsWhenAnEarlierDeviceCreationFailed) {
  d3d::FailDeviceCreation();
  EXPECT_TRUE(FAILED(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480)));
  GetDXUTState().exitCode = 0;
  EXPECT_EQ(DXUTMainLoopStart(), E_FAIL);
  EXPECT_EQ(DXUTGetExitCode(), 1);
  EXPECT_EQ(Entries({"d3d:CreateDevice"}).size(), 1u);  // no second attempt
}

// ---------------------------------------------------------------------------------------------

using Cleanup = FrameworkTest;

// A clean-up that keeps the settings runs lost, then destroyed, then destroys the device. It logs
// a remaining count of 0 and leaves the exit code at 0. Only the call with true clears
// hasSettings.
TEST_F(Cleanup, RunsLostAndDestroyedAndReleasesTheDevice) {
  testsupport::LogCapture log;
  DXUTCleanup3DEnvironment(false);
  EXPECT_EQ(Entries({"cb:", "d3d:DestroyDevice"}),
            (std::vector<std::string>{"cb:lost", "cb:destroyed", "d3d:DestroyDevice"}));
  EXPECT_TRUE(log.Contains("DXUTCleanup3DEnvironment r:0"));
  EXPECT_EQ(DXUTGetExitCode(), 0);
  EXPECT_TRUE(GetDXUTState().hasSettings);  // kept when not asked to free them
  DXUTCleanup3DEnvironment(true);
  EXPECT_FALSE(GetDXUTState().hasSettings);
}

// The extra AddRef leaves one reference after clean-up. The log shows r:1 and the non-zero
// refcount error, and the exit code becomes 5, yet no box appears although boxes are enabled. The
// test drops its own reference at the end.
TEST_F(Cleanup, LeakedReferenceIsReportedWithoutABox) {
  testsupport::LogCapture log;
  GetDXUTState().showMsgBoxOnError = true;
  plat::ClearMessageBoxRecords();
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  device->AddRef();
  DXUTCleanup3DEnvironment(true);
  EXPECT_TRUE(log.Contains("DXUTCleanup3DEnvironment r:1"));
  EXPECT_TRUE(log.Contains("DXUTERR_NONZEROREFCOUNT"));
  EXPECT_EQ(DXUTGetExitCode(), 5);
  EXPECT_TRUE(plat::MessageBoxRecords().empty());
  device->Release();
}

// ---------------------------------------------------------------------------------------------

const WCHAR* FakeTable(int index) {
  // Gives "text N" for indexes 0 to 99 and null outside that range. The strings are static, so a
  // returned pointer outlives the call, but a later call for the same index rewrites its slot.
  static std::u16string texts[100];
  if (index < 0 || index >= 100) return nullptr;
  texts[index] = u"text " + plat::W(std::to_string(index));
  return texts[index].c_str();
}

using ErrorBox = FrameworkWindowTest;

// Each case gives the code, the table entry whose text the box shows (-1 for no box) and the exit
// code. The exit code is set to 99 before each call, so every case shows what the call writes.
// Each call logs the code as a signed decimal; a box has the window title as caption, error icon
// and OK, is owned by the window, and its text is logged too. Codes outside the table give exit
// code 1 and no box.
TEST_F(ErrorBox, CodeChoosesTextAndExitCode) {
  struct Case {
    DWORD code;
    int entry;  // -1: none
    int exitCode;
    bool box;
  } cases[] = {
      {0x80040901, 1, 2, true},  {0x80040902, 10, 3, true}, {0x80040903, 3, 4, true},
      {0x80040904, -1, 5, false}, {0x80040905, 5, 6, true}, {0x80040906, 6, 7, true},
      {0x80040907, 7, 8, true},  {0x80040908, 8, 9, true},  {0x80040909, 2, 10, true},
      {0x80041001, 9, 0, true},  {0x80040910, -1, 1, false}, {0x80004005, -1, 1, false},
  };
  SetMessageTableSource(FakeTable);
  GetDXUTState().showMsgBoxOnError = true;
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    plat::ClearMessageBoxRecords();
    GetDXUTState().exitCode = 99;
    DXUTErrorBox(HRESULT(c.code));
    EXPECT_EQ(DXUTGetExitCode(), c.exitCode) << std::hex << c.code;
    EXPECT_TRUE(log.Contains("messgebox: hr" + std::to_string(int(c.code)))) << std::hex << c.code;
    auto boxes = plat::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << std::hex << c.code;
    if (c.box) {
      EXPECT_EQ(boxes[0].text, u"text " + plat::W(std::to_string(c.entry)));
      EXPECT_EQ(boxes[0].caption, u"framework");
      EXPECT_EQ(boxes[0].flags, UINT(MB_ICONERROR | MB_OK));
      EXPECT_EQ(boxes[0].owner, DXUTGetHWND());
      EXPECT_TRUE(log.Contains("text " + std::to_string(c.entry)));
    }
  }
}

// In a remote session this code's box shows entry 0 rather than entry 10, the one the code picks
// otherwise. With an empty window title the caption is entry 11. With boxes off, only the exit
// code changes. Once shutdown_done is set, a call changes nothing and logs nothing.
TEST_F(ErrorBox, RemoteSessionTitleOptionAndShutdownChangeTheBox) {
  SetMessageTableSource(FakeTable);
  GetDXUTState().showMsgBoxOnError = true;
  plat::SetRemoteSession(true);
  GetDXUTState().windowTitle[0] = 0;
  DXUTErrorBox(DXUTERR_NOCOMPATIBLEDEVICES);
  auto boxes = plat::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"text 0");
  EXPECT_EQ(boxes[0].caption, u"text 11");  // no title: the table's caption

  plat::ClearMessageBoxRecords();
  GetDXUTState().showMsgBoxOnError = false;
  DXUTErrorBox(DXUTERR_CREATINGDEVICE);
  EXPECT_TRUE(plat::MessageBoxRecords().empty());
  EXPECT_EQ(DXUTGetExitCode(), 6);

  g_app_flags.shutdown_done = 1;
  GetDXUTState().showMsgBoxOnError = true;
  testsupport::LogCapture log;
  DXUTErrorBox(DXUTERR_NODIRECT3D);
  EXPECT_EQ(DXUTGetExitCode(), 6);  // silent after shutdown
  EXPECT_TRUE(plat::MessageBoxRecords().empty());
  EXPECT_EQ(log.Text(), "");
}

// A code whose message table entry is empty still logs an error line, which names the code.
TEST_F(ErrorBox, AnEmptyTextStillLogsAnErrorLine) {
  // Every entry is empty here. The exit code is still set to 3, and the error line gives the code
  // in hex and the table index it looked up.
  SetMessageTableSource([](int) -> const WCHAR* { return u""; });
  testsupport::LogCapture log;
  DXUTErrorBox(DXUTERR_NOCOMPATIBLEDEVICES);
  EXPECT_EQ(DXUTGetExitCode(), 3);
  EXPECT_TRUE(log.Contains("eRR:framework error 0x80040902: the message table has no text for it (entry 10)\n"))
      << log.Text();
}

// A 700-character entry reaches the box cut to 511 characters.
TEST_F(ErrorBox, LongTextIsCutTo511Characters) {
  SetMessageTableSource([](int) -> const WCHAR* {
    static std::u16string longText(700, u'x');
    return longText.c_str();
  });
  GetDXUTState().showMsgBoxOnError = true;
  DXUTErrorBox(DXUTERR_NODIRECT3D);
  auto boxes = plat::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.size(), 511u);
}

// Without a custom source the texts come from GetMessageTable, so setting entry 5 changes the box
// for this code.
TEST_F(ErrorBox, TextsComeFromTheLanguageTable) {
  GetDXUTState().showMsgBoxOnError = true;
  GetMessageTable().Set(5, u"no device");
  DXUTErrorBox(DXUTERR_CREATINGDEVICE);
  auto boxes = plat::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"no device");
}

}  // namespace
}  // namespace fwtest
