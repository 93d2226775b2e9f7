#include "app/script/LuaF_go.h"

#include <lua.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/LUA_args.h"
#include "base/LUA_blocks.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/log_once.h"
#include "base/engine_host.h"
#include "gfx/g_particleSystem.h"
#include "gfx/gs_renderLayerList.h"
#include "gfx/gs_scene.h"
#include "gfx/gs_sceneGroup.h"
#include "gfx/g_modificatorParam.h"
#include "app/world/GO_list.h"
#include "app/script/LuaF_gfxmat.h"
#include "app/script/LuaF_modifparam.h"
#include "app/resources/res_mngr.h"

namespace {

constexpr int kLineAddToObjTable = 148;

}  // namespace

namespace {

constexpr float kDegToRad = 0.017453292f;

// ---- arguments -------------------------------------------------------------------------------------

// A number as a 32-bit word read as signed (ids and counts, which may use the top bit).
int32_t I32(double d) { return static_cast<int32_t>(LUA_NumberToWord(d)); }

// The object argument: none when missing; a handle that names no object in the world (a removed
// object back in the pool, any other pointer) is refused with a log line.
CGameObject* Obj(lua_State* L, int i, const char* fn) {
  void* p = lua_touserdata(L, i);
  if (!p) return nullptr;
  CGameObject* o = lua_islightuserdata(L, i) ? GO_Objects().FromHandle(p) : nullptr;
  if (!o) S_ConsolePrintfE("_GO.%s: not a game object in the world (stale or foreign handle)\n", fn);
  return o;
}

void PushObj(lua_State* L, const CGameObject* o) { lua_pushlightuserdata(L, GO_Objects().Handle(o)); }

// A script block of one kind and layout (a bounding record, a particle template); anything else is
// refused with a log line.
template <class T>
T* TypedBlock(lua_State* L, int i, LUA_BlockKind kind, const char* what) {
  return static_cast<T*>(LUA_BlockArg(L, i, LUA_BlockMask(kind), sizeof(T), what));
}
// The same for the value of a description key: the line names the key (`what`, "key world_bound").
template <class T>
T* KeyBlock(lua_State* L, int v, LUA_BlockKind kind, const std::string& what) {
  return static_cast<T*>(LUA_BlockValue(L, v, LUA_BlockMask(kind), sizeof(T), "_GO.Create", what.c_str()));
}

// A matrix: a script's matrix block, or the local matrix of an object in the world (_GO.Get 58 hands
// that out, named for the object's stay in the world); anything else is refused with a log line, the
// matrix of an object that has left the world as such.
D3DXMATRIX* MatrixArg(lua_State* L, int i, const char* what) {
  void* p = lua_touserdata(L, i);
  if (!p) return nullptr;
  if (lua_islightuserdata(L, i)) {
    if (CGameObject* o = GO_Objects().FromMatrixHandle(p)) return &o->local;
    if (GO_Objects().IsStaleMatrixHandle(p)) {
      S_ConsolePrintfE("%s: the matrix of an object that left the world\n", what);
      return nullptr;
    }
  }
  return TypedBlock<D3DXMATRIX>(L, i, LUA_BK_MATRIX, what);
}

// Three numbers from the arguments; false (logged) when one is not a finite number.
bool Vec(lua_State* L, int first, D3DXVECTOR3* out, const char* fn) {
  const D3DXVECTOR3 v(LUA_FloatArg(L, first), LUA_FloatArg(L, first + 1), LUA_FloatArg(L, first + 2));
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    S_ConsolePrintfE("_GO.%s: values must be finite numbers\n", fn);
    return false;
  }
  *out = v;
  return true;
}

int Push3(lua_State* L, const D3DXVECTOR3& v) {
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
  return 3;
}

// A table {x, y, z} read by the first letter of its keys, from defaults.
D3DXVECTOR3 TableXYZ(lua_State* L, int index, D3DXVECTOR3 v) {
  if (!lua_istable(L, index)) return v;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      const char c = lua_tostring(L, -2)[0];
      if (c == 'x') v.x = LUA_FloatArg(L, -1);
      else if (c == 'y') v.y = LUA_FloatArg(L, -1);
      else if (c == 'z') v.z = LUA_FloatArg(L, -1);
    }
    lua_pop(L, 1);
  }
  return v;
}

char At(const char* key, size_t pos) { return std::strlen(key) > pos ? key[pos] : 0; }

// Walks the table at index: f(key, valueIndex) for every string key.
template <class F>
void EachKey(lua_State* L, int index, F f) {
  if (index < 0) index = lua_gettop(L) + index + 1;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int v = lua_gettop(L);
    if (lua_type(L, -2) == LUA_TSTRING) f(lua_tostring(L, -2), v);
    lua_settop(L, v - 1);
  }
}

// Type checks of description values: a wrong type is logged and the key skipped.
bool Is(lua_State* L, int v, int type, const char* key) {
  if (lua_type(L, v) == type || (type == LUA_TNUMBER && lua_isnumber(L, v))) return true;
  S_ConsolePrintfE("_GO.Create: key %s needs a %s, got a %s\n", key, lua_typename(L, type), luaL_typename(L, v));
  return false;
}

// ---- the description table -------------------------------------------------------------------------

struct CreateState {
  CGameObject* tmpl = nullptr;
  bool group_mode = false;
  TCString scene_name;
  TCString sub_mesh;
  uint32_t counter = 0;
  bool matrix_read = false;
  D3DXVECTOR3 m_pos{0, 0, 0}, m_rot{0, 0, 0}, m_scale{1, 1, 1};
  bool pos_read = false, rot_read = false, scale_read = false;
  bool material_read = false;
  float time = 0.f, tick = 0.f;
  int32_t tick_count = 0;
};

