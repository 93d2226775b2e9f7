// _Gfx.Dlg from scripts: the argument table, the text buffer, colours, and the commands of every
// kind of control.
#include <lua.hpp>

#include "base/LUA_state.h"
#include "platform/dxut/dxut_gui.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "app/script/LuaF_dlg.h"
#include "platform/win32/windows_lite.h"

namespace {

using guitest::GuiTest;
using Strings = std::vector<std::string>;

// Each test starts with a visible dialog named "D", made current by kind 1, and with OnGui
// (defined by the fixture's prelude) named by kind 6 as the handler that records events in the Lua
// table calls.
class Dlg : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // This must follow GuiTest::SetUp, which opens the Lua state and runs the prelude that defines
    // W and OnGui.
    Run(R"(
      _Gfx.Dlg({kind = 1, name = "D", visible = 1})
      _Gfx.Dlg({kind = 6, name = "OnGui"})
    )");
  }
  // The container's current dialog. This is "D" unless a test makes another dialog, as the skin
  // test does with "Later".
  static CDXUTDialog* D() { return g_dlgContainer.Current(); }
};

TEST_F(Dlg, ControlCommandsWithoutAnIdAddNothing) {
  // No ID key at all, and an explicit ID of -1233219, are both expected to log the same refusal.
  for (const char* id : {"", "ID = -1233219, "}) {
    log_.Mark();
    Run(std::string("_Gfx.Dlg({kind = 101, ") + id + "Text = W('t'), x = 1, y = 2, width = 3, height = 4})");
    EXPECT_TRUE(log_.Contains("ID NOT INITIATED!!! dlg kind 101\n")) << id;
  }
  // Neither refused command adds a control.
  EXPECT_EQ(D()->GetNumControls(), 0);
}

// A command with no text key reuses the last text given to any command, because the buffer lives
// across calls and is reset only by the fixture's SetUp.
TEST_F(Dlg, TheTextBufferIsSharedBetweenCalls) {
  Run(R"(
    _Gfx.Dlg({kind = 101, ID = 1, x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 2, Text = W("A"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 102, ID = 3, x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 4, MyText = W(""), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 5, filename = W("odd") .. "x", x = 0, y = 0, width = 10, height = 10})
  )");
  // ID 1 was made before any text was given, so it reads back "not init".
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 1})"), "not init");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 2})"), "A");
  // The button was given no Text, so it takes "A", the text left by the static before it.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 3})"), "A");
  // The key MyText still sets the buffer: the result is the empty text, not the "A" left from
  // earlier.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 4})"), "");
  // W("odd") is 6 bytes and "x" makes 7, so the trailing half unit is dropped and 3 UTF-16 units
  // remain.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 5})"), "odd");  // an odd last byte is dropped
}

// A file name cut at a zero character would name another file: a "filename" with a zero character
// followed by more is refused with a log line and the command gets no text (not the last one given);
// a text that is not a name keeps what comes before its first zero.
TEST_F(Dlg, AFileNameWithAZeroCharacterInsideIsRefused) {
  // ID 1 fills the buffer with "earlier", so the empty result for ID 2 shows that the refused name
  // does not fall back to the previous text. ID 4's zeros are at the very end, with nothing after
  // them, so the name is accepted.
  Run(R"(
    _Gfx.Dlg({kind = 101, ID = 1, Text = W("earlier"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 2, filename = W("skin.png") .. "\0\0" .. W("x"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 3, Text = W("shown") .. "\0\0" .. W("x"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 101, ID = 4, filename = W("end.png") .. "\0\0", x = 0, y = 0, width = 10, height = 10})
  )");
  EXPECT_TRUE(log_.Contains("_Gfx.Dlg: name with a zero byte refused: filename"));
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 2})"), "");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 3})"), "shown");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 4})"), "end.png");
}

TEST_F(Dlg, ATextLongerThanTheBufferIsCut) {
  // W turns 5000 'a' into 5000 UTF-16 units. Kind 183 reads the edit box's length, which is one
  // less than DLG_TEXT_UNITS.
  Run("_Gfx.Dlg({kind = 107, ID = 1, Text = W(string.rep('a', 5000)), x = 0, y = 0, width = 10, height = 10})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 183, ID = 1})"), DLG_TEXT_UNITS - 1);
  EXPECT_TRUE(log_.Contains("is cut to 4094"));
}

