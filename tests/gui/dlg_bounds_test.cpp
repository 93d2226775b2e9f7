// Hostile and careless numbers in _Gfx.Dlg and _Gfx.DlgSetTextureCoords: every command with every
// number argument at the edges of what a script can pass, drawn afterwards; and the limits that keep
// those numbers from reaching the framework's arithmetic, each with its log line.
#include <lua.hpp>

#include <string>

#include "platform/dxut/dxut_gui.h"
#include "gfx/g_dlgskin.h"
#include "gfx/gs_dxdlg.h"
#include "gui/gui_fixture.h"
#include "app/script/LuaF_dlg.h"

namespace {

using guitest::GuiTest;

// The scroll bar of a combo box and its rectangles, read as the framework keeps them.
struct ComboPeek : CDXUTComboBox {
  static const CDXUTScrollBar& Bar(const CDXUTComboBox& c) { return c.*(&ComboPeek::m_ScrollBar); }
};
struct BarPeek : CDXUTScrollBar {
  static RECT Track(const CDXUTScrollBar& b) { return b.*(&BarPeek::m_rcTrack); }
  static RECT Thumb(const CDXUTScrollBar& b) { return b.*(&BarPeek::m_rcThumb); }
};

class DlgBounds : public GuiTest {
 protected:
  void TearDown() override {
    DlgSkinRectsInit();
    GuiTest::TearDown();
  }
  static CDXUTDialog* D() { return g_dlgContainer.Current(); }
};

// The values every number argument takes in turn.
const char* const kValues[] = {"-1", "0", "2147483647", "-2147483648", "0/0", "1/0", "-1/0", "1e300", "-1e300"};

// One dialog with a control of every type (IDs 1 to 9 in the order of kinds 101 to 109), and every
// command of _Gfx.Dlg that takes numbers run with one number key set to v, then with all of them.
const char* kEveryCommand = R"(
numberKeys = {"x", "y", "width", "height", "index", "fnt_num", "weight", "TextFormat", "Hotkey",
              "ButtonGroup", "ControlType", "Element", "Start", "PreviousSelected", "Border", "Margin",
              "Spacing", "Style", "value", "min", "max", "visible", "Enabled", "IsDefault", "Checked",
              "Selected", "ID", "Count"}
kinds = {1, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 90}
for k = 101, 126 do if k ~= 119 then table.insert(kinds, k) end end
for k = 141, 158 do table.insert(kinds, k) end
for k = 181, 200 do table.insert(kinds, k) end
for k = 211, 228 do table.insert(kinds, k) end
for k = 330, 342 do table.insert(kinds, k) end
-- The control a kind works on: its own type's ID, and for the kinds of any control every ID.
function IdsFor(k)
  if k >= 113 and k <= 115 or k >= 330 and k <= 332 then return {6} end
  if k >= 141 and k <= 158 then return {5} end
  if k >= 181 and k <= 200 then return {7} end
  if k >= 211 and k <= 228 then return {9} end
  if k >= 101 and k <= 109 then return {k - 100} end
  if k > 100 then return {1, 2, 3, 4, 5, 6, 7, 8, 9} end
  return {0}
end
function Build()
  _Gfx.Dlg({kind = 3})
  _Gfx.Dlg({kind = 1, name = "H", visible = 1})
  _Gfx.Dlg({kind = 6, name = "OnGui"})
  for id = 1, 9 do
    _Gfx.Dlg({kind = 100 + id, ID = id, Text = W("t"), x = 10 * id, y = 10, width = 60, height = 20})
  end
  for i = 1, 5 do
    _Gfx.Dlg({kind = 141, ID = 5, Text = W("c" .. i)})
    _Gfx.Dlg({kind = 216, ID = 9, Text = W("l" .. i)})
  end
  _Gfx.Dlg({kind = 213, ID = 9, Style = 1})
end
function Round(v)
  Build()
  for _, k in ipairs(kinds) do
    for _, id in ipairs(IdsFor(k)) do
      for _, key in ipairs(numberKeys) do
        local t = {kind = k, ID = id, Text = W("t"), name = "H"}
        t[key] = v
        _Gfx.Dlg(t)
      end
      local all = {kind = k, name = "H", Text = W("t"), pos = {x = v, y = v, w = v, h = v}}
      for _, key in ipairs(numberKeys) do all[key] = v end
      all.ID = id
      _Gfx.Dlg(all)
      _Gfx.Dlg({kind = k, ID = id, name = "H", Color = {r = v, g = v, b = v, a = v},
                ColorARGB = {r = v, g = v, b = v, a = v}, cAll = {a = v}, STATE_NORMAL = {a = v}})
    end
    -- The next kind works on H again, shown and with its handler (kinds 1, 4 and 6 change that).
    _Gfx.Dlg({kind = 5, name = "H"})
    _Gfx.Dlg({kind = 4, name = "H", visible = 1})
    _Gfx.Dlg({kind = 6, name = "OnGui"})
  end
  -- The skin table from the same numbers, for the dialogs made next.
  for row = -1, 14 do
    _Gfx.DlgSetTextureCoords(row, 0, {v, v, v, v})
    _Gfx.DlgSetTextureCoords(row, v, {v, -v, v, 0})
    _Gfx.DlgSetTextureCoords(v, row, {v})
  end
  _Gfx.Dlg({kind = 1, name = "Skin", visible = 1})
  for id = 1, 9 do
    _Gfx.Dlg({kind = 100 + id, ID = id, Text = W("s"), x = 0, y = 30 * id, width = 80, height = 20})
  end
  _Gfx.Dlg({kind = 14, index = 0, Text = W("")})
end
)";