// The library's parameter records, reused by every call.
G_CModificatorParam<D3DXVECTOR3> g_posParam, g_rotParam, g_scaleParam;
G_CModificatorParam<D3DXCOLOR> g_colParam;

uint32_t BoundingKind(const char* text) {
  uint32_t k = 0;
  if (std::strstr(text, "bsphere")) k = 1;
  if (std::strstr(text, "bbox")) k |= 2;
  if (std::strstr(text, "bmesh")) k |= 3;
  if (std::strstr(text, "bmeshfull")) k |= 4;
  return k;
}

void ReadObjectTable(lua_State* L, int t, CreateState& st) {
  CGameObject* o = st.tmpl;
  EachKey(L, t, [&](const char* key, int v) {
    const char c0 = key[0], c1 = At(key, 1), c2 = At(key, 2);
    if (!std::strcmp(key, "world_bound_funct")) {
      if (Is(L, v, LUA_TSTRING, key)) o->world_bound_func = lua_tostring(L, v);
    } else if (!std::strcmp(key, "world_bound_f")) {
      if (Is(L, v, LUA_TNUMBER, key)) o->world_bound_mask = I32(lua_tonumber(L, v));
    } else if (!std::strcmp(key, "world_bound")) {
      if (Is(L, v, LUA_TLIGHTUSERDATA, key))
        o->world_bound =
            LUA_BlockPtr<bounding_s>(KeyBlock<bounding_s>(L, v, LUA_BK_BOUNDING, std::string("key ") + key));
    } else if (c0 == 'a') {
      if (Is(L, v, LUA_TNUMBER, key)) o->active = I32(lua_tonumber(L, v));
    } else if (c0 == 'c' && c1 == 'a') {
      if (Is(L, v, LUA_TNUMBER, key)) o->shadow_pass = I32(lua_tonumber(L, v));
    } else if (c0 == 'c' && c1 == 'o') {
      if (Is(L, v, LUA_TSTRING, key)) o->bounding_kind = BoundingKind(lua_tostring(L, v));
    } else if (c0 == 'i') {
      if (Is(L, v, LUA_TNUMBER, key)) o->id = I32(lua_tonumber(L, v));
    } else if (c0 == 'l' && c1 == 'a') {
      if (Is(L, v, LUA_TSTRING, key)) o->layer_name = lua_tostring(L, v);
    } else if (c0 == 'l' && c1 == 'u') {
      if (Is(L, v, LUA_TNUMBER, key)) st.counter = LUA_NumberToWord(lua_tonumber(L, v));
    } else if (c0 == 'm' && c2 == 'd') {
      if (!std::strcmp(key, "modif_dir_dest")) {
        if (Is(L, v, LUA_TTABLE, key)) o->dir_target = TableXYZ(L, v, D3DXVECTOR3(0, 0, 0));
      } else if (!std::strcmp(key, "modif_dir")) {
        if (Is(L, v, LUA_TNUMBER, key)) o->dir_mode = I32(lua_tonumber(L, v));
      }
    } else if (c0 == 'm' && c2 == 's') {
      if (Is(L, v, LUA_TSTRING, key)) st.scene_name = lua_tostring(L, v);
    } else if (c0 == 'm' && c2 == 't') {
      if (Is(L, v, LUA_TLIGHTUSERDATA, key)) {
        o->material = SCR_Gfx_ScriptMaterial(L, v, "_GO.Create material");
        st.material_read = o->material != nullptr;
      }
    } else if (c0 == 'm' && c2 == 'v') {
      if (Is(L, v, LUA_TSTRING, key)) {
        const char* text = lua_tostring(L, v);
        o->move_flags = (std::strstr(text, "ph") ? GO_MOVE_PHYSICS : 0) | (std::strstr(text, "an") ? GO_MOVE_ANIMATION : 0);
      }
    } else if (c0 == 'p') {
      if (Is(L, v, LUA_TLIGHTUSERDATA, key)) {
        CGameObject* parent = Obj(L, v, "Create");
        if (parent) o->parent = parent;
      }
    } else if (c0 == 's') {
      if (Is(L, v, LUA_TSTRING, key)) st.sub_mesh = lua_tostring(L, v);
    } else if (c0 == 't') {
      if (!Is(L, v, LUA_TSTRING, key)) return;
      const char* text = lua_tostring(L, v);
      if (!std::strcmp(text, "group_at_once")) {
        o->kind = GO_KIND_SCENE_MESH;
        st.group_mode = true;
      } else if (text[0] == 's') {
        o->kind = GO_KIND_SCENE_MESH;
      } else if (!std::strcmp(text, "mesh_whole")) {
        o->kind = GO_KIND_MESH_WHOLE;
      } else if (!std::strcmp(text, "particle")) {
        o->kind = GO_KIND_PARTICLE;
      } else if (!std::strcmp(text, "mesh_raw")) {
        o->kind = GO_KIND_MESH_RAW;
      } else if (!std::strcmp(text, "text")) {
        o->kind = GO_KIND_TEXT;
      } else if (!std::strcmp(text, "plane")) {
        o->kind = GO_KIND_PLANE;
      } else if (!std::strcmp(text, "none")) {
        o->kind = GO_KIND_NONE;
      } else {
        S_ConsolePrintfE("_GO.Create: unknown object type [%s]\n", text);
      }
    }
  });
}

