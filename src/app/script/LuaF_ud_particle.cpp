// _UD.ParticleCreateTab: a particle template from a script table, in a block of the calling
// state that _UD knows like its own blocks (so _UD.Destroy and the state's end free it).
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "app/script/LuaF_modifparam.h"
#include "app/script/LuaF_ud.h"
#include "base/LUA_args.h"
#include "base/dbg_console.h"
#include "gfx/g_particleParams.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"

namespace {

// Degrees-to-radians factor for the angle records "rot" and "emiter_direction", applied to their
// four values before Finish runs.
constexpr float kDegToRad = 0.017453292f;

// A value as text; a value that is not a string is an empty text.
const char* Text(lua_State* L, int v) { return lua_type(L, v) == LUA_TSTRING ? lua_tostring(L, v) : ""; }

// Reads a modificator record from the value at v and finishes it at once; used for every record
// that needs no conversion or later clamping.
template <class T>
void ReadFinished(G_CModificatorParam<T>* record, lua_State* L, int v) {
  SCR_UD_ReadModifParam(L, v, record);
  record->Finish();
}

// The shape sub-table: the kind, the parent flag and the six shape vectors; other keys are skipped.
void ReadShape(lua_State* L, int t, G_particle_params_s* p) {
  // A shape value that is not a table leaves the shape fields as the template was constructed.
  if (!lua_istable(L, t)) return;
  static const char* const kVectors[PRT_SHAPE_POINTS] = {"shape_normal_variation", "scaled_pos", "vMin",
                                                         "vMax", "v5", "v6"};
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    const int v = lua_gettop(L);
    if (lua_type(L, -2) == LUA_TSTRING) {
      const char* key = lua_tostring(L, -2);
      if (!std::strcmp(key, "kind")) {
        p->shape_kind = LUA_NumberToInt(lua_tonumber(L, v));
      } else if (!std::strcmp(key, "assign_parrent")) {
        p->assign_parrent = lua_tonumber(L, v) != 0 ? 1 : 0;
      } else {
        for (int i = 0; i < PRT_SHAPE_POINTS; ++i) {
          // A vector is read only when its key matches one of the six names and its value is a
          // table; components are read in order up to the first non-number, so {1, 2} sets x and y
          // and leaves z as it was.
          if (std::strcmp(key, kVectors[i]) || !lua_istable(L, v)) continue;
          float* c = &p->shape[i].x;
          for (int k = 0; k < 3; ++k) {
            lua_rawgeti(L, v, k + 1);
            const bool number = lua_type(L, -1) == LUA_TNUMBER;
            if (number) c[k] = LUA_FloatArg(L, -1);
            lua_pop(L, 1);
            if (!number) break;
          }
          break;
        }
      }
    }
    // Drops the value and anything pushed while reading it, and keeps the key on top for the next
    // lua_next.
    lua_settop(L, v - 1);
  }
}

