// The video-settings dialog: its layout, its items and the settings it writes, opened by a script
// through the dialog container.
#include <lua.hpp>

#include <string>

#include "platform/dxut/dxut_enum.h"
#include "platform/dxut/dxut_gui.h"
#include "base/engine_host.h"
#include "base/message_table.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_videoSettingsDlg.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "platform/win32/windows_lite.h"

namespace {

using guitest::GuiTest;

// Fixture that saves the global back-buffer description and both advanced-video flags before each
// test and restores them afterwards, so the sizes and switch a test forces through Make do not
// carry into the next test.
class VideoDialog : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = g_backbuffer_desc;
    flags_[0] = g_app_flags.advanced_video[0];
    flags_[1] = g_app_flags.advanced_video[1];
    // Seeds the accepted settings from the framework's current device settings, so every test
    // starts with accepted settings equal to the device's.
    g_hdw_accepted = DXUTGetDeviceSettings();
    G_HdwSetCurrentSettingsPtr(nullptr);
  }
  void TearDown() override {
    g_backbuffer_desc = saved_;
    g_app_flags.advanced_video[0] = flags_[0];
    g_app_flags.advanced_video[1] = flags_[1];
    // Clears every entry Texts fills (15 to 64), so a test that never calls Texts sees empty
    // entries; the first half of ItemsTakeTheirTextsFromTheMessageTable depends on that.
    for (int i = 15; i <= 64; ++i) GetMessageTable().Set(i, nullptr);
    G_HdwSetCurrentSettingsPtr(nullptr);
    GuiTest::TearDown();
  }
  // A dialog laid out for a back buffer of w x h with the advanced-video switch or without.
  static G_CVideoSettingsDlg* Make(UINT w, UINT h, bool advanced) {
    g_backbuffer_desc.Width = w;
    g_backbuffer_desc.Height = h;
    // Both elements of the advanced-video flag get the same value; the dialog is built after they
    // are set, because its constructor reads them for the layout.
    g_app_flags.advanced_video[0] = g_app_flags.advanced_video[1] = advanced ? 1 : 0;
    // The caller owns the returned dialog and must delete it.
    return new G_CVideoSettingsDlg();
  }
  // Fills entries 15 to 64 with "m" plus the two-digit index, so an item's text shows which entry
  // it came from: entry 58 becomes u"m58".
  static void Texts() {
    for (int i = 15; i <= 64; ++i) {
      // i / 10 and i % 10 give the tens and units digits; two digits are enough because the
      // highest index is 64.
      std::u16string t = u"m" + std::u16string(1, char16_t(u'0' + i / 10)) + char16_t(u'0' + i % 10);
      GetMessageTable().Set(i, t.c_str());
    }
  }

  D3DSURFACE_DESC saved_{};
  int flags_[2] = {};
};

// Both cases use an 800 x 600 buffer, so only the switch differs: with it the resolution row moves
// up from 100 to 75, the buttons from 450 to 374, and the refresh-rate and windowed controls
// become visible.
TEST_F(VideoDialog, LayoutFollowsTheBackBufferAndTheSwitch) {
  const struct {
    bool advanced;
    int rowY, buttonY;
    bool advancedVisible;
  } cases[] = {{false, 100, 450, false}, {true, 75, 374, true}};
  for (const auto& c : cases) {
    G_CVideoSettingsDlg* d = Make(800, 600, c.advanced);
    CDXUTControl* label = d->GetControl(VSD_RESOLUTION_LABEL);
    CDXUTControl* combo = d->GetControl(VSD_RESOLUTION);
    EXPECT_EQ(label->m_x, 66);
    EXPECT_EQ(label->m_width, 198);
    EXPECT_EQ(combo->m_x, 264);
    EXPECT_EQ(combo->m_width, 330);
    EXPECT_EQ(combo->m_y, c.rowY);
    EXPECT_EQ(combo->m_height, 23);
    CDXUTControl* ok = d->GetControl(VSD_OK);
    CDXUTControl* cancel = d->GetControl(VSD_CANCEL);
    EXPECT_EQ(ok->m_x, 480);
    EXPECT_EQ(cancel->m_x, 80);
    EXPECT_EQ(ok->m_width, 240);
    EXPECT_EQ(ok->m_y, c.buttonY);
    EXPECT_EQ(ok->m_height, 32);
    EXPECT_EQ(cancel->m_height, 30);
    // The refresh-rate row sits 162 below the resolution row in both layouts, at 262 or 237.
    EXPECT_EQ(d->GetControl(VSD_REFRESH_RATE)->m_y, c.rowY + 162);
    EXPECT_EQ(d->GetControl(VSD_REFRESH_RATE)->GetVisible(), c.advancedVisible);
    EXPECT_EQ(d->GetControl(VSD_WINDOWED)->GetVisible(), c.advancedVisible);
    EXPECT_EQ(d->GetControl(VSD_DEVICE_CLIP)->m_x, 420);
    delete d;
  }
}