void ReadCollisionTable(lua_State* L, int t, CGameObject* o) {
  EachKey(L, t, [&](const char* key, int v) {
    if (!std::strcmp(key, "collide_with")) {
      if (Is(L, v, LUA_TNUMBER, key)) o->collide_with = LUA_NumberToWord(lua_tonumber(L, v));
    } else if (!std::strcmp(key, "collide")) {
      if (Is(L, v, LUA_TNUMBER, key)) o->collide = LUA_NumberToWord(lua_tonumber(L, v));
    } else if (key[0] == 'f') {
      if (Is(L, v, LUA_TSTRING, key)) o->frame_func = lua_tostring(L, v);
    } else if (key[0] == 'o') {
      if (Is(L, v, LUA_TNUMBER, key)) o->type = LUA_NumberToWord(lua_tonumber(L, v));
    }
  });
}

void ReadParticleTable(lua_State* L, int t, CGameObject* o) {
  o->kind = GO_KIND_PARTICLE;
  o->type = 8;
  o->move_flags = GO_MOVE_PHYSICS;
  o->collide = o->collide_with = 0;
  EachKey(L, t, [&](const char* key, int v) {
    if (key[0] == 'p') {
      if (Is(L, v, LUA_TTABLE, key)) o->kd.emit_offset = TableXYZ(L, v, D3DXVECTOR3(0, 0, 0));
    } else if (key[0] == 'r') {
      if (Is(L, v, LUA_TTABLE, key)) o->kd.emit_dir = TableXYZ(L, v, D3DXVECTOR3(0, 0, 0));
    } else if (key[0] == 's') {
      if (Is(L, v, LUA_TLIGHTUSERDATA, key))
        o->kd.particle_template = LUA_BlockPtr<G_particle_params_s>(
            KeyBlock<G_particle_params_s>(L, v, LUA_BK_PARTICLE_TEMPLATE, std::string("particle table key ") + key));
    }
  });
}

void ReadTimerTable(lua_State* L, int t, CreateState& st) {
  CGameObject* o = st.tmpl;
  EachKey(L, t, [&](const char* key, int v) {
    const char c2 = At(key, 2);
    if (c2 == 'c') {
      if (!std::strcmp(key, "tick_cnt")) {
        if (Is(L, v, LUA_TNUMBER, key)) st.tick_count = I32(lua_tonumber(L, v));
      } else if (!std::strcmp(key, "tick")) {
        if (Is(L, v, LUA_TNUMBER, key)) st.tick = LUA_FloatArg(L, v);
      }
    } else if (c2 == 'm') {
      if (Is(L, v, LUA_TNUMBER, key)) st.time = LUA_FloatArg(L, v);
    } else if (c2 == 's') {
      if (Is(L, v, LUA_TNUMBER, key)) o->remove_at_timer = I32(lua_tonumber(L, v));
    } else if (c2 == 't') {
      if (!std::strcmp(key, "action_timer_tick")) {
        if (Is(L, v, LUA_TSTRING, key)) o->tick_func = lua_tostring(L, v);
      } else if (!std::strcmp(key, "action_timer")) {
        if (Is(L, v, LUA_TSTRING, key)) o->timer_func = lua_tostring(L, v);
      }
    }
  });
  if (!std::isfinite(st.time) || !std::isfinite(st.tick)) {
    S_ConsolePrintfE("_GO.Create: timer values must be finite numbers\n");
    st.time = st.tick = 0.f;
  }
}

// Reads the description table; the particle sub-table comes last, so the kind and masks it sets win
// over the object sub-table whatever order the table's keys come in.
void ReadDescription(lua_State* L, int t, CreateState& st) {
  CGameObject* o = st.tmpl;
  int particle = 0;
  EachKey(L, t, [&](const char* key, int v) {
    const char c0 = key[0];
    if (!std::strcmp(key, "colmodi")) {
      if (!Is(L, v, LUA_TTABLE, key)) return;
      ReadColorModifParam(key, "colmodi", L, v, &g_colParam);
      g_colParam.StartModificator(&o->colour.animator);
      o->colour.active = 1;
      o->colour.applied = 0;
    } else if (c0 == 'c' && At(key, 7)) {
      if (!Is(L, v, LUA_TNUMBER, key)) return;
      const BYTE on = lua_tonumber(L, v) != 0 ? 1 : 0;
      switch (key[7]) {
        case 'a': o->colour.keep_alpha = on; break;
        case 'b': o->colour.start_from_material = on; break;
        case 'e': o->colour.end_from_material = on; break;
        case 'n': o->colour.keep = on; break;
        default: break;
      }
    } else if (c0 == 'g') {
      if (Is(L, v, LUA_TTABLE, key)) ReadCollisionTable(L, v, o);
    } else if (c0 == 'm' && At(key, 6) == 'd') {
      if (Is(L, v, LUA_TNUMBER, key)) o->remove_when_finished = I32(lua_tonumber(L, v));
    } else if (c0 == 'm' && At(key, 6) == 'e') {
      if (!Is(L, v, LUA_TTABLE, key)) return;
      st.matrix_read = true;
      st.m_pos = D3DXVECTOR3(0, 0, 0);
      st.m_rot = D3DXVECTOR3(0, 0, 0);
      st.m_scale = D3DXVECTOR3(1, 1, 1);
      EachKey(L, v, [&](const char* k, int w) {
        if (k[0] == 'p') st.m_pos = TableXYZ(L, w, st.m_pos);
        else if (k[0] == 'r') st.m_rot = TableXYZ(L, w, st.m_rot);
        else if (k[0] == 's') st.m_scale = TableXYZ(L, w, st.m_scale);
      });
    } else if (c0 == 'm' && At(key, 6) == 'p') {
      if (!Is(L, v, LUA_TTABLE, key)) return;
      const char letter = At(key, 10);
      if (ReadPrsModifParam(key, L, v, &g_posParam, &g_rotParam, &g_scaleParam)) {
        if (letter == 'p') st.pos_read = true;
        else if (letter == 'r') st.rot_read = true;
        else st.scale_read = true;
      }
    } else if (c0 == 'o') {
      if (Is(L, v, LUA_TTABLE, key)) ReadObjectTable(L, v, st);
    } else if (c0 == 'p') {
      if (Is(L, v, LUA_TTABLE, key)) particle = v;
    } else if (c0 == 't') {
      if (Is(L, v, LUA_TTABLE, key)) ReadTimerTable(L, v, st);
    }
  });
  if (particle == 0) return;
  // The particle sub-table once more, now that the others are read.
  EachKey(L, t, [&](const char* key, int v) {
    if (key[0] == 'p' && lua_istable(L, v)) ReadParticleTable(L, v, o);
  });
}