TEST_F(Dlg, AnEditBoxTextIsLoggedAsTextNeverAsAFormat) {
  // If the text were used as a format, %s, %n and %d would be expanded or would read arguments
  // that don't exist. Both the log and the edit box must hold the characters unchanged.
  Run("_Gfx.Dlg({kind = 107, ID = 1, Text = W('%s%n%d 100%'), x = 0, y = 0, width = 10, height = 10})");
  EXPECT_TRUE(log_.Contains("%s%n%d 100%"));
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 182, ID = 1})"), "%s%n%d 100%");
}

TEST_F(Dlg, ColourTablesPackByTheFirstLetterOfTheirKeys) {
  // The four arguments become the bytes from high to low: 1.0 gives 0xFF and 0.5 gives 0x7F, with
  // 127.5 cut to 127.
  EXPECT_EQ(SCR_Dlg_PackColor(1.0f, 1.0f, 0.5f, 0.0f), 0xFFFF7F00u);
  Run(R"(
    _Gfx.Dlg({kind = 107, ID = 1, Text = W("e"), x = 0, y = 0, width = 10, height = 10})
  )");
  // Kind 185 below sets this edit box's text colour. Each case is read back from the same box.
  CDXUTEditBox* e = D()->GetEditBox(1);
  ASSERT_NE(e, nullptr);
  const struct {
    const char* colour;
    DWORD packed;
  } cases[] = {
      {"Color = {r = 1, g = 0.5, b = 0, a = 1}", 0xFFFF7F00u},
      {"Color = {red = 0, green = 1, blue = 0, alpha = 0.5, x = 1}", 0x7F00FF00u},
      {"Color = {}", 0u},
      {"", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    Run(std::string("_Gfx.Dlg({kind = 185, ID = 1, ") + c.colour + "})");
    EXPECT_EQ(e->GetTextColor(), c.packed) << c.colour;
  }
}

TEST_F(Dlg, BackgroundCornersTakeTheirOwnColoursOrAllOne) {
  D3DCOLOR tl, tr, bl, br;
  // Kind 15 sets the dialog's background corners. {a = 1} packs to 0xFF000000 = 4278190080, {r =
  // 1} to 0x00FF0000 = 16711680, {g = 1} to 65280 and {b = 1} to 255.
  Run("_Gfx.Dlg({kind = 15, cTopLeft = {a = 1}, cTopRight = {r = 1}, cBottomLeft = {g = 1}, cBottomRight = {b = 1}})");
  D()->GetBackgroundColors(&tl, &tr, &bl, &br);
  EXPECT_EQ(Strings({std::to_string(tl), std::to_string(tr), std::to_string(bl), std::to_string(br)}),
            Strings({"4278190080", "16711680", "65280", "255"}));
  // When cAll is present it wins over the single corners: cTopLeft's blue is ignored, and every
  // corner gets 0xFFFF0000.
  Run("_Gfx.Dlg({kind = 15, cAll = {a = 1, r = 1}, cTopLeft = {b = 1}})");
  D()->GetBackgroundColors(&tl, &tr, &bl, &br);
  EXPECT_EQ(tl, 0xFFFF0000u);
  EXPECT_EQ(br, 0xFFFF0000u);
  // A key merely containing "cAll" sets the flag without a colour: all corners 0.
  Run("_Gfx.Dlg({kind = 15, xcAllx = 1, cTopLeft = {b = 1}})");
  D()->GetBackgroundColors(&tl, &tr, &bl, &br);
  EXPECT_EQ(tl, 0u);
  EXPECT_EQ(br, 0u);
}

// Controls 1 and 2 must come out the same. Inside pos, w and h stand for width and height, and an
// unknown key such as w12_proc is ignored.
TEST_F(Dlg, APosTableGivesTheSameArgumentsAsTopLevelKeys) {
  Run(R"(
    _Gfx.Dlg({kind = 101, ID = 1, Text = W("p"), pos = {w = 100, h = 20, x = 5, y = 6, w12_proc = 9}})
    _Gfx.Dlg({kind = 101, ID = 2, Text = W("q"), width = 100, height = 20, x = 5, y = 6})
  )");
  for (int id : {1, 2}) {
    CDXUTControl* c = D()->GetControl(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Strings({std::to_string(c->m_x), std::to_string(c->m_y), std::to_string(c->m_width),
                       std::to_string(c->m_height)}),
              Strings({"5", "6", "100", "20"}))
        << id;
  }
  // Kind 126 returns the control's x and y as two results.
  EXPECT_EQ(Results("return _Gfx.Dlg({kind = 126, ID = 1})"), Strings({"5", "6"}));
}

TEST_F(Dlg, UnlistedKindsDoNothing) {
  Run("_Gfx.Dlg({kind = 102, ID = 1, Text = W('b'), x = 0, y = 0, width = 10, height = 10})");
  // Kinds below, between and above the handled ranges, including 0, negatives and gaps such as 119
  // and 127, return nothing.
  for (int kind : {0, -5, 18, 89, 91, 100, 119, 127, 140, 159, 180, 201, 210, 229, 329, 343, 1000}) {
    EXPECT_EQ(One("return _Gfx.Dlg({kind = " + std::to_string(kind) + ", ID = 1, name = 'X'})"), "<0 results>")
        << kind;
  }
  // The name = 'X' in those calls made no dialog, and ID 1 got no second control.
  EXPECT_EQ(D()->GetNumControls(), 1);
  EXPECT_EQ(g_dlgContainer.Count(), 1);
}

// Kinds 101 to 109 each add one control type, in the order of the types array below. The extra
// keys set the hotkey, the checked state, the radio group, the slider range and value, and the
// list box Style.
TEST_F(Dlg, ControlsOfEveryKindAreAddedWithTheirArguments) {
  Run(R"(
    _Gfx.Dlg({kind = 101, ID = 1, Text = W("static"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 102, ID = 2, Text = W("button"), x = 0, y = 20, width = 10, height = 10, Hotkey = 65})
    _Gfx.Dlg({kind = 103, ID = 3, Text = W("check"), x = 0, y = 40, width = 10, height = 10, Checked = 1})
    _Gfx.Dlg({kind = 104, ID = 4, ButtonGroup = 2, Text = W("radio"), x = 0, y = 60, width = 10, height = 10, Checked = 1})
    _Gfx.Dlg({kind = 105, ID = 5, x = 0, y = 80, width = 10, height = 10})
    _Gfx.Dlg({kind = 106, ID = 6, x = 0, y = 100, width = 10, height = 10, min = 10, max = 90, value = 30})
    _Gfx.Dlg({kind = 107, ID = 7, Text = W("edit"), x = 0, y = 120, width = 10, height = 10})
    _Gfx.Dlg({kind = 108, ID = 8, Text = W("ime"), x = 0, y = 140, width = 10, height = 10})
    _Gfx.Dlg({kind = 109, ID = 9, x = 0, y = 160, width = 10, height = 10, Style = 1})
  )");
  const UINT types[] = {DXUT_CONTROL_STATIC,   DXUT_CONTROL_BUTTON,  DXUT_CONTROL_CHECKBOX,
                        DXUT_CONTROL_RADIOBUTTON, DXUT_CONTROL_COMBOBOX, DXUT_CONTROL_SLIDER,
                        DXUT_CONTROL_EDITBOX, DXUT_CONTROL_IMEEDITBOX, DXUT_CONTROL_LISTBOX};
  ASSERT_EQ(D()->GetNumControls(), 9);
  // The IDs were given as 1 to 9, so ID i + 1 must have the i-th type.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(D()->GetControl(i + 1)->GetType(), types[i]) << i + 1;
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 2})"), "button");
  EXPECT_EQ(D()->GetControl(2)->GetHotkey(), 65u);
  // Kind 121 reads the checked state, so both Checked = 1 at creation took effect.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 121, ID = 3})"), 1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 121, ID = 4})"), 1);
  // Kind 332 returns the slider's min and max, and kind 113 its value.
  EXPECT_EQ(Results("return _Gfx.Dlg({kind = 332, ID = 6})"), Strings({"10", "90"}));
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 113, ID = 6})"), 30);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 8})"), "ime");
  // Kind 211 on the list box gives back 1, the value of the Style it was created with.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 211, ID = 9})"), 1);
  // The IME edit box is not an edit box for the edit-box kinds.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 182, ID = 8})"), "<0 results>");
}

