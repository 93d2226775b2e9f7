#include "app/script/LuaF_gfx.h"

#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/LUA_args.h"
#include "base/LUA_blocks.h"
#include "app/script/LuaF_io.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "base/log_once.h"
#include "gfx/g_hdrTuning.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "gfx/g_texture.h"
#include "app/resources/res_mngr.h"
#include "gfx/gs_renderLayer.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_renderQueue.h"
#include "gfx/gs_renderTarget.h"
#include "gfx/gs_scene.h"
#include "app/script/LuaF_gfxcursor.h"
#include "app/script/LuaF_gfxloading.h"
#include "app/script/LuaF_gfxmat.h"
#include "app/script/LuaF_gfxpick.h"
#include "app/script/LuaF_gfxquery.h"
#include "app/script/LuaF_gfxscreen.h"
#include "app/world/GO_list.h"
#include "app/script/LuaF_dlg.h"

namespace {

// ---- arguments --------------------------------------------------------------------------------------

// The rest of QueueArg's test for a value that names no block of _UD: a block of _Io, an object's
// matrix. The address the entry reads, or none (*ok false, logged).
void* OtherQueueArg(lua_State* L, int i, void* value, uint32_t kinds, size_t need, const char* fn, bool* ok) {
  size_t size = 0;
  if (void* p = LUA_IoBlockFind(value, &size)) {
    if (size >= need) return p;
    S_ConsolePrintfE("%s: block of _Io of %u bytes where %u are needed\n", fn, unsigned(size), unsigned(need));
    *ok = false;
    return nullptr;
  }
  const bool matrix = kinds == LUA_BlockMask(LUA_BK_MATRIX);
  if (matrix && lua_islightuserdata(L, i))
    if (CGameObject* o = GO_Objects().FromMatrixHandle(value)) return &o->local;
  *ok = false;
  // A value that once named something says what it named, so a script sees why it no longer works.
  if (LUA_BlockStale(value))
    S_ConsolePrintfE("%s: argument %d is a block of _UD already destroyed\n", fn, i);
  else if (LUA_IoStale(value))
    S_ConsolePrintfE("%s: argument %d is a handle of _Io already closed\n", fn, i);
  else if (matrix && GO_Objects().IsStaleMatrixHandle(value))
    S_ConsolePrintfE("%s: argument %d is the matrix of an object that left the world\n", fn, i);
  else
    S_ConsolePrintfE("%s: argument %d is not a block of _UD or _Io%s\n", fn, i, matrix ? " nor an object's matrix" : "");
  return nullptr;
}

// A pointer argument that the queue reads at draw time: the address the entry reads. Taken: a block of
// _UD of a kind and size the entry reads, a block of _Io of at least `need` bytes (the layer holds
// either until it is cleared), and, where a matrix is read, the local matrix of a game object in the
// world (objects are never freed before shutdown). Anything else (a block already destroyed or
// closed, the matrix of an object that left the world, a value the engine never gave out) is refused
// with a log line, *ok false.
void* QueueArg(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn, bool* ok) {
  void* value = lua_touserdata(L, i);
  if (!value) return nullptr;
  size_t blockSize = 0;
  LUA_BlockKind kind = LUA_BK_COUNT;
  if (void* p = LUA_BlockFind(value, &blockSize, &kind)) {
    // One lookup on the way every queued object takes; the refusal's words come from LUA_BlockArg.
    if ((kinds & LUA_BlockMask(kind)) && blockSize >= need && lua_islightuserdata(L, i)) return p;
    if (LUA_BlockArg(L, i, kinds, need, fn)) return p;
    *ok = false;
    return nullptr;
  }
  return OtherQueueArg(L, i, value, kinds, need, fn, ok);
}
// QueueArg for a builder that keeps the block: a block of _UD that is taken is held by `hold` from the
// check on, so one lookup both checks and holds; the caller hands it to the layer with Keep once the
// entry is in. Inline, and only the way every queued object takes: the rest is QueueArg's.
[[gnu::always_inline]] inline void* HeldArg(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn,
                                            bool* ok, LUA_BlockRef* hold) {
  // No test of the value's type first: an address the registry has is memory the registry allocated,
  // which no full userdata of the script can share.
  void* value = lua_touserdata(L, i);
  if (!value) return nullptr;
  switch (LUA_BlockTake(value, kinds, need, hold)) {
    case LUA_BF_TAKEN: return hold->get();
    case LUA_BF_UNFIT:
      LUA_BlockArg(L, i, kinds, need, fn);  // says which way it does not fit
      *ok = false;
      return nullptr;
    case LUA_BF_NONE: break;
  }
  return OtherQueueArg(L, i, value, kinds, need, fn, ok);
}
constexpr uint32_t kMatrixKind = LUA_BlockMask(LUA_BK_MATRIX);
D3DXMATRIX* WorldArg(lua_State* L, int i, const char* fn, bool* ok) {
  return static_cast<D3DXMATRIX*>(QueueArg(L, i, kMatrixKind, sizeof(D3DXMATRIX), fn, ok));
}
[[gnu::always_inline]] inline D3DXMATRIX* WorldArg(lua_State* L, int i, const char* fn, bool* ok, LUA_BlockRef* hold) {
  return static_cast<D3DXMATRIX*>(HeldArg(L, i, kMatrixKind, sizeof(D3DXMATRIX), fn, ok, hold));
}

// An extended-material argument: only a material of the engine (named or nameless, which the engine
// keeps until the program ends) is taken; anything else is refused with a log line, *ok false.
CMeshMaterial* ExMaterialCheck(void* p, int i, const char* fn, bool* ok) {
  if (SCR_Gfx_IsMaterial(p)) return static_cast<CMeshMaterial*>(p);
  char what[32] = "the value";  // a table's value
  if (i > 0) std::snprintf(what, sizeof what, "argument %d", i);
  if (LUA_BlockFind(p, nullptr, nullptr))
    S_ConsolePrintfE("%s: %s is a block of _UD, not an extended material\n", fn, what);
  else
    S_ConsolePrintfE("%s: %s is not an extended material of the engine\n", fn, what);
  *ok = false;
  return nullptr;
}
// Inline: a sprite's material is most often nil or left out.
inline CMeshMaterial* ExMaterialArg(lua_State* L, int i, const char* fn, bool* ok) {
  if (i > lua_gettop(L)) return nullptr;
  void* p = lua_touserdata(L, i);
  return p ? ExMaterialCheck(p, i, fn, ok) : nullptr;
}

// lua_isnumber, without the text-to-number conversion for a text that cannot start a number: the
// conversion (strtod) costs more than the rest of a named state-block call. A text converts only when,
// after blanks and one sign, it goes on with a digit, a point, or "inf"/"nan" in any case.
bool NumberArg(lua_State* L, int i) {
  const int t = lua_type(L, i);
  if (t == LUA_TNUMBER) return true;
  if (t != LUA_TSTRING) return false;
  const char* s = lua_tostring(L, i);
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  if (*s == '+' || *s == '-') ++s;
  const char c = *s;
  const bool mayConvert = (c >= '0' && c <= '9') || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
  return mayConvert && lua_isnumber(L, i);
}

// The text of a table value at the top of the stack, copied (a number value is converted on the
// stack and would go with it).
bool TopText(lua_State* L, std::string* out) {
  if (!lua_isstring(L, -1)) return false;
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  out->assign(s, n);
  return true;
}

// Calls f(key) for every string key of the table at `index`, with the key's value at the top of the
// stack; other keys are skipped.
template <class F>
void ForEachStringKey(lua_State* L, int index, F f) {
  if (!lua_istable(L, index)) return;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    if (lua_type(L, -2) == LUA_TSTRING) f(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
}

// Calls f(tableIndex) for every value of the table at `index` that is a table; f returns false to
// stop the walk.
template <class F>
void ForEachTableValue(lua_State* L, int index, F f) {
  if (!lua_istable(L, index)) return;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    const bool go = !lua_istable(L, -1) || f(lua_gettop(L));
    lua_pop(L, 1);
    if (!go) {
      lua_pop(L, 1);  // the key
      return;
    }
  }
}

// A layer or order description: {name = text, sort_type = text, reverse_sort = text,
// render = text, clear = number}.
struct Description {
  bool hasName = false;
  std::string name;
  std::string sortType;
  bool hasReverse = false;
  int reverse = 0;
  bool hasRender = false;
  int render = 1;
  int clear = 0;
};

Description ReadDescription(lua_State* L, int index) {
  Description d;
  ForEachStringKey(L, index, [&](const char* key) {
    std::string text;
    if (!std::strcmp(key, "name")) {
      d.hasName = TopText(L, &d.name);
    } else if (!std::strcmp(key, "sort_type")) {
      TopText(L, &d.sortType);
    } else if (!std::strcmp(key, "reverse_sort")) {
      d.hasReverse = true;
      d.reverse = TopText(L, &text) && text.find("true") != std::string::npos ? 1 : 0;
    } else if (!std::strcmp(key, "render")) {
      d.hasRender = true;
      d.render = TopText(L, &text) && text.find("false") != std::string::npos ? 0 : 1;
    } else if (!std::strcmp(key, "clear")) {
      d.clear = lua_tonumber(L, -1) != 0.0 ? 1 : 0;
    }
  });
  return d;
}

// ---- queue builders ---------------------------------------------------------------------------------

G_CRenderLayer* ActiveLayer() { return g_renderLayerList.ActiveLayer(); }

// The layer keeps alive every script block of _UD or _Io that an entry reads at draw time (world
// matrices, texts, scales, materials, lights, rectangles, camera eyes), until it is cleared: the script
// may destroy or close a block, or close the state that made it, while the entry is queued. An
// object's matrix needs no keeping.
void HoldBlock(G_CRenderLayer* layer, const void* p) {
  if (!p) return;
  void* block = const_cast<void*>(p);
  if (LUA_BlockRef ref(block); ref) {
    layer->held.push_back(std::move(ref));
  } else if (LUA_IoBlockRef io(block); io) {
    layer->held_io.push_back(std::move(io));
  }
}

// Pushes the id a builder returned; when it appended, the layer keeps the blocks the entry reads.
template <class... Blocks>
int PushId(lua_State* L, [[maybe_unused]] G_CRenderLayer* layer, uint32_t id, const Blocks*... blocks) {
  if (id) (HoldBlock(layer, blocks), ...);
  return LUA_PushNumber(L, static_cast<double>(id));
}

// After an append: the layer keeps what the entry's argument `p` names, through the reference the
// argument's check took (HeldArg), or, for a block of _Io, a reference of its own.
void Keep(G_CRenderLayer* layer, LUA_BlockRef& ref, void* p) {
  if (ref) {
    layer->held.push_back(std::move(ref));
  } else if (p) {
    HoldBlock(layer, p);
  }
}

// The entries that carry only their type.
template <uint32_t (*Add)(G_CRenderLayer*)>
int AddTyped(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  return PushId(L, layer, Add(layer));
}

int luaF_Gfx_AddObjScene(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  const char* name = LUA_TextArg(L, 1);
  if (!layer || !name) return LUA_PushNumber(L, 0);
  CScene** slot = RES_SceneSlot(name);
  if (!slot) return LUA_PushNumber(L, 0);
  return PushId(L, layer, RQ_AddScene(layer, slot));
}

int luaF_Gfx_AddObjSceneGroup(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  const char* name = LUA_TextArg(L, 1);
  if (!layer || !name) return LUA_PushNumber(L, 0);
  CSceneGroup** slot = RES_SceneGroupSlot(name);
  if (!slot) return LUA_PushNumber(L, 0);
  return PushId(L, layer, RQ_AddSceneGroup(layer, slot));
}

int luaF_Gfx_AddObjSceneMesh(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  const char* name = LUA_TextArg(L, 1);
  const char* mesh = LUA_TextArg(L, 2);
  if (!layer || !name || !mesh) return LUA_PushNumber(L, 0);
  CScene** slot = RES_SceneSlot(name);
  if (!slot) return LUA_PushNumber(L, 0);
  // The index is taken in the scene the slot holds now; a scene that is not loaded has no meshes.
  const int index = *slot ? (*slot)->FindMeshIdx(mesh) : -1;
  if (index < 0) {
    // Once for each scene and mesh: a layer refilled every frame would repeat it every frame.
    if (S_ConsoleFirstTime(std::string("AddObjSceneMesh\n") + name + "\n" + mesh)) {
      if (*slot)
        S_ConsolePrintfE("_Gfx.AddObjSceneMesh: scene %s has no mesh named %s; nothing queued\n", name, mesh);
      else
        S_ConsolePrintfE("_Gfx.AddObjSceneMesh: scene %s is not loaded; nothing queued\n", name);
    }
    return LUA_PushNumber(L, 0);
  }
  bool ok = true;
  D3DXMATRIX* world = WorldArg(L, 3, "_Gfx.AddObjSceneMesh world", &ok);
  // The material is read only when given: without it the entry keeps the one the entry before left.
  std::optional<CMeshMaterial*> material;
  if (lua_gettop(L) >= 4) material = ExMaterialArg(L, 4, "_Gfx.AddObjSceneMesh", &ok);
  if (!ok) return LUA_PushNumber(L, 0);
  return PushId(L, layer, RQ_AddSceneMesh(layer, slot, index, world, 0, material, nullptr, nullptr), world);
}

int luaF_Gfx_AddObjWrite(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  const char* font = LUA_TextArg(L, 2);
  if (!layer || !font) return LUA_PushNumber(L, 0);
  CMeshFont** slot = RES_FontSlot(font);
  if (!slot) return LUA_PushNumber(L, 0);
  // The font reads the text up to its terminator at every draw: only a String block (which always
  // holds one) is taken, and a scale only as a block of floats; the layer keeps both alive.
  const char* text =
      static_cast<const char*>(LUA_BlockArg(L, 1, LUA_BlockMask(LUA_BK_STRING), 1, "_Gfx.AddObjWrite text"));
  if (!text) return LUA_PushNumber(L, 0);
  bool ok = true;
  D3DXMATRIX* world = WorldArg(L, 4, "_Gfx.AddObjWrite world", &ok);
  CMeshMaterial* material = ExMaterialArg(L, 6, "_Gfx.AddObjWrite", &ok);
  if (!ok) return LUA_PushNumber(L, 0);
  float* scale = nullptr;
  if (!lua_isnoneornil(L, 5) && lua_touserdata(L, 5)) {
    scale = static_cast<float*>(LUA_BlockArg(L, 5, LUA_BK_FLOATS, sizeof(float), "_Gfx.AddObjWrite scale"));
    if (!scale) return LUA_PushNumber(L, 0);
  }
  const int32_t alignment = LUA_IntArg(L, 3);
  return PushId(L, layer, RQ_AddWrite(layer, text, slot, alignment, world, scale, material), world, text, scale);
}

// `name` and `worldName` are what refusals are logged under: the function the script called.
template <uint32_t (*Add)(G_CRenderLayer*, G_CPrim2dPlane*, D3DXMATRIX*, CMeshMaterial*)>
int AddPlaneEntry(lua_State* L, G_CPrim2dPlane* plane, const char* name, const char* worldName) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  bool ok = true;
  LUA_BlockRef worldRef;
  D3DXMATRIX* world = WorldArg(L, 1, worldName, &ok, &worldRef);
  CMeshMaterial* material = ExMaterialArg(L, 2, name, &ok);
  if (!ok) return LUA_PushNumber(L, 0);
  // The entry reads the world matrix alone (the material is the engine's).
  const uint32_t id = Add(layer, plane, world, material);
  if (id) Keep(layer, worldRef, world);
  return LUA_PushNumber(L, id);
}
int luaF_Gfx_AddObjSprite(lua_State* L) {
  return AddPlaneEntry<RQ_AddSprite>(L, &g_primSprite, "_Gfx.AddObjSprite", "_Gfx.AddObjSprite world");
}
int luaF_Gfx_AddObjPlane(lua_State* L) {
  return AddPlaneEntry<RQ_AddPlane>(L, &g_primPlane, "_Gfx.AddObjPlane", "_Gfx.AddObjPlane world");
}

