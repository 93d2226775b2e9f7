/*
 * Adds three scene queries to _Gfx. The first two look a scene up by its resource name, then a
 * mesh or a node inside it. They push nothing when any lookup or index fails, so the script gets
 * nil. The third needs no scene and turns a direction into two angles in degrees.
 */
#include "app/script/LuaF_gfxquery.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>

#include "base/LUA_args.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/gs_scene.h"
#include "app/resources/res_mngr.h"

namespace {

// Returns none for a missing name, an unknown scene resource or a slot that holds no scene.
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
  // Note indices start at 0, unlike Lua lists, so index 0 is the first note and Count() is already
  // out of range.
  if (!node || i < 0 || i >= node->notes.Count()) return 0;
  lua_pushstring(L, node->notes[i].text.c_str());
  lua_pushnumber(L, node->notes[i].value);
  return 2;
}

// _Gfx.GetAngleFromDir(x, y, z)
int luaF_Gfx_GetAngleFromDir(lua_State* L) {
  // 0 - v rather than -v: a zero component stays +0, so a direction along an axis gives 0, not -180.
  D3DXVECTOR3 d(0.f - LUA_FloatArg(L, 1), 0.f - LUA_FloatArg(L, 2), 0.f - LUA_FloatArg(L, 3));
  D3DXVec3Normalize(&d, &d);
  // atan2 gives radians, and multiplying by 57.295776 turns them into degrees. For the arguments
  // (0, -1, 0), d becomes (0, 1, 0), and both angles come out as 90.
  lua_pushnumber(L, std::atan2(d.y, d.x) * 57.295776f);
  lua_pushnumber(L, std::atan2(d.y, d.z) * 57.295776f);
  return 2;
}

const luaL_Reg kFunctions[] = {
    {"GetObjSceneMeshSize", luaF_Gfx_GetObjSceneMeshSize},
    {"GetNoteTrack", luaF_Gfx_GetNoteTrack},
    {"GetAngleFromDir", luaF_Gfx_GetAngleFromDir},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenQueries(lua_State* L) { luaL_register(L, nullptr, kFunctions); }
