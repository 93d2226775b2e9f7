#include "app/script/LuaF_gfxmat.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/LUA_args.h"
#include "base/LUA_blocks.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "gfx/g_effect.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/g_loadingScreen.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_scene.h"
#include "app/world/GO_list.h"
#include "app/script/LuaF_dlg.h"
#include "app/script/LuaF_gfxcaps.h"
#include "app/resources/res_mngr.h"

namespace {

// A script value as a game object for picking: -1 when it is none, 0 inactive, 1 active with its
// scene mesh (none when it has no mesh) and world matrix.
int PickTarget(const void* value, CSceneMesh** mesh, const D3DXMATRIX** world) {
  const CGameObject* o = GO_Objects().FromHandle(value);
  if (!o) return -1;
  *world = &o->world;
  *mesh = nullptr;
  if (o->kind == GO_KIND_SCENE_MESH && o->kd.scene_slot && *o->kd.scene_slot) {
    CScene* scene = *o->kd.scene_slot;
    if (o->kd.mesh_idx >= 0 && o->kd.mesh_idx < int(scene->meshes.Count())) *mesh = scene->meshes[o->kd.mesh_idx];
  }
  return o->active ? 1 : 0;
}

// The effect of a named effect record: RES_SLOT_OK with *effect set, RES_SLOT_OTHER for a record of
// another kind, RES_SLOT_NONE for an unknown name (logged by the lookup).
int EffectRecord(const char* name, CEffect** effect) {
  res_head_s* head = FindResourceByName(name);
  if (!head) return RES_SLOT_NONE;
  if (head->kind != RES_effect) return RES_SLOT_OTHER;
  *effect = &static_cast<CRes*>(head)->obj->effect;
  return RES_SLOT_OK;
}

constexpr const char* kFile = ".\\LuaF_gfx";
constexpr int kLineNoTechnique = 257;
constexpr int kLineTechniqueNotFound = 252;

// ---- arguments --------------------------------------------------------------------------------------

// A script's block of plain values of at least `bytes` bytes at argument or stack index i; none
// (logged with the use) for anything else.
void* ScriptBlock(lua_State* L, int i, size_t bytes, const char* use) {
  if (!lua_islightuserdata(L, i)) return nullptr;
  void* p = lua_touserdata(L, i);
  if (!p) {
    S_ConsolePrintfE("%s: not a block of the engine of %u bytes\n", use, unsigned(bytes));
    return nullptr;
  }
  return LUA_BlockCheck(p, LUA_BK_PLAIN, bytes, use);
}

// ---- extended materials -----------------------------------------------------------------------------

// Materials made without a name: owned by nobody, they live until the program ends. Render queues,
// game objects and other script states may hold one after the state that made it has closed.
std::unordered_set<CMeshMaterial*>& Nameless() {
  static auto* set = new std::unordered_set<CMeshMaterial*>;  // used until exit
  return *set;
}

// Materials a script may hand back: those of the material map and the nameless ones.
CMeshMaterial* ScriptMaterial(lua_State* L, int i, const char* use) {
  if (!lua_islightuserdata(L, i)) return nullptr;
  auto* m = static_cast<CMeshMaterial*>(lua_touserdata(L, i));
  if (!m) return nullptr;
  if (SCR_Gfx_IsMaterial(m)) return m;
  S_ConsolePrintfE("%s: not a material of the engine\n", use);
  return nullptr;
}

bool Contains(const char* key, const char* part) { return std::strstr(key, part) != nullptr; }

// What a material table gave beside the material's own fields (MaterialExCreate only).
struct material_table_s {
  bool hasName = false;
  std::string name;
  bool hasTech = false;
  std::string effect;  // the effect resource's name, for the lines about its techniques
  std::string tech;
  std::vector<std::pair<std::string, const void*>> params;
};

// The texture a "map_" key names: the device texture's owner of the named record; none when the
// record is unknown (reported) or has no device texture, so that the slot stays as it was.
G_CTexture* MapTexture(const char* name) {
  CResTexture* rec = G_TextureTable().Find(name, true);
  G_CTexture* t = rec ? rec->obj : nullptr;
  return t && t->texture ? t : nullptr;
}

// Reads the keys of the table at `index` into M, by the rows of the material-table format; `create`
// tells MaterialExCreate (true) from MaterialExSet.
void ReadMaterialKeys(lua_State* L, int index, CMeshMaterial* m, bool create, material_table_s* out) {
  lua_pushnil(L);
  while (lua_next(L, index)) {
    if (lua_type(L, -2) != LUA_TSTRING) {
      lua_pop(L, 1);
      continue;
    }
    const char* key = lua_tostring(L, -2);
    const int v = lua_gettop(L);
    if (Contains(key, "state_block")) {
      if (lua_type(L, v) == LUA_TSTRING) {
        const char* name = lua_tostring(L, v);
        IDirect3DStateBlock9** slot = nullptr;
        const int found = RES_StateBlockSlot(name, &slot);
        m->state_block = found == RES_SLOT_OK && slot && *slot ? slot : nullptr;
        if (found == RES_SLOT_NONE) S_ConsolePrintfE("SYS_CResource::state block res >> not found:%s\n", name);
      }
    } else if (!std::strcmp(key, "color_change")) {
      // Read and not used.
    } else if (!std::strcmp(key, "name")) {
      if (!create) {
        S_ConsolePrintfI("MaterialExSet SKIP %s\n", key);
      } else if (lua_isstring(L, v)) {
        out->hasName = true;
        out->name = lua_tostring(L, v);
      }
    } else if (!std::strcmp(key, "material")) {
      // The material holds the script's block (not a copy: the script may change it later), and
      // keeps it alive.
      if (void* p = LUA_BlockValue(L, v, LUA_BlockMask(LUA_BK_MATERIAL), sizeof(D3DMATERIAL9), "material table", "key material")) {
        m->material = static_cast<D3DMATERIAL9*>(p);
        m->material_block = LUA_BlockRef(p);
      }
    } else if (!std::strcmp(key, "effect_tech")) {
      if (!create) {
        S_ConsolePrintfI("MaterialExSet SKIP %s\n", key);
      } else if (lua_isstring(L, v)) {
        out->hasTech = true;
        out->tech = lua_tostring(L, v);
      }
    } else if (!strcasecmp(key, "effect_param")) {
      if (!create) {
        S_ConsolePrintfI("MaterialExSet SKIP %s\n", key);
      } else if (lua_istable(L, v)) {
        lua_pushnil(L);
        while (lua_next(L, v)) {
          if (lua_type(L, -2) == LUA_TSTRING)
            out->params.emplace_back(lua_tostring(L, -2), lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr);
          lua_pop(L, 1);
        }
      }
    } else if (!strcasecmp(key, "effect")) {
      if (!create) {
        S_ConsolePrintfI("MaterialExSet SKIP %s\n", key);
      } else if (lua_isstring(L, v)) {
        const char* name = lua_tostring(L, v);
        CEffect* effect = nullptr;
        const int found = EffectRecord(name, &effect);
        if (found == RES_SLOT_OK && effect) {
          delete m->effect;
          m->effect = new CMaterialEffect;
          m->effect->effect = effect;
          out->effect = name;
        } else {
          if (found == RES_SLOT_OTHER) S_ConsolePrintfE("res::GetObj(%s) different resorce type!!!\n", name);
          S_ConsolePrintfI("SetMateExFromTable no %s effect ffound\n", name);
        }
      }
    } else if (Contains(key, "map_")) {
      if (lua_type(L, v) == LUA_TSTRING) {
        const char* name = lua_tostring(L, v);
        const bool clear = Contains(name, "_null");
        G_CTexture* t = clear ? nullptr : MapTexture(name);
        static const std::pair<const char*, int> kSlots[] = {{"_diffuse", 0}, {"_bump", 1}, {"_specular", 2}, {"_cube", 4}};
        for (const auto& [part, slot] : kSlots) {
          if (!Contains(key, part)) continue;
          if (clear) m->textures[slot] = nullptr;
          else if (t) m->textures[slot] = t;
        }
      }
    } else if (Contains(key, "mapmatrix_")) {
      // Ignored.
    } else if (!std::strcmp(key, "bumpsize")) {
      if (!create && lua_isnumber(L, v)) m->shading[1] = LUA_FloatArg(L, v);
    } else if (!create) {
      S_ConsolePrintfI("MaterialExSet SKIP %s\n", key);
    }
    lua_settop(L, v - 1);
  }
}

// The first valid technique of the binding's effect, as the binding's map holds it.
CTechnique* FirstValidTechnique(CMaterialEffect* b) {
  ID3DXEffect* fx = b->effect->effect;
  D3DXHANDLE h = nullptr;
  if (!fx || FAILED(fx->FindNextValidTechnique(nullptr, &h)) || !h) return nullptr;
  return b->effect->techniques->Get(h);
}

// Fills M from the table at `index` and, with a name, stores it in the material map: the stored
// material, else none.
CMeshMaterial* SetMateExFromTable(lua_State* L, int index, CMeshMaterial* m) {
  m->state_block = nullptr;
  material_table_s t;
  ReadMaterialKeys(L, index, m, true, &t);
  CMaterialEffect* b = m->effect;
  if (b && b->effect && b->effect->techniques) {
    CTechnique* tech = nullptr;
    if (!t.hasTech) {
      tech = FirstValidTechnique(b);
      if (tech) {
        S_ConsolePrintfI("Set tech name: %s\n", tech->name.c_str());
      } else {
        S_ConsoleLocation(kLineNoTechnique, "SetMateExFromTable", kFile);
        S_ConsolePrintfE("Init effect error NO NAME\n");
        b->effect = nullptr;
      }
    } else {
      tech = b->FindTechnique(t.tech.c_str());
      if (!tech) {
        S_ConsoleLocation(kLineTechniqueNotFound, "SetMateExFromTable", kFile);
        S_ConsolePrintfE("technique %s not found in effect %s\n", t.tech.c_str(), t.effect.c_str());
        b->effect = nullptr;
      }
    }
    if (tech) {
      b->chosen = tech;
      b->technique = nullptr;
      b->values.Reserve(0);
      b->held.clear();
      for (const auto& [name, data] : t.params) {
        CTechniqueParam* param = tech->FindParam(name.c_str());
        if (!param) {
          S_ConsolePrintfE("effect could not found parameter %s for technique %s\n", name.c_str(), tech->name.c_str());
          b->AddValue(nullptr, nullptr, 0);
          continue;
        }
        // The value is read for the smaller of the parameter's and the block's size; a pointer the
        // engine did not hand out gives an empty record.
        size_t bytes = 0;
        LUA_BlockKind kind = LUA_BK_COUNT;
        void* block = LUA_BlockFind(data, &bytes, &kind);
        if (!block || !(LUA_BK_PLAIN & LUA_BlockMask(kind))) {
          S_ConsolePrintfE("effect parameter %s: %s\n", name.c_str(),
                           LUA_BlockStale(data) ? "a block of _UD already destroyed" : "not a block of the engine");
          b->AddValue(nullptr, nullptr, 0);
          continue;
        }
        // The binding reads the block at every draw: it keeps the block alive.
        b->held.emplace_back(block);
        b->AddValue(param, block, uint32_t(bytes));
      }
    }
  }
  if (b && b->effect && FAILED(b->SetTechnique())) {
    S_ConsolePrintfE(" EffectInitApplyStruct \n");
    b->effect = nullptr;
  }
  if (t.hasName) return MatMapSet(t.name.c_str(), *m);
  return nullptr;
}

// Keeps a nameless material until the program ends and pushes it.
int PushNameless(lua_State* L, CMeshMaterial* m) {
  Nameless().insert(m);
  lua_pushlightuserdata(L, m);
  return 1;
}

// _Gfx.MaterialExCreate([table])
int luaF_Gfx_MaterialExCreate(lua_State* L) {
  auto* m = new CMeshMaterial;
  if (!lua_istable(L, 1)) return PushNameless(L, m);
  CMeshMaterial* stored = SetMateExFromTable(L, 1, m);
  if (stored) {
    delete m;  // the map took the fields and the binding
    lua_pushlightuserdata(L, stored);
    return 1;
  }
  return PushNameless(L, m);
}

// _Gfx.MaterialExSet(material, table)
int luaF_Gfx_MaterialExSet(lua_State* L) {
  CMeshMaterial* m = ScriptMaterial(L, 1, "MaterialExSet");
  if (!m || !lua_istable(L, 2)) return 0;
  ReadMaterialKeys(L, 2, m, false, nullptr);
  return 0;
}

// _Gfx.MaterialExSetDiffuse(material, r, g, b, a)
int luaF_Gfx_MaterialExSetDiffuse(lua_State* L) {
  CMeshMaterial* m = ScriptMaterial(L, 1, "MaterialExSetDiffuse");
  if (!m || !m->material) return 0;
  // The Direct3D material is the script's block; the material only points at it.
  auto* d3d = const_cast<D3DMATERIAL9*>(m->material);
  d3d->Diffuse = {LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4), LUA_FloatArg(L, 5)};
  return 0;
}