// These kinds apply to a control of any type. 112 sets position and size together, 122 enabled,
// 124 visible and 117 text. 123 and 125 read enabled and visible back.
TEST_F(Dlg, AnyControlKinds) {
  Run(R"(
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 112, ID = 1, x = 30, y = 40, width = 50, height = 60})
    _Gfx.Dlg({kind = 122, ID = 1, Enabled = 0})
    _Gfx.Dlg({kind = 124, ID = 1, visible = 0})
    _Gfx.Dlg({kind = 117, ID = 1, Text = W("new")})
  )");
  EXPECT_EQ(Results("return _Gfx.Dlg({kind = 126, ID = 1})"), Strings({"30", "40"}));
  EXPECT_EQ(D()->GetControl(1)->m_width, 50);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 123, ID = 1})"), 0);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 125, ID = 1})"), 0);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 333, ID = 1})"), 0);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 1})"), "new");
  // Check kinds on a button: nothing.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 121, ID = 1})"), "<0 results>");
  // Kind 111 sets only x and y, and kind 110 only width and height; each leaves the other pair as
  // it was.
  Run("_Gfx.Dlg({kind = 111, ID = 1, x = 1, y = 2}) _Gfx.Dlg({kind = 110, ID = 1, width = 7, height = 8})");
  EXPECT_EQ(D()->GetControl(1)->m_x, 1);
  EXPECT_EQ(D()->GetControl(1)->m_height, 8);
}

