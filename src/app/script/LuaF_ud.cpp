// The script value library _UD. Every function reads its arguments by position and never raises a
// script error: a missing or nil block makes it do nothing, a pointer that is not a block of _UD or
// a block too small for the layout is refused with a log line.
#include "app/script/LuaF_ud.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/LUA_tablereader.h"
#include "base/LUA_blocks.h"
#include "base/dbg_console.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/gs_scene.h"
#include "gfx/g_modificator.h"
#include "platform/text.h"

namespace {

// Block layouts: each kind of block with its byte size.
struct Layout {
  // The kind a block must carry to pass Block(); a block of another kind is refused even when its
  // size would fit.
  LUA_BlockKind kind;
  // The byte count that Clone copies and that Block requires as the minimum size of the argument
  // block.
  size_t size;
};
constexpr Layout kFloat{LUA_BK_FLOAT, 4};
constexpr Layout kVec3{LUA_BK_VEC3, sizeof(D3DXVECTOR3)};
constexpr Layout kColor{LUA_BK_COLOR, sizeof(D3DXCOLOR)};
constexpr Layout kMatrix{LUA_BK_MATRIX, sizeof(D3DXMATRIX)};
constexpr Layout kMaterial{LUA_BK_MATERIAL, sizeof(D3DMATERIAL9)};
constexpr Layout kLight{LUA_BK_LIGHT, sizeof(D3DLIGHT9)};
constexpr Layout kBounding{LUA_BK_BOUNDING, sizeof(bounding_s)};
// Clone and the setters copy whole Direct3D structures into and out of blocks, so each layout size
// must equal the structure it stands for; the assert stops the build if one of them changes.
static_assert(kVec3.size == 12 && kColor.size == 16 && kMatrix.size == 64 && kMaterial.size == 68 &&
                  kLight.size == 104 && kBounding.size == 148,
              "script blocks keep the Direct3D layouts");

// The largest block a script may ask for (256 MiB): far beyond what a game holds in one value, and
// one allocation never takes the machine down.
constexpr size_t kMaxBlock = LUA_BLOCK_MAX;

// Orders and matches Lud names by plat::FoldCompare, so two names that compare equal under it
// share one map entry.
struct FoldLess {
  bool operator()(const std::string& a, const std::string& b) const { return plat::FoldCompare(a.c_str(), b.c_str()) < 0; }
};

// The Lud map. Never destroyed: states (and their blocks) may still close during the program's exit.
std::map<std::string, void*, FoldLess>& Lud() {
  // Created on first use through a heap pointer that is never deleted, so neither static
  // initialisation order nor exit order can leave a caller with a dead map.
  static auto* lud = new std::map<std::string, void*, FoldLess>;
  return *lud;
}

// The state's end (or _UD.Destroy) ends the script's side of a block: it leaves every Lud entry
// that names it, then the registry (its memory goes with the last engine reference).
void DropBlock(void* block) {
  // Runs as the state-memory callback registered in NewBlock, so Lud entries vanish with the block
  // whether the state closes or a script destroys it.
  auto& lud = Lud();
  // Lud holds what scripts inserted, which is the handle PushBlock gave them rather than the raw
  // block pointer, so entries are matched on that handle; a null handle matches nothing.
  const void* value = LUA_BlockValueOf(block);
  // Every entry is checked, because several names may point at one block; erase hands back the
  // next iterator so the walk continues past removed entries.
  for (auto it = lud.begin(); it != lud.end();) {
    if (value && it->second == value) it = lud.erase(it);
    else ++it;
  }
  // The registry drop comes after the Lud cleanup, so no name is left pointing at a dropped block.
  LUA_BlockDrop(block);
}

// A zeroed block of `kind` owned by L's state; none when the size is out of range or memory fails.
void* NewBlock(lua_State* L, size_t size, LUA_BlockKind kind) {
  // The block arrives zeroed, which later code relies on: a copied string keeps its terminator,
  // and a new light, material or bounding record starts as all zeros.
  void* p = LUA_BlockNew(size, kind);
  if (!p) return nullptr;
  // The owner is the main state of L, so a block made inside a coroutine lives as long as the
  // whole state, and Destroy checks ownership against that same main state.
  if (!LUA_StateMemRegister(p, LUA_MainState(L), LUA_StateMemKind::Block, DropBlock)) {
    // Without the registration nothing would ever drop the block, so it is dropped here and the
    // caller gets none.
    LUA_BlockDrop(p);
    return nullptr;
  }
  return p;
}
// The layout form passes the kind and size together, so each fixed-size constructor asks for
// exactly one Direct3D structure.
void* NewBlock(lua_State* L, const Layout& l) { return NewBlock(L, l.size, l.kind); }

// The size of the block itself, which can be larger than the layout asked for; the float views use
// it to find the table length.
size_t SizeOf(const void* p) { return LUA_BlockSizeAt(p); }

// Argument i as a block of one of `kinds` of at least `need` bytes. Nil, a missing argument and the
// null pointer are none without a word; anything else that does not fit is none with a log line.
void* BlockOf(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn) {
  // The tag "_UD." plus the function name fits in 64 bytes for every name used here, and snprintf
  // truncates a longer one instead of overrunning.
  char name[64];
  std::snprintf(name, sizeof name, "_UD.%s", fn);
  return LUA_BlockArg(L, i, kinds, need, name);
}
// A block of exactly the layout's kind.
void* Block(lua_State* L, int i, const Layout& l, const char* fn) {
  // A mask of this one kind, with the layout size as the least size, so a matrix block cannot be
  // passed where a colour is expected.
  return BlockOf(L, i, LUA_BlockMask(l.kind), l.size, fn);
}
// The generic views read and write the bytes of any block whose bytes are plain values; never a
// particle template, whose fields belong to the engine. The float views leave strings alone, so a
// String block always holds its terminator (the text entries of the render queue read up to it).
void* PlainBlock(lua_State* L, int i, size_t need, const char* fn) { return BlockOf(L, i, LUA_BK_PLAIN, need, fn); }
// Accepts any float-carrying kind with room for at least one float, so FloatWrite can reach a
// single float or the first element of a table.
void* FloatsBlock(lua_State* L, int i, const char* fn) {
  return BlockOf(L, i, LUA_BK_FLOATS, sizeof(float), fn);
}

D3DXVECTOR3 V3(lua_State* L, int i) {
  // Three consecutive number arguments, i to i+2, taken as x, y and z.
  return D3DXVECTOR3(LUA_FloatArg(L, i), LUA_FloatArg(L, i + 1), LUA_FloatArg(L, i + 2));
}

// Hands the script the block at p (its handle; the null light userdata for none).
int PushBlock(lua_State* L, void* p) {
  // Scripts never see the block pointer itself, only the handle LUA_BlockValueOf derives from it.
  lua_pushlightuserdata(L, LUA_BlockValueOf(p));
  return 1;
}

// The first argument as it came (functions that hand their block back do so even when they did
// nothing).
int PushFirst(lua_State* L) {
  // Pushes argument 1 unchanged, whatever it was, so a failed call still returns what the script
  // passed in.
  lua_pushvalue(L, 1);
  return 1;
}

// A copy of the first `size` bytes of the argument block; nothing pushed without one.
int Clone(lua_State* L, const Layout& l, const char* fn) {
  // The source must be a block of the layout's kind; without one nothing is pushed, so the script
  // gets no value at all rather than a null handle.
  const void* src = Block(L, 1, l, fn);
  if (!src) return 0;
  // When the new block cannot be made, PushBlock(nullptr) hands back the null handle, so the
  // result still occupies one slot.
  void* p = NewBlock(L, l);
  if (p) std::memcpy(p, src, l.size);
  return PushBlock(L, p);
}

// Four floats in the order the table reader yields them (r, g, b, a), matching the field order of
// D3DCOLORVALUE.
D3DCOLORVALUE ColorValue(const float* c) { return D3DCOLORVALUE{c[0], c[1], c[2], c[3]}; }
D3DCOLORVALUE ColorOf(const void* block) {
  D3DCOLORVALUE c;
  // A colour block has the same 16-byte layout as D3DCOLORVALUE, so its bytes are copied over
  // whole.
  std::memcpy(&c, block, sizeof c);
  return c;
}

// ---- lifetime and plain values ------------------------------------------------------------------

int luaF_UD_CreateNULL(lua_State* L) { return PushBlock(L, nullptr); }

int luaF_UD_Destroy(lua_State* L) {
  // Any kind with at least one byte is accepted, so every block _UD creates can be destroyed here.
  void* p = BlockOf(L, 1, ~0u, 1, "Destroy");
  if (p) {
    // A block owned by another main state is left alone, because freeing it here would pull it out
    // from under the state that registered it.
    if (LUA_StateMemOwner(p) == LUA_MainState(L)) LUA_StateMemFree(p);
    else S_ConsolePrintfE("_UD.Destroy: the block belongs to another script state\n");
  }
  // Returns nil so a script can clear its variable in the same statement, x = _UD.Destroy(x).
  lua_pushnil(L);
  return 1;
}

int luaF_UD_FloatCreate(lua_State* L) { return PushBlock(L, NewBlock(L, kFloat)); }

int luaF_UD_FloatWrite(lua_State* L) {
  // Writes only the first float; on a float table this is element 0.
  if (auto* f = static_cast<float*>(FloatsBlock(L, 1, "FloatWrite"))) *f = LUA_FloatArg(L, 2);
  return 0;
}

// A float count as a byte size; 0 for counts of 0 or below and counts whose size does not fit.
size_t FloatTabBytes(int n) {
  // The limit is kMaxBlock / 4 floats, so n * 4 can never go past kMaxBlock; for example 64 Mi
  // floats pass and one more gives 0.
  if (n <= 0 || size_t(n) > kMaxBlock / sizeof(float)) return 0;
  return size_t(n) * sizeof(float);
}

int luaF_UD_FloatTabCreate(lua_State* L) {
  const int top = lua_gettop(L);
  // A second argument that is not a table picks the list form, e.g. FloatTabCreate(3, 1.5, 2, 7):
  // k = 3 values at arguments 2 to 4.
  if (top >= 2 && !lua_istable(L, 2)) {
    // A count (not used for the size) and the values themselves.
    const int k = top - 1;
    // Room for k + 1 floats, so in the example the table holds 1.5, 2, 7 and a trailing 0 left by
    // the zeroed allocation.
    auto* t = static_cast<float*>(NewBlock(L, FloatTabBytes(k + 1), LUA_BK_FLOATTAB));
    if (t)
      for (int i = 0; i < k; ++i) t[i] = LUA_FloatArg(L, i + 2);
    return PushBlock(L, t);
  }
  // Count form: FloatTabCreate(5) gives a zeroed table of 5 floats; with a table as argument 2 the
  // first n numbers of that table fill it.
  const int n = LUA_IntArg(L, 1);
  const size_t bytes = FloatTabBytes(n);
  // Zero or negative counts and counts past the limit end here with the null handle, so the script
  // still gets one value.
  if (bytes == 0) {
    S_ConsolePrintfE("_UD.FloatTabCreate: no table of %d floats (1 to %d)\n", n, int(kMaxBlock / sizeof(float)));
    return PushBlock(L, nullptr);
  }
  auto* t = static_cast<float*>(NewBlock(L, bytes, LUA_BK_FLOATTAB));
  // top >= 2 here means argument 2 is a table, because the list form already returned for anything
  // else.
  if (t && top >= 2) {
    LUA_CTableReader r;
    r.Init(L, 2, top);
    r.ReadFloats(n, t);
    // Resets the stack to its height before the reader ran, which drops anything the reader left
    // pushed.
    lua_settop(L, top);
  }
  return PushBlock(L, t);
}

int luaF_UD_FloatTabSet(lua_State* L) {
  auto* t = static_cast<float*>(FloatsBlock(L, 1, "FloatTabSet"));
  if (!t) return 0;
  const int top = lua_gettop(L);
  // Values are collected first and checked against the table's length, so an oversized list writes
  // nothing instead of part of the table.
  std::vector<float> values;
  if (lua_istable(L, 2)) {
    LUA_CTableReader r;
    r.Init(L, 2, top);
    if (r.Begin() == 0) {
      for (;;) {
        // Reads until the reader reports a status other than LUA_TR_OK; the number that brought
        // that status is not kept.
        const double v = r.NextNumber();
        if (r.Status() != LUA_TR_OK) break;
        values.push_back(float(v));
      }
      r.End(true);
    }
    lua_settop(L, top);
  } else {
    // Without a table, arguments 2 to top are the values, e.g. FloatTabSet(t, 1, 2) writes t[0] =
    // 1 and t[1] = 2.
    for (int i = 2; i <= top; ++i) values.push_back(LUA_FloatArg(L, i));
  }
  // The length comes from the block's actual size, so a table made by the list form of
  // FloatTabCreate counts its trailing float too.
  const size_t room = SizeOf(t) / sizeof(float);
  if (values.size() > room) {
    S_ConsolePrintfE("_UD.FloatTabSet: %u values for a table of %u floats\n", unsigned(values.size()), unsigned(room));
    return 0;
  }
  // Writing starts at element 0; elements after the last value keep their old contents.
  if (!values.empty()) std::memcpy(t, values.data(), values.size() * sizeof(float));
  return 0;
}

// Element i of a float table, none (with a log line) outside it.
float* FloatTabAt(lua_State* L, const char* fn) {
  auto* t = static_cast<float*>(FloatsBlock(L, 1, fn));
  if (!t) return nullptr;
  // Indices start at 0: in a table of 4 floats, 0 to 3 are valid and 4 is refused with a log line.
  const int i = LUA_IntArg(L, 2);
  const size_t n = SizeOf(t) / sizeof(float);
  if (i < 0 || size_t(i) >= n) {
    S_ConsolePrintfE("_UD.%s: index %d outside the table of %u floats\n", fn, i, unsigned(n));
    return nullptr;
  }
  return t + i;
}

int luaF_UD_FloatTabWrite(lua_State* L) {
  // An index outside the table writes nothing; the value argument is then never read.
  if (float* e = FloatTabAt(L, "FloatTabWrite")) *e = LUA_FloatArg(L, 3);
  return 0;
}

int luaF_UD_FloatTabRead(lua_State* L) {
  const float* e = FloatTabAt(L, "FloatTabRead");
  // An index outside the table returns no values, not nil.
  if (!e) return 0;
  lua_pushnumber(L, *e);
  return 1;
}

int luaF_UD_StringCreate(lua_State* L) {
  // lua_isnumber is also true for a text that converts to a number, so StringCreate("12") makes a
  // 12-byte zeroed block rather than a copy of the text.
  if (lua_isnumber(L, 1)) {
    const int n = LUA_IntArg(L, 1);
    // Sizes from 1 to kMaxBlock bytes; anything else ends with the null handle.
    if (n <= 0 || size_t(n) > kMaxBlock) {
      S_ConsolePrintfE("_UD.StringCreate: no string of %d bytes (1 to %d)\n", n, int(kMaxBlock));
      return PushBlock(L, nullptr);
    }
    return PushBlock(L, NewBlock(L, size_t(n), LUA_BK_STRING));
  }
  if (lua_isstring(L, 1)) {
    size_t len = 0;
    const char* text = lua_tolstring(L, 1, &len);
    // len + 1 bytes leave room for the terminator; the test len < kMaxBlock keeps that sum within
    // the limit.
    char* s = len < kMaxBlock ? static_cast<char*>(NewBlock(L, len + 1, LUA_BK_STRING)) : nullptr;
    // Only the text is copied; the final byte stays 0 from the zeroed allocation, so no explicit
    // terminator is needed.
    if (s) std::memcpy(s, text, len);
    return PushBlock(L, s);
  }
  return PushBlock(L, nullptr);
}

int luaF_UD_StringWrite(lua_State* L) {
  // Any plain block of at least one byte is accepted, not only String blocks.
  auto* s = static_cast<char*>(PlainBlock(L, 1, 1, "StringWrite"));
  if (!s || !lua_isstring(L, 2)) return 0;
  size_t len = 0;
  const char* text = lua_tolstring(L, 2, &len);
  const size_t size = SizeOf(s);
  // The text needs len + 1 bytes: a 7-character text fits an 8-byte block, an 8-character one is
  // refused.
  if (len + 1 > size) {
    S_ConsolePrintfE("_UD.StringWrite: %u bytes and the terminator do not fit a string of %u bytes\n", unsigned(len),
                     unsigned(size));
    return 0;
  }
  // Bytes after the new terminator keep what they held before.
  std::memcpy(s, text, len);
  s[len] = 0;
  return 0;
}

// ---- vectors ------------------------------------------------------------------------------------

D3DXVECTOR3* Vec(lua_State* L, int i, const char* fn) { return static_cast<D3DXVECTOR3*>(Block(L, i, kVec3, fn)); }

int luaF_UD_Vec3Create(lua_State* L) {
  auto* v = static_cast<D3DXVECTOR3*>(NewBlock(L, kVec3));
  // Arguments 1 to 3 are x, y, z; a missing one becomes whatever LUA_FloatArg yields for it.
  if (v) *v = V3(L, 1);
  return PushBlock(L, v);
}

int luaF_UD_Vec3Clone(lua_State* L) { return Clone(L, kVec3, "Vec3Clone"); }

int luaF_UD_Vec3Set(lua_State* L) {
  if (D3DXVECTOR3* v = Vec(L, 1, "Vec3Set")) *v = V3(L, 2);
  return 0;
}

int luaF_UD_Vec3Get(lua_State* L) {
  const D3DXVECTOR3* v = Vec(L, 1, "Vec3Get");
  if (!v) return 0;
  lua_pushnumber(L, v->x);
  lua_pushnumber(L, v->y);
  lua_pushnumber(L, v->z);
  return 3;
}

int luaF_UD_Vec3Add(lua_State* L) {
  D3DXVECTOR3* a = Vec(L, 1, "Vec3Add");
  const D3DXVECTOR3* b = Vec(L, 2, "Vec3Add");
  // The result goes into the first block; the second is only read.
  if (a && b) D3DXVec3Add(a, a, b);
  return 0;
}

int luaF_UD_Vec3Subtract(lua_State* L) {
  D3DXVECTOR3* a = Vec(L, 1, "Vec3Subtract");
  const D3DXVECTOR3* b = Vec(L, 2, "Vec3Subtract");
  if (a && b) D3DXVec3Subtract(a, a, b);
  return 0;
}

int luaF_UD_Vec3Scale(lua_State* L) {
  // Multiplies x, y and z by the factor at argument 2.
  if (D3DXVECTOR3* v = Vec(L, 1, "Vec3Scale")) D3DXVec3Scale(v, v, LUA_FloatArg(L, 2));
  return 0;
}

int luaF_UD_Vec3Dot(lua_State* L) {
  const D3DXVECTOR3* a = Vec(L, 1, "Vec3Dot");
  const D3DXVECTOR3* b = Vec(L, 2, "Vec3Dot");
  if (!a || !b) return 0;
  lua_pushnumber(L, D3DXVec3Dot(a, b));
  return 1;
}

int luaF_UD_Vec3Length(lua_State* L) {
  const D3DXVECTOR3* v = Vec(L, 1, "Vec3Length");
  if (!v) return 0;
  lua_pushnumber(L, D3DXVec3Length(v));
  return 1;
}

int luaF_UD_Vec3LengthSq(lua_State* L) {
  const D3DXVECTOR3* v = Vec(L, 1, "Vec3LengthSq");
  if (!v) return 0;
  lua_pushnumber(L, D3DXVec3LengthSq(v));
  return 1;
}

int luaF_UD_Vec3Normalize(lua_State* L) {
  // Normalises in place; a zero vector is handled by D3DX as it sees fit.
  if (D3DXVECTOR3* v = Vec(L, 1, "Vec3Normalize")) D3DXVec3Normalize(v, v);
  return 0;
}

int luaF_UD_Vec3TransformNormal(lua_State* L) {
  D3DXVECTOR3* out = Vec(L, 1, "Vec3TransformNormal");
  const D3DXVECTOR3* v = Vec(L, 2, "Vec3TransformNormal");
  const auto* m = static_cast<const D3DXMATRIX*>(Block(L, 3, kMatrix, "Vec3TransformNormal"));
  if (!out || !v || !m) return 0;
  // The input is copied first so out and v may be the same block.
  const D3DXVECTOR3 in = *v;
  D3DXVec3TransformNormal(out, &in, m);
  return 0;
}

// Registered under the debug display names so scripts that still call them keep running.
int luaF_UD_NoEffect(lua_State*) { return 0; }

// ---- matrices -----------------------------------------------------------------------------------

D3DXMATRIX* Mat(lua_State* L, int i, const char* fn) { return static_cast<D3DXMATRIX*>(Block(L, i, kMatrix, fn)); }

D3DXMATRIX* NewMatrix(lua_State* L) { return static_cast<D3DXMATRIX*>(NewBlock(L, kMatrix)); }

// Position, yaw-pitch-roll and scale from nine numbers starting at argument i.
D3DXMATRIX Composed(lua_State* L, int i) { return G_MatrixCompose(V3(L, i), V3(L, i + 3), V3(L, i + 6)); }

D3DXMATRIX LookAt(lua_State* L, int i) {
  // Nine numbers from argument i: eye at i..i+2, target at i+3..i+5, up at i+6..i+8.
  const D3DXVECTOR3 eye = V3(L, i), at = V3(L, i + 3), up = V3(L, i + 6);
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  return m;
}

int luaF_UD_MatrixCreate(lua_State* L) {
  D3DXMATRIX* m = NewMatrix(L);
  // A new matrix is the identity; a block of bare zeros would collapse every vertex to the origin.
  if (m) D3DXMatrixIdentity(m);
  return PushBlock(L, m);
}

int luaF_UD_MatrixCreatePos(lua_State* L) {
  D3DXMATRIX* m = NewMatrix(L);
  if (m) D3DXMatrixTranslation(m, LUA_FloatArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3));
  return PushBlock(L, m);
}