TEST_F(VideoDialog, ItemsTakeTheirTextsFromTheMessageTable) {
  G_CVideoSettingsDlg* d = Make(640, 480, true);
  // Without a language file the entries are empty: no such items.
  d->AddAdapterFormat(D3DFMT_X8R8G8B8);
  // With empty entries, the adapter format and multisample type add nothing, and only one of the
  // two present intervals yields an item.
  d->AddMultisampleType(D3DMULTISAMPLE_NONE);
  d->AddPresentInterval(D3DPRESENT_INTERVAL_ONE);
  d->AddPresentInterval(D3DPRESENT_INTERVAL_TWO);
  EXPECT_EQ(d->GetComboBox(VSD_ADAPTER_FORMAT)->GetNumItems(), 0u);
  EXPECT_EQ(d->GetComboBox(VSD_MULTISAMPLE_TYPE)->GetNumItems(), 0u);
  EXPECT_EQ(d->GetComboBox(VSD_PRESENT_INTERVAL)->GetNumItems(), 1u);
  Texts();
  d->AddAdapterFormat(D3DFMT_X8R8G8B8);
  // A format already listed is not added a second time.
  d->AddAdapterFormat(D3DFMT_X8R8G8B8);  // once only
  d->AddAdapterFormat(D3DFMT_D16);       // not an adapter format: no item
  d->AddResolution(1024, 768);
  // Rate 0 takes its text from entry 33, while other rates are formatted as a number followed by "
  // Hz".
  d->AddRefreshRate(0);
  d->AddRefreshRate(60);
  d->AddMultisampleType(D3DMULTISAMPLE_TYPE(20));
  d->AddVertexProcessingType(D3DCREATE_PUREDEVICE);
  CDXUTComboBox* format = d->GetComboBox(VSD_ADAPTER_FORMAT);
  ASSERT_EQ(format->GetNumItems(), 1u);
  EXPECT_EQ(std::u16string(format->GetItem(0)->strText), u"m58");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(format->GetItem(0)->pData), uintptr_t(D3DFMT_X8R8G8B8));
  CDXUTComboBox* res = d->GetComboBox(VSD_RESOLUTION);
  EXPECT_EQ(std::u16string(res->GetItem(0)->strText), u"1024 x 768");
  // Resolution data packs the width into the low 16 bits and the height into the high 16 bits:
  // 1024 | (768 << 16) is 0x03000400.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(res->GetItem(0)->pData), uintptr_t(1024 | (768 << 16)));
  CDXUTComboBox* rate = d->GetComboBox(VSD_REFRESH_RATE);
  EXPECT_EQ(std::u16string(rate->GetItem(0)->strText), u"m33");
  EXPECT_EQ(std::u16string(rate->GetItem(1)->strText), u"60 Hz");
  EXPECT_EQ(std::u16string(d->GetComboBox(VSD_MULTISAMPLE_TYPE)->GetItem(0)->strText), u"m51");
  EXPECT_EQ(std::u16string(d->GetComboBox(VSD_VERTEX_PROCESSING)->GetItem(0)->strText), u"Pure");
  delete d;
}