TEST_F(Dlg, ElementFontAndFormatIgnoreElementsOutsideTheControl) {
  // A button has two elements, 0 and 1. Kind 118 sets an element's font (index) and text format,
  // and refuses elements 2 and -1 with a log line.
  Run(R"(
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 10, height = 10})
    _Gfx.Dlg({kind = 118, ID = 1, Element = 1, index = 3, TextFormat = 37})
    _Gfx.Dlg({kind = 118, ID = 1, Element = 2, index = 4, TextFormat = 38})
    _Gfx.Dlg({kind = 118, ID = 1, Element = -1, index = 4, TextFormat = 38})
  )");
  CDXUTControl* b = D()->GetControl(1);
  ASSERT_EQ(b->GetNumElements(), 2u);
  EXPECT_EQ(b->GetElement(1)->iFont, 3u);
  EXPECT_EQ(b->GetElement(1)->dwTextFormat, 37u);
  EXPECT_TRUE(log_.Contains("control 1 has no element 2"));
  EXPECT_TRUE(log_.Contains("control 1 has no element -1"));
  // Kind 342 sets only the text format. Element 0 exists and takes 5.
  Run("_Gfx.Dlg({kind = 342, ID = 1, Element = 0, TextFormat = 5}) _Gfx.Dlg({kind = 342, ID = 1, Element = 9, TextFormat = 6})");
  EXPECT_EQ(b->GetElement(0)->dwTextFormat, 5u);
}