int luaF_UD_MatrixCreateEx(lua_State* L) {
  D3DXMATRIX* m = NewMatrix(L);
  if (m) *m = Composed(L, 1);
  return PushBlock(L, m);
}

int luaF_UD_MatrixSet(lua_State* L) {
  // The nine numbers start at argument 2, after the matrix block.
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixSet")) *m = Composed(L, 2);
  return 0;
}

int luaF_UD_MatrixCreateLookAt(lua_State* L) {
  D3DXMATRIX* m = NewMatrix(L);
  if (m) *m = LookAt(L, 1);
  return PushBlock(L, m);
}

int luaF_UD_MatrixSetLookAt(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixSetLookAt")) *m = LookAt(L, 2);
  return 0;
}

int luaF_UD_MatrixClone(lua_State* L) { return Clone(L, kMatrix, "MatrixClone"); }

int luaF_UD_MatrixCopy(lua_State* L) {
  D3DXMATRIX* dst = Mat(L, 1, "MatrixCopy");
  const D3DXMATRIX* src = Mat(L, 2, "MatrixCopy");
  if (dst && src) *dst = *src;
  return 0;
}

int luaF_UD_MatrixSetIdentity(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixSetIdentity")) D3DXMatrixIdentity(m);
  return 0;
}

