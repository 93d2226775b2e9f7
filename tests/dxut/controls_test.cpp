// Dialogs and controls driven by window messages: hit-testing, focus, keys, the events they raise
// and whether the user raised them, selection edges of the list and combo boxes, disabled and
// hidden controls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"

namespace {

using dxuttest::DialogTest;
using dxuttest::Event;
using dxuttest::Events;

using Events_t = std::vector<Event>;

// ---- Buttons and hit-testing ----------------------------------------------------------------------

TEST_F(DialogTest, AClickIsAPressAndAReleaseInsideTheButton) {
  // The button spans x 10 to 110 and y 10 to 40. The cases hold its left and top edges as inside
  // and x = 10 + 100 = 110 as outside. A click counts only when both the press and the release
  // fall inside it.
  ASSERT_EQ(dlg->AddButton(1, u"OK", 10, 10, 100, 30), S_OK);
  struct Case {
    const char* what;
    POINT down, up;
    bool clicked;
  } cases[] = {
      {"inside", {50, 20}, {60, 25}, true},
      {"top-left corner", {10, 10}, {10, 10}, true},
      {"right edge is outside", {110, 20}, {110, 20}, false},
      {"released outside", {50, 20}, {200, 200}, false},
      {"pressed outside, released inside", {200, 200}, {50, 20}, false},
  };
  // Each case starts from an empty event list, so an event left over from an earlier case cannot
  // pass for this one.
  for (const Case& c : cases) {
    Events().clear();
    // The press carries MK_LBUTTON in its key state; the release carries none, as a real button-up
    // does.
    Mouse(WM_LBUTTONDOWN, c.down.x, c.down.y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, c.up.x, c.up.y);
    // One click event for id 1 is expected when the case says clicked, and no event at all
    // otherwise, including a press outside with a release inside.
    EXPECT_EQ(Events(), (c.clicked ? Events_t{{EVENT_BUTTON_CLICKED, 1}} : Events_t{})) << c.what;
  }
}

TEST_F(DialogTest, TheDialogsLocationMovesItsControls) {
  ASSERT_EQ(dlg->AddButton(1, u"OK", 10, 10, 100, 30), S_OK);
  dlg->SetLocation(200, 100);
  // After SetLocation(200, 100), (50, 20) is where the button sat before and now hits nothing.
  // (250, 120) is 50, 20 inside the moved dialog, so it lands on the button at 210..310, 110..140.
  Click(50, 20);
  EXPECT_TRUE(Events().empty());
  Click(250, 120);
  EXPECT_EQ(Events(), (Events_t{{EVENT_BUTTON_CLICKED, 1}}));
}

// The button, check box, slider and edit box are stacked down the dialog. Each of the four clicks
// below hits the middle of one of them: (50, 20), (50, 60), (100, 90) and (50, 125).
TEST_F(DialogTest, DisabledAndHiddenControlsTakeNoInput) {
  CDXUTButton* button = nullptr;
  CDXUTCheckBox* check = nullptr;
  CDXUTSlider* slider = nullptr;
  CDXUTEditBox* edit = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"OK", 10, 10, 100, 30, 'K', false, &button), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(2, u"Check", 10, 50, 100, 20, false, 0, false, &check), S_OK);
  ASSERT_EQ(dlg->AddSlider(3, 10, 80, 100, 20, 0, 100, 50, false, &slider), S_OK);
  ASSERT_EQ(dlg->AddEditBox(4, u"abc", 10, 110, 200, 30, false, &edit), S_OK);
  // The first pass disables all four controls and the second hides them. The end of each pass
  // enables and shows them again, so the hidden pass starts from a state that differs only in
  // visibility.
  for (bool hide : {false, true}) {
    for (CDXUTControl* c : std::vector<CDXUTControl*>{button, check, slider, edit}) {
      if (hide) c->SetVisible(false);
      else c->SetEnabled(false);
    }
    Events().clear();
    Click(50, 20);
    Click(50, 60);
    Click(100, 90);
    Click(50, 125);
    // KeyDown returns whether the dialog handled the key. 'K' is the button's hotkey, so false
    // means the hotkey was not honoured.
    EXPECT_FALSE(KeyDown('K')) << "hotkey";
    Type(u"x");
    // The wheel is turned over the slider, which would otherwise change its value.
    Wheel(100, 90, 1);
    EXPECT_TRUE(Events().empty()) << (hide ? "hidden" : "disabled");
    EXPECT_FALSE(check->GetChecked());
    EXPECT_EQ(slider->GetValue(), 50);
    EXPECT_EQ(std::u16string(edit->GetText()), u"abc");
    // None of the clicks gave the focus to a control.
    EXPECT_EQ(CDXUTDialog::GetFocusControl(), nullptr);
    for (CDXUTControl* c : std::vector<CDXUTControl*>{button, check, slider, edit}) {
      c->SetEnabled(true);
      c->SetVisible(true);
    }
  }
}

// Ids 7 and 8 are both used to show that an id lookup without a type takes the first control of
// the id, while a typed lookup skips controls of other types.
TEST_F(DialogTest, ControlsAreFoundByIdAndTypeAndTheFirstOneWins) {
  ASSERT_EQ(dlg->AddButton(7, u"first", 0, 0, 10, 10), S_OK);
  ASSERT_EQ(dlg->AddStatic(7, u"second", 0, 20, 10, 10), S_OK);
  ASSERT_EQ(dlg->AddIMEEditBox(8, u"ime", 0, 40, 100, 30), S_OK);
  EXPECT_EQ(dlg->GetControl(7)->GetType(), UINT(DXUT_CONTROL_BUTTON));
  // GetStatic(7) passes over the button that is first with id 7 and returns the static added after
  // it.
  EXPECT_EQ(std::u16string(dlg->GetStatic(7)->GetText()), u"second");
  EXPECT_EQ(dlg->GetCheckBox(7), nullptr);
  // The IME edit box is a type of its own.
  EXPECT_EQ(dlg->GetEditBox(8), nullptr);
  ASSERT_NE(dlg->GetIMEEditBox(8), nullptr);
  // There are three controls, so valid indices run from 0 to 2. Index 3 and index -1 both give
  // nullptr rather than an error.
  EXPECT_EQ(dlg->GetNumControls(), 3);
  EXPECT_EQ(dlg->GetControlByIndex(2)->GetID(), 8);
  EXPECT_EQ(dlg->GetControlByIndex(3), nullptr);
  EXPECT_EQ(dlg->GetControlByIndex(-1), nullptr);
}

TEST_F(DialogTest, MouseOverFollowsTheTopmostEnabledControlUnderThePointer) {
  CDXUTButton *a = nullptr, *b = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"A", 10, 10, 100, 30, 0, false, &a), S_OK);
  ASSERT_EQ(dlg->AddButton(2, u"B", 10, 50, 100, 30, 0, false, &b), S_OK);
  // (20, 20) is inside A (y 10..40) only. (20, 60) is inside B (y 50..80) only. (300, 200) is
  // outside both, so the last move leaves no control marked as under the pointer.
  Mouse(WM_MOUSEMOVE, 20, 20);
  EXPECT_TRUE(a->m_bMouseOver);
  EXPECT_FALSE(b->m_bMouseOver);
  Mouse(WM_MOUSEMOVE, 20, 60);
  EXPECT_FALSE(a->m_bMouseOver);
  EXPECT_TRUE(b->m_bMouseOver);
  Mouse(WM_MOUSEMOVE, 300, 200);
  EXPECT_FALSE(b->m_bMouseOver);
}

