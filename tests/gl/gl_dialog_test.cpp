// A dialog with one control of every kind, drawn by the OpenGL back end off screen through the
// shared dialog sprite and font, compared with its reference picture.
#include <gtest/gtest.h>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dxut/dxut_gui.h"
#include "picture.h"
#include "platform/win32/windows_lite.h"

namespace {

// Builds one dialog holding a control of each kind, renders it once into the open scene, and
// checks it against the dialog_controls reference picture. The fixture opens a 320x240 device and
// readies the global dialog resource manager before any control is added. The test checks a few
// pixels first: clear colour outside, blended background inside, and where the slider's thumb
// sits.
constexpr UINT kWidth = 320, kHeight = 240;
constexpr D3DCOLOR kClear = 0xFF102030;

class GlDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = device_.Open(kWidth, kHeight);
    ASSERT_NE(dev, nullptr);
    CDXUTDialogResourceManager* m = DXUTGetGlobalDialogResourceManager();
    ASSERT_EQ(m->OnCreateDevice(dev), S_OK);
    ASSERT_EQ(m->OnResetDevice(), S_OK);
  }
  // The dialog is deleted before the global resource manager it draws through. If a test never
  // makes one, dlg stays null and deleting it does nothing.
  void TearDown() override {
    delete dlg;
    DXUTDeleteGlobalDialogResourceManager();
  }

  gltest::Picture Frame() { return gltest::BackBuffer(dev); }

  gltest::OffscreenDevice device_;
  IDirect3DDevice9* dev = nullptr;
  CDXUTDialog* dlg = nullptr;
};

TEST_F(GlDialog, EveryKindOfControlOnScreen) {
  dlg = new CDXUTDialog();
  dlg->SetLocation(10, 10);
  dlg->SetSize(300, 220);
  dlg->SetBackgroundColors(0xC0304060);
  ASSERT_EQ(dlg->AddStatic(1, u"Options", 10, 6, 120, 18), S_OK);
  ASSERT_EQ(dlg->AddButton(2, u"Quit", 10, 30, 90, 26), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(3, u"Sound", 10, 64, 110, 18, true), S_OK);
  // Both radio buttons share group 1, so selecting Hard leaves Easy clear.
  ASSERT_EQ(dlg->AddRadioButton(4, 1, u"Easy", 10, 88, 110, 18, false), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(5, 1, u"Hard", 10, 110, 110, 18, true), S_OK);
  CDXUTSlider* slider = nullptr;
  // The slider runs from 0 to 100 with value 70 and is 120 pixels wide, which puts its thumb 84
  // pixels along the track.
  ASSERT_EQ(dlg->AddSlider(6, 10, 136, 120, 20, 0, 100, 70, false, &slider), S_OK);
  ASSERT_EQ(dlg->AddEditBox(7, u"Player one", 10, 164, 130, 32), S_OK);
  CDXUTComboBox* combo = nullptr;
  ASSERT_EQ(dlg->AddComboBox(8, 150, 6, 140, 24, 0, false, &combo), S_OK);
  combo->AddItem(u"800 x 600", nullptr);
  combo->AddItem(u"1024 x 768", nullptr);
  // Index 1 is the second item added, 1024 x 768, so the closed combo shows that text.
  combo->SetSelectedByIndex(1);
  CDXUTListBox* list = nullptr;
  ASSERT_EQ(dlg->AddListBox(9, 150, 40, 140, 90, 0, &list), S_OK);
  for (const char16_t* t : {u"Red", u"Green", u"Blue", u"Cyan", u"Magenta", u"Yellow"}) list->AddItem(t, nullptr);
  list->SelectItem(1);
  ASSERT_EQ(dlg->AddIMEEditBox(10, u"IME", 150, 140, 140, 32), S_OK);
  CDXUTButton* off = nullptr;
  ASSERT_EQ(dlg->AddButton(11, u"Off", 150, 182, 60, 26, 0, false, &off), S_OK);
  off->SetEnabled(false);
  CDXUTStatic* hidden = nullptr;
  ASSERT_EQ(dlg->AddStatic(12, u"HIDDEN", 220, 186, 60, 18, false, &hidden), S_OK);
  hidden->SetVisible(false);

  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.f, 0);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // OnRender takes an elapsed time in seconds. The BeginScene before it must succeed for the draw
  // to land.
  ASSERT_EQ(dlg->OnRender(10.0f), S_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const gltest::Picture p = Frame();
  // Outside the dialog the clear colour stays; inside, the background is blended over it.
  EXPECT_EQ(p.At(5, 5) & 0xFFFFFF, kClear & 0xFFFFFF);
  // The dialog covers pixels 10 to 310 across and 10 to 230 down. So (5, 5) lies outside it and
  // (20, 225) inside it.
  EXPECT_NE(p.At(20, 225) & 0xFFFFFF, kClear & 0xFFFFFF);
  // The slider's thumb sits at 70 % of its track.
  const uint32_t thumb = p.At(10 + 10 + 84, 10 + 146);
  // The slider starts at 10 + 10 across and 10 + 136 down and is 20 high, so row 156 is its
  // middle. Pixel 104 is the thumb, and 20 pixels into the track is compared against it.
  EXPECT_NE(thumb & 0xFFFFFF, p.At(10 + 10 + 20, 10 + 146) & 0xFFFFFF);
  const std::string diff = gltest::CompareWithReference("dialog_controls", p);
  EXPECT_TRUE(diff.empty()) << diff;
}

}  // namespace
