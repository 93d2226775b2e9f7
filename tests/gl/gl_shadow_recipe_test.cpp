// The shadow-volume recipe of the reference (docs/gfx_pipeline.md, "Shadow volumes") followed by a
// script, as a game programmer writes it: the shadow setting after the device, a caster scene with
// shadow-volume meshes and a floor scene without, a volume effect, three targets (ambient, volumes
// into the stencil, lit where no volume covers) and the meshes as game objects that draw in the shadow
// and ambient passes. Off screen, the block's shadow falls on the floor where the light puts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture.h"
#include "shadow_volume_effect.h"
#include "platform/d3d9/d3d9_types.h"
#include "support/bmf_writer.h"
#include "support/engine_run.h"
#include "support/log_capture.h"

namespace {

// A box from lo to hi (or only its top, for the floor) with one material of the colour.
std::string BoxScene(const char* name, const float lo[3], const float hi[3], float r, float g, float b) {
  testsupport::BmfWriter w(1.f);
  bmf_material_block_s m{};
  m.id = 100;
  m.material.diffuse = {r, g, b, 1.f};
  m.material.ambient = {r, g, b, 1.f};
  w.Material(m, {{"_NamE_", name}});
  std::vector<float> v32;
  std::vector<uint32_t> idx;
  testsupport::BmfWriter::BoxMesh(lo, hi, &v32, &idx);
  // Position and normal only: the shadow-volume layout takes these two.
  std::vector<float> v;
  for (size_t i = 0; i + 8 <= v32.size(); i += 8) v.insert(v.end(), v32.begin() + long(i), v32.begin() + long(i) + 6);
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ | D3DFVF_NORMAL, 24, v, idx, std::vector<uint32_t>(idx.size() / 3, 0));
  w.Object(o, name, {100});
  w.End();
  return w.Str();
}

// The recipe's script. HDR_BEGIN, HDR_END and HDR_ON are put in by the test: the plain recipe, or
// the same with HDR as the reference gives its order.
const char* kScript = R"(
_LibraryRegister('Single, Sys, Gfx, GfxSb, App, UD, GO, GoL, Io, string_lua')

-- Recorded at load: the ambient pass draws with blending off (so it writes colour) and this ambient.
function ShadowAmbientStates()
  _GfxSb.SetRenderState(27, 0)           -- ALPHABLENDENABLE
  _GfxSb.SetRenderState(139, 4283453520) -- AMBIENT 0xFF505050
  return 0
end

