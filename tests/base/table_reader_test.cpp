/*
 * Tests LUA_CTableReader against values that a Lua chunk leaves on a fresh state's stack. The
 * fixture runs a chunk so that its return values fill slots 1..top, and each test calls Init over
 * a slot range. Begin then enters the argument table. NextKey, Enter, End and Skip move through
 * its levels, and the Pop and Read helpers consume the value waiting at the current key. Nearly
 * every test ends by checking that the stack top is back at top, so no path through the reader may
 * leave slots behind or take the caller's slots.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/LUA_tablereader.h"

namespace {

class TableReader : public ::testing::Test {
 protected:
  // A new state for each test keeps stack contents and globals from passing between tests.
  void SetUp() override { L = luaL_newstate(); }
  void TearDown() override { lua_close(L); }

  // Pushes the values a chunk returns (the arguments a script function would get).
  int Args(const char* chunk) {
    // The stack is cleared first so returned values start at index 1, and the returned top is
    // their count; for example "return 'first', {...}" gives 2.
    lua_settop(L, 0);
    // On failure luaL_dostring leaves the error message on top, so streaming it makes a broken
    // chunk readable in the test output.
    EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    return lua_gettop(L);
  }

  lua_State* L = nullptr;
};

// Begin with no table at the slot gives 1, NIL status and depth 0 for each case. This includes
// "return", which gives top 0, so Init covers the empty range 1..0.
TEST_F(TableReader, NothingToEnterGivesNilStatusAndNoKeys) {
  const char* chunks[] = {"return", "return nil", "return 5", "return 'text'"};
  for (const char* chunk : chunks) {
    int top = Args(chunk);
    LUA_CTableReader r;
    r.Init(L, 1, top);
    EXPECT_EQ(r.Begin(), 1) << chunk;
    EXPECT_EQ(r.Status(), LUA_TR_NIL) << chunk;
    EXPECT_EQ(r.Depth(), 0) << chunk;
    EXPECT_EQ(r.NextKey(0), 0) << chunk;
    EXPECT_EQ(lua_gettop(L), top) << chunk;
  }
}

// With stop 0, the end of a nested table is not reported: the walk climbs back to the parent and
// goes on. The map below also shows that the integer key 7 is reported under the name "__idx".
TEST_F(TableReader, WalkWithoutStopGoesDepthFirstAndClimbsBack) {
  // Init starts at slot 2, so the string in slot 1 is outside the range the reader walks.
  int top = Args("return 'first', {fx = 1.5, [7] = 2, sub = {x = 3, y = 4}, music = 5}");
  LUA_CTableReader r;
  r.Init(L, 2, top);
  ASSERT_EQ(r.Begin(), 0);
  std::vector<std::pair<std::string, double>> seen;
  while (r.NextKey(0)) {
    std::string key = r.Key();
    if (r.ValueType() == LUA_TTABLE) {
      // -1 marks an entry whose value was a table, so the map comparison also checks that "sub"
      // was seen as one.
      seen.push_back({key, -1});
      r.Enter();
    } else {
      // Popping the value consumes it, which lets the next NextKey step on to the following key.
      seen.push_back({key, r.PopNumber()});
    }
  }
  // Depth 0 and an unchanged top show that every level entered was left again by climbing.
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(r.Depth(), 0);
  EXPECT_EQ(r.NextKey(0), 0);  // the walk stays finished
  // Hash order is Lua's own; what matters is the set and that the nested keys follow "sub".
  std::map<std::string, double> byKey;
  for (auto& [k, v] : seen) byKey[k] = v;
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(byKey, (std::map<std::string, double>{
                       {"fx", 1.5}, {"__idx", 2}, {"sub", -1}, {"x", 3}, {"y", 4}, {"music", 5}}));
  size_t sub = 0;
  while (seen[sub].first != "sub") ++sub;
  // This guarantees that seen[sub + 2] exists before it is indexed.
  ASSERT_LE(sub + 2, seen.size() - 1);
  std::vector<std::string> nested{seen[sub + 1].first, seen[sub + 2].first};
  // The inner keys come in Lua's hash order, so they are sorted before comparing.
  std::sort(nested.begin(), nested.end());
  EXPECT_EQ(nested, (std::vector<std::string>{"x", "y"}));
}

// With stop 1, the end of an entered table is reported as -1 with the key "!endtable" and END
// status instead of climbing back.
TEST_F(TableReader, StopAtNestedEndGivesTheEndMarker) {
  int top = Args("return {sub = {x = 3}}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  ASSERT_EQ(r.NextKey(1), 1);
  EXPECT_STREQ(r.Key(), "sub");
  r.Enter();
  ASSERT_EQ(r.NextKey(1), 1);
  EXPECT_STREQ(r.Key(), "x");
  EXPECT_EQ(r.PopNumber(), 3);
  EXPECT_EQ(r.NextKey(1), -1);
  EXPECT_STREQ(r.Key(), "!endtable");
  EXPECT_EQ(r.Status(), LUA_TR_END);
  EXPECT_EQ(r.NextResult(), -1);
  EXPECT_EQ(r.NextKey(1), -1);  // an ended table is not stepped again
  // End(false) leaves the nested level, bringing depth back to 1 and status back to OK.
  r.End(false);
  EXPECT_EQ(r.Depth(), 1);
  EXPECT_EQ(r.Status(), LUA_TR_OK);
  EXPECT_EQ(r.NextKey(1), -1);  // the argument table has nothing more
  r.Skip();                     // leaves the ended level
  EXPECT_EQ(r.Depth(), 0);
  EXPECT_EQ(lua_gettop(L), top);
}

// Array entries come in index order. '12' converts to 12, 'abc' to 0, a table gives no string and
// length 0, and the numbers 7 and 2.5 read as strings give "7" and "2.5".
TEST_F(TableReader, PopReadersConvertAsLuaDoes) {
  int top = Args("return {'12', 'abc', {}, 7, 2.5}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  ASSERT_EQ(r.NextKey(0), 1);
  EXPECT_EQ(r.PopNumber(), 12);
  ASSERT_EQ(r.NextKey(0), 1);
  EXPECT_EQ(r.PopNumber(), 0);
  ASSERT_EQ(r.NextKey(0), 1);
  // n starts at 99 so the test can see that PopStringLen writes 0 for a value that is not a
  // string.
  size_t n = 99;
  EXPECT_EQ(r.PopStringLen(&n), nullptr);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(r.NextKey(0), 1);
  const char* seven = r.PopString();
  ASSERT_EQ(r.NextKey(0), 1);
  const char* half = r.PopStringLen(&n);
  EXPECT_EQ(n, 3u);
  // Texts made from numbers outlive their stack slots.
  lua_gc(L, LUA_GCCOLLECT, 0);
  // Allocating and dropping 100 strings, then collecting again, gives freed memory a chance to be
  // reused. The pointers still reading their texts shows they are held apart from the popped
  // slots.
  for (int i = 0; i < 100; ++i) lua_pushfstring(L, "garbage %d", i);
  lua_pop(L, 100);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_STREQ(seven, "7");
  EXPECT_STREQ(half, "2.5");
  // Text() hands back the same pointer as the last string read, not a new copy.
  EXPECT_EQ(r.Text(), half);
  EXPECT_EQ(r.NextKey(0), 0);
  EXPECT_EQ(lua_gettop(L), top);
}

// The table is built with the C API because a chunk cannot write a light userdata value. Init(L,
// 1, 1) then covers the single slot.
TEST_F(TableReader, StringValuesAndUserData) {
  // Being static gives the object a fixed address for the pointer comparison.
  static int object = 0;
  lua_settop(L, 0);
  lua_newtable(L);
  lua_pushstring(L, "name");
  lua_pushstring(L, "hello");
  lua_settable(L, -3);
  lua_pushstring(L, "ptr");
  lua_pushlightuserdata(L, &object);
  lua_settable(L, -3);
  LUA_CTableReader r;
  r.Init(L, 1, 1);
  ASSERT_EQ(r.Begin(), 0);
  int found = 0;
  // Hash order is unknown, so the branch goes by key rather than by position.
  while (r.NextKey(0)) {
    if (std::string(r.Key()) == "name") {
      EXPECT_STREQ(r.PopString(), "hello");
      ++found;
    } else {
      EXPECT_EQ(r.PopUserData(), &object);
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(lua_gettop(L), 1);
}

// Skip drops the whole value under "a", including the deeper {3}, and the walk resumes at the next
// key of the same level.
TEST_F(TableReader, SkipPassesOverAWholeNestedTable) {
  int top = Args("return {a = {1, 2, {3}}, b = 2}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  std::vector<std::string> keys;
  while (r.NextKey(0)) {
    keys.push_back(r.Key());
    if (keys.back() == "a") {
      r.Skip();
    } else {
      EXPECT_EQ(r.PopNumber(), 2);
    }
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lua_gettop(L), top);
}

// count chooses ReadVec3 when 3 and ReadVec4 otherwise; expected holds exactly count floats.
struct VecCase {
  const char* table;
  int count;
  std::vector<float> expected;
};

// The vector readers run straight after Init, with no Begin. A short table repeats its last number
// ({1, 2} read as four gives 1, 2, 2, 2), extra numbers are dropped, and a non-table gives zeros.
TEST_F(TableReader, VectorReadsRepeatTheLastNumberOfAShortTable) {
  const VecCase cases[] = {
      {"{1, 2, 3}", 3, {1, 2, 3}},    {"{1, 2}", 3, {1, 2, 2}},        {"{4}", 3, {4, 4, 4}},
      {"{1, 2, 3, 9}", 3, {1, 2, 3}}, {"{1, 2}", 4, {1, 2, 2, 2}},     {"{1, 2, 3, 4}", 4, {1, 2, 3, 4}},
      {"7", 3, {0, 0, 0}},            {"nil", 4, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    int top = Args((std::string("return ") + c.table).c_str());
    LUA_CTableReader r;
    r.Init(L, 1, top);
    const float* v = c.count == 3 ? r.ReadVec3() : r.ReadVec4();
    EXPECT_EQ(std::vector<float>(v, v + c.count), c.expected) << c.table;
    EXPECT_EQ(lua_gettop(L), top) << c.table;
  }
}

// After Begin, each ReadVec3 takes the next entry of the argument table, so three calls consume
// {1, 2, 3}, then {4, 5} (read as 4, 5, 5), then 'x'.
TEST_F(TableReader, ArrayOfVectorsIsReadOneEntryAtATime) {
  int top = Args("return {{1, 2, 3}, {4, 5}, 'x'}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  const float* v = r.ReadVec3();
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
  v = r.ReadVec3();
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{4, 5, 5}));
  v = r.ReadVec3();  // not a table: nothing read, the entry waits for Skip
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0, 0, 0}));
  r.Skip();
  // Once the entries are used up, Begin reports 1 with END status, and calling it again does not
  // step further.
  EXPECT_EQ(r.Begin(), 1);  // exhausted
  EXPECT_EQ(r.Status(), LUA_TR_END);
  EXPECT_EQ(r.Begin(), 1);  // and never stepped again
  r.End(false);
  EXPECT_EQ(r.Depth(), 0);
  EXPECT_EQ(lua_gettop(L), top);
}

// ReadRange copies a single number into both outputs, takes the first two of a longer table and
// ignores the rest.
TEST_F(TableReader, FloatsRangesAndPairsOfArrays) {
  struct Case {
    const char* table;
    std::vector<float> first;
    std::vector<float> second;
  } ranges[] = {
      {"{5}", {5}, {5}},
      {"{5, 6}", {5}, {6}},
      {"{5, 6, 7}", {5}, {6}},
  };
  for (const auto& c : ranges) {
    int top = Args((std::string("return {r = ") + c.table + "}").c_str());
    LUA_CTableReader r;
    r.Init(L, 1, top);
    ASSERT_EQ(r.Begin(), 0);
    ASSERT_EQ(r.NextKey(0), 1);
    // -1 shows whether ReadRange wrote both outputs.
    float a = -1, b = -1;
    EXPECT_TRUE(r.ReadRange(&a, &b));
    EXPECT_EQ(a, c.first[0]) << c.table;
    EXPECT_EQ(b, c.second[0]) << c.table;
    EXPECT_EQ(r.NextKey(0), 0);
    EXPECT_EQ(lua_gettop(L), top);
  }

  int top = Args("return {1, 2}");
  LUA_CTableReader f;
  f.Init(L, 1, top);
  // The -1 entries show that ReadFloats writes only as many floats as the table has; here it
  // returns 0 and fills two.
  float out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(f.ReadFloats(4, out), 0);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, -1, -1}));
  EXPECT_EQ(lua_gettop(L), top);
  // Args clears the stack, so the same reader is pointed at the new slot with Init again; a
  // non-table then makes ReadFloats return 1.
  top = Args("return 3");
  f.Init(L, 1, top);
  EXPECT_EQ(f.ReadFloats(4, out), 1);

  // With one inner array, ReadFloatArrays fills both outputs from it; with two, the first array
  // goes to a and the second to b.
  const struct {
    const char* table;
    std::vector<float> first;
    std::vector<float> second;
  } pairs[] = {
      {"{{1, 2}}", {1, 2}, {1, 2}},
      {"{{1, 2}, {3, 4}}", {1, 2}, {3, 4}},
  };
  for (const auto& c : pairs) {
    top = Args((std::string("return {p = ") + c.table + "}").c_str());
    LUA_CTableReader r;
    r.Init(L, 1, top);
    ASSERT_EQ(r.Begin(), 0);
    ASSERT_EQ(r.NextKey(0), 1);
    float a[2] = {}, b[2] = {};
    EXPECT_TRUE(r.ReadFloatArrays(2, a, b));
    EXPECT_EQ(std::vector<float>(a, a + 2), c.first) << c.table;
    EXPECT_EQ(std::vector<float>(b, b + 2), c.second) << c.table;
    EXPECT_EQ(r.NextKey(0), 0);
    EXPECT_EQ(lua_gettop(L), top);
  }
}

// The second read, of {7}, gives 7, 2, 3. Only the first component is written, and the other two
// keep the first read's values in the buffer, which persists across Init.
TEST_F(TableReader, EnteredVectorsKeepEarlierComponentsOfAShortTable) {
  int top = Args("return {pos = {1, 2, 3}}, {col = {7}}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  ASSERT_EQ(r.NextKey(0), 1);
  r.Enter();
  const float* v = r.ReadVec3Entered();
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
  // The entered level is left after the read, and the argument table has nothing more, so NextKey
  // gives 0.
  EXPECT_EQ(r.NextKey(0), 0);
  r.Init(L, 2, top);
  ASSERT_EQ(r.Begin(), 0);
  ASSERT_EQ(r.NextKey(0), 1);
  r.Enter();
  v = r.ReadVec3Entered();
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{7, 2, 3}));
  EXPECT_EQ(r.NextKey(0), 0);
  EXPECT_EQ(lua_gettop(L), top);
}

// Past the last entry, NextNumber returns the last number again with END status and takes no step,
// however often it is called.
TEST_F(TableReader, NextNumberPastTheEndTakesNoStep) {
  int top = Args("return {8}");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  ASSERT_EQ(r.Begin(), 0);
  EXPECT_EQ(r.NextNumber(), 8);
  EXPECT_EQ(r.Status(), LUA_TR_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.NextNumber(), 8);
    EXPECT_EQ(r.Status(), LUA_TR_END);
  }
  // Nothing is waiting at a key, so PopNumber gives 0 and pops nothing.
  EXPECT_EQ(r.PopNumber(), 0);  // nothing waits to be popped
  r.End(false);
  EXPECT_EQ(lua_gettop(L), top);
}

// Calls out of order must keep the stack top, and slot 2's "keep", unchanged. End with nothing
// entered sets UNDERFLOW and leaves depth at 0.
TEST_F(TableReader, MisuseNeverLeavesTheCallersSlots) {
  int top = Args("return {1, {2}}, 'keep'");
  LUA_CTableReader r;
  r.Init(L, 1, top);
  r.End(false);  // nothing entered
  EXPECT_EQ(r.Status(), LUA_TR_UNDERFLOW);
  EXPECT_EQ(r.Depth(), 0);
  EXPECT_EQ(lua_gettop(L), top);
  ASSERT_EQ(r.Begin(), 0);
  EXPECT_EQ(r.NextKey(0), 1);
  r.Enter();  // the value is a number: entered without checks, it reads as empty
  EXPECT_EQ(r.NextKey(1), -1);
  r.End(true);
  r.Enter();  // no value waits: still nothing to read
  EXPECT_EQ(r.NextNumber(), 0);
  r.End(false);
  // The number entry was consumed by entering it, so the walk moves on to {2}.
  EXPECT_EQ(r.NextKey(0), 1);  // the walk goes on with the second entry
  EXPECT_EQ(r.ValueType(), LUA_TTABLE);
  r.End(false);
  r.End(false);
  EXPECT_EQ(r.Status(), LUA_TR_UNDERFLOW);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_STREQ(lua_tostring(L, 2), "keep");
}

TEST_F(TableReader, DeeplyNestedTablesAreWalkedWithoutOverflow) {
  for (int depth : {100, 6000}) {
    // Wrapping {v = 1} depth times and entering the outermost table through Begin leaves depth
    // tables to enter; for depth 100, that is 99 wrappers plus the innermost table.
    int top = Args(("local t = {v = 1} for i = 1, " + std::to_string(depth) + " do t = {t} end return t").c_str());
    LUA_CTableReader r;
    r.Init(L, 1, top);
    ASSERT_EQ(r.Begin(), 0);
    int entered = 0, numbers = 0;
    while (r.NextKey(0)) {
      if (r.ValueType() == LUA_TTABLE) {
        r.Enter();
        ++entered;
      } else {
        r.PopNumber();
        ++numbers;
      }
    }
    if (depth == 100) {
      EXPECT_EQ(entered, depth);
      EXPECT_EQ(numbers, 1);
    } else {
      // Past the Lua stack's limit levels are still counted but read as empty.
      EXPECT_GT(entered, 1000);
      EXPECT_LT(entered, depth);
      EXPECT_EQ(numbers, 0);
    }
    EXPECT_EQ(lua_gettop(L), top);
  }
}

}  // namespace
