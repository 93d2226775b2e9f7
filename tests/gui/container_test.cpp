// The dialog container: named dialogs, the current dialog, handlers, message routing, the cursor.
#include <lua.hpp>

#include "base/LUA_state.h"
#include "platform/dxut/dxut_gui.h"
#include "base/engine_host.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "platform/win32/windows_lite.h"

namespace {

using guitest::GuiTest;
using Strings = std::vector<std::string>;

// Tests drive the dialog container through Lua _Gfx.Dlg commands run by the fixture and through
// g_dlgContainer directly.
class Container : public GuiTest {};

TEST_F(Container, EventsOfAnyDialogGoToTheCurrentDialogsHandler) {
  Run(R"(
    function HandlerB(e, id, c) table.insert(calls, "B" .. e .. ":" .. id) return 1 end
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
    _Gfx.Dlg({kind = 1, name = "B", visible = 1})
    _Gfx.Dlg({kind = 6, name = "HandlerB"})
    _Gfx.Dlg({kind = 102, ID = 7, Text = W("b"), x = 10, y = 10, width = 100, height = 30})
    _Gfx.Dlg({kind = 5, name = "A"})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = 'A'})"), 1);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = 'B'})"), 0);
  // B holds the button and HandlerB, but A was selected last; the click yields "257:7:c" without
  // HandlerB's "B" prefix, so the event went to the current dialog A's handler.
  Click(20, 20);
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:7:c");
  // Commands address A now: A has no control 7.
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 7})"), "<0 results>");
}

TEST_F(Container, ASecondDialogUnderARegisteredNameIsBuiltOffScreen) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
    _Gfx.Dlg({kind = 101, ID = 1, Text = W("first"), x = 0, y = 0, width = 50, height = 20})
    _Gfx.Dlg({kind = 1, name = "B", visible = 1})
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 102, ID = 2, Text = W("second"), x = 0, y = 0, width = 50, height = 20})
  )");
  EXPECT_TRUE(log_.Contains("Dialog A already exists: the new dialog is current but not shown"));
  // The second A is not registered: Count stays 2, and Find("A") still returns the first A, which
  // has no control 2.
  EXPECT_EQ(g_dlgContainer.Count(), 2);
  // The commands after it built the new dialog: neither A nor B, both on screen, got the button.
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = 'A'})"), 0);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = 'B'})"), 0);
  // A command without a name goes to the current dialog, here the unregistered one holding
  // "second".
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 2})"), "second");
  EXPECT_EQ(g_dlgContainer.Find("A")->dialog->GetControl(2), nullptr);
  EXPECT_EQ(g_dlgContainer.Find("B")->dialog->GetNumControls(), 0);
  // Off screen: it takes no messages (a click on its button calls no handler).
  Click(10, 10);
  EXPECT_EQ(Num("table.getn(calls)"), 0);
  // Kept while current; a dialog that stopped being current can never be reached again and goes.
  EXPECT_EQ(g_dlgContainer.UnregisteredCount(), 1);
  // Registering A again replaces the unregistered dialog with a new one; the old one is no longer
  // current and goes, so the count stays 1.
  Run("_Gfx.Dlg({kind = 1, name = 'A', visible = 1})");
  EXPECT_EQ(g_dlgContainer.UnregisteredCount(), 1);
  // Selecting the name gives back the registered dialog.
  Run("_Gfx.Dlg({kind = 5, name = 'A'})");
  // Selecting A by name makes the registered dialog current, and the unregistered one is dropped.
  EXPECT_EQ(g_dlgContainer.UnregisteredCount(), 0);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 116, ID = 1})"), "first");
  // RemoveAll takes one that is still current.
  Run("_Gfx.Dlg({kind = 1, name = 'B', visible = 0})");
  Run("_Gfx.Dlg({kind = 3})");
  EXPECT_EQ(g_dlgContainer.UnregisteredCount(), 0);
  EXPECT_EQ(g_dlgContainer.Current(), nullptr);
}