// ---- Focus and keys -----------------------------------------------------------------------------------

TEST_F(DialogTest, TabAndTheArrowsCycleTheFocusOverControlsThatCanTakeIt) {
  // Tab and the arrow keys move the focus only after keyboard input is switched on; the next test
  // shows the case without it.
  dlg->EnableKeyboardInput(true);
  CDXUTButton* disabled = nullptr;
  ASSERT_EQ(dlg->AddStatic(1, u"label", 0, 0, 50, 20), S_OK);
  ASSERT_EQ(dlg->AddButton(2, u"a", 0, 30, 50, 20), S_OK);
  ASSERT_EQ(dlg->AddButton(3, u"b", 0, 60, 50, 20, 0, false, &disabled), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(4, u"c", 0, 90, 50, 20), S_OK);
  ASSERT_EQ(dlg->AddSlider(5, 0, 120, 50, 20), S_OK);
  // Button 3 is disabled and the static cannot take the focus, so the cycle runs over ids 2, 4 and
  // 5 only.
  disabled->SetEnabled(false);
  // The lambda yields -1 when no control has the focus, so each step compares plain ids.
  const auto focusId = [] { return CDXUTDialog::GetFocusControl() ? CDXUTDialog::GetFocusControl()->GetID() : -1; };
  struct Step {
    UINT vk;
    bool shift;
    int focus;
  } steps[] = {{VK_TAB, false, 2}, {VK_TAB, false, 4}, {VK_TAB, false, 5}, {VK_TAB, false, 2},
               {VK_TAB, true, 5},  {VK_LEFT, false, 5}, {VK_TAB, true, 4}, {VK_DOWN, false, 5}};
  // Trace of the steps: Tab goes 2 → 4 → 5 and wraps to 2. Shift+Tab from 2 wraps back to 5. Left
  // on the slider keeps the focus there. Shift+Tab goes back to 4. Down on the check box moves the
  // focus forward to the slider.
  for (const Step& s : steps) {
    if (s.shift) PressWith(VK_SHIFT, s.vk);
    else Press(s.vk);
    EXPECT_EQ(focusId(), s.focus) << "after key " << s.vk << (s.shift ? " with shift" : "");
  }
}

TEST_F(DialogTest, WithoutKeyboardInputKeysDoNotMoveTheFocus) {
  ASSERT_EQ(dlg->AddButton(2, u"a", 0, 30, 50, 20), S_OK);
  // Press returns false because the dialog did not handle Tab when keyboard input is off.
  EXPECT_FALSE(Press(VK_TAB));
  EXPECT_EQ(CDXUTDialog::GetFocusControl(), nullptr);
}

TEST_F(DialogTest, SpaceClicksTheFocusedButtonAndTogglesTheFocusedCheckBox) {
  dlg->EnableKeyboardInput(true);
  CDXUTCheckBox* check = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"a", 0, 0, 50, 20), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(2, u"c", 0, 30, 50, 20, false, 0, false, &check), S_OK);
  // The first Tab focuses the button (id 1), since nothing has the focus yet. The second Tab moves
  // to the check box, so the two Spaces act on different controls.
  Press(VK_TAB);
  EXPECT_TRUE(Press(VK_SPACE));
  Press(VK_TAB);
  Press(VK_SPACE);
  EXPECT_TRUE(check->GetChecked());
  // The events arrive in the order of the keys: the click first, then the check box change.
  EXPECT_EQ(Events(), (Events_t{{EVENT_BUTTON_CLICKED, 1}, {EVENT_CHECKBOX_CHANGED, 2}}));
}

TEST_F(DialogTest, HotkeysWorkUnlessAnEditBoxHasTheFocus) {
  CDXUTCheckBox* check = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"a", 0, 0, 50, 20, 'Q'), S_OK);
  ASSERT_EQ(dlg->AddCheckBox(2, u"c", 0, 30, 50, 20, false, 'W', false, &check), S_OK);
  ASSERT_EQ(dlg->AddEditBox(3, u"", 0, 60, 200, 30), S_OK);
  // Hotkeys work here without keyboard input switched on and without any control having the focus.
  EXPECT_TRUE(KeyDown('Q'));
  EXPECT_TRUE(KeyDown('W'));
  EXPECT_TRUE(check->GetChecked());
  EXPECT_EQ(Events(), (Events_t{{EVENT_BUTTON_CLICKED, 1}, {EVENT_CHECKBOX_CHANGED, 2}}));
  Events().clear();
  // The edit box spans y 60..90, so (20, 70) is inside it.
  Click(20, 70);  // the edit box takes the focus
  // With the edit box focused, 'Q' no longer clicks the button, and the typed 'q' raises only the
  // edit box's change event.
  KeyDown('Q');
  Char(u'q');
  EXPECT_EQ(Events(), (Events_t{{EVENT_EDITBOX_CHANGE, 3}}));
}

TEST_F(DialogTest, AClickOnNoControlTakesTheFocusAway) {
  ASSERT_EQ(dlg->AddEditBox(3, u"", 0, 60, 200, 30), S_OK);
  Click(20, 70);
  ASSERT_NE(CDXUTDialog::GetFocusControl(), nullptr);
  // (350, 250) lies outside every control, so the click clears the focus instead of moving it.
  Click(350, 250);
  EXPECT_EQ(CDXUTDialog::GetFocusControl(), nullptr);
  // Typing then goes nowhere.
  EXPECT_FALSE(Char(u'x'));
  // Char returned false and the edit box kept its empty text.
  EXPECT_EQ(std::u16string(dlg->GetEditBox(3)->GetText()), u"");
}

TEST_F(DialogTest, TheDefaultControlTakesTheFocusOnRefreshWithKeyboardInput) {
  dlg->EnableKeyboardInput(true);
  ASSERT_EQ(dlg->AddButton(1, u"a", 0, 0, 50, 20), S_OK);
  // The last argument marks button 2 as the default. Refresh then gives it the focus, even though
  // button 1 comes first.
  ASSERT_EQ(dlg->AddButton(2, u"b", 0, 30, 50, 20, 0, true), S_OK);
  dlg->Refresh();
  ASSERT_NE(CDXUTDialog::GetFocusControl(), nullptr);
  EXPECT_EQ(CDXUTDialog::GetFocusControl()->GetID(), 2);
}

