// Sequences of script calls against the whole engine: every input is turned into a list of Lua
// statements run one by one in a fresh script state on one device kept for the process. The bytes
// choose among declaring, loading and deleting resources of every kind in three groups, device loss
// and reset, loads under the loading screen whose callback deletes the group being loaded or loses
// the device, making and destroying _UD blocks of every kind (particle templates among them) and
// handing any of them to _GO, _GoL, _Gfx and the _UD writers, extended materials made from blocks
// (nameless ones also in second states run through _NewState.Exec), game objects of every kind,
// dialogs, and frames that draw the queued entries inside a scene. After each input the engine's
// tables go back to empty, as the shutdown leaves them.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/s_file.h"
#include "framework/dxut_engine.h"
#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderTarget.h"
#include "support/fuzz_env.h"
#include "app/world/GO_list.h"
#include "app/shell/app_callbacks.h"
#include "app/script/lua_modules.h"
#include "app/resources/res_mngr.h"
#include "platform/text.h"

// The scene files are written by the project's BMF writer.
#include "bmf_write.cpp"            // NOLINT(bugprone-suspicious-include)
#include "support/bmf_writer.cpp"  // NOLINT(bugprone-suspicious-include)

namespace {

// ---- files and the device, once per process ---------------------------------------------------------

void WriteFile(const char* name, const std::string& bytes) { fuzzenv::WriteInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

// A floor scene whose material names the texture "wall", and a letter scene for the mesh font.
std::string SceneBmf(const char* const* meshes, int count, bool textured) {
  testsupport::BmfWriter w;
  for (int i = 0; i < count; ++i) {
    bmf_object_block_s o{};
    o.id = uint32_t(i + 1);
    o.scale = {1, 1, 1};
    const float x = float(i);
    o.main = w.Mesh(D3DFVF_XYZ, 12, {x, 0, 0, x, 0, 1, x + 1, 0, 0, x + 1, 0, 1}, {0, 1, 2, 2, 1, 3}, {});
    w.Object(o, meshes[i], {50});
  }
  bmf_material_block_s m{};
  m.id = 50;
  m.material.power = 4;
  if (textured) w.Material(m, {{"_NamE_", "floor_mat"}, {"_diffuse_map_", "wall.bmp"}});
  else w.Material(m, {{"_NamE_", "letter_mat"}});
  w.End();
  return w.Str();
}

// A WAV of 100 silent 16-bit mono samples.
std::string Wav() {
  std::string o = "RIFF";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) o += char(v >> (8 * i)); };
  auto put16 = [&](uint16_t v) { o += char(v); o += char(v >> 8); };
  put32(36 + 200);
  o += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(22050);
  put32(44100);
  put16(2);
  put16(16);
  o += "data";
  put32(200);
  o += std::string(200, '\0');
  return o;
}

// Run by _NewState.Exec: a second state that makes nameless materials, blocks and objects, queues
// them and ends (its blocks and materials go with it).
const char* const kSecondStates[] = {
    "_LibraryRegister('UD Gfx GO GoL Sys')\n"
    "local m = _Gfx.MaterialExCreate({map_diffuse = 'wall'})\n"
    "_Gfx.LayerSetActive('L1')\n"
    "_Gfx.AddObjSceneMesh('floor', 'floor', _UD.MatrixCreate(), m)\n"
    "_Gfx.AddObjWrite(_UD.StringCreate('ab'), 'font', 0, _UD.MatrixCreate(), _UD.FloatCreate(), m)\n",
    "_LibraryRegister('UD Gfx GO GoL')\n"
    "local t = _UD.ParticleCreateTab({type = 'continuous', emit_per_sec = {value_start = {40, 0}}, texture = 'wall'})\n"
    "local m = _Gfx.MaterialExCreate({material = _UD.MaterialCreate(), map_diffuse = 'wall'})\n"
    "_GO.Create({p = {s = t}, o = {layer = 'L1', material = m, world_bound = _UD.BoundingCreate()}})\n",
    "_LibraryRegister('UD Gfx Sys')\n"
    "_Gfx.MaterialExCreate({name = 'shared', material = _UD.MaterialCreate(), effect = 'fx',"
    " effect_param = {g_vTint = _UD.ColorCreate(1, 1, 1, 1)}})\n"
    "_Sys.Res_SetId(1) _Sys.Res_Delete()\n",
    // A camera eye and a light that only this state holds, queued where the renderer keeps them.
    "_LibraryRegister('UD Gfx')\n"
    "_Gfx.LayerSetActive('L2')\n"
    "_Gfx.AddCamera(_UD.MatrixCreate(), _UD.Vec3Create(0, 2, -6), 1)\n"
    "_Gfx.AddLight(1, 1, 0, _UD.LightCreate())\n",
};