void StartReadAnimators(CGameObject* o, const CreateState& st) {
  if (st.pos_read) g_posParam.StartModificator(&o->prs.position);
  if (st.rot_read) g_rotParam.StartModificator(&o->prs.rotation);
  if (st.scale_read) g_scaleParam.StartModificator(&o->prs.scale);
}

void CallObjCreate(lua_State* L, CGameObject* inst, const char* subMesh) {
  const int top = lua_gettop(L);
  lua_getglobal(L, "ucObjCreate");
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    S_ConsoleLocation(kLineAddToObjTable, "luacall_AddToObjTable", ".\\LuaF_obj");
    S_ConsolePrintfE("Function:%s not defined in configuration file", "ucObjCreate");
    return;
  }
  PushObj(L, inst);
  lua_pushstring(L, subMesh);
  LUA_EngineCall(L, "ucObjCreate", 2, 0);
  lua_settop(L, top);
}

// ---- _GO.Create: the call's arguments, the template, the objects made from it ----------------------

// How a call of _GO.Create treats its template: a new object ('R'), a copy of a given object ('A'),
// a change of a given object ('C'), or a new object that takes a given object's position ('P').
struct CreateCall {
  int table = 0;  // the description table's stack index (the last argument)
  char mode = 'R';
  CGameObject* given = nullptr;
  D3DXVECTOR3 offset{0, 0, 0};
  bool hasOffset = false;
  bool Copy() const { return mode == 'A'; }
  bool Change() const { return mode == 'C'; }
  bool PosCopy() const { return mode == 'P'; }
};

// The arguments before the description table: an offset (three numbers) or a mode and an object.
// False (logged where the script made a mistake) when the call makes nothing.
bool ReadCreateCall(lua_State* L, CreateCall* call) {
  const int n = lua_gettop(L);
  if (n == 0 || !lua_istable(L, n)) {
    S_ConsolePrintfE("_GO.Create: the last argument must be a description table\n");
    return false;
  }
  call->table = n;
  if (n == 4) {
    if (!Vec(L, 1, &call->offset, "Create")) return false;
    call->hasOffset = true;
  } else if (n == 3) {
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    call->given = Obj(L, 2, "Create");
    if (!text || !call->given) return false;
    call->mode = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (call->mode != 'A' && call->mode != 'C' && call->mode != 'P' && call->mode != 'R') {
      S_ConsolePrintfE("object modification unknown [%s]\n", text);
      return false;
    }
  }
  return true;
}

// The object the description is read into: the given object itself in change mode, else a fresh
// object of the pool (a copy of the given one in copy mode).
CGameObject* TakeTemplate(GO_CObjectList& list, const CreateCall& call) {
  if (call.Change()) return call.given;
  CGameObject* tmpl = list.NewObject();
  if (call.Copy()) {
    tmpl->CopyPhysicFrom(*call.given);
    tmpl->CopyDescription(*call.given);
    tmpl->colour = call.given->colour;
    tmpl->table_num = 0;
    tmpl->entry_id = 0;
    if (tmpl->kind == GO_KIND_PARTICLE) tmpl->kd.particle_idx = -1;
  }
  return tmpl;
}

// A template of the pool goes back once the objects are made (a changed object stays in the world).
void GiveBackTemplate(GO_CObjectList& list, const CreateCall& call, CGameObject* tmpl) {
  if (call.Change()) return;
  tmpl->SetUnactive();
  list.PushFree(tmpl);
}

// Change mode: the read description takes effect on the live object.
void ApplyChange(CGameObject* o, const CreateState& st, const D3DXMATRIX& matrix) {
  if (st.matrix_read) o->local = matrix;
  StartReadAnimators(o, st);
  o->prs.UpdateFlags();
  if (st.material_read && o->entry_id && o->layer_name.Length() > 0)
    if (G_CRenderLayer* layer = g_renderLayerList.FindLayer(o->layer_name.c_str()))
      layer->SetObjMaterialEx(o->entry_id, o->material);
  if (st.time + st.tick != 0.f) o->timer.Set(st.time, st.tick, st.tick_count);
}

// A new object's scene: the template's scene slot (and, in group mode, the group's slot in *groupSlot).
// False (logged) when the scene or group does not exist.
bool FindTemplateScene(CGameObject* tmpl, const CreateState& st, CSceneGroup*** groupSlot) {
  if (tmpl->kind == GO_KIND_PARTICLE) {
    tmpl->kd.particle_idx = -1;
    return true;
  }
  if (tmpl->kind != GO_KIND_SCENE_MESH) return true;
  CScene** slot = GO_FindSceneSlot(st.scene_name.c_str());
  if (!slot) {
    S_ConsolePrintfE("SCENE %s NOT FOUND \n", st.scene_name.c_str());
    return false;
  }
  tmpl->kd.scene_slot = slot;
  if (!st.group_mode) return true;
  *groupSlot = st.sub_mesh.Length() > 0 ? RES_SceneGroupSlot(st.sub_mesh.c_str()) : nullptr;
  if (!*groupSlot || !**groupSlot) {
    S_ConsolePrintfE("SCENE Group %s NOT FOUND \n", st.sub_mesh.c_str());
    return false;
  }
  return true;
}

