// The edit boxes: typing, caret and selection keys, the clipboard, the mouse, scrolling a long
// text, and the events they raise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using dxuttest::DialogTest;
using dxuttest::Event;
using dxuttest::Events;

// The box at (10, 10), 100 x 30: border 5 and spacing 4 leave a text area from x 19 to 101 (82
// pixels, eleven whole characters of the 14-pixel font's 7-pixel cells).
class EditTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_EQ(dlg->AddEditBox(3, u"", 10, 10, 100, 30, false, &edit), S_OK);
    Click(20, 20);  // focus
    // The focusing click may raise events of its own; clearing them lets each test compare the
    // record against its own keys only.
    Events().clear();
  }
  std::u16string Text() const { return edit->GetText(); }
  // Counts only change events; comparing this with the record's size shows whether any other kind
  // was raised.
  size_t Changes() const {
    size_t n = 0;
    for (const Event& e : Events()) n += e.event == EVENT_EDITBOX_CHANGE;
    return n;
  }
  CDXUTEditBox* edit = nullptr;
};

// Each case sets its start text, replays its keys and checks the text, the caret, the selection
// anchor (equal to the caret when nothing is selected) and how many changes were raised.
TEST_F(EditTest, KeysAndCharactersEditTheText) {
  struct Case {
    const char* what;
    std::u16string start;
    std::function<void(EditTest&)> keys;
    std::u16string text;
    int caret, selStart;
    size_t changes;
  } cases[] = {
      {"typing", u"", [](EditTest& t) { t.Type(u"abc"); }, u"abc", 3, 3, 3},
      {"Home, then a character", u"abc", [](EditTest& t) { t.Press(VK_HOME); t.Type(u"x"); }, u"xabc", 1, 1, 1},
      {"Backspace at the end", u"abc", [](EditTest& t) { t.Char(VK_BACK); }, u"ab", 2, 2, 1},
      {"Backspace at the start", u"abc", [](EditTest& t) { t.Press(VK_HOME); t.Char(VK_BACK); }, u"abc", 0, 0, 0},
      {"Delete", u"abc", [](EditTest& t) { t.Press(VK_HOME); t.Press(VK_DELETE); }, u"bc", 0, 0, 1},
      {"Delete at the end", u"abc", [](EditTest& t) { t.Press(VK_DELETE); }, u"abc", 3, 3, 0},
      {"Shift+Left selects, typing replaces",
       u"abcd",
       [](EditTest& t) {
         // From the end of "abcd" two Shift+Left select "cd" (anchor 4, caret 2); Z replaces both
         // in one change, leaving the caret at 3.
         t.PressWith(VK_SHIFT, VK_LEFT);
         t.PressWith(VK_SHIFT, VK_LEFT);
         t.Type(u"Z");
       },
       u"abZ", 3, 3, 1},
      {"Shift+Home then Delete", u"abcd",
       [](EditTest& t) {
         // Left leaves the caret before d, Shift+Home selects "abc" and Delete removes it in one
         // change.
         t.Press(VK_LEFT);
         t.PressWith(VK_SHIFT, VK_HOME);
         t.Press(VK_DELETE);
       },
       u"d", 0, 0, 1},
      {"Ctrl+A, then a character", u"abcd", [](EditTest& t) { t.Char(1); t.Type(u"q"); }, u"q", 1, 1, 1},
      {"Ctrl+Left and Ctrl+Right jump by words", u"one two three",
       [](EditTest& t) {
         // Two Ctrl+Left from the end land before "two" (caret 4); "_" moves it to 5; Ctrl+Right
         // stops before "three" at 9; "^" makes it 10.
         t.PressWith(VK_CONTROL, VK_LEFT);
         t.PressWith(VK_CONTROL, VK_LEFT);
         t.Type(u"_");
         t.PressWith(VK_CONTROL, VK_RIGHT);
         t.Type(u"^");
       },
       u"one _two ^three", 10, 10, 2},
      {"overwrite mode", u"abcd",
       [](EditTest& t) {
         // Insert switches to overwrite, so X and Y replace a and b, one change each.
         t.Press(VK_HOME);
         t.Press(VK_INSERT);
         t.Type(u"XY");
       },
       u"XYcd", 2, 2, 2},
      {"copy all, paste at the end", u"ab",
       [](EditTest& t) {
         // Char 1 selects all, 3 copies, End drops the selection and 22 pastes; only the paste
         // changes the text.
         t.Char(1);
         t.Char(3);
         t.Press(VK_END);
         t.Char(22);
       },
       u"abab", 4, 4, 1},
      {"cut", u"abcd",
       [](EditTest& t) {
         // Shift+Left selects "d" and Char 24 cuts it (first change); pasting at Home gives "dabc"
         // (second change).
         t.PressWith(VK_SHIFT, VK_LEFT);
         t.Char(24);
         t.Press(VK_HOME);
         t.Char(22);
       },
       u"dabc", 1, 1, 2},
      {"control characters insert nothing", u"ab", [](EditTest& t) { t.Char(2); t.Char(27); t.Char(9); }, u"ab", 2, 2, 0},
      {"a surrogate pair moves and goes as one", u"a",
       [](EditTest& t) {
         // Each surrogate half raises its own change, and b a third. The first Left passes b, the
         // second passes the pair as one unit to caret 1, and Delete removes both halves in a
         // fourth change.
         t.Char(0xD83D);
         t.Char(0xDE00);
         t.Type(u"b");
         t.Press(VK_LEFT);
         t.Press(VK_LEFT);
         t.Press(VK_DELETE);
       },
       u"ab", 1, 1, 4},
      {"Backspace takes a surrogate pair whole", u"a",
       [](EditTest& t) {
         // Backspace removes both halves of the pair in a single change, so there are three
         // changes in all.
         t.Char(0xD83D);
         t.Char(0xDE00);
         t.Char(VK_BACK);
       },
       u"a", 1, 1, 3},
  };
  for (const Case& c : cases) {
    edit->SetText(c.start.c_str());
    Events().clear();
    c.keys(*this);
    EXPECT_EQ(Text(), c.text) << c.what;
    EXPECT_EQ(edit->GetCaret(), c.caret) << c.what;
    EXPECT_EQ(edit->GetSelStart(), c.selStart) << c.what;
    EXPECT_EQ(Changes(), c.changes) << c.what;
    // The record holding nothing but change events rules out a string or other event from these
    // keys.
    EXPECT_EQ(Events().size(), c.changes) << c.what << ": only change events";
    // Overwrite mode outlasts SetText, so it is switched off again before the next case.
    if (c.what == std::string("overwrite mode")) Press(VK_INSERT);
  }
}