TEST_F(VideoDialog, RefreshLoadsTheSettingsAndTheChainFillsTheCombos) {
  Texts();
  G_CVideoSettingsDlg* d = Make(640, 480, true);
  DXUTDeviceSettings s = DXUTGetDeviceSettings();
  // Refresh with the device's own settings succeeds, fills the adapter and back-buffer format
  // combos, and copies the settings into g_hdw_working.
  ASSERT_EQ(d->Refresh(&s), S_OK);
  EXPECT_TRUE(d->IsWindowed());
  EXPECT_GT(d->GetComboBox(VSD_ADAPTER)->GetNumItems(), 0u);
  EXPECT_GT(d->GetComboBox(VSD_BACK_BUFFER_FORMAT)->GetNumItems(), 0u);
  EXPECT_EQ(g_hdw_working.pp.BackBufferFormat, s.pp.BackBufferFormat);
  // Settings the enumeration cannot match are refused.
  DXUTDeviceSettings bad = s;
  // The enumeration has no entry for this adapter format, so Refresh returns E_INVALIDARG.
  bad.AdapterFormat = D3DFMT_A16B16G16R16;
  EXPECT_EQ(d->Refresh(&bad), E_INVALIDARG);
  delete d;
}

TEST_F(VideoDialog, ConfirmingWritesTheAcceptedSettings) {
  Texts();
  G_CVideoSettingsDlg* d = Make(640, 480, true);
  DXUTDeviceSettings s = DXUTGetDeviceSettings();
  ASSERT_EQ(d->Refresh(&s), S_OK);
  // Each working value is changed before OK, so the checks below show what confirming in windowed
  // mode overrides: the refresh rate becomes 0, the size comes from the dialog's windowed size,
  // and the lockable flag is dropped while device clip is kept.
  g_hdw_working.pp.FullScreen_RefreshRateInHz = 75;
  g_hdw_working.pp.BackBufferWidth = 1;
  g_hdw_working.pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  g_hdw_working.pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DEVICECLIP;
  d->OnEvent(EVENT_BUTTON_CLICKED, VSD_OK, d->GetControl(VSD_OK));
  EXPECT_EQ(g_hdw_accepted.pp.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(int(g_hdw_accepted.pp.BackBufferWidth), d->WindowedWidth());
  EXPECT_EQ(int(g_hdw_accepted.pp.BackBufferHeight), d->WindowedHeight());
  EXPECT_EQ(g_hdw_accepted.pp.Flags, DWORD(D3DPRESENTFLAG_DEVICECLIP));

  // "Pure" stores the pure and the hardware flag.
  CDXUTComboBox* vp = d->GetComboBox(VSD_VERTEX_PROCESSING);
  // Selecting Pure and sending the change event stores both the pure-device flag and the hardware
  // vertex-processing flag; the mask keeps only the vertex-processing and pure bits.
  ASSERT_EQ(vp->SetSelectedByData(reinterpret_cast<void*>(uintptr_t(D3DCREATE_PUREDEVICE))), S_OK);
  d->OnEvent(EVENT_COMBOBOX_SELECTION_CHANGED, VSD_VERTEX_PROCESSING, vp);
  EXPECT_EQ(g_hdw_working.BehaviorFlags & 0xF0u, DWORD(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING));
  delete d;
}

TEST_F(VideoDialog, TheResetControlLoadsThePresetAfterClearingTheDetailBlock) {
  Texts();
  G_CVideoSettingsDlg* d = Make(640, 480, true);
  const int savedIndex = g_hdw_preset_index;
  // Each index is clamped to 0..5 before use: 2 stays 2, 99 becomes 5 and -3 becomes 0.
  for (int index : {2, 99, -3}) {
    // All presets are reset and only the clamped one gets the immediate interval, so seeing that
    // interval in g_hdw_working proves which preset was loaded.
    for (DXUTDeviceSettings& p : g_hdw_presets) p = DXUTGetDeviceSettings();
    const int used = index < 0 ? 0 : index > 5 ? 5 : index;
    g_hdw_presets[used].pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    g_hdw_preset_index = index;
    // A non-zero quality lets the test see that the reset clears the detail block.
    g_hdw_set.detail.quality = 3;
    d->OnEvent(EVENT_BUTTON_CLICKED, VSD_RESET_TO_PRESET, nullptr);
    EXPECT_EQ(g_hdw_set.detail.quality, 0) << index;
    EXPECT_EQ(g_hdw_working.pp.PresentationInterval, UINT(D3DPRESENT_INTERVAL_IMMEDIATE)) << index;
  }
  // Restores the global preset index, which the fixture does not save.
  g_hdw_preset_index = savedIndex;
  delete d;
}

TEST_F(VideoDialog, AScriptOpensItAndOkClosesItAfterItsOwnHandlingReturned) {
  Texts();
  // Builds dialog "A" with handler OnGui and a full-window control with ID 50, then opens the
  // video dialog through the reserved name __d3dsettings.
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
    _Gfx.Dlg({kind = 102, ID = 50, Text = W("a"), x = 0, y = 0, width = 640, height = 480})
    _Gfx.Dlg({kind = 1, name = "__d3dsettings", visible = 1})
  )");
  G_CVideoSettingsDlg* v = g_dlgContainer.VideoDialog();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(g_dlgContainer.Count(), 1);  // no entry for it
  // Only the video dialog hears messages now; commands address it.
  Click(5, 5);
  EXPECT_EQ(Num("table.getn(calls)"), 0);
  // Command kind 154 with ID 3 is answered by the video dialog: it returns the number of items in
  // its adapter combo.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 154, ID = 3})"), double(v->GetComboBox(VSD_ADAPTER)->GetNumItems()));
  // A script control with the reserved ID: the dialog resets to the preset.
  CDXUTControl* ok = v->GetControl(VSD_OK);
  const int x = ok->m_x + 5, y = ok->m_y + 5;
  // OK closes the dialog and leaves the current settings pointing at the working set.
  Click(x, y);
  EXPECT_EQ(g_dlgContainer.VideoDialog(), nullptr);
  EXPECT_EQ(G_HdwCurrentSettings(), &g_hdw_working);
  // Cancel points the current settings back at the accepted ones.
  Run("_Gfx.Dlg({kind = 1, name = '__d3dsettings', visible = 1})");
  v = g_dlgContainer.VideoDialog();
  ASSERT_NE(v, nullptr);
  CDXUTControl* cancel = v->GetControl(VSD_CANCEL);
  Click(cancel->m_x + 5, cancel->m_y + 5);
  EXPECT_EQ(g_dlgContainer.VideoDialog(), nullptr);
  EXPECT_EQ(G_HdwCurrentSettings(), &g_hdw_accepted);
  // With the video dialog closed, the same click reaches the script's handler again, and it
  // records exactly one call.
  Click(5, 5);
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:50:c");
}