// Kind 335 is given only ID 3, yet every one of the four buttons gets the colours. A state with no
// table, such as focus here, is set to 0.
TEST_F(Dlg, StateColoursGoToEveryControlOfTheRingOnce) {
  Run(R"(
    for i = 1, 4 do _Gfx.Dlg({kind = 102, ID = i, Text = W("b"), x = 0, y = 20 * i, width = 10, height = 10}) end
    _Gfx.Dlg({kind = 335, ID = 3, STATE_NORMAL = {r = 1}, STATE_PRESSED = {b = 1}})
  )");
  for (int id = 1; id <= 4; ++id) {
    CDXUTControl* c = D()->GetControl(id);
    for (UINT e = 0; e < c->GetNumElements(); ++e) {
      // {r = 1} has no alpha key, so alpha packs to 0, giving 0x00FF0000 rather than 0xFFFF0000.
      EXPECT_EQ(c->GetElement(e)->TextureColor.States[DXUT_STATE_NORMAL], 0x00FF0000u) << id;
      EXPECT_EQ(c->GetElement(e)->TextureColor.States[DXUT_STATE_PRESSED], 0x000000FFu) << id;
      EXPECT_EQ(c->GetElement(e)->TextureColor.States[DXUT_STATE_FOCUS], 0u) << id;
    }
  }
  // Without state colours nothing changes.
  Run("_Gfx.Dlg({kind = 339, ID = 1}) _Gfx.Dlg({kind = 336, ID = 1})");
  // Kind 341 sets the font colours of one element of one control. Here element 1 of control 2
  // takes focus green, 0x0000FF00.
  Run("_Gfx.Dlg({kind = 341, ID = 2, Element = 1, STATE_FOCUS = {g = 1}})");
  EXPECT_EQ(D()->GetControl(2)->GetElement(1)->FontColor.States[DXUT_STATE_FOCUS], 0x0000FF00u);
  log_.Mark();
  // An unknown ID is reported by name in the log, and nothing is set.
  Run("_Gfx.Dlg({kind = 341, ID = 99, Element = 1, STATE_FOCUS = {g = 1}})");
  EXPECT_TRUE(log_.Contains("SetElementFontColors ID99 not found\n"));
  // Kind 337 writes element 0's current texture colour as floats, so channels are compared as
  // floats, not as packed bytes.
  Run("_Gfx.Dlg({kind = 337, ID = 4, ColorARGB = {r = 1, g = 0, b = 0, a = 1}})");
  const D3DXCOLOR current = D()->GetControl(4)->GetElement(0)->TextureColor.Current;
  EXPECT_FLOAT_EQ(current.r, 1.0f);
  EXPECT_FLOAT_EQ(current.a, 1.0f);
  EXPECT_FLOAT_EQ(current.g, 0.0f);
}

TEST_F(Dlg, ComboBoxKinds) {
  // Kind 141 appends items, giving one at index 0, two at 1 and three at 2.
  Run(R"(
    _Gfx.Dlg({kind = 105, ID = 5, x = 0, y = 0, width = 100, height = 20})
    _Gfx.Dlg({kind = 141, ID = 5, Text = W("one")})
    _Gfx.Dlg({kind = 141, ID = 5, Text = W("two")})
    _Gfx.Dlg({kind = 141, ID = 5, Text = W("three")})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 154, ID = 5})"), 3);
  // Kind 145 finds an item's index from Start. 'one' sits at 0, before Start 1, so both later
  // starts give -1; Start 3 is past the last item.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 145, ID = 5, Text = W('three')})"), 2);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 145, ID = 5, Text = W('one'), Start = 1})"), -1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 145, ID = 5, Text = W('one'), Start = 3})"), -1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 144, ID = 5, Text = W('two'), Start = 1})"), 1);
  // Kind 155 returns item index's data as light userdata: null past the end (3 of 0..2), non-null
  // for an existing item.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 155, ID = 5, index = 3})"), "ud:0");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 155, ID = 5, index = 2})"), "ud");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 146, ID = 5, index = -1})"), "ud:0");
  // Kind 149 selects by index and kind 150 by text. Kind 157 reads the selected index and kind 158
  // the selected text.
  Run("_Gfx.Dlg({kind = 149, ID = 5, index = 1})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 157, ID = 5})"), 1);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 158, ID = 5})"), "two");
  Run("_Gfx.Dlg({kind = 150, ID = 5, Text = W('three')})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 157, ID = 5})"), 2);
  // Removing an item outside the list is refused with a line.
  Run("_Gfx.Dlg({kind = 143, ID = 5, index = 7})");
  EXPECT_TRUE(log_.Contains("combo box 5 has no item 7"));
  // Removing index 0 ("one") leaves two items.
  Run("_Gfx.Dlg({kind = 143, ID = 5, index = 0})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 154, ID = 5})"), 2);
  // Kind 142 empties the box. Afterwards nothing is selected, there is no selected text and kind
  // 152 gives null.
  Run("_Gfx.Dlg({kind = 142, ID = 5})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 157, ID = 5})"), -1);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 158, ID = 5})"), "<0 results>");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 152, ID = 5})"), "ud:0");
  // Changes made through _Gfx.Dlg call no handler.
  EXPECT_EQ(Num("table.getn(calls)"), 0);
}

