// The GUI end to end through the test engine: a script builds a dialog with a control of every kind,
// and window messages posted to the engine's window (mouse, keys, typed text, the wheel) reach the
// controls through the input turn and the software cursor, so the script's handler sees the events.
// The wheel turns both ways: a turn back is a negative number in the message's high word.
#include <gtest/gtest.h>

#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

using e2e::EngineDir;

const char* kGame = R"(
_LibraryRegister('App Sys Gfx Input Single table_lua string_lua')
function W(s) return (string.gsub(s, ".", "%0\0")) end
function turn() _FrameMove_Update(1, 0, 0) end
function at(x, y) return x + y * 65536 end
function click(x, y)
  _T.MouseMove(x, y) turn()
  _T.Post(513, 1, at(x, y)) turn()
  _T.Post(514, 0, at(x, y)) turn()
end
function OnGui(event, id, control)
  _T.Mark("ev " .. event .. " " .. id)
  return 1
end
function main()
  _App.DXUTInit(1, 1, 0)
  _App.DXUTCreateWindow('Gui Game', 0, 0, 0)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then _T.Mark("no device") return end
  _App.DXUTMainLoopStart()
  _Gfx.Dlg({kind = 1, name = "all", visible = 1})
  _Gfx.Dlg({kind = 6, name = "OnGui"})
  _Gfx.Dlg({kind = 101, ID = 1, Text = W("static"), x = 300, y = 0, width = 100, height = 20})
  _Gfx.Dlg({kind = 102, ID = 2, Text = W("button"), x = 10, y = 10, width = 100, height = 30})
  _Gfx.Dlg({kind = 103, ID = 3, Text = W("check"), x = 10, y = 50, width = 100, height = 20})
  _Gfx.Dlg({kind = 104, ID = 4, ButtonGroup = 1, Text = W("radio"), x = 10, y = 80, width = 100, height = 20})
  _Gfx.Dlg({kind = 105, ID = 5, x = 300, y = 300, width = 150, height = 24})
  _Gfx.Dlg({kind = 141, ID = 5, Text = W("one")})
  _Gfx.Dlg({kind = 141, ID = 5, Text = W("two")})
  _Gfx.Dlg({kind = 106, ID = 6, x = 10, y = 110, width = 200, height = 20, min = 0, max = 100, value = 50})
  _Gfx.Dlg({kind = 107, ID = 7, Text = W(""), x = 10, y = 140, width = 200, height = 30})
  _Gfx.Dlg({kind = 108, ID = 8, Text = W("ime"), x = 10, y = 180, width = 200, height = 30})
  _Gfx.Dlg({kind = 109, ID = 9, x = 300, y = 40, width = 150, height = 100})
  _Gfx.Dlg({kind = 216, ID = 9, Text = W("first")})
  _Gfx.Dlg({kind = 216, ID = 9, Text = W("second")})
  turn()
  _T.Mark("button") click(20, 20)
  _T.Mark("check") click(20, 55)
  _T.Mark("radio") click(20, 85)
  _T.Mark("slider") click(15, 120)
  _T.Mark("wheel") _T.Post(522, 120 * 65536, at(100, 120)) turn()
  _T.Mark("wheel back") _T.Post(522, -120 * 65536, at(100, 120)) turn()
  _T.Mark("edit") click(50, 150)
  _T.Post(258, 65, 0) _T.Post(258, 66, 0) turn()
  _T.Key(13, 1) _T.Post(258, 13, 0) turn() _T.Key(13, 0) turn()
  _T.Mark("text " .. _Gfx.Dlg({kind = 182, ID = 7}))
  _T.Mark("list") click(330, 60)
  _T.Mark("combo") click(320, 310) click(320, 340)
  _T.Mark("selected " .. _Gfx.Dlg({kind = 157, ID = 5}))
  _App.DXUTMainLoopEnd()
end
)";

TEST(GuiEndToEnd, PostedInputReachesEveryKindOfControlAndTheHandler) {
  EngineDir d;
  d.Write("_main.lua", kGame);
  auto r = d.Run({}, {{"ENGINE_T_LOG", (d.Path() / "log.txt").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto marks = r.JournalWith("script:");
  auto after = [&](const std::string& mark, const std::string& event) {
    bool seen = false;
    for (const auto& m : marks) {
      if (m == "script:" + mark) seen = true;
      else if (seen && m == "script:" + event) return true;
      else if (seen && m.rfind("script:ev", 0) != 0) return false;  // the next section began
    }
    return false;
  };
  std::string all;
  for (const auto& m : marks) all += m + "\n";
  EXPECT_TRUE(after("button", "ev 257 2")) << all;
  EXPECT_TRUE(after("check", "ev 1025 3")) << all;
  EXPECT_TRUE(after("radio", "ev 769 4")) << all;
  EXPECT_TRUE(after("slider", "ev 1281 6")) << all;
  EXPECT_TRUE(after("wheel", "ev 1281 6")) << all;
  EXPECT_TRUE(after("wheel back", "ev 1281 6")) << all;
  EXPECT_TRUE(after("edit", "ev 1538 7")) << all;
  EXPECT_TRUE(after("edit", "ev 1537 7")) << all;
  EXPECT_TRUE(after("list", "ev 1794 9")) << all;
  EXPECT_TRUE(after("combo", "ev 513 5")) << all;
  EXPECT_GE(r.JournalIndex("script:text AB"), 0);
  EXPECT_GE(r.JournalIndex("script:selected 1"), 0);
}

// Where no one moves the pointer (headless, off screen) it rests somewhere outside the window: the
// input turn must not take that for a move and carry the cursor the script placed away with it. Enter
// clicks where the cursor is.
TEST(GuiEndToEnd, ACursorPlacedByTheScriptStaysThereThroughTheInputTurns) {
  EngineDir d;
  d.Write("_main.lua", R"(
_LibraryRegister('App Sys Gfx Input Single table_lua string_lua')
function W(s) return (string.gsub(s, ".", "%0\0")) end
function turn() _FrameMove_Update(1, 0, 0) end
function OnGui(event, id, control) _T.Mark("ev " .. event .. " " .. id) return 1 end
function main()
  _App.DXUTInit(1, 1, 0)
  _App.DXUTCreateWindow('Cursor Game', 0, 0, 0)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then _T.Mark("no device") return end
  _App.DXUTMainLoopStart()
  _Gfx.Dlg({kind = 1, name = "menu", visible = 1})
  _Gfx.Dlg({kind = 6, name = "OnGui"})
  _Gfx.Dlg({kind = 102, ID = 2, Text = W("ok"), x = 80, y = 80, width = 100, height = 40})
  _Gfx.CursorShow(1)
  _Gfx.CursorSetPos(100, 100)
  turn() turn()
  _T.Mark("enter")
  _T.Key(13, 1) turn() _T.Key(13, 0) turn()
  _App.DXUTMainLoopEnd()
end
)");
  auto r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:enter", "script:ev 257 2"}));
}

}  // namespace
