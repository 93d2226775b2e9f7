// Dialogs drawn through the shared sprite and fonts on the headless device: which texts reach the
// font where and in which colour, what hidden and disabled controls draw, the edit box's clipping,
// and the dialog resources through device loss, deletion and the framework's own device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/s_file.h"
#include "framework/dxut_engine.h"
#include "platform/d3dx9/d3dx9_config.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_state.h"
#include "fixture.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "support/bmf_writer.h"
#include "support/d3d_params.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

using dxuttest::DrawingDialogTest;

// The texts the fonts drew (not measured), in order.
std::vector<plat::d3dx::TextDraw> Drawn() {
  std::vector<plat::d3dx::TextDraw> out;
  for (const auto& d : plat::d3dx::TextDraws())
    if (!d.measureOnly) out.push_back(d);
  return out;
}

std::vector<std::string> DrawnTexts() {
  std::vector<std::string> out;
  for (const auto& d : Drawn()) out.push_back(d.text);
  return out;
}

const plat::d3dx::TextDraw* Find(const std::string& text) {
  static std::vector<plat::d3dx::TextDraw> kept;
  kept = Drawn();
  for (const auto& d : kept)
    if (d.text == text) return &d;
  return nullptr;
}

TEST_F(DrawingDialogTest, EveryKindOfControlDrawsItsTextThroughTheSharedSprite) {
  dlg->SetLocation(20, 30);
  ASSERT_EQ(dlg->AddStatic(1, u"Label", 10, 10, 100, 20), S_OK);
  ASSERT_EQ(dlg->AddButton(2, u"Press", 10, 40, 100, 30), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(3, u"Tick", 10, 80, 100, 20), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(4, 1, u"Pick", 10, 110, 100, 20), S_OK);
  CDXUTComboBox* combo = nullptr;
  ASSERT_EQ(dlg->AddComboBox(5, 150, 10, 120, 24, 0, false, &combo), S_OK);
  combo->AddItem(u"first", nullptr);
  combo->AddItem(u"second", nullptr);
  combo->SetSelectedByIndex(1);
  ASSERT_EQ(dlg->AddSlider(6, 150, 50, 120, 20), S_OK);
  ASSERT_EQ(dlg->AddEditBox(7, u"typed", 150, 80, 120, 30), S_OK);
  ASSERT_EQ(dlg->AddIMEEditBox(8, u"ime", 150, 120, 120, 30), S_OK);
  CDXUTListBox* list = nullptr;
  ASSERT_EQ(dlg->AddListBox(9, 10, 140, 120, 60, 0, &list), S_OK);
  for (const char16_t* t : {u"one", u"two", u"three", u"four", u"five"}) list->AddItem(t, nullptr);
  list->SelectItem(1);
  Render();
  // Every text in drawing order; the list shows the rows that fit (60 - 2 x 6 border = 48: three).
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"Label", "Press", "Tick", "Pick", "second", "typed", "ime", "En",
                                                    "one", "two", "three"}));
  for (const auto& d : Drawn()) EXPECT_TRUE(d.throughSprite) << d.text;
  // At the dialog's location plus the control's; the format of the element.
  const auto* label = Find("Label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->rect.left, 30);
  EXPECT_EQ(label->rect.top, 40);
  EXPECT_EQ(label->format, DWORD(DT_LEFT | DT_VCENTER));
  EXPECT_EQ(Find("Press")->format, DWORD(DT_CENTER | DT_VCENTER));
  // The check box's label stands right of its box (1.25 box widths).
  EXPECT_EQ(Find("Tick")->rect.left, 20 + 10 + 25);
  // The selected list row in the selection element's colour, the others in the main one's.
  EXPECT_EQ(Find("two")->color, dlg->GetDefaultElement(DXUT_CONTROL_LISTBOX, 1)->FontColor.States[DXUT_STATE_NORMAL]);
}