TEST_F(Dlg, ComboKindsOnAnotherControlLogAndListKindsStaySilent) {
  // Combo kinds look up the ID as a combo box, so on a button they log that it was not found.
  Run("_Gfx.Dlg({kind = 102, ID = 1, Text = W('b'), x = 0, y = 0, width = 10, height = 10})");
  log_.Mark();
  Run("_Gfx.Dlg({kind = 141, ID = 1, Text = W('x')})");
  EXPECT_TRUE(log_.Contains("combo box id not found 1\n"));
  log_.Mark();
  // The list box kind gives no results on a button and writes nothing to the log.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 211, ID = 1})"), "<0 results>");
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(Dlg, EditBoxKinds) {
  // Kind 183 reads the length in UTF-16 units, kind 200 the raw UTF-16 bytes and kind 182 the text
  // as single bytes.
  Run("_Gfx.Dlg({kind = 107, ID = 1, Text = W('abc'), x = 0, y = 0, width = 100, height = 30})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 183, ID = 1})"), 3);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 200, ID = 1})"), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 182, ID = 1})"), "abc");
  // None of kinds 191 to 199 writes Text into the box.
  for (int kind = 191; kind <= 199; ++kind) Run("_Gfx.Dlg({kind = " + std::to_string(kind) + ", ID = 1, Text = W('zz')})");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 182, ID = 1})"), "abc");
  // Kind 181 sets the text. Selected = 1 selects all of it, so the caret ends after "hello" at 5
  // and the selection starts at 0.
  Run("_Gfx.Dlg({kind = 181, ID = 1, Text = W('hello'), Selected = 1})");
  CDXUTEditBox* e = D()->GetEditBox(1);
  EXPECT_EQ(e->GetCaret(), 5);
  EXPECT_EQ(e->GetSelStart(), 0);
  // Kind 189 sets the border width and kind 190 the spacing; kind 184 then clears the text to
  // length 0.
  Run("_Gfx.Dlg({kind = 189, ID = 1, Border = 2}) _Gfx.Dlg({kind = 190, ID = 1, Spacing = 3})");
  EXPECT_EQ(e->GetBorderWidth(), 2);
  EXPECT_EQ(e->GetSpacing(), 3);
  Run("_Gfx.Dlg({kind = 184, ID = 1})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 183, ID = 1})"), 0);
}

TEST_F(Dlg, ListBoxRemovalAndSelectionCallTheHandlerDuringTheCommand) {
  // Style 1 is a list box with multiple selection. After the inserts the items are a, x, b, c, d:
  // kind 216 appends, and kind 217 inserts "x" at index 1.
  Run(R"(
    _Gfx.Dlg({kind = 109, ID = 9, x = 0, y = 0, width = 100, height = 100, Style = 1})
    for i, t in ipairs({"a", "b", "c", "d"}) do _Gfx.Dlg({kind = 216, ID = 9, Text = W(t)}) end
    _Gfx.Dlg({kind = 217, ID = 9, index = 1, Text = W("x")})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 212, ID = 9})"), 5);
  EXPECT_EQ(Num("table.getn(calls)"), 0);
  // Kind 225 selects and raises event 1794 while the command runs. The index is clamped: -5
  // selects item 0, and 99 below selects the last item, 4.
  Run("_Gfx.Dlg({kind = 225, ID = 9, index = -5})");
  EXPECT_EQ(One("return table.concat(calls, ',')"), "1794:9:c");
  Run("_Gfx.Dlg({kind = 225, ID = 9, index = 99})");
  // With multiple selection a script walks the selected items from -1 on.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = -1})"), 0);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = 0})"), 4);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = 4})"), -1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = -7})"), -1);
  // Kind 224 walks the same way but returns the item: after 0 it gives item 4, and after 4 it
  // gives null.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 224, ID = 9, PreviousSelected = 0})"), "ud");
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 224, ID = 9, PreviousSelected = 4})"), "ud:0");
  Run("_Gfx.Dlg({kind = 218, ID = 9, index = 10})");  // out of range: no event, a line
  // The two calls counted here are the events from kind 225 with -5 and with 99.
  EXPECT_EQ(Num("table.getn(calls)"), 2);
  EXPECT_TRUE(log_.Contains("list box 9 has no item 10"));
  // Kind 218 removes index 0 and raises an event, so four items remain.
  Run("_Gfx.Dlg({kind = 218, ID = 9, index = 0})");
  EXPECT_EQ(Num("table.getn(calls)"), 3);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 212, ID = 9})"), 4);
  // Neither kind 219 nor kind 220 at index 0 removes an item; the count stays 4.
  Run("_Gfx.Dlg({kind = 219, ID = 9}) _Gfx.Dlg({kind = 220, ID = 9, index = 0})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 212, ID = 9})"), 4);
  // Kind 222 at index 4 gives null, since only 0..3 remain.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 222, ID = 9, index = 4})"), "ud:0");
  Run("_Gfx.Dlg({kind = 217, ID = 9, index = 9, Text = W('far')})");
  EXPECT_TRUE(log_.Contains("err: kind:217....ID:9\n"));
  // Kind 221 removes every item.
  Run("_Gfx.Dlg({kind = 221, ID = 9})");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 212, ID = 9})"), 0);
  Run("_Gfx.Dlg({kind = 225, ID = 9, index = 0})");  // no items: nothing
  EXPECT_EQ(Num("table.getn(calls)"), 3);
}

