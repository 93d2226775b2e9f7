/*
 * Holds the hooks that tests set and read, the framework callbacks that write what they are given
 * into the journal and into those hooks, and the fixture's set-up. SetUp first resets the hooks,
 * puts the clock in manual mode, resets the device configuration and turns the journal on. It then
 * starts the framework, registers every callback and creates the window, then the device unless
 * the fixture says not to. Last it drops what all of that recorded, so a test sees only its own
 * messages and journal entries. The callbacks read H() for the results they return.
 */
#include "framework/dxut_engine.h"
#include "framework/fixture.h"

#include <cstdio>

#include "support/journal_filter.h"

namespace fwtest {

// A function-local static gives one Hooks object, shared by the callbacks and the tests and built
// on first use; SetUp assigns it fresh for each test.
Hooks& H() {
  static Hooks h;
  return h;
}

HRESULT TestCreated(IDirect3DDevice9*, const D3DSURFACE_DESC*) {
  plat::Journal("cb:created");
  return H().createResult;
}

HRESULT TestReset(IDirect3DDevice9*, const D3DSURFACE_DESC* bb) {
  plat::Journal("cb:reset %ux%u", bb->Width, bb->Height);
  // The flag is cleared before the frame is rendered, so one request renders one frame even if
  // that frame leads back into this callback.
  if (H().renderFromReset) {
    H().renderFromReset = false;
    DXUTRenderFrame();
  }
  return H().resetResult;
}

void TestLost() { plat::Journal("cb:lost"); }
void TestDestroyed() { plat::Journal("cb:destroyed"); }

void TestFrameMove(IDirect3DDevice9*, double, float elapsed) {
  plat::Journal("cb:move");
  ++H().frameMoves;
  H().lastElapsed = elapsed;
}

void TestFrameRender(IDirect3DDevice9*, double, float) {
  plat::Journal("cb:render");
  ++H().frameRenders;
}

LRESULT TestMsgProc(HWND, UINT msg, WPARAM, LPARAM, bool* noFurther) {
  char buf[32];
  // Each message is stored as 0x and four hexadecimal digits, so tests compare text rather than
  // numbers.
  std::snprintf(buf, sizeof buf, "0x%04X", msg);
  H().messages.push_back(buf);
  // With noFurther set, the framework is told to stop and gets 77 back instead of 0, so a test can
  // see that the return value was passed on.
  if (H().noFurther) {
    *noFurther = true;
    return 77;
  }
  return 0;
}

void TestKeyboard(UINT key, bool down, bool alt) {
  H().keys.push_back(std::to_string(key) + (down ? " down" : " up") + (alt ? " alt" : ""));
}

void TestMouse(UINT msg, int wheel, int x, int y) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%04X %d %d,%d", msg, wheel, x, y);
  H().mouse.push_back(buf);
}

void FrameworkTest::SetUp() {
  H() = Hooks{};  // what an earlier test asked of the callbacks is not asked again
  plat::ClockSetManual(true, 50.0);
  plat::d3d::ResetConfiguration();
  plat::JournalEnable(true);
  ASSERT_EQ(DXUTInit(false, true, false), S_OK);
  DXUTSetCallbackDeviceCreated(TestCreated);
  DXUTSetCallbackDeviceReset(TestReset);
  DXUTSetCallbackDeviceLost(TestLost);
  DXUTSetCallbackDeviceDestroyed(TestDestroyed);
  DXUTSetCallbackFrameMove(TestFrameMove);
  DXUTSetCallbackFrameRender(TestFrameRender);
  DXUTSetCallbackMsgProc(TestMsgProc);
  DXUTSetCallbackKeyboard(TestKeyboard);
  DXUTSetCallbackMouse(TestMouse, true);
  ASSERT_EQ(DXUTCreateWindow(u"framework", nullptr, nullptr, nullptr, 10, 20), S_OK);
  // WithDevice is virtual; FrameworkWindowTest returns false, so its tests get the window without
  // a device.
  if (WithDevice()) CreateDevice();
  // The messages from creating the window and the device are dropped, along with the journal
  // entries Clear removes.
  H().messages.clear();
  Clear();
}

void FrameworkTest::CreateDevice() { ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK); }

std::vector<std::string> FrameworkTest::Entries(std::initializer_list<const char*> prefixes) {
  return testsupport::EntriesWith(plat::JournalEntries(), prefixes);
}

}  // namespace fwtest