// Enter inserts nothing and raises no change, only the string event for id 3.
TEST_F(EditTest, EnterRaisesTheStringEventAndLeavesTheText) {
  edit->SetText(u"name");
  Char(VK_RETURN);
  EXPECT_EQ(Events(), (std::vector<Event>{{EVENT_EDITBOX_STRING, 3}}));
  EXPECT_EQ(Text(), u"name");
}

TEST_F(EditTest, SetTextPutsTheCaretAtTheEndAndSelectsAllWhenAsked) {
  edit->SetText(u"hello", true);
  EXPECT_EQ(edit->GetCaret(), 5);
  EXPECT_EQ(edit->GetSelStart(), 0);
  EXPECT_TRUE(Events().empty()) << "text set by code raises no event";
  Type(u"w");
  EXPECT_EQ(Text(), u"w");
  edit->SetText(u"hello");
  EXPECT_EQ(edit->GetSelStart(), 5);
  EXPECT_EQ(edit->GetTextLength(), 5);
  // A three-unit buffer holds two characters and the terminator, and the cut-short copy still
  // returns S_OK.
  WCHAR small[3];
  EXPECT_EQ(edit->GetTextCopy(small, 3), S_OK);
  EXPECT_EQ(std::u16string(small), u"he");
  edit->ClearText();
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(edit->GetCaret(), 0);
  EXPECT_EQ(edit->GetSelStart(), 0);
  // 70000 characters exceed DXUT_MAX_EDITBOXLENGTH, and SetText keeps the text up to that length.
  edit->SetText(std::u16string(70000, u'z').c_str());
  EXPECT_EQ(edit->GetTextLength(), DXUT_MAX_EDITBOXLENGTH);
  Type(u"y");
  EXPECT_EQ(edit->GetTextLength(), DXUT_MAX_EDITBOXLENGTH) << "a full box takes no more";
}

TEST_F(EditTest, ALongTextScrollsToKeepTheCaretVisible) {
  // Eleven cells fit in the 82 pixels: characters 9 to 19 take 77, while starting from 8 would
  // need 84.
  edit->SetText(u"0123456789abcdefghij");  // 20 characters, 140 pixels
  // The caret at the end: the first visible character is the one from which the rest fits.
  EXPECT_EQ(edit->GetFirstVisible(), 9);
  Press(VK_HOME);
  EXPECT_EQ(edit->GetFirstVisible(), 0);
  // Caret 10 needs cells 0 to 10 (77 pixels); caret 11 needs a twelfth cell, so the view starts at
  // 1.
  for (int i = 0; i < 10; ++i) Press(VK_RIGHT);
  EXPECT_EQ(edit->GetFirstVisible(), 0) << "the character after caret 10 still fits";
  Press(VK_RIGHT);
  EXPECT_EQ(edit->GetFirstVisible(), 1);
  // With the caret at 19 already inside the view, the view stays at 9.
  Press(VK_END);
  Press(VK_LEFT);
  EXPECT_EQ(edit->GetFirstVisible(), 9);
  // Eleven Lefts take the caret from 19 to 8, left of the view, so the view starts at the caret.
  for (int i = 0; i < 11; ++i) Press(VK_LEFT);
  EXPECT_EQ(edit->GetCaret(), 8);
  EXPECT_EQ(edit->GetFirstVisible(), 8);
}