// What one object is made from: the call, the template with its read description, the matrix.
struct MakeContext {
  lua_State* L;
  GO_CObjectList& list;
  const CreateCall& call;
  CGameObject* tmpl;
  CreateState& st;
  const D3DXMATRIX& matrix;
};

// One object from the template for a mesh of the scene (sub-mesh name, "" for mesh 0), put in the
// world and announced to the script through ucObjCreate. made false when the sub-mesh does not exist;
// object none when the object never entered the world.
struct MadeObject {
  bool made;
  CGameObject* object;
};
MadeObject MakeObject(MakeContext& c, const char* subMesh) {
  CGameObject* tmpl = c.tmpl;
  if (tmpl->kind == GO_KIND_SCENE_MESH && tmpl->kd.scene_slot) {
    if (*subMesh) {
      CScene* scene = *tmpl->kd.scene_slot;
      const int idx = scene ? scene->FindMeshIdx(subMesh) : -1;
      if (idx == -1) {
        S_ConsolePrintfE("Sub Mesh Not found %s\n", subMesh);
        return {false, nullptr};
      }
      tmpl->kd.mesh_idx = idx;
    } else {
      tmpl->kd.mesh_idx = 0;
    }
  }
  tmpl->prs.Reset();
  StartReadAnimators(tmpl, c.st);
  tmpl->prs.UpdateFlags();
  tmpl->table_num = c.st.counter++;
  CGameObject* inst = c.list.NewObject();
  const int r = inst->Init(c.call.Copy() ? 1 : 0, tmpl, c.call.hasOffset ? &c.call.offset : nullptr,
                           c.st.matrix_read ? &c.matrix : nullptr);
  if (r == GO_REMOVE) {
    // The object never entered the world: the script gets nothing it could later find reused.
    inst->SetUnactive();
    c.list.PushFree(inst);
    return {true, nullptr};
  }
  c.list.AddActive(inst);
  if (c.st.time + c.st.tick != 0.f) inst->timer.Set(c.st.time, c.st.tick, c.st.tick_count);
  if (c.call.PosCopy()) {
    S_ConsolePrintfI("poscopy\n");
    inst->local = c.call.given->local;
    inst->cur->position = c.call.given->cur->position;
    inst->nxt->position = c.call.given->nxt->position;
  }
  if (inst->table_num != 0) CallObjCreate(c.L, inst, subMesh);
  return {true, inst};
}

// Group mode: every member mesh that exists and shows gets its own object. The group is reached
// through its record's slot at every step: ucObjCreate may delete the group's load group, which frees
// the group and empties the slot.
void MakeGroupObjects(MakeContext& c, CSceneGroup** groupSlot) {
  CScene* scene = *c.tmpl->kd.scene_slot;
  for (int k = 0; scene && *groupSlot && k < int((*groupSlot)->meshes.Count()); ++k) {
    const int idx = (*groupSlot)->meshes[k];
    if (idx < 0 || idx >= int(scene->meshes.Count())) continue;
    CSceneMesh* mesh = scene->meshes[idx];
    if (!mesh || mesh->hidden) continue;
    const TCString meshName = mesh->name;
    if (!MakeObject(c, meshName.c_str()).made) break;
    scene = *c.tmpl->kd.scene_slot;  // a script callback may have deleted the scene
  }
}

// ---- _GO -------------------------------------------------------------------------------------------