int luaF_Gfx_AddObjParticle(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  bool ok = true;
  LUA_BlockRef worldRef;
  D3DXMATRIX* world = WorldArg(L, 2, "_Gfx.AddObjParticle world", &ok, &worldRef);
  CMeshMaterial* material = ExMaterialArg(L, 3, "_Gfx.AddObjParticle", &ok);
  if (!ok) return LUA_PushNumber(L, 0);
  const uint32_t id = RQ_AddParticle(layer, LUA_IntArg(L, 1), world, material);
  if (id) Keep(layer, worldRef, world);
  return LUA_PushNumber(L, id);
}

int luaF_Gfx_AddTexturesNull(lua_State* L) { return AddTyped<RQ_AddTexturesNull>(L); }
int luaF_Gfx_AddAllLightsClear(lua_State* L) { return AddTyped<RQ_AddLightsClear>(L); }
int luaF_Gfx_AddDbgTexts(lua_State* L) { return AddTyped<RQ_AddDbgTexts>(L); }
int luaF_Gfx_AddSceneHdrToSurf(lua_State* L) { return AddTyped<RQ_AddHdrToSurf>(L); }

int luaF_Gfx_AddMaterial(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  bool ok = true;
  LUA_BlockRef ref;
  void* material =
      HeldArg(L, 1, LUA_BlockMask(LUA_BK_MATERIAL), sizeof(D3DMATERIAL9), "_Gfx.AddMaterial", &ok, &ref);
  if (!ok) return LUA_PushNumber(L, 0);
  const uint32_t id = RQ_AddMaterial(layer, static_cast<D3DMATERIAL9*>(material));
  if (id) Keep(layer, ref, material);
  return LUA_PushNumber(L, id);
}