// {row, col, value} entries of the table at argument 2, rows and columns 1 to 4.
void Fill(lua_State* L, D3DXMATRIX* m, const char* fn) {
  const int top = lua_gettop(L);
  LUA_CTableReader r;
  r.Init(L, 2, top);
  if (r.Begin() == 0) {
    // Walks the table's entries; a value that is not a table is skipped and does not stop the
    // walk.
    while (r.NextKey(0) == 1) {
      if (r.ValueType() != LUA_TTABLE) {
        r.Skip();
        continue;
      }
      r.Enter();
      // Each entry is read as row, column, value in that order, e.g. {2, 3, 5} writes 5 to row 2,
      // column 3, which is _23.
      const double row = r.NextNumber();
      const double col = r.NextNumber();
      const double value = r.NextNumber();
      r.End(false);
      // Truncated toward zero; anything outside 1..4 (NaN too) would index past the matrix.
      if (row >= 1 && row < 5 && col >= 1 && col < 5) {
        // A row of 4.9 truncates to 4 and lands on the last row; the range test above is what
        // keeps the index between 0 and 3.
        m->m[int(row) - 1][int(col) - 1] = float(value);
      } else {
        S_ConsolePrintfE("_UD.%s: entry (%g, %g) outside the matrix (rows and columns 1 to 4)\n", fn, row, col);
      }
    }
  }
  // Resets the stack to its height before the walk so nothing the reader pushed is left behind.
  lua_settop(L, top);
}