TEST_F(DrawingDialogTest, HiddenControlsDrawNothingAndDisabledOnesDrawInTheirDisabledColours) {
  CDXUTStatic* hidden = nullptr;
  CDXUTButton* disabled = nullptr;
  ASSERT_EQ(dlg->AddStatic(1, u"hidden", 10, 10, 100, 20, false, &hidden), S_OK);
  ASSERT_EQ(dlg->AddButton(2, u"off", 10, 40, 100, 30, 0, false, &disabled), S_OK);
  ASSERT_EQ(dlg->AddButton(3, u"on", 10, 80, 100, 30), S_OK);
  hidden->SetVisible(false);
  disabled->SetEnabled(false);
  Render();
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"off", "on"}));
  const CDXUTElement* e = dlg->GetDefaultElement(DXUT_CONTROL_BUTTON, 0);
  EXPECT_EQ(Find("off")->color, e->FontColor.States[DXUT_STATE_DISABLED]);
  EXPECT_EQ(Find("on")->color, e->FontColor.States[DXUT_STATE_NORMAL]);
}

TEST_F(DrawingDialogTest, ColoursFadeTowardsTheStateColourOverTime) {
  CDXUTButton* button = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"fade", 10, 10, 100, 30, 0, false, &button), S_OK);
  // A new control starts from its hidden colour (transparent): no time, no text.
  Render(0.0f);
  EXPECT_TRUE(DrawnTexts().empty());
  Render(1.0f / 30.0f);  // the rest shrinks to 0.8 of it per 1/30 s
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].color >> 24, 51u) << "a fifth of the way to opaque";
  Render(10.0f);
  EXPECT_EQ(Drawn().back().color, 0xFFFFFFFFu);
}

TEST_F(DrawingDialogTest, TheEditBoxDrawsOnlyTheWholeCharactersThatFitAndItsSelection) {
  CDXUTEditBox* edit = nullptr;
  ASSERT_EQ(dlg->AddEditBox(3, u"", 10, 10, 100, 30, false, &edit), S_OK);
  edit->SetTextColor(0xFF102030);
  edit->SetSelectedTextColor(0xFFF0E0D0);
  edit->SetText(u"0123456789abcdefghij");
  Render();
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].text, "9abcdefghij");
  EXPECT_EQ(Drawn()[0].color, 0xFF102030u);
  EXPECT_EQ(Drawn()[0].rect.left, edit->GetTextRect().left);
  ASSERT_EQ(Drawn()[0].lines.size(), 1u);
  EXPECT_LE(Drawn()[0].lines[0].x + Drawn()[0].lines[0].width, edit->GetTextRect().right);

  // From the start, the text is cut at the last whole character.
  plat::d3dx::ClearTextDraws();
  edit->SetText(u"0123456789abcdefghij");
  dlg->RequestFocus(edit);
  Press(VK_HOME);
  PressWith(VK_SHIFT, VK_RIGHT);
  PressWith(VK_SHIFT, VK_RIGHT);
  Render();
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"01", "23456789a"}));
  EXPECT_EQ(Drawn()[0].color, 0xFFF0E0D0u) << "the selection in its colour";
  EXPECT_EQ(Drawn()[1].color, 0xFF102030u);
  EXPECT_EQ(Drawn()[1].rect.left, edit->GetTextRect().left + 14);

  // Border and spacing move the text area.
  edit->SetBorderWidth(2);
  edit->SetSpacing(1);
  EXPECT_EQ(edit->GetTextRect().left, 10 + 2 + 1);
  EXPECT_EQ(edit->GetTextRect().right, 110 - 2 - 1);
}

TEST_F(DrawingDialogTest, AnOpenComboBoxDrawsItsListOverTheOtherControls) {
  CDXUTComboBox* combo = nullptr;
  ASSERT_EQ(dlg->AddComboBox(5, 10, 10, 120, 24, 0, false, &combo), S_OK);
  ASSERT_EQ(dlg->AddStatic(6, u"below", 10, 40, 100, 20), S_OK);
  combo->AddItem(u"one", nullptr);
  combo->AddItem(u"two", nullptr);
  Click(20, 20);
  ASSERT_TRUE(combo->IsOpened());
  Render();
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"below", "one", "two", "one"}));
}