// _Gfx.MaterialExDestroy(name)
int luaF_Gfx_MaterialExDestroy(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  LUA_PushFlag(L, name && MatMapRemove(name));
  return 1;
}

// ---- scene queries ----------------------------------------------------------------------------------

CScene* SceneNamed(lua_State* L, int i) {
  const char* name = LUA_TextArg(L, i);
  if (!name) return nullptr;
  CScene** slot = RES_SceneSlot(name);
  return slot ? *slot : nullptr;
}

// _Gfx.GetObjSceneMeshSize(scene, mesh)
int luaF_Gfx_GetObjSceneMeshSize(lua_State* L) {
  CScene* scene = SceneNamed(L, 1);
  const char* mesh = LUA_TextArg(L, 2);
  if (!scene || !mesh) return 0;
  const int i = scene->FindMeshIdx(mesh);
  if (i < 0) return 0;
  const D3DXVECTOR3& size = scene->meshes[i]->bounding.vBBoxSize;
  lua_pushnumber(L, size.x);
  lua_pushnumber(L, size.y);
  lua_pushnumber(L, size.z);
  return 3;
}

// _Gfx.GetNoteTrack(scene, node, index)
int luaF_Gfx_GetNoteTrack(lua_State* L) {
  CScene* scene = SceneNamed(L, 1);
  const char* name = LUA_TextArg(L, 2);
  if (!scene || !name) return 0;
  CSceneNode* node = scene->FindNode(name);
  const int32_t i = LUA_IntArg(L, 3);
  if (!node || i < 0 || i >= node->notes.Count()) return 0;
  lua_pushstring(L, node->notes[i].text.c_str());
  lua_pushnumber(L, node->notes[i].value);
  return 2;
}

