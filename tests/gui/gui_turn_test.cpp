// The GUI side of the input turn with the window's own mouse messages: presses and releases reach
// the dialogs as the player made them, however short against the turn.
#include <lua.hpp>

#include <string>
#include <vector>

#include "dxut/dxut.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "tarsel/Input_dx.h"
#include "tarsel/app_state.h"
#include "win32/windows_lite.h"
#include "win32/winuser.h"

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

}  // namespace