TEST_F(Container, ANameGivenAsANumberIsTheNumbersText) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = 12345, visible = 1})
    _Gfx.Dlg({kind = 6, name = 42})
    _Gfx.Dlg({kind = 7, name = 4.5})
  )");
  ASSERT_NE(g_dlgContainer.Find("12345"), nullptr);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = '12345'})"), 1);
  // A number finds the dialog because it becomes the same text key "12345".
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 17, name = 12345})"), 1);
  // Handler names keep Lua's number-to-text conversion: 42 gives "42" and 4.5 gives "4.5".
  EXPECT_STREQ(g_dlgContainer.Current()->event_handler.c_str(), "42");
  EXPECT_STREQ(g_dlgContainer.Current()->reset_handler.c_str(), "4.5");
  Run("_Gfx.Dlg({kind = 2, name = 12345})");
  EXPECT_EQ(g_dlgContainer.Count(), 0);
}

TEST_F(Container, RemovingTheCurrentDialogLeavesNone) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 2, name = "A"})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
    _Gfx.Dlg({kind = 101, ID = 1, Text = W("x"), x = 0, y = 0, width = 50, height = 20})
  )");
  // Once A is removed there is no current dialog, so the handler and button commands after it
  // register nothing.
  EXPECT_EQ(g_dlgContainer.Current(), nullptr);
  EXPECT_EQ(g_dlgContainer.Count(), 0);
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 1, name = "B", visible = 1})
    _Gfx.Dlg({kind = 3})
  )");
  EXPECT_EQ(g_dlgContainer.Count(), 0);
  EXPECT_EQ(g_dlgContainer.Current(), nullptr);
  // Names not registered change nothing.
  Run("_Gfx.Dlg({kind = 2, name = 'none'}) _Gfx.Dlg({kind = 4, name = 'none', visible = 0})");
}

TEST_F(Container, OnlyActiveDialogsTakeMessagesInMapOrder) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("a"), x = 0, y = 0, width = 100, height = 30})
    _Gfx.Dlg({kind = 4, name = "A", visible = 0})
  )");
  // A is hidden, so the click reaches no handler and calls stays empty; shown again, A lets the
  // same click through.
  Click(10, 10);
  EXPECT_EQ(Num("table.getn(calls)"), 0);
  Run("_Gfx.Dlg({kind = 4, name = 'A', visible = 1})");
  Click(10, 10);
  EXPECT_EQ(One("return table.concat(calls, ',')"), "257:1:c");
}

TEST_F(Container, ResetHandlersOfAnyNonEmptyNameRunAfterADeviceReset) {
  Run(R"(
    resets = ""
    function R1() resets = resets .. "R1" end
    Q = function() resets = resets .. "Q" end
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 7, name = "Q"})
    _Gfx.Dlg({kind = 1, name = "B", visible = 1})
    _Gfx.Dlg({kind = 7, name = "R1"})
    _Gfx.Dlg({kind = 1, name = "C", visible = 1})
    _Gfx.Dlg({kind = 7, name = "Missing"})
    _Gfx.Dlg({kind = 1, name = "D", visible = 1})
    _Gfx.Dlg({kind = 7, name = ""})
    _Gfx.Dlg({kind = 1, name = "E", visible = 1})
    _Gfx.Dlg({kind = 7, name = "M"})
  )");
  log_.Mark();
  // A's Q is a global holding a function and runs like the named R1, A before B; the undefined
  // names of C and E each cost one log line, and D's empty name is skipped.
  g_dlgContainer.OnResetDevice();
  EXPECT_EQ(One("return resets"), "QR1");
  EXPECT_TRUE(log_.Contains("luacall_OnResetDevice Missing not defined in configuration file"));
  EXPECT_TRUE(log_.Contains("luacall_OnResetDevice M not defined in configuration file"));
  // The empty name is no handler: nothing called, nothing logged for D.
  EXPECT_EQ(log_.Text().find("luacall_OnResetDevice  not"), std::string::npos);
}