int luaF_GO_Create(lua_State* L) {
  CreateCall call;
  if (!ReadCreateCall(L, &call)) return 0;
  if (call.Change() && !call.given->active) {
    S_ConsolePrintfI("change unactive?\n");
    PushObj(L, call.given);
    return 1;
  }
  GO_CObjectList& list = GO_Objects();
  CreateState st;
  st.tmpl = TakeTemplate(list, call);
  CGameObject* tmpl = st.tmpl;
  const bool wasParticle = tmpl->kind == GO_KIND_PARTICLE;
  ReadDescription(L, call.table, st);
  if (call.Change()) {
    // A changed object that is no longer a particle object lets its system go: a system belongs to
    // one particle object or to none. One that becomes a particle object starts none (change mode
    // makes nothing new) and keeps the index of none.
    if (wasParticle && tmpl->kind != GO_KIND_PARTICLE) tmpl->DropParticleSystem();
    // The description may have given a live object another id or parent.
    list.Reindex(tmpl);
  }
  CSceneGroup** groupSlot = nullptr;
  if (!call.Copy() && !call.Change() && !FindTemplateScene(tmpl, st, &groupSlot)) {
    GiveBackTemplate(list, call, tmpl);
    return 0;
  }
  D3DXMATRIX matrix;
  if (st.matrix_read) matrix = G_MatrixCompose(st.m_pos, st.m_rot * kDegToRad, st.m_scale);
  if (call.Change()) {
    ApplyChange(tmpl, st, matrix);
    PushObj(L, tmpl);
    return 1;
  }
  MakeContext make{L, list, call, tmpl, st, matrix};
  if (groupSlot) {
    // The group's objects reach the script through ucObjCreate only, so the call hands back a null
    // light userdata.
    MakeGroupObjects(make, groupSlot);
    GiveBackTemplate(list, call, tmpl);
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  const MadeObject one = MakeObject(make, st.sub_mesh.c_str());
  GiveBackTemplate(list, call, tmpl);
  if (!one.made) return 0;
  // ucObjCreate may have removed the object again.
  if (!one.object || !list.IsLive(one.object)) return 0;
  PushObj(L, one.object);
  return 1;
}

int luaF_GO_FrameMove(lua_State* L) {
  if (CGameObject* o = Obj(L, 1, "FrameMove")) {
    GO_Objects().NotePlaced();
    o->FrameMove(LUA_FloatArg(L, 2));
  }
  return 0;
}

int luaF_GO_GetTableNum(lua_State* L) {
  CGameObject* o = Obj(L, 1, "GetTableNum");
  if (!o) return 0;
  lua_pushnumber(L, o->table_num);
  return 1;
}

int luaF_GO_SetPos(lua_State* L) {
  CGameObject* o = Obj(L, 1, "SetPos");
  D3DXVECTOR3 v;
  if (o && Vec(L, 2, &v, "SetPos")) {
    GO_Objects().NotePlaced();
    o->bounding.vObjectCenter = v;
  }
  return 0;
}

int luaF_GO_SetPosAll(lua_State* L) {
  CGameObject* o = Obj(L, 1, "SetPosAll");
  D3DXVECTOR3 v;
  if (o && Vec(L, 2, &v, "SetPosAll")) {
    GO_Objects().NotePlaced();
    o->bounding.vObjectCenter = o->stateA.position = o->stateB.position = v;
    // An object physics does not move takes its place from its local translation at every move (the
    // rigid-body position is only read back from it): the place goes there too, or the next move
    // would put the object back where its local matrix stood.
    if (!(o->move_flags & GO_MOVE_PHYSICS)) {
      o->local._41 = v.x;
      o->local._42 = v.y;
      o->local._43 = v.z;
    }
  }
  return 0;
}

int luaF_GO_GetPos(lua_State* L) {
  CGameObject* o = Obj(L, 1, "GetPos");
  return o ? Push3(L, o->bounding.vObjectCenter) : 0;
}

int luaF_GO_SetPosPhi(lua_State* L) {
  CGameObject* o = Obj(L, 1, "SetPosPhi");
  D3DXVECTOR3 v;
  if (o && Vec(L, 2, &v, "SetPosPhi")) o->nxt->position = v;
  return 0;
}

int luaF_GO_GetPosPhi(lua_State* L) {
  CGameObject* o = Obj(L, 1, "GetPosPhi");
  return o ? Push3(L, o->nxt->position) : 0;
}

int luaF_GO_SetVelPhi(lua_State* L) {
  CGameObject* o = Obj(L, 1, "SetVelPhi");
  D3DXVECTOR3 v;
  if (o && Vec(L, 2, &v, "SetVelPhi")) o->nxt->velocity = v;
  return 0;
}

int luaF_GO_SetVelPhiAll(lua_State* L) {
  CGameObject* o = Obj(L, 1, "SetVelPhiAll");
  D3DXVECTOR3 v;
  if (o && Vec(L, 2, &v, "SetVelPhiAll")) o->stateA.velocity = o->stateB.velocity = v;
  return 0;
}

int luaF_GO_GetVelPhi(lua_State* L) {
  CGameObject* o = Obj(L, 1, "GetVelPhi");
  return o ? Push3(L, o->nxt->velocity) : 0;
}

D3DXMATRIX YawPitchRoll(lua_State* L, int first) {
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, LUA_FloatArg(L, first) * kDegToRad, LUA_FloatArg(L, first + 1) * kDegToRad,
                                 LUA_FloatArg(L, first + 2) * kDegToRad);
  return m;
}

// The p/r/s matrix of a table (50, 51); false with the matrix copied when the table names one (50).
bool ComposeFromTable(lua_State* L, int t, D3DXMATRIX* out, bool takeMatrix, bool* copied) {
  D3DXVECTOR3 p(0, 0, 0), r(0, 0, 0), s(1, 1, 1);
  *copied = false;
  if (!lua_istable(L, t)) {
    S_ConsolePrintfE("_GO.Set: a table is needed\n");
    return false;
  }
  EachKey(L, t, [&](const char* k, int v) {
    if (*copied) return;
    if (k[0] == 'm' && takeMatrix) {
      if (const D3DXMATRIX* m = MatrixArg(L, v, "_GO.Set matrix")) {
        *out = *m;
        *copied = true;
      }
    } else if (k[0] == 'p') {
      p = TableXYZ(L, v, p);
    } else if (k[0] == 'r') {
      r = TableXYZ(L, v, r);
    } else if (k[0] == 's') {
      s = TableXYZ(L, v, s);
    }
  });
  if (!*copied) *out = G_MatrixCompose(p, r * kDegToRad, s);
  return true;
}

