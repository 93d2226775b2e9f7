// The quality ladder and the settings checks, over the headless Direct3D machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "platform/d3d9/config.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/hdw_fake_framework.h"
#include "support/log_capture.h"
#include "platform/win32/winuser.h"

namespace {

namespace d3d = plat::d3d;
using hdwtest::FakeFramework;
using hdwtest::Settings;

// One adapter with a desktop of w x h, the standard modes plus the ladder's small sizes and the
// desktop size itself.
void Machine(int w, int h, const d3d::Profile& profile = d3d::Profile::Modern()) {
  // Each call rebuilds the machine from nothing, so a case in a loop sees only the adapter set
  // below and never the one an earlier case left.
  d3d::ResetConfiguration();
  d3d::Adapter a = d3d::Adapter::Standard(0);
  a.desktop = {UINT(w), UINT(h), 60, D3DFMT_X8R8G8B8};
  a.modes = d3d::StandardModes(1920, 1200);
  // Each extra size is added in both the 32-bit and the 16-bit format, so the 16-bit low preset
  // and the 32-bit presets both find a mode. Adding the desktop size lets a shape outside the
  // standard list, such as a 1080x1920 portrait desktop, still match its own top presets.
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (auto [mw, mh] : {std::pair{640u, 400u}, {848u, 480u}, {UINT(w), UINT(h)}}) a.modes.push_back({mw, mh, 60, f});
  a.profile = profile;
  d3d::SetAdapters({a});
  // The platform is given the same desktop size as the adapter; the ladder's aspect factor is
  // checked against w / h.
  plat::SetDesktopSize(w, h);
}

// A modern card with 8-bit stencil turned off. Its name shows up in SCOPED_TRACE. With it, the
// ladder stops before the stencil step and turning the stencil on fails.
d3d::Profile NoStencil() {
  d3d::Profile p = d3d::Profile::Modern();
  p.name = "nostencil";
  p.stencil = false;
  return p;
}

class Ladder : public ::testing::Test {
 protected:
  // The 1920x1080 desktop is what the log line expected in RequestsAccumulateFromStepToStep
  // assumes.
  void SetUp() override {
    Machine(1920, 1080);
    Restart();
  }
  // A fresh framework over the machine as configured now, running a windowed device.
  void Restart() {
    // The old framework is destroyed before the new one is made, so two never exist at once.
    fw_.reset();
    fw_ = std::make_unique<FakeFramework>();
    // The running device is windowed 800x600 with D16. The ladder takes the adapter format of its
    // requests from these current settings.
    fw_->current = Settings(800, 600, true, D3DFMT_X8R8G8B8, D3DFMT_D16);
    // Every global the ladder reads or writes is reset here, so nothing carries over between
    // cases. no_config_file = 1 makes the ladder run as if no settings file was found.
    g_hdw_set = hdw_set_s{};
    g_hdw_set.no_config_file = 1;
    g_hdw_accepted = DXUTDeviceSettings{};
    g_hdw_preset_index = 0;
    for (auto& p : g_hdw_presets) p = DXUTDeviceSettings{};
  }
  FakeFramework& fw() { return *fw_; }

