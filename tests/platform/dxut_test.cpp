// The framework as the engine uses it: settings search over the enumerated hardware, device
// creation, change and reset, the timer, pause counts and shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/app_callbacks.h"
#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/dxut/dxut_state.h"
#include "platform/journal.h"
#include "support/d3d_params.h"
#include "platform/win32/windows_lite.h"

namespace {

namespace d3d = plat::d3d;

// Framework callbacks in call order. The fixture clears it, and tests compare it with the expected
// sequences.
std::vector<std::string> g_calls;

// The created and reset callbacks record the back buffer size they receive, for example "created
// 800x600".
HRESULT Created(IDirect3DDevice9*, const D3DSURFACE_DESC* bb) {
  g_calls.push_back("created " + std::to_string(bb->Width) + "x" + std::to_string(bb->Height));
  return S_OK;
}
HRESULT Reset(IDirect3DDevice9*, const D3DSURFACE_DESC* bb) {
  g_calls.push_back("reset " + std::to_string(bb->Width) + "x" + std::to_string(bb->Height));
  return S_OK;
}
void Lost() { g_calls.push_back("lost"); }
void Destroyed() { g_calls.push_back("destroyed"); }

class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manual clock at 10 s keeps timer values fixed. Resetting the configuration restores the
    // default adapter, modes and profile. The callbacks are set before any device exists, so the
    // first created and reset pair is logged.
    plat::ClockSetManual(true, 10.0);
    d3d::ResetConfiguration();
    g_calls.clear();
    ASSERT_EQ(DXUTInit(false, true, false), S_OK);
    DXUTSetCallbackDeviceCreated(Created);
    DXUTSetCallbackDeviceReset(Reset);
    DXUTSetCallbackDeviceLost(Lost);
    DXUTSetCallbackDeviceDestroyed(Destroyed);
    ASSERT_EQ(DXUTCreateWindow(u"framework test", nullptr, nullptr, nullptr, 0, 0), S_OK);
  }
};

// Sets all 15 match fields to t, as a base that single tests then loosen or pin.
DXUTMatchOptions AllOf(DXUTMatchType t) {
  DXUTMatchOptions o;
  o.eAdapterOrdinal = o.eDeviceType = o.eWindowed = o.eAdapterFormat = o.eVertexProcessing = o.eResolution =
      o.eBackBufferFormat = o.eBackBufferCount = o.eMultiSample = o.eSwapEffect = o.eDepthFormat =
          o.eStencilFormat = o.ePresentFlags = o.eRefreshRate = o.ePresentInterval = t;
  return o;
}

// A full-screen (not windowed) request of the given size and back buffer format, built by the
// shared test support.
DXUTDeviceSettings FullScreenRequest(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
  return testsupport::DeviceSettings(w, h, false, format);
}

// The engine's versions the framework calls are its table of calls upward: while an entry is not
// registered the error box and the clean-up do nothing, and the window's and a dialog texture's
// creation fail; the application's registration brings them back.
TEST(FrameworkUpcalls, AnEntryNotRegisteredDoesNothingOrFails) {
  // An empty table clears every upcall. Zeroing the exit code and turning off the message box
  // leave the registered error box as the only thing that could change the code.
  DXUTRegisterUpcalls(DXUTUpcalls{});
  GetDXUTState().exitCode = 0;
  GetDXUTState().showMsgBoxOnError = false;
  EngineErrorBox(DXUTERR_NODIRECT3D);
  EXPECT_EQ(DXUTGetExitCode(), 0) << "the engine's error box would have stored 2";
  EXPECT_EQ(EngineCreateWindow(), E_FAIL);
  EXPECT_EQ(EngineCreateDialogTexture(0), E_FAIL);
  EXPECT_FALSE(GetDXUTState().windowCreated);
  // The application's registration brings back the engine host, whose error box stores 2 for
  // DXUTERR_NODIRECT3D.
  AppRegisterEngineHost();
  EngineErrorBox(DXUTERR_NODIRECT3D);
  EXPECT_EQ(DXUTGetExitCode(), 2);
}

