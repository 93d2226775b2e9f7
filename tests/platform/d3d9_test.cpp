/*
 * Tests the Direct3D 9 emulation through its COM interfaces, with help from the d3d:: hooks. Some
 * hooks set things up: profiles, adapters, forced results, device loss and size limits. Others
 * inspect state: reference counts, live resources and the call journal. Each test starts from a
 * reset configuration and an empty, disabled journal, and gets a fresh IDirect3D9 from SetUp.
 * TearDown expects the fixture's final Release of the device and of the Direct3D object to reach
 * zero. A test must therefore release every reference it takes, and if it releases the device
 * itself it must null dev. Journal checks see only calls made after the test enables the journal.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/back_buffer_limit.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/journal.h"
#include "support/d3d_params.h"

namespace {

namespace d3d = plat::d3d;

// Built once, during static initialisation. Create passes it as the focus window for every device,
// and the client-size test answers only for this handle.
const HWND kWindow = testsupport::TestDeviceWindow();

// The 640x480 default is what the journal strings ("Reset 640x480 windowed") and the viewport
// width checks after Reset expect.
D3DPRESENT_PARAMETERS Windowed(UINT w = 640, UINT h = 480, bool depth = true) {
  return testsupport::WindowedParams(w, h, depth);
}

// Starts from the windowed parameters and changes only the windowed flag, the back buffer format
// and Flags. Flags is cleared so that no flag set for the windowed case reaches full-screen
// creation.
D3DPRESENT_PARAMETERS FullScreen(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
  D3DPRESENT_PARAMETERS pp = Windowed(w, h);
  pp.Windowed = FALSE;
  pp.BackBufferFormat = format;
  pp.Flags = 0;
  return pp;
}

// Owns at most one device and one Direct3D object per test; the helpers below always create on
// adapter 0 as a HAL device.
class D3D9 : public ::testing::Test {
 protected:
  // ResetConfiguration runs first, so that profiles, adapters, forced results and back buffer
  // limits set by an earlier test cannot leak in. A failing ASSERT here ends the test before its
  // body runs.
  void SetUp() override {
    d3d::ResetConfiguration();
    plat::JournalEnable(false);
    plat::JournalClear();
    d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
  }
  // The device is released before the Direct3D object because a live device holds a reference on
  // it, as the reference-count test shows. Otherwise the second count would not reach zero.
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "the test leaked device references";
    }
    if (d3d9) {
      EXPECT_EQ(d3d9->Release(), 0u);
    }
  }
  // pp is taken by value, so values CreateDevice fills in never reach the caller's copy; the test
  // that checks filled-in sizes calls CreateDevice directly. On failure dev is expected to stay
  // null.
  HRESULT Create(D3DPRESENT_PARAMETERS pp, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
    return d3d9->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, flags, &pp, &dev);
  }
  void CreateOk(D3DPRESENT_PARAMETERS pp = Windowed(), DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
    ASSERT_EQ(Create(pp, flags), D3D_OK);
    ASSERT_NE(dev, nullptr);
  }
  // Each call hands out a new reference the caller must release. While the application holds one,
  // it counts as a live default-pool resource and Reset is refused.
  IDirect3DSurface9* BackBuffer() {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s), D3D_OK);
    return s;
  }

  // Released in TearDown when non-null; tests that release these objects themselves set them to
  // null first.
  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Reference counting
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, CreateRefusesOtherSdkVersionsAndForcedFailure) {
  // Any version other than D3D_SDK_VERSION yields null rather than an object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  // A forced result without a count applies to the next call only. Here the first create fails and
  // the very next one succeeds.
  d3d::ForceResult("Direct3DCreate9", E_FAIL);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  IDirect3D9* again = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Release(), 0u);
}

TEST_F(D3D9, DeviceHoldsTheDirect3DObjectAndResourcesHoldTheDevice) {
  CreateOk();
  // The fixture's reference plus the one the device keeps gives 2. GetDirect3D adds a third, and
  // releasing it returns the count to 2.
  EXPECT_EQ(d3d::RefCount(d3d9), 2u);
  IDirect3D9* back = nullptr;
  ASSERT_EQ(dev->GetDirect3D(&back), D3D_OK);
  EXPECT_EQ(back, d3d9);
  EXPECT_EQ(back->Release(), 2u);

  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  // A texture keeps its own reference on the device, so the device count goes from 1 to 2 while
  // the texture itself has 1.
  EXPECT_EQ(d3d::RefCount(dev), 2u);
  EXPECT_EQ(d3d::RefCount(tex), 1u);

  // The application lets go of its device reference first: the texture keeps the device.
  EXPECT_EQ(dev->Release(), 1u);
  // The device stays alive with no application reference because the texture still holds it. The
  // texture's release destroys the device and drops its hold on d3d9.
  EXPECT_EQ(d3d::LiveDevices().size(), 1u);
  EXPECT_EQ(tex->Release(), 0u);
  EXPECT_TRUE(d3d::LiveDevices().empty());
  EXPECT_EQ(d3d::RefCount(d3d9), 1u);
  // The fixture no longer owns a device reference; without nulling dev, TearDown would release an
  // already destroyed device.
  dev = nullptr;
}

TEST_F(D3D9, SurfaceLevelSharesItsTexturesLife) {
  CreateOk();
  plat::JournalEnable(true);
  IDirect3DTexture9* tex = nullptr;
  // Zero levels asks for the full chain, so level 1 exists at half size: 32x16 becomes 16x8.
  ASSERT_EQ(dev->CreateTexture(32, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  IDirect3DSurface9* level1 = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level1), D3D_OK);
  // Getting a level adds a reference to its texture. After the application releases the texture,
  // the level alone keeps it alive.
  EXPECT_EQ(d3d::RefCount(tex), 2u);
  EXPECT_EQ(tex->Release(), 1u);

  D3DSURFACE_DESC desc;
  ASSERT_EQ(level1->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  IDirect3DTexture9* container = nullptr;
  // GetContainer adds a texture reference too, which is given back right after the comparison.
  ASSERT_EQ(level1->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, tex);
  container->Release();

  // The level's last release destroys the texture. The journal names it by its creation size and
  // its managed pool, printed as a number.
  EXPECT_EQ(level1->Release(), 0u);
  auto j = plat::JournalEntries();
  EXPECT_EQ(j.back(), "d3d:Destroy texture 32x16 D3DFMT_A8R8G8B8 pool=1");
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
}

TEST_F(D3D9, BackBufferReferenceCountsOnTheDevice) {
  CreateOk();
  // The first outstanding back-buffer reference adds one device reference. A second Get returns
  // the same surface and leaves the device count at 2, and the device drops back to 1 only when
  // both references are gone.
  IDirect3DSurface9* bb = BackBuffer();
  EXPECT_EQ(d3d::RefCount(dev), 2u);
  IDirect3DSurface9* again = BackBuffer();
  EXPECT_EQ(again, bb);
  EXPECT_EQ(d3d::RefCount(dev), 2u);
  again->Release();
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(d3d::RefCount(dev), 1u);
}

TEST_F(D3D9, ExtraReleaseIsIgnored) {
  CreateOk();
  IDirect3DSurface9* bb = BackBuffer();
  // Once the application's count is zero, further releases keep returning 0 and never touch the
  // device's count.
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(bb->Release(), 0u);  // implicit surface still owned by the device
  EXPECT_EQ(d3d::RefCount(dev), 1u);
}

// ---------------------------------------------------------------------------------------------
// Adapters and modes
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, AdaptersModesAndIdentifiersFollowTheConfiguration) {
  d3d::Adapter a0 = d3d::Adapter::Standard(0);
  // Two X8R8G8B8 modes and one R5G6B5 mode. Per-format counts are therefore 2, 1 and 0, and an
  // out-of-range adapter also counts 0 rather than failing.
  a0.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}};
  d3d::Adapter a1 = d3d::Adapter::Standard(1);
  a1.description = "Second";
  a1.desktop = {1024, 768, 75, D3DFMT_R5G6B5};
  d3d::SetAdapters({a0, a1});

  EXPECT_EQ(d3d9->GetAdapterCount(), 2u);
  EXPECT_EQ(d3d9->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  EXPECT_EQ(d3d9->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
  EXPECT_EQ(d3d9->GetAdapterModeCount(0, D3DFMT_X1R5G5B5), 0u);
  EXPECT_EQ(d3d9->GetAdapterModeCount(7, D3DFMT_X8R8G8B8), 0u);

  D3DDISPLAYMODE m;
  // Mode indices count within the requested format: index 1 of X8R8G8B8 is the 800x600 entry, even
  // though a 16-bit mode sits later in the list.
  ASSERT_EQ(d3d9->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &m), D3D_OK);
  EXPECT_EQ(m.Width, 800u);
  EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
  // An index past the format's modes and an unknown adapter give INVALIDCALL; a format with no
  // modes at all gives NOTAVAILABLE instead.
  EXPECT_EQ(d3d9->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &m), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d9->EnumAdapterModes(0, D3DFMT_X1R5G5B5, 0, &m), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d9->EnumAdapterModes(2, D3DFMT_X8R8G8B8, 0, &m), D3DERR_INVALIDCALL);

  ASSERT_EQ(d3d9->GetAdapterDisplayMode(1, &m), D3D_OK);
  EXPECT_EQ(m.Width, 1024u);
  EXPECT_EQ(m.RefreshRate, 75u);
  EXPECT_EQ(m.Format, D3DFMT_R5G6B5);
  // Only the format of adapter 1's desktop mode changes; the size and rate set above stay as they
  // were.
  d3d::SetDesktopFormat(1, D3DFMT_X8R8G8B8);
  ASSERT_EQ(d3d9->GetAdapterDisplayMode(1, &m), D3D_OK);
  EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);

  D3DADAPTER_IDENTIFIER9 id;
  // The device name follows the ordinal, so adapter 1 reports the second display. The WHQL level
  // is filled only when D3DENUM_WHQL_LEVEL is passed: 1 with the flag, 0 without.
  ASSERT_EQ(d3d9->GetAdapterIdentifier(1, D3DENUM_WHQL_LEVEL, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "Second");
  EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY2");
  EXPECT_EQ(id.WHQLLevel, 1u);
  ASSERT_EQ(d3d9->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_EQ(id.WHQLLevel, 0u);
  EXPECT_EQ(d3d9->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

  // Each adapter has its own non-null monitor handle; an adapter past the configured count has
  // none.
  EXPECT_NE(d3d9->GetAdapterMonitor(0), nullptr);
  EXPECT_NE(d3d9->GetAdapterMonitor(0), d3d9->GetAdapterMonitor(1));
  EXPECT_EQ(d3d9->GetAdapterMonitor(2), nullptr);
}

// Runs against adapter 0 of the configuration ResetConfiguration sets up. A matching pair or an
// alpha back buffer over X8R8G8B8 display passes. A 32/16-bit mismatch, a format with no modes, or
// A8R8G8B8 as the display format is refused. UNKNOWN as the back buffer is allowed only when
// windowed.
TEST_F(D3D9, CheckDeviceTypePairsBackBufferWithDisplayFormats) {
  struct Case {
    D3DFORMAT adapter, backBuffer;
    BOOL windowed;
    HRESULT expected;
  } cases[] = {
      {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3D_OK},
      {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3D_OK},
      {D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE, D3D_OK},
      {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE, D3DERR_NOTAVAILABLE},
      {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, FALSE, D3DERR_NOTAVAILABLE},  // no 15-bit modes configured
      {D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, TRUE, D3D_OK},
      {D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, FALSE, D3DERR_INVALIDCALL},
      {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, TRUE, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d3d9->CheckDeviceType(0, D3DDEVTYPE_HAL, c.adapter, c.backBuffer, c.windowed), c.expected)
        << c.adapter << " " << c.backBuffer << " " << c.windowed;
  // Only HAL devices exist, and adapter ordinal 3 is past the configured adapters.
  EXPECT_EQ(d3d9->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d9->CheckDeviceType(3, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Profiles: format checks and capabilities
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, CheckDeviceFormatFollowsTheProfile) {
  // Each row gives the expected availability on the Modern, ShaderModel2 and FixedFunction
  // profiles, in that order.
  struct Case {
    const char* profile;
    DWORD usage;
    D3DRESOURCETYPE rtype;
    D3DFORMAT format;
    bool modern, sm2, fixed;
  } cases[] = {
      {"argb texture", 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true, true, true},
      {"fp16 render target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true, true, false},
      {"fp32 render target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, true, true, false},
      {"fp16 cube target", D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A16B16G16R16F, true, false, false},
      {"fp16 blending", D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true, false,
       false},
      {"fp16 filtering", D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true, false, false},
      {"xrgb blending", D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, true, true, true},
      {"argb cube target", D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, true, true, false},
      {"dxt1 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, true, true, true},
      {"dxt5 target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT5, false, false, false},
      {"d24s8 depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, true, true, true},
      {"d24s8 as colour", 0, D3DRTYPE_TEXTURE, D3DFMT_D24S8, false, false, false},
      {"argb as depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, false, false, false},
      {"d32 depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, false, false, false},
      {"v8u8 bump", 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, true, true, true},
      {"l6v5u5 bump", 0, D3DRTYPE_TEXTURE, D3DFMT_L6V5U5, true, true, false},
      {"v16u16 bump", 0, D3DRTYPE_TEXTURE, D3DFMT_V16U16, true, true, true},
      {"a2w10v10u10 bump", 0, D3DRTYPE_TEXTURE, D3DFMT_A2W10V10U10, true, true, true},
      {"q16w16v16u16 bump", 0, D3DRTYPE_TEXTURE, D3DFMT_Q16W16V16U16, true, true, true},
      {"cxv8u8 normal map: its third channel is the sampler's", 0, D3DRTYPE_TEXTURE, D3DFMT_CxV8U8, false, false,
       false},
      {"a4l4 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_A4L4, true, true, true},
      {"index32", 0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, true, true, true},
  };
  // Pairs each preset with a pointer to its column in Case, so one loop can test every row against
  // every profile.
  const std::pair<d3d::Profile, bool Case::*> profiles[] = {{d3d::Profile::Modern(), &Case::modern},
                                                            {d3d::Profile::ShaderModel2(), &Case::sm2},
                                                            {d3d::Profile::FixedFunction(), &Case::fixed}};
  for (const auto& [profile, expected] : profiles) {
    d3d::SetProfile(profile);
    for (const Case& c : cases) {
      HRESULT hr = d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.rtype, c.format);
      // The failure message names the profile and the row, since all 22 rows share one assertion.
      EXPECT_EQ(hr, c.*expected ? D3D_OK : D3DERR_NOTAVAILABLE) << profile.name << ": " << c.profile;
    }
  }
}

// Compares the format check with real texture creation over every format code from 1 to 255. The
// block-compressed and packed-YUV formats are added separately because their codes lie outside
// that range.
TEST_F(D3D9, CreateTextureAcceptsExactlyTheFormatsCheckDeviceFormatAccepts) {
  CreateOk();
  std::vector<D3DFORMAT> formats;
  for (DWORD f = 1; f < 256; ++f) formats.push_back(D3DFORMAT(f));
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_UYVY, D3DFMT_YUY2,
                      D3DFMT_R8G8_B8G8, D3DFMT_G8R8_G8B8, D3DFMT_MULTI2_ARGB8})
    formats.push_back(f);
  for (D3DFORMAT f : formats) {
    const HRESULT check = d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f);
    IDirect3DTexture9* t = nullptr;
    const HRESULT create = dev->CreateTexture(4, 4, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr);
    // Releases any texture that was created, so the fixture's final device release can still reach
    // zero.
    if (t) t->Release();
    EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(create)) << f;
    if (FAILED(check)) {
      // A refused format must fail creation with INVALIDCALL specifically, not some other error.
      EXPECT_EQ(create, D3DERR_INVALIDCALL) << f;
    }
  }
}

TEST_F(D3D9, CheckDeviceFormatRefusesNonDisplayAdapterFormatsAndHonoursRules) {
  // A8R8G8B8 is not a display format, so using it as the adapter format is an invalid call rather
  // than an unavailable format.
  EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_INVALIDCALL);
  // A default-constructed Profile with stencil disabled and one rule. The rule refuses only DXT1
  // textures, so DXT5 still passes, and with stencil off D24S8 depth is unavailable.
  d3d::Profile p;
  p.stencil = false;
  p.formatRules.push_back({D3DFMT_DXT1, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE});
  d3d::SetProfile(p);
  EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
  EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                    D3DFMT_D24S8),
            D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9, DepthStencilMatchAndMultisampleFollowTheProfile) {
  // The default profile allows 16-bit colour with a 24-bit depth buffer, while a colour format
  // given as the depth format is an invalid call.
  EXPECT_EQ(d3d9->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(d3d9->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8),
            D3DERR_INVALIDCALL);
  // With matching bit depths required, R5G6B5 takes D16 but not D24S8, and 32-bit colour takes
  // D24X8.
  d3d::SetProfile(d3d::Profile::FixedFunction());  // bit depths must match there
  EXPECT_EQ(d3d9->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24S8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d9->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16), D3D_OK);
  EXPECT_EQ(d3d9->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24X8), D3D_OK);

  // The sentinel shows that the quality-level count is written even on failure, set to 0. No
  // multisampling reports 1 level.
  DWORD q = 99;
  EXPECT_EQ(d3d9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &q),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(d3d9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &q),
            D3D_OK);
  EXPECT_EQ(q, 1u);
  d3d::SetProfile(d3d::Profile::Modern());
  EXPECT_EQ(d3d9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &q),
            D3D_OK);
  // NONMASKABLE reports the number of quality levels, 4 here, in the same out parameter.
  EXPECT_EQ(d3d9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &q),
            D3D_OK);
  EXPECT_EQ(q, 4u);
}

TEST_F(D3D9, CapsFollowTheProfile) {
  D3DCAPS9 caps;
  // The profile ResetConfiguration installs reports shader model 3, hardware T&L, two-sided
  // stencil, non-power-of-two textures and 4096-texel textures.
  ASSERT_EQ(d3d9->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  // Checks the raw version value alongside its decoded major version of 3.
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
  EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), 3u);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  EXPECT_TRUE(caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP);
  EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC);
  EXPECT_EQ(caps.MaxAnisotropy, 16u);
  EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
  EXPECT_EQ(caps.MaxActiveLights, 8u);
  EXPECT_EQ(caps.MaxTextureWidth, 4096u);
  EXPECT_GT(caps.MaxPixelShader30InstructionSlots, 0u);

  d3d::Profile fixed = d3d::Profile::FixedFunction();
  // adjustCaps runs after the profile's own caps are filled in, so the two-light limit replaces
  // the fixed-function value.
  fixed.adjustCaps = [](D3DCAPS9& c) { c.MaxActiveLights = 2; };
  d3d::SetProfile(fixed);
  ASSERT_EQ(d3d9->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, 0u);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  EXPECT_FALSE(caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  EXPECT_FALSE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC);
  EXPECT_EQ(caps.MaxActiveLights, 2u);
  EXPECT_EQ(caps.MaxTextureWidth, 2048u);
  // Device caps exist only for HAL, matching CheckDeviceType.
  EXPECT_EQ(d3d9->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
}

// What the device cannot draw it does not claim, on every profile: no volume textures (no caps,
// CheckDeviceFormat refuses them) and no sRGB reads or writes.
TEST_F(D3D9, CapsClaimNeitherVolumeTexturesNorSrgb) {
  // Runs once per preset profile, each installed before its caps are read.
  for (const d3d::Profile& profile :
       {d3d::Profile::Modern(), d3d::Profile::ShaderModel2(), d3d::Profile::FixedFunction()}) {
    d3d::SetProfile(profile);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d9->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    const DWORD volume = D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_VOLUMEMAP_POW2;
    EXPECT_EQ(caps.TextureCaps & volume, 0u) << profile.name;
    EXPECT_EQ(caps.VolumeTextureFilterCaps, 0u) << profile.name;
    EXPECT_EQ(caps.VolumeTextureAddressCaps, 0u) << profile.name;
    EXPECT_EQ(caps.MaxVolumeExtent, 0u) << profile.name;
    EXPECT_EQ(caps.Caps3 & D3DCAPS3_LINEAR_TO_SRGB_PRESENTATION, 0u) << profile.name;
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_L8, D3DFMT_DXT1}) {
      for (D3DRESOURCETYPE rtype : {D3DRTYPE_VOLUMETEXTURE, D3DRTYPE_VOLUME})
        EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, rtype, f), D3DERR_NOTAVAILABLE)
            << profile.name << " volume of " << f;
      for (DWORD usage : {DWORD(D3DUSAGE_QUERY_SRGBREAD), DWORD(D3DUSAGE_QUERY_SRGBWRITE)})
        EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, f),
                  D3DERR_NOTAVAILABLE)
            << profile.name << " sRGB usage " << usage << " of " << f;
    }
    // The plain format stays.
    EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3D_OK);
  }
}

TEST_F(D3D9, CapsClaimNoAutomaticMipMapsAndTheBothBlendsAsSourceFactorsOnly) {
  for (const d3d::Profile& profile :
       {d3d::Profile::Modern(), d3d::Profile::ShaderModel2(), d3d::Profile::FixedFunction()}) {
    d3d::SetProfile(profile);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d9->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Automatic mip generation is never claimed, on any preset.
    EXPECT_EQ(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP, 0u) << profile.name;
    const DWORD both = D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA;
    // Both both-alpha blend modes appear among the source factors. The destination caps equal the
    // source caps minus exactly those two bits.
    EXPECT_EQ(caps.SrcBlendCaps & both, both) << profile.name;
    EXPECT_EQ(caps.DestBlendCaps & both, 0u) << profile.name;
    EXPECT_EQ(caps.DestBlendCaps, caps.SrcBlendCaps & ~both) << profile.name;
    // A usable format answers that its levels are not made; an unusable one is still refused.
    for (D3DRESOURCETYPE rtype : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE})
      EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, rtype,
                                        D3DFMT_A8R8G8B8),
                D3DOK_NOAUTOGEN)
          << profile.name << " " << rtype;
    EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE,
                                      D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE)
        << profile.name;
    EXPECT_EQ(d3d9->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3D_OK);
  }
}

// Creates with the ShaderModel2 profile, then switches profiles: the device keeps the caps it was
// created with and reports pixel shader 2.0.
TEST_F(D3D9, DeviceReportsTheCapsOfItsCreationAndItsParameters) {
  d3d::Profile p = d3d::Profile::ShaderModel2();
  d3d::SetProfile(p);
  CreateOk(Windowed(), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
  d3d::SetProfile(d3d::Profile::Modern());  // later changes do not reach an existing device
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
  EXPECT_EQ(caps.AdapterOrdinal, 0u);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  D3DDEVICE_CREATION_PARAMETERS cp;
  ASSERT_EQ(dev->GetCreationParameters(&cp), D3D_OK);
  // The creation parameters echo the focus window and behaviour flags exactly as they were passed.
  EXPECT_EQ(cp.hFocusWindow, kWindow);
  EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE));
  // 128 MB under this profile, while the default profile reports 256 MB in the texture-memory
  // test.
  EXPECT_EQ(dev->GetAvailableTextureMem(), 128u << 20);
}

// ---------------------------------------------------------------------------------------------
// Device creation
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, CreateDeviceChecksBehaviourAgainstCaps) {
  // Fixed function has no hardware T&L, so hardware vertex processing is refused. A pure device
  // needs hardware processing. Flags that name neither processing mode, or both, are refused as
  // well.
  d3d::SetProfile(d3d::Profile::FixedFunction());
  EXPECT_EQ(Create(Windowed(), D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(Windowed(), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(Windowed(), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(Windowed(), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING),
            D3DERR_INVALIDCALL);
  // None of the refused calls wrote a device, so dev is still null when CreateOk runs.
  EXPECT_EQ(dev, nullptr);
  CreateOk(Windowed(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST_F(D3D9, CreateDeviceChecksPresentParameters) {
  D3DPRESENT_PARAMETERS noWindow = Windowed();
  noWindow.hDeviceWindow = nullptr;
  // Both the focus window and the device window are null, leaving no window to present to.
  EXPECT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &noWindow, &dev),
            D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS tooMany = Windowed();
  tooMany.BackBufferCount = 4;
  EXPECT_EQ(Create(tooMany), D3DERR_INVALIDCALL);
  // Full-screen size must match a configured display mode; 1000x700 does not.
  EXPECT_EQ(Create(FullScreen(1000, 700)), D3DERR_INVALIDCALL);  // no such mode
  D3DPRESENT_PARAMETERS badDepth = Windowed();
  badDepth.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
  EXPECT_EQ(Create(badDepth), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS refresh = Windowed();
  // A refresh rate is accepted only for full-screen creation.
  refresh.FullScreen_RefreshRateInHz = 60;
  EXPECT_EQ(Create(refresh), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS msLockable = Windowed();
  msLockable.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  EXPECT_EQ(Create(msLockable), D3DERR_INVALIDCALL);
  // Every create above failed, so no device reference was written.
  EXPECT_EQ(dev, nullptr);
}

// Creation and reset refuse a back buffer beyond the largest side, which a test may lower but no
// one can raise past the largest surface the stand-in makes.
TEST_F(D3D9, BackBuffersStopAtTheLargestSide) {
  // Lowers the largest side to 256, and a side over it in either direction is refused. Exactly 256
  // passes, and Reset applies the same limit.
  d3d::SetMaxBackBufferSide(256);
  EXPECT_EQ(Create(Windowed(257, 100)), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(Windowed(100, 257)), D3DERR_INVALIDCALL);
  CreateOk(Windowed(256, 256));
  D3DPRESENT_PARAMETERS wider = Windowed(300, 200);
  EXPECT_EQ(dev->Reset(&wider), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS same = Windowed(256, 200);
  EXPECT_EQ(dev->Reset(&same), D3D_OK);
  // The device is released and dev nulled before raising the limit, so the fixture does not
  // release it again.
  EXPECT_EQ(dev->Release(), 0u);
  dev = nullptr;
  // A request above 16384 is clamped to 16384, and a side of 16385 is then refused.
  d3d::SetMaxBackBufferSide(100000);
  EXPECT_EQ(d3d::MaxBackBufferSide(), 16384u);
  EXPECT_EQ(Create(Windowed(16385, 16)), D3DERR_INVALIDCALL);
  d3d::ResetConfiguration();
  EXPECT_EQ(d3d::MaxBackBufferSide(), 16384u);
  EXPECT_EQ(dev, nullptr);
}

// A largest side of 0 would refuse every back buffer: it is held to 1, which takes a 1 x 1 one.
TEST_F(D3D9, ALargestBackBufferSideOfZeroIsHeldToOne) {
  d3d::SetMaxBackBufferSide(0);
  EXPECT_EQ(d3d::MaxBackBufferSide(), 1u);
  // With the limit at 1, a width of 2 is already over it.
  EXPECT_EQ(Create(Windowed(2, 1)), D3DERR_INVALIDCALL);
  CreateOk(Windowed(1, 1));
  EXPECT_EQ(dev->Release(), 0u);
  dev = nullptr;
  d3d::ResetConfiguration();
}

TEST_F(D3D9, WindowedDeviceFillsInSizeAndFormat) {
  // Answers only for the test window; returning false for any other handle leaves the size
  // unresolved.
  d3d::SetClientSizeProvider([](HWND w, UINT* cx, UINT* cy) {
    if (w != kWindow) return false;
    *cx = 320;
    *cy = 200;
    return true;
  });
  // A zero size, UNKNOWN format and zero count all ask CreateDevice to fill in values. It writes
  // back the client size 320x200, X8R8G8B8 and one back buffer.
  D3DPRESENT_PARAMETERS pp = Windowed(0, 0);
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.BackBufferCount = 0;
  ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 320u);
  EXPECT_EQ(pp.BackBufferHeight, 200u);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(pp.BackBufferCount, 1u);
  // The implicit back buffer is a default-pool render target of the filled-in size.
  IDirect3DSurface9* bb = BackBuffer();
  D3DSURFACE_DESC d;
  ASSERT_EQ(bb->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Width, 320u);
  EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  bb->Release();
}

TEST_F(D3D9, FullScreenDeviceOwnsTheDisplayModeUntilReleased) {
  // An A8R8G8B8 back buffer sets the display to 800x600 in the matching X8R8G8B8 format.
  CreateOk(FullScreen(800, 600, D3DFMT_A8R8G8B8));
  D3DDISPLAYMODE m;
  ASSERT_EQ(d3d9->GetAdapterDisplayMode(0, &m), D3D_OK);
  EXPECT_EQ(m.Width, 800u);
  EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
  ASSERT_EQ(dev->GetDisplayMode(0, &m), D3D_OK);
  EXPECT_EQ(m.Height, 600u);
  D3DPRESENT_PARAMETERS pp = Windowed();
  // Resetting to windowed parameters gives the display back, and the adapter reports the 1920-wide
  // desktop mode again.
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(d3d9->GetAdapterDisplayMode(0, &m), D3D_OK);
  EXPECT_EQ(m.Width, 1920u);  // the desktop mode is back
}

TEST_F(D3D9, ForcedCreationFailure) {
  // The count of 1 fails only the next creation; the following CreateOk succeeds and becomes the
  // current device.
  d3d::FailDeviceCreation(D3DERR_NOTAVAILABLE, 1);
  EXPECT_EQ(Create(Windowed()), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(dev, nullptr);
  CreateOk();
  EXPECT_EQ(d3d::CurrentDevice(), dev);
}

// ---------------------------------------------------------------------------------------------
// Reset and device loss
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, ResetRefusedWhileDefaultPoolTextureLives) {
  CreateOk();
  IDirect3DTexture9* rt = nullptr;
  // A default-pool render target; the managed texture created next is not counted as default-pool.
  ASSERT_EQ(dev->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &rt,
                               nullptr),
            D3D_OK);
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 1u);

  D3DPRESENT_PARAMETERS pp = Windowed();
  // A refused Reset leaves the device needing a reset: TestCooperativeLevel reports DEVICENOTRESET
  // and Present reports DEVICELOST until a Reset succeeds.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

  rt->Release();
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 0u);
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  managed->Release();
}

TEST_F(D3D9, ResetRefusedWhileTheApplicationHoldsTheBackBuffer) {
  CreateOk();
  IDirect3DSurface9* bb = BackBuffer();
  // The back buffer the application holds counts as one live default-pool resource, which alone is
  // enough to block Reset.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 1u);
  D3DPRESENT_PARAMETERS pp = Windowed();
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  bb->Release();
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
}

TEST_F(D3D9, BoundButReleasedTargetDoesNotBlockResetAndIsDroppedByIt) {
  CreateOk();
  plat::JournalEnable(true);
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  // The device takes its own reference on the bound target, so the application's release returns 0
  // while the surface lives on.
  ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
  EXPECT_EQ(rt->Release(), 0u);
  IDirect3DSurface9* current = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &current), D3D_OK);  // still alive: the device holds it
  EXPECT_EQ(current, rt);
  current->Release();
  // Only references the application holds are counted, so the bound target does not block Reset.
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 0u);

  D3DPRESENT_PARAMETERS pp = Windowed();
  // Reset unbinds and destroys the target and returns the viewport to the 640x480 back buffer.
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  auto j = plat::JournalEntries();
  EXPECT_NE(std::find(j.begin(), j.end(), "d3d:Destroy render-target 128x64 D3DFMT_A8R8G8B8 pool=0"), j.end());
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
  D3DVIEWPORT9 vp;
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 640u);
}

TEST_F(D3D9, ManagedTextureSurvivesReset) {
  CreateOk();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Each texel is 0xFF000000 | y << 8 | x; texel (2, 3) is therefore 0xFF000302, the value read
  // back after Reset.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = DWORD(0xFF000000 | (y << 8) | x);
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

  // Goes through the full loss path for this device, lost then resettable, before resetting at a
  // new size.
  d3d::LoseDevice(dev);
  d3d::MakeDeviceResettable(dev);
  D3DPRESENT_PARAMETERS pp = Windowed(800, 600);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);

  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Row 3 is reached through the pitch, not by assuming 16 bytes per row; the managed contents
  // survive the Reset.
  EXPECT_EQ(reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + 3 * lr.Pitch)[2], 0xFF000302u);
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(D3D9, DeviceLossSequence) {
  CreateOk();
  // Enabled after creation, so the expected journal starts with the first TestCooperativeLevel
  // rather than CreateDevice.
  plat::JournalEnable(true);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  d3d::LoseDevice();
  EXPECT_EQ(d3d::GetCooperativeState(dev), d3d::CooperativeState::Lost);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = Windowed();
  // While the device is lost, Reset fails with DEVICELOST and does not move it on; the state stays
  // lost until the loss is released.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  d3d::MakeDeviceResettable();
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Only the successful Present is counted; the one refused while lost is not.
  EXPECT_EQ(d3d::PresentCount(dev), 1u);

  // Failing calls carry " -> " and their returned HRESULT in hex; successful calls carry none. The
  // loss hooks add their own entries between the calls.
  const std::vector<std::string> expected = {
      "d3d:TestCooperativeLevel",
      "d3d:DeviceLost",
      "d3d:TestCooperativeLevel -> 0x88760868",
      "d3d:Present -> 0x88760868",
      "d3d:Reset 640x480 windowed -> 0x88760868",
      "d3d:TestCooperativeLevel -> 0x88760868",
      "d3d:DeviceResettable",
      "d3d:TestCooperativeLevel -> 0x88760869",
      "d3d:Reset 640x480 windowed",
      "d3d:TestCooperativeLevel",
      "d3d:Present",
  };
  EXPECT_EQ(plat::JournalEntries(), expected);
}

TEST_F(D3D9, ForcedResetAndPresentResults) {
  CreateOk();
  // A one-shot forced result: the second Present succeeds.
  d3d::ForceResult("Present", D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  D3DPRESENT_PARAMETERS pp = Windowed();
  // A count of 2 fails two Reset calls. Between them the device reports DEVICENOTRESET, and the
  // third Reset succeeds.
  d3d::ForceResult("Reset", D3DERR_OUTOFVIDEOMEMORY, 2);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);

  // A count of -1 keeps the forced result until ClearForcedResults removes it.
  d3d::ForceResult("TestCooperativeLevel", D3DERR_DEVICELOST, -1);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  d3d::ClearForcedResults();
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

// ---------------------------------------------------------------------------------------------
// Render states and transforms
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, RenderStateDefaultsReadBackAndResetRestoresThem) {
  CreateOk(Windowed(), D3DCREATE_HARDWARE_VERTEXPROCESSING);
  // Float states are stored as their bit patterns, hence bit_cast. Code 250 has no named state but
  // still reads back a default of 0.
  struct Case {
    DWORD state, value;
  } defaults[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_FOGEND, std::bit_cast<DWORD>(1.f)},
      {D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.f)},
      {D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(64.f)},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_AMBIENT, 0},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
      {D3DRS_ADAPTIVETESS_Z, std::bit_cast<DWORD>(1.f)},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
      {250, 0},
  };
  for (const Case& c : defaults) {
    // The sentinel proves GetRenderState writes the value. DefaultRenderState with true gives the
    // same defaults for a device with a depth buffer.
    DWORD v = 0xDEAD;
    ASSERT_EQ(dev->GetRenderState(D3DRENDERSTATETYPE(c.state), &v), D3D_OK) << c.state;
    EXPECT_EQ(v, c.value) << c.state;
    EXPECT_EQ(d3d::DefaultRenderState(c.state, true), c.value) << c.state;
  }
  // Without a depth buffer the default depth test is off; Reset with depth disabled below yields
  // this value.
  EXPECT_EQ(d3d::DefaultRenderState(D3DRS_ZENABLE, false), DWORD(D3DZB_FALSE));

  // Scripts pass raw codes: any code below 256 is kept, others refused.
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(250), 7), D3D_OK);
  EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(256), 1), D3DERR_INVALIDCALL);
  DWORD v = 0;
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(TRUE));
  ASSERT_EQ(dev->GetRenderState(D3DRENDERSTATETYPE(250), &v), D3D_OK);
  EXPECT_EQ(v, 7u);

  // Reset restores every default, so the alpha blending set above is gone and the depth test
  // follows the missing depth buffer.
  D3DPRESENT_PARAMETERS pp = Windowed(640, 480, false);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(FALSE));
  ASSERT_EQ(dev->GetRenderState(D3DRS_ZENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DZB_FALSE));
}

TEST_F(D3D9, PureDeviceRefusesStateReadBack) {
  CreateOk(Windowed(), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
  DWORD v;
  // A pure device takes state changes but refuses to read render states or transforms back.
  EXPECT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  EXPECT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &v), D3DERR_INVALIDCALL);
  D3DMATRIX m;
  EXPECT_EQ(dev->GetTransform(D3DTS_VIEW, &m), D3DERR_INVALIDCALL);
}

TEST_F(D3D9, ForcedGetRenderStateFailure) {
  CreateOk();
  // Forced once, so only the first read fails.
  d3d::ForceResult("GetRenderState", E_FAIL);
  DWORD v;
  EXPECT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), E_FAIL);
  EXPECT_EQ(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v), D3D_OK);
}

TEST_F(D3D9, TransformsDefaultToIdentityAndMultiplyOnTheLeft) {
  CreateOk();
  D3DMATRIX m;
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 1.f);
  EXPECT_EQ(m._41, 0.f);
  D3DMATRIX t{};
  t._11 = t._22 = t._33 = t._44 = 1.f;
  t._41 = 5.f;
  D3DMATRIX s{};
  s._11 = s._22 = s._33 = 2.f;
  s._44 = 1.f;
  ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &t), D3D_OK);
  // The argument multiplies on the left, giving s × t: the scale applies first, then the
  // translation. _11 becomes 2 × 1 = 2, and _41 stays 5 because the scale matrix's fourth row is
  // (0, 0, 0, 1).
  ASSERT_EQ(dev->MultiplyTransform(D3DTS_WORLD, &s), D3D_OK);  // s x t: scale, then translate
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 2.f);
  EXPECT_EQ(m._41, 5.f);
  // D3DTS_WORLDMATRIX(3) and D3DTS_WORLD3 name the same slot.
  ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(3), &s), D3D_OK);
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD3, &m), D3D_OK);
  EXPECT_EQ(m._22, 2.f);
  EXPECT_EQ(dev->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Targets, viewport, Clear and scenes
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, ClearFillsOnlyTheViewport) {
  CreateOk(Windowed(8, 6));
  // The viewport covers x 2 to 5 and y 1 to 3 of the 8x6 back buffer; Clear with no rectangles
  // fills only that area.
  D3DVIEWPORT9 vp{2, 1, 4, 3, 0.f, 1.f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80112233, 1.f, 0), D3D_OK);

  IDirect3DSurface9* bb = BackBuffer();
  D3DLOCKED_RECT lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // Raw memory keeps the 0x80 alpha byte even in an X8R8G8B8 surface, while everything outside
      // the viewport stays at its initial zero.
      DWORD px = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
      bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(px, inside ? 0x80112233u : 0u) << x << "," << y;
    }
  ASSERT_EQ(bb->UnlockRect(), D3D_OK);
  bb->Release();

  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
  d3d::SurfaceMemory mem;
  ASSERT_TRUE(d3d::GetSurfaceMemory(ds, &mem));
  DWORD inside, outside;
  // Reads depth at pixel (3, 2), 4 bytes per pixel, which lies inside the viewport, and at pixel
  // (0, 0), which lies outside.
  std::memcpy(&inside, mem.bits + 2 * mem.pitch + 3 * 4, 4);
  std::memcpy(&outside, mem.bits, 4);
  EXPECT_EQ(inside, 0xFFFFFF00u);  // 24 depth bits at 1.0, stencil untouched
  EXPECT_EQ(outside, 0u);
  ds->Release();
}

TEST_F(D3D9, ClearRectsAreClippedToTheViewport) {
  CreateOk(Windowed(8, 8));
  D3DVIEWPORT9 vp{0, 0, 4, 4, 0.f, 1.f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  // The rectangle (2, 2)-(8, 8) is cut to the 4x4 viewport, leaving only pixels 2 to 3 on each
  // axis cleared.
  D3DRECT r{2, 2, 8, 8};
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0), D3D_OK);
  IDirect3DSurface9* bb = BackBuffer();
  D3DCOLOR c;
  ASSERT_TRUE(d3d::ReadSurfacePixel(bb, 3, 3, &c));
  EXPECT_EQ(c, 0xFF00FF00u);
  ASSERT_TRUE(d3d::ReadSurfacePixel(bb, 4, 4, &c));
  EXPECT_EQ(c, 0xFF000000u);  // X8R8G8B8 reads with an opaque alpha
  ASSERT_TRUE(d3d::ReadSurfacePixel(bb, 1, 1, &c));
  EXPECT_EQ(c, 0xFF000000u);
  bb->Release();
}

TEST_F(D3D9, ClearConvertsTheColourToTheTargetFormat) {
  CreateOk();
  struct Case {
    D3DFORMAT format;
    D3DCOLOR expected;
  } cases[] = {
      {D3DFMT_R5G6B5, 0xFFFF0000},
      {D3DFMT_A16B16G16R16F, 0x80FF0000},
      {D3DFMT_A32B32G32R32F, 0x80FF0000},
      {D3DFMT_A8R8G8B8, 0x80FF0000},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.f, 0), D3D_OK);
    D3DCOLOR px;
    ASSERT_TRUE(d3d::ReadSurfacePixel(level, 3, 3, &px));
    EXPECT_EQ(px, c.expected) << c.format;
    IDirect3DSurface9* bb = BackBuffer();
    // The back buffer is bound again before the level and texture are released; otherwise the
    // device's reference on the bound level would keep the texture count above zero.
    ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
    bb->Release();
    level->Release();
    EXPECT_EQ(tex->Release(), 0u);
  }
}

TEST_F(D3D9, ClearChecksItsArguments) {
  CreateOk(Windowed(64, 64, false));
  D3DRECT r{0, 0, 1, 1};
  // A rectangle count needs rectangles, and rectangles need a count.
  EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, &r, D3DCLEAR_TARGET, 0, 1.f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);  // no depth buffer
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(64, 64, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetDepthStencilSurface(ds), D3D_OK);
  // D24X8 has no stencil bits; depth values must lie within 0 to 1, so 1.5 is refused and 0.5
  // accepted.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 0), D3DERR_INVALIDCALL);  // no stencil bits
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
  ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
  IDirect3DSurface9* none = ds;
  // With no depth surface bound, the call returns NOTFOUND and overwrites the preloaded pointer
  // with null.
  EXPECT_EQ(dev->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
  EXPECT_EQ(none, nullptr);
  // Drops the creation reference; the device let go of its own when the surface was unbound.
  ds->Release();
}

TEST_F(D3D9, ViewportMustLieInsideTheTargetAndFollowsANewTarget) {
  CreateOk(Windowed(640, 480));
  // 600 + 100 exceeds the 640-pixel width.
  D3DVIEWPORT9 vp{600, 0, 100, 10, 0.f, 1.f};
  EXPECT_EQ(dev->SetViewport(&vp), D3DERR_INVALIDCALL);
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->CreateRenderTarget(256, 128, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
  // Binding target 0 resets the viewport to the full new target, 256x128.
  ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 256u);
  EXPECT_EQ(vp.Height, 128u);
  // Slot 0 cannot be empty, and slot 4 is past the four simultaneous targets the caps report.
  EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetRenderTarget(4, rt), D3DERR_INVALIDCALL);
  IDirect3DSurface9* none = nullptr;
  EXPECT_EQ(dev->GetRenderTarget(1, &none), D3DERR_NOTFOUND);
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
  // A depth surface cannot be bound as a colour target.
  EXPECT_EQ(dev->SetRenderTarget(1, ds), D3DERR_INVALIDCALL);  // not a render target
  ds->Release();
  IDirect3DSurface9* bb = BackBuffer();
  // The back buffer is bound again before the target is released, so nothing the test created
  // stays bound.
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  bb->Release();
  rt->Release();
}

TEST_F(D3D9, SceneNestingIsChecked) {
  CreateOk();
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_TRUE(d3d::InScene(dev));
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  // Present is refused while a scene is open.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  d3d::ForceResult("BeginScene", E_FAIL);
  // The forced failure leaves no scene open, so the next Present succeeds.
  EXPECT_EQ(dev->BeginScene(), E_FAIL);
  EXPECT_FALSE(d3d::InScene(dev));
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9, JournalRecordsTheFrame) {
  // Enabled before creation so that CreateDevice is the first entry.
  plat::JournalEnable(true);
  CreateOk();
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00009F3F, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  D3DVIEWPORT9 vp{0, 0, 640, 480, 0.f, 1.f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Clear records its flags, target and depth bits giving 0x3, with the colour as 8 hex digits.
  // SetRenderState records the state by its numeric code.
  const std::vector<std::string> expected = {
      "d3d:CreateDevice 640x480 windowed",
      "d3d:Clear 0x3 0x00009F3F 1 0",
      "d3d:BeginScene",
      "d3d:SetRenderState 137 0x0",
      "d3d:SetViewport 0 0 640 480",
      "d3d:EndScene",
      "d3d:Present",
  };
  EXPECT_EQ(plat::JournalEntries(), expected);
  dev->Release();
  dev = nullptr;
  // The device's final release is recorded as the last entry.
  EXPECT_EQ(plat::JournalEntries().back(), "d3d:DestroyDevice");
}

// ---------------------------------------------------------------------------------------------
// Textures and surfaces
// ---------------------------------------------------------------------------------------------

TEST_F(D3D9, TextureLevelsAndCompressedPitch) {
  CreateOk();
  IDirect3DTexture9* tex = nullptr;
  // The full chain for 64x16 is log2(64) + 1 = 7 levels. Height stops at 1 from level 4 on, so
  // level 6 is 1x1 and level 7 does not exist.
  ASSERT_EQ(dev->CreateTexture(64, 16, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 7u);
  EXPECT_EQ(tex->GetType(), D3DRTYPE_TEXTURE);
  D3DSURFACE_DESC d;
  ASSERT_EQ(tex->GetLevelDesc(6, &d), D3D_OK);
  EXPECT_EQ(d.Width, 1u);
  EXPECT_EQ(d.Height, 1u);
  EXPECT_EQ(tex->GetLevelDesc(7, &d), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // DXT1 stores 4x4 blocks of 8 bytes; 64 texels across give 16 blocks, so the pitch is 128 bytes.
  EXPECT_EQ(lr.Pitch, 16 * 8);  // 16 blocks of 8 bytes
  EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
  // Sub-rectangles of compressed levels must start and end on 4-texel block boundaries; x = 2 does
  // not.
  RECT unaligned{2, 0, 6, 4};
  EXPECT_EQ(tex->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
  RECT block{4, 4, 8, 8};
  ASSERT_EQ(tex->LockRect(0, &lr, &block, 0), D3D_OK);
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  tex->Release();
}

TEST_F(D3D9, TextureCreationRules) {
  d3d::Profile p = d3d::Profile::FixedFunction();
  // 1 MB of texture memory makes the 4 MB default-pool texture fail for lack of space.
  p.textureMemory = 1 << 20;
  d3d::SetProfile(p);
  CreateOk(Windowed(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  IDirect3DTexture9* t = nullptr;
  struct Case {
    UINT w, h, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    HRESULT expected;
  } cases[] = {
      {100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},   // not a power of two
      {100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3D_OK},               // scratch ignores caps
      {4096, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},  // above the maximum
      {64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},    // more levels than the chain
      {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},  // profile
      {64, 64, 2, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {0, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_OUTOFVIDEOMEMORY},  // 4 MB of 1 MB
      {256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3D_OK},
  };
  for (const Case& c : cases) {
    HRESULT hr = dev->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t, nullptr);
    EXPECT_EQ(hr, c.expected) << c.w << "x" << c.h << " usage " << c.usage;
    // A failed create must leave the output pointer null, even though t still held an earlier
    // texture's pointer.
    if (SUCCEEDED(hr)) {
      ASSERT_NE(t, nullptr);
      t->Release();
    } else {
      EXPECT_EQ(t, nullptr);
    }
  }
  HANDLE shared = nullptr;
  // A non-null shared-handle pointer is refused even for an otherwise valid texture.
  EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, &shared), D3DERR_INVALIDCALL);
}

TEST_F(D3D9, LockabilityFollowsPoolAndUsage) {
  CreateOk(Windowed(64, 64));
  D3DLOCKED_RECT lr;
  IDirect3DTexture9* t = nullptr;
  // Default-pool textures are lockable only when dynamic; the dynamic one here is locked with
  // DISCARD.
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  t->Release();
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  t->Release();

  IDirect3DSurface9* rt = nullptr;
  // Created non-lockable, so its contents are read by copying into a system-memory surface.
  ASSERT_EQ(dev->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(dev->ColorFill(rt, nullptr, 0xFF123456), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(rt, sys), D3D_OK);
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<const DWORD*>(lr.pBits), 0xFF123456u);
  ASSERT_EQ(sys->UnlockRect(), D3D_OK);
  // ColorFill is refused on a system-memory surface; offscreen plain surfaces cannot be managed
  // either.
  EXPECT_EQ(dev->ColorFill(sys, nullptr, 0), D3DERR_INVALIDCALL);  // system memory
  sys->Release();
  rt->Release();

  EXPECT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sys, nullptr),
            D3DERR_INVALIDCALL);
}

TEST_F(D3D9, CubeTexturesFollowTheProfile) {
  CreateOk();
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &cube,
                                   nullptr),
            D3D_OK);
  IDirect3DSurface9* face = nullptr;
  // The default profile allows fp16 cube render targets, so a single face can be bound and
  // cleared.
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &face), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, face), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0), D3D_OK);
  D3DCOLOR c;
  ASSERT_TRUE(d3d::ReadSurfacePixel(face, 31, 31, &c));
  EXPECT_EQ(c, 0xFFFFFFFFu);
  IDirect3DSurface9* bb = BackBuffer();
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  bb->Release();
  face->Release();
  EXPECT_EQ(cube->Release(), 0u);
  // The device is released before the profile changes because a device keeps the caps it was
  // created with.
  dev->Release();
  dev = nullptr;

  d3d::Profile sm2 = d3d::Profile::ShaderModel2();
  d3d::SetProfile(sm2);
  CreateOk();
  // ShaderModel2 refuses fp16 cube render targets, and the output pointer stays null.
  EXPECT_EQ(dev->CreateCubeTexture(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &cube,
                                   nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(cube, nullptr);
}

TEST_F(D3D9, LiveResourcesListWhatTheApplicationHolds) {
  CreateOk();
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  t->AddRef();
  // Each entry gives the kind, size, format, pool number and the application's reference count,
  // which includes the extra AddRef.
  const std::vector<std::string> expected = {"offscreen-plain 4x2 D3DFMT_A8R8G8B8 pool=0 refs=1",
                                             "texture 8x8 D3DFMT_L8 pool=1 refs=2"};
  EXPECT_EQ(d3d::LiveResources(dev), expected);
  EXPECT_EQ(d3d::LiveDefaultPoolResources(dev), 1u);
  // The fixture's reference plus one from each live resource; the texture's extra reference does
  // not add another.
  EXPECT_EQ(d3d::RefCount(dev), 3u);
  t->Release();
  t->Release();
  s->Release();
  EXPECT_TRUE(d3d::LiveResources(dev).empty());
}

TEST_F(D3D9, AvailableTextureMemoryShrinksWithDefaultPoolResources) {
  CreateOk();
  UINT before = dev->GetAvailableTextureMem();
  EXPECT_EQ(before, 256u << 20);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
            D3D_OK);
  // The 256x256 A8R8G8B8 target takes 262144 bytes from the available texture memory until it is
  // released.
  EXPECT_EQ(dev->GetAvailableTextureMem(), before - 256 * 256 * 4);
  t->Release();
  EXPECT_EQ(dev->GetAvailableTextureMem(), before);
}

TEST_F(D3D9, GammaRampRoundTrips) {
  CreateOk();
  D3DGAMMARAMP ramp;
  // The default ramp ends at 0xFFFF for red. The green values written next round-trip unchanged.
  dev->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[255], 0xFFFF);
  for (int i = 0; i < 256; ++i) ramp.green[i] = WORD(i);
  dev->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  D3DGAMMARAMP back;
  dev->GetGammaRamp(0, &back);
  EXPECT_EQ(back.green[200], 200);
}

}  // namespace