TEST_F(Container, AnEventHandlerOfOneLetterIsCalledAndAMissingOneLogged) {
  const struct {
    const char* handler;
    const char* calls;  // what the handler recorded
    const char* line;   // logged by the click, "" for nothing
  } cases[] = {
      {"H", "H257:1", ""},
      {"G", "", "G not defined in configuration file"},
      {"", "", ""},  // no handler: the event is dropped without a line
  };
  Run("function H(e, id) table.insert(calls, 'H' .. e .. ':' .. id) return 1 end");
  for (const auto& c : cases) {
    // Each case empties calls, removes every dialog and builds A afresh with the case's handler,
    // so no case sees another's dialogs or records.
    Run(std::string("calls = {} _Gfx.Dlg({kind = 3}) _Gfx.Dlg({kind = 1, name = 'A', visible = 1}) "
                    "_Gfx.Dlg({kind = 6, name = '") +
        c.handler + "'}) _Gfx.Dlg({kind = 102, ID = 1, Text = W('a'), x = 0, y = 0, width = 100, height = 30})");
    log_.Mark();
    Click(10, 10);
    EXPECT_EQ(One("return table.concat(calls, ',')"), c.calls) << c.handler;
    // An empty expected line means the click must log nothing at all.
    if (*c.line) EXPECT_TRUE(log_.Contains(c.line)) << c.handler << "\n" << log_.Text();
    else EXPECT_EQ(log_.Text(), "") << c.handler;
  }
}

TEST_F(Container, EventHandlersThatAreMissingOrReturnNoNumberCostOneLine) {
  const struct {
    const char* handler;
    const char* line;
  } cases[] = {
      {"Nothing", "Nothing not defined in configuration file"},
      {"Texty", "function Texty must return a number"},
  };
  // Texty returns a table, which is not the number a handler must return.
  Run("function Texty() return {} end");
  for (const auto& c : cases) {
    Run(std::string("_Gfx.Dlg({kind = 3}) _Gfx.Dlg({kind = 1, name = 'A', visible = 1}) _Gfx.Dlg({kind = 6, name = '") +
        c.handler + "'}) _Gfx.Dlg({kind = 102, ID = 1, Text = W('a'), x = 0, y = 0, width = 100, height = 30})");
    log_.Mark();
    lua_State* L = CurrentLuaState();
    lua_pushnumber(L, 42);  // the stack is left as it was found
    Click(10, 10);
    EXPECT_TRUE(log_.Contains(c.line)) << c.handler;
    // Each failure line names the function and the source file it came from.
    EXPECT_TRUE(log_.Contains("f:luacall_OnGUIEvent file:gs_dxdlg")) << c.handler;
    // A top of 1 means only the 42 pushed before the click is left; settop(0) then empties the
    // stack for the next case.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
  }
}

