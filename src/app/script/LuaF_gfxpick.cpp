#include "app/script/LuaF_gfxpick.h"

#include <lua.hpp>

#include <cstddef>

#include "base/LUA_blocks.h"
#include "base/dbg_console.h"
#include "platform/d3dx9/d3dx9.h"
#include "gfx/g_geometry.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/gs_scene.h"
#include "app/world/GO_list.h"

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

const luaL_Reg kFunctions[] = {
    {"IsMeshPicked", luaF_Gfx_IsMeshPicked},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Gfx_OpenPicking(lua_State* L) { luaL_register(L, nullptr, kFunctions); }