TEST_F(Framework, SearchKeepsWhatMustBeKeptAndComesCloseToTheRest) {
  struct Case {
    const char* what;
    DXUTDeviceSettings in;
    DXUTMatchOptions options;
    bool found;
    UINT width, height;
    D3DFORMAT backBuffer;
    D3DFORMAT depth;
  };
  DXUTMatchOptions closest = AllOf(DXUTMT_CLOSEST_TO_INPUT);
  DXUTMatchOptions keepSize = closest;
  // keepSize pins windowed mode and resolution. A size that no display mode has therefore cannot
  // move: "no such mode" fails, while "nearest mode" with closest goes from 1000x700 to 1024x768.
  keepSize.eWindowed = keepSize.eResolution = DXUTMT_PRESERVE_INPUT;
  DXUTMatchOptions keepStencil = closest;
  keepStencil.eWindowed = DXUTMT_PRESERVE_INPUT;
  // keepStencil ignores the requested depth format but keeps the stencil, so D24S8 survives. The
  // other cases come back with D16.
  keepStencil.eDepthFormat = DXUTMT_IGNORE_INPUT;
  keepStencil.eStencilFormat = DXUTMT_PRESERVE_INPUT;
  DXUTMatchOptions ignoreSize = closest;
  ignoreSize.eWindowed = DXUTMT_PRESERVE_INPUT;
  // With the size ignored, the search falls back to the desktop resolution, 1920x1080 in the
  // default configuration.
  ignoreSize.eResolution = DXUTMT_IGNORE_INPUT;
  DXUTDeviceSettings stencilRequest = FullScreenRequest(800, 600);
  stencilRequest.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  const Case cases[] = {
      {"exact mode", FullScreenRequest(800, 600), keepSize, true, 800, 600, D3DFMT_X8R8G8B8, D3DFMT_D16},
      {"nearest mode", FullScreenRequest(1000, 700), closest, true, 1024, 768, D3DFMT_X8R8G8B8, D3DFMT_D16},
      {"no such mode", FullScreenRequest(1234, 567), keepSize, false, 0, 0, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN},
      {"16-bit", FullScreenRequest(640, 480, D3DFMT_R5G6B5), keepSize, true, 640, 480, D3DFMT_R5G6B5, D3DFMT_D16},
      {"stencil kept", stencilRequest, keepStencil, true, 800, 600, D3DFMT_X8R8G8B8, D3DFMT_D24S8},
      {"desktop size", FullScreenRequest(800, 600), ignoreSize, true, 1920, 1080, D3DFMT_X8R8G8B8, D3DFMT_D16},
  };
  for (const Case& c : cases) {
    DXUTDeviceSettings out{};
    HRESULT hr = DXUTFindValidDeviceSettings(&out, &c.in, &c.options);
    ASSERT_EQ(SUCCEEDED(hr), c.found) << c.what;
    if (!c.found) {
      EXPECT_EQ(hr, DXUTERR_NOCOMPATIBLEDEVICES) << c.what;
      continue;
    }
    // Every found result is full screen, uses its back buffer format as the adapter format, and
    // comes with auto depth-stencil at 60 Hz.
    EXPECT_FALSE(out.pp.Windowed) << c.what;
    EXPECT_EQ(out.pp.BackBufferWidth, c.width) << c.what;
    EXPECT_EQ(out.pp.BackBufferHeight, c.height) << c.what;
    EXPECT_EQ(out.pp.BackBufferFormat, c.backBuffer) << c.what;
    EXPECT_EQ(out.AdapterFormat, c.backBuffer) << c.what;
    EXPECT_EQ(out.pp.AutoDepthStencilFormat, c.depth) << c.what;
    EXPECT_EQ(out.pp.FullScreen_RefreshRateInHz, 60u) << c.what;
    EXPECT_TRUE(out.pp.EnableAutoDepthStencil) << c.what;
  }
}

