/*
 * Each test gets a fresh 400 x 300 dialog on a manual clock, and its callback appends every GUI
 * event to one shared record. Messages reach the dialog through MsgProc with a null window and the
 * client point packed into lParam. The drawing fixture runs that setup first, then creates a
 * device, puts the global dialog resource manager on it and clears the recorded text draws.
 * Teardown deletes the dialog and the global manager before the device is released.
 */
#include "fixture.h"

#include "platform/d3dx9/d3dx9_config.h"
#include "support/d3d_params.h"

namespace dxuttest {

// A function-local static, so the record exists on first use from any fixture; only SetUp clears
// it.
std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

void CALLBACK RecordEvent(UINT nEvent, int nControlID, CDXUTControl*) { Events().push_back({nEvent, nControlID}); }

void DialogTest::SetUp() {
  plat::ClockSetManual(true, 10.0);
  plat::d3d::ResetConfiguration();
  Events().clear();
  dlg = new CDXUTDialog();
  dlg->SetCallback(RecordEvent);
  dlg->SetSize(400, 300);
}

void DialogTest::TearDown() {
  delete dlg;
  dlg = nullptr;
  DXUTDeleteGlobalDialogResourceManager();
}

bool DialogTest::Mouse(UINT msg, int x, int y, WPARAM wParam) {
  return dlg->MsgProc(nullptr, msg, wParam, MAKELPARAM(x, y));
}

void DrawingDialogTest::SetUp() {
  DialogTest::SetUp();
  d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d9, nullptr);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(400, 300);
  ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &pp, &dev),
            D3D_OK);
  CDXUTDialogResourceManager* m = DXUTGetGlobalDialogResourceManager();
  ASSERT_EQ(m->OnCreateDevice(dev), S_OK);
  ASSERT_EQ(m->OnResetDevice(), S_OK);
  plat::d3dx::ClearTextDraws();
}

void DrawingDialogTest::TearDown() {
  DialogTest::TearDown();
  if (dev) {
    EXPECT_EQ(dev->Release(), 0u) << "the dialog resources left references on the device";
  }
  if (d3d9) d3d9->Release();
}

void DrawingDialogTest::Render(float elapsed) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dlg->OnRender(elapsed), S_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
}

}  // namespace dxuttest
