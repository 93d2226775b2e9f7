// Script blocks (_UD values and particle templates) handed where something else belongs, or kept by
// the engine after the script destroyed them, as a game script would do it: each refused with a
// log line, or kept alive, and nothing read or written beyond a block or through a freed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;
using Strings = std::vector<std::string>;

// Runs `body` as the start script's main after a window and a device exist; the log goes to
// test.log.
e2e::RunResult RunMain(EngineDir& d, const std::string& body) {
  // The body is spliced into main after the window, the device and the main loop exist, so each
  // test's lines can draw and load at once. The body must end with a newline because "end\n"
  // follows it directly.
  d.Write("_main.lua",
          "_LibraryRegister('Single, UD, GO, GoL, Gfx, GfxSb, Sys')\n"
          "function main()\n"
          "  _T.CreateWindow('blocks')\n"
          "  _T.CreateDevice(1, 320, 240)\n"
          "  _T.MainLoopStart()\n" +
              body + "end\n");
  // Without the "_DEBUG_" argument, refusals still go to test.log, which the tests search for
  // their lines.
  return d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
}

TEST(ScriptBlocks, AMaterialWritesIntoNoBlockOtherThanTheOneItWasGiven) {
  // The material's block is destroyed; blocks of the same size made afterwards must not receive
  // what MaterialExSetDiffuse and the effect binding write.
  EngineDir d;
  // Both materials, unnamed and named, take blk before it is destroyed. The eight tables of 17
  // floats are then read at indexes 0 to 16, all 136 floats, so "written" counts every float
  // either setter put into them.
  auto r = RunMain(d,
                   "  local blk = _UD.MaterialCreate()\n"
                   "  local m = _Gfx.MaterialExCreate({material = blk})\n"
                   "  local n = _Gfx.MaterialExCreate({name = 'named', material = blk})\n"
                   "  _UD.Destroy(blk)\n"
                   "  local fresh = {}\n"
                   "  for i = 1, 8 do fresh[i] = _UD.FloatTabCreate(17) end\n"
                   "  _Gfx.MaterialExSetDiffuse(m, 0.25, 0.5, 0.75, 1)\n"
                   "  _Gfx.MaterialExSetDiffuse(n, 0.25, 0.5, 0.75, 1)\n"
                   "  local written = 0\n"
                   "  for i = 1, 8 do for k = 0, 16 do if _UD.FloatTabRead(fresh[i], k) ~= 0 then written = written + 1 end end end\n"
                   "  _T.Mark('written ' .. written)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Refusal or reuse must not end the script; its one mark is the proof.
  EXPECT_EQ(r.JournalWith("script:"), Strings{"script:written 0"});
}

// A textured template with a frame table, as t.
const char* kTemplate =
    "  _Sys.Res_SetTexture({name = 'dots', width = 8, height = 8, uv_whxy = {{{4, 4, 0, 0}, {4, 4, 4, 0}}}})\n"
    "  _Sys.Res_Load()\n"
    "  local t = _UD.ParticleCreateTab({type = 'continuous', texture = 'dots',\n"
    "    emit_per_sec = {value_start = {50, 0}}, anim_num = {value_start = {1, 0}}})\n"
    "  _T.SetFrameTime(0.1)\n";

// A Vec3 block under p.s is refused: _GO.Create returns nil and logs the particle table key line.
TEST(ScriptBlocks, AVectorIsNoParticleTemplate) {
  EngineDir d;
  auto r = RunMain(d, std::string(kTemplate) +
                          "  local o = _GO.Create({p = {s = _UD.Vec3Create(1, 2, 3)}})\n"
                          "  _T.Mark('vector ' .. tostring(o))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), Strings{"script:vector nil"});
  EXPECT_NE(d.Read("test.log").find("_GO.Create: particle table key "), std::string::npos);
}

TEST(ScriptBlocks, NoValueFunctionWritesIntoAParticleTemplate) {
  // The template's texture pointer is floats 146 and 147.
  EngineDir d;
  // Each of the four _UD writers is aimed at the template. Every one must be refused, so t stays
  // whole and the object made from it survives three frame moves.
  auto r = RunMain(d, std::string(kTemplate) +
                          "  _UD.FloatTabWrite(t, 146, 1.0)\n"
                          "  _UD.FloatTabWrite(t, 147, 1.0)\n"
                          "  _UD.StringWrite(t, 'abcdefghijklmnopqrstuvwxyz')\n"
                          "  _UD.FloatTabSet(t, 1, 2, 3, 4, 5, 6, 7, 8)\n"
                          "  _UD.MatrixFill(t, {{1, 1, 1e30}})\n"
                          "  local p = _GO.Create({p = {s = t}})\n"
                          "  for i = 1, 3 do _GoL.FrameMove(0) end\n"
                          "  _T.Mark('template ' .. (p and 'made' or 'none'))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), Strings{"script:template made"});
  const std::string log = d.Read("test.log");
  // Each writer is checked on its own, and the streamed name shows which one was not refused.
  for (const char* fn : {"FloatTabWrite", "StringWrite", "FloatTabSet", "MatrixFill"})
    EXPECT_NE(log.find(std::string("_UD.") + fn + ": argument 1 is a block of kind particle template"), std::string::npos)
        << fn << "\n" << log;
}

TEST(ScriptBlocks, AnObjectKeepsItsTemplateAfterTheScriptDestroysIt) {
  // A copy of the object starts from the template, not from whatever took its memory.
  EngineDir d;
  // After t is destroyed, sixteen tables of 400 floats, all -1e30, are made. Copying p into q and
  // three frame moves must still succeed, which they do only if the object kept its own template.
  auto r = RunMain(d, std::string(kTemplate) +
                          "  local p = _GO.Create({p = {s = t}})\n"
                          "  _UD.Destroy(t)\n"
                          "  local junk = {}\n"
                          "  for k = 1, 400 do junk[k] = -1e30 end\n"
                          "  local fill = {}\n"
                          "  for i = 1, 16 do fill[i] = _UD.FloatTabCreate(400, junk) end\n"
                          "  local q = _GO.Create('A', p, {})\n"
                          "  for i = 1, 3 do _GoL.FrameMove(0) end\n"
                          "  _T.Mark('copy ' .. (q and 'made' or 'none'))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), Strings{"script:copy made"});
}

// A Float block is handed where a bounding box, a world bound, a matrix and a material are read.
// Each use is refused with its own log line, and after one frame the object's translation reads 0
// 0 0.
TEST(ScriptBlocks, ObjectsTakeBlocksOnlyOfTheKindAndSizeTheyRead) {
  EngineDir d;
  auto r = RunMain(d,
                   "  local f = _UD.FloatCreate()\n"
                   "  _UD.FloatWrite(f, 7)\n"
                   "  _GoL.CalcObjectsBBox(f, 0)\n"
                   "  local o = _GO.Create({o = {world_bound = f, world_bound_f = 63, world_bound_funct = 'out'}})\n"
                   "  _GO.Set(o, 58, f)\n"
                   "  _GO.Set(o, 80, f)\n"
                   "  _T.SetFrameTime(0.1)\n"
                   "  _GoL.FrameMove(0)\n"
                   "  local x, y, z = _GO.Get(o, 60)\n"
                   "  _T.Mark('translation ' .. x .. ' ' .. y .. ' ' .. z)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), Strings{"script:translation 0 0 0"});
  const std::string log = d.Read("test.log");
  // The two _GO.Set calls must produce the matrix refusal and the material refusal.
  for (const char* line : {"_GoL.CalcObjectsBBox: argument 1 is a block of kind Float",
                           "_GO.Create: key world_bound is", "_GO.Set matrix: argument 3 is a block of kind Float",
                           "_GO.Set material: not a material of the engine"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A Float given as text makes AddObjWrite return 0 and log its kind. A String of the font's
// letters is queued, with a positive return.
TEST(ScriptBlocks, TextEntriesTakeOnlyStrings) {
  EngineDir d;
  auto r = RunMain(d,
                   "  _Sys.Res_SetFont('font', 'letters', 0.5, 0.1, 'ab')\n"
                   "  _Gfx.LayerInsert({{name = 'L'}})\n"
                   "  _Gfx.LayerSetActive('L')\n"
                   "  local f = _UD.FloatCreate()\n"
                   "  _UD.FloatWrite(f, -1e30)\n"
                   "  _T.Mark('float ' .. _Gfx.AddObjWrite(f, 'font', 0, _UD.MatrixCreate()))\n"
                   "  local s = _UD.StringCreate('ab')\n"
                   "  _T.Mark('string ' .. (_Gfx.AddObjWrite(s, 'font', 0, _UD.MatrixCreate()) > 0 and 'queued' or 'not'))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (Strings{"script:float 0", "script:string queued"}));
  const std::string log = d.Read("test.log");
  EXPECT_NE(log.find("_Gfx.AddObjWrite text: argument 1 is a block of kind Float"), std::string::npos) << log;
}

// A request of 1e30 bytes yields the null block, while 16 bytes yields a real string.
TEST(ScriptBlocks, StringSizesAreBounded) {
  EngineDir d;
  auto r = RunMain(d,
                   "  _T.Mark('huge ' .. tostring(_UD.StringCreate(1e30) == _UD.CreateNULL()))\n"
                   "  _T.Mark('small ' .. tostring(_UD.StringCreate(16) == _UD.CreateNULL()))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (Strings{"script:huge true", "script:small false"}));
  // The log reports the size after it was clamped to 2147483647, the largest 32-bit signed int.
  EXPECT_NE(d.Read("test.log").find("_UD.StringCreate: no string of 2147483647 bytes"), std::string::npos);
}

}  // namespace