TEST_F(VideoDialog, ConfirmedSettingsResetTheDeviceWithTheNewResolution) {
  Texts();
  Run("_Gfx.Dlg({kind = 1, name = '__d3dsettings', visible = 1})");
  G_CVideoSettingsDlg* v = g_dlgContainer.VideoDialog();
  ASSERT_NE(v, nullptr);
  // Full screen at 800 x 600: pick it in the dialog as a player would.
  v->SetWindowed(false);
  // SetWindowed alone does not switch the dialog; the radio-button event makes the dialog update
  // its settings.
  v->OnEvent(EVENT_RADIOBUTTON_CHANGED, VSD_FULLSCREEN, v->GetControl(VSD_FULLSCREEN));
  CDXUTComboBox* res = v->GetComboBox(VSD_RESOLUTION);
  // Width and height are packed the same way as in AddResolution: 800 | (600 << 16).
  ASSERT_EQ(res->SetSelectedByData(reinterpret_cast<void*>(uintptr_t(800 | (600 << 16)))), S_OK);
  v->OnEvent(EVENT_COMBOBOX_SELECTION_CHANGED, VSD_RESOLUTION, res);
  CDXUTControl* ok = v->GetControl(VSD_OK);
  Click(ok->m_x + 5, ok->m_y + 5);
  ASSERT_EQ(g_dlgContainer.VideoDialog(), nullptr);
  EXPECT_EQ(g_hdw_accepted.pp.BackBufferWidth, 800u);
  Mark();
  // After the kind-13 command, the device is full screen at 800 x 600, and the journal records the
  // reset callback.
  Run("_Gfx.Dlg({kind = 13})");
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 800u);
  EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 600u);
  EXPECT_FALSE(DXUTIsWindowed());
  EXPECT_FALSE(Journal({"cb:OnResetDevice"}).empty());
}

}  // namespace