TEST_F(DialogTest, DeletingADialogLeavesNoFocusOnItsControls) {
  ASSERT_EQ(dlg->AddEditBox(3, u"", 0, 60, 200, 30), S_OK);
  Click(20, 70);
  ASSERT_NE(CDXUTDialog::GetFocusControl(), nullptr);
  // The focus is a static of CDXUTDialog, so it would outlive the dialog unless deleting the
  // dialog cleared it. A fresh dialog takes the place of dlg for the rest of the test.
  delete dlg;
  dlg = new CDXUTDialog();
  EXPECT_EQ(CDXUTDialog::GetFocusControl(), nullptr);
  // A typed character finds no focused control, so no stale pointer to the deleted edit box is
  // followed.
  EXPECT_FALSE(Char(u'x'));
}

// ---- Events made by the user or by code -------------------------------------------------------------

TEST_F(DialogTest, ChangesMadeByCodeReachTheCallbackOnlyWhenAskedFor) {
  CDXUTCheckBox* check = nullptr;
  CDXUTRadioButton* radio = nullptr;
  CDXUTSlider* slider = nullptr;
  CDXUTComboBox* combo = nullptr;
  ASSERT_EQ(dlg->AddCheckBox(1, u"c", 0, 0, 50, 20, false, 0, false, &check), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(2, 5, u"r", 0, 30, 50, 20, false, 0, false, &radio), S_OK);
  ASSERT_EQ(dlg->AddSlider(3, 0, 60, 100, 20, 0, 100, 50, false, &slider), S_OK);
  ASSERT_EQ(dlg->AddComboBox(4, 0, 90, 100, 20, 0, false, &combo), S_OK);
  // Each call to changeAll changes all four controls by code only, never through a message.
  const auto changeAll = [&] {
    check->SetChecked(true);
    radio->SetChecked(true);
    slider->SetValue(70);
    combo->AddItem(u"one", nullptr);
    combo->AddItem(u"two", nullptr);
    combo->SetSelectedByIndex(1);
  };
  // Non-user events are off by default. The values change, but the callback sees nothing.
  changeAll();
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(check->GetChecked());
  EXPECT_TRUE(radio->GetChecked());
  EXPECT_EQ(slider->GetValue(), 70);
  EXPECT_EQ(combo->GetSelectedIndex(), 1);

  // Emptying the combo box and moving the slider back to 10 make the second changeAll real changes
  // again: the items are added anew and 70 differs from 10.
  combo->RemoveAllItems();
  slider->SetValue(10);
  dlg->EnableNonUserEvents(true);
  changeAll();
  // The counts are those the test holds. The radio button's one SetChecked gives two events, and
  // the combo box's two adds and its selection give two between them.
  EXPECT_EQ(Events(), (Events_t{{EVENT_CHECKBOX_CHANGED, 1},
                                {EVENT_RADIOBUTTON_CHANGED, 2},
                                {EVENT_RADIOBUTTON_CHANGED, 2},
                                {EVENT_SLIDER_VALUE_CHANGED, 3},
                                {EVENT_COMBOBOX_SELECTION_CHANGED, 4},
                                {EVENT_COMBOBOX_SELECTION_CHANGED, 4}}));
}

TEST_F(DialogTest, CheckBoxesToggleAndRadioButtonsClearTheirGroup) {
  CDXUTCheckBox* check = nullptr;
  CDXUTRadioButton *r1 = nullptr, *r2 = nullptr, *other = nullptr;
  ASSERT_EQ(dlg->AddCheckBox(1, u"check", 0, 0, 100, 20, false, 0, false, &check), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(2, 7, u"one", 0, 30, 100, 20, true, 0, false, &r1), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(3, 7, u"two", 0, 60, 100, 20, false, 0, false, &r2), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(4, 8, u"other group", 0, 90, 100, 20, true, 0, false, &other), S_OK);
  // The check box spans x 0..100. Both a click on its box at x 5 and a click on its label at x 60
  // toggle it.
  Click(5, 5);  // on the box
  EXPECT_TRUE(check->GetChecked());
  Click(60, 5);  // on the label
  EXPECT_FALSE(check->GetChecked());
  // (5, 65) lands on r2 (y 60..80). Checking it unchecks r1 of the same group 7 but leaves other,
  // in group 8, checked. Only r2 raises an event; r1's unchecking raises none.
  Click(5, 65);
  EXPECT_FALSE(r1->GetChecked());
  EXPECT_TRUE(r2->GetChecked());
  EXPECT_TRUE(other->GetChecked());
  EXPECT_EQ(Events(), (Events_t{{EVENT_CHECKBOX_CHANGED, 1}, {EVENT_CHECKBOX_CHANGED, 1}, {EVENT_RADIOBUTTON_CHANGED, 3}}));
  // By code: checking clears the group, unchecking touches only the button.
  r1->SetChecked(true);
  EXPECT_TRUE(r1->GetChecked());
  EXPECT_FALSE(r2->GetChecked());
  r1->SetChecked(false);
  // r2 was already unchecked by r1->SetChecked(true), so after r1 is unchecked no button of group
  // 7 is checked.
  EXPECT_FALSE(r2->GetChecked());
  EXPECT_TRUE(other->GetChecked());
  // A radio button added checked unchecks the group's others.
  ASSERT_EQ(dlg->AddRadioButton(5, 8, u"late", 0, 120, 100, 20, true), S_OK);
  EXPECT_FALSE(other->GetChecked());
}

// ---- Combo box ----------------------------------------------------------------------------------------

class ComboTest : public DialogTest {
 protected:
  // The combo box occupies x 10..160 and y 10..34, and its drop-down is 100 pixels high.
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_EQ(dlg->AddComboBox(9, 10, 10, 150, 24, 0, false, &combo), S_OK);
    combo->SetDropHeight(100);
    // Each item's data is the code of its first letter cast to a pointer: 'a', 'b', 'g'. The
    // lookups by data below use u'b' and u'g' for that reason.
    for (const char16_t* t : {u"alpha", u"beta", u"gamma"}) combo->AddItem(t, reinterpret_cast<void*>(t[0]));
  }
  // The drop-down opens under the box: rows of 14 pixels from y = 34 + 2.
  POINT Row(int i) { return POINT{40, 36 + 14 * i + 7}; }
  // Set in SetUp; the pointer is owned by the dialog.
  CDXUTComboBox* combo = nullptr;
};