int luaF_GO_Set(lua_State* L) {
  CGameObject* o = Obj(L, 1, "Set");
  if (!o) return 0;
  const int id = I32(lua_tonumber(L, 2));
  bounding_s& b = o->bounding;
  // Values 3, 4, 5 as numbers; NaN and infinities are refused for everything but the table forms.
  const bool tableForm = id == 50 || id == 51 || id == 58 || id == 59 || id == 80;
  if (!tableForm) {
    const int count = (id == 13 || id == 14 || id == 15 || id == 16 || id == 20 || id == 22 || id == 24 || id == 40 ||
                       id == 42 || id == 44 || id == 60) ? 3 : (id == 21 || id == 23 || id == 41 || id == 43) ? 2 : 1;
    for (int i = 0; i < count; ++i)
      if (!std::isfinite(LUA_FloatArg(L, 3 + i))) {
        S_ConsolePrintfE("_GO.Set: values must be finite numbers\n");
        return 0;
      }
  }
  const float a = LUA_FloatArg(L, 3), c = LUA_FloatArg(L, 4), d = LUA_FloatArg(L, 5);
  const D3DXVECTOR3 v3(a, c, d);
  if (id >= 0 && id <= 16) {
    GO_Objects().NotePlaced();  // the volume
    if (o->kind == GO_KIND_SCENE_MESH && o->Mesh() && S_ConsoleFirstTime("GO.Set volume of a scene mesh"))
      S_ConsolePrintfE(
          "_GO.Set: id %d on a scene-mesh object holds only until it next moves: its bounding volume is made "
          "from its mesh and its world matrix then\n",
          id);
  }
  switch (id) {
    case 0: b.fObjectRadius = a; break;
    case 1: case 2: case 3: (&b.vBBoxSize.x)[id - 1] = a; break;
    case 4: case 5: case 6: (&b.vObjectCenter.x)[id - 4] = a; break;
    case 7: case 8: case 9: (&b.vBBoxMin.x)[id - 7] = a; break;
    case 10: case 11: case 12: (&b.vBBoxMax.x)[id - 10] = a; break;
    case 13: b.vBBoxSize = v3; break;
    case 14: b.vObjectCenter = v3; break;
    case 15: b.vBBoxMin = v3; break;
    case 16: b.vBBoxMax = v3; break;
    case 20: o->nxt->position = v3; break;
    case 21: o->nxt->position.x = a; o->nxt->position.y = c; break;
    case 22: o->nxt->velocity = v3; break;
    case 23: o->nxt->velocity.x = a; o->nxt->velocity.y = c; break;
    case 24: o->nxt->orientation = YawPitchRoll(L, 3); break;
    case 40: o->cur->position = v3; break;
    case 41: o->cur->position.x = a; o->cur->position.y = c; break;
    case 42: o->cur->velocity = v3; break;
    case 43: o->cur->velocity.x = a; o->cur->velocity.y = c; break;
    case 44: o->cur->orientation = YawPitchRoll(L, 3); break;
    case 50: {
      D3DXMATRIX m;
      bool copied = false;
      if (ComposeFromTable(L, 3, &m, true, &copied)) o->local = m;
      break;
    }
    case 51: {
      D3DXMATRIX m;
      bool copied = false;
      if (ComposeFromTable(L, 3, &m, false, &copied)) D3DXMatrixMultiply(&o->local, &m, &o->local);
      break;
    }
    case 58:
      if (const D3DXMATRIX* m = MatrixArg(L, 3, "_GO.Set matrix")) o->local = *m;
      break;
    case 59: {
      if (!lua_istable(L, 3)) {
        S_ConsolePrintfE("_GO.Set: a table is needed\n");
        break;
      }
      D3DXVECTOR3 p(0, 0, 0);
      EachKey(L, 3, [&](const char* k, int v) {
        if (k[0] == 'm') {
          if (const D3DXMATRIX* m = MatrixArg(L, v, "_GO.Set matrix")) o->local = *m;
        } else if (k[0] == 'p') {
          p = TableXYZ(L, v, p);
        }
      });
      o->local._41 = p.x;
      o->local._42 = p.y;
      o->local._43 = p.z;
      break;
    }
    case 60: o->local._41 = a; o->local._42 = c; o->local._43 = d; break;
    case 61: o->local._41 = a; break;
    case 62: o->local._42 = a; break;
    case 63: o->local._43 = a; break;
    case 80:
      if (lua_isnil(L, 3) || lua_touserdata(L, 3) == nullptr)
        o->material = nullptr;
      else if (CMeshMaterial* m = SCR_Gfx_ScriptMaterial(L, 3, "_GO.Set material"))
        o->material = m;
      break;
    default: break;
  }
  return 0;
}

int luaF_GO_Get(lua_State* L) {
  CGameObject* o = Obj(L, 1, "Get");
  if (!o) return 0;
  const int id = I32(lua_tonumber(L, 2));
  const bounding_s& b = o->bounding;
  auto one = [&](float f) {
    lua_pushnumber(L, f);
    return 1;
  };
  auto two = [&](const D3DXVECTOR3& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    return 2;
  };
  switch (id) {
    case 0: return one(b.fObjectRadius);
    case 1: case 2: case 3: return one((&b.vBBoxSize.x)[id - 1]);
    case 4: case 5: case 6: return one((&b.vObjectCenter.x)[id - 4]);
    case 7: case 8: case 9: return one((&b.vBBoxMin.x)[id - 7]);
    case 10: case 11: case 12: return one((&b.vBBoxMax.x)[id - 10]);
    case 13: return Push3(L, b.vBBoxSize);
    case 14: return Push3(L, b.vObjectCenter);
    case 15: return Push3(L, b.vBBoxMin);
    case 16: return Push3(L, b.vBBoxMax);
    case 20: return Push3(L, o->nxt->position);
    case 21: return two(o->nxt->position);
    case 22: return Push3(L, o->nxt->velocity);
    case 23: return two(o->nxt->velocity);
    case 40: return Push3(L, o->cur->position);
    case 41: return two(o->cur->position);
    case 42: return Push3(L, o->cur->velocity);
    case 43: return two(o->cur->velocity);
    case 58: lua_pushlightuserdata(L, GO_Objects().MatrixHandle(o)); return 1;
    case 60: return Push3(L, D3DXVECTOR3(o->local._41, o->local._42, o->local._43));
    case 61: return one(o->local._41);
    case 62: return one(o->local._42);
    case 63: return one(o->local._43);
    default: return 0;
  }
}

int luaF_GO_ControlSpeed(lua_State* L) {
  CGameObject* o = Obj(L, 1, "ControlSpeed");
  if (!o) return 0;
  const float lo = LUA_FloatArg(L, 2), hi = LUA_FloatArg(L, 3);
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    S_ConsolePrintfE("_GO.ControlSpeed: values must be finite numbers\n");
    return 0;
  }
  D3DXVECTOR3& v = o->nxt->velocity;
  const float len = D3DXVec3Length(&v);
  // A body at rest has no direction to keep: it stays at rest.
  if (!(len > 0.f)) return 0;
  if (len < lo) v *= lo / len;
  else if (len > hi) v *= hi / len;
  return 0;
}