// _Gfx.IsMeshPicked(projection, view, rectangle, objects)
int luaF_Gfx_IsMeshPicked(lua_State* L) {
  auto* proj = static_cast<const D3DXMATRIX*>(
      LUA_BlockArg(L, 1, LUA_BlockMask(LUA_BK_MATRIX), sizeof(D3DXMATRIX), "IsMeshPicked projection"));
  auto* view = static_cast<const D3DXMATRIX*>(
      LUA_BlockArg(L, 2, LUA_BlockMask(LUA_BK_MATRIX), sizeof(D3DXMATRIX), "IsMeshPicked view"));
  auto* rect = static_cast<const float*>(ScriptBlock(L, 3, 4 * sizeof(float), "IsMeshPicked rectangle"));
  if (!proj || !view || !rect || !lua_istable(L, 4)) {
    lua_pushnumber(L, 0);
    return 1;
  }
  const float cx = g_dlgContainer.CursorX(), cy = g_dlgContainer.CursorY();
  const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  // The cursor must stand inside all four edges of the rectangle (a cursor right of or below it
  // would cast a ray outside the view).
  if (!(cx >= x && cy >= y && cx < x + w && cy < y + h) || proj->_11 == 0.f || proj->_22 == 0.f) {
    lua_pushnumber(L, 0);
    return 1;
  }
  const float vx = ((2.f * (cx - x) / w) - 1.f) / proj->_11;
  const float vy = -(((2.f * (cy - y) / h) - 1.f) / proj->_22);
  D3DXMATRIX inv;
  if (!D3DXMatrixInverse(&inv, nullptr, view)) {
    lua_pushnumber(L, 0);
    return 1;
  }
  D3DXVECTOR3 dir(vx * inv._11 + vy * inv._21 + inv._31, vx * inv._12 + vy * inv._22 + inv._32,
                  vx * inv._13 + vy * inv._23 + inv._33);
  D3DXVec3Normalize(&dir, &dir);
  const D3DXVECTOR3 origin = D3DXVECTOR3(inv._41, inv._42, inv._43) + dir;
  double counter = 1, answer = 0;
  const int n = int(lua_objlen(L, 4));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 4, i);
    const bool none = lua_isnil(L, -1);
    const void* value = lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (none) {
      counter += 1;
      continue;
    }
    CSceneMesh* mesh = nullptr;
    const D3DXMATRIX* world = nullptr;
    const int state = PickTarget(value, &mesh, &world);
    if (state == 0) {
      S_ConsolePrintfI("_Gfx_IsMeshPicked noactive mesh\n");
      continue;
    }
    if (state < 0 || !mesh || !world) continue;
    if (G_MeshRayIntersect(origin, dir, mesh->main, *world)) {
      answer = counter;
      break;
    }
    counter += 1;
  }
  lua_pushnumber(L, answer);
  return 1;
}

