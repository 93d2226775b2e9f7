// A script drives the render pipeline through _Gfx: layers, two orders sharing a layer, a normal, a
// locked and a present target with a fade and the statistics line, a frame every turn, an immediate
// scene render, and the order list cleared under the targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;
using Strings = std::vector<std::string>;

const char* kScript = R"(
_LibraryRegister('Single, Gfx, GfxSb, UD')

function main()
  _T.CreateWindow('pipeline')
  _T.Mark('device ' .. _T.CreateDevice(1, 640, 480))
  _T.MainLoopStart()

  _Gfx.LayerInsert({{name = 'sky'}, {name = 'world', sort_type = 'desc'}, {name = 'end'}})
  _Gfx.OrderListAdd('main')
  _Gfx.OrderInsert({{name = 'sky'}, {name = 'world'}, {name = 'end'}})
  _Gfx.OrderListAdd('shadow')
  _Gfx.OrderInsert({{name = 'world'}})
  local show = _UD.FloatCreate()
  _Gfx.TargetAdd({order = 'main', type = 'normal'})
  _Gfx.TargetAdd({order = 'shadow', type = 'locked'})
  _Gfx.TargetAdd({type = 'present', present_hidden_scr = show})
  _Gfx.SetFadeScreen(0, {alpha = 0.5, w = 640, h = 480, TopLeftColor = {r = 1}})

  _Gfx.LayerSetActive('sky')
  _Gfx.AddClearScreen(1, 4278190080, 1, 1.0, 0, 0)
  _Gfx.AddSceneBegin(0)
  _Gfx.LayerSetActive('end')
  _Gfx.AddSceneEnd(0)

  _Gfx.LayerSetActive('world')
  for turn = 1, 2 do
    _T.Mark('turn ' .. turn)
    _Gfx.LayerClear()
    _Gfx.AddStateBlock('+alphablend')
    _Gfx.AddObjParticle(turn)
    if turn == 2 then _UD.FloatWrite(show, 1) end
    _T.Advance(0.02)
    _FrameMove_Update(1, 1, 1)
  end

  _Gfx.OrderListSetActive('main')
  _T.Mark('scene ' .. _Gfx.RenderScene(0))
  _Gfx.OrderListClear()
  _T.Mark('cleared ' .. _Gfx.RenderScene(0) .. ' ' .. _Gfx.OrderClear())
  _T.Advance(0.02)
  _FrameMove_Update(1, 1, 1)
  _T.Mark('end')
end
)";

TEST(RenderPipeline, AScriptBuildsLayersOrdersAndTargetsAndEveryTurnRendersThem) {
  EngineDir d;
  d.Write("_main.lua", kScript);
  auto r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Strings seen;
  bool started = false;
  for (const std::string& e : r.journal) {
    started = started || e == "script:turn 1";
    if (!started) continue;
    for (const char* p : {"script:", "gfx:", "prt:Render", "text:", "d3d:Clear", "d3d:BeginScene", "d3d:EndScene",
                          "d3d:SetRenderState 27", "d3d:DrawPrimitiveUP", "d3d:Present"})
      if (e.rfind(p, 0) == 0) {
        seen.push_back(e);
        break;
      }
  }
  auto turn = [](int n, bool stats) {
    const std::string particle = "prt:Render " + std::to_string(n);
    Strings t = {"script:turn " + std::to_string(n), "gfx:Render",
                 // normal target, order "main": sky, world, end
                 "d3d:Clear 0x3 0xFF000000 1 0", "d3d:BeginScene", "d3d:SetRenderState 27 0x1", particle,
                 "d3d:EndScene",
                 // locked target, order "shadow": the shared layer again
                 "d3d:SetRenderState 27 0x1", particle,
                 // present target: the fade, the GUI's scene, the statistics line when shown, the present
                 "d3d:BeginScene", "d3d:SetRenderState 27 0x1", "d3d:DrawPrimitiveUP 6 2 28", "d3d:EndScene",
                 "d3d:BeginScene", "d3d:EndScene"};
    if (stats) t.insert(t.end(), {"d3d:BeginScene", "text:DrawTextLine 384 0", "d3d:EndScene"});
    t.push_back("d3d:Present");
    return t;
  };
  Strings expected = turn(1, false);
  for (const std::string& e : turn(2, true)) expected.push_back(e);
  // The immediate render draws the active order once and presents nothing.
  for (const char* e : {"d3d:Clear 0x3 0xFF000000 1 0", "d3d:BeginScene", "d3d:SetRenderState 27 0x1",
                        "prt:Render 2", "d3d:EndScene", "script:scene 1",
                        // without orders nothing renders them; the present target still finishes the frame
                        "script:cleared 0 0", "gfx:Render", "d3d:BeginScene", "d3d:SetRenderState 27 0x1",
                        "d3d:DrawPrimitiveUP 6 2 28", "d3d:EndScene", "d3d:BeginScene", "d3d:EndScene",
                        "d3d:BeginScene", "text:DrawTextLine 384 0",
                        "d3d:EndScene", "d3d:Present", "script:end"})
    expected.push_back(e);
  EXPECT_EQ(seen, expected);
}

}  // namespace