TEST_F(Framework, SearchFollowsTheHardware) {
  d3d::Profile p = d3d::Profile::FixedFunction();
  p.stencil = false;
  // A fixed-function profile without stencil. The hardware is enumerated again so that the search
  // sees this profile.
  d3d::SetProfile(p);
  DXUTGetEnumeration()->Enumerate(DXUTGetD3DObject());

  DXUTDeviceSettings in = FullScreenRequest(800, 600);
  in.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  DXUTMatchOptions o = AllOf(DXUTMT_CLOSEST_TO_INPUT);
  DXUTDeviceSettings out{};
  ASSERT_EQ(DXUTFindValidDeviceSettings(&out, &in, &o), S_OK);
  // No hardware transform and lighting: software vertex processing; no stencil: plain depth.
  EXPECT_EQ(out.BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  EXPECT_EQ(out.pp.AutoDepthStencilFormat, D3DFMT_D24X8);

  // Pinning vertex processing to what the request asks for leaves no combination, and so does
  // pinning the D24S8 stencil. Either way the search fails with DXUTERR_NOCOMPATIBLEDEVICES.
  o.eVertexProcessing = DXUTMT_PRESERVE_INPUT;
  EXPECT_EQ(DXUTFindValidDeviceSettings(&out, &in, &o), DXUTERR_NOCOMPATIBLEDEVICES);
  o.eVertexProcessing = DXUTMT_CLOSEST_TO_INPUT;
  o.eStencilFormat = DXUTMT_PRESERVE_INPUT;
  EXPECT_EQ(DXUTFindValidDeviceSettings(&out, &in, &o), DXUTERR_NOCOMPATIBLEDEVICES);
}

TEST_F(Framework, SearchMayWriteOverItsInput) {
  DXUTDeviceSettings s = FullScreenRequest(1000, 700);
  DXUTMatchOptions o = AllOf(DXUTMT_CLOSEST_TO_INPUT);
  // The same struct is both input and output. The result shows the search still read the request,
  // since 1000x700 became 1024x768.
  ASSERT_EQ(DXUTFindValidDeviceSettings(&s, &s, &o), S_OK);
  EXPECT_EQ(s.pp.BackBufferWidth, 1024u);
  EXPECT_EQ(s.pp.BackBufferHeight, 768u);
}

TEST_F(Framework, WindowedCombinationsUseTheDesktopFormat) {
  // Windowed combinations take the adapter format from the desktop. After adapter 0's desktop
  // becomes R5G6B5 and the hardware is enumerated again, the X8R8G8B8 request comes back as
  // R5G6B5.
  d3d::SetDesktopFormat(0, D3DFMT_R5G6B5);
  DXUTGetEnumeration()->Enumerate(DXUTGetD3DObject());
  DXUTDeviceSettings in{};
  in.pp.Windowed = TRUE;
  in.AdapterFormat = D3DFMT_X8R8G8B8;
  DXUTMatchOptions o = AllOf(DXUTMT_CLOSEST_TO_INPUT);
  o.eWindowed = DXUTMT_PRESERVE_INPUT;
  DXUTDeviceSettings out{};
  ASSERT_EQ(DXUTFindValidDeviceSettings(&out, &in, &o), S_OK);
  EXPECT_TRUE(out.pp.Windowed);
  EXPECT_EQ(out.AdapterFormat, D3DFMT_R5G6B5);
}

TEST_F(Framework, EnumerationListsSortedModesAndHonoursTheAcceptabilityCallback) {
  CD3DEnumeration* e = DXUTGetEnumeration();
  CD3DEnumAdapterInfo* a = e->GetAdapterInfo(0);
  ASSERT_NE(a, nullptr);
  ASSERT_FALSE(a->displayModeList.empty());
  // Modes are ordered by width, then by height, both ascending.
  for (size_t i = 1; i < a->displayModeList.size(); ++i) {
    const D3DDISPLAYMODE& p = a->displayModeList[i - 1];
    const D3DDISPLAYMODE& m = a->displayModeList[i];
    EXPECT_TRUE(p.Width < m.Width || (p.Width == m.Width && p.Height <= m.Height));
  }
  // By default both a windowed 32-bit and a full-screen 16-bit combination exist.
  EXPECT_NE(e->GetDeviceSettingsCombo(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), nullptr);
  EXPECT_NE(e->GetDeviceSettingsCombo(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), nullptr);

  // The acceptability callback rejects every R5G6B5 back buffer. Enumerating again with it removes
  // those combinations, while the X8R8G8B8 ones stay.
  e->Enumerate(DXUTGetD3DObject(), [](D3DCAPS9*, D3DFORMAT, D3DFORMAT bb, bool) { return bb != D3DFMT_R5G6B5; });
  EXPECT_EQ(e->GetDeviceSettingsCombo(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), nullptr);
  EXPECT_NE(e->GetDeviceSettingsCombo(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), nullptr);
}

TEST_F(Framework, CreateDeviceFitsTheWindowAndRunsCreatedThenReset) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 800, 600), S_OK);
  ASSERT_NE(DXUTGetD3DDevice(), nullptr);
  // Creation runs the created callback, then the reset callback, both with the requested size. The
  // window's client area is resized to match and the window is shown.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"created 800x600", "reset 800x600"}));
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 800u);
  RECT rc;
  GetClientRect(DXUTGetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 800);
  EXPECT_EQ(rc.bottom - rc.top, 600);
  EXPECT_TRUE(IsWindowVisible(DXUTGetHWND()));
  EXPECT_FALSE(DXUTIsRenderingPaused());
  EXPECT_FALSE(DXUTIsTimePaused());
}