TEST_F(Dlg, SliderAndCheckChangesMadeByScriptsCallNoHandler) {
  // Kind 115 sets the range 10..90, and kind 114's value of 120 is clamped to 90. Kind 120 checks
  // radio 2, which unchecks radio 1 in the same ButtonGroup 3.
  Run(R"(
    _Gfx.Dlg({kind = 106, ID = 6, x = 0, y = 0, width = 100, height = 20})
    _Gfx.Dlg({kind = 115, ID = 6, min = 10, max = 90})
    _Gfx.Dlg({kind = 114, ID = 6, value = 120})
    _Gfx.Dlg({kind = 104, ID = 1, ButtonGroup = 3, Text = W("r1"), x = 0, y = 40, width = 50, height = 20, Checked = 1})
    _Gfx.Dlg({kind = 104, ID = 2, ButtonGroup = 3, Text = W("r2"), x = 0, y = 60, width = 50, height = 20})
    _Gfx.Dlg({kind = 120, ID = 2, Checked = 1})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 113, ID = 6})"), 90);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 330, ID = 6})"), 10);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 331, ID = 6})"), 90);
  // Only radio 2 stays checked, and none of these changes reached OnGui.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 121, ID = 1})"), 0);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 121, ID = 2})"), 1);
  EXPECT_EQ(Num("table.getn(calls)"), 0);
}

TEST_F(Dlg, UserInputRaisesEveryKindOfEvent) {
  // Each control sits in its own row, so each Click below lands on exactly one control. The
  // slider's value of 50 puts its thumb near the middle of its 200 pixels.
  Run(R"(
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 100, height = 30})
    _Gfx.Dlg({kind = 103, ID = 2, Text = W("c"), x = 0, y = 40, width = 100, height = 20})
    _Gfx.Dlg({kind = 104, ID = 3, ButtonGroup = 1, Text = W("r"), x = 0, y = 70, width = 100, height = 20})
    _Gfx.Dlg({kind = 106, ID = 4, x = 0, y = 100, width = 200, height = 20, min = 0, max = 100, value = 50})
    _Gfx.Dlg({kind = 107, ID = 5, Text = W(""), x = 0, y = 130, width = 200, height = 30})
  )");
  Click(10, 10);
  Click(10, 50);
  Click(10, 80);
  Click(5, 110);  // on the track, left of the thumb: pages down
  Click(50, 145);  // focus to the edit box
  Message(WM_CHAR, 'x', 0);
  Message(WM_KEYDOWN, VK_RETURN, 0);
  Message(WM_CHAR, VK_RETURN, 0);
  Message(WM_KEYUP, VK_RETURN, 0);
  const std::string calls = One("return table.concat(calls, ',')");
  // One event per control type, each as event:ID:c. The edit box gives two different events (1538
  // and 1537) for the typing and the Enter.
  for (const char* e : {"257:1:c", "1025:2:c", "769:3:c", "1281:4:c", "1538:5:c", "1537:5:c"})
    EXPECT_NE(calls.find(e), std::string::npos) << e << " in " << calls;
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 182, ID = 5})"), "x");
}

