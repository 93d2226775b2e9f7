#include "app/script/LuaF_gfxmat.h"

#include <lua.hpp>

#include <cstdint>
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
#include "gfx/g_effect.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_matmap.h"
#include "gfx/gs_scene.h"
#include "app/resources/res_mngr.h"

namespace {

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

const luaL_Reg kFunctions[] = {
    {"MaterialExCreate", luaF_Gfx_MaterialExCreate},
    {"MaterialExSet", luaF_Gfx_MaterialExSet},
    {"MaterialExSetDiffuse", luaF_Gfx_MaterialExSetDiffuse},
    {"MaterialExDestroy", luaF_Gfx_MaterialExDestroy},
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