function main()
  _Io.Dir_Create('logs')
  _App.ConsoleInit('console', TOW('logs\\shadow.txt'), 0, 0, 400, 300, 3)
  _Sys.LoadHdwSet()
  _App.DXUTInit(1, 1, 1)
  -- Before the device there is no device to give a stencil: the setting stays 0.
  _Gfx.SetGfxDetail({shadow = 1})
  _Gfx.GetGfxDetail()
  _T.Mark('before the device ' .. uc_gfx_detail.shadow)
  _App.DXUTCreateWindow('shadow', 0, 0, 13565952)
  if _App.DXUTCreateDevice(1, 96, 96) ~= 1 then return end
  _App.DXUTMainLoopStart()
  -- After the device: it is reset with a stencil buffer; quality 2 loads effects (and the HDR chain).
  _Gfx.SetGfxDetail({quality = 2, shadow = 1})
  _Gfx.GetGfxDetail()
  _T.Mark('shadow ' .. uc_gfx_detail.shadow)
  local w, h = _App.GetScreenSize()
  _T.Mark('size ' .. w .. 'x' .. h)
  HDR_ON

  _Sys.Res_SetScene({name = 'floor', file = 'floor.bmf', no_shadow = 1})
  _Sys.Res_SetScene({name = 'block', file = 'block.bmf'})
  _Sys.Res_SetEffect({name = 'volume', file = 'shadow_volume.fx'})
  _Sys.Res_SetStateBlock({name = 'shadow_ambient', lua_function = 'ShadowAmbientStates'})
  _T.Mark('load ' .. _Sys.Res_Load())
  local volume = _Gfx.MaterialExCreate({effect = 'volume'})

  _Gfx.LayerInsert({{name = 'begin'}, {name = 'scene'}, {name = 'end'}})
  _Gfx.OrderListAdd('ambient')
  _Gfx.OrderInsert({{name = 'begin'}, {name = 'scene'}})
  _Gfx.OrderListAdd('volumes')
  _Gfx.OrderInsert({{name = 'scene'}})
  _Gfx.OrderListAdd('lit')
  _Gfx.OrderInsert({{name = 'scene'}, {name = 'end'}})
  _Gfx.TargetAdd({order = 'ambient', type = 'normal', only_ambient = 1, shader_light_only = 1})
  _Gfx.TargetAdd({order = 'volumes', type = 'locked', use_shadow_mesh = 1, clrs_locked = 1, materialEx = volume})
  _Gfx.TargetAdd({order = 'lit', type = 'normal', render_with_volume_shadow = 1})
  _Gfx.TargetAdd({type = 'present'})

  _Gfx.LayerSetActive('begin')
  _GfxSb.AddStateBlock('shadow_ambient')
  HDR_BEGIN
  _Gfx.AddClearScreen(1, 4280299592, 1, 1.0, 1, 0)  -- 0xFF203048

  _Gfx.LayerSetActive('scene')
  local proj = _UD.MatrixCreate()
  _UD.MatrixPerspectiveFovLH(proj, 3.14159265 / 3, 1, 0.5, 100)
  _Gfx.AddSetProjection(proj)
  _Gfx.AddCamera(_UD.MatrixCreateLookAt(-1.2, 4.2, -4, 0.9, 0.2, 0.9, 0, 1, 0), _UD.Vec3Create(-1.2, 4.2, -4))
  _Gfx.AddAllLightsClear()
  local lamp = _UD.LightCreate()
  local function Lamp(x, y, z)
    _UD.LightSetTable(lamp, {1, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {x, y, z}, {0, 0, 0}, 100, 0, 1, 0, 0, 0, 0})
  end
  Lamp(3, 3.5, 4)
  _Gfx.AddLight(0, 0, 0, lamp)
  -- The meshes as game objects drawn in the shadow and ambient passes too (key ca...).
  _GO.Create(0, 0, 0, {o = {type = 'scene_mesh', mesh = 'floor', sub = 'Floor', layer = 'scene', cast = 1}})
  _GO.Create(0, 0, 0, {o = {type = 'scene_mesh', mesh = 'block', sub = 'Block', layer = 'scene', cast = 1}})

  _Gfx.LayerSetActive('end')
  HDR_END
  -- The first frames cast the shadow behind the block; then the lamp moves, and so does the shadow:
  -- nothing of the first one may stay on the floor.
  for turn = 1, 4 do
    if turn == 3 then Lamp(-3, 3.5, -1) end
    _T.Advance(0.02)
    _FrameMove_Update(1, 1, 1)
  end
  _App.DXUTMainLoopEnd()
end
)";

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  s.replace(s.find(what), what.size(), with);
  return s;
}

struct RecipeRun {
  e2e::RunResult run;
  std::string log;
  gltest::Picture picture;
};

// Runs the recipe (with HDR in the reference's order when asked) and reads the fourth frame.
RecipeRun RunRecipe(bool hdr) {
  e2e::EngineDir d;
  const float floorLo[3] = {-4, -0.1f, -4}, floorHi[3] = {4, 0, 4};
  const float blockLo[3] = {-0.6f, 0, -0.6f}, blockHi[3] = {0.6f, 1.4f, 0.6f};
  d.Write("floor.bmf", BoxScene("Floor", floorLo, floorHi, 0.8f, 0.8f, 0.8f));
  d.Write("block.bmf", BoxScene("Block", blockLo, blockHi, 1.f, 0.55f, 0.2f));
  d.Write("shadow_volume.fx", VolumeEffect());  // as shipped
  std::string script = kScript;
  if (hdr) {
    for (const char* f : {"FinalPass.psh", "Luminance.psh", "PostProcessing.psh"})
      d.Write(std::string("common/") + f,
              testsupport::ReadFile(std::string(ENGINE_SOURCE_DIR) + "/examples/demo/common/" + f));
    script = Replace(script, "HDR_ON", "_Gfx.HdrApply(1)");
    script = Replace(script, "HDR_BEGIN", "_Gfx.AddSceneBegin(1)");
    script = Replace(script, "HDR_END", "_Gfx.AddSceneEnd(1)\n  _Gfx.AddSceneHdrToSurf()");
  } else {
    script = Replace(script, "HDR_ON", "");
    script = Replace(script, "HDR_BEGIN", "_Gfx.AddSceneBegin(0)");
    script = Replace(script, "HDR_END", "_Gfx.AddSceneEnd(0)");
  }
  d.Write("_main.lua", script);
  const std::string frame = (d.Path() / "frame.png").string();
  RecipeRun r;
  r.run = d.Run({}, {{"ENGINE_VIDEO", "offscreen"}, {"ENGINE_SAVE_FRAME", frame}, {"ENGINE_SAVE_FRAME_AT", "4"}});
  gltest::ReadPng(frame, &r.picture);
  r.log = d.Read("logs/shadow.txt");
  gltest::WritePng((d.Path() / "shadow_recipe.actual.png").string(), r.picture);  // ENGINE_KEEP_E2E=1 keeps it
  return r;
}