TEST_F(EditTest, TheMousePlacesTheCaretAndDragsASelection) {
  edit->SetText(u"abcdefgh");
  const int left = edit->GetTextRect().left;
  // In 7-pixel cells, 2 pixels into character 3 places the caret at 3; 4 pixels, past the cell's
  // middle, places it at 4. Points left of the text area give 0, and points past the text's 56
  // pixels give 8.
  struct Case {
    int x, caret;
  } cases[] = {{left + 3 * 7 + 2, 3}, {left + 3 * 7 + 4, 4}, {left - 2, 0}, {left + 80, 8}};
  for (const Case& c : cases) {
    Click(c.x, 25);
    EXPECT_EQ(edit->GetCaret(), c.caret) << c.x;
    EXPECT_EQ(edit->GetSelStart(), c.caret) << c.x;
  }
  // Pressing at the start of character 1 and dragging to the start of character 5 selects "bcde",
  // which "-" replaces.
  Mouse(WM_LBUTTONDOWN, left + 7, 25, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, left + 5 * 7, 25, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, left + 5 * 7, 25);
  EXPECT_EQ(edit->GetSelStart(), 1);
  EXPECT_EQ(edit->GetCaret(), 5);
  Type(u"-");
  EXPECT_EQ(Text(), u"a-fgh");
}

// KeyDown reports whether the dialog handled the key.
TEST_F(EditTest, KeysStayInTheBoxExceptTabAndEscape) {
  dlg->EnableKeyboardInput(true);
  ASSERT_EQ(dlg->AddButton(4, u"b", 10, 50, 50, 20, 'A'), S_OK);
  // The box takes 'A' and Down itself, so the button's hotkey does not fire and focus stays put;
  // Escape goes unhandled, and Tab moves focus on.
  EXPECT_TRUE(KeyDown('A')) << "the box keeps letters from the hotkeys";
  EXPECT_TRUE(KeyDown(VK_DOWN));
  EXPECT_EQ(CDXUTDialog::GetFocusControl(), edit);
  EXPECT_FALSE(KeyDown(VK_ESCAPE));
  EXPECT_TRUE(Events().empty());
  Press(VK_TAB);
  EXPECT_EQ(CDXUTDialog::GetFocusControl()->GetID(), 4);
}

TEST_F(DialogTest, TheImeEditBoxEditsLikeThePlainOneBesideItsIndicator) {
  CDXUTIMEEditBox* ime = nullptr;
  CDXUTEditBox* plain = nullptr;
  ASSERT_EQ(dlg->AddIMEEditBox(4, u"", 10, 10, 100, 30, false, &ime), S_OK);
  ASSERT_EQ(dlg->AddEditBox(5, u"", 10, 50, 100, 30, false, &plain), S_OK);
  EXPECT_EQ(ime->GetType(), UINT(DXUT_CONTROL_IMEEDITBOX));
  // The click lands inside the IME box (10 to 110, 10 to 40), so the keys below go to it: three
  // typed characters and Backspace give four changes, and Enter gives the string event.
  Click(20, 20);
  Type(u"abc");
  Char(VK_BACK);
  Char(VK_RETURN);
  EXPECT_EQ(std::u16string(ime->GetText()), u"ab");
  EXPECT_EQ(Events(), (std::vector<Event>{{EVENT_EDITBOX_CHANGE, 4},
                                          {EVENT_EDITBOX_CHANGE, 4},
                                          {EVENT_EDITBOX_CHANGE, 4},
                                          {EVENT_EDITBOX_CHANGE, 4},
                                          {EVENT_EDITBOX_STRING, 4}}));
  // The indicator takes the right end: the text area is narrower than the plain box's.
  EXPECT_EQ(ime->GetTextRect().left, plain->GetTextRect().left);
  // The bounding boxes end at the same x, so the smaller right edge of the text area comes from
  // the indicator.
  EXPECT_LT(ime->GetTextRect().right, plain->GetTextRect().right);
  EXPECT_EQ(ime->GetBoundingBox().right, plain->GetBoundingBox().right);
}

}  // namespace