int luaF_Gfx_AddLight(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  // The three leading numbers are part of the call's form and have no effect.
  bool ok = true;
  LUA_BlockRef ref;
  void* light = HeldArg(L, 4, LUA_BlockMask(LUA_BK_LIGHT), sizeof(D3DLIGHT9), "_Gfx.AddLight", &ok, &ref);
  if (!ok) return LUA_PushNumber(L, 0);
  const uint32_t id = RQ_AddLightEntry(layer, static_cast<D3DLIGHT9*>(light));
  if (id) Keep(layer, ref, light);
  return LUA_PushNumber(L, id);
}

int luaF_Gfx_AddClearScreen(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  bool ok = true;
  float* rect = lua_gettop(L) == 7 ? static_cast<float*>(QueueArg(L, 7, LUA_BK_FLOATS, 6 * sizeof(float),
                                                                   "_Gfx.AddClearScreen rectangle", &ok))
                                   : nullptr;
  if (!ok) return LUA_PushNumber(L, 0);
  const uint32_t flags = (LUA_IntArg(L, 1) ? D3DCLEAR_TARGET : 0) | (LUA_IntArg(L, 3) ? D3DCLEAR_ZBUFFER : 0) |
                         (LUA_IntArg(L, 5) ? D3DCLEAR_STENCIL : 0);
  const uint32_t colour = LUA_WordArg(L, 2);
  const float depth = LUA_FloatArg(L, 4);
  const uint32_t stencil = LUA_WordArg(L, 6);
  return PushId(L, layer, RQ_AddClearScreen(layer, flags, colour, depth, stencil, rect), rect);
}