TEST_F(ComboTest, TheFirstItemIsSelectedAndLookupsStopAtTheirEdges) {
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  EXPECT_EQ(combo->GetNumItems(), 3u);
  struct Case {
    const char16_t* text;
    UINT start;
    int found;
  } cases[] = {{u"alpha", 0, 0}, {u"gamma", 2, 2}, {u"alpha", 1, -1}, {u"gamma", 3, -1},
               {u"gamma", 99, -1}, {u"Gamma", 0, -1}, {u"", 0, -1}};
  // FindItem searches forward from start only. So "alpha" from 1 is not found, starts of 3 and 99
  // lie past the three items, and the match is case-sensitive ("Gamma"). An empty string never
  // matches. ContainsItem must agree with FindItem in every case.
  for (const Case& c : cases) {
    EXPECT_EQ(combo->FindItem(c.text, c.start), c.found) << std::string(c.text, c.text + 5) << " from " << c.start;
    EXPECT_EQ(combo->ContainsItem(c.text, c.start), c.found >= 0);
  }
  EXPECT_EQ(combo->GetItem(3), nullptr);
  EXPECT_EQ(combo->GetItemData(3), nullptr);
  EXPECT_EQ(combo->GetItemData(-1), nullptr);
  EXPECT_EQ(combo->GetItemData(u"beta"), reinterpret_cast<void*>(u'b'));
  EXPECT_EQ(combo->GetItemData(u"delta"), nullptr);
  // The three failed selections leave the selection at index 0.
  EXPECT_EQ(combo->SetSelectedByIndex(3), E_INVALIDARG);
  EXPECT_EQ(combo->SetSelectedByText(u"delta"), E_FAIL);
  EXPECT_EQ(combo->SetSelectedByData(reinterpret_cast<void*>(7)), E_FAIL);
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  // u'g' is gamma's data, at index 2.
  EXPECT_EQ(combo->SetSelectedByData(reinterpret_cast<void*>(u'g')), S_OK);
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
}

TEST_F(ComboTest, RemovingItemsKeepsTheSelectionInRange) {
  combo->SetSelectedByIndex(2);
  // Index 7 is past the three items, so nothing is removed.
  combo->RemoveItem(7);  // out of range: nothing
  EXPECT_EQ(combo->GetNumItems(), 3u);
  // Removing the selected last item (2) moves the selection back to the new last index, 1 (beta).
  // Removing 0 then shifts beta down to index 0, and the selection follows it.
  combo->RemoveItem(2);
  EXPECT_EQ(combo->GetSelectedIndex(), 1);
  combo->RemoveItem(0);
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  EXPECT_EQ(std::u16string(combo->GetSelectedItem()->strText), u"beta");
  combo->RemoveAllItems();
  // With no items left, the selection is -1 and both selected item and selected data are nullptr.
  EXPECT_EQ(combo->GetSelectedIndex(), -1);
  EXPECT_EQ(combo->GetSelectedItem(), nullptr);
  EXPECT_EQ(combo->GetSelectedData(), nullptr);
}

TEST_F(ComboTest, LongItemTextsAreCutToTheItemsBuffer) {
  const std::u16string longText(300, u'x');
  // 300 characters are accepted but only the first 255 are kept, at the new index 3.
  ASSERT_EQ(combo->AddItem(longText.c_str(), nullptr), S_OK);
  EXPECT_EQ(std::u16string(combo->GetItem(3)->strText), std::u16string(255, u'x'));
  EXPECT_EQ(combo->AddItem(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComboTest, TheDropDownOpensOnAClickAndAnItemClickSelects) {
  // (50, 20) is on the closed box, so the click opens the list. Row(2) is the middle of gamma's
  // row, y = 36 + 28 + 7 = 71.
  Click(50, 20);
  ASSERT_TRUE(combo->IsOpened());
  // The move first highlights row 2, so the click that follows selects that row.
  Mouse(WM_MOUSEMOVE, Row(2).x, Row(2).y);
  Click(Row(2).x, Row(2).y);
  EXPECT_FALSE(combo->IsOpened());
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
  EXPECT_EQ(Events(), (Events_t{{EVENT_COMBOBOX_SELECTION_CHANGED, 9}}));
  // Choosing the selected item again changes nothing.
  Click(50, 20);
  // Choosing gamma again while it is selected adds no event.
  Click(Row(2).x, Row(2).y);
  EXPECT_EQ(Events().size(), 1u);
  // A click outside closes the list without a change.
  Click(50, 20);
  // (350, 280) is outside the box and its list.
  Click(350, 280);
  EXPECT_FALSE(combo->IsOpened());
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(ComboTest, KeysAndTheWheelMoveTheSelectionWithinTheItems) {
  // The box is opened and closed by clicks first. Keyboard input is then switched on, and the
  // focus is handed to the combo box explicitly.
  Click(50, 20);  // focus, open
  Click(50, 20);  // close again; the focus stays with keyboard input only
  dlg->EnableKeyboardInput(true);
  dlg->RequestFocus(combo);
  struct Step {
    const char* what;
    std::function<void()> act;
    int selected;
  } steps[] = {
      {"down", [&] { Press(VK_DOWN); }, 1},
      {"down", [&] { Press(VK_DOWN); }, 2},
      {"down at the end", [&] { Press(VK_DOWN); }, 2},
      {"wheel up", [&] { Wheel(50, 20, 1); }, 1},
      {"wheel up by three", [&] { Wheel(50, 20, 3); }, 0},
      {"up at the start", [&] { Press(VK_UP); }, 0},
      {"F4 opens, down highlights only", [&] { Press(VK_F4); Press(VK_DOWN); }, 0},
      {"Enter takes the highlighted item", [&] { Press(VK_RETURN); }, 1},
  };
  // Trace of the selection: 0 → 1 → 2, then Down stays at 2. The wheel goes up to 1. Up by three
  // clamps at 0, as does Up. F4 opens the list, and Down then only highlights row 1. Enter takes
  // row 1.
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(combo->GetSelectedIndex(), s.selected) << s.what;
  }
  // Five real changes (0→1, 1→2, 2→1, 1→0, 0→1) give five events. The clamped steps and the
  // highlight give none.
  EXPECT_EQ(Events().size(), 5u);
  for (const Event& e : Events()) EXPECT_EQ(e, (Event{EVENT_COMBOBOX_SELECTION_CHANGED, 9}));
}

// ---- List box -----------------------------------------------------------------------------------------

class ListTest : public DialogTest {
 protected:
  // The list box spans x 10..210 and y 10..110 and holds eight items, a to h.
  void Make(DWORD style) {
    ASSERT_EQ(dlg->AddListBox(5, 10, 10, 200, 100, style, &list), S_OK);
    for (const char16_t* t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}) list->AddItem(t, nullptr);
  }
  // Rows of 14 pixels from the text area's top: border 6 inside the box at y = 10.
  POINT Row(int i) { return POINT{50, 16 + 14 * i + 7}; }
  // Selected walks the selection by calling GetSelectedIndex with the previous index. It starts
  // from -1, and each call returns the next selected index after the one given, until -1.
  std::vector<int> Selected() {
    std::vector<int> out;
    for (int i = list->GetSelectedIndex(-1); i != -1; i = list->GetSelectedIndex(i)) out.push_back(i);
    return out;
  }
  CDXUTListBox* list = nullptr;
};

TEST_F(ListTest, AClickSelectsTheRowUnderThePointer) {
  Make(0);
  EXPECT_EQ(list->GetSelectedIndex(), -1);
  // Row(2) is y = 16 + 28 + 7 = 51 and Row(0) is y = 23, the middle of each row.
  Click(Row(2).x, Row(2).y);
  EXPECT_EQ(list->GetSelectedIndex(), 2);
  Click(Row(0).x, Row(0).y);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  EXPECT_EQ(Events(), (Events_t{{EVENT_LISTBOX_SELECTION, 5}, {EVENT_LISTBOX_SELECTION, 5}}));
  // Below the last whole row and on the scroll bar: no item.
  Events().clear();
  // y 105 lies past the sixth row, which ends at 16 + 6 × 14 = 100.
  Click(50, 105);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ListTest, SelectItemClampsAndAlwaysRaisesTheEventAsTheUsers) {
  Make(0);
  struct Case {
    int index, selected;
  } cases[] = {{3, 3}, {-5, 0}, {99, 7}, {7, 7}};
  for (const Case& c : cases) {
    Events().clear();
    list->SelectItem(c.index);
    EXPECT_EQ(list->GetSelectedIndex(), c.selected) << c.index;
    EXPECT_EQ(Events(), (Events_t{{EVENT_LISTBOX_SELECTION, 5}})) << c.index;
  }
  list->RemoveAllItems();
  Events().clear();
  // On an empty list, SelectItem leaves the selection at -1 and raises nothing.
  list->SelectItem(0);
  EXPECT_EQ(list->GetSelectedIndex(), -1);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ListTest, RemovingAnItemInRangeRaisesTheEventAndKeepsTheSelection) {
  Make(0);
  list->SelectItem(5);
  Events().clear();
  // 8 is one past the last index, and -1 is below the first. Neither removes anything or raises an
  // event.
  list->RemoveItem(8);
  list->RemoveItem(-1);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(list->GetSize(), 8);
  // Removing b, which sits before the selected f, shifts f from 5 to 4. The selection follows the
  // item, and an event is raised.
  list->RemoveItem(1);
  EXPECT_EQ(Events(), (Events_t{{EVENT_LISTBOX_SELECTION, 5}}));
  EXPECT_EQ(list->GetSelectedIndex(), 4);
  EXPECT_EQ(std::u16string(list->GetSelectedItem()->strText), u"f");
  list->SelectItem(6);
  // The list is now a c d e f g h. Index 6 is h, the last item; removing it while selected moves
  // the selection to 5.
  list->RemoveItem(6);  // the selected last item
  EXPECT_EQ(list->GetSelectedIndex(), 5);
}

TEST_F(ListTest, InsertingKeepsTheSelectedItemAndRefusesIndicesOutOfRange) {
  Make(0);
  list->SelectItem(2);
  // Inserting before the selected c (index 2) moves it, and the selection with it, to 3.
  EXPECT_EQ(list->InsertItem(0, u"new", nullptr), S_OK);
  EXPECT_EQ(list->GetSelectedIndex(), 3);
  // With nine items, index 9 is the end of the list and is accepted. 11 lies past the end, and -1
  // before the start.
  EXPECT_EQ(list->InsertItem(9, u"end", nullptr), S_OK);
  EXPECT_EQ(list->InsertItem(11, u"beyond", nullptr), E_INVALIDARG);
  EXPECT_EQ(list->InsertItem(-1, u"before", nullptr), E_INVALIDARG);
  EXPECT_EQ(list->AddItem(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(list->GetSize(), 10);
  EXPECT_EQ(std::u16string(list->GetItem(9)->strText), u"end");
  EXPECT_EQ(list->GetItem(10), nullptr);
}

TEST_F(ListTest, MultipleSelectionIsListedFromMinusOneOn) {
  Make(CDXUTListBox::MULTISELECTION);
  EXPECT_EQ(Selected(), std::vector<int>{});
  Click(Row(1).x, Row(1).y);
  KeyDown(VK_CONTROL);
  // Holding Ctrl adds rows 4 and 5 to row 1. A second Ctrl-click on 4 takes it out again.
  Click(Row(4).x, Row(4).y);
  Click(Row(5).x, Row(5).y);
  KeyUp(VK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4, 5}));
  KeyDown(VK_CONTROL);
  Click(Row(4).x, Row(4).y);  // toggles off
  KeyUp(VK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 5}));
  KeyDown(VK_SHIFT);
  // Shift selects the range from row 4, the last Ctrl-clicked row (even though that click
  // deselected it), to row 2. It drops 1 and 5.
  Click(Row(2).x, Row(2).y);  // from the last anchor to here
  KeyUp(VK_SHIFT);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4}));
  // Only -1 starts the walk: -2 gives -1. Nothing is selected after 5 any more, so 5 also gives
  // -1.
  EXPECT_EQ(list->GetSelectedIndex(-2), -1);
  EXPECT_EQ(list->GetSelectedIndex(5), -1);
}