int luaF_UD_MatrixFill(lua_State* L) {
  // Only the listed entries change; the rest of the matrix keeps its contents. MatrixIdentityFill
  // resets to the identity first.
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixFill")) Fill(L, m, "MatrixFill");
  return PushFirst(L);
}

int luaF_UD_MatrixIdentityFill(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixIdentityFill")) {
    D3DXMatrixIdentity(m);
    Fill(L, m, "MatrixIdentityFill");
  }
  return PushFirst(L);
}

int luaF_UD_MatrixGetPos(lua_State* L) {
  const D3DXMATRIX* m = Mat(L, 1, "MatrixGetPos");
  if (!m) return 0;
  // The translation lives in the fourth row (_41, _42, _43), as D3DX matrices are laid out for row
  // vectors.
  lua_pushnumber(L, m->_41);
  lua_pushnumber(L, m->_42);
  lua_pushnumber(L, m->_43);
  return 3;
}

int luaF_UD_MatrixSetPos(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixSetPos")) {
    m->_41 = LUA_FloatArg(L, 2);
    m->_42 = LUA_FloatArg(L, 3);
    m->_43 = LUA_FloatArg(L, 4);
  }
  return 0;
}

int luaF_UD_MatrixAddPos(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixAddPos")) {
    // Adds to the translation only; the rotation and scale rows stay as they were.
    m->_41 += LUA_FloatArg(L, 2);
    m->_42 += LUA_FloatArg(L, 3);
    m->_43 += LUA_FloatArg(L, 4);
  }
  return 0;
}

int luaF_UD_MatrixScaling(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixScaling"))
    D3DXMatrixScaling(m, LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4));
  return 0;
}

int luaF_UD_MatrixRotateX(lua_State* L) {
  // Overwrites the matrix with a rotation about X by the angle in radians; it does not combine
  // with what the matrix held.
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixRotateX")) D3DXMatrixRotationX(m, LUA_FloatArg(L, 2));
  return 0;
}

int luaF_UD_MatrixRotateY(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixRotateY")) D3DXMatrixRotationY(m, LUA_FloatArg(L, 2));
  return 0;
}

int luaF_UD_MatrixRotateZ(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixRotateZ")) D3DXMatrixRotationZ(m, LUA_FloatArg(L, 2));
  return 0;
}

int luaF_UD_MatrixRotationAxis(lua_State* L) {
  D3DXMATRIX* m = Mat(L, 1, "MatrixRotationAxis");
  const D3DXVECTOR3* axis = Vec(L, 2, "MatrixRotationAxis");
  if (m && axis) {
    // The axis is copied out of its block before the matrix is written.
    const D3DXVECTOR3 a = *axis;
    D3DXMatrixRotationAxis(m, &a, LUA_FloatArg(L, 3));
  }
  return 0;
}

int luaF_UD_MatrixRotationYawPitchRoll(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixRotationYawPitchRoll"))
    D3DXMatrixRotationYawPitchRoll(m, LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4));
  return 0;
}

int luaF_UD_MatrixMultiply(lua_State* L) {
  D3DXMATRIX* out = Mat(L, 1, "MatrixMultiply");
  const D3DXMATRIX* a = Mat(L, 2, "MatrixMultiply");
  const D3DXMATRIX* b = Mat(L, 3, "MatrixMultiply");
  if (!out || !a || !b) return 0;
  D3DXMATRIX product;
  // D3DXMatrixMultiply gives a times b, so with row vectors the product applies a first, then b;
  // building it in a local lets out be a or b as well.
  D3DXMatrixMultiply(&product, a, b);
  *out = product;
  return 0;
}

int luaF_UD_MatrixMultiply2(lua_State* L) {
  D3DXMATRIX* a = Mat(L, 1, "MatrixMultiply2");
  const D3DXMATRIX* b = Mat(L, 2, "MatrixMultiply2");
  if (!a || !b) return 0;
  D3DXMATRIX product;
  // Same product as MatrixMultiply with the result in a, i.e. a = a * b.
  D3DXMatrixMultiply(&product, a, b);
  *a = product;
  return 0;
}

// out = inverse of m; a matrix that cannot be inverted is left to D3DX.
void Invert(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // Copying the input lets out and m be the same block, as MatrixInverse1 relies on.
  const D3DXMATRIX in = *m;
  // No determinant is asked for, so the null second argument is passed.
  D3DXMatrixInverse(out, nullptr, &in);
}