template <uint32_t (*Add)(G_CRenderLayer*, int32_t)>
int AddSceneStep(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  return PushId(L, layer, Add(layer, LUA_IntArg(L, 1)));
}
int luaF_Gfx_AddSceneBegin(lua_State* L) { return AddSceneStep<RQ_AddSceneBegin>(L); }
int luaF_Gfx_AddSceneEnd(lua_State* L) { return AddSceneStep<RQ_AddSceneEnd>(L); }

int luaF_Gfx_AddCamera(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  const int n = lua_gettop(L);
  bool ok = true;
  LUA_BlockRef viewRef, eyeRef;
  D3DXMATRIX* view = WorldArg(L, 1, "_Gfx.AddCamera", &ok, &viewRef);
  void* eye = n >= 2 ? HeldArg(L, 2, LUA_BlockMask(LUA_BK_VEC3), sizeof(D3DXVECTOR3), "_Gfx.AddCamera eye", &ok,
                               &eyeRef)
                     : nullptr;
  if (!ok) return LUA_PushNumber(L, 0);
  const int32_t cameraLight = n >= 3 ? LUA_IntArg(L, 3) : 0;
  const int32_t fourth = n >= 3 ? LUA_IntArg(L, 4) : 0;
  const uint32_t id = RQ_AddCamera(layer, view, static_cast<D3DXVECTOR3*>(eye), cameraLight, fourth);
  if (id) {
    Keep(layer, viewRef, view);
    Keep(layer, eyeRef, eye);
  }
  return LUA_PushNumber(L, id);
}

int AddTransform(lua_State* L, uint32_t state) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  bool ok = true;
  LUA_BlockRef ref;
  D3DXMATRIX* m = WorldArg(L, 1, "_Gfx.AddSetProjection/AddSetWorld", &ok, &ref);
  if (!ok) return LUA_PushNumber(L, 0);
  // Not the view: the entry reads the matrix alone.
  const uint32_t id = RQ_AddTransform(layer, state, m);
  if (id) Keep(layer, ref, m);
  return LUA_PushNumber(L, id);
}
int luaF_Gfx_AddSetProjection(lua_State* L) { return AddTransform(L, D3DTS_PROJECTION); }
int luaF_Gfx_AddSetWorld(lua_State* L) { return AddTransform(L, 256); }

int luaF_Gfx_AddSetViewPort(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  D3DVIEWPORT9 vp;
  vp.X = LUA_WordArg(L, 1);
  vp.Y = LUA_WordArg(L, 2);
  vp.Width = LUA_WordArg(L, 3);
  vp.Height = LUA_WordArg(L, 4);
  vp.MinZ = LUA_FloatArg(L, 5);
  vp.MaxZ = LUA_FloatArg(L, 6);
  return PushId(L, layer, RQ_AddViewport(layer, vp));
}

int luaF_Gfx_AddFog(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  RQ_fog_s fog;
  fog.enable = LUA_IntArg(L, 1) ? 1 : 0;
  fog.table = LUA_IntArg(L, 2);
  fog.colour = LUA_WordArg(L, 3);
  fog.mode = LUA_IntArg(L, 4);
  fog.range = LUA_IntArg(L, 5) ? 1 : 0;
  fog.start = LUA_FloatArg(L, 6);
  fog.end = LUA_FloatArg(L, 7);
  fog.density = LUA_FloatArg(L, 8);
  return PushId(L, layer, RQ_AddFog(layer, fog));
}