lua_State* g_L = nullptr;

int L_Frame(lua_State*) {
  plat::ClockAdvance(0.02);
  DXUTRenderFrame();
  return 0;
}

int L_Lose(lua_State*) {
  if (IDirect3DDevice9* d = DXUTGetD3DDevice()) plat::d3d::LoseDevice(d);
  return 0;
}

int L_Resettable(lua_State*) {
  if (IDirect3DDevice9* d = DXUTGetD3DDevice()) plat::d3d::MakeDeviceResettable(d);
  return 0;
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& dir = fuzzenv::Enter();
  FileSearch().AddPath(plat::W(dir).c_str());
  static const char* const kFloor[] = {"floor", "side"};
  static const char* const kLetters[] = {"a", "b", "t", "x"};
  WriteFile("floor.bmf", SceneBmf(kFloor, 2, true));
  WriteFile("letters.bmf", SceneBmf(kLetters, 4, false));
  WriteFile("wall.bmp", testsupport::WriteBmp32(4, 4, std::vector<uint32_t>(16, 0xFF8040C0u)));
  WriteFile("ping.wav", Wav());
  // The effect also reads the target's active light, which the renderer keeps beyond its entry.
  WriteFile("fx.fx", "float4 g_vTint;\nfloat4 g_vLightColor : LightColor;\nfloat4 g_vLightPos : LightPos;\n"
                     "float4 PS(float2 uv : TEXCOORD0) : COLOR { return g_vTint * g_vLightColor + g_vLightPos; }\n"
                     "technique Main { pass P0 { PixelShader = compile ps_2_0 PS(); } }\n");
  for (size_t i = 0; i < sizeof kSecondStates / sizeof kSecondStates[0]; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "second%u.lua", unsigned(i));
    WriteFile(name, kSecondStates[i]);
  }
  setenv("ENGINE_VIDEO", "null", 1);
  plat::ClockSetManual(true, 5.0);
  RegisterFrameworkCallbacks();
  DXUTInit(false, true, false);
  DXUTCreateWindow(u"fuzz");
  DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 64, 64, IsDeviceAcceptable, ModifyDeviceSettings);
}

// ---- one input ----------------------------------------------------------------------------------------