TEST_F(DrawingDialogTest, TheResourceManagerComesBackAfterDeletionAndAfterALostDevice) {
  ASSERT_EQ(dlg->AddButton(1, u"again", 10, 10, 100, 30), S_OK);
  ASSERT_EQ(dlg->SetFont(1, u"Big", 28, FW_BOLD), S_OK);
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  ASSERT_EQ(m->GetFontCount(), 2);
  ASSERT_NE(dlg->GetFont(1), nullptr);
  EXPECT_EQ(dlg->GetFontHeight(1), 28);

  // Deleted: nothing to draw with, and nothing of the dialog points into the old caches.
  DXUTDeleteGlobalDialogResourceManager();
  EXPECT_EQ(dlg->GetFont(0), nullptr);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dlg->OnRender(10.0f), E_FAIL);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  // A new manager: the dialog's fonts are made again in it from their descriptions.
  m = DXUTGetGlobalDialogResourceManager();
  ASSERT_EQ(m->OnCreateDevice(dev), S_OK);
  ASSERT_EQ(m->OnResetDevice(), S_OK);
  EXPECT_EQ(m->GetFontCount(), 0);
  plat::d3dx::ClearTextDraws();
  Render();
  EXPECT_EQ(DrawnTexts(), std::vector<std::string>{"again"});
  ASSERT_NE(dlg->GetFont(1), nullptr);
  EXPECT_EQ(m->GetFontCount(), 2);

  // A lost device: the sprite's and fonts' device objects go, so the device can be reset.
  m->OnLostDevice();
  EXPECT_EQ(m->m_pStateBlock, nullptr);
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(400, 300);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(m->OnResetDevice(), S_OK);
  plat::d3dx::ClearTextDraws();
  Render();
  EXPECT_EQ(DrawnTexts(), std::vector<std::string>{"again"});
}

TEST_F(DrawingDialogTest, RenderingLeavesTheDeviceStateAsItWas) {
  ASSERT_EQ(dlg->AddButton(1, u"state", 10, 10, 100, 30), S_OK);
  dlg->SetBackgroundColors(0x80FF0000);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  Render();
  DWORD z = 0, blend = 1, cull = 0;
  dev->GetRenderState(D3DRS_ZENABLE, &z);
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  dev->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(z, DWORD(TRUE));
  EXPECT_EQ(blend, DWORD(FALSE));
  EXPECT_EQ(cull, DWORD(D3DCULL_CW));
}

// The skin texture goes through the engine's texture loader: found through the file search list,
// or its failure code as the loader gave it.
TEST_F(DrawingDialogTest, DialogTexturesLoadThroughTheEnginesLoader) {
  testsupport::TempDir dir;
  dir.Write("skin.png", testsupport::WritePng(8, 4, std::vector<uint32_t>(32, 0xFFFFFFFF)));
  ASSERT_TRUE(FileSearch().AddPath(plat::W(dir.Path()).c_str()));
  g_d3d_device = dev;
  g_gfx_detail = gfx_detail_s{};
  g_hdw_caps.texture_max_x = g_hdw_caps.texture_max_y = 4096;

  EXPECT_EQ(dlg->SetTexture(1, u""), S_OK);
  ASSERT_NE(dlg->GetTexture(1), nullptr);
  EXPECT_EQ(dlg->GetTexture(1)->pTexture, nullptr);
  EXPECT_FALSE(dlg->HasTexture(1));

  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  const int missing = m->AddTexture(u"nothing_here");
  EXPECT_EQ(m->GetTextureNode(missing)->pTexture, nullptr);
  EXPECT_EQ(DXUTDlgCreateTexture(UINT(missing)), TEX_E_NOTFOUND);
  EXPECT_EQ(dlg->SetTexture(2, u"nothing_here"), E_FAIL);

  EXPECT_EQ(dlg->SetTexture(3, u"skin"), S_OK);
  const DXUTTextureNode* skin = dlg->GetTexture(3);
  ASSERT_NE(skin->pTexture, nullptr);
  EXPECT_EQ(skin->dwWidth, 8u);
  EXPECT_EQ(skin->dwHeight, 4u);
  EXPECT_TRUE(dlg->HasTexture(3));

  DXUTDeleteGlobalDialogResourceManager();  // releases the textures before the device goes
  g_d3d_device = nullptr;
  FileSearch().RemovePath(plat::W(dir.Path()).c_str());
}