// The entries that stand for one named preset: its render states for the presets that set states
// directly, the preset's recorded block for the others. The id of the last one, 0 when none.
uint32_t AppendPreset(G_CRenderLayer* layer, int32_t preset) {
  struct State {
    DWORD state, value;
  };
  static const State kLights[] = {{D3DRS_LIGHTING, TRUE}, {D3DRS_AMBIENT, 0xFFFFFFFFu}};
  static const State kNoLights[] = {{D3DRS_LIGHTING, FALSE}};
  static const State kSpecular[] = {{D3DRS_LOCALVIEWER, TRUE}, {D3DRS_SPECULARENABLE, TRUE}};
  static const State kNoSpecular[] = {{D3DRS_SPECULARENABLE, FALSE}};
  static const State kBlend[] = {{D3DRS_ALPHABLENDENABLE, TRUE}};
  static const State kNoBlend[] = {{D3DRS_ALPHABLENDENABLE, FALSE}};
  static const State kZ[] = {{D3DRS_ZENABLE, TRUE}};
  static const State kNoZ[] = {{D3DRS_ZENABLE, FALSE}};
  const State* states = nullptr;
  int count = 0;
  switch (preset) {
    case SB_plus_lights: states = kLights, count = 2; break;
    case SB_minus_lights: states = kNoLights, count = 1; break;
    case SB_plus_specular: states = kSpecular, count = 2; break;
    case SB_minus_specular: states = kNoSpecular, count = 1; break;
    case SB_plus_alphablend: states = kBlend, count = 1; break;
    case SB_minus_alphablend: states = kNoBlend, count = 1; break;
    case SB_plus_zbuffer: states = kZ, count = 1; break;
    case SB_minus_zbuffer: states = kNoZ, count = 1; break;
    default: break;
  }
  uint32_t id = 0;
  if (states) {
    for (int k = 0; k < count; ++k) id = RQ_AddRenderState(layer, states[k].state, states[k].value, 0);
    return id;
  }
  IDirect3DStateBlock9** slot = g_stateblocks.BlockSlot(preset);
  if (!slot) return 0;
  return RQ_AddStateBlock(layer, slot);
}

// The named form of AddStateBlock: each name is a preset of the state-block presets, queued as what
// it sets. An unknown name or a value that is no name stops the call (entries made so far stay).
// Kept apart from the number form so that form's call stays small.
[[gnu::noinline]] int AddNamedStateBlocks(lua_State* L, G_CRenderLayer* layer, int n) {
  uint32_t last = 0;
  for (int i = 1; i <= n || i == 1; ++i) {
    const char* name = lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : LUA_TextArg(L, i);
    if (!name) {
      S_ConsolePrintfI("State Block Error\n");
      return LUA_PushNumber(L, 0);
    }
    const int32_t preset = G_CStateBlocks::FindPreset(name);
    if (preset < 0) return LUA_PushNumber(L, 0);
    const uint32_t id = AppendPreset(layer, preset);
    if (id) last = id;
  }
  return LUA_PushNumber(L, last);
}

// Render states for the queue. With a number first: one entry (state, value, third word), the
// missing ones 0. With names: see AddNamedStateBlocks.
int luaF_Gfx_AddStateBlock(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  const int n = lua_gettop(L);
  if (!NumberArg(L, 1)) return AddNamedStateBlocks(L, layer, n);
  const uint32_t id =
      RQ_AddRenderState(layer, LUA_WordArg(L, 1), n >= 2 ? LUA_WordArg(L, 2) : 0, n >= 3 ? LUA_WordArg(L, 3) : 0);
  return LUA_PushNumber(L, id);
}

// ---- entries of the active layer ------------------------------------------------------------------

int luaF_Gfx_SetObjMatrix(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 1);
  bool ok = true;
  LUA_BlockRef ref;
  D3DXMATRIX* m = WorldArg(L, 2, "_Gfx.SetObjMatrix", &ok, &ref);
  if (!ok) return LUA_PushNumber(L, 1);
  // The layer holds the new block for the entry and lets go of the one it replaces.
  return LUA_PushNumber(L, layer->SetObjMatrix(LUA_WordArg(L, 1), m, &ref));
}

int luaF_Gfx_SetObjMaterialEx(lua_State* L) {
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 1);
  bool ok = true;
  CMeshMaterial* material = ExMaterialArg(L, 2, "_Gfx.SetObjMaterialEx", &ok);
  if (!ok) return LUA_PushNumber(L, 1);
  return LUA_PushNumber(L, layer->SetObjMaterialEx(LUA_WordArg(L, 1), material));
}

// ---- layers ---------------------------------------------------------------------------------------

int luaF_Gfx_LayerInsert(lua_State* L) {
  ForEachTableValue(L, 1, [&](int index) {
    Description d = ReadDescription(L, index);
    if (d.hasName)
      g_renderLayerList.LayerInsert(d.name.c_str(), G_CRenderLayerList::SortTypeFromText(d.sortType.c_str()));
    return true;
  });
  return 0;
}

int luaF_Gfx_LayerSetActive(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  return LUA_PushNumber(L, g_renderLayerList.SetActiveLayer(name ? name : ""));
}

int luaF_Gfx_LayerClear(lua_State* L) {
  if (lua_gettop(L) >= 1) {
    const char* name = LUA_TextArg(L, 1);
    return LUA_PushNumber(L, g_renderLayerList.LayerClear(name ? name : ""));
  }
  if (G_CRenderLayer* layer = ActiveLayer()) layer->Clear();
  return LUA_PushNumber(L, 0);
}

int luaF_Gfx_LayerRemove(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  return LUA_PushNumber(L, g_renderLayerList.LayerRemove(name ? name : ""));
}

int luaF_Gfx_LayerClearAll(lua_State* L) {
  if (lua_gettop(L) != 1) return LUA_PushNumber(L, g_renderLayerList.LayerClearAll());
  int result = 0;
  ForEachTableValue(L, 1, [&](int index) {
    Description d = ReadDescription(L, index);
    if (!d.hasName || !g_renderLayerList.FindLayer(d.name.c_str())) return true;
    result = g_renderLayerList.LayerRemove(d.name.c_str());
    return false;
  });
  return LUA_PushNumber(L, result);
}