TEST_F(ListTest, KeysMoveTheSelectionAndScrollItIntoView) {
  Make(0);
  // The list is focused directly, without switching keyboard input on, and still takes the keys.
  dlg->RequestFocus(list);
  struct Step {
    UINT vk;
    int selected;
  } steps[] = {{VK_DOWN, 0}, {VK_END, 7}, {VK_DOWN, 7}, {VK_HOME, 0}, {VK_UP, 0}, {VK_NEXT, 5}};
  for (const Step& s : steps) {
    EXPECT_TRUE(Press(s.vk));
    EXPECT_EQ(list->GetSelectedIndex(), s.selected) << s.vk;
  }
  // Eight rows in a text area of six: the end was scrolled into view and stays clickable.
  Press(VK_END);
  Click(Row(5).x, Row(5).y);
  EXPECT_EQ(list->GetSelectedIndex(), 7);
}

// ---- Slider -------------------------------------------------------------------------------------------

TEST_F(DialogTest, TheSliderFollowsDragsClicksKeysAndTheWheelWithinItsRange) {
  CDXUTSlider* slider = nullptr;
  // The slider spans x 100..300 with a range of 0..100, and starts at 50, so its thumb is at x
  // 200.
  ASSERT_EQ(dlg->AddSlider(6, 100, 10, 200, 20, 0, 100, 50, false, &slider), S_OK);
  struct Step {
    const char* what;
    std::function<void()> act;
    int value;
  } steps[] = {
      {"drag the thumb to x 250", [&] {
         Mouse(WM_LBUTTONDOWN, 200, 20, MK_LBUTTON);
         Mouse(WM_MOUSEMOVE, 250, 20, MK_LBUTTON);
         Mouse(WM_LBUTTONUP, 250, 20);
       }, 75},
      {"drag beyond the end", [&] {
         Mouse(WM_LBUTTONDOWN, 250, 20, MK_LBUTTON);
         Mouse(WM_MOUSEMOVE, 390, 20, MK_LBUTTON);
         Mouse(WM_LBUTTONUP, 390, 20);
       }, 100},
      {"click left of the thumb", [&] { Click(120, 20); }, 99},
      {"Home", [&] { Press(VK_HOME); }, 0},
      {"Left at the minimum", [&] { Press(VK_LEFT); }, 0},
      {"Page Up", [&] { Press(VK_PRIOR); }, 10},
      {"wheel towards the user", [&] { Wheel(150, 20, -2); }, 12},
      {"End", [&] { Press(VK_END); }, 100},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(slider->GetValue(), s.value) << s.what;
  }
  // ASSERT stops at the first event that is not the slider's value change for id 6.
  for (const Event& e : Events()) ASSERT_EQ(e, (Event{EVENT_SLIDER_VALUE_CHANGED, 6}));
  // A new range puts the value back inside it; an empty range keeps it at its one value.
  slider->SetRange(10, 40);
  EXPECT_EQ(slider->GetValue(), 40);
  slider->SetRange(20, 20);
  EXPECT_EQ(slider->GetValue(), 20);
  Click(250, 20);
  EXPECT_EQ(slider->GetValue(), 20);
  int lo = 0, hi = 0;
  slider->GetRange(lo, hi);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 20);
}

