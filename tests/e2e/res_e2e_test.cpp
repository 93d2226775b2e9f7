// Resources end to end: a script declares one resource of every kind in two load groups, loads them
// group by group behind the loading screen, draws them, goes through many device losses and resets,
// deletes a group and ends; the engine shuts down with nothing left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "support/bmf_writer.h"
#include "support/engine_run.h"

namespace {

std::string Wav() {
  std::string s = "RIFF";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  const int frames = 2205;
  u32(36 + frames);
  s += "WAVEfmt ";
  u32(16);
  s += std::string("\x01\x00\x01\x00", 4);
  u32(22050);
  u32(22050);
  s += std::string("\x01\x00\x08\x00", 4);
  s += "data";
  u32(frames);
  for (int i = 0; i < frames; ++i) s += char(128 + (i % 20) * 3);
  return s;
}

std::string Scene() {
  testsupport::BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.scale = {1, 1, 1};
  o.main = w.Mesh(D3DFVF_XYZ, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {});
  w.Object(o, "hull", {0});
  w.End();
  return w.Str();
}

// A settings file whose detail block asks for quality 3 (effects load) with full sound volumes.
std::string Settings() {
  std::string b(164, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  auto putf = [&](size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put(at, v);
  };
  put(0, 0xBABABEBE);
  for (size_t at = 144; at < 164; at += 4) put(at, 0xBABABEBE);
  put(84, 3);  // quality
  put(92, 1);  // mesh detail
  putf(124, 1);
  putf(128, 100);
  putf(132, 1);
  putf(136, 100);
  return b;
}

TEST(Resources, EveryKindSurvivesDeviceResetsAndAGroupDelete) {
  e2e::EngineDir d;
  d.Write("hdw3.set", Settings());
  d.Write("ping.wav", Wav());
  d.Write("ship.bmf", Scene());
  d.Write("glow.fx",
          "float4 PS() : COLOR { return float4(1, 1, 1, 1); }\n"
          "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  d.Write("_main.lua",
          "CYCLES = 200\n"
          "_LibraryRegister('Single, Sys, Snd, Gfx, GfxSb, string_lua')\n"
          "resets = 0; clears = 0; infos = 0; recorded = 0\n"
          "function ucOnResetDevice() resets = resets + 1 end\n"
          "function ucLoadingScreenInfoClear() clears = clears + 1 return 0 end\n"
          "function ucLoadingScreenInfo() infos = infos + 1 return 0 end\n"
          "function rec() recorded = recorded + 1 return 0 end\n"
          "function turn() _T.Advance(0.02) _FrameMove_Update(1, 1, 1) end\n"
          "function notLoaded() local _, n = string.gsub(_Sys.Res_StatsStr(), 'NOT LOADED', '') return n end\n"
          "function main()\n"
          "  _Sys.LoadHdwSet()\n"
          "  _T.CreateWindow('res')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  _T.MainLoopStart()\n"
          "  _Gfx.LayerInsert({{name = 'L'}})\n"
          "  _Gfx.OrderListAdd('o')\n"
          "  _Gfx.OrderInsert({{name = 'L'}})\n"
          "  _Gfx.TargetAdd({order = 'o', type = 'normal'})\n"
          "  _Gfx.TargetAdd({type = 'present'})\n"
          "  _Sys.Res_SetId(1)\n"
          "  _Sys.Res_SetSound2d('ping', 'ping', 2)\n"
          "  _Sys.Res_SetScene{name = 'ship', file = 'ship.bmf'}\n"
          "  _Sys.Res_SetTexture{name = 'wall', width = 8, height = 8}\n"
          "  _Sys.Res_SetId(2)\n"
          "  _Sys.Res_SetEffect{name = 'glow', file = 'glow.fx'}\n"
          "  _Sys.Res_SetStateBlock{name = 'sb', lua_function = 'rec'}\n"
          "  _Sys.Res_SetMesh('rock', 'rock', 1)\n"
          "  _T.Mark('group ' .. _Sys.Res_SetSceneGroup('hulls', 'ship', 'hu'))\n"
          "  _Gfx.LoadingScreenInfoState(1)\n"
          "  for g = 1, 2 do\n"
          "    _Sys.Res_SetId(g)\n"
          "    _T.Advance(1)\n"
          "    _T.Mark('load ' .. g .. ' ' .. _Sys.Res_Load())\n"
          "  end\n"
          "  _Gfx.LoadingScreenInfoState(0)\n"
          "  _T.Mark('screen clears ' .. clears .. ' infos ' .. infos)\n"
          "  _T.Mark('not loaded ' .. notLoaded() .. ' recorded ' .. recorded)\n"
          "  _Gfx.LayerSetActive('L')\n"
          "  _Gfx.AddSceneBegin(0)\n"
          "  _Gfx.AddObjScene('ship')\n"
          "  _Gfx.AddObjSceneGroup('hulls')\n"
          "  _GfxSb.AddStateBlock('sb')\n"
          "  _Gfx.AddSceneEnd(0)\n"
          "  turn()\n"
          "  local bad = 0\n"
          "  for i = 1, CYCLES do\n"
          "    _T.LoseDevice()\n"
          "    _T.Post(15, 0, 0)\n"
          "    _T.DeviceResettable()\n"
          "    turn()\n"
          "    if notLoaded() ~= 1 then bad = bad + 1 end\n"
          "  end\n"
          "  _T.Mark('resets ' .. resets .. ' bad ' .. bad .. ' recorded ' .. recorded)\n"
          "  _Sys.Res_SetId(2)\n"
          "  _T.Mark('delete ' .. _Sys.Res_Delete())\n"
          "  turn()\n"
          "  _T.Mark((string.gsub(_Sys.Res_StatsStr(), '\\n', '|')))\n"
          "end\n");
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> marks = r.JournalWith("script:");
  ASSERT_EQ(marks.size(), 8u) << r.err;
  EXPECT_EQ(std::vector<std::string>(marks.begin(), marks.begin() + 7),
            (std::vector<std::string>{"script:group 7", "script:load 1 0", "script:load 2 0",
                                      "script:screen clears 3 infos 2", "script:not loaded 1 recorded 1",
                                      "script:resets 201 bad 0 recorded 201", "script:delete 0"}));
  // What is left after deleting group 2: the sound (its sample still in slot 0) and the scene.
  const std::string& left = marks[7];
  EXPECT_EQ(left.rfind("script:SYS_CResource::DbgFullInfo() 2|", 0), 0u) << left;
  EXPECT_NE(left.find(" 1:ResId:   1 [ping]SND 2D:PosInHdw:0 NumBuf:2 CreateFlag:0xe0 music:0 stream:0 "),
            std::string::npos) << left;
  EXPECT_NE(left.find(" 1:ResId:   2 [ship]filename>>ship.bmf|"), std::string::npos) << left;
  EXPECT_EQ(r.JournalWith("cb:OnResetDevice").size(), 201u);
  EXPECT_EQ(r.JournalWith("res:OnLostDevice").size(), 201u);  // the last one at shutdown
  EXPECT_GE(r.JournalIndex("d3dx:Mesh.DrawSubset 0 faces=1"), 0);
  // Shutdown: the textures, then every resource of every group.
  EXPECT_LT(r.JournalIndex("tex:DeleteAll"), r.JournalIndex("res:DeleteAll"));
}

}  // namespace