int luaF_Gfx_LayerDbg(lua_State* L) { return LUA_PushNumber(L, g_renderLayerList.LayerDbg()); }

// ---- orders ---------------------------------------------------------------------------------------

int luaF_Gfx_OrderListAdd(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  return LUA_PushNumber(L, g_render.orders.OrderListAdd(name ? name : ""));
}

int luaF_Gfx_OrderListSetActive(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  return LUA_PushNumber(L, g_render.orders.OrderListSetActive(name ? name : ""));
}

int luaF_Gfx_OrderListClear(lua_State*) {
  g_render.OrderListClear();
  return 0;
}

int luaF_Gfx_OrderClear(lua_State* L) {
  G_CRenderOrder* order = g_render.ActiveOrder();
  return LUA_PushNumber(L, order ? order->OrderClear() : 0);
}

int luaF_Gfx_OrderInsert(lua_State* L) {
  G_CRenderOrder* order = g_render.ActiveOrder();
  if (!order) return 0;
  ForEachTableValue(L, 1, [&](int index) {
    Description d = ReadDescription(L, index);
    if (d.hasName) order->OrderInsert(d.name.c_str(), d.reverse, d.render, d.clear);
    return true;
  });
  return 0;
}

// Changes the options of the first occurrence of each named layer; the layer is not inserted again.
int luaF_Gfx_OrderSet(lua_State* L) {
  G_CRenderOrder* order = g_render.ActiveOrder();
  if (!order) return 0;
  ForEachTableValue(L, 1, [&](int index) {
    Description d = ReadDescription(L, index);
    if (!d.hasName) return true;
    if (G_order_options_s* options = order->FindOptions(d.name.c_str())) {
      if (d.hasReverse) options->reverse_sort = BYTE(d.reverse);
      if (d.hasRender) options->render = BYTE(d.render);
    }
    return true;
  });
  return 0;
}

int luaF_Gfx_OrderRemove(lua_State* L) {
  G_CRenderOrder* order = g_render.ActiveOrder();
  if (!order) return LUA_PushNumber(L, 0);
  int notRemoved = 0;
  ForEachTableValue(L, 1, [&](int index) {
    Description d = ReadDescription(L, index);
    if (d.hasName && order->OrderRemove(d.name.c_str()) != 0) ++notRemoved;
    return true;
  });
  return LUA_PushNumber(L, notRemoved);
}

int luaF_Gfx_OrderDbg(lua_State* L) {
  if (G_CRenderOrder* order = g_render.ActiveOrder()) order->OrderDbgShow();
  return LUA_PushNumber(L, 0);
}

// Renders the active order at once with the current target context (the last target of the last
// frame); nothing without an order or before the first frame.
int luaF_Gfx_RenderScene(lua_State* L) {
  G_CRenderOrder* order = g_render.ActiveOrder();
  if (!order || !g_renderer.ctx) return LUA_PushNumber(L, 0);
  order->OrderRender(LUA_IntArg(L, 1) != 0 ? 1 : 0, 0);
  return LUA_PushNumber(L, 1);
}

// ---- targets and fades ----------------------------------------------------------------------------

int luaF_Gfx_TargetAdd(lua_State* L) {
  G_render_target_s target{};
  std::string orderName;
  bool hasOrder = false;
  ForEachStringKey(L, 1, [&](const char* key) {
    G_target_ctx_s& c = target.ctx;
    BYTE* option = nullptr;
    if (!std::strcmp(key, "order")) {
      hasOrder = TopText(L, &orderName);
    } else if (!std::strcmp(key, "type")) {
      std::string text;
      target.kind = G_RenderTargetKindFromText(TopText(L, &text) ? text.c_str() : nullptr);
    } else if (!std::strcmp(key, "render_with_volume_shadow")) {
      option = &c.render_with_volume_shadow;
    } else if (!std::strcmp(key, "only_ambient")) {
      option = &c.only_ambient;
    } else if (!std::strcmp(key, "clrs_stencil_only")) {
      option = &c.clrs_stencil_only;
    } else if (!std::strcmp(key, "clrs_locked")) {
      option = &c.clrs_locked;
    } else if (!std::strcmp(key, "shader_light_only")) {
      option = &c.shader_light_only;
    } else if (!std::strcmp(key, "fixed_function_only")) {
      option = &c.fixed_function_only;
    } else if (!std::strcmp(key, "use_shadow_mesh")) {
      option = &c.use_shadow_mesh;
    } else if (!std::strcmp(key, "active_light")) {
      c.active_light = LUA_IntArg(L, -1);
    } else if (!std::strcmp(key, "present_hidden_scr")) {
      // Read at every present: a block of floats of _UD, kept until the targets are cleared.
      c.present_hidden_scr =
          static_cast<float*>(LUA_BlockCheck(lua_touserdata(L, -1), LUA_BK_FLOATS,
                                             sizeof(float), "_Gfx.TargetAdd present_hidden_scr"));
    } else if (std::strstr(key, "materialEx")) {
      bool ok = true;
      c.materialEx = ExMaterialArg(L, -1, "_Gfx.TargetAdd materialEx", &ok);
    }
    if (option) *option = LUA_IntArg(L, -1) != 0 ? 1 : 0;
  });
  if (hasOrder) target.order = g_render.orders.FindOrder(orderName.c_str());
  if (g_render.TargetAdd(&target) && target.ctx.present_hidden_scr)
    g_render.KeepBlock(LUA_BlockRef(target.ctx.present_hidden_scr));
  return 0;
}

int luaF_Gfx_TargetClear(lua_State*) {
  g_render.TargetClear();
  return 0;
}