// ---- Element operations and the skin ------------------------------------------------------------------

TEST_F(DialogTest, NewControlsTakeTheirElementsFromTheSkinRectangles) {
  CDXUTButton* button = nullptr;
  CDXUTEditBox* edit = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"b", 0, 0, 10, 10, 0, false, &button), S_OK);
  ASSERT_EQ(dlg->AddEditBox(2, u"", 0, 0, 100, 30, false, &edit), S_OK);
  const auto rect = [](CDXUTControl* c, UINT e) {
    const RECT& r = c->GetElement(e)->rcTexture;
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  // A button has two elements and an edit box has nine, each with a texture rectangle taken from
  // the skin table.
  EXPECT_EQ(button->GetNumElements(), 2u);
  EXPECT_EQ(rect(button, 0), (std::vector<LONG>{0, 0, 127, 31}));
  EXPECT_EQ(rect(button, 1), (std::vector<LONG>{128, 0, 255, 31}));
  EXPECT_EQ(edit->GetNumElements(), 9u);
  EXPECT_EQ(rect(edit, 0), (std::vector<LONG>{8, 40, 247, 56}));
  EXPECT_EQ(rect(edit, 8), (std::vector<LONG>{247, 56, 255, 64}));

  // A rewritten table reaches dialogs made afterwards only.
  const RECT saved = DlgSkinRects[2 * DLG_SKIN_ELEMENTS];
  DlgSkinRects[2 * DLG_SKIN_ELEMENTS] = RECT{10, 20, 30, 40};
  CDXUTDialog later;
  CDXUTButton* laterButton = nullptr;
  ASSERT_EQ(later.AddButton(1, u"b", 0, 0, 10, 10, 0, false, &laterButton), S_OK);
  // This button joins the dialog made before the table was rewritten and keeps the old rectangle,
  // while the button of the dialog made afterwards takes the new one.
  ASSERT_EQ(dlg->AddButton(3, u"b", 0, 0, 10, 10, 0, false, &button), S_OK);
  EXPECT_EQ(rect(laterButton, 0), (std::vector<LONG>{10, 20, 30, 40}));
  EXPECT_EQ(rect(button, 0), (std::vector<LONG>{0, 0, 127, 31}));
  DlgSkinRects[2 * DLG_SKIN_ELEMENTS] = saved;

  // Id 1 belongs to a button, so the lookup for an IME edit box finds nothing.
  EXPECT_EQ(dlg->GetIMEEditBox(1), nullptr);
  ASSERT_EQ(dlg->AddIMEEditBox(4, u"", 0, 0, 100, 30), S_OK);
  // The IME edit box has one element more than the edit box: ten rather than nine.
  EXPECT_EQ(dlg->GetIMEEditBox(4)->GetNumElements(), 10u);
  EXPECT_EQ(rect(dlg->GetIMEEditBox(4), 9), (std::vector<LONG>{0, 128, 32, 255}));
}

TEST_F(DialogTest, ElementOperationsTouchOnlyElementsThatExist) {
  CDXUTButton* button = nullptr;
  ASSERT_EQ(dlg->AddButton(1, u"b", 0, 0, 10, 10, 0, false, &button), S_OK);
  // Six values, one for each color state of an element.
  const D3DCOLOR six[6] = {1, 2, 3, 4, 5, 6};
  const auto fontStates = [&](UINT e) {
    const D3DCOLOR* s = button->GetElement(e)->FontColor.States;
    return std::vector<D3DCOLOR>(s, s + 6);
  };
  const std::vector<D3DCOLOR> before0 = fontStates(0), before1 = fontStates(1);
  // The button has elements 0 and 1. Index 2, index -1 and a null color array are all ignored, and
  // so is a text format for element 2.
  button->SetElementFontColors(2, six);  // the element count: nothing
  button->SetElementFontColors(-1, six);
  button->SetElementFontColors(0, nullptr);
  button->SetElementTextFormat(2, DT_RIGHT);
  EXPECT_EQ(fontStates(0), before0);
  EXPECT_EQ(fontStates(1), before1);
  // A valid index changes that element's font colors only; element 0 keeps its own.
  button->SetElementFontColors(1, six);
  EXPECT_EQ(fontStates(1), (std::vector<D3DCOLOR>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(fontStates(0), before0);
  button->SetElementTextFormat(0, DT_RIGHT | DT_BOTTOM);
  EXPECT_EQ(button->GetElement(0)->dwTextFormat, DWORD(DT_RIGHT | DT_BOTTOM));
  // SetTextureColorStates sets the states of every element, which here means both elements.
  button->SetTextureColorStates(six);
  for (UINT e = 0; e < 2; ++e)
    EXPECT_EQ(std::vector<D3DCOLOR>(button->GetElement(e)->TextureColor.States,
                                    button->GetElement(e)->TextureColor.States + 6),
              (std::vector<D3DCOLOR>{1, 2, 3, 4, 5, 6}));
  // SetColorAll sets the current texture color and font color of each element to the same value.
  button->SetColorAll(1.0f, 0.5f, 0.0f, 1.0f);
  for (UINT e = 0; e < 2; ++e) {
    EXPECT_EQ(D3DCOLOR(button->GetElement(e)->TextureColor.Current), D3DCOLOR(D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f)));
    EXPECT_EQ(D3DCOLOR(button->GetElement(e)->FontColor.Current), D3DCOLOR(D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f)));
  }
}