  std::unique_ptr<FakeFramework> fw_;
  testsupport::LogCapture log_;
};

// Worked cases. A 5:4 desktop of 1280x1024 gets a 640x480 low and an 800x600 mid. A 16:10 desktop
// of 1440x900 gets 640x400 for both. Both 16:9 and 9:16 get 848x480. At 800x600 low and mid are
// both 640x480.
TEST_F(Ladder, SizesFollowTheShapeOfTheDesktop) {
  struct Case {
    int w, h;
    UINT lowX, lowY, midX, midY;
    const char* line;
  };
  const Case cases[] = {
      {800, 600, 640, 480, 640, 480, "screen::max(800,600)::mid(640,480)::min(640,480)"},
      {1280, 1024, 640, 480, 800, 600, "screen::max(1280,1024)::mid(800,600)::min(640,480)"},
      {1440, 900, 640, 400, 640, 400, "screen::max(1440,900)::mid(640,400)::min(640,400)"},
      {1920, 1080, 848, 480, 848, 480, "screen::max(1920,1080)::mid(848,480)::min(848,480)"},
      {1080, 1920, 848, 480, 848, 480, "screen::max(1080,1920)::mid(848,480)::min(848,480)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Machine(c.w, c.h);
    Restart();
    log_.Mark();
    // Six presets are built from exactly one framework search each, so calls and presets line up
    // index by index.
    ASSERT_EQ(G_HdwBuildPresets(), 6);
    ASSERT_EQ(fw().calls.size(), 6u);
    // The size layout is: preset 0 low, presets 1 to 3 mid, presets 4 and 5 the full desktop.
    const UINT sizes[6][2] = {{c.lowX, c.lowY}, {c.midX, c.midY}, {c.midX, c.midY},
                              {c.midX, c.midY}, {UINT(c.w), UINT(c.h)}, {UINT(c.w), UINT(c.h)}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(fw().calls[size_t(i)].in.pp.BackBufferWidth, sizes[i][0]) << i;
      EXPECT_EQ(fw().calls[size_t(i)].in.pp.BackBufferHeight, sizes[i][1]) << i;
      EXPECT_EQ(g_hdw_presets[i].pp.BackBufferWidth, sizes[i][0]) << i;
      EXPECT_EQ(g_hdw_presets[i].pp.BackBufferHeight, sizes[i][1]) << i;
    }
    EXPECT_TRUE(log_.Contains(c.line));
    // For example 1920 / 1080 gives about 1.778, and the portrait 1080x1920 gives 0.5625; the
    // desktop's orientation is not normalised.
    EXPECT_FLOAT_EQ(g_hdw_caps.aspect_mul, float(c.w) / float(c.h));
  }
}

// SetUp's 1920x1080 desktop is used here. Each step keeps what the step before asked for and adds
// one demand: 32-bit colour with D24X8, then preserved hardware vertex processing, then a
// preserved D24S8 stencil.
TEST_F(Ladder, RequestsAccumulateFromStepToStep) {
  ASSERT_EQ(G_HdwBuildPresets(), 6);
  ASSERT_EQ(fw().calls.size(), 6u);
  struct Step {
    DWORD behavior;
    D3DFORMAT backBuffer, depth;
    DXUTMatchType vertexProcessing, stencil;
  };
  // C lets the framework pick the nearest valid value. P makes the request fail unless that value
  // itself is available.
  const auto C = DXUTMT_CLOSEST_TO_INPUT, P = DXUTMT_PRESERVE_INPUT;
  const Step steps[6] = {
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_R5G6B5, D3DFMT_D16, C, C},
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24X8, C, C},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24X8, P, C},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24X8, P, C},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24S8, P, P},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24S8, P, P},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const hdwtest::SearchCall& call = fw().calls[size_t(i)];
    EXPECT_EQ(call.in.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(call.in.BehaviorFlags, steps[i].behavior);
    EXPECT_EQ(call.in.pp.BackBufferFormat, steps[i].backBuffer);
    EXPECT_EQ(call.in.pp.AutoDepthStencilFormat, steps[i].depth);
    // Every request is full screen with immediate presentation, even though the running device is
    // windowed.
    EXPECT_EQ(call.in.pp.Windowed, FALSE);
    EXPECT_EQ(call.in.pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(call.in.AdapterFormat, D3DFMT_X8R8G8B8) << "taken from the framework's current settings";
    EXPECT_EQ(call.match.eDeviceType, P);
    EXPECT_EQ(call.match.eWindowed, P);
    EXPECT_EQ(call.match.eVertexProcessing, steps[i].vertexProcessing);
    EXPECT_EQ(call.match.eStencilFormat, steps[i].stencil);
    EXPECT_EQ(call.match.eResolution, C);
    EXPECT_EQ(call.match.eDepthFormat, C);
    EXPECT_EQ(call.match.ePresentInterval, C);
  }
  // The log lists each preset's size in ladder order, each followed by a comma.
  EXPECT_TRUE(log_.Contains("848x480,848x480,848x480,848x480,1920x1080,1920x1080,\n"));
}