int luaF_UD_MatrixInverse(lua_State* L) {
  D3DXMATRIX* out = Mat(L, 1, "MatrixInverse");
  const D3DXMATRIX* m = Mat(L, 2, "MatrixInverse");
  if (out && m) Invert(out, m);
  return 0;
}

int luaF_UD_MatrixInverse1(lua_State* L) {
  // Inverts one matrix in place.
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixInverse1")) Invert(m, m);
  return 0;
}

int luaF_UD_MatrixInverse2(lua_State* L) {
  D3DXMATRIX* out = Mat(L, 1, "MatrixInverse2");
  const D3DXMATRIX* m = Mat(L, 2, "MatrixInverse2");
  // Takes the same arguments as MatrixInverse and gives the same result.
  if (out && m) Invert(out, m);
  return 0;
}

int luaF_UD_MatrixPerspectiveFovLH(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixPerspectiveFovLH"))
    D3DXMatrixPerspectiveFovLH(m, LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4), LUA_FloatArg(L, 5));
  return 0;
}

int luaF_UD_MatrixOrthoLH(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixOrthoLH"))
    D3DXMatrixOrthoLH(m, LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4), LUA_FloatArg(L, 5));
  return 0;
}

int luaF_UD_MatrixOffCenterLH(lua_State* L) {
  if (D3DXMATRIX* m = Mat(L, 1, "MatrixOffCenterLH"))
    D3DXMatrixOrthoOffCenterLH(m, LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4), LUA_FloatArg(L, 5),
                               LUA_FloatArg(L, 6), LUA_FloatArg(L, 7));
  return 0;
}

// ---- colours ------------------------------------------------------------------------------------

D3DXCOLOR* Col(lua_State* L, int i, const char* fn) { return static_cast<D3DXCOLOR*>(Block(L, i, kColor, fn)); }

// Alpha first in the arguments.
D3DXCOLOR ArgColor(lua_State* L, int i) {
  // Arguments run a, r, g, b: ArgColor(L, 1) on (1, 0.5, 0.25, 0) gives r = 0.5, g = 0.25, b = 0,
  // a = 1.
  return D3DXCOLOR(LUA_FloatArg(L, i + 1), LUA_FloatArg(L, i + 2), LUA_FloatArg(L, i + 3), LUA_FloatArg(L, i));
}

int luaF_UD_ColorCreate(lua_State* L) {
  auto* c = static_cast<D3DXCOLOR*>(NewBlock(L, kColor));
  // Missing arguments give whatever LUA_FloatArg yields for them; the block is never left without
  // a colour.
  if (c) *c = ArgColor(L, 1);
  return PushBlock(L, c);
}

int luaF_UD_ColorSet(lua_State* L) {
  if (D3DXCOLOR* c = Col(L, 1, "ColorSet")) *c = ArgColor(L, 2);
  return PushFirst(L);
}

int luaF_UD_ColorClone(lua_State* L) { return Clone(L, kColor, "ColorClone"); }

int luaF_UD_ColorMul(lua_State* L) {
  if (D3DXCOLOR* c = Col(L, 1, "ColorMul")) {
    const D3DXCOLOR k = ArgColor(L, 2);
    // Multiplies channel by channel with alpha-first arguments: ColorMul(c, 0.5, 1, 1, 1) halves
    // alpha only.
    c->r *= k.r;
    c->g *= k.g;
    c->b *= k.b;
    c->a *= k.a;
  }
  return PushFirst(L);
}

int luaF_UD_ColorAdd(lua_State* L) {
  if (D3DXCOLOR* c = Col(L, 1, "ColorAdd")) {
    const D3DXCOLOR k = ArgColor(L, 2);
    // Sums are not clamped, so channels may go above 1 or below 0.
    c->r += k.r;
    c->g += k.g;
    c->b += k.b;
    c->a += k.a;
  }
  return PushFirst(L);
}

// ---- materials ----------------------------------------------------------------------------------

D3DMATERIAL9* Mtl(lua_State* L, int i, const char* fn) { return static_cast<D3DMATERIAL9*>(Block(L, i, kMaterial, fn)); }

// Diffuse, ambient, specular and emissive colour blocks from argument i, then the power.
bool MaterialFromBlocks(lua_State* L, int i, D3DMATERIAL9* out, const char* fn) {
  const void* d = Block(L, i, kColor, fn);
  const void* a = Block(L, i + 1, kColor, fn);
  const void* s = Block(L, i + 2, kColor, fn);
  const void* e = Block(L, i + 3, kColor, fn);
  // All four colours must be colour blocks; otherwise out stays untouched and false tells the
  // caller to write nothing.
  if (!d || !a || !s || !e) return false;
  out->Diffuse = ColorOf(d);
  out->Ambient = ColorOf(a);
  out->Specular = ColorOf(s);
  out->Emissive = ColorOf(e);
  // The power is a plain number at argument i + 4, after the four blocks.
  out->Power = LUA_FloatArg(L, i + 4);
  return true;
}

// {{diffuse}, {ambient}, {specular}, {emissive}, power} at argument i (colours r, g, b, a).
bool MaterialFromTable(lua_State* L, int i, D3DMATERIAL9* out) {
  // Returns true for any table: when Begin does not return 0, out stays as the caller passed it
  // and is still written.
  if (!lua_istable(L, i)) return false;
  const int top = lua_gettop(L);
  LUA_CTableReader r;
  r.Init(L, i, top);
  if (r.Begin() == 0) {
    out->Diffuse = ColorValue(r.ReadVec4());
    out->Ambient = ColorValue(r.ReadVec4());
    out->Specular = ColorValue(r.ReadVec4());
    out->Emissive = ColorValue(r.ReadVec4());
    // Read after the four colours, so a table that leaves out a colour shifts the power into the
    // colour reads.
    out->Power = float(r.NextNumber());
    r.End(false);
  }
  // Resets the stack to its height before the table reader ran.
  lua_settop(L, top);
  return true;
}

int luaF_UD_MaterialCreate(lua_State* L) { return PushBlock(L, NewBlock(L, kMaterial)); }

int luaF_UD_MaterialCreateEx(lua_State* L) {
  D3DMATERIAL9 m{};
  // With a missing colour block nothing is made and nothing is returned, not even the null handle.
  if (!MaterialFromBlocks(L, 1, &m, "MaterialCreateEx")) return 0;
  auto* p = static_cast<D3DMATERIAL9*>(NewBlock(L, kMaterial));
  if (p) *p = m;
  return PushBlock(L, p);
}

int luaF_UD_MaterialCreateTable(lua_State* L) {
  D3DMATERIAL9 m{};
  if (!MaterialFromTable(L, 1, &m)) return 0;
  auto* p = static_cast<D3DMATERIAL9*>(NewBlock(L, kMaterial));
  if (p) *p = m;
  return PushBlock(L, p);
}

int luaF_UD_MaterialSet(lua_State* L) {
  D3DMATERIAL9* p = Mtl(L, 1, "MaterialSet");
  D3DMATERIAL9 m{};
  // The new values go to a local first, so a failed read leaves the material untouched.
  if (p && MaterialFromBlocks(L, 2, &m, "MaterialSet")) *p = m;
  return 0;
}

int luaF_UD_MaterialSetTable(lua_State* L) {
  D3DMATERIAL9* p = Mtl(L, 1, "MaterialSetTable");
  D3DMATERIAL9 m{};
  if (p && MaterialFromTable(L, 2, &m)) *p = m;
  return 0;
}

