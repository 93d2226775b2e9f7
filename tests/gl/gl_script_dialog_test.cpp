// A dialog that a script builds with _Gfx.Dlg, drawn off screen by the present target: every kind
// of control over a cleared back buffer, compared with a reference picture.
#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

// The script opens a 640x480 device and sets up a layer with a clear, a normal target drawing
// order "o" and a present target, then builds the dialog control by control and steps ten frames.
// W puts a zero byte after each character, so "Hi" becomes "H\0i\0", and that is what each Text
// field gets. Entries of kind 141 and 216 reuse the IDs 6 and 10 of the controls placed before
// them. If the device is not made, main returns before its loop and no frame is saved.
const char* kScript = R"(
_LibraryRegister('App Sys Gfx Single table_lua string_lua')
function W(s) return (string.gsub(s, ".", "%0\0")) end
function main()
  _App.DXUTInit(1, 1, 0)
  _App.DXUTCreateWindow('Dialog', 0, 0, 0)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then return end
  _App.DXUTMainLoopStart()
  _Gfx.LayerInsert({{name = "bg"}})
  _Gfx.OrderListAdd("o")
  _Gfx.OrderInsert({{name = "bg"}})
  _Gfx.LayerSetActive("bg")
  _Gfx.AddClearScreen(1, 4281348144, 1, 1.0, 0, 0)
  _Gfx.TargetAdd({order = "o", type = "normal"})
  _Gfx.TargetAdd({type = "present"})

  _Gfx.Dlg({kind = 1, name = "all", visible = 1})
  _Gfx.Dlg({kind = 11, x = 40, y = 30})
  _Gfx.Dlg({kind = 10, width = 560, height = 420})
  _Gfx.Dlg({kind = 15, cTopLeft = {a = 1, r = 0.2, g = 0.2, b = 0.5}, cTopRight = {a = 1, r = 0.2, g = 0.4, b = 0.6},
            cBottomLeft = {a = 1, r = 0.1, g = 0.1, b = 0.3}, cBottomRight = {a = 1, r = 0.1, g = 0.3, b = 0.4}})
  _Gfx.Dlg({kind = 101, ID = 1, Text = W("Every control"), x = 20, y = 10, width = 300, height = 24})
  _Gfx.Dlg({kind = 102, ID = 2, Text = W("Button"), x = 20, y = 50, width = 120, height = 32})
  _Gfx.Dlg({kind = 103, ID = 3, Text = W("Check box"), x = 20, y = 100, width = 160, height = 22, Checked = 1})
  _Gfx.Dlg({kind = 104, ID = 4, ButtonGroup = 1, Text = W("Radio one"), x = 20, y = 130, width = 160, height = 22, Checked = 1})
  _Gfx.Dlg({kind = 104, ID = 5, ButtonGroup = 1, Text = W("Radio two"), x = 20, y = 155, width = 160, height = 22})
  _Gfx.Dlg({kind = 105, ID = 6, x = 20, y = 190, width = 200, height = 26})
  _Gfx.Dlg({kind = 141, ID = 6, Text = W("Combo item")})
  _Gfx.Dlg({kind = 106, ID = 7, x = 20, y = 235, width = 200, height = 22, min = 0, max = 100, value = 70})
  _Gfx.Dlg({kind = 107, ID = 8, Text = W("Edit box"), x = 20, y = 275, width = 220, height = 34})
  _Gfx.Dlg({kind = 108, ID = 9, Text = W("IME edit"), x = 20, y = 320, width = 220, height = 34})
  _Gfx.Dlg({kind = 109, ID = 10, x = 300, y = 50, width = 220, height = 160})
  for i, t in ipairs({"First", "Second", "Third"}) do _Gfx.Dlg({kind = 216, ID = 10, Text = W(t)}) end
  _Gfx.Dlg({kind = 225, ID = 10, index = 1})
  for turn = 1, 10 do _FrameMove_Update(0, 0, 1) end
  _App.DXUTMainLoopEnd()
end
)";

TEST(GlScriptDialog, AScriptBuiltDialogShowsEveryKindOfControl) {
  e2e::EngineDir d;
  d.Write("_main.lua", kScript);
  const std::string frame = (d.Path() / "frame.png").string();
  const e2e::RunResult r =
      // A constant frame time: the controls have faded in fully by the saved frame.
      d.Run({"-constantframetime:0.1"},
            {{"ENGINE_VIDEO", "offscreen"}, {"ENGINE_SAVE_FRAME", frame}, {"ENGINE_SAVE_FRAME_AT", "8"}});
  // A failed run reports the engine's error output here and stops before any picture check.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  gltest::Picture p;
  // A missing or unreadable PNG, as when the script returned before its main loop, stops the test
  // here.
  ASSERT_TRUE(gltest::ReadPng(frame, &p)) << r.err;
  // The picture is written before the size checks, so it can be looked at even when its size is
  // wrong.
  gltest::WritePng("script_dialog.actual.png", p);
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  // The dialog's background lies over the cleared frame; outside it the clear colour stays.
  EXPECT_EQ(p.At(5, 5) & 0xFFFFFF, 0x303030u);
  // (300, 400) lies inside the dialog, which starts at (40, 30) and is 560x420, covering x 40 to
  // 600 and y 30 to 450; (5, 5) lies above and to the left of it.
  EXPECT_NE(p.At(300, 400) & 0xFFFFFF, 0x303030u);
  // An empty result means the picture matched the stored reference; otherwise the text describes
  // the difference.
  const std::string diff = gltest::CompareWithReference("script_dialog", p);
  EXPECT_TRUE(diff.empty()) << diff;
}

}  // namespace