// One key of the template table, by the first rule that applies.
void ReadKey(lua_State* L, const char* key, int v, G_particle_params_s* p, std::string* texture, bool* named) {
  // Order matters: exact names are tested first and substring tests after, so "veltype" and
  // "kill_time" take their own records before the "type" and "kill" substring rules see them.
  if (!std::strcmp(key, "emit_per_sec")) ReadFinished(&p->emit_per_sec, L, v);
  else if (!std::strcmp(key, "emit_at_once")) ReadFinished(&p->emit_at_once, L, v);
  else if (!std::strcmp(key, "gravity")) ReadFinished(&p->gravity, L, v);
  else if (!std::strcmp(key, "speed")) ReadFinished(&p->speed, L, v);
  else if (!std::strcmp(key, "kill_time")) ReadFinished(&p->kill_time, L, v);
  else if (!std::strcmp(key, "kill_dist")) ReadFinished(&p->kill_dist, L, v);
  else if (!std::strcmp(key, "rot")) {
    // Angles arrive in degrees and are converted before Finish, so Finish works on radian values.
    SCR_UD_ReadModifParam(L, v, &p->rot);
    p->rot.start *= kDegToRad;
    p->rot.start_range *= kDegToRad;
    p->rot.end *= kDegToRad;
    p->rot.end_range *= kDegToRad;
    p->rot.Finish();
  } else if (!std::strcmp(key, "size")) ReadFinished(&p->size, L, v);
  else if (!std::strcmp(key, "color")) ReadFinished(&p->color, L, v);
  else if (!std::strcmp(key, "anim_num")) SCR_UD_ReadModifParam(L, v, &p->anim_num);      // finished after the texture
  else if (!std::strcmp(key, "anim_frame")) SCR_UD_ReadModifParam(L, v, &p->anim_frame);  // likewise
  else if (!std::strcmp(key, "emiter_particles")) ReadFinished(&p->emiter_particles, L, v);
  else if (!std::strcmp(key, "emiter_time")) ReadFinished(&p->emiter_time, L, v);
  else if (!std::strcmp(key, "emiter_pos")) ReadFinished(&p->emiter_pos, L, v);
  else if (!std::strcmp(key, "shape_start")) ReadShape(L, v, p);
  else if (!std::strcmp(key, "emiter_direction")) {
    G_CModificatorParam<D3DXVECTOR3>& d = p->emiter_direction;
    SCR_UD_ReadModifParam(L, v, &d);
    d.start *= kDegToRad;
    d.start_range *= kDegToRad;
    d.end *= kDegToRad;
    d.end_range *= kDegToRad;
    d.Finish();
  } else if (!std::strcmp(key, "veltype")) p->veltype = LUA_NumberToInt(lua_tonumber(L, v));
  else if (std::strstr(key, "type")) {
    const char* t = Text(L, v);
    if (std::strstr(t, "blast")) p->type = PRT_TYPE_BLAST;
    else if (std::strstr(t, "continuous")) p->type = PRT_TYPE_CONTINUOUS;
    if (std::strstr(t, "matrix_depend")) p->matrix_depend = 1;
    if (std::strstr(t, "matrix_affect_emiter")) p->matrix_affect_emiter = 1;
    if (std::strstr(t, "matrix_only_pos")) p->matrix_only_pos = 1;
  } else if (std::strstr(key, "depend")) p->depend = G_ParticleDependFromText(Text(L, v));
  else if (std::strstr(key, "kill")) p->kill |= G_ParticleKillFromText(Text(L, v));
  else if (!std::strcmp(key, "texture")) {
    *texture = Text(L, v);
    *named = true;
  } else S_ConsolePrintfI("particle skip %s\n", key);
}

// The texture by name, and the frame-group record held inside its frame table.
void ResolveTexture(const std::string& name, G_particle_params_s* p) {
  // A texture that is not found clears both animation records, and the template keeps no texture.
  G_CTexture* tex = G_TextureTable().GetObj(name.c_str(), true);
  if (!tex) {
    S_ConsolePrintfE("luaF_UD_ParticleCreateTab::texture %s NOT FOUND\n", name.c_str());
    p->anim_num.Clear();
    p->anim_frame.Clear();
    return;
  }
  p->texture = tex;
  // A texture with no frame groups counts as one group; with 4 groups, a start of 5 becomes 0 and
  // a start_range of 7 becomes 3.
  const int g = tex->groups.Count() > 0 ? tex->groups.Count() : 1;
  G_CModificatorParam<int>& n = p->anim_num;
  if (n.start >= g) n.start = 0;
  if (n.start_range >= g) n.start_range = g - 1;
  if (n.end >= g) n.end = 0;
  if (n.end_range >= g) n.end_range = g - 1;
}

}  // namespace

// Template values not in the table keep their constructed defaults; the texture is resolved and
// the animation records finished only after the whole table is read.
int luaF_UD_ParticleCreateTab(lua_State* L) {
  void* block = SCR_UD_BlockAlloc(L, sizeof(G_particle_params_s), LUA_BK_PARTICLE_TEMPLATE);
  if (!block) {
    S_ConsolePrintfE("_UD.ParticleCreateTab: no memory for a template\n");
    lua_pushnil(L);
    return 1;
  }
  auto* p = new (block) G_particle_params_s();
  std::string texture;
  bool named = false;
  // The template table is argument 1; any other argument still yields a default template.
  const int t = 1;
  if (lua_istable(L, t)) {
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
      const int v = lua_gettop(L);
      if (lua_type(L, -2) == LUA_TSTRING) {
        ReadKey(L, lua_tostring(L, -2), v, p, &texture, &named);
      } else {
        // A copy of the key is turned into text, so the traversal key stays as it is.
        lua_pushvalue(L, -2);
        // A key that is neither a number nor a string gives no text and is logged as "?".
        const char* k = lua_tostring(L, -1);
        S_ConsolePrintfI("particle skip %s\n", k ? k : "?");
      }
      // Drops the value, the key copy and anything ReadKey pushed, leaving the traversal key.
      lua_settop(L, v - 1);
    }
  }
  // The texture is resolved only after traversal, so anim_num is clamped whatever order the
  // table's keys came in.
  if (named) ResolveTexture(texture, p);
  // Both animation records are finished after clamping, and also when no texture was named.
  p->anim_num.Finish();
  p->anim_frame.Finish();
  // The script receives LUA_BlockValueOf of the block rather than the block address itself.
  lua_pushlightuserdata(L, LUA_BlockValueOf(block));
  return 1;
}