// One colour of the material from a colour block.
int SetMaterialColor(lua_State* L, D3DCOLORVALUE D3DMATERIAL9::*field, const char* fn) {
  D3DMATERIAL9* m = Mtl(L, 1, fn);
  const void* c = Block(L, 2, kColor, fn);
  // The pointer to member picks which of the four colours is replaced; the material and the colour
  // must both be valid blocks.
  if (m && c) m->*field = ColorOf(c);
  return 0;
}

int luaF_UD_MaterialSetDiffuse(lua_State* L) { return SetMaterialColor(L, &D3DMATERIAL9::Diffuse, "MaterialSetDiffuse"); }
int luaF_UD_MaterialSetAmbient(lua_State* L) { return SetMaterialColor(L, &D3DMATERIAL9::Ambient, "MaterialSetAmbient"); }
int luaF_UD_MaterialSetSpecular(lua_State* L) {
  return SetMaterialColor(L, &D3DMATERIAL9::Specular, "MaterialSetSpecular");
}
int luaF_UD_MaterialSetEmissive(lua_State* L) {
  return SetMaterialColor(L, &D3DMATERIAL9::Emissive, "MaterialSetEmissive");
}

int luaF_UD_MaterialSetPower(lua_State* L) {
  // Power sets the sharpness of the specular highlight; no range check is made.
  if (D3DMATERIAL9* m = Mtl(L, 1, "MaterialSetPower")) m->Power = LUA_FloatArg(L, 2);
  return 0;
}

int luaF_UD_MaterialClone(lua_State* L) { return Clone(L, kMaterial, "MaterialClone"); }

// ---- lights -------------------------------------------------------------------------------------

D3DLIGHT9* Lgt(lua_State* L, int i, const char* fn) { return static_cast<D3DLIGHT9*>(Block(L, i, kLight, fn)); }

// Three floats as read by the table reader: x, y, z.
D3DVECTOR VectorOf(const float* v) { return D3DVECTOR{v[0], v[1], v[2]}; }

int luaF_UD_LightCreate(lua_State* L) { return PushBlock(L, NewBlock(L, kLight)); }

int luaF_UD_LightClone(lua_State* L) { return Clone(L, kLight, "LightClone"); }

int luaF_UD_LightSetType(lua_State* L) {
  D3DLIGHT9* l = Lgt(L, 1, "LightSetType");
  const char* text = LUA_TextArg(L, 2);
  if (!l || !text) return 0;
  // Case-sensitive substring tests in this order, so a text containing both "POINT" and "SPOT"
  // gives a point light; a text with none of the three leaves the type as it was.
  if (std::strstr(text, "POINT")) l->Type = D3DLIGHT_POINT;
  else if (std::strstr(text, "SPOT")) l->Type = D3DLIGHT_SPOT;
  else if (std::strstr(text, "DIR")) l->Type = D3DLIGHT_DIRECTIONAL;
  return 0;
}

int luaF_UD_LightSetColors(lua_State* L) {
  D3DLIGHT9* l = Lgt(L, 1, "LightSetColors");
  const void* d = Block(L, 2, kColor, "LightSetColors");
  const void* a = Block(L, 3, kColor, "LightSetColors");
  const void* s = Block(L, 4, kColor, "LightSetColors");
  // Diffuse, ambient and specular in that order; all three blocks must be valid or nothing
  // changes.
  if (!l || !d || !a || !s) return 0;
  l->Diffuse = ColorOf(d);
  l->Ambient = ColorOf(a);
  l->Specular = ColorOf(s);
  return 0;
}

int luaF_UD_LightSetPos(lua_State* L) {
  D3DLIGHT9* l = Lgt(L, 1, "LightSetPos");
  const D3DXVECTOR3* v = Vec(L, 2, "LightSetPos");
  // The vector block's three floats are copied field by field into the light's position.
  if (l && v) l->Position = D3DVECTOR{v->x, v->y, v->z};
  return 0;
}

int luaF_UD_LightSetDir(lua_State* L) {
  D3DLIGHT9* l = Lgt(L, 1, "LightSetDir");
  const D3DXVECTOR3* v = Vec(L, 2, "LightSetDir");
  // Only the stored direction changes; the light's type decides whether it is used.
  if (l && v) l->Direction = D3DVECTOR{v->x, v->y, v->z};
  return 0;
}

int luaF_UD_LightSetAttenuation(lua_State* L) {
  if (D3DLIGHT9* l = Lgt(L, 1, "LightSetAttenuation")) {
    // Constant, linear and quadratic attenuation, from arguments 2, 3 and 4.
    l->Attenuation0 = LUA_FloatArg(L, 2);
    l->Attenuation1 = LUA_FloatArg(L, 3);
    l->Attenuation2 = LUA_FloatArg(L, 4);
  }
  return 0;
}

int luaF_UD_LightSetThetaPhiFalloff(lua_State* L) {
  if (D3DLIGHT9* l = Lgt(L, 1, "LightSetThetaPhiFalloff")) {
    // Theta is the inner cone angle and Phi the outer cone angle, both in radians, with Falloff
    // between them.
    l->Theta = LUA_FloatArg(L, 2);
    l->Phi = LUA_FloatArg(L, 3);
    l->Falloff = LUA_FloatArg(L, 4);
  }
  return 0;
}

int luaF_UD_LightSetRange(lua_State* L) {
  // The range is stored as given, with no check on its sign or size.
  if (D3DLIGHT9* l = Lgt(L, 1, "LightSetRange")) l->Range = LUA_FloatArg(L, 2);
  return 0;
}

int luaF_UD_LightSetTable(lua_State* L) {
  D3DLIGHT9* l = Lgt(L, 1, "LightSetTable");
  if (!l || !lua_istable(L, 2)) return 0;
  const int top = lua_gettop(L);
  LUA_CTableReader r;
  r.Init(L, 2, top);
  if (r.Begin() == 0) {
    D3DLIGHT9 v{};
    // Reading order: type, diffuse, specular, ambient, position, direction, range, falloff, the
    // three attenuations, theta, phi; specular comes before ambient, unlike LightSetColors.
    v.Type = D3DLIGHTTYPE(LUA_NumberToWord(r.NextNumber()));
    v.Diffuse = ColorValue(r.ReadVec4());
    v.Specular = ColorValue(r.ReadVec4());
    v.Ambient = ColorValue(r.ReadVec4());
    v.Position = VectorOf(r.ReadVec3());
    v.Direction = VectorOf(r.ReadVec3());
    v.Range = float(r.NextNumber());
    v.Falloff = float(r.NextNumber());
    v.Attenuation0 = float(r.NextNumber());
    v.Attenuation1 = float(r.NextNumber());
    v.Attenuation2 = float(r.NextNumber());
    v.Theta = float(r.NextNumber());
    v.Phi = float(r.NextNumber());
    // The light is replaced whole only after every field has been read; when Begin does not return
    // 0 it keeps its old values.
    r.End(false);
    *l = v;
  }
  lua_settop(L, top);
  return 0;
}

// ---- bounding records ---------------------------------------------------------------------------

bounding_s* Bnd(lua_State* L, int i, const char* fn) { return static_cast<bounding_s*>(Block(L, i, kBounding, fn)); }