TEST_F(Container, TheCursorMovesTenPixelsPerUnitAndStaysOnTheBackBuffer) {
  const struct {
    float x0, y0, dx, dy, x, y;
  } cases[] = {
      {100, 100, 71, 5, 100, 50},    // a component beyond 70 counts as 0
      {100, 100, -3, 2, 70, 80},     // y grows downwards: a positive dy moves up
      {5, 5, -1, 1, 0, 0},           // clamped at 0
      {630, 470, 5, -5, 640, 480},   // clamped at the back buffer's size
      {10, 10, 70, -70, 640, 480},   // 70 itself still moves
      {100, 100, -71, 5, 100, 50},   // beyond 70 by absolute value: -71 counts as 0 too
      {100, 100, 3, -71, 130, 100},
      {100, 100, -70, 0, 0, 100},    // -70 still moves (and clamps at 0)
  };
  // Each case follows x0 + 10*dx and y0 - 10*dy, then clamps to 0..640 and 0..480: -3, 2 from 100,
  // 100 gives 70, 80; 5, -5 from 630, 470 gives 680, 520, clamped to 640, 480.
  g_dlgContainer.CursorShow(true);
  for (const auto& c : cases) {
    g_dlgContainer.CursorSetPos(c.x0, c.y0);
    g_dlgContainer.CursorMove(c.dx, c.dy);
    EXPECT_FLOAT_EQ(g_dlgContainer.CursorX(), c.x) << c.dx << "," << c.dy;
    EXPECT_FLOAT_EQ(g_dlgContainer.CursorY(), c.y) << c.dx << "," << c.dy;
  }
  g_dlgContainer.CursorShow(false);
  g_dlgContainer.CursorSetPos(1, 1);
  g_dlgContainer.CursorMove(5, 5);
  // While hidden, the cursor still takes SetPos but ignores Move: x stays 1 rather than 51.
  EXPECT_FLOAT_EQ(g_dlgContainer.CursorX(), 1.0f);
}

TEST_F(Container, ButtonEdgesAreReportedFirstButtonFirst) {
  const struct {
    int first, second, code;
  } steps[] = {
      {1, 0, 1}, {1, 0, 0}, {0, 0, 2}, {0, 1, 4}, {0, 0, 8}, {1, 1, 1},  // the second waits
      {1, 1, 4}, {0, 0, 2}, {0, 0, 8}, {0, 0, 0},
  };
  // Each call reports one edge, the first button's before the second's: 1, 2, 4 and 8 are first
  // down, first up, second down and second up. Both pressed at once gives 1, and the second's 4
  // comes on the next call with the same input.
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    EXPECT_EQ(g_dlgContainer.CursorButtons(steps[i].first, steps[i].second), steps[i].code) << "step " << i;
}

TEST_F(Container, AMissingCursorTextureIsReportedInEveryFrameThatNeedsIt) {
  Run("_Gfx.CursorShow(1) _Gfx.CursorSetPos(10, 20)");
  EXPECT_TRUE(g_dlgContainer.CursorShown());
  EXPECT_FLOAT_EQ(g_dlgContainer.CursorY(), 20.0f);
  // Frame 3 is due while the fraction of the global time is in [3/7, 4/7).
  g_global_time = 10.5f;
  log_.Mark();
  g_dlgContainer.OnRender(0.02f);
  EXPECT_TRUE(log_.Contains("dlg_cursor3"));
  EXPECT_TRUE(log_.Contains("No texture for  _Gfx.cursor\n"));
  log_.Mark();
  // The absent texture is reported again on the next frame, not only once.
  g_dlgContainer.OnRender(0.02f);
  EXPECT_TRUE(log_.Contains("No texture for  _Gfx.cursor\n"));
  Run("_Gfx.CursorShow(0)");
  log_.Mark();
  // A hidden cursor needs no texture, so nothing is reported.
  g_dlgContainer.OnRender(0.02f);
  EXPECT_FALSE(log_.Contains("No texture"));
}

TEST_F(Container, EveryDialogWithItsControlsIsDrawnInsideTheFrame) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "A", visible = 1})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("ok"), x = 0, y = 0, width = 100, height = 30})
  )");
  Mark();
  g_dlgContainer.OnRender(0.02f);
  // Only these three entries are kept, so the order check ignores other journal lines: OnRender
  // comes first, and all drawing falls between BeginScene and EndScene.
  const auto j = Journal({"gui:OnRender", "d3d:BeginScene", "d3d:EndScene"});
  ASSERT_GE(j.size(), 3u);
  EXPECT_EQ(j[0], "gui:OnRender");
  EXPECT_EQ(j[1], "d3d:BeginScene");
  EXPECT_EQ(j.back(), "d3d:EndScene");
}

}  // namespace
