// Resources end to end: a script declares one resource of every kind in two load groups, loads them
// group by group behind the loading screen, draws them, goes through many device losses and resets,
// deletes a group and ends; the engine shuts down with nothing left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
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

// The engine's counters sampled by the script after cycle `at`: "mem <at> <key>=<value> ...".
std::map<std::string, double> MemSample(const std::vector<std::string>& marks, int at) {
  std::map<std::string, double> m;
  const std::string prefix = "script:mem " + std::to_string(at) + " ";
  for (const std::string& mark : marks) {
    if (mark.rfind(prefix, 0) != 0) continue;
    std::istringstream in(mark.substr(prefix.size()));
    for (std::string kv; in >> kv;) {
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) m[kv.substr(0, eq)] = std::stod(kv.substr(eq + 1));
    }
  }
  return m;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Memory is sampled after a warm-up (the pools' and the script's lazily grown tables take their size
// in the first cycles) and after each of two equal windows of cycles that follow it. A leak of each
// cycle grows in both windows; a container's one growth step lands in one of them at most.
constexpr int kWarmUp = 20;
constexpr int kWindow = 60;
constexpr int kEarly = kWarmUp;
constexpr int kMiddle = kWarmUp + kWindow;
constexpr int kCycles = kWarmUp + 2 * kWindow;

TEST(Resources, EveryKindSurvivesDeviceResetsAndAGroupDelete) {
  e2e::EngineDir d;
  d.Write("hdw3.set", Settings());
  d.Write("ping.wav", Wav());
  d.Write("ship.bmf", Scene());
  d.Write("glow.fx",
          "float4 PS() : COLOR { return float4(1, 1, 1, 1); }\n"
          "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  d.Write("_main.lua",
          "CYCLES = " + std::to_string(kCycles) + "; EARLY = " + std::to_string(kEarly) +
              "; MIDDLE = " + std::to_string(kMiddle) + "\n" +
          "_LibraryRegister('Single, Sys, Snd, Gfx, GfxSb, string_lua')\n"
          "resets = 0; clears = 0; infos = 0; recorded = 0\n"
          "function ucOnResetDevice() resets = resets + 1 end\n"
          "function ucLoadingScreenInfoClear() clears = clears + 1 return 0 end\n"
          "function ucLoadingScreenInfo() infos = infos + 1 return 0 end\n"
          "function rec() recorded = recorded + 1 return 0 end\n"
          "function turn() _T.Advance(0.02) _FrameMove_Update(1, 1, 1) end\n"
          "function notLoaded() local _, n = string.gsub(_Sys.Res_StatsStr(), 'NOT LOADED', '') return n end\n"
          "KEYS = {'heap', 'sound_objects', 'device_objects', 'default_pool', 'string_blocks', 'string_bytes',\n"
          "        'string_kept', 'general_blocks', 'general_bytes', 'general_kept', 'script_blocks',\n"
          "        'script_bytes', 'script_kept'}\n"
          "function mem(at)\n"
          "  collectgarbage('collect')\n"
          "  local m = _T.MemStats()\n"
          "  local line = 'mem ' .. at .. ' lua=' .. collectgarbage('count')\n"
          "  line = line .. ' records=' .. string.match(_Sys.Res_StatsStr(), '(%d+)')\n"
          "  for _, k in ipairs(KEYS) do line = line .. ' ' .. k .. '=' .. m[k] end\n"
          "  _T.Mark(line)\n"
          "end\n"
          "function main()\n"
          "  _Sys.LoadHdwSet()\n"
          "  _T.CreateWindow('res')\n"
          // A small back buffer: the device's own surfaces are made again at every reset.
          "  _T.CreateDevice(1, 64, 48)\n"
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
          "    if i == EARLY or i == MIDDLE or i == CYCLES then mem(i) end\n"
          "  end\n"
          "  _T.Mark('resets ' .. resets .. ' bad ' .. bad .. ' recorded ' .. recorded)\n"
          "  _Sys.Res_SetId(2)\n"
          "  _T.Mark('delete ' .. _Sys.Res_Delete())\n"
          "  turn()\n"
          "  _T.Mark((string.gsub(_Sys.Res_StatsStr(), '\\n', '|')))\n"
          "end\n");
  // No sound card: the card's output thread (and the audio system's device watcher) allocate on their
  // own clock, which would show in the heap at whatever moment it is sampled. The sound resource is
  // made and remade all the same.
  const e2e::RunResult r = d.Run({}, {{"ENGINE_AUDIO", "null"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> marks;
  for (const std::string& m : r.JournalWith("script:"))
    if (m.rfind("script:mem ", 0) != 0) marks.push_back(m);
  ASSERT_EQ(marks.size(), 8u) << r.err;
  const std::string cycles = std::to_string(kCycles + 1);
  EXPECT_EQ(std::vector<std::string>(marks.begin(), marks.begin() + 7),
            (std::vector<std::string>{"script:group 7", "script:load 1 0", "script:load 2 0",
                                      "script:screen clears 3 infos 2", "script:not loaded 1 recorded 1",
                                      "script:resets " + cycles + " bad 0 recorded " + cycles,
                                      "script:delete 0"}));
  // What is left after deleting group 2: the sound (its sample still in slot 0) and the scene.
  const std::string& left = marks[7];
  EXPECT_EQ(left.rfind("script:SYS_CResource::DbgFullInfo() 2|", 0), 0u) << left;
  EXPECT_NE(left.find(" 1:ResId:   1 [ping]SND 2D:PosInHdw:0 NumBuf:2 CreateFlag:0xe0 music:0 stream:0 "),
            std::string::npos) << left;
  EXPECT_NE(left.find(" 1:ResId:   2 [ship]filename>>ship.bmf|"), std::string::npos) << left;
  EXPECT_EQ(r.JournalWith("cb:OnResetDevice").size(), size_t(kCycles + 1));
  EXPECT_EQ(r.JournalWith("res:OnLostDevice").size(), size_t(kCycles + 1));  // the last one at shutdown
  EXPECT_GE(r.JournalIndex("d3dx:Mesh.DrawSubset 0 faces=1"), 0);
  // Shutdown: the textures, then every resource of every group.
  EXPECT_LT(r.JournalIndex("tex:DeleteAll"), r.JournalIndex("res:DeleteAll"));

  // Every cycle, from the journal in one pass: the loss releases the device objects of the texture,
  // the scene and the effect; the reset makes each of them again, with the sound's buffer, and the
  // frame after it draws the scene on the new device. (The state block's recording is counted by the
  // script: "recorded" above.)
  struct Cycle {
    int destroyTexture = 0, destroyMesh = 0, destroyEffect = 0;
    int createTexture = 0, createSound = 0, createMesh = 0, createEffect = 0, draws = 0;
  };
  std::vector<Cycle> seen;
  bool afterReset = false;
  for (const std::string& e : r.journal) {
    if (e == "cb:OnLostDevice") {
      seen.emplace_back();
      afterReset = false;
    } else if (e == "cb:OnResetDevice") {
      afterReset = true;
    }
    if (seen.empty()) continue;  // the first load, before any loss
    Cycle& c = seen.back();
    if (!afterReset) {
      c.destroyTexture += e == "d3d:Destroy texture 8x8 D3DFMT_A8R8G8B8 pool=1";
      c.destroyMesh += e == "d3dx:DestroyMesh";
      c.destroyEffect += e.rfind("d3dx:DestroyEffect ", 0) == 0 && EndsWith(e, "glow.fx");
    } else {
      c.createTexture += e.rfind("d3dx:CreateTexture 8x8 ", 0) == 0;
      c.createSound += e == "ds:CreateSoundBuffer 2205 0xE0";
      c.createMesh += e.rfind("d3dx:CreateMesh ", 0) == 0;
      c.createEffect += e.rfind("d3dx:CreateEffect ", 0) == 0 && e.find("glow.fx") != std::string::npos;
      c.draws += e == "d3dx:Mesh.DrawSubset 0 faces=1";
    }
  }
  // One cycle per loss and reset, then the loss of the shutdown.
  ASSERT_EQ(seen.size(), size_t(kCycles + 1));
  int broken = 0;
  for (int i = 0; i < kCycles; ++i) {
    const Cycle& c = seen[i];
    const bool ok = c.destroyTexture == 1 && c.destroyMesh >= 1 && c.destroyEffect == 1 && c.createTexture == 1 &&
                    c.createSound == 1 && c.createMesh >= 1 && c.createEffect == 1 && c.draws >= 1;
    if (!ok && ++broken <= 3)
      ADD_FAILURE() << "cycle " << i + 1 << ": destroyed texture " << c.destroyTexture << " mesh " << c.destroyMesh
                    << " effect " << c.destroyEffect << "; made texture " << c.createTexture << " sound "
                    << c.createSound << " mesh " << c.createMesh << " effect " << c.createEffect << "; draws "
                    << c.draws;
  }
  EXPECT_EQ(broken, 0);

  // Memory is flat: what the engine holds does not grow with the cycles. Measured: the records of the
  // resource table, the Lua heap (KB, after a full collection), the blocks and bytes handed out by the
  // string, general and script pools and the free bytes they keep, the sound objects and the device
  // objects alive (all pools, and the default pool), and the process heap in use (the sanitizer's
  // count under the sanitizers), without what the test doubles keep by design: the journal of the
  // run, the sound stand-in's released buffers and the effect stand-in's handles.
  // A leak of each cycle shows in both windows, so the smaller of the two growths must stay within a
  // slack below what one small block a cycle adds over a window (the heap's 256 bytes against 480 for
  // 8 bytes a cycle; the pools' slacks are their rounding); the objects alive are counted exactly.
  const std::map<std::string, double> early = MemSample(r.journal, kEarly);
  const std::map<std::string, double> middle = MemSample(r.journal, kMiddle);
  const std::map<std::string, double> late = MemSample(r.journal, kCycles);
  struct Limit {
    const char* key;
    double slack;
  };
  const Limit limits[] = {
      {"records", 0},          {"lua", 0.5},           {"sound_objects", 0}, {"device_objects", 0},
      {"default_pool", 0},     {"string_blocks", 16},  {"string_bytes", 4096}, {"string_kept", 65536},
      {"general_blocks", 16},  {"general_bytes", 4096}, {"general_kept", 65536}, {"script_blocks", 16},
      {"script_bytes", 4096},  {"script_kept", 65536}, {"heap", 256},
  };
  for (const Limit& l : limits) {
    ASSERT_TRUE(early.count(l.key) && middle.count(l.key) && late.count(l.key)) << l.key;
    const double first = middle.at(l.key) - early.at(l.key), second = late.at(l.key) - middle.at(l.key);
    EXPECT_LE(std::min(first, second), l.slack)
        << l.key << " grew in both windows: " << early.at(l.key) << ", " << middle.at(l.key) << ", "
        << late.at(l.key) << " after cycles " << kEarly << ", " << kMiddle << ", " << kCycles;
  }
  for (const char* count : {"records", "sound_objects", "device_objects", "default_pool"}) {
    EXPECT_EQ(middle.at(count), early.at(count)) << count;
    EXPECT_EQ(late.at(count), early.at(count)) << count;
  }
  EXPECT_EQ(early.at("records"), 6);  // every kind but the texture, which the texture table holds
  EXPECT_GT(early.at("device_objects"), 0);
  EXPECT_GT(early.at("heap"), 0);
}

}  // namespace