// A check box and a radio button each draw their box and mark from a skin row of their own.
TEST_F(DialogTest, CheckBoxesAndRadioButtonsTakeTheirOwnSkinRows) {
  CDXUTCheckBox* check = nullptr;
  CDXUTRadioButton* radio = nullptr;
  ASSERT_EQ(dlg->AddCheckBox(1, u"c", 0, 0, 10, 10, false, 0, false, &check), S_OK);
  ASSERT_EQ(dlg->AddRadioButton(2, 1, u"r", 0, 0, 10, 10, false, 0, false, &radio), S_OK);
  const auto rect = [](CDXUTControl* c, UINT e) {
    const RECT& r = c->GetElement(e)->rcTexture;
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  // The check box and the radio button read different rectangles of the same skin row: x 0 and 32
  // for the check box, x 64 and 96 for the radio button.
  EXPECT_EQ(rect(check, 0), (std::vector<LONG>{0, 64, 31, 95}));
  EXPECT_EQ(rect(check, 1), (std::vector<LONG>{32, 64, 61, 95}));
  EXPECT_EQ(rect(radio, 0), (std::vector<LONG>{64, 64, 95, 95}));
  EXPECT_EQ(rect(radio, 1), (std::vector<LONG>{96, 64, 127, 95}));
}

TEST_F(DialogTest, DefaultElementsAreKeptPerControlTypeAndIndex) {
  CDXUTElement* e = dlg->GetDefaultElement(DXUT_CONTROL_STATIC, 0);
  ASSERT_NE(e, nullptr);
  // A static has only default element 0, so index 1 gives nullptr, as does index 2 for a list box.
  EXPECT_EQ(dlg->GetDefaultElement(DXUT_CONTROL_STATIC, 1), nullptr);
  EXPECT_EQ(dlg->GetDefaultElement(DXUT_CONTROL_LISTBOX, 2), nullptr);
  // The copy keeps every field of the default and changes only the text format and the font index.
  CDXUTElement right = *e;
  right.dwTextFormat = DT_RIGHT | DT_VCENTER;
  right.iFont = 1;
  ASSERT_EQ(dlg->SetDefaultElement(DXUT_CONTROL_STATIC, 0, &right), S_OK);
  CDXUTStatic* label = nullptr;
  // A static added after SetDefaultElement takes the new format and font.
  ASSERT_EQ(dlg->AddStatic(1, u"x", 0, 0, 10, 10, false, &label), S_OK);
  EXPECT_EQ(label->GetElement(0)->dwTextFormat, DWORD(DT_RIGHT | DT_VCENTER));
  EXPECT_EQ(label->GetElement(0)->iFont, 1u);
}

TEST_F(DialogTest, StaticTextsAreCutToTheirBuffer) {
  CDXUTStatic* label = nullptr;
  const std::u16string longText(400, u'y');
  ASSERT_EQ(dlg->AddStatic(1, longText.c_str(), 0, 0, 10, 10, false, &label), S_OK);
  // 400 characters are cut to MAX_PATH - 1.
  EXPECT_EQ(std::u16string(label->GetText()), std::u16string(MAX_PATH - 1, u'y'));
  WCHAR small[4];
  // A buffer of 4 gets three characters and the terminator. A size of 0 is refused.
  EXPECT_EQ(label->GetTextCopy(small, 4), S_OK);
  EXPECT_EQ(std::u16string(small), u"yyy");
  EXPECT_EQ(label->GetTextCopy(small, 0), E_INVALIDARG);
  // A null text leaves the static empty rather than unchanged.
  label->SetText(nullptr);
  EXPECT_EQ(std::u16string(label->GetText()), u"");
}

}  // namespace

namespace {

// ---- A callback that deletes the dialog -----------------------------------------------------------------

CDXUTDialog* g_doomed = nullptr;
// Each event the callback receives is recorded here, so a second event, or none, shows in the
// comparison.
std::vector<UINT> g_lastEvents;

// The callback deletes the dialog that raised the event and nulls g_doomed, so the loops below
// send it no further messages.
void CALLBACK DeleteTheDialog(UINT nEvent, int, CDXUTControl*) {
  g_lastEvents.push_back(nEvent);
  delete g_doomed;
  g_doomed = nullptr;
}

// Every control that raises an event from a message leaves itself alone afterwards, so the
// handler may delete the whole dialog (the memory checker sees any touch).
TEST(DialogDeletedByItsCallback, NoControlTouchesItselfAfterRaisingAnEvent) {
  struct Case {
    const char* what;
    std::function<void(CDXUTDialog*)> build;
    // Mouse messages are sent first, then key messages; a case may have either list empty.
    std::vector<std::pair<UINT, POINT>> mouse;  // message and point
    std::vector<std::pair<UINT, WPARAM>> keys;  // message and wParam
    UINT event;
  } cases[] = {
      {"button click", [](CDXUTDialog* d) { d->AddButton(1, u"b", 0, 0, 50, 20); },
       {{WM_LBUTTONDOWN, {5, 5}}, {WM_LBUTTONUP, {5, 5}}}, {}, EVENT_BUTTON_CLICKED},
      {"button hotkey", [](CDXUTDialog* d) { d->AddButton(1, u"b", 0, 0, 50, 20, 'B'); }, {}, {{WM_KEYDOWN, 'B'}},
       EVENT_BUTTON_CLICKED},
      {"check box", [](CDXUTDialog* d) { d->AddCheckBox(1, u"c", 0, 0, 50, 20); },
       {{WM_LBUTTONDOWN, {5, 5}}, {WM_LBUTTONUP, {5, 5}}}, {}, EVENT_CHECKBOX_CHANGED},
      {"radio button", [](CDXUTDialog* d) { d->AddRadioButton(1, 1, u"r", 0, 0, 50, 20); },
       {{WM_LBUTTONDOWN, {5, 5}}, {WM_LBUTTONUP, {5, 5}}}, {}, EVENT_RADIOBUTTON_CHANGED},
      {"slider", [](CDXUTDialog* d) { d->AddSlider(1, 0, 0, 100, 20); }, {{WM_LBUTTONDOWN, {90, 5}}}, {},
       EVENT_SLIDER_VALUE_CHANGED},
      {"list box",
       [](CDXUTDialog* d) {
         CDXUTListBox* l = nullptr;
         d->AddListBox(1, 0, 0, 100, 100, 0, &l);
         l->AddItem(u"x", nullptr);
       },
       {{WM_LBUTTONDOWN, {20, 10}}}, {}, EVENT_LISTBOX_SELECTION},
      {"combo box by the wheel",
       [](CDXUTDialog* d) {
         CDXUTComboBox* c = nullptr;
         d->AddComboBox(1, 0, 0, 100, 20, 0, false, &c);
         c->AddItem(u"x", nullptr);
         c->AddItem(u"y", nullptr);
       },
       {{WM_LBUTTONDOWN, {5, 5}}, {WM_LBUTTONUP, {5, 5}}, {WM_LBUTTONDOWN, {5, 5}}, {WM_LBUTTONUP, {5, 5}}},
       {{WM_KEYDOWN, VK_F4}, {WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_RETURN}}, EVENT_COMBOBOX_SELECTION_CHANGED},
      {"edit box typing", [](CDXUTDialog* d) { d->AddEditBox(1, u"", 0, 0, 100, 30); },
       {{WM_LBUTTONDOWN, {5, 5}}}, {{WM_CHAR, 'a'}}, EVENT_EDITBOX_CHANGE},
      {"edit box Enter", [](CDXUTDialog* d) { d->AddEditBox(1, u"", 0, 0, 100, 30); }, {{WM_LBUTTONDOWN, {5, 5}}},
       {{WM_CHAR, VK_RETURN}}, EVENT_EDITBOX_STRING},
      {"edit box Delete", [](CDXUTDialog* d) { d->AddEditBox(1, u"ab", 0, 0, 100, 30); },
       {{WM_LBUTTONDOWN, {8, 5}}}, {{WM_KEYDOWN, VK_DELETE}}, EVENT_EDITBOX_CHANGE},
      {"edit box Backspace", [](CDXUTDialog* d) { d->AddEditBox(1, u"ab", 0, 0, 100, 30); },
       {{WM_LBUTTONDOWN, {90, 5}}}, {{WM_CHAR, VK_BACK}}, EVENT_EDITBOX_CHANGE},
  };
  for (const Case& c : cases) {
    g_lastEvents.clear();
    auto* d = new CDXUTDialog();
    // Keyboard input is on so that the combo box takes F4, Down and Return.
    d->EnableKeyboardInput(true);
    c.build(d);
    d->SetCallback(DeleteTheDialog);
    g_doomed = d;
    // Each message is sent only while the dialog still exists. A press carries MK_LBUTTON and
    // every other message a key state of 0.
    for (const auto& [msg, pt] : c.mouse)
      if (g_doomed) g_doomed->MsgProc(nullptr, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(pt.x, pt.y));
    for (const auto& [msg, w] : c.keys)
      if (g_doomed) g_doomed->MsgProc(nullptr, msg, w, 0);
    // The callback ran, and exactly once, with the event the case names.
    EXPECT_EQ(g_doomed, nullptr) << c.what << ": the callback ran";
    EXPECT_EQ(g_lastEvents, std::vector<UINT>{c.event}) << c.what;
    // Deleting the dialog from its own callback also cleared the focus.
    EXPECT_EQ(CDXUTDialog::GetFocusControl(), nullptr) << c.what;
    // If the callback never ran, this frees the dialog; otherwise g_doomed is null and the delete
    // does nothing.
    delete g_doomed;
    g_doomed = nullptr;
    DXUTDeleteGlobalDialogResourceManager();
  }
}

}  // namespace