// A colour table {r =, g =, b =, a =} (told apart by the first letter of the key), components 0 to 1.
DWORD ReadColour(lua_State* L, int index) {
  DWORD channel[4] = {};  // a, r, g, b
  ForEachStringKey(L, index, [&](const char* key) {
    int k = -1;
    switch (key[0]) {
      case 'a': k = 0; break;
      case 'r': k = 1; break;
      case 'g': k = 2; break;
      case 'b': k = 3; break;
      default: return;
    }
    // Components outside 0 to 1 stop at the ends instead of wrapping into another colour.
    double v = lua_tonumber(L, -1) * 255.0;
    if (!(v > 0.0)) v = 0.0;
    if (v > 255.0) v = 255.0;
    channel[k] = DWORD(v);
  });
  return channel[0] << 24 | channel[1] << 16 | channel[2] << 8 | channel[3];
}

int luaF_Gfx_SetFadeScreen(lua_State* L) {
  const int slot = LUA_IntArg(L, 1);
  if (slot < 0 || slot >= G_FADE_COUNT) return LUA_PushNumber(L, 0);
  G_fade_s& fade = g_render.fades[slot];
  if (lua_type(L, 2) == LUA_TNUMBER) {
    fade.alpha = LUA_FloatArg(L, 2);
  } else if (lua_istable(L, 2)) {
    ForEachStringKey(L, 2, [&](const char* key) {
      const int value = lua_gettop(L);
      float* number = nullptr;
      DWORD* colour = nullptr;
      if (!std::strcmp(key, "alpha")) number = &fade.alpha;
      else if (!std::strcmp(key, "x")) number = &fade.x;
      else if (!std::strcmp(key, "y")) number = &fade.y;
      else if (!std::strcmp(key, "w")) number = &fade.w;
      else if (!std::strcmp(key, "h")) number = &fade.h;
      else if (!std::strcmp(key, "TopLeftColor")) colour = &fade.TopLeftColor;
      else if (!std::strcmp(key, "TopRightColor")) colour = &fade.TopRightColor;
      else if (!std::strcmp(key, "BottomRightColor")) colour = &fade.BottomRightColor;
      else if (!std::strcmp(key, "BottomLeftColor")) colour = &fade.BottomLeftColor;
      if (number) *number = LUA_FloatArg(L, value);
      if (colour && lua_istable(L, value)) *colour = ReadColour(L, value);
    });
  }
  return LUA_PushNumber(L, 0);
}

// ---- HDR --------------------------------------------------------------------------------------------

int luaF_Gfx_HdrApply(lua_State* L) {
  g_hdw_caps.hdr_apply = LUA_IntArg(L, 1);
  return 0;
}

int luaF_Gfx_HdrParam(lua_State* L) {
  ForEachStringKey(L, 1, [&](const char* key) { G_HdrTuningSet(key, LUA_FloatArg(L, -1)); });
  return 0;
}

// ---- _GfxSb -----------------------------------------------------------------------------------------

bool IsFloatRenderState(uint32_t state) {
  return state == D3DRS_POINTSIZE || state == D3DRS_POINTSIZE_MIN || state == D3DRS_POINTSCALE_A ||
         state == D3DRS_POINTSCALE_B || state == D3DRS_POINTSCALE_C;
}

bool IsFloatStageState(uint32_t type) {
  return (type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11) || type == D3DTSS_BUMPENVLSCALE ||
         type == D3DTSS_BUMPENVLOFFSET;
}

int luaF_GfxSb_SetRenderState(lua_State* L) {
  IDirect3DDevice9* device = g_d3d_device;
  if (!device) return 0;
  const uint32_t state = LUA_WordArg(L, 1);
  const DWORD value = IsFloatRenderState(state) ? std::bit_cast<DWORD>(LUA_FloatArg(L, 2)) : LUA_WordArg(L, 2);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
  G_StateBlocksTouched();
  return 0;
}

int luaF_GfxSb_SetTextureStageState(lua_State* L) {
  IDirect3DDevice9* device = g_d3d_device;
  if (!device) return 0;
  const uint32_t stage = LUA_WordArg(L, 1);
  const uint32_t type = LUA_WordArg(L, 2);
  const bool isFloat = IsFloatStageState(type);
  const DWORD value = isFloat ? std::bit_cast<DWORD>(LUA_FloatArg(L, 3)) : LUA_WordArg(L, 3);
  if (FAILED(device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value)))
    S_ConsolePrintfE(isFloat ? "SetTextureStageStateF2DW \n" : "SetTextureStageState\n");
  G_StateBlocksTouched();
  return 0;
}

// A light userdata is handed over as the texture; a name gives the named texture's device texture
// (none when it has none); anything else unsets the stage.
int luaF_GfxSb_SetTexture(lua_State* L) {
  IDirect3DDevice9* device = g_d3d_device;
  if (!device) return 0;
  const DWORD stage = LUA_WordArg(L, 1);
  IDirect3DBaseTexture9* texture = nullptr;
  if (lua_islightuserdata(L, 2)) {
    // Any pointer can reach here from a script: only a texture the engine gave out is used.
    void* p = lua_touserdata(L, 2);
    if (p && !RES_IsTexture(p)) {
      S_ConsolePrintfE("_GfxSb.SetTexture: not a texture of the engine\n");
      return 0;
    }
    texture = static_cast<IDirect3DBaseTexture9*>(p);
  } else if (lua_isstring(L, 2)) {
    texture = RES_DeviceTexture(lua_tostring(L, 2));
  }
  device->SetTexture(stage, texture);
  G_StateBlocksTouched();
  return 0;
}