// The script every input starts from: pools of values the statements refer to by number, a frame of
// render targets, and the callbacks that loads and object creation call. The frame begins the scene
// in a layer of its own ahead of the two layers the statements fill, and ends it in a target of its
// own after them, so that whatever the statements do to L1 and L2 (clear, remove, insert again at
// the end of the order) their entries are drawn inside the scene, and the present target presents.
// TARGETS(m, hidden) makes that frame again (the statements clear the targets).
const char* kPrelude =
    "_LibraryRegister('Sys UD GO GoL Gfx GfxSb NewState Io')\n"
    "B, O, T, M = {}, {}, {}, {}\n"
    "DELETE_IN_TICK, LOSE_IN_TICK = 0, 0\n"
    "_Gfx.LayerInsert({{name = 'begin'}, {name = 'L1'}, {name = 'L2'}, {name = 'end'}})\n"
    "_Gfx.OrderListAdd('e')\n"
    "_Gfx.OrderInsert({{name = 'end'}})\n"
    "_Gfx.OrderListAdd('o')\n"
    "_Gfx.OrderInsert({{name = 'begin'}, {name = 'L1'}, {name = 'L2'}})\n"
    "_Gfx.LayerSetActive('begin') _Gfx.AddSceneBegin(0)\n"
    "_Gfx.LayerSetActive('end') _Gfx.AddSceneEnd(0)\n"
    "function TARGETS(m, hidden)\n"
    "  _Gfx.TargetClear()\n"
    "  _Gfx.TargetAdd({order = 'o', type = 'normal', materialEx = m})\n"
    "  _Gfx.TargetAdd({order = 'e', type = 'normal'})\n"
    "  _Gfx.TargetAdd({type = 'present', present_hidden_scr = hidden})\n"
    "end\n"
    "TARGETS()\n"
    "_Gfx.LayerSetActive('L1')\n"
    "function rec() _GfxSb.SetRenderState(7, 1) if DELETE_IN_TICK > 1 then _Sys.Res_Delete() end return 0 end\n"
    "function ucLoadingScreenInfoClear() return 0 end\n"
    "function ucLoadingScreenInfo()\n"
    "  if DELETE_IN_TICK > 0 then _Sys.Res_Delete() end\n"
    "  if LOSE_IN_TICK > 0 then __lose() LOSE_IN_TICK = LOSE_IN_TICK - 1 end\n"
    "  return 0\n"
    "end\n"
    "function ucObjCreate(o, name) if DELETE_IN_TICK > 0 then _Sys.Res_SetId(1) _Sys.Res_Delete() end O[4] = o end\n";

// Numbers that matter to the functions: indices past ends and onto engine fields, sizes of every
// layout, extremes.
const char* const kNumbers[] = {"0", "1", "-1", "2", "3", "16", "17", "37", "146", "147", "148", "1e30", "-1e30",
                                "0/0", "2147483647", "0.5"};

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int Slot(int count) { return 1 + Byte() % count; }
  const char* Number() { return kNumbers[Byte() % (sizeof kNumbers / sizeof kNumbers[0])]; }
};

constexpr int kStatements = 65;

// Statement numbers that SCRIPT_CALLS_SKIP (a list of numbers, "27,51") leaves out, so that a run
// can go past a known fault until it is mended.
const std::vector<bool>& Skipped() {
  static const std::vector<bool> skip = [] {
    std::vector<bool> v(kStatements, false);
    if (const char* list = std::getenv("SCRIPT_CALLS_SKIP"))
      for (const char* p = list; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) {
          ++p;
          continue;
        }
        if (n >= 0 && n < kStatements) v[size_t(n)] = true;
        p = end;
      }
    return v;
  }();
  return skip;
}