// _Gfx.GetAngleFromDir(x, y, z)
int luaF_Gfx_GetAngleFromDir(lua_State* L) {
  // 0 - v rather than -v: a zero component stays +0, so a direction along an axis gives 0, not -180.
  D3DXVECTOR3 d(0.f - LUA_FloatArg(L, 1), 0.f - LUA_FloatArg(L, 2), 0.f - LUA_FloatArg(L, 3));
  D3DXVec3Normalize(&d, &d);
  lua_pushnumber(L, std::atan2(d.y, d.x) * 57.295776f);
  lua_pushnumber(L, std::atan2(d.y, d.z) * 57.295776f);
  return 2;
}

// ---- screen and device settings ----------------------------------------------------------------------

// _Gfx.GetScreenSize()
int luaF_Gfx_GetScreenSize(lua_State* L) {
  const D3DSURFACE_DESC* d = DXUTGetBackBufferSurfaceDesc();
  lua_pushnumber(L, d ? d->Width : 0);
  lua_pushnumber(L, d ? d->Height : 0);
  return 2;
}

// _Gfx.IsWindowed()
int luaF_Gfx_IsWindowed(lua_State* L) {
  LUA_PushFlag(L, DXUTIsWindowed());
  return 1;
}

struct detail_key_s {
  const char* key;
  int32_t gfx_detail_s::*field;
};
const detail_key_s kDetailKeys[] = {
    {"texture_only_diffuse", &gfx_detail_s::texture_only_diffuse},
    {"texture_quality", &gfx_detail_s::texture_quality},
    {"texture_size_change", &gfx_detail_s::texture_size_change},
    {"mesh_detail", &gfx_detail_s::mesh_detail},
    {"shadow", &gfx_detail_s::shadow},
    {"detail", &gfx_detail_s::detail},
    {"quality", &gfx_detail_s::quality},
};