int luaF_UD_BoundingCreate(lua_State* L) { return PushBlock(L, NewBlock(L, kBounding)); }

int luaF_UD_BoundingSet(lua_State* L) {
  bounding_s* b = Bnd(L, 1, "BoundingSet");
  if (!b || !lua_istable(L, 2)) return 0;
  const int top = lua_gettop(L);
  LUA_CTableReader r;
  r.Init(L, 2, top);
  bool boxChanged = false;
  if (r.Begin() == 0) {
    // Keys are matched by name; unknown keys and a vector key whose value is not a table are
    // skipped.
    while (r.NextKey(0) == 1) {
      const char* key = r.Key();
      D3DXVECTOR3* v = nullptr;
      if (!std::strcmp(key, "fObjectRadius")) {
        // The radius is a plain number rather than an {x, y, z} table.
        b->fObjectRadius = float(r.PopNumber());
        continue;
      }
      if (!std::strcmp(key, "vObjectCenter")) v = &b->vObjectCenter;
      else if (!std::strcmp(key, "vBBoxMin")) v = &b->vBBoxMin;
      else if (!std::strcmp(key, "vBBoxMax")) v = &b->vBBoxMax;
      else if (!std::strcmp(key, "vBBoxSize")) v = &b->vBBoxSize;
      if (!v || r.ValueType() != LUA_TTABLE) {
        r.Skip();
        continue;
      }
      // Only min or max mark the box as changed; a vBBoxSize table is stored as given and is never
      // worked out from them.
      if (v == &b->vBBoxMin || v == &b->vBBoxMax) boxChanged = true;
      r.Enter();
      // Only the first character of each inner key counts, so "x" and "xx" both set x; other keys
      // are skipped.
      while (r.NextKey(1) == 1) {
        const char c = r.Key()[0];
        if (c == 'x') v->x = float(r.PopNumber());
        else if (c == 'y') v->y = float(r.PopNumber());
        else if (c == 'z') v->z = float(r.PopNumber());
        else r.Skip();
      }
      r.End(false);
    }
  }
  lua_settop(L, top);
  // The corners follow the box, so that whoever transforms the record gets the box it was given.
  if (boxChanged) {
    const D3DXVECTOR3 lo = b->vBBoxMin, hi = b->vBBoxMax;
    // Bit 0 of i picks x, bit 1 y and bit 2 z: i = 5 (binary 101) gives (hi.x, lo.y, hi.z), and i
    // = 0 and 7 are the min and max corners.
    for (int i = 0; i < 8; ++i)
      b->vBBoxCorners[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
  }
  return 0;
}

int luaF_UD_BoundingGet(lua_State* L) {
  const bounding_s* b = Bnd(L, 1, "BoundingGet");
  if (!b) return 0;
  static const struct {
    const char* stem;
    D3DXVECTOR3 bounding_s::*vector;
  } kVectors[] = {{"vObjectCenter.", &bounding_s::vObjectCenter},
                  {"vBBoxMin.", &bounding_s::vBBoxMin},
                  {"vBBoxMax.", &bounding_s::vBBoxMax},
                  {"vBBoxSize.", &bounding_s::vBBoxSize}};
  const int top = lua_gettop(L);
  int pushed = 0;
  // Arguments 2 onward name the values wanted, e.g. BoundingGet(b, "vBBoxMin.x", "fObjectRadius")
  // returns two numbers.
  for (int i = 2; i <= top; ++i) {
    // A non-text argument pushes nothing, so the results after it move up one place.
    if (lua_type(L, i) != LUA_TSTRING) continue;
    const char* name = lua_tostring(L, i);
    if (!std::strcmp(name, "fObjectRadius")) {
      lua_pushnumber(L, b->fObjectRadius);
      ++pushed;
      continue;
    }
    for (const auto& v : kVectors) {
      const size_t n = std::strlen(v.stem);
      // The name must be a stem followed by exactly one character: "vBBoxMin.x" matches, while
      // "vBBoxMin." and "vBBoxMin.xy" do not.
      if (std::strncmp(name, v.stem, n) != 0 || name[n] == 0 || name[n + 1] != 0) continue;
      const D3DXVECTOR3& value = b->*v.vector;
      const char c = name[n];
      if (c == 'x' || c == 'y' || c == 'z') {
        lua_pushnumber(L, c == 'x' ? value.x : c == 'y' ? value.y : value.z);
        ++pushed;
      }
      // A matched stem ends the search even if its component is not x, y or z; "vBBoxMin.w" pushes
      // nothing.
      break;
    }
  }
  return pushed;
}

// ---- named light userdata -----------------------------------------------------------------------

// The name argument; none (with a log line) when it is not a text or is empty.
const char* LudName(lua_State* L, const char* fn) {
  // A number is accepted as a name; lua_tostring turns it into its text in the stack slot, so 5 is
  // stored as "5".
  const char* name = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
  if (!name || !*name) {
    S_ConsolePrintfE("_UD.%s: no name\n", fn);
    return nullptr;
  }
  return name;
}

int luaF_UD_LudInsert(lua_State* L) {
  const char* name = LudName(L, "LudInsert");
  if (!name) return 0;
  if (!lua_islightuserdata(L, 2)) {
    S_ConsolePrintfE("_UD.LudInsert: no light userdata for \"%s\"\n", name);
    return 0;
  }
  // emplace leaves an existing entry unchanged, so inserting a name that is already present keeps
  // the first pointer.
  Lud().emplace(name, lua_touserdata(L, 2));
  return 0;
}

int luaF_UD_LudGet(lua_State* L) {
  const char* name = LudName(L, "LudGet");
  lua_pushlightuserdata(L, name ? SCR_UD_LudGet(name) : nullptr);  // the value as it was inserted
  return 1;
}

int luaF_UD_LudRemove(lua_State* L) {
  // Removes the entry for this name; an absent name leaves the map as it was.
  if (const char* name = LudName(L, "LudRemove")) Lud().erase(name);
  return 0;
}

int luaF_UD_LudRemoveLud(lua_State* L) {
  if (!lua_islightuserdata(L, 1)) return 0;
  const void* p = lua_touserdata(L, 1);
  auto& lud = Lud();
  // Only the first entry in map order that holds the pointer is removed; other names for the same
  // pointer stay.
  for (auto it = lud.begin(); it != lud.end(); ++it) {
    if (it->second == p) {
      lud.erase(it);
      break;
    }
  }
  return 0;
}

int luaF_UD_LudClearAll(lua_State*) {
  // Empties the name map only; the blocks the names pointed to stay alive.
  Lud().clear();
  return 0;
}

// ---- globals ------------------------------------------------------------------------------------

int luaF_Mat_ToDegree(lua_State* L) {
  // 57.295776 is 180 / pi, so 3.1415927 radians gives about 180.
  lua_pushnumber(L, LUA_FloatArg(L, 1) * 57.295776f);
  return 1;
}

int luaF_Mat_ToRadian(lua_State* L) {
  // 0.017453292 is pi / 180, so 90 degrees gives about 1.5707964.
  lua_pushnumber(L, LUA_FloatArg(L, 1) * 0.017453292f);
  return 1;
}

// luaL_register stops at the null entry that ends this table, so it must stay last.
const luaL_Reg kUdFunctions[] = {
    {"ColorSet", luaF_UD_ColorSet},
    {"ColorAdd", luaF_UD_ColorAdd},
    {"ColorClone", luaF_UD_ColorClone},
    {"ColorCreate", luaF_UD_ColorCreate},
    {"ColorMul", luaF_UD_ColorMul},
    {"CreateNULL", luaF_UD_CreateNULL},
    {"Destroy", luaF_UD_Destroy},
    {"FloatCreate", luaF_UD_FloatCreate},
    {"FloatWrite", luaF_UD_FloatWrite},
    {"FloatTabCreate", luaF_UD_FloatTabCreate},
    {"FloatTabWrite", luaF_UD_FloatTabWrite},
    {"FloatTabRead", luaF_UD_FloatTabRead},
    {"FloatTabSet", luaF_UD_FloatTabSet},
    {"LightClone", luaF_UD_LightClone},
    {"LightCreate", luaF_UD_LightCreate},
    {"LightSetAttenuation", luaF_UD_LightSetAttenuation},
    {"LightSetColors", luaF_UD_LightSetColors},
    {"LightSetDir", luaF_UD_LightSetDir},
    {"LightSetPos", luaF_UD_LightSetPos},
    {"LightSetRange", luaF_UD_LightSetRange},
    {"LightSetTable", luaF_UD_LightSetTable},
    {"LightSetThetaPhiFalloff", luaF_UD_LightSetThetaPhiFalloff},
    {"LightSetType", luaF_UD_LightSetType},
    {"LudClearAll", luaF_UD_LudClearAll},
    {"LudGet", luaF_UD_LudGet},
    {"LudInsert", luaF_UD_LudInsert},
    {"LudRemove", luaF_UD_LudRemove},
    {"LudRemoveLud", luaF_UD_LudRemoveLud},
    {"MaterialClone", luaF_UD_MaterialClone},
    {"MaterialCreate", luaF_UD_MaterialCreate},
    {"MaterialCreateEx", luaF_UD_MaterialCreateEx},
    {"MaterialCreateTable", luaF_UD_MaterialCreateTable},
    {"MaterialSet", luaF_UD_MaterialSet},
    {"MaterialSetAmbient", luaF_UD_MaterialSetAmbient},
    {"MaterialSetDiffuse", luaF_UD_MaterialSetDiffuse},
    {"MaterialSetEmissive", luaF_UD_MaterialSetEmissive},
    {"MaterialSetPower", luaF_UD_MaterialSetPower},
    {"MaterialSetSpecular", luaF_UD_MaterialSetSpecular},
    {"MaterialSetTable", luaF_UD_MaterialSetTable},
    {"MatrixAddPos", luaF_UD_MatrixAddPos},
    {"MatrixClone", luaF_UD_MatrixClone},
    {"MatrixCopy", luaF_UD_MatrixCopy},
    {"MatrixCreate", luaF_UD_MatrixCreate},
    {"MatrixCreateEx", luaF_UD_MatrixCreateEx},
    {"MatrixCreateLookAt", luaF_UD_MatrixCreateLookAt},
    {"MatrixCreatePos", luaF_UD_MatrixCreatePos},
    {"MatrixDbgShow", luaF_UD_NoEffect},
    {"MatrixDbgShowPos", luaF_UD_NoEffect},
    {"MatrixFill", luaF_UD_MatrixFill},
    {"MatrixIdentityFill", luaF_UD_MatrixIdentityFill},
    {"MatrixGetPos", luaF_UD_MatrixGetPos},
    {"MatrixInverse", luaF_UD_MatrixInverse},
    {"MatrixInverse1", luaF_UD_MatrixInverse1},
    {"MatrixInverse2", luaF_UD_MatrixInverse2},
    {"MatrixMultiply", luaF_UD_MatrixMultiply},
    {"MatrixMultiply2", luaF_UD_MatrixMultiply2},
    {"MatrixPerspectiveFovLH", luaF_UD_MatrixPerspectiveFovLH},
    {"MatrixOrthoLH", luaF_UD_MatrixOrthoLH},
    {"MatrixOffCenterLH", luaF_UD_MatrixOffCenterLH},
    {"MatrixRotateX", luaF_UD_MatrixRotateX},
    {"MatrixRotateY", luaF_UD_MatrixRotateY},
    {"MatrixRotateZ", luaF_UD_MatrixRotateZ},
    {"MatrixRotationYawPitchRoll", luaF_UD_MatrixRotationYawPitchRoll},
    {"MatrixScaling", luaF_UD_MatrixScaling},
    {"MatrixSet", luaF_UD_MatrixSet},
    {"MatrixSetIdentity", luaF_UD_MatrixSetIdentity},
    {"MatrixSetLookAt", luaF_UD_MatrixSetLookAt},
    {"MatrixSetPos", luaF_UD_MatrixSetPos},
    {"MatrixRotationAxis", luaF_UD_MatrixRotationAxis},
    {"ParticleCreateTab", luaF_UD_ParticleCreateTab},
    {"StringCreate", luaF_UD_StringCreate},
    {"StringWrite", luaF_UD_StringWrite},
    {"Vec3Add", luaF_UD_Vec3Add},
    {"Vec3Clone", luaF_UD_Vec3Clone},
    {"Vec3Create", luaF_UD_Vec3Create},
    {"Vec3DbgShow", luaF_UD_NoEffect},
    {"Vec3Dot", luaF_UD_Vec3Dot},
    {"Vec3Get", luaF_UD_Vec3Get},
    {"Vec3Length", luaF_UD_Vec3Length},
    {"Vec3LengthSq", luaF_UD_Vec3LengthSq},
    {"Vec3Normalize", luaF_UD_Vec3Normalize},
    {"Vec3Scale", luaF_UD_Vec3Scale},
    {"Vec3Subtract", luaF_UD_Vec3Subtract},
    {"Vec3TransformNormal", luaF_UD_Vec3TransformNormal},
    {"Vec3Set", luaF_UD_Vec3Set},
    {"BoundingCreate", luaF_UD_BoundingCreate},
    {"BoundingSet", luaF_UD_BoundingSet},
    {"BoundingGet", luaF_UD_BoundingGet},
    {nullptr, nullptr},
};

}  // namespace