// The framework hands its device events to the dialog resources: a reset finds the sprite's
// default-pool buffer released, and the shutdown releases everything.
TEST(DialogResourcesOnTheFramework, FollowTheFrameworksDevice) {
  plat::ClockSetManual(true, 10.0);
  plat::d3d::ResetConfiguration();
  ASSERT_EQ(DXUTInit(false, true, false), S_OK);
  ASSERT_EQ(DXUTCreateWindow(u"dialog resources", nullptr, nullptr, nullptr, 0, 0), S_OK);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 320, 240), S_OK);
  // Made while the device is up: ready at once.
  CDXUTDialogResourceManager* m = DXUTGetGlobalDialogResourceManager();
  EXPECT_EQ(m->GetD3DDevice(), DXUTGetD3DDevice());
  EXPECT_NE(m->m_pSprite, nullptr);
  EXPECT_NE(m->m_pStateBlock, nullptr);
  CDXUTDialog dialog;
  ASSERT_NE(dialog.GetFont(0), nullptr);
  EXPECT_NE(dialog.GetFont(0)->pFont, nullptr);
  EXPECT_EQ(DXUTReset3DEnvironment(), S_OK);
  EXPECT_NE(m->m_pStateBlock, nullptr);
  DXUTShutdown();
  EXPECT_EQ(m->GetD3DDevice(), nullptr);
  EXPECT_EQ(m->m_pSprite, nullptr);
  EXPECT_EQ(dialog.GetFont(0)->pFont, nullptr);
  EXPECT_EQ(plat::d3dx::LiveSprites(), 0u);
  EXPECT_EQ(plat::d3dx::LiveFonts(), 0u);
  DXUTDeleteGlobalDialogResourceManager();
}

HRESULT MakeDialogResources(IDirect3DDevice9*, const D3DSURFACE_DESC*) {
  return DXUTGetGlobalDialogResourceManager()->m_pSprite ? S_OK : E_FAIL;
}

// Made inside the device-created callback (a script building its first dialog there): the
// resources are ready at once and still go at the loss before a reset.
TEST(DialogResourcesOnTheFramework, MadeInsideADeviceCallback) {
  plat::ClockSetManual(true, 10.0);
  plat::d3d::ResetConfiguration();
  ASSERT_EQ(DXUTInit(false, true, false), S_OK);
  DXUTSetCallbackDeviceCreated(MakeDialogResources);
  ASSERT_EQ(DXUTCreateWindow(u"dialog resources", nullptr, nullptr, nullptr, 0, 0), S_OK);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 320, 240), S_OK);
  CDXUTDialogResourceManager* m = DXUTFindGlobalDialogResourceManager();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->m_pStateBlock, nullptr);
  EXPECT_EQ(DXUTReset3DEnvironment(), S_OK);
  EXPECT_EQ(DXUTReset3DEnvironment(), S_OK);
  DXUTShutdown();
  EXPECT_EQ(plat::d3dx::LiveSprites(), 0u);
  DXUTDeleteGlobalDialogResourceManager();
}

}  // namespace

namespace {

TEST_F(DrawingDialogTest, AnElementNamingAFontSlotNeverSetDrawsWithSlotZero) {
  CDXUTElement title = *dlg->GetDefaultElement(DXUT_CONTROL_STATIC, 0);
  title.iFont = 1;
  title.dwTextFormat = DT_BOTTOM;
  ASSERT_EQ(dlg->SetDefaultElement(DXUT_CONTROL_STATIC, 0, &title), S_OK);
  ASSERT_EQ(dlg->AddStatic(1, u"Title", 10, 10, 200, 40), S_OK);
  Render();
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].text, "Title");
  EXPECT_EQ(Drawn()[0].format, DWORD(DT_BOTTOM));
  // Once the slot is set, its own font draws.
  ASSERT_EQ(dlg->SetFont(1, u"Title font", 24, FW_BOLD), S_OK);
  EXPECT_EQ(dlg->GetFontHeight(1), 24);
}

}  // namespace