// _Gfx.GetGfxDetail()
int luaF_Gfx_GetGfxDetail(lua_State* L) {
  lua_newtable(L);
  for (const detail_key_s& k : kDetailKeys) LUA_SetFieldInt(L, k.key, g_gfx_detail.*k.field);
  lua_setglobal(L, "uc_gfx_detail");
  return 0;
}

// _Gfx.SetGfxDetail(table)
int luaF_Gfx_SetGfxDetail(lua_State* L) {
  if (lua_istable(L, 1)) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, -2);
        for (const detail_key_s& k : kDetailKeys)
          if (!std::strcmp(key, k.key)) g_gfx_detail.*k.field = LUA_NumberToInt(lua_tonumber(L, -1));
      }
      lua_pop(L, 1);
    }
  }
  const gfx_detail_s& d = g_gfx_detail;
  G_HdwSetDeviceStencil(d.shadow);
  S_ConsolePrintfI("_Gfx_SetGfxDetail quality:%d detail:%d texture:%d texture_size:%d meshdetail:%d shadow:%d \n",
                   d.quality, d.detail, d.texture_quality, d.texture_size_change, d.mesh_detail, d.shadow);
  return 0;
}

// _Gfx.GetMaxGfxDetail()
int luaF_Gfx_GetMaxGfxDetail(lua_State* L) {
  SCR_Gfx_PublishCaps(L);
  return 0;
}

// _Gfx.GetTextures()
int luaF_Gfx_GetTextures(lua_State* L) {
  SYS_CResourceTexture& table = G_TextureTable();
  lua_newtable(L);
  for (int i = 0; i < table.Count(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", i + 1);
    LUA_SetFieldString(L, table.NameAt(i), text);
  }
  lua_setglobal(L, "uc_res_textures");
  return 0;
}

// _Gfx.DlgHdwNewResolution(table)
int luaF_Gfx_DlgHdwNewResolution(lua_State* L) {
  int32_t format = 0, width = 0, height = 0, shadow = -1;
  bool useDefault = false, check = false;
  if (lua_istable(L, 1)) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, -2);
        const int32_t value = LUA_NumberToInt(lua_tonumber(L, -1));
        const bool flag = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : value != 0;
        if (!std::strcmp(key, "d3dcolor_format")) format = value;
        else if (!std::strcmp(key, "width")) width = value;
        else if (!std::strcmp(key, "height")) height = value;
        else if (!std::strcmp(key, "shadow")) shadow = value;
        else if (!std::strcmp(key, "default")) useDefault = flag;
        else if (!std::strcmp(key, "check")) check = flag;
      }
      lua_pop(L, 1);
    }
  }
  if (check) {
    int32_t w = 0, h = 0;
    const bool ok = G_HdwCheckCurrentSettings(&w, &h);
    LUA_PushFlag(L, ok);
    lua_pushnumber(L, w);
    lua_pushnumber(L, h);
    return 3;
  }
  // The live block too: the record's alone would be overwritten by the next save.
  if (useDefault) G_HdwSetClearGfxDetail();
  lua_pushnumber(L, G_HdwChangeResolution(format, width, height, shadow));
  return 1;
}