TEST_F(Framework, WindowedDeviceWithoutASizeTakesTheClientArea) {
  RECT rc{0, 0, 500, 300};
  // AdjustWindowRect grows the 500x300 client rectangle to the outer size for the window's style,
  // so the client area becomes 500x300. Creation with 0x0 then takes that size.
  AdjustWindowRect(&rc, DWORD(GetWindowLongW(DXUTGetHWND(), GWL_STYLE)), FALSE);
  SetWindowPos(DXUTGetHWND(), nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 0, 0), S_OK);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 500u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 300u);
}

TEST_F(Framework, SettingsWithAZeroBackBufferGetTheClientSizeFromDirect3D) {
  DXUTDeviceSettings s{};
  s.DeviceType = D3DDEVTYPE_HAL;
  s.AdapterFormat = D3DFMT_X8R8G8B8;
  s.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  s.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  s.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  s.pp.Windowed = TRUE;
  s.pp.EnableAutoDepthStencil = TRUE;
  s.pp.AutoDepthStencilFormat = D3DFMT_D16;
  d3d::ResetConfiguration();  // drops the size provider; device creation installs it again
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, true), S_OK);
  // With a zero size in the settings, the back buffer size comes from Direct3D's size provider,
  // which reports 640x480 here.
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 640u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 480u);
  RECT rc{0, 0, 320, 200};
  AdjustWindowRect(&rc, DWORD(GetWindowLongW(DXUTGetHWND(), GWL_STYLE)), FALSE);
  GetDXUTState().ignoreSizeChange = true;  // resize the window only
  SetWindowPos(DXUTGetHWND(), nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
  GetDXUTState().ignoreSizeChange = false;
  // Zeroing the stored size makes the reset ask Direct3D again, and it now finds the 320x200
  // client area.
  GetDXUTState().settings.pp.BackBufferWidth = 0;
  GetDXUTState().settings.pp.BackBufferHeight = 0;
  ASSERT_EQ(DXUTReset3DEnvironment(), S_OK);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 320u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 200u);
}

TEST_F(Framework, ModifyCallbackSeesTheSettingsBeforeTheDeviceIsMade) {
  DXUTSetCallbackDeviceCreated(nullptr);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, nullptr,
                             [](DXUTDeviceSettings* s, const D3DCAPS9*) {
                               // The modify callback runs before the device is made. Its flag
                               // appears both in the device's creation parameters and in the
                               // stored settings.
                               s->BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                             }),
            S_OK);
  D3DDEVICE_CREATION_PARAMETERS cp{};
  DXUTGetD3DDevice()->GetCreationParameters(&cp);
  EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  EXPECT_EQ(DXUTGetDeviceSettings().BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

TEST_F(Framework, ChangeResetsWhatCanBeResetAndRecreatesTheRest) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  IDirect3DDevice9* first = DXUTGetD3DDevice();
  g_calls.clear();
  DXUTDeviceSettings s = DXUTGetDeviceSettings();
  s.pp.BackBufferWidth = 800;
  s.pp.BackBufferHeight = 600;
  // A new size alone is handled by resetting the same device: lost, then reset.
  ASSERT_EQ(DXUTChangeDevice(&s, nullptr, false, false), S_OK);
  EXPECT_EQ(DXUTGetD3DDevice(), first);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost", "reset 800x600"}));

  g_calls.clear();
  s = DXUTGetDeviceSettings();
  // A change of behaviour flags is not handled by a reset. The device is destroyed and made again
  // with the full callback sequence, and only one device stays alive.
  s.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  ASSERT_EQ(DXUTChangeDevice(&s, nullptr, false, false), S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost", "destroyed", "created 800x600", "reset 800x600"}));
  EXPECT_EQ(d3d::LiveDevices().size(), 1u);
}

TEST_F(Framework, WindowSizeChangeResizesTheDevice) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  g_calls.clear();
  RECT rc{0, 0, 320, 240};
  AdjustWindowRect(&rc, DWORD(GetWindowLongW(DXUTGetHWND(), GWL_STYLE)), FALSE);
  // Resizing the window of a windowed device resets the device to the new client size without any
  // framework call from the test.
  SetWindowPos(DXUTGetHWND(), nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost", "reset 320x240"}));
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 320u);
}