// Queues the recorded blocks of scripted state-block resources. Only state-block records qualify; a
// name of another record stops the call like an unknown one. A block not recorded yet queues nothing.
int luaF_GfxSb_AddStateBlock(lua_State* L) {
  const int n = lua_gettop(L);
  if (n == 0) return LUA_PushNumber(L, 0);
  G_CRenderLayer* layer = ActiveLayer();
  if (!layer) return LUA_PushNumber(L, 0);
  uint32_t last = 0;
  for (int i = 1; i <= n; ++i) {
    const char* name = LUA_TextArg(L, i);
    if (!name) {
      S_ConsolePrintfE("state block res\n");
      return LUA_PushNumber(L, 0);
    }
    IDirect3DStateBlock9** slot = nullptr;
    if (RES_StateBlockSlot(name, &slot) != RES_SLOT_OK || !slot) {
      S_ConsolePrintfE("state block res >> not found:%s\n", name);
      return LUA_PushNumber(L, 0);
    }
    if (!*slot) continue;
    last = RQ_AddStateBlock(layer, slot);
  }
  return LUA_PushNumber(L, last);
}

// ---- registration -----------------------------------------------------------------------------------

// _Gfx.SaveScreenShot([folder]): the back buffer as a BMP named by the local time in the folder
// (default "logs\pics\" under the current directory), which is created when missing.
int luaF_Gfx_SaveScreenShot(lua_State* L) {
  bool refused = false;
  const char* folder = LUA_NameArg(L, 1, "_Gfx.SaveScreenShot", &refused);
  if (refused) return 0;
  const TCStringW wide(folder ? folder : "");
  G_SaveScreenShotTo(wide.IsEmpty() ? nullptr : wide.c_str());
  return 0;
}

// settings and dialog functions of _Gfx are registered by their own parts.
const luaL_Reg kGfx[] = {
    {"Dlg", luaF_Gfx_Dlg},
    {"DlgSetTextureCoords", luaF_Gfx_DlgSetTextureCoords},
    {"AddAllLightsClear", luaF_Gfx_AddAllLightsClear},
    {"AddCamera", luaF_Gfx_AddCamera},
    {"AddClearScreen", luaF_Gfx_AddClearScreen},
    {"AddDbgTexts", luaF_Gfx_AddDbgTexts},
    {"AddFog", luaF_Gfx_AddFog},
    {"AddLight", luaF_Gfx_AddLight},
    {"AddMaterial", luaF_Gfx_AddMaterial},
    {"AddObjParticle", luaF_Gfx_AddObjParticle},
    {"AddObjPlane", luaF_Gfx_AddObjPlane},
    {"AddObjSprite", luaF_Gfx_AddObjSprite},
    {"AddObjWrite", luaF_Gfx_AddObjWrite},
    {"AddObjScene", luaF_Gfx_AddObjScene},
    {"AddObjSceneGroup", luaF_Gfx_AddObjSceneGroup},
    {"AddObjSceneMesh", luaF_Gfx_AddObjSceneMesh},
    {"AddSceneBegin", luaF_Gfx_AddSceneBegin},
    {"AddSceneEnd", luaF_Gfx_AddSceneEnd},
    {"AddSetProjection", luaF_Gfx_AddSetProjection},
    {"AddSetViewPortAuto", luaF_Gfx_AddSetViewPort},
    {"AddSetViewPort", luaF_Gfx_AddSetViewPort},
    {"AddSetWorld", luaF_Gfx_AddSetWorld},
    {"AddStateBlock", luaF_Gfx_AddStateBlock},
    {"AddTexturesNull", luaF_Gfx_AddTexturesNull},
    {"AddSceneHdrToSurf", luaF_Gfx_AddSceneHdrToSurf},
    {"HdrApply", luaF_Gfx_HdrApply},
    {"HdrParam", luaF_Gfx_HdrParam},
    {"LayerSetActive", luaF_Gfx_LayerSetActive},
    {"LayerClear", luaF_Gfx_LayerClear},
    {"LayerInsert", luaF_Gfx_LayerInsert},
    {"LayerRemove", luaF_Gfx_LayerRemove},
    {"LayerClearAll", luaF_Gfx_LayerClearAll},
    {"LayerDbg", luaF_Gfx_LayerDbg},
    {"OrderSetActive", luaF_Gfx_OrderListSetActive},
    {"OrderDbg", luaF_Gfx_OrderDbg},
    {"OrderClear", luaF_Gfx_OrderClear},
    {"OrderInsert", luaF_Gfx_OrderInsert},
    {"OrderRemove", luaF_Gfx_OrderRemove},
    {"OrderSet", luaF_Gfx_OrderSet},
    {"OrderListAdd", luaF_Gfx_OrderListAdd},
    {"OrderListSetActive", luaF_Gfx_OrderListSetActive},
    {"OrderListClear", luaF_Gfx_OrderListClear},
    {"TargetClear", luaF_Gfx_TargetClear},
    {"TargetAdd", luaF_Gfx_TargetAdd},
    {"RenderScene", luaF_Gfx_RenderScene},
    {"SetObjMaterialEx", luaF_Gfx_SetObjMaterialEx},
    {"SetObjMatrix", luaF_Gfx_SetObjMatrix},
    {"SetFadeScreen", luaF_Gfx_SetFadeScreen},
    {"SaveScreenShot", luaF_Gfx_SaveScreenShot},
    {nullptr, nullptr},
};

const luaL_Reg kGfxSb[] = {
    {"SetRenderState", luaF_GfxSb_SetRenderState},
    {"SetTextureStageState", luaF_GfxSb_SetTextureStageState},
    {"AddStateBlock", luaF_GfxSb_AddStateBlock},
    {"SetTexture", luaF_GfxSb_SetTexture},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_Open(lua_State* L) {
  if (!L) return;
  luaL_register(L, "_Gfx", kGfx);
  luaF_Gfx_OpenMaterials(L);
  luaF_Gfx_OpenQueries(L);
  luaF_Gfx_OpenPicking(L);
  luaF_Gfx_OpenScreen(L);
  luaF_Gfx_OpenLoadingScreen(L);
  luaF_Gfx_OpenCursor(L);
  lua_pop(L, 1);
}

void luaF_GfxSb_Open(lua_State* L) {
  if (!L) return;
  luaL_register(L, "_GfxSb", kGfxSb);
  lua_pop(L, 1);
}
