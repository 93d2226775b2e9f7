// The capability read, the machine and video-card probe and the uc_gfx_caps table.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/script/LuaF_gfxcaps.h"
#include "platform/cpu_speed.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/ddraw.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/hdw_fake_framework.h"
#include "support/log_capture.h"
#include "platform/win32/sysinfo.h"

namespace {

namespace d3d = plat::d3d;
using hdwtest::FakeFramework;
using hdwtest::Settings;

// One mebibyte in bytes, used to write the video- and system-memory expectations.
constexpr DWORD MB = 1u << 20;

// Each test starts on the Modern profile with a fresh fake framework and zeroed capability and
// accepted-settings globals, so no case sees another's leftovers.
class Caps : public ::testing::Test {
 protected:
  void SetUp() override { Use(d3d::Profile::Modern()); }
  // Releases the device before the framework, because the framework's destructor releases the
  // Direct3D object that created the device.
  void TearDown() override { Drop(); }

  void Use(const d3d::Profile& profile) {
    // Drop runs first so the old device and framework go before the profile they were built from
    // is replaced.
    Drop();
    d3d::ResetConfiguration();
    d3d::SetProfile(profile);
    fw_ = std::make_unique<FakeFramework>();
    // Both globals are reset here because the code under test reads g_hdw_accepted and fills
    // g_hdw_caps, and the next case must start from zero.
    g_hdw_caps = hdw_caps_s{};
    g_hdw_accepted = DXUTDeviceSettings{};
  }
  void Drop() {
    if (dev_) {
      // A count of 0 shows the capability read kept no extra reference to the device.
      EXPECT_EQ(dev_->Release(), 0u);
    }
    dev_ = nullptr;
    fw_.reset();
  }
  // Creates the device of these settings and makes them the framework's current ones.
  IDirect3DDevice9* Device(const DXUTDeviceSettings& s) {
    // A second Device call replaces the first device without the reference-count check that Drop
    // makes.
    if (dev_) dev_->Release();
    dev_ = nullptr;
    // CreateDevice takes a writable parameter block, so it gets a copy and s stays as given.
    D3DPRESENT_PARAMETERS pp = s.pp;
    EXPECT_EQ(fw_->d3d->CreateDevice(s.AdapterOrdinal, s.DeviceType, s.pp.hDeviceWindow, s.BehaviorFlags, &pp, &dev_),
              D3D_OK);
    // Making s the framework's current settings is what the GetDeviceSettings hook hands back to
    // the code under test.
    fw_->current = s;
    return dev_;
  }