TEST_F(Dlg, FontsAndTexturesOfTheDialog) {
  // Kind 9 sets dialog font slot 2. Kind 16 refers to font entries by fnt_num, and both 16 and -1
  // are refused with a line.
  Run(R"(
    _Gfx.Dlg({kind = 9, index = 2, font = W("Arial"), height = 20, weight = 700})
    _Gfx.Dlg({kind = 16, index = 3, fnt_num = 16})
    _Gfx.Dlg({kind = 16, index = 3, fnt_num = -1})
  )");
  DXUTFontNode* f = D()->GetFont(2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nHeight, 20);
  EXPECT_EQ(f->nWeight, 700);
  EXPECT_TRUE(log_.Contains("no font entry 16"));
  EXPECT_TRUE(log_.Contains("no font entry -1"));
  // The resource manager goes; the dialog takes its font again from the next one.
  Run("_Gfx.Dlg({kind = 12})");
  EXPECT_EQ(DXUTFindGlobalDialogResourceManager(), nullptr);
  Run("_Gfx.Dlg({kind = 90})");
  EXPECT_NE(DXUTFindGlobalDialogResourceManager(), nullptr);
  Run("_Gfx.Dlg({kind = 12})");
  EXPECT_EQ(D()->GetFont(2), nullptr);  // nothing points into the deleted manager
  Run("_Gfx.Dlg({kind = 90})");
  // Kind 90 restored the dialog's font 2 with its height of 20, though it was null while the
  // manager was gone.
  f = D()->GetFont(2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nHeight, 20);
}

TEST_F(Dlg, DialogSizeLocationAndDefaultElements) {
  // Kind 10 sets the dialog size and kind 11 its location. Kind 8 sets the default element for
  // control type 0, which the button made afterwards takes as its element 0; the call with Element
  // 7 must not disturb that.
  Run(R"(
    _Gfx.Dlg({kind = 10, width = 300, height = 200})
    _Gfx.Dlg({kind = 11, x = 12, y = 34})
    _Gfx.Dlg({kind = 8, ControlType = 0, Element = 0, index = 5, TextFormat = 9})
    _Gfx.Dlg({kind = 8, ControlType = 0, Element = 7, index = 5, TextFormat = 9})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 100, height = 30})
  )");
  EXPECT_EQ(D()->GetWidth(), 300);
  POINT p{};
  D()->GetLocation(p);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 34);
  EXPECT_EQ(D()->GetControl(1)->GetElement(0)->iFont, 5u);
  EXPECT_EQ(D()->GetControl(1)->GetElement(0)->dwTextFormat, 9u);
}

TEST_F(Dlg, SkinRectanglesReachDialogsMadeAfterwards) {
  Run("_Gfx.Dlg({kind = 102, ID = 1, Text = W('b'), x = 0, y = 0, width = 100, height = 30})");
  CDXUTControl* before = D()->GetControl(1);
  // These are the default rectangles, read before the table is changed.
  EXPECT_EQ(before->GetElement(0)->rcTexture.right, 127);
  EXPECT_EQ(before->GetElement(1)->rcTexture.left, 128);
  Run(R"(
    _Gfx.DlgSetTextureCoords(2, 0, {10, 20, 30, 40, 50})
    _Gfx.Dlg({kind = 1, name = "Later", visible = 1})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 100, height = 30})
  )");
  const RECT r0 = g_dlgContainer.Current()->GetControl(1)->GetElement(0)->rcTexture;
  EXPECT_EQ(Strings({std::to_string(r0.left), std::to_string(r0.top), std::to_string(r0.right),
                     std::to_string(r0.bottom)}),
            Strings({"10", "20", "30", "40"}));
  EXPECT_EQ(g_dlgContainer.Current()->GetControl(1)->GetElement(1)->rcTexture.left, 50);
  // The control made before the call keeps its old rectangle.
  EXPECT_EQ(before->GetElement(0)->rcTexture.right, 127);
  // Outside the table nothing changes (and nothing is written out of it).
  Run("_Gfx.DlgSetTextureCoords(13, 11, {1, 2, 3, 4, 5, 6}) _Gfx.DlgSetTextureCoords(-1, 0, {7}) "
      "_Gfx.DlgSetTextureCoords(2147483647, 2147483647, {7})");
  // Entry (13, 11) takes 1, 2, 3, 4, so its bottom is 4.
  EXPECT_EQ(DlgSkinRects[13 * 12 + 11].bottom, 4);
  // DlgSkinRects is global and is not reset by TearDown, so its defaults are restored here for
  // later tests.
  DlgSkinRectsInit();
}

}  // namespace