// What the ladder settles on each kind of card, without a settings file: the mid preset (or the
// last one built before it), full screen.
TEST_F(Ladder, PresetsOverCapabilityProfiles) {
  struct Case {
    d3d::Profile profile;
    int presets;
  };
  // The ladder stops at the first step the card refuses. Fixed-function stops at step 2, which
  // preserves hardware vertex processing. Without stencil it stops at step 4, which preserves
  // D24S8.
  const Case cases[] = {{d3d::Profile::Modern(), 6},
                        {d3d::Profile::ShaderModel2(), 6},
                        {d3d::Profile::FixedFunction(), 2},  // no hardware vertex processing
                        {NoStencil(), 4}};                   // no 8-bit stencil
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    Machine(1280, 1024, c.profile);
    Restart();
    if (c.profile.name == "fixed")
      fw().current = Settings(800, 600, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    log_.Mark();
    ASSERT_EQ(G_HdwBuildPresets(), c.presets);

    const DXUTDeviceSettings& p0 = g_hdw_presets[0];
    EXPECT_EQ(p0.pp.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(p0.BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    EXPECT_EQ(p0.pp.BackBufferWidth, 640u);
    EXPECT_EQ(p0.pp.Windowed, FALSE);
    const DXUTDeviceSettings& p1 = g_hdw_presets[1];
    EXPECT_EQ(p1.pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p1.pp.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(p1.pp.BackBufferWidth, 800u);
    // Presets at index 3 and above exist only when at least four were built.
    if (c.presets > 3) {
      EXPECT_EQ(g_hdw_presets[3].BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
      EXPECT_EQ(g_hdw_presets[3].pp.AutoDepthStencilFormat, D3DFMT_D24X8);
    }
    if (c.presets == 6) {
      EXPECT_EQ(g_hdw_presets[5].pp.AutoDepthStencilFormat, D3DFMT_D24S8);
      EXPECT_EQ(g_hdw_presets[5].pp.BackBufferWidth, 1280u);
      EXPECT_EQ(g_hdw_presets[5].pp.BackBufferHeight, 1024u);
    } else {
      // A short ladder logs how many presets it built, for example "LastQuality = 4,".
      EXPECT_TRUE(log_.Contains("LastQuality = " + std::to_string(c.presets) + ","));
    }
    // This is the mid preset, or the last one built if the ladder stopped before it. 6 presets
    // give 3, 4 give 3, 2 give 1.
    const int settled = std::min(3, c.presets - 1);
    EXPECT_EQ(g_hdw_preset_index, settled);
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, g_hdw_presets[settled].pp.BackBufferWidth);
    EXPECT_EQ(g_hdw_accepted.pp.AutoDepthStencilFormat, g_hdw_presets[settled].pp.AutoDepthStencilFormat);
    EXPECT_EQ(g_hdw_accepted.BehaviorFlags, g_hdw_presets[settled].BehaviorFlags);
  }
}

// Stored settings that are valid stay accepted; the stored index is kept inside the presets that
// were built.
TEST_F(Ladder, StoredSettingsStayAndTheStoredIndexIsClamped) {
  struct Case {
    d3d::Profile profile;
    int stored, expected;
  };
  // The stored index is clamped to the presets built. With 6 presets, 9 and 6 give 5 and -3 gives
  // 0. Fixed-function builds 2, so 4 and 2 give 1.
  const Case cases[] = {{d3d::Profile::Modern(), 2, 2},
                        {d3d::Profile::Modern(), 9, 5},
                        {d3d::Profile::Modern(), 6, 5},
                        {d3d::Profile::Modern(), -3, 0},
                        {d3d::Profile::FixedFunction(), 4, 1},
                        {d3d::Profile::FixedFunction(), 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name + " " + std::to_string(c.stored));
    Machine(1280, 1024, c.profile);
    Restart();
    fw().current = Settings(800, 600, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    // With a settings file present, the first search tests the stored settings as they are, before
    // any ladder step.
    g_hdw_set.no_config_file = 0;
    g_hdw_set.preset_index = c.stored;
    g_hdw_set.settings = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    g_hdw_set.settings.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    G_HdwBuildPresets();
    ASSERT_FALSE(fw().calls.empty());
    const DXUTMatchOptions all = hdwtest::AllMatch(DXUTMT_CLOSEST_TO_INPUT);
    // Every match option of the first search, compared in one go, lets the framework move each
    // stored value to the nearest valid one.
    EXPECT_EQ(std::memcmp(&fw().calls[0].match, &all, sizeof all), 0);
    // The accepted settings stay the stored full-screen 1024x768, not any preset.
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, 1024u);
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferHeight, 768u);
    EXPECT_EQ(g_hdw_accepted.pp.Windowed, FALSE);
    EXPECT_EQ(g_hdw_preset_index, c.expected);
  }
}

TEST_F(Ladder, StoredSettingsWithoutAMatchGiveTheMidPreset) {
  g_hdw_set.no_config_file = 0;
  g_hdw_set.preset_index = 5;
  // Only search 0, the check of the stored settings, fails. The ladder after it still builds all
  // six, and the mid preset is taken instead of stored index 5.
  fw().failCalls = {0};
  ASSERT_EQ(G_HdwBuildPresets(), 6);
  EXPECT_EQ(g_hdw_preset_index, 3);
  EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, g_hdw_presets[3].pp.BackBufferWidth);
  EXPECT_EQ(g_hdw_accepted.BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

TEST_F(Ladder, NothingResolvedGivesZero) {
  // With no settings file, search 0 is the low preset. When that fails, nothing is built and the
  // index stays 0.
  fw().failCalls = {0};
  EXPECT_EQ(G_HdwBuildPresets(), 0);
  EXPECT_EQ(g_hdw_preset_index, 0);
  EXPECT_TRUE(log_.Contains("LastQuality = 0,"));

  // Without the framework's search nothing can be resolved either.
  G_HdwFramework().FindValidDeviceSettings = nullptr;
  EXPECT_EQ(G_HdwBuildPresets(), 0);
}

// ---- settings checks --------------------------------------------------------------------------

class SettingsChecks : public Ladder {
 protected:
  // The accepted settings here are full screen 1024x768 with D24S8, on a 1280x1024 desktop.
  void SetUp() override {
    Machine(1280, 1024);
    Restart();
    g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
  }
};

TEST_F(SettingsChecks, StencilSwitch) {
  struct Case {
    const char* name;
    D3DFORMAT depth;
    int shadow;
    bool failSearch;
    bool result;
    int searches;
    const char* line;
    D3DFORMAT depthAfter;
    int liveShadowAfter;
  };
  // A positive shadow value asks for a stencil, and 0 or -1 asks for none. A switch that is not
  // needed makes no search. Turning off asks for D16, turning on asks for D24S8. Only a failed
  // turn-on zeroes the live shadow setting.
  const Case cases[] = {
      {"on, wanted", D3DFMT_D24S8, 2, false, true, 0, "", D3DFMT_D24S8, 7},
      {"on, not wanted", D3DFMT_D24S8, 0, false, true, 1, "STENCIL:TurnOff SUCCESS\n", D3DFMT_D16, 7},
      {"on, cannot turn off", D3DFMT_D24S8, -1, true, false, 1, "eRR:STENCIL:TurnOff FAILED\n", D3DFMT_D24S8, 7},
      {"off, not wanted", D3DFMT_D24X8, 0, false, true, 0, "", D3DFMT_D24X8, 7},
      {"off, wanted", D3DFMT_D24X8, 1, false, true, 1, "STENCIL:TurnOn SUCCESS\n", D3DFMT_D24S8, 7},
      {"off, cannot turn on", D3DFMT_D24X8, 1, true, false, 1, "eRR:STENCIL:TurnOn FAILED\n", D3DFMT_D24X8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, c.depth);
    // Starting at 7 shows whether the switch touched the live setting at all.
    g_gfx_detail.shadow = 7;
    if (c.failSearch) fw().failCalls = {0};
    log_.Mark();
    EXPECT_EQ(G_HdwSetStencil(c.shadow), c.result);
    ASSERT_EQ(int(fw().calls.size()), c.searches);
    EXPECT_EQ(g_hdw_accepted.pp.AutoDepthStencilFormat, c.depthAfter);
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, 1024u);
    EXPECT_EQ(g_gfx_detail.shadow, c.liveShadowAfter);
    // An empty line means the case expects no particular log text.
    if (*c.line) {
      EXPECT_TRUE(log_.Contains(c.line)) << log_.Text();
    }
    if (c.searches) {
      const DXUTMatchOptions& m = fw().calls[0].match;
      EXPECT_EQ(m.eAdapterOrdinal, DXUTMT_PRESERVE_INPUT);
      EXPECT_EQ(m.eResolution, DXUTMT_PRESERVE_INPUT);
      EXPECT_EQ(m.eMultiSample, DXUTMT_PRESERVE_INPUT);
      EXPECT_EQ(m.eBackBufferFormat, DXUTMT_IGNORE_INPUT);
      EXPECT_EQ(m.ePresentInterval, DXUTMT_IGNORE_INPUT);
      // Only cases that search reach here. A starting format other than D24S8 means the switch was
      // turning the stencil on.
      const bool turnOn = c.depth != D3DFMT_D24S8;
      EXPECT_EQ(m.eDepthFormat, turnOn ? DXUTMT_IGNORE_INPUT : DXUTMT_PRESERVE_INPUT);
      EXPECT_EQ(m.eStencilFormat, turnOn ? DXUTMT_PRESERVE_INPUT : DXUTMT_IGNORE_INPUT);
      EXPECT_EQ(fw().calls[0].in.pp.AutoDepthStencilFormat, turnOn ? D3DFMT_D24S8 : D3DFMT_D16);
    }
  }
}

// With no stencil format, turning on fails and drops the live setting to 0. The depth format stays
// as it was.
TEST_F(SettingsChecks, StencilCannotTurnOnWithoutStencilFormats) {
  Machine(1280, 1024, NoStencil());
  Restart();
  g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
  g_gfx_detail.shadow = 2;
  EXPECT_FALSE(G_HdwSetStencil(2));
  EXPECT_EQ(g_gfx_detail.shadow, 0);
  EXPECT_EQ(g_hdw_accepted.pp.AutoDepthStencilFormat, D3DFMT_D24X8);
}

// Shadows on give the device itself a stencil at once (its mode and size kept), and the log
// claims success only once the device has one; when it cannot, the log says why and the setting
// drops to 0, so no volumes are made or drawn.
TEST_F(SettingsChecks, ShadowsOnGiveTheDeviceAStencilOrSayWhyNot) {
  struct Case {
    const char* name;
    std::optional<DXUTDeviceSettings> device;
    bool noStencilFormats, failChange;
    bool result;
    size_t changes;
    int shadowAfter;
    D3DFORMAT deviceDepthAfter;
    const char* line;
  };
  const DXUTDeviceSettings plain = Settings(640, 480, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
  const DXUTDeviceSettings stencil = Settings(640, 480, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
  const Case cases[] = {
      {"no device yet", std::nullopt, false, false, false, 0, 0, D3DFMT_UNKNOWN,
       "eRR:STENCIL:TurnOn FAILED: there is no device yet; no shadow volumes are drawn\n"},
      {"the device has one", stencil, false, false, true, 0, 1, D3DFMT_D24S8, nullptr},
      {"reset with one", plain, false, false, true, 1, 1, D3DFMT_D24S8,
       "STENCIL:TurnOn SUCCESS: the device was reset with a stencil buffer (640x480)\n"},
      {"no stencil formats", plain, true, false, false, 0, 0, D3DFMT_D24X8,
       "eRR:STENCIL:TurnOn FAILED: the device offers no depth format with a stencil; no shadow volumes are drawn\n"},
      {"the reset fails", plain, false, true, false, 1, 0, D3DFMT_D24X8,
       "eRR:STENCIL:TurnOn FAILED: the device could not be reset with a stencil buffer; no shadow volumes are "
       "drawn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(1280, 1024, c.noStencilFormats ? NoStencil() : d3d::Profile::Modern());
    Restart();
    // nullopt stands for no device having been created yet.
    fw().current = c.device;
    // failChanges makes the device reset fail, which yields the "could not be reset" case.
    fw().failChanges = c.failChange;
    // The ladder's settings: full screen at another size, without a stencil.
    g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    g_gfx_detail.shadow = 1;
    log_.Mark();
    EXPECT_EQ(G_HdwSetDeviceStencil(1), c.result);
    EXPECT_EQ(g_gfx_detail.shadow, c.shadowAfter);
    ASSERT_EQ(fw().changes.size(), c.changes);
    // The reset keeps the device's windowed 640x480, not the accepted full-screen 1024x768.
    if (c.changes) {
      EXPECT_EQ(fw().changes[0].pp.Windowed, TRUE);
      EXPECT_EQ(fw().changes[0].pp.BackBufferWidth, 640u);
      EXPECT_EQ(fw().changes[0].pp.BackBufferHeight, 480u);
    }
    if (c.device) {
      EXPECT_EQ(fw().current->pp.AutoDepthStencilFormat, c.deviceDepthAfter);
    }
    // The settings ask for the stencil the device has, so applying them later keeps it.
    EXPECT_EQ(g_hdw_accepted.pp.AutoDepthStencilFormat, c.result ? D3DFMT_D24S8 : D3DFMT_D24X8);
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, 1024u);
    if (c.line) {
      EXPECT_TRUE(log_.Contains(c.line)) << log_.Text();
    } else {
      // A device that already has a stencil changes nothing and logs nothing.
      EXPECT_FALSE(log_.Contains("STENCIL")) << log_.Text();
    }
  }
}

// The settings step keeps the device's mode and size unless a resolution change or the confirmed
// video dialog named a size; a size that changes is logged.
TEST_F(SettingsChecks, ApplyingTheSettingsKeepsTheGamesSizeUnlessOneWasNamed) {
  struct Case {
    const char* name;
    int newWidth, newHeight;  // a resolution change before the step (0: none)
    bool dialog;              // the confirmed dialog names the working settings
    UINT width, height;
    BOOL windowed;
    const char* line;
  };
  const Case cases[] = {
      {"nothing named", 0, 0, false, 640, 480, TRUE, nullptr},
      {"a resolution change", 800, 600, false, 800, 600, FALSE,
       "Device settings applied: the back buffer changes from 640x480 to 800x600\n"},
      {"the confirmed dialog", 0, 0, true, 1024, 768, FALSE,
       "Device settings applied: the back buffer changes from 640x480 to 1024x768\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    fw().current = Settings(640, 480, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    // Building the ladder makes the accepted settings full screen at a size other than the
    // device's 640x480. That difference makes it visible whether the step kept the device's size.
    ASSERT_EQ(G_HdwBuildPresets(), 6);  // the accepted settings: full screen, another size
    ASSERT_NE(g_hdw_accepted.pp.BackBufferWidth, 640u);
    if (c.newWidth) {
      // Shadow -1 leaves the stencil alone; the call returns the number of failed requests, here
      // none.
      ASSERT_EQ(G_HdwChangeResolution(0, c.newWidth, c.newHeight, -1), 0);
    }
    if (c.dialog) {
      g_hdw_working = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
      G_HdwSetCurrentSettingsPtr(&g_hdw_working);
    }
    log_.Mark();
    EXPECT_EQ(G_HdwApplyCurrentSettings(), S_OK);
    // The pointer is cleared so a later case applies the accepted settings again.
    G_HdwSetCurrentSettingsPtr(nullptr);
    // Each apply makes exactly one device change, whichever size wins.
    ASSERT_EQ(fw().changes.size(), 1u);
    EXPECT_EQ(fw().current->pp.BackBufferWidth, c.width);
    EXPECT_EQ(fw().current->pp.BackBufferHeight, c.height);
    EXPECT_EQ(fw().current->pp.Windowed, c.windowed);
    if (c.line) {
      EXPECT_TRUE(log_.Contains(c.line)) << log_.Text();
    } else {
      EXPECT_FALSE(log_.Contains("Device settings applied")) << log_.Text();
    }
  }
}

TEST_F(SettingsChecks, TheSwitchWorksOnTheRecordTheDialogNames) {
  g_hdw_working = Settings(800, 600, false, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
  G_HdwSetCurrentSettingsPtr(&g_hdw_working);
  // With a dialog record named, the switch edits that record instead of the accepted one.
  EXPECT_TRUE(G_HdwSetStencil(1));
  EXPECT_EQ(g_hdw_working.pp.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(g_hdw_accepted.pp.AutoDepthStencilFormat, D3DFMT_D24S8) << "untouched (was already on)";
  G_HdwSetCurrentSettingsPtr(nullptr);
  // With no record named, the current settings are the accepted ones.
  EXPECT_EQ(G_HdwCurrentSettings(), &g_hdw_accepted);
}

TEST_F(SettingsChecks, ResolutionChange) {
  struct Case {
    const char* name;
    int format, width, height, shadow;
    std::vector<int> fail;
    int failures, searches;
    UINT widthAfter;
  };
  // A size is asked for only when width and height are both nonzero, so "only the stencil" with
  // height 600 makes just the stencil search. Shadow 0 turns the D24S8 off, shadow 1 keeps it, -1
  // leaves it. The result counts refused requests. For example, {0, 1} fails both the size and the
  // stencil search and returns 2.
  const Case cases[] = {
      {"nothing asked", 0, 0, 0, -1, {}, 0, 0, 1024},
      {"only the stencil", 0, 0, 600, 0, {}, 0, 1, 1024},
      {"new size", D3DFMT_X8R8G8B8, 800, 600, -1, {}, 0, 1, 800},
      {"new size and stencil kept", D3DFMT_X8R8G8B8, 1280, 1024, 1, {}, 0, 1, 1280},
      {"size refused", D3DFMT_X8R8G8B8, 800, 600, -1, {0}, 1, 1, 1024},
      {"both refused", D3DFMT_X8R8G8B8, 800, 600, 0, {0, 1}, 2, 2, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    g_hdw_accepted = Settings(1024, 768, false, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    fw().failCalls = c.fail;
    log_.Mark();
    EXPECT_EQ(G_HdwChangeResolution(c.format, c.width, c.height, c.shadow), c.failures);
    EXPECT_EQ(int(fw().calls.size()), c.searches);
    EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, c.widthAfter);
    if (c.width && c.height) {
      const DXUTDeviceSettings& in = fw().calls[0].in;
      EXPECT_EQ(in.pp.BackBufferWidth, UINT(c.width));
      EXPECT_EQ(in.pp.BackBufferFormat, D3DFORMAT(c.format));
      // The adapter format comes from the framework's current settings, not from the format asked
      // for.
      EXPECT_EQ(in.AdapterFormat, D3DFMT_X8R8G8B8);
      EXPECT_EQ(in.pp.Windowed, FALSE);
      EXPECT_TRUE(log_.Contains(c.fail.empty() ? "Resolution change OK\n" : "Resolution change FAILED\n"));
    }
  }
}

TEST_F(SettingsChecks, CurrentSettingsCheck) {
  int32_t w = 0, h = 0;
  // On success the accepted size is written out through the two pointers.
  EXPECT_TRUE(G_HdwCheckCurrentSettings(&w, &h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  // A size the adapter has no mode for is not valid as it is; the record is left alone.
  g_hdw_accepted.pp.BackBufferWidth = 1000;
  g_hdw_accepted.pp.BackBufferHeight = 700;
  // The pointers still receive the size even when the check fails.
  EXPECT_FALSE(G_HdwCheckCurrentSettings(&w, &h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, 1000u);
}

TEST_F(SettingsChecks, FullScreenCheck) {
  DXUTDeviceSettings s{};
  s.pp.BackBufferWidth = 1024;
  s.pp.BackBufferHeight = 768;
  s.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // A check that passes fills in full screen, a HAL device and a real adapter format, and keeps
  // the size and the immediate present interval.
  ASSERT_TRUE(G_HdwCheckDeviceSettings(&s));
  EXPECT_EQ(s.pp.BackBufferWidth, 1024u);
  EXPECT_EQ(s.pp.Windowed, FALSE);
  EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_NE(s.AdapterFormat, D3DFMT_UNKNOWN);
  EXPECT_EQ(s.DeviceType, D3DDEVTYPE_HAL);

  DXUTDeviceSettings odd{};
  odd.pp.BackBufferWidth = 1000;
  odd.pp.BackBufferHeight = 700;
  EXPECT_FALSE(G_HdwCheckDeviceSettings(&odd));
  // A size with no mode fails and leaves the adapter format unfilled. A null record also fails.
  EXPECT_EQ(odd.AdapterFormat, D3DFMT_UNKNOWN);
  EXPECT_FALSE(G_HdwCheckDeviceSettings(nullptr));
}

TEST_F(SettingsChecks, StencilShadowCheck) {
  EXPECT_TRUE(G_HdwCheckStencilShadow(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8));
  // An adapter format no display can have fails every check.
  EXPECT_FALSE(G_HdwCheckStencilShadow(D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8));
  // Without the framework's Direct3D object the check cannot run and reports false.
  fw().exposeD3D = false;
  EXPECT_FALSE(G_HdwCheckStencilShadow(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8));

  // A machine whose card has no stencil fails even the format pair that passed above.
  Machine(1280, 1024, NoStencil());
  Restart();
  EXPECT_FALSE(G_HdwCheckStencilShadow(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8));
}

}  // namespace