  std::unique_ptr<FakeFramework> fw_;
  IDirect3DDevice9* dev_ = nullptr;
  // Captures log output so the probe tests can look for the lines the probe writes.
  testsupport::LogCapture log_;
};

// Reads the caps on one device per profile and checks each field against the numbers in its case
// row.
TEST_F(Caps, ReadOverProfiles) {
  struct Case {
    d3d::Profile profile;
    DXUTDeviceSettings settings;
    BYTE tandl, shadow, cubeTarget;
    int vs, ps, anisotropy, textureMax;
    int bump;
  };
  // The fixed-function row needs software vertex processing and a depth format without stencil,
  // since hardware processing is only offered when the caps report hardware transform and
  // lighting.
  DXUTDeviceSettings fixed = Settings(1024, 768, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
  fixed.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const Case cases[] = {
      {d3d::Profile::Modern(), Settings(1280, 720, true, D3DFMT_A8R8G8B8), 1, 1, 1, 3, 3, 16, 4096, D3DFMT_X8L8V8U8},
      {d3d::Profile::ShaderModel2(), Settings(1024, 768, true), 1, 1, 1, 2, 2, 16, 2048, D3DFMT_X8L8V8U8},
      {d3d::Profile::FixedFunction(), fixed, 0, 0, 0, 0, 0, 1, 2048, D3DFMT_V8U8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    Use(c.profile);
    IDirect3DDevice9* dev = Device(c.settings);
    ASSERT_NE(dev, nullptr);
    // Seeded to 3 so the later expectation of 0 shows that the read resets this field rather than
    // leaving it.
    g_hdw_caps.texture_size_shift = 3;
    EXPECT_EQ(G_HdwReadCaps(dev, 0, c.settings.pp.BackBufferFormat), 0);
    const hdw_caps_s& k = g_hdw_caps;
    EXPECT_EQ(k.screen_x, int(c.settings.pp.BackBufferWidth));
    EXPECT_EQ(k.screen_y, int(c.settings.pp.BackBufferHeight));
    // Texture memory is taken from the device's own report, whatever that number is.
    EXPECT_EQ(k.video_memory_texture, dev->GetAvailableTextureMem());
    EXPECT_EQ(k.texture_max_x, c.textureMax);
    EXPECT_EQ(k.texture_max_y, c.textureMax);
    EXPECT_EQ(k.texture_size_shift, 0);
    EXPECT_EQ(k.texture_dxt1, 1);
    EXPECT_EQ(k.texture_dxt5, 1);
    EXPECT_EQ(k.texture_cube_map, 1);
    EXPECT_EQ(k.texture_cube_map_rendertarget, c.cubeTarget);
    EXPECT_EQ(k.hdw_lights_max, 8);
    EXPECT_EQ(k.hdw_TandL, c.tandl);
    EXPECT_EQ(k.hdw_shadow, c.shadow);
    EXPECT_EQ(k.shader_vertex, c.vs);
    EXPECT_EQ(k.shader_pixel, c.ps);
    EXPECT_EQ(k.max_anisotropy, c.anisotropy);
    EXPECT_EQ(k.bump_format, c.bump);
  }
}

TEST_F(Caps, FormatChecksUseADisplayFormat) {
  // A back buffer with alpha is no adapter format: Direct3D refuses the check outright.
  ASSERT_LT(fw_->d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), 0);
  IDirect3DDevice9* dev = Device(Settings(800, 600, true, D3DFMT_A8R8G8B8));
  // With no current settings, GetDeviceSettings returns false, so the read has only the A8R8G8B8
  // back buffer to derive its adapter format from.
  fw_->current.reset();  // no framework settings: the back buffer's display twin stands in
  G_HdwReadCaps(dev, 0, D3DFMT_A8R8G8B8);
  EXPECT_EQ(g_hdw_caps.texture_dxt1, 1);
  EXPECT_EQ(g_hdw_caps.texture_dxt5, 1);
  EXPECT_EQ(g_hdw_caps.bump_format, D3DFMT_X8L8V8U8);
  EXPECT_EQ(g_hdw_caps.texture_cube_map_rendertarget, 1);

  // Only DXT support is turned off, so texture_dxt1 dropping to 0 is due to that alone.
  d3d::Profile noDxt = d3d::Profile::Modern();
  noDxt.dxtTextures = false;
  Use(noDxt);
  dev = Device(Settings(800, 600, true));
  G_HdwReadCaps(dev, 0, D3DFMT_X8R8G8B8);
  EXPECT_EQ(g_hdw_caps.texture_dxt1, 0);
}

TEST_F(Caps, ScreenAspect) {
  IDirect3DDevice9* dev = Device(Settings(800, 600, true));
  struct Case {
    UINT w, h;
    int wide;
  };
  // The expected flags mark 1280x720 and 1440x900 as wide and 1024x768, 1280x1024 and 0x0 as not;
  // the zero case checks that an empty size gives 0.
  for (Case c : {Case{1280, 720, 1}, Case{1024, 768, 0}, Case{1280, 1024, 0}, Case{1440, 900, 1}, Case{0, 0, 0}}) {
    D3DSURFACE_DESC desc{};
    desc.Format = D3DFMT_X8R8G8B8;
    desc.Width = c.w;
    desc.Height = c.h;
    // The recorded back buffer overrides the 800x600 device: screen_x is expected to follow c.w,
    // so the read takes its size from this record when one is present.
    fw_->recordedBackBuffer = desc;
    G_HdwReadCaps(dev, 0, D3DFMT_X8R8G8B8);
    EXPECT_EQ(g_hdw_caps.screen_x, int(c.w));
    EXPECT_EQ(g_hdw_caps.screen_aspect, c.wide) << c.w << "x" << c.h;
  }
}

TEST_F(Caps, BumpMapFormatChoice) {
  // Each rule makes the fake report the named bump format as unavailable for textures.
  const d3d::FormatRule noV8U8{D3DFMT_V8U8, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE};
  const d3d::FormatRule noL6V5U5{D3DFMT_L6V5U5, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE};
  const d3d::FormatRule noX8L8V8U8{D3DFMT_X8L8V8U8, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE};
  struct Case {
    const char* name;
    bool bump, luminance;
    std::vector<d3d::FormatRule> rules;
    DWORD clearOpCaps;
    D3DFORMAT backBuffer;
    int expected;
  };
  // The rows expect X8L8V8U8 first for a 32-bit back buffer and L6V5U5 first for 15- and 16-bit
  // ones, V8U8 when luminance is off or the preferred format is refused, and 0 when neither bump
  // operation exists.
  const std::vector<Case> cases = {
      {"32-bit, all", true, true, {}, 0, D3DFMT_X8R8G8B8, D3DFMT_X8L8V8U8},
      {"16-bit, all", true, true, {}, 0, D3DFMT_R5G6B5, D3DFMT_L6V5U5},
      {"15-bit, all", true, true, {}, 0, D3DFMT_X1R5G5B5, D3DFMT_L6V5U5},
      {"32-bit, no luminance", true, false, {}, 0, D3DFMT_X8R8G8B8, D3DFMT_V8U8},
      {"16-bit, no luminance", true, false, {}, 0, D3DFMT_A1R5G5B5, D3DFMT_V8U8},
      {"32-bit, luminance only", false, true, {}, 0, D3DFMT_X8R8G8B8, D3DFMT_X8L8V8U8},
      {"32-bit, no X8L8V8U8", true, true, {noX8L8V8U8}, 0, D3DFMT_X8R8G8B8, D3DFMT_V8U8},
      {"32-bit, only L6V5U5", true, true, {noX8L8V8U8, noV8U8}, 0, D3DFMT_X8R8G8B8, D3DFMT_L6V5U5},
      {"16-bit, no L6V5U5", true, true, {noL6V5U5}, 0, D3DFMT_R5G6B5, D3DFMT_V8U8},
      {"16-bit, only X8L8V8U8", true, true, {noL6V5U5, noV8U8}, 0, D3DFMT_R5G6B5, D3DFMT_X8L8V8U8},
      {"formats without the operation", true, true, {}, D3DTEXOPCAPS_BUMPENVMAPLUMINANCE, D3DFMT_X8R8G8B8,
       D3DFMT_V8U8},
      {"no operation at all", true, true, {}, D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE,
       D3DFMT_R5G6B5, 0},
      {"none", false, false, {}, 0, D3DFMT_X8R8G8B8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d::Profile p = d3d::Profile::Modern();
    p.bumpEnvMap = c.bump;
    p.bumpEnvMapLuminance = c.luminance;
    p.formatRules = c.rules;
    const DWORD clear = c.clearOpCaps;
    // Clears texture-op bits after the profile's caps are built, so the formats stay available
    // while the operation itself is reported missing.
    if (clear) p.adjustCaps = [clear](D3DCAPS9& caps) { caps.TextureOpCaps &= ~clear; };
    Use(p);
    IDirect3DDevice9* dev = Device(Settings(800, 600, true));
    // The back-buffer format passed here, not the device's, is what the cases vary, so the choice
    // follows this argument.
    G_HdwReadCaps(dev, 0, c.backBuffer);
    EXPECT_EQ(g_hdw_caps.bump_format, c.expected);
  }
}

TEST_F(Caps, DisplayModeTrimWalksTheListOfTheDevicesAdapter) {
  IDirect3DDevice9* dev = Device(Settings(800, 600, true));
  // Adapter 0's list before the trim; the expected result keeps exactly the modes at least 640
  // wide and 400 high, whatever their format, in their original order.
  fw_->modes[0] = {{512, 384, 60, D3DFMT_X8R8G8B8}, {640, 400, 60, D3DFMT_X8R8G8B8}, {800, 398, 60, D3DFMT_X8R8G8B8},
                   {640, 480, 60, D3DFMT_X8R8G8B8}, {599, 600, 60, D3DFMT_X8R8G8B8}, {320, 200, 60, D3DFMT_R5G6B5},
                   {800, 600, 60, D3DFMT_R5G6B5}};
  G_HdwReadCaps(dev, 0, D3DFMT_X8R8G8B8);
  std::vector<std::pair<UINT, UINT>> left;
  // Reads the fake's list after the trim, since the trim removes entries through the
  // DisplayModeRemove hook.
  for (const D3DDISPLAYMODE& m : fw_->modes[0]) left.push_back({m.Width, m.Height});
  EXPECT_EQ(left, (std::vector<std::pair<UINT, UINT>>{{640, 400}, {640, 480}, {800, 600}}));
}

TEST_F(Caps, ShadowNeedsAnAutomaticDepthStencilAndTwoSidedStencil) {
  struct Case {
    const char* name;
    bool twoSided, stencilFormats, autoDepth;
    D3DFORMAT frameworkDepth;
    BYTE expected;
  };
  const Case cases[] = {
      {"all there", true, true, true, D3DFMT_D24S8, 1},
      {"no automatic depth-stencil", true, true, false, D3DFMT_D24S8, 0},
      {"one-sided stencil", false, true, true, D3DFMT_D24S8, 0},
      {"depth format the card lacks", true, false, true, D3DFMT_D24S8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d::Profile p = d3d::Profile::Modern();
    p.twoSidedStencil = c.twoSided;
    p.stencil = c.stencilFormats;
    Use(p);
    // The device is made with D24X8, a format with no stencil bits, while the framework record
    // below claims D24S8, so the shadow flag is expected to follow the record.
    IDirect3DDevice9* dev = Device(Settings(800, 600, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8));
    // Edits the record in place after Device stored it, so only these two fields differ between
    // cases.
    fw_->current->pp.EnableAutoDepthStencil = c.autoDepth;
    fw_->current->pp.AutoDepthStencilFormat = c.frameworkDepth;
    G_HdwReadCaps(dev, 0, D3DFMT_X8R8G8B8);
    EXPECT_EQ(g_hdw_caps.hdw_shadow, c.expected);
  }
}

// The stencil the clears and the shadow passes count on is the device's own, whatever the settings
// record asks for: a record that names a stencil the device was not made with claims none, and a
// device with one has it though the record names none.
TEST_F(Caps, StencilPresentFollowsTheDevice) {
  struct Case {
    D3DFORMAT device;
    BOOL recordDepth;
    D3DFORMAT record;
    BYTE present;
  };
  const Case cases[] = {{D3DFMT_D24S8, TRUE, D3DFMT_D24S8, 1},
                        {D3DFMT_D24S8, FALSE, D3DFMT_D24S8, 1},
                        {D3DFMT_D24X8, TRUE, D3DFMT_D24S8, 0},
                        {D3DFMT_D16, TRUE, D3DFMT_D16, 0}};
  for (const Case& c : cases) {
    // Folds both formats into one number so a failing case shows which pair it was.
    SCOPED_TRACE(int(c.device) * 100 + int(c.record));
    IDirect3DDevice9* dev = Device(Settings(800, 600, true, D3DFMT_X8R8G8B8, c.device));
    // The accepted-settings record deliberately differs from the device in size, windowed flag and
    // possibly depth format, so stencil_present must come from the device.
    g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, c.record);
    g_hdw_accepted.pp.EnableAutoDepthStencil = c.recordDepth;
    G_HdwReadCaps(dev, 0, D3DFMT_X8R8G8B8);
    EXPECT_EQ(g_hdw_caps.stencil_present, c.present);
  }
}

TEST_F(Caps, HdrCheckGetsTheDeviceAndItsFormats) {
  IDirect3DDevice9* dev = Device(Settings(800, 600, true, D3DFMT_A8R8G8B8));
  // Removes the HDR hook to show that the read clears both HDR flags rather than keeping the
  // seeded 1s.
  G_HdwFramework().CheckHdrSupport = nullptr;
  g_hdw_caps.hdr_support = g_hdw_caps.hdr_cubemap = 1;
  G_HdwReadCaps(dev, 0, D3DFMT_A8R8G8B8);
  EXPECT_EQ(g_hdw_caps.hdr_support, 0) << "without the check nothing claims HDR";
  EXPECT_EQ(g_hdw_caps.hdr_cubemap, 0);

  D3DFORMAT adapter = D3DFMT_UNKNOWN, backBuffer = D3DFMT_UNKNOWN;
  UINT maxTexture = 0;
  // Records what the read passes in; the hook sets hdr_support itself, so the expectation of 1
  // shows the read keeps what the hook writes.
  G_HdwFramework().CheckHdrSupport = [&](const D3DCAPS9* caps, D3DFORMAT a, D3DFORMAT b) {
    maxTexture = caps->MaxTextureWidth;
    adapter = a;
    backBuffer = b;
    g_hdw_caps.hdr_support = 1;
    return true;
  };
  G_HdwReadCaps(dev, 0, D3DFMT_A8R8G8B8);
  // X8R8G8B8 is the display format that pairs with the A8R8G8B8 back buffer, passed as the adapter
  // format.
  EXPECT_EQ(adapter, D3DFMT_X8R8G8B8);
  EXPECT_EQ(backBuffer, D3DFMT_A8R8G8B8);
  // 4096 is the Modern profile's texture limit, also expected in ReadOverProfiles.
  EXPECT_EQ(maxTexture, 4096u);
  EXPECT_EQ(g_hdw_caps.hdr_support, 1);
}

TEST_F(Caps, NoDeviceChangesNothing) {
  g_hdw_caps.screen_x = 640;
  // A null device returns 0 and leaves the globals untouched, shown by screen_x keeping its seed.
  EXPECT_EQ(G_HdwReadCaps(nullptr, 0, D3DFMT_X8R8G8B8), 0);
  EXPECT_EQ(g_hdw_caps.screen_x, 640);
}

// ---- probe ------------------------------------------------------------------------------------

TEST(HdwProbeRounding, ProcessorSpeed) {
  struct Case {
    DWORD measured, published;
  };
  // Each case pairs a measured clock with the value the rounding is expected to publish; equal
  // pairs show values left as they are, and 0 stays 0.
  for (Case c : {Case{2394, 2400}, Case{1050, 1100}, Case{1000, 1000}, Case{317, 333}, Case{216, 200}, Case{466, 466},
                 Case{450, 450}, Case{290, 300}, Case{133, 133}, Case{190, 190}, Case{197, 200}, Case{166, 166},
                 Case{150, 150}, Case{0, 0}})
    EXPECT_EQ(G_HdwRoundProcessorMHz(c.measured), c.published) << c.measured;
}

TEST(HdwProbeRounding, VideoMemory) {
  struct Case {
    DWORD bytes, rounded;
  };
  // Byte counts and their expected rounding: 120 MB to 128, 10 MB to 16, 17 MB to 32 and exact 16
  // or 64 MB unchanged. Zero stays zero, and 4032 MB plus one byte is expected to give the 32-bit
  // maximum.
  for (Case c : {Case{120 * MB, 128 * MB}, Case{10 * MB, 16 * MB}, Case{48 * MB, 64 * MB}, Case{16 * MB, 16 * MB},
                 Case{17 * MB, 32 * MB}, Case{64 * MB, 64 * MB}, Case{0, 0}, Case{0xFFFFFFFFu, 0xFFFFFFFFu},
                 Case{4032 * MB + 1, 0xFFFFFFFFu}})
    EXPECT_EQ(G_HdwRoundVideoMemory(c.bytes), c.rounded) << c.bytes;
}

// Takes a 64-bit byte count, so 4 GiB and 16 GiB, which do not fit in 32 bits, still convert to
// megabytes.
TEST(HdwProbeRounding, PhysicalMemoryInSixtyFourBits) {
  const uint64_t GB = 1ull << 30;
  EXPECT_EQ(G_HdwMemoryMB(1000ull * MB), 1008u);
  EXPECT_EQ(G_HdwMemoryMB(1024ull * MB), 1024u);
  EXPECT_EQ(G_HdwMemoryMB(4 * GB), 4096u);
  EXPECT_EQ(G_HdwMemoryMB(16 * GB), 16384u);
  EXPECT_EQ(G_HdwMemoryMB(0), 0u);
}

class Probe : public ::testing::Test {
 protected:
  // Two adapters with 120 MB and 48 MB of video memory, 8 GiB of RAM with 3 GiB free and a 2394
  // MHz processor. MachineAndCards expects these as 128 MB, 64 MB, 8192, 3072 and 2400.
  void SetUp() override {
    d3d::Adapter a0 = d3d::Adapter::Standard(0);
    a0.videoMemory = 120 * MB;
    d3d::Adapter a1 = d3d::Adapter::Standard(1);
    a1.videoMemory = 48 * MB;
    d3d::SetAdapters({a0, a1});
    plat::ddraw::UseAdapterCards();
    plat::ddraw::SetAvailable(true);
    // Given in bytes; the probe is expected to report 8192 and 3072 MB.
    plat::SetMemoryStatus(8ull << 30, 3ull << 30);
    plat::SetProcessorMHz(2394);
    fw_ = std::make_unique<FakeFramework>();
  }
  void TearDown() override {
    fw_.reset();
    // Puts the real memory status and processor speed back so later tests do not see the faked
    // machine.
    plat::UseRealMemoryStatus();
    plat::SetProcessorMHz(0);
  }
  std::unique_ptr<FakeFramework> fw_;
  testsupport::LogCapture log_;
};

TEST_F(Probe, MachineAndCards) {
  D3DCAPS9 caps{};
  // Recorded caps naming adapter 1 make the second adapter's card the one in use, which is why
  // video is expected to be 64 MB (48 MB rounded).
  caps.AdapterOrdinal = 1;
  fw_->recordedCaps = caps;
  // Seeded with values the probe must overwrite.
  DWORD cores = 1, total = 0, avail = 0, mhz = 0, video = 0;
  G_HdwCheckVideoCard(&cores, &total, &avail, &mhz, &video);

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(cores, info.dwNumberOfProcessors);
  EXPECT_EQ(total, 8192u);
  EXPECT_EQ(avail, 3072u);
  EXPECT_EQ(mhz, 2400u);
  EXPECT_EQ(video, 64 * MB) << "the card of the adapter in use";

  const hdw_card_table_s& t = G_HdwCards();
  ASSERT_EQ(t.count, 3);  // the primary driver, then one per adapter
  EXPECT_STREQ(t.cards[0].name.c_str(), "display");
  EXPECT_EQ(t.cards[0].guid, GUID{});
  EXPECT_STREQ(t.cards[2].name.c_str(), "\\\\.\\DISPLAY2");
  EXPECT_NE(t.cards[2].guid, GUID{});
  // Entries 0 and 1 both show 128 MB; 120 MB is rounded the same way as in the VideoMemory cases.
  EXPECT_EQ(t.cards[0].video_memory, 128 * MB);
  EXPECT_EQ(t.cards[1].video_memory, 128 * MB);
  EXPECT_EQ(t.cards[2].video_memory, 64 * MB);
  EXPECT_TRUE(log_.Contains("---------------------------------------------Check video card\n"));
  EXPECT_TRUE(log_.Contains("\tCardInUse:\n\t\tname:\\\\.\\DISPLAY2\n"));
  EXPECT_TRUE(log_.Contains("\tGFXCard no.2 videomemory:64MB name:\\\\.\\DISPLAY2 \n"));
  EXPECT_TRUE(log_.Contains("---------------------------------------------Check video card END\n"));

  // A second probe starts the table afresh.
  G_HdwCheckVideoCard(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Still 3 and not 6, so the probe clears the table before filling it.
  EXPECT_EQ(G_HdwCards().count, 3);
}

TEST_F(Probe, SmallestNonZeroTotalAndLastNameMatch) {
  plat::ddraw::Card primary;
  primary.primary = true;
  primary.driverName = "display";
  // The primary card reports a total per capability set; the expectation below rests on 100 MB
  // being the smallest non-zero one.
  primary.totalByCaps = {{0x4200, 0}, {0x10007000, 200 * MB}, {0x10005000, 100 * MB}, {0x10004040, 150 * MB}};
  plat::ddraw::Card a, b, broken;
  a.guid = GUID{1, 0, 0, {}};
  a.driverName = "\\\\.\\display1";  // matched without regard to case
  a.totalVideoMemory = 10 * MB;
  b.guid = GUID{2, 0, 0, {}};
  b.driverName = "\\\\.\\DISPLAY1";
  b.totalVideoMemory = 48 * MB;
  broken.guid = GUID{3, 0, 0, {}};
  broken.driverName = "\\\\.\\DISPLAY1";
  // This card's creation fails, so its entry is expected to hold 0 MB.
  broken.createFails = true;
  plat::ddraw::SetCards({primary, a, b, broken});

  DWORD video = 0;
  G_HdwCheckVideoCard(nullptr, nullptr, nullptr, nullptr, &video);
  const hdw_card_table_s& t = G_HdwCards();
  ASSERT_EQ(t.count, 4);
  EXPECT_EQ(t.cards[0].video_memory, 128 * MB);  // 100 MB, the smallest non-zero total
  EXPECT_EQ(t.cards[1].video_memory, 16 * MB);
  EXPECT_EQ(t.cards[2].video_memory, 64 * MB);
  EXPECT_EQ(t.cards[3].video_memory, 0u);
  EXPECT_EQ(video, 0u) << "the last matching entry wins, even without memory";
}

TEST_F(Probe, TheTableHoldsTenCards) {
  // Twelve cards, two more than the table holds, with the primary first.
  std::vector<plat::ddraw::Card> cards(12);
  cards[0].primary = true;
  for (size_t i = 0; i < cards.size(); ++i) {
    cards[i].driverName = "card" + std::to_string(i);
    cards[i].guid = GUID{DWORD(i), 0, 0, {}};
    cards[i].totalVideoMemory = 32 * MB;
  }
  plat::ddraw::SetCards(cards);
  G_HdwCheckVideoCard(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(G_HdwCards().count, HDW_CARD_MAX);
  // Entry 9 holding card9 shows the table keeps the first ten cards in their given order.
  EXPECT_STREQ(G_HdwCards().cards[9].name.c_str(), "card9");
}

TEST_F(Probe, WithoutDirectDrawOrDirect3D) {
  plat::ddraw::SetAvailable(false);
  fw_->exposeD3D = false;
  // Seeded with 7 to show the probe writes 0 when it finds no card.
  DWORD video = 7;
  G_HdwCheckVideoCard(nullptr, nullptr, nullptr, nullptr, &video);
  EXPECT_EQ(G_HdwCards().count, 0);
  EXPECT_EQ(video, 0u);
  EXPECT_FALSE(log_.Contains("CardInUse"));
  EXPECT_TRUE(log_.Contains("Check video card END"));

  // DirectDraw alone: entry 0 answers.
  plat::ddraw::SetAvailable(true);
  // Direct3D is still hidden (exposeD3D is false), so the 128 MB comes from entry 0, the primary
  // driver.
  G_HdwCheckVideoCard(nullptr, nullptr, nullptr, nullptr, &video);
  EXPECT_EQ(video, 128 * MB);
}

// ---- uc_gfx_caps -------------------------------------------------------------------------------

TEST_F(Probe, PublishedTable) {
  // 317 MHz is expected to be published as 333, matching the ProcessorSpeed case.
  plat::SetProcessorMHz(317);
  g_hdw_caps = hdw_caps_s{};
  g_hdw_caps.screen_x = 1280;
  g_hdw_caps.screen_y = 720;
  g_hdw_caps.screen_aspect = 1;
  // The extra 12345 bytes show that the published megabyte count drops the remainder, giving 200.
  g_hdw_caps.video_memory_texture = 200 * MB + 12345;
  g_hdw_caps.texture_max_x = 4096;
  g_hdw_caps.texture_max_y = 2048;
  g_hdw_caps.texture_dxt1 = 1;
  g_hdw_caps.texture_cube_map = 1;
  g_hdw_caps.texture_cube_map_rendertarget = 1;
  g_hdw_caps.hdw_lights_max = 8;
  g_hdw_caps.hdw_TandL = 1;
  g_hdw_caps.hdw_shadow = 1;
  // Any non-zero hdr_support is expected to appear as 1 in the table.
  g_hdw_caps.hdr_support = 5;
  g_hdw_caps.shader_pixel = 3;
  g_hdw_caps.shader_vertex = 2;
  // bump_format is set but is not among the expected keys; the key count check below shows it
  // stays unpublished.
  g_hdw_caps.bump_format = D3DFMT_V8U8;
  g_hdw_set.no_config_file = 1;

  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  SCR_Gfx_PublishCaps(L);
  // The publisher leaves the Lua stack as it found it.
  EXPECT_EQ(lua_gettop(L), 0);
  lua_getglobal(L, "uc_gfx_caps");
  ASSERT_TRUE(lua_istable(L, -1));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const std::vector<std::pair<const char*, double>> expected = {
      {"sys_memory_max", 8192},
      {"sys_memory_free", 3072},
      {"sys_cpu_speed", 333},
      {"sys_cpu_cores", info.dwNumberOfProcessors},
      {"screen_x", 1280},
      {"screen_y", 720},
      {"screen_aspect", 1},
      {"video_memory_texture", 200},
      {"video_memory_card", 128},
      {"texture_max_x", 4096},
      {"texture_max_y", 2048},
      {"texture_size_shift", 0},
      {"texture_dxt1", 1},
      {"texture_dxt5", 0},
      {"texture_cube_map", 1},
      {"texture_cube_map_rendertarget", 1},
      {"hdw_lights_max", 8},
      {"hdw_TandL", 1},
      {"hdw_shadow", 1},
      {"hdr_support", 1},
      {"hdr_cubemap", 0},
      {"shader_pixel", 3},
      {"shader_vertex", 2},
      {"no_config_file", 1},
  };
  for (const auto& [key, value] : expected) {
    lua_getfield(L, -1, key);
    EXPECT_TRUE(lua_isnumber(L, -1)) << key;
    EXPECT_EQ(lua_tonumber(L, -1), value) << key;
    lua_pop(L, 1);
  }
  // Nothing else is published: the internal fields stay inside.
  int keys = 0;
  // lua_next needs a nil key to start and pops the key it pushed, so popping only the value keeps
  // the walk going.
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    ++keys;
    lua_pop(L, 1);
  }
  EXPECT_EQ(keys, int(expected.size()));
  lua_close(L);
}

}  // namespace