TEST_F(Framework, ToggleGoesFullScreenAtTheDesktopSizeAndBack) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 800, 600), S_OK);
  // Full screen takes the desktop size, 1920x1080. Toggling back restores the earlier 800x600
  // windowed size.
  ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
  EXPECT_FALSE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 1920u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 1080u);
  ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 800u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 600u);
}

TEST_F(Framework, FullScreenTheWindowCoversTheDesktopAndGetsItsPlaceBackAfter) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 800, 600), S_OK);
  HWND wnd = DXUTGetHWND();
  RECT before{}, rc{};
  GetWindowRect(wnd, &before);
  ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
  EXPECT_TRUE(plat::IsWindowFullScreen(wnd));
  GetClientRect(wnd, &rc);
  EXPECT_EQ(rc.right, 1920);
  EXPECT_EQ(rc.bottom, 1080);
  ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
  EXPECT_FALSE(plat::IsWindowFullScreen(wnd));
  GetClientRect(wnd, &rc);
  EXPECT_EQ(rc.right, 800);
  EXPECT_EQ(rc.bottom, 600);
  GetWindowRect(wnd, &rc);
  // The outer position the window had before full screen is restored afterwards.
  EXPECT_EQ(rc.left, before.left);
  EXPECT_EQ(rc.top, before.top);
}

TEST_F(Framework, FailedCreationLeavesNoDevice) {
  // Every device creation now fails with D3DERR_NOTAVAILABLE. The framework reports
  // DXUTERR_CREATINGDEVICE, keeps no device and runs no callback.
  d3d::FailDeviceCreation(D3DERR_NOTAVAILABLE);
  EXPECT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), DXUTERR_CREATINGDEVICE);
  EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(DXUTGetExitCode(), 6);  // the error box's code for a device that could not be made
}

TEST_F(Framework, ResetReportsALostDeviceAsLost) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  // A lost device cannot be reset. The reset runs the lost callback and returns D3DERR_DEVICELOST.
  d3d::LoseDevice(DXUTGetD3DDevice());
  g_calls.clear();
  EXPECT_EQ(DXUTReset3DEnvironment(), D3DERR_DEVICELOST);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost"}));
  d3d::MakeDeviceResettable(DXUTGetD3DDevice());
  // The device is now resettable, but the forced Reset failure surfaces as
  // DXUTERR_RESETTINGDEVICE. The third call succeeds, so the forced result affected only one call.
  d3d::ForceResult("Reset", D3DERR_INVALIDCALL);
  EXPECT_EQ(DXUTReset3DEnvironment(), DXUTERR_RESETTINGDEVICE);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost"}));  // no second lost without a reset between
  EXPECT_EQ(DXUTReset3DEnvironment(), S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"lost", "reset 640x480"}));
}

TEST_F(Framework, ShutdownClosesTheWindowReleasesEverythingAndKeepsAnErrorCode) {
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  GetDXUTState().exitCode = 9;
  // The journal records the shutdown steps in order: the shutdown mark, the close request to the
  // window, the device release, then the Direct3D release.
  plat::JournalEnable(true);
  DXUTShutdown();
  auto j = plat::JournalEntries();
  // Index of the first entry equal to e, or the entry count when e is absent. The last ordering
  // check therefore proves the Direct3D release was journaled.
  auto at = [&](const std::string& e) { return std::find(j.begin(), j.end(), e) - j.begin(); };
  EXPECT_LT(at("dxut:Shutdown"), at("dxut:WM_CLOSE request"));
  EXPECT_LT(at("dxut:WM_CLOSE request"), at("d3d:DestroyDevice"));
  EXPECT_LT(at("d3d:DestroyDevice"), at("d3d:DestroyDirect3D"));
  EXPECT_LT(at("d3d:DestroyDirect3D"), long(j.size()));
  EXPECT_EQ(g_calls.back(), "destroyed");
  EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
  EXPECT_EQ(DXUTGetD3DObject(), nullptr);
  // An exit code set before shutdown survives a shutdown called without an argument. The argument
  // of a later call replaces it.
  EXPECT_EQ(DXUTGetExitCode(), 9);
  DXUTShutdown(4);  // a second shutdown finds nothing left to release
  EXPECT_EQ(DXUTGetExitCode(), 4);
}