// Lets engine code make blocks with the same zeroing, owner registration and Lud cleanup that
// scripts get.
void* SCR_UD_BlockAlloc(lua_State* L, size_t size, LUA_BlockKind kind) { return NewBlock(L, size, kind); }

size_t SCR_UD_BlockSize(const void* block) { return SizeOf(block); }

int SCR_UD_BlockCount() { return LUA_BlockCount(); }

const luaL_Reg* SCR_UD_Functions() { return kUdFunctions; }

void* SCR_UD_LudGet(const char* name) {
  // A null or empty name finds nothing, the same rule LudName applies to script calls.
  if (!name || !*name) return nullptr;
  auto it = Lud().find(name);
  return it == Lud().end() ? nullptr : it->second;
}

int SCR_UD_LudCount() { return int(Lud().size()); }

void luaF_UD_Open(lua_State* L) {
  // Both functions are set as globals, outside the _UD table.
  lua_register(L, "_Mat_ToDegree", luaF_Mat_ToDegree);
  lua_register(L, "_Mat_ToRadian", luaF_Mat_ToRadian);
  // luaL_register creates the global _UD table, or reuses one already there, fills it and leaves
  // it on the stack, hence the pop after it.
  luaL_register(L, "_UD", kUdFunctions);
  lua_pop(L, 1);
}
