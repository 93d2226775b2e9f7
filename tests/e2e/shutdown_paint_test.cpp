// A paint waiting when the script's main returns: the engine closes the Lua states (freeing the
// matrices and blocks the scripts made) and then handles one message, so that paint must draw
// nothing of what the render queue held.
#include <gtest/gtest.h>

#include <string>

#include "support/bmf_writer.h"
#include "support/engine_run.h"

namespace {

TEST(ShutdownPaint, APaintAfterTheStatesClosedDrawsNothingTheyFreed) {
  e2e::EngineDir d;
  d.Write("ship.bmf", testsupport::FloorSceneBmf());
  d.Write("_main.lua",
          "_LibraryRegister('Single, Sys, Gfx, UD')\n"
          "function main()\n"
          "  _T.CreateWindow('paint')\n"
          "  _T.CreateDevice(1, 64, 48)\n"
          "  _T.MainLoopStart()\n"
          "  _Gfx.LayerInsert({{name = 'L'}})\n"
          "  _Gfx.OrderListAdd('o')\n"
          "  _Gfx.OrderInsert({{name = 'L'}})\n"
          "  _Gfx.TargetAdd({order = 'o', type = 'normal'})\n"
          "  _Gfx.TargetAdd({type = 'present'})\n"
          "  _Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}\n"
          "  _Sys.Res_Load()\n"
          "  _Gfx.LayerSetActive('L')\n"
          // The world matrix is the script's block and the material has no name, as the example
          // game's sparks have.
          "  _Gfx.AddSceneBegin(0)\n"
          "  _Gfx.AddObjSceneMesh('ship', 'floor', _UD.MatrixCreate(), _Gfx.MaterialExCreate({}))\n"
          "  _Gfx.AddSceneEnd(0)\n"
          "  _T.Advance(0.02)\n"
          "  _FrameMove_Update(1, 1, 1)\n"
          "  _T.Mark('drawn')\n"
          "  _T.Post(15, 0, 0)\n"
          "end\n");
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int drawn = r.JournalIndex("script:drawn");
  const int closed = r.JournalIndex("app:MainReturned");
  ASSERT_GE(drawn, 0);
  ASSERT_GT(closed, drawn);
  int draws = 0, paints = 0;
  for (int i = 0; i < int(r.journal.size()); ++i) {
    if (r.journal[i].rfind("d3dx:Mesh.DrawSubset ", 0) == 0) draws += i < drawn ? 1 : 100;
    if (i > closed && r.journal[i] == "gfx:Render") ++paints;
  }
  EXPECT_EQ(draws, 1) << "drawn by the frame, and not again after the states closed";
  EXPECT_GE(paints, 1) << "the waiting paint was handled";
}

}  // namespace