TEST(FrameworkTimer, RunsOnThePlatformClockAndStandsStillWhileStopped) {
  // The manual clock starts at 100 s. A new timer starts stopped and reports no elapsed time.
  plat::ClockSetManual(true, 100.0);
  CDXUTTimer t;
  EXPECT_TRUE(t.IsStopped());
  EXPECT_EQ(t.GetElapsedTime(), 0.0f);
  t.Reset();
  plat::ClockAdvance(0.25);
  EXPECT_NEAR(t.GetTime(), 0.25, 1e-9);
  EXPECT_NEAR(t.GetElapsedTime(), 0.25f, 1e-6f);
  // Elapsed time counts from the previous elapsed query, so an immediate second query gives 0.
  EXPECT_EQ(t.GetElapsedTime(), 0.0f);
  t.Stop();
  plat::ClockAdvance(1.0);
  EXPECT_NEAR(t.GetTime(), 0.25, 1e-9);
  EXPECT_EQ(t.GetElapsedTime(), 0.0f);
  // Advance moves a stopped timer by a tenth of a second, from 0.25 to 0.35.
  t.Advance();
  EXPECT_NEAR(t.GetTime(), 0.35, 1e-9);
  t.Start();
  plat::ClockAdvance(0.5);
  double time = 0, absolute = 0;
  float elapsed = 0;
  t.GetTimeValues(&time, &absolute, &elapsed);
  // Timer time is 0.35 + 0.5 = 0.85. Absolute time follows the clock, 100 + 0.25 + 1.0 + 0.5 =
  // 101.75. Elapsed covers the 0.5 s since Start.
  EXPECT_NEAR(time, 0.85, 1e-9);
  EXPECT_NEAR(absolute, 101.75, 1e-9);
  EXPECT_NEAR(elapsed, 0.5f, 1e-6f);
}

TEST(FrameworkPause, CountsPausesAndStopsTheTimer) {
  plat::ClockSetManual(true, 0.0);
  DXUTGetGlobalTimer()->Reset();
  // Pauses nest as counts: two pauses need two resumes, and the global timer stays stopped until
  // both are undone.
  DXUTPause(true, true);
  DXUTPause(true, true);
  EXPECT_TRUE(DXUTIsTimePaused());
  EXPECT_TRUE(DXUTIsRenderingPaused());
  EXPECT_TRUE(DXUTGetGlobalTimer()->IsStopped());
  DXUTPause(false, false);
  EXPECT_TRUE(DXUTIsTimePaused());  // one pause is still open
  EXPECT_TRUE(DXUTIsRenderingPaused());
  DXUTPause(false, false);
  EXPECT_FALSE(DXUTIsTimePaused());
  EXPECT_FALSE(DXUTIsRenderingPaused());
  EXPECT_FALSE(DXUTGetGlobalTimer()->IsStopped());
  DXUTPause(false, false);  // more resumes than pauses do not count below zero
  DXUTPause(true, true);
  EXPECT_TRUE(DXUTIsRenderingPaused());
}

TEST(FrameworkInit, CommandLineOverridesWindowSizeFrameLimitAndFrameTime) {
  // Option names match regardless of case, as -Height shows. The unknown -other does not make init
  // fail.
  plat::SetCommandLine(u"engine _START_ game -width:800 -Height:600 -startx:5 -starty:7 -quitafterframe:3 "
                       u"-constantframetime:0.02 -other:1");
  ASSERT_EQ(DXUTInit(true, true, false), S_OK);
  const DXUTState& s = GetDXUTState();
  EXPECT_EQ(s.overrideWidth, 800);
  EXPECT_EQ(s.overrideHeight, 600);
  EXPECT_EQ(s.overrideStartX, 5);
  EXPECT_EQ(s.overrideStartY, 7);
  EXPECT_EQ(s.overrideQuitAfterFrame, 3);
  EXPECT_TRUE(s.constantFrameTime);
  EXPECT_FLOAT_EQ(s.timePerFrame, 0.02f);
}

TEST(FrameworkInit, NoDirect3DIsReported) {
  // With Direct3D creation forced to fail, init reports DXUTERR_NODIRECT3D and the error box
  // stores exit code 2.
  d3d::ForceResult("Direct3DCreate9", E_FAIL);
  EXPECT_EQ(DXUTInit(false, true, false), DXUTERR_NODIRECT3D);
  EXPECT_EQ(DXUTGetExitCode(), 2);
}

}  // namespace