int Grey(const gltest::Picture& p, unsigned x, unsigned y) { return int(p.At(x, y) >> 8 & 0xFF); }

// The recipe as the reference writes it: the shadow setting gives the device its stencil (a reset,
// logged once it is there), the stencil is cleared every frame, and the shadow falls where the lamp
// puts it now; where the lamp put it two frames before the floor is lit again.
TEST(GlShadowRecipe, TheReferencesRecipeDrawsTheBlocksShadowWhereTheLightPutsIt) {
  const RecipeRun r = RunRecipe(false);
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  EXPECT_EQ(r.run.JournalWith("script:"), (std::vector<std::string>{"script:before the device 0", "script:shadow 1",
                                                                    "script:size 96x96", "script:load 0"}))
      << r.run.err;
  EXPECT_NE(r.log.find("STENCIL:TurnOn SUCCESS: the device was reset with a stencil buffer (96x96)"),
            std::string::npos)
      << r.log;
  const gltest::Picture& p = r.picture;
  ASSERT_EQ(p.width, 96u);
  // The floor's top: where the block hides the light only the ambient light is left (0.8 x 0x50 =
  // 64), beside the shadow the light adds its share; the block's top faces the light (orange).
  EXPECT_NEAR(Grey(p, 64, 50), 64, 6) << "in the shadow";
  EXPECT_GT(Grey(p, 60, 76), Grey(p, 64, 50) + 80) << "lit beside the shadow";
  const uint32_t top = p.At(40, 43);
  EXPECT_GT(int(top >> 16 & 0xFF), 200) << std::hex << top;
  EXPECT_LT(int(top & 0xFF), 120) << std::hex << top;
  // Where the first frames' shadow fell (the lamp stood on the other side then) is lit.
  EXPECT_GT(Grey(p, 30, 80), 64 + 60) << "the earlier shadow stayed";
  const std::string diff = gltest::CompareWithReference("shadow_recipe", p);
  EXPECT_TRUE(diff.empty()) << diff << "\n" << r.log;
}

// The same recipe with HDR in the reference's order (AddSceneBegin(1) first in the ambient target,
// AddSceneEnd(1) and AddSceneHdrToSurf() last in the lit one) draws the same shadow, tone-mapped:
// the floor in the shadow keeps only the ambient light, about half as bright as the lit floor here.
// The lit target leaves the stencil test on for the composition after it: the composed picture is
// whole all the same (no pixel of an earlier frame, nor the clear colour, where the shadow falls).
TEST(GlShadowRecipe, WithHdrTheRecipeDrawsTheSameShadows) {
  const RecipeRun r = RunRecipe(true);
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  EXPECT_NE(r.log.find("HDRScene::CreateResources() - Texture Created 96x96"), std::string::npos) << r.log;
  const gltest::Picture& p = r.picture;
  ASSERT_EQ(p.width, 96u);
  EXPECT_LT(Grey(p, 64, 50) + 25, Grey(p, 60, 76)) << "the shadow beside the lit floor";
  EXPECT_GT(Grey(p, 30, 80), Grey(p, 64, 50) + 25) << "the earlier shadow stayed";
  const uint32_t top = p.At(40, 43);
  EXPECT_GT(int(top >> 16 & 0xFF), int(top & 0xFF) + 60) << std::hex << top;
  const std::string diff = gltest::CompareWithReference("shadow_recipe_hdr", p);
  EXPECT_TRUE(diff.empty()) << diff << "\n" << r.log;
}

}  // namespace