namespace {

// ---- Controls by id -------------------------------------------------------------------------------

// A lookup by id finds the first control added with that id, in a dialog of many controls sharing
// ids; also after a control in the dialog took another id, and after the controls were removed and
// others added.
TEST_F(DialogTest, TheFirstControlOfAnIdIsFoundAmongMany) {
  // Statics 0 to 99 take ids 0 to 49 twice, so each id from 0 to 49 appears at index i and at i +
  // 50. The button with id 7 is at index 100.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(dlg->AddStatic(i % 50, u"s", 0, 0, 1, 1), S_OK);
  ASSERT_EQ(dlg->AddButton(7, u"b", 0, 0, 1, 1), S_OK);
  EXPECT_EQ(dlg->GetControl(7), dlg->GetControlByIndex(7));
  // The typed lookup skips the static at index 7 and finds the button at 100. There is no check
  // box with id 7, and no control has id 50.
  EXPECT_EQ(dlg->GetControl(7, DXUT_CONTROL_BUTTON), dlg->GetControlByIndex(100));
  EXPECT_EQ(dlg->GetControl(7, DXUT_CONTROL_CHECKBOX), nullptr);
  EXPECT_EQ(dlg->GetControl(50), nullptr);
  // Index 60 goes from id 10 to id 3. Index 3 still comes earlier, so it stays the first control
  // of id 3.
  dlg->GetControlByIndex(60)->SetID(3);  // a later control of id 3: the first stays first
  EXPECT_EQ(dlg->GetControl(3), dlg->GetControlByIndex(3));
  // Index 3 leaves id 3 for 1000. The first control of id 3 is then index 53, which comes before
  // the renamed 60.
  dlg->GetControlByIndex(3)->SetID(1000);
  EXPECT_EQ(dlg->GetControl(3), dlg->GetControlByIndex(53));
  EXPECT_EQ(dlg->GetControl(1000), dlg->GetControlByIndex(3));
  EXPECT_EQ(dlg->GetControl(10), dlg->GetControlByIndex(10));
  // After RemoveAllControls, lookups see only the controls added since. The two new statics sit at
  // indices 0 and 1.
  dlg->RemoveAllControls();
  EXPECT_EQ(dlg->GetControl(10), nullptr);
  ASSERT_EQ(dlg->AddStatic(20, u"s", 0, 0, 1, 1), S_OK);
  ASSERT_EQ(dlg->AddStatic(10, u"s", 0, 0, 1, 1), S_OK);
  EXPECT_EQ(dlg->GetControl(10), dlg->GetControlByIndex(1));
  EXPECT_EQ(dlg->GetControl(20), dlg->GetControlByIndex(0));
}

// A lookup by id and type takes the first control of the id when its type is the one asked, and
// otherwise the first later control of both; ids changed or controls replaced leave no stale answer.
TEST_F(DialogTest, AControlIsFoundByIdAndTypeWhereverTheFirstOfItsIdIs) {
  ASSERT_EQ(dlg->AddStatic(1, u"s", 0, 0, 1, 1), S_OK);     // 0
  ASSERT_EQ(dlg->AddButton(1, u"b", 0, 0, 1, 1), S_OK);     // 1
  ASSERT_EQ(dlg->AddButton(2, u"b", 0, 0, 1, 1), S_OK);     // 2
  ASSERT_EQ(dlg->AddCheckBox(1, u"c", 0, 0, 1, 1), S_OK);   // 3
  ASSERT_EQ(dlg->AddStatic(2, u"s", 0, 0, 1, 1), S_OK);     // 4
  // at maps -1 to nullptr, so "no control" can be written as -1 in the cases below.
  const auto at = [this](int i) { return i < 0 ? nullptr : dlg->GetControlByIndex(i); };
  const auto check = [&](const char* when, std::initializer_list<std::tuple<int, UINT, int>> cases) {
    for (const auto& [id, type, want] : cases) {
      SCOPED_TRACE(testing::Message() << when << ": id " << id << " type " << type);
      EXPECT_EQ(dlg->GetControl(id, type), at(want));
    }
  };
  // With id 1, the static at index 0 is first. A button asked for gives index 1, and a check box
  // gives index 3, the first later control with both the id and the type.
  check("added", {{1, DXUT_CONTROL_STATIC, 0},
                  {1, DXUT_CONTROL_BUTTON, 1},
                  {1, DXUT_CONTROL_CHECKBOX, 3},
                  {2, DXUT_CONTROL_BUTTON, 2},
                  {2, DXUT_CONTROL_STATIC, 4},
                  {2, DXUT_CONTROL_CHECKBOX, -1},
                  {3, DXUT_CONTROL_STATIC, -1}});
  // Index 0 changes to id 2 and becomes its first control. Id 1 then has no static, and its button
  // is still index 1.
  dlg->GetControlByIndex(0)->SetID(2);  // the first of id 2 now, a static
  check("moved", {{1, DXUT_CONTROL_STATIC, -1},
                  {1, DXUT_CONTROL_BUTTON, 1},
                  {2, DXUT_CONTROL_STATIC, 0},
                  {2, DXUT_CONTROL_BUTTON, 2}});
  dlg->RemoveAllControls();
  ASSERT_EQ(dlg->AddButton(2, u"b", 0, 0, 1, 1), S_OK);
  // Only the new button remains, at index 0, with id 2. Nothing answers for the old id 1, or for a
  // static with id 2.
  check("replaced", {{2, DXUT_CONTROL_STATIC, -1}, {2, DXUT_CONTROL_BUTTON, 0}, {1, DXUT_CONTROL_BUTTON, -1}});
}

}  // namespace