// _Gfx.SetGamma(r, g, b)
int luaF_Gfx_SetGamma(lua_State* L) {
  IDirect3DDevice9* dev = g_d3d_device;
  if (!dev) return 0;
  D3DCAPS9 caps{};
  if (FAILED(dev->GetDeviceCaps(&caps)) || !(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)) return 0;
  D3DGAMMARAMP ramp{};
  WORD* channels[3] = {ramp.red, ramp.green, ramp.blue};
  for (int c = 0; c < 3; ++c) {
    const uint16_t step = static_cast<uint16_t>(LUA_NumberToInt(double(LUA_FloatArg(L, c + 1) * 257.f)));
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v = i * step;
      channels[c][i] = static_cast<WORD>(v > 65535 ? 65535 : v);
    }
  }
  dev->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  return 0;
}

// _Gfx.SetAspectMul(value)
int luaF_Gfx_SetAspectMul(lua_State* L) {
  g_hdw_caps.aspect_mul = LUA_FloatArg(L, 1);
  return 0;
}

// ---- cursor, dialogs, loading screen ----------------------------------------------------------------

// _Gfx.LoadingScreenInfoState(flag)
int luaF_Gfx_LoadingScreenInfoState(lua_State* L) {
  G_LoadingScreenInfoState(LUA_IntArg(L, 1) != 0 ? 1 : 0);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"MaterialExCreate", luaF_Gfx_MaterialExCreate},
    {"MaterialExSet", luaF_Gfx_MaterialExSet},
    {"MaterialExSetDiffuse", luaF_Gfx_MaterialExSetDiffuse},
    {"MaterialExDestroy", luaF_Gfx_MaterialExDestroy},
    {"GetScreenSize", luaF_Gfx_GetScreenSize},
    {"SetGfxDetail", luaF_Gfx_SetGfxDetail},
    {"GetGfxDetail", luaF_Gfx_GetGfxDetail},
    {"GetMaxGfxDetail", luaF_Gfx_GetMaxGfxDetail},
    {"GetTextures", luaF_Gfx_GetTextures},
    {"CursorSetPos", luaF_Gfx_CursorSetPos},
    {"CursorShow", luaF_Gfx_CursorShow},
    {"GetObjSceneMeshSize", luaF_Gfx_GetObjSceneMeshSize},
    {"GetNoteTrack", luaF_Gfx_GetNoteTrack},
    {"DlgHdwNewResolution", luaF_Gfx_DlgHdwNewResolution},
    {"LoadingScreenInfoState", luaF_Gfx_LoadingScreenInfoState},
    {"IsWindowed", luaF_Gfx_IsWindowed},
    {"GetAngleFromDir", luaF_Gfx_GetAngleFromDir},
    {"SetGamma", luaF_Gfx_SetGamma},
    {"SetAspectMul", luaF_Gfx_SetAspectMul},
    {"IsMeshPicked", luaF_Gfx_IsMeshPicked},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenMaterials(lua_State* L) {
  if (!L || !lua_istable(L, -1)) return;
  luaL_register(L, nullptr, kFunctions);
}

int SCR_Gfx_NamelessMaterials() { return int(Nameless().size()); }

bool SCR_Gfx_IsMaterial(const void* p) {
  auto* m = static_cast<CMeshMaterial*>(const_cast<void*>(p));
  return m && (MatMapOwns(m) || Nameless().count(m) != 0);
}

void SCR_Gfx_FreeNamelessMaterials() {
  for (CMeshMaterial* m : Nameless()) {
    delete m->effect;
    delete m;
  }
  Nameless().clear();
}

CMeshMaterial* SCR_Gfx_ScriptMaterial(lua_State* L, int i, const char* use) { return ScriptMaterial(L, i, use); }
