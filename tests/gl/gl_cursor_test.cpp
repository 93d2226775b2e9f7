// The software cursor drawn off screen with the input turn on: where no one moves the system pointer
// it rests outside the window, and the cursor the script placed is drawn where it was put.
#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "support/engine_run.h"
#include "framework/dxut_engine.h"

namespace {

// A 2 x 2 uncompressed 32-bit TGA of one opaque colour (0xRRGGBB).
std::string SolidTga(uint32_t rgb) {
  std::string t(18, '\0');
  t[2] = 2;     // true colour, uncompressed
  t[12] = 2;    // width
  t[14] = 2;    // height
  t[16] = 32;   // bits per pixel
  t[17] = 0x28; // 8 alpha bits, rows from the top
  for (int i = 0; i < 4; ++i) {
    t += char(rgb & 0xFF);
    t += char((rgb >> 8) & 0xFF);
    t += char((rgb >> 16) & 0xFF);
    t += char(0xFF);
  }
  return t;
}

const char* kScript = R"(
_LibraryRegister('App Sys Gfx Input Single table_lua string_lua')
function main()
  _App.DXUTInit(1, 1, 0)
  _App.DXUTCreateWindow('Cursor', 0, 0, 0)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then return end
  _App.DXUTMainLoopStart()
  _Sys.Res_SetId(1)
  for i = 0, 6 do _Sys.Res_SetTexture({name = "dlg_cursor" .. i, file = "cursor.tga"}) end
  _T.Mark("load " .. _Sys.Res_Load())
  _Gfx.LayerInsert({{name = "bg"}})
  _Gfx.OrderListAdd("o")
  _Gfx.OrderInsert({{name = "bg"}})
  _Gfx.LayerSetActive("bg")
  _Gfx.AddClearScreen(1, 4281348144, 1, 1.0, 0, 0)
  _Gfx.TargetAdd({order = "o", type = "normal"})
  _Gfx.TargetAdd({type = "present"})
  _Gfx.CursorShow(1)
  _Gfx.CursorSetPos(100, 200)
  for turn = 1, 10 do _FrameMove_Update(1, 0, 1) end
  _App.DXUTMainLoopEnd()
end
)";

TEST(GlCursor, APlacedCursorIsDrawnThereWithTheInputTurnOn) {
  e2e::EngineDir d;
  d.Write("_main.lua", kScript);
  d.Write("cursor.tga", SolidTga(0xE02010));
  const std::string frame = (d.Path() / "frame.png").string();
  const e2e::RunResult r = d.Run({"-constantframetime:0.1"}, {{"ENGINE_VIDEO", "offscreen"},
                                                              {"ENGINE_SAVE_FRAME", frame},
                                                              {"ENGINE_SAVE_FRAME_AT", "8"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:load 0"});
  gltest::Picture p;
  ASSERT_TRUE(gltest::ReadPng(frame, &p)) << r.err;
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  // The cursor's 64 x 64 picture has its top-left corner at the place; the clear colour elsewhere.
  for (unsigned x : {102u, 132u, 160u})
    for (unsigned y : {202u, 232u, 260u}) EXPECT_EQ(p.At(x, y) & 0xFFFFFF, 0xE02010u) << x << "," << y;
  EXPECT_EQ(p.At(96, 232) & 0xFFFFFF, 0x303030u);
  EXPECT_EQ(p.At(132, 268) & 0xFFFFFF, 0x303030u);
}

}  // namespace