std::string Statement(Reader& r) {
  const int b = r.Slot(8), b2 = r.Slot(8), o = r.Slot(4), t = r.Slot(2), m = r.Slot(3), g = r.Slot(3) - 1;
  char s[512];
  auto f = [&](const char* fmt, auto... args) {
    std::snprintf(s, sizeof s, fmt, args...);
    return std::string(s);
  };
  const int op = r.Byte() % kStatements;
  if (Skipped()[size_t(op)]) return "";
  switch (op) {
    // _UD blocks of every kind.
    case 0: return f("B[%d] = _UD.FloatCreate()", b);
    case 1: return f("B[%d] = _UD.FloatTabCreate(%s)", b, r.Number());
    case 2: return f("B[%d] = _UD.StringCreate(%s)", b, r.Number());
    case 3: return f("B[%d] = _UD.StringCreate('text%d')", b, b2);
    case 4: return f("B[%d] = _UD.Vec3Create(1, 2, 3)", b);
    case 5: return f("B[%d] = _UD.MatrixCreatePos(1, 2, 3)", b);
    case 6: return f("B[%d] = _UD.BoundingCreate() _UD.BoundingSet(B[%d], {vBBoxMin = {x = -5, y = -5, z = -5}, vBBoxMax = {x = 5, y = 5, z = 5}})", b, b);
    case 7: return f("B[%d] = _UD.MaterialCreate()", b);
    case 8: return f("B[%d] = _UD.ColorCreate(1, 0.5, 0.5, 0.5)", b);
    case 9: return f("B[%d] = _UD.LightCreate()", b);
    case 10: {
      const char* type = r.Byte() & 1 ? "continuous" : "blast matrix_depend";
      return f("T[%d] = _UD.ParticleCreateTab({type = '%s', emit_per_sec = {value_start = {%s, 0}}, emit_at_once = "
               "{value_start = {3, 0}}, kill = 'time', kill_time = {value_start = {0.2, 0}}, texture = 'wall'})",
               t, type, r.Number());
    }
    case 11: return f("B[%d] = T[%d]", b, t);
    case 12: return f("B[%d] = M[%d]", b, m);
    case 13: return f("B[%d] = O[%d]", b, o);
    case 14: return f("_UD.Destroy(B[%d])", b);
    case 15: return f("_UD.Destroy(T[%d])", t);
    // Writers and readers on any block.
    case 16: return f("_UD.FloatTabWrite(B[%d], %s, 1)", b, r.Number());
    case 17: return f("_UD.FloatTabRead(B[%d], %s)", b, r.Number());
    case 18: return f("_UD.StringWrite(B[%d], 'abcdefghijklmnop')", b);
    case 19: return f("_UD.FloatTabSet(B[%d], 1, 2, 3, 4, 5)", b);
    case 20: return f("_UD.MatrixFill(B[%d], {{4, 1, 10}, {%s, 2, 1}})", b, r.Number());
    case 21: return f("_UD.Vec3Add(B[%d], B[%d])", b, b2);
    case 22: return f("_UD.MatrixCopy(B[%d], B[%d])", b, b2);
    case 23: return f("_UD.LudInsert('k%d', B[%d]) B[%d] = _UD.LudGet('K%d')", b2, b, b2, b2);
    // Game objects.
    case 24: return f("O[%d] = _GO.Create({p = {s = B[%d]}, o = {layer = 'L1', material = M[%d]}})", o, b, m);
    case 25: return f("O[%d] = _GO.Create({p = {s = T[%d]}, o = {layer = 'L1', material = M[%d], parent = O[%d]}})", o, t, m, r.Slot(4));
    case 26:
      return f("O[%d] = _GO.Create(0, 1, 0, {o = {t = 'scene_mesh', mesh = 'floor', sub = '%s', layer = 'L1', "
               "world_bound = B[%d], world_bound_f = 63, material = M[%d], move = 'ph'}, t = {time = 0.05}})",
               o, r.Byte() & 1 ? "floor" : "side", b, m);
    case 27: return "_GO.Create(0, 0, 0, {o = {t = 'group_at_once', mesh = 'floor', sub = 'grp', lu = 1, layer = 'L2'}})";
    case 28: {
      const char mode = "ACPR"[r.Byte() % 4];
      return f("O[%d] = _GO.Create('%c', O[%d], {o = {material = M[%d]}})", o, mode, r.Slot(4), m);
    }
    case 29: return f("_GO.Set(O[%d], %s, B[%d])", o, r.Byte() & 1 ? "58" : "80", b);
    case 30: return f("_GO.Set(O[%d], 50, {m = B[%d]})", o, b);
    case 31: return f("_GoL.CalcObjectsBBox(B[%d], 0)", b);
    case 32: return f("_GoL.FrameMove(%d)", r.Byte() & 1);
    case 33: return f("_GO.ParticleStop(O[%d])", o);
    case 34: return r.Byte() & 1 ? f("_GoL.RemoveObj(O[%d])", o) : std::string("_GoL.Destroy()");
    // Extended materials.
    case 35: return f("M[%d] = _Gfx.MaterialExCreate({material = B[%d], map_diffuse = 'wall'})", m, b);
    case 36:
      return f("M[%d] = _Gfx.MaterialExCreate({name = 'n%d', material = B[%d], effect = 'fx', effect_param = {g_vTint = B[%d]}})",
               m, m, b, b2);
    case 37: return f("_Gfx.MaterialExSetDiffuse(M[%d], 1, 0, 0, 1)", m);
    case 38: return f("_Gfx.MaterialExSet(M[%d], {material = B[%d], map_diffuse = 'wall_null'})", m, b);
    case 39: return f("_Gfx.MaterialExDestroy('n%d')", m);
    // The render queue.
    case 40: return f("_Gfx.LayerSetActive('L%d') _Gfx.AddObjWrite(B[%d], 'font', 1, B[%d], B[%d], M[%d])", 1 + (b & 1), b, b2, r.Slot(8), m);
    case 41: return f("_Gfx.AddObjSceneMesh('floor', 'floor', B[%d], M[%d])", b, m);
    case 42: return "_Gfx.AddObjScene('floor') _Gfx.AddObjSceneGroup('grp')";
    case 43: return f("_Gfx.LayerClear('L%d')", 1 + (b & 1));
    // Resources of every kind in three groups.
    // Texture records of one name in two groups are not declared: deleting one group frees the
    // record the other's load then reads (a fault of the resource table, reported on its own).
    case 44: return f("_Sys.Res_SetId(%d) _Sys.Res_SetTexture({name = 'wall%d', file = 'wall'})", g, g);
    case 45: return f("_Sys.Res_SetId(%d) _Sys.Res_SetScene({name = 'floor', file = 'floor.bmf'}) _Sys.Res_SetSceneGroup('grp', 'floor', 'f')", g);
    case 46: return f("_Sys.Res_SetId(%d) _Sys.Res_SetStateBlock({name = 'sb', lua_function = 'rec'})", g);
    case 47: return f("_Sys.Res_SetId(%d) _Sys.Res_SetSound2d('ping', 'ping', 2) _Sys.Res_SetMesh('rock', 'floor', 1)", g);
    case 48: return f("_Sys.Res_SetId(%d) _Sys.Res_SetEffect({name = 'fx', file = 'fx.fx'}) _Sys.Res_SetFont('font', 'letters', 0.5, 0.1, 'abtx')", g);
    case 49: return f("_Sys.Res_SetId(%d) _Sys.Res_Load()", g);
    case 50: return f("_Sys.Res_SetId(%d) _Sys.Res_Delete()", g);
    case 51: {
      const int del = r.Byte() % 3;
      const int lose = r.Byte() % 2;
      return f("DELETE_IN_TICK, LOSE_IN_TICK = %d, %d _Gfx.LoadingScreenInfoState(1) _Sys.Res_SetId(%d) _Sys.Res_Load() "
               "_Gfx.LoadingScreenInfoState(0) DELETE_IN_TICK, LOSE_IN_TICK = 0, 0",
               del, lose, g);
    }
    // The device, frames, second states, dialogs.
    case 52: return "__lose()";
    case 53: return r.Byte() & 1 ? "__resettable() __frame()" : "__frame()";
    case 54: return f("_NewState.Exec('second%d.lua')", r.Byte() % int(sizeof kSecondStates / sizeof kSecondStates[0]));
    // Other memory a script can hand over: blocks of _Io (open and closed), objects' matrices.
    case 55: return f("_, B[%d] = _Io.FileLoadRaw('%s')", b, r.Byte() & 1 ? "floor.bmf" : "fx.fx");
    case 56: return f("_Io.FileClose(B[%d])", b);
    case 57: return f("B[%d] = _GO.Get(O[%d], 58)", b, o);
    // More of the queue: every builder that reads a block at draw time.
    case 58: return f("_Gfx.AddObjSprite(B[%d], M[%d]) _Gfx.AddObjParticle(-1, B[%d], M[%d])", b, m, b2, m);
    case 59:
      return f("_Gfx.AddCamera(B[%d], B[%d]) _Gfx.AddLight(1, 2, 3, B[%d]) _Gfx.AddMaterial(B[%d]) "
               "_Gfx.AddClearScreen(1, 0, 1, 1, 0, 0, B[%d])", b, b2, r.Slot(8), r.Slot(8), r.Slot(8));
    case 60:
      return f("TARGETS(M[%d], B[%d])", m, b);
    // What the renderer keeps from one frame to the next (the camera eye, the target's active light)
    // while the layer that queued it lets go: queue, draw, clear, remove or re-insert, draw again.
    case 62:
      return f("_Gfx.LayerSetActive('L%d') _Gfx.AddCamera(B[%d], B[%d], %d) _Gfx.AddLight(1, 1, 0, B[%d]) "
               "_Gfx.AddObjSprite(B[%d]) __frame()", 1 + (b & 1), b, b2, r.Byte() % 3, r.Slot(8), r.Slot(8));
    case 63: {
      const int layer = 1 + (b & 1);
      switch (r.Byte() % 3) {
        case 0: return f("_Gfx.LayerClear('L%d') __frame()", layer);
        case 1: return f("_Gfx.LayerRemove('L%d') __frame() _Gfx.LayerInsert({{name = 'L%d'}}) "
                         "_Gfx.OrderInsert({{name = 'L%d'}})", layer, layer, layer);
        default: return f("_Gfx.OrderInsert({{name = 'L%d'}}) __frame()", layer);
      }
    }
    case 64: return f("_Gfx.LayerSetActive('L%d') _Gfx.AddAllLightsClear()", 1 + (b & 1));
    default:
      return f("_Gfx.Dlg({kind = %d, name = 'd%d', visible = 1, x = 1, y = 1, w = 20, h = 10})", 1 + r.Byte() % 6, b);
  }
}

