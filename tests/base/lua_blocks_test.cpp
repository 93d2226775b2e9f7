// The registry of typed script blocks: kinds and sizes, the checks of script arguments, and the
// references through which engine fields keep a block after the script's side of it ended.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <utility>
#include <vector>

#include "base/LUA_blocks.h"
#include "support/log_capture.h"
#include "support/reused_address.h"

namespace {

using testsupport::LogCapture;

TEST(LuaBlocks, ABlockKnowsItsKindAndSizeUntilItsScriptSideEnds) {
  const int count = LUA_BlockCount();
  void* p = LUA_BlockNew(12, LUA_BK_VEC3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
  // Scripts hold a handle of the block, never its address.
  void* value = LUA_BlockValueOf(p);
  ASSERT_NE(value, nullptr);
  EXPECT_NE(value, p);
  EXPECT_EQ(LUA_BlockFind(p, nullptr, nullptr), nullptr);
  size_t size = 0;
  LUA_BlockKind kind = LUA_BK_COUNT;
  ASSERT_EQ(LUA_BlockFind(value, &size, &kind), p);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(kind, LUA_BK_VEC3);
  EXPECT_FALSE(LUA_BlockStale(value));
  EXPECT_EQ(LUA_BlockCount(), count + 1);
  LUA_BlockDrop(p);
  EXPECT_FALSE(LUA_BlockFind(value, nullptr, nullptr));
  EXPECT_TRUE(LUA_BlockStale(value));
  EXPECT_EQ(LUA_BlockValueOf(p), nullptr);
  EXPECT_EQ(LUA_BlockCount(), count);
  // Sizes of 0 and beyond the bound, and kinds that do not exist, make nothing.
  EXPECT_EQ(LUA_BlockNew(0, LUA_BK_FLOAT), nullptr);
  EXPECT_EQ(LUA_BlockNew(LUA_BLOCK_MAX + 1, LUA_BK_STRING), nullptr);
  EXPECT_EQ(LUA_BlockNew(4, LUA_BK_COUNT), nullptr);
  EXPECT_EQ(LUA_BlockCount(), count);
}

TEST(LuaBlocks, AReferenceKeepsTheMemoryAfterTheScriptSideEnds) {
  void* p = LUA_BlockNew(16, LUA_BK_COLOR);
  void* value = LUA_BlockValueOf(p);
  static_cast<float*>(p)[3] = 0.5f;
  const int kept = LUA_BlockKeptCount();
  {
    LUA_BlockRef a(p);
    LUA_BlockRef b = a;                // a copy holds it too
    LUA_BlockRef c = std::move(b);     // a move hands the hold over
    EXPECT_EQ(b.get(), nullptr);
    LUA_BlockDrop(p);
    // No lookup finds it any more, but its memory stays while references hold it.
    EXPECT_FALSE(LUA_BlockFind(value, nullptr, nullptr));
    EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
    EXPECT_EQ(static_cast<float*>(a.get())[3], 0.5f);
    a.Reset();
    EXPECT_EQ(LUA_BlockKeptCount(), kept + 1);
    // A reference taken now is empty: the block is gone for anyone new.
    EXPECT_FALSE(LUA_BlockRef(p));
  }
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
  // Without references the memory goes at once; a second drop, or a reference to an address that
  // is no block, does nothing.
  void* q = LUA_BlockNew(4, LUA_BK_FLOAT);
  LUA_BlockDrop(q);
  LUA_BlockDrop(q);
  int local = 0;
  EXPECT_FALSE(LUA_BlockRef(&local));
  EXPECT_FALSE(LUA_BlockRef(nullptr));
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST(LuaBlocks, ReferencesSurviveAssignmentsAmongThemselves) {
  void* p = LUA_BlockNew(64, LUA_BK_MATRIX);
  void* q = LUA_BlockNew(64, LUA_BK_MATRIX);
  const int kept = LUA_BlockKeptCount();
  std::vector<LUA_BlockRef> refs;
  for (int i = 0; i < 40; ++i) refs.emplace_back(i % 2 ? p : q);  // the vector moves them as it grows
  LUA_BlockPtr<float> typed(static_cast<float*>(p));
  refs[0] = refs[1];
  refs[1] = refs[1];
  LUA_BlockDrop(p);
  LUA_BlockDrop(q);
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 2);
  refs.clear();
  EXPECT_EQ(LUA_BlockKeptCount(), kept + 1) << "the typed pointer holds p";
  EXPECT_EQ(typed.get(), p);
  typed = nullptr;
  EXPECT_EQ(LUA_BlockKeptCount(), kept);
}

TEST(LuaBlocks, ScriptArgumentsAreCheckedForKindAndSize) {
  LogCapture log;
  lua_State* L = luaL_newstate();
  void* v = LUA_BlockNew(12, LUA_BK_VEC3);
  void* m = LUA_BlockNew(64, LUA_BK_MATRIX);
  int foreign = 0;
  lua_pushlightuserdata(L, LUA_BlockValueOf(v));
  lua_pushlightuserdata(L, LUA_BlockValueOf(m));
  lua_pushlightuserdata(L, &foreign);
  lua_pushnumber(L, 5);
  lua_pushnil(L);
  lua_pushlightuserdata(L, nullptr);
  const uint32_t matrix = LUA_BlockMask(LUA_BK_MATRIX);
  EXPECT_EQ(LUA_BlockArg(L, 2, matrix, 64, "f"), m);
  EXPECT_EQ(LUA_BlockArg(L, 2, LUA_BK_PLAIN, 4, "f"), m);
  const struct Case {
    int index;
    uint32_t kinds;
    size_t need;
    const char* logged;
  } refused[] = {
      {1, matrix, 64, "f: argument 1 is a block of kind Vec3, which is not taken here\n"},
      {2, matrix, 68, "f: block of 64 bytes where 68 are needed\n"},
      {3, matrix, 4, "f: argument 3 is not a block of _UD\n"},
      {4, matrix, 4, "f: argument 4 is not a block of _UD\n"},
      {2, LUA_BlockMask(LUA_BK_PARTICLE_TEMPLATE), 1, "f: argument 2 is a block of kind Matrix"},
  };
  for (const Case& c : refused) {
    log.Mark();
    EXPECT_EQ(LUA_BlockArg(L, c.index, c.kinds, c.need, "f"), nullptr) << c.index;
    EXPECT_TRUE(log.Contains(c.logged)) << c.index << "\n" << log.Text();
  }
  // Nil, a missing argument and the null pointer are none without a word.
  log.Mark();
  EXPECT_EQ(LUA_BlockArg(L, 5, matrix, 64, "f"), nullptr);
  EXPECT_EQ(LUA_BlockArg(L, 6, matrix, 64, "f"), nullptr);
  EXPECT_EQ(LUA_BlockArg(L, 9, matrix, 64, "f"), nullptr);
  EXPECT_EQ(LUA_BlockCheck(nullptr, matrix, 64, "f"), nullptr);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(LUA_BlockCheck(LUA_BlockValueOf(v), LUA_BlockMask(LUA_BK_VEC3), 12, "f"), v);
  log.Mark();
  EXPECT_EQ(LUA_BlockCheck(v, LUA_BlockMask(LUA_BK_VEC3), 12, "f"), nullptr);  // an address is no value
  EXPECT_TRUE(log.Contains("f: the value is not a block of _UD\n"));
  log.Mark();
  EXPECT_EQ(LUA_BlockCheck(&foreign, matrix, 4, "g"), nullptr);
  EXPECT_TRUE(log.Contains("g: the value is not a block of _UD\n"));
  lua_close(L);
  LUA_BlockDrop(v);
  LUA_BlockDrop(m);
}

// A block destroyed and another made at its very address (as a release build's allocator does): the
// first one's value names nothing, however it is used, and the second one's value names the second.
TEST(LuaBlocks, AValueNamesOneBlockWhateverAddressTheNextOneGets) {
  LogCapture log;
  testsupport::ReusedAddressScope reuse;
  void* first = LUA_BlockNew(64, LUA_BK_MATRIX);
  void* old = LUA_BlockValueOf(first);
  LUA_BlockDrop(first);
  void* second = LUA_BlockNew(64, LUA_BK_MATRIX);
  ASSERT_EQ(second, first) << "the allocation gives the address again";
  void* now = LUA_BlockValueOf(second);
  EXPECT_NE(now, old);
  EXPECT_EQ(LUA_BlockFind(old, nullptr, nullptr), nullptr);
  EXPECT_TRUE(LUA_BlockStale(old));
  EXPECT_EQ(LUA_BlockFind(now, nullptr, nullptr), second);
  LUA_BlockRef ref;
  EXPECT_EQ(LUA_BlockTake(old, LUA_BlockMask(LUA_BK_MATRIX), 64, &ref), LUA_BF_NONE);
  EXPECT_FALSE(ref);
  log.Mark();
  EXPECT_EQ(LUA_BlockCheck(old, LUA_BlockMask(LUA_BK_MATRIX), 64, "f"), nullptr);
  EXPECT_TRUE(log.Contains("f: the value is a block of _UD already destroyed\n")) << log.Text();
  lua_State* L = luaL_newstate();
  lua_pushlightuserdata(L, old);
  log.Mark();
  EXPECT_EQ(LUA_BlockArg(L, 1, LUA_BK_PLAIN, 1, "g"), nullptr);
  EXPECT_TRUE(log.Contains("g: argument 1 is a block of _UD already destroyed\n")) << log.Text();
  lua_close(L);
  EXPECT_EQ(LUA_BlockTake(now, LUA_BlockMask(LUA_BK_MATRIX), 64, &ref), LUA_BF_TAKEN);
  EXPECT_EQ(ref.get(), second);
  ref.Reset();
  LUA_BlockDrop(second);
  EXPECT_EQ(LUA_BlockFind(now, nullptr, nullptr), nullptr);
}

}  // namespace