TEST_F(DlgBounds, EveryCommandTakesEveryEdgeNumberAndDrawsAfterwards) {
  Run(kEveryCommand);
  for (const char* v : kValues) {
    SCOPED_TRACE(v);
    Run(std::string("Round(") + v + ")");
    // Drawn twice: the second frame blends the colours the commands set.
    g_dlgContainer.OnRender(0.02f);
    Frame();
    g_dlgContainer.OnRender(0.02f);
    Run("_Gfx.Dlg({kind = 12})");
  }
  Run("_Gfx.Dlg({kind = 2, name = 'H'}) _Gfx.Dlg({kind = 3})");
  EXPECT_EQ(g_dlgContainer.Count(), 0);
}

TEST_F(DlgBounds, FontAndTextureSlotsOutsideTheDialogsAreRefused) {
  Run("_Gfx.Dlg({kind = 1, name = 'D', visible = 1})");
  const struct {
    const char* command;
    const char* line;
  } cases[] = {
      {"{kind = 9, index = -1, Text = W('Arial'), height = 12}", "_Gfx.Dlg kind 9: no slot -1 (slots are 0 to 255)"},
      {"{kind = 9, index = 2147483647, Text = W('Arial'), height = 12}",
       "_Gfx.Dlg kind 9: no slot 2147483647 (slots are 0 to 255)"},
      {"{kind = 14, index = -1, Text = W('skin')}", "_Gfx.Dlg kind 14: no slot -1 (slots are 0 to 255)"},
      {"{kind = 14, index = 256, Text = W('skin')}", "_Gfx.Dlg kind 14: no slot 256 (slots are 0 to 255)"},
      {"{kind = 16, index = -1, fnt_num = 0}", "_Gfx.Dlg kind 16: no slot -1 (slots are 0 to 255)"},
      {"{kind = 16, index = 2147483647, fnt_num = 0}", "_Gfx.Dlg kind 16: no slot 2147483647 (slots are 0 to 255)"},
  };
  for (const auto& c : cases) {
    log_.Mark();
    Run(std::string("_Gfx.Dlg(") + c.command + ")");
    EXPECT_TRUE(log_.Contains(c.line)) << c.command;
  }
  // The last slot is a slot: it takes its font.
  Run("_Gfx.Dlg({kind = 9, index = 255, Text = W('Arial'), height = 12})");
  EXPECT_EQ(D()->GetFontHeight(255), 12);
  // The framework refuses a slot index beyond its table whoever asks.
  EXPECT_EQ(D()->SetFont(DXUT_MAX_DIALOG_SLOTS, u"Arial", 12, 400), E_INVALIDARG);
  EXPECT_EQ(D()->SetTexture(UINT(-1), u""), E_INVALIDARG);
}

TEST_F(DlgBounds, FontHeightsArePulledInsideWhatAFontCanBeDrawnAt) {
  Run("_Gfx.Dlg({kind = 1, name = 'D', visible = 1})");
  const struct {
    const char* height;
    int drawn;
    const char* line;
  } cases[] = {
      {"2147483647", 1024, "_Gfx.Dlg kind 9: font height 2147483647 is clamped to 1024"},
      {"-2147483648", 1024, "_Gfx.Dlg kind 9: font height -2147483648 is clamped to -1024"},
      {"1024", 1024, nullptr},
      {"-20", 20, nullptr},
  };
  for (const auto& c : cases) {
    log_.Mark();
    Run(std::string("_Gfx.Dlg({kind = 9, index = 1, Text = W('Arial'), weight = 400, height = ") + c.height + "})");
    EXPECT_EQ(D()->GetFontHeight(1), c.drawn) << c.height;
    if (c.line) EXPECT_TRUE(log_.Contains(c.line)) << c.height;
    else EXPECT_FALSE(log_.Contains("clamped")) << c.height;
  }
  g_dlgContainer.OnRender(0.02f);
}

TEST_F(DlgBounds, PositionsAndSizesBeyondAnyScreenAreClampedWithALine) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "D", visible = 1})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 2147483647, y = -2147483648, width = 1e300, height = 20})
  )");
  CDXUTControl* c = D()->GetControl(1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_x, DLG_COORD_LIMIT);
  EXPECT_EQ(c->m_y, -DLG_COORD_LIMIT);
  EXPECT_EQ(c->m_width, DLG_COORD_LIMIT);
  EXPECT_EQ(c->m_height, 20);
  EXPECT_TRUE(log_.Contains("_Gfx.Dlg kind 102: x 2147483647 is clamped to 16777216"));
  EXPECT_TRUE(log_.Contains("_Gfx.Dlg kind 102: y -2147483648 is clamped to -16777216"));
  EXPECT_TRUE(log_.Contains("_Gfx.Dlg kind 102: width 2147483647 is clamped to 16777216"));
  // At the limit itself nothing is said.
  log_.Mark();
  Run("_Gfx.Dlg({kind = 111, ID = 1, x = 16777216, y = -16777216})");
  EXPECT_FALSE(log_.Contains("clamped"));
  g_dlgContainer.OnRender(0.02f);
}