// Back to what the shutdown leaves: no states, objects, queues, materials or resources; the device
// usable again.
void Reset() {
  CloseAllLuaStates();
  for (int i = 0; i < g_particleManager.Count(); ++i) g_particleManager.System(i)->Stop();
  GO_Objects().DeleteAll();
  GO_Objects().ClearChecks();
  g_renderLayerList.LayerClearAll();
  g_render.OrderListClear();
  g_render.TargetClear();
  G_RendererStateReset();
  MatMapClear();
  G_TextureTable().DeleteAll();
  G_ResourceTable().DeleteAll();
  g_res_window = res_window_s{0, -1};
  g_dlgContainer.RemoveAll();
  G_LoadingScreenReset();
  if (IDirect3DDevice9* d = DXUTGetD3DDevice()) {
    plat::d3d::MakeDeviceResettable(d);
    L_Frame(nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  if (!LUA_Open(1)) return 0;
  g_L = CurrentLuaState();
  lua_register(g_L, "__frame", L_Frame);
  lua_register(g_L, "__lose", L_Lose);
  lua_register(g_L, "__resettable", L_Resettable);
  luaL_dostring(g_L, kPrelude);
  lua_settop(g_L, 0);
  Reader r{data, size};
  for (int steps = 0; r.n > 0 && steps < 64; ++steps) {
    const std::string chunk = Statement(r);
    if (luaL_loadbuffer(g_L, chunk.data(), chunk.size(), "step") == 0) lua_pcall(g_L, 0, 0, 0);
    lua_settop(g_L, 0);
    // A statement may close states (second states never close this one, but be sure).
    if (CurrentLuaState() != g_L) break;
  }
  Reset();
  return 0;
}