int luaF_GO_SetUnactive(lua_State* L) {
  if (!lua_touserdata(L, 1)) {
    S_ConsolePrintfE("Error _GO_SetUnactive nil value\n");
    return 0;
  }
  if (CGameObject* o = Obj(L, 1, "SetUnactive")) o->active = 0;
  return 0;
}

int luaF_GO_ParticleStop(lua_State* L) {
  if (!lua_touserdata(L, 1)) {
    S_ConsolePrintfE("Error _GO_ParticleStop nil value\n");
    return 0;
  }
  CGameObject* o = Obj(L, 1, "ParticleStop");
  if (!o) return 0;
  o->active = 1;
  o->parent = nullptr;
  GO_Objects().Reindex(o);
  if (o->kind == GO_KIND_PARTICLE && o->kd.particle_template)
    if (G_CParticleSystem* system = g_particleManager.System(o->kd.particle_idx)) system->Finish();
  return 0;
}

const luaL_Reg kGOFunctions[] = {
    {"Create", luaF_GO_Create},
    {"FrameMove", luaF_GO_FrameMove},
    {"GetTableNum", luaF_GO_GetTableNum},
    {"SetPos", luaF_GO_SetPos},
    {"SetPosAll", luaF_GO_SetPosAll},
    {"GetPos", luaF_GO_GetPos},
    {"SetPosPhi", luaF_GO_SetPosPhi},
    {"GetPosPhi", luaF_GO_GetPosPhi},
    {"SetVelPhi", luaF_GO_SetVelPhi},
    {"SetVelPhiAll", luaF_GO_SetVelPhiAll},
    {"GetVelPhi", luaF_GO_GetVelPhi},
    {"Set", luaF_GO_Set},
    {"Get", luaF_GO_Get},
    {"ControlSpeed", luaF_GO_ControlSpeed},
    {"SetUnactive", luaF_GO_SetUnactive},
    {"ParticleStop", luaF_GO_ParticleStop},
    {nullptr, nullptr},
};

// ---- _GoL ------------------------------------------------------------------------------------------

int luaF_GoL_FrameMove(lua_State* L) {
  GO_Objects().FrameMoveAll(g_frame_time, I32(lua_tonumber(L, 1)));
  return 0;
}

int luaF_GoL_Destroy(lua_State*) {
  GO_Objects().RemoveAll();
  return 0;
}

int luaF_GoL_RemoveObj(lua_State* L) {
  void* p = lua_touserdata(L, 1);
  if (!p) return 0;
  CGameObject* o = lua_islightuserdata(L, 1) ? GO_Objects().FromHandle(p) : nullptr;
  if (!o) {
    S_ConsolePrintfE("_GoL.RemoveObj: not a game object in the world (stale or foreign handle)\n");
    return 0;
  }
  o->active = 0;
  return 0;
}

int luaF_GoL_RemoveObjId(lua_State* L) {
  GO_Objects().RemoveId(I32(lua_tonumber(L, 1)));
  return 0;
}

int luaF_GoL_CalcObjectsBBox(lua_State* L) {
  if (auto* b = TypedBlock<bounding_s>(L, 1, LUA_BK_BOUNDING, "_GoL.CalcObjectsBBox"))
    GO_Objects().CalcBBox(b, I32(lua_tonumber(L, 2)));
  return 0;
}

int luaF_GoL_SetCollideCheckFunc(lua_State* L) {
  GO_CObjectList& list = GO_Objects();
  list.ClearChecks();
  const int t = lua_gettop(L);
  if (t == 0 || !lua_istable(L, t)) {
    if (t != 0) S_ConsolePrintfE("_GoL.SetCollideCheckFunc: a table of checks is needed\n");
    return 0;
  }
  // Every entry in table order, the keyed ones too (the array part comes first).
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    const int e = lua_gettop(L);
    if (!lua_istable(L, e)) {
      // A copy of the key is turned into text, so the traversal key stays as it is.
      lua_pushvalue(L, e - 1);
      const char* key = lua_tostring(L, -1);
      S_ConsolePrintfE("_GoL.SetCollideCheckFunc: check %s is not a table\n", key ? key : luaL_typename(L, e - 1));
      lua_settop(L, e - 1);
      continue;
    }
    lua_getfield(L, e, "kind");
    const int32_t kind = lua_isnumber(L, -1) ? I32(lua_tonumber(L, -1)) : 0;
    lua_getfield(L, e, "funct");
    const char* funct = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    list.AddCheck(kind, funct);
    lua_settop(L, e - 1);
  }
  return 0;
}

int luaF_GoL_Create(lua_State*) { return 0; }

const luaL_Reg kGoLFunctions[] = {
    {"FrameMove", luaF_GoL_FrameMove},
    {"Destroy", luaF_GoL_Destroy},
    {"RemoveObj", luaF_GoL_RemoveObj},
    {"RemoveObjId", luaF_GoL_RemoveObjId},
    {"CalcObjectsBBox", luaF_GoL_CalcObjectsBBox},
    {"SetCollideCheckFunc", luaF_GoL_SetCollideCheckFunc},
    {"Create", luaF_GoL_Create},
    {nullptr, nullptr},
};

}  // namespace

void luaF_GO_Open(lua_State* L) {
  luaL_register(L, "_GO", kGOFunctions);
  lua_pop(L, 1);
}

void luaF_GoL_Open(lua_State* L) {
  luaL_register(L, "_GoL", kGoLFunctions);
  lua_pop(L, 1);
}