TEST_F(DlgBounds, ALongComboListInATallDropKeepsItsThumbOnTheTrack) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "D", visible = 1})
    _Gfx.Dlg({kind = 105, ID = 5, x = 10, y = 10, width = 200, height = 24})
    for i = 1, 3000 do _Gfx.Dlg({kind = 141, ID = 5, Text = W("item")}) end
    _Gfx.Dlg({kind = 149, ID = 5, index = 2999})
    _Gfx.Dlg({kind = 147, ID = 5, height = 1000000})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 157, ID = 5})"), 2999);
  auto* combo = D()->GetComboBox(5);
  ASSERT_NE(combo, nullptr);
  const CDXUTScrollBar& bar = ComboPeek::Bar(*combo);
  const RECT track = BarPeek::Track(bar), thumb = BarPeek::Thumb(bar);
  // On its way to the tall drop the thumb was placed for item 2999 of a short page; now the whole
  // list fits the page and no thumb shows. Either way it never leaves the track.
  EXPECT_GE(thumb.top, track.top);
  EXPECT_LE(thumb.bottom, track.bottom);
  EXPECT_EQ(track.bottom - track.top, 1000000 - 2 * 16);
  g_dlgContainer.OnRender(0.02f);
}

TEST_F(DlgBounds, AMultiSelectionListAfterTheLastIntegerHasNothingSelected) {
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "D", visible = 1})
    _Gfx.Dlg({kind = 109, ID = 9, x = 0, y = 0, width = 100, height = 100, Style = 1})
    for i = 1, 3 do _Gfx.Dlg({kind = 216, ID = 9, Text = W("i")}) end
    _Gfx.Dlg({kind = 225, ID = 9, index = 2})
  )");
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = -1})"), 2);
  EXPECT_EQ(Num("_Gfx.Dlg({kind = 223, ID = 9, PreviousSelected = 2147483647})"), -1);
  EXPECT_EQ(One("return _Gfx.Dlg({kind = 224, ID = 9, PreviousSelected = 2147483647})"), "ud:0");
}

TEST_F(DlgBounds, SkinEdgesFromScriptsAreClampedBeforeAnyDialogDrawsWithThem) {
  Run("_Gfx.DlgSetTextureCoords(2, 0, {-2147483648, 0, 2147483647, 1e300, 0/0, 5})");
  const RECT r = DlgSkinRect(2, 0);
  EXPECT_EQ(r.left, -DLG_COORD_LIMIT);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, DLG_COORD_LIMIT);
  EXPECT_EQ(r.bottom, DLG_COORD_LIMIT);
  EXPECT_EQ(DlgSkinRect(2, 1).left, 0);  // NaN reads as 0
  EXPECT_EQ(DlgSkinRect(2, 1).top, 5);
  EXPECT_TRUE(log_.Contains("_Gfx.DlgSetTextureCoords: -2147483648 is clamped to -16777216"));
  EXPECT_TRUE(log_.Contains("_Gfx.DlgSetTextureCoords: 2147483647 is clamped to 16777216"));
  // A button made now draws its face from those edges.
  Run(R"(
    _Gfx.Dlg({kind = 1, name = "D", visible = 1})
    _Gfx.Dlg({kind = 102, ID = 1, Text = W("b"), x = 0, y = 0, width = 100, height = 30})
  )");
  EXPECT_EQ(D()->GetControl(1)->GetElement(0)->rcTexture.right, DLG_COORD_LIMIT);
  g_dlgContainer.OnRender(0.02f);
  Frame();
}

TEST_F(DlgBounds, TheCursorTakesNoPositionThatIsNotANumberAndStaysWithinTheLimit) {
  Run("_Gfx.CursorSetPos(30, 40)");
  Run("_Gfx.CursorSetPos(0/0, 5)");
  EXPECT_TRUE(log_.Contains("_Gfx.CursorSetPos: a position that is not a number is refused"));
  EXPECT_EQ(g_dlgContainer.CursorX(), 30.0f);
  EXPECT_EQ(g_dlgContainer.CursorY(), 40.0f);
  Run("_Gfx.CursorSetPos(1e300, -1/0)");
  EXPECT_EQ(g_dlgContainer.CursorX(), float(DLG_COORD_LIMIT));
  EXPECT_EQ(g_dlgContainer.CursorY(), -float(DLG_COORD_LIMIT));
  // The GUI's mouse messages take the position as whole pixels.
  Click(int(g_dlgContainer.CursorX()), 0);
}

}  // namespace
