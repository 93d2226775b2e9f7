// The GUI side of the input turn with the window's own mouse messages: presses and releases reach
// the dialogs as the player made them, however short against the turn.
#include <lua.hpp>

#include <string>
#include <vector>

#include "platform/dxut/dxut.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "app/input/Input_dx.h"
#include "app/shell/app_main.h"
#include "platform/win32/windows_lite.h"
#include "platform/win32/winuser.h"

namespace {

using guitest::GuiTest;
using Strings = std::vector<std::string>;

class GuiTurn : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Run(R"(
      _Gfx.Dlg({kind = 1, name = "A", visible = 1})
      _Gfx.Dlg({kind = 6, name = "OnGui"})
      _Gfx.Dlg({kind = 102, ID = 7, Text = W("ok"), x = 10, y = 10, width = 100, height = 30})
    )");
    // The system cursor over the button: the input turn puts the GUI's cursor there.
    main_ = DXUTGetHWND();
    POINT pt{20, 20};
    ClientToScreen(main_, &pt);
    SetCursorPos(pt.x, pt.y);
    UpdateInputAndMessages(1);
    Mark();
  }
  void Mouse(UINT msg) { plat::PostMouse(main_, msg, 20, 20); }
  // The button messages the dialogs got since the last Mark.
  Strings Buttons() const {
    Strings out;
    for (const std::string& e : Journal({"gui:MsgProc 0x0201", "gui:MsgProc 0x0202"}))
      out.push_back(e == "gui:MsgProc 0x0201" ? "down" : "up");
    return out;
  }
  HWND main_ = nullptr;
};

TEST_F(GuiTurn, APressAndReleaseWithinOneTurnGiveADownThenAnUp) {
  Mouse(WM_LBUTTONDOWN);
  Mouse(WM_LBUTTONUP);
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings({"down", "up"}));
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:7:c");
  // The next turn has nothing more to say.
  Mark();
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings());
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:7:c");
}

TEST_F(GuiTurn, APressHeldOverTurnsGivesItsUpInTheTurnOfTheRelease) {
  Mouse(WM_LBUTTONDOWN);
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings({"down"}));
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings({"down"}));
  EXPECT_EQ(One("return table.getn(calls)"), "0");
  Mouse(WM_LBUTTONUP);
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings({"down", "up"}));
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:7:c");
}

TEST_F(GuiTurn, EnterTappedWithinOneTurnClicksAsTheButtonDoes) {
  plat::PostKey(main_, VK_RETURN, true);
  plat::PostKey(main_, VK_RETURN, false);
  UpdateInputAndMessages(1);
  EXPECT_EQ(Buttons(), Strings({"down", "up"}));
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 1.0f);
  UpdateInputAndMessages(1);
  EXPECT_EQ(g_input.hold[0][SLOT_FIRE], 0.0f);
}

// The shown cursor and the system pointer: the mouse moves the cursor by the pointer alone, pixel
// for pixel, so what the dialogs get while dragging agrees with where the pointer is.
class ShownCursor : public GuiTurn {
 protected:
  void SetUp() override {
    GuiTurn::SetUp();
    Run("_Gfx.CursorShow(1)");
  }
  void TearDown() override {
    Run("_Gfx.CursorShow(0)");
    GuiTurn::TearDown();
  }
  // Posts the window's mouse message at a client position (a move also moves the pointer there).
  void MouseAt(UINT msg, int x, int y) { plat::PostMouse(main_, msg, x, y); }
  float X() const { return g_dlgContainer.CursorX(); }
  float Y() const { return g_dlgContainer.CursorY(); }
};

TEST_F(ShownCursor, DraggingASliderKnobMovesItWithThePointerAndTheReleaseKeepsIt) {
  // 200 pixels for 0..100: 10 pixels of pointer are 5 of value.
  Run("_Gfx.Dlg({kind = 106, ID = 8, x = 10, y = 100, width = 200, height = 20, min = 0, max = 100, value = 50})");
  const int knob = 110, y = 110;
  MouseAt(WM_MOUSEMOVE, knob, y);
  UpdateInputAndMessages(1);
  EXPECT_EQ(X(), float(knob));
  EXPECT_EQ(Y(), float(y));
  MouseAt(WM_LBUTTONDOWN, knob, y);
  UpdateInputAndMessages(1);
  const double pressed = Num("_Gfx.Dlg({kind = 113, ID = 8})");
  struct Step {
    int x;
    double value;  // against the value at the press
  } steps[] = {{knob + 10, 5}, {knob + 30, 15}, {knob - 20, -10}};
  for (const Step& st : steps) {
    MouseAt(WM_MOUSEMOVE, st.x, y);
    UpdateInputAndMessages(1);
    EXPECT_EQ(X(), float(st.x)) << st.x;
    EXPECT_EQ(Num("_Gfx.Dlg({kind = 113, ID = 8})"), pressed + st.value) << st.x;
  }
  MouseAt(WM_LBUTTONUP, knob - 20, y);
  UpdateInputAndMessages(1);
  UpdateInputAndMessages(1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 113, ID = 8})"), pressed - 10) << "the release leaves the knob where it was let go";
  EXPECT_EQ(X(), float(knob - 20));
}

TEST_F(ShownCursor, APlacedCursorStaysWhileThePointerRestsAndFollowsItWhenItMoves) {
  Run("_Gfx.CursorSetPos(100, 200)");
  for (int turn = 0; turn < 3; ++turn) {
    UpdateInputAndMessages(1);
    EXPECT_EQ(X(), 100.0f) << turn;
    EXPECT_EQ(Y(), 200.0f) << turn;
  }
  MouseAt(WM_MOUSEMOVE, 30, 40);
  UpdateInputAndMessages(1);
  EXPECT_EQ(X(), 30.0f);
  EXPECT_EQ(Y(), 40.0f);
}

TEST_F(ShownCursor, ArrowKeysStillMoveTheCursorTenPixelsPerUnit) {
  Run("_Gfx.CursorSetPos(100, 200)");
  plat::PostKey(main_, VK_RIGHT, true);
  UpdateInputAndMessages(1);
  plat::PostKey(main_, VK_RIGHT, false);
  UpdateInputAndMessages(1);
  // The arrow's slot is 4 x the sensitivity of device 1, times ten pixels.
  EXPECT_FLOAT_EQ(X(), 100.0f + 10.0f * 4.0f * g_input.sensitivity[0]);
  EXPECT_EQ(Y(), 200.0f);
}

}  // namespace
