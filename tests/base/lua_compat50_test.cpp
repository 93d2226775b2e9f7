// Lua 5.0's table sizes and string.gsub as scripts written for 5.0 count on them. Each expected
// value is what Lua 5.0 gives for the chunk (5.1's own functions give another answer for most).
#include <cmath>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstddef>
#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "support/log_capture.h"
#include "support/lua_eval.h"
#include "app/script/lua_modules.h"

namespace {

// Each test opens one state with the table and string compatibility modules and closes all states
// afterwards. Every case of a test runs on that same L, so a global one chunk sets is still there
// for the next chunk.
class Lua50 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ASSERT stops the test here if the state cannot be opened, so L is never read when
    // nothing was opened; the new state is the current one, so CurrentLuaState returns it.
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
    // A new state has no string library (the host tests expect string == nil), so the table cases
    // depend on the module opened here and the gsub cases on the next one.
    OpenLuaModule(L, "table_lua");
    OpenLuaModule(L, "string_lua");
  }
  // Closes every open state, not only L, so the next test does not start with an open state.
  void TearDown() override { CloseAllLuaStates(); }

  struct Case {
    const char* chunk;
    // Compared as exact text, so an error case must match the whole message, including the chunk
    // name.
    const char* result;  // the chunk's one result as text, or "error: ..."
  };
  // Taking the array by reference with N deduced lets each test pass its case table without a
  // count.
  template <size_t N>
  void Expect(const Case (&cases)[N]) {
    // The chunk is streamed with a failure so the failing case can be told apart from the others.
    for (const Case& c : cases) EXPECT_EQ(testsupport::LuaOne(L, c.chunk), c.result) << c.chunk;
  }

  testsupport::LogCapture log;
  lua_State* L = nullptr;
};

// {n = 2, 1, 2, 3} gives 2 because a usable n wins over the elements. 2.7 is cut to 2. A negative,
// non-numeric or NaN n falls back to counting up to the first nil. An n of 1e300 is expected to
// give 2147483646.
TEST_F(Lua50, GetnCountsToTheFirstNilUnlessASizeIsKept) {
  const Case cases[] = {
      {"return table.getn({1, nil, 3})", "1"},
      {"return table.getn({1, 2, 3})", "3"},
      {"return table.getn({})", "0"},
      {"return table.getn({n = 2, 1, 2, 3})", "2"},
      {"return table.getn({n = 2.7})", "2"},
      {"return table.getn({n = '4'})", "4"},          // a numeric string is a size, as 5.0 read it
      {"return table.getn({n = -1, 7, 8})", "2"},     // a negative n is no size: counted
      {"return table.getn({n = 'x', 7})", "1"},
      {"return table.getn({n = 0/0, 7})", "1"},
      {"return table.getn({n = 1e300})", "2147483646"},
  };
  Expect(cases);
}

// setn on a table without n keeps the size away from the table's keys, so pairs counts 0 keys
// while getn says 4. When n exists it is written instead. The kept size belongs to one table only:
// b stays 0.
TEST_F(Lua50, SetnKeepsTheSizeOutsideATableWithoutN) {
  const Case cases[] = {
      {"local t = {} table.setn(t, 4) local keys = 0 for k in pairs(t) do keys = keys + 1 end "
       "return table.getn(t) .. ',' .. keys",
       "4,0"},
      {"local t = {n = 1} table.setn(t, 3) return t.n", "3"},
      {"local t = {1, 2, 3} table.setn(t, 1) return table.getn(t)", "1"},
      {"local t = {7, 8} table.setn(t, -1) return table.getn(t)", "2"},
      {"return select('#', table.setn({}, 1))", "0"},  // 5.0's setn returns nothing
      // The size outside the table wins over its elements until it is set again.
      {"local t = {} table.insert(t, 1) t[2] = 2 return table.getn(t)", "1"},
      {"local a, b = {}, {} table.setn(a, 5) return table.getn(b)", "0"},
  };
  // In the insert case, insert sets the size to 1, and the hand-written t[2] is not counted until
  // the size is set again.
  Expect(cases);
}

// unpack follows the size rather than the elements. {n = 3} yields three nils, and the arg table
// of f(1, nil, nil) keeps all three values. {1, nil, 3} has no size and stops at the first nil,
// giving one value.
TEST_F(Lua50, UnpackUsesTheSize) {
  const Case cases[] = {
      {"return select('#', unpack({n = 3}))", "3"},
      {"local function f(...) return select('#', unpack(arg)) end return f(1, nil, nil)", "3"},
      {"local function f(...) local a, b, c = unpack(arg) return tostring(b) .. c end return f(1, nil, 'z')", "nilz"},
      {"return select('#', unpack({1, nil, 3}))", "1"},
      {"return table.concat({unpack({'a', 'b', 'c'}, 2)})", "bc"},
      {"return table.concat({unpack({'a', 'b', 'c'}, 1, 2)})", "ab"},
      {"return select('#', unpack({}))", "0"},
  };
  Expect(cases);
}

// {1, nil, 3} counts 1, so insert puts 'x' at 2 and the size becomes 2. Inserting at 4 into {'a'}
// makes the size 4 and leaves t[3] nil. remove on {'a', nil, 'c'} takes 'a', leaves t[3] alone and
// ends with size 0.
TEST_F(Lua50, InsertAndRemoveKeepTheSize) {
  const Case cases[] = {
      {"local t = {n = 0} table.insert(t, 'a') table.insert(t, 'b') return t.n .. t[1] .. t[2]", "2ab"},
      {"local t = {1, nil, 3} table.insert(t, 'x') return tostring(t[2]) .. ',' .. table.getn(t)", "x,2"},
      {"local t = {n = 2, 'a', 'b'} table.insert(t, 1, 'z') return table.concat(t, ',') .. ';' .. t.n", "z,a,b;3"},
      {"local t = {'a'} table.insert(t, 4, 'd') return table.getn(t) .. tostring(t[3]) .. t[4]", "4nild"},
      {"local t = {n = 3, 'a', 'b', 'c'} local r = table.remove(t) return r .. t.n .. tostring(t[3])", "c2nil"},
      {"local t = {'a', nil, 'c'} local r = table.remove(t) return r .. ',' .. tostring(t[3]) .. ',' .. table.getn(t)",
       "a,c,0"},
      {"local t = {n = 3, 'a', 'b', 'c'} local r = table.remove(t, 1) return r .. t[1] .. t[2] .. tostring(t[3]) .. t.n",
       "abcnil2"},
      {"return select('#', table.remove({}))", "0"},
      {"return select('#', table.remove({n = 0, 'kept'}))", "0"},
      // Below the first position nothing is moved (5.0 would walk down the whole int range).
      {"return tostring(pcall(table.insert, {}, 0, 'x'))", "false"},
      {"return tostring(pcall(table.remove, {1, 2}, -5))", "false"},
      {"return tostring(pcall(table.insert, {}))", "false"},
  };
  Expect(cases);
}

// The size bounds everything here. Sort with n = 3 orders 5, 2, 4 and leaves the fourth element 1
// in place. concat of {n = 2, 'a'} reaches a nil at 2 and raises. foreachi over {n = 3} calls the
// function three times even though every value is nil.
TEST_F(Lua50, ConcatForeachiAndSortUseTheSize) {
  const Case cases[] = {
      {"return table.concat({n = 2, 'a', 'b', 'c'}, '-')", "a-b"},
      {"return table.concat({'a', nil, 'c'})", "a"},
      {"return table.concat({'a', 'b', 'c'}, '', 2, 0)", "bc"},  // 0 stands for the size
      {"return table.concat({'a', 'b', 'c'}, '+', 2, 3)", "b+c"},
      {"return table.concat({n = 2, 'a'})", "error: [string \"return table.concat({n = 2, 'a'})\"]:1: bad argument #1 to 'concat' (table contains non-strings)"},
      {"local s = '' table.foreachi({n = 2, 'a', 'b', 'c'}, function(i, v) s = s .. i .. v end) return s", "1a2b"},
      {"local c = 0 table.foreachi({n = 3}, function(i, v) c = c + 1 end) return c", "3"},
      {"local c = 0 table.foreachi({1, nil, 3}, function(i, v) c = c + 1 end) return c", "1"},
      {"return table.foreachi({'a', 'b'}, function(i, v) if i == 2 then return v end end)", "b"},
      {"local t = {n = 3, 5, 2, 4, 1} table.sort(t) return table.concat({t[1], t[2], t[3], t[4]}, ',')", "2,4,5,1"},
      {"local t = {3, 1, 2, nil, 0} table.sort(t, function(a, b) return a > b end) return t[1] .. t[2] .. t[3] .. t[5]",
       "3210"},
      {"local t = {} for i = 1, 200 do t[i] = (i * 37) % 101 end table.sort(t) "
       "for i = 2, 200 do if t[i - 1] > t[i] then return 'unsorted' end end return 'sorted'",
       "sorted"},
      {"local t = {'b', 'c', 'a'} table.sort(t) return table.concat(t)", "abc"},
      {"return tostring(pcall(table.sort, {n = 2, 1}))", "false"},  // compares a nil
  };
  Expect(cases);
}

// A replacement function that gives nil, false, a table or nothing deletes the match, while a
// number becomes its text. Deleted matches still count: 'aaa' reports 3, and a limit of 2 deletes
// two of the three a's.
TEST_F(Lua50, GsubDeletesAMatchWhoseFunctionGivesNoString) {
  const Case cases[] = {
      {"return (string.gsub('a1b2', '%d', function(d) if d == '1' then return nil end return 'X' end))", "abX"},
      {"return (string.gsub('abc', 'b', function() return false end))", "ac"},
      {"return (string.gsub('abc', 'b', function() return {} end))", "ac"},
      {"return (string.gsub('abc', 'b', function() end))", "ac"},
      {"return (string.gsub('a', 'a', function() return 7 end))", "7"},
      {"return (string.gsub('hello world', '(o)', function(o) return '[' .. o .. ']' end))", "hell[o] w[o]rld"},
      {"return select(2, string.gsub('aaa', 'a', function() end))", "3"},
      {"return (string.gsub('aaa', 'a', function() end, 2))", "a"},
      {"return (('xyz'):gsub('y', function() end))", "xz"},
      {"return (string.gsub('abc', 'b', '%0%0'))", "abbc"},  // string replacements as before
      {"return (string.gsub('abc', '%w', {a = 1, b = true}))", "error: invalid replacement value (a boolean)"},
  };
  Expect(cases);
}

}  // namespace

// The edges of what a script number may be as an int: the largest and smallest int and their
// fractions fit, the next whole numbers out and NaN do not.
TEST(LuaNumbers, FitsAnIntUpToTheEdgesAndNoFurther) {
  // -2147483648.5 fits while -2147483649.0 does not, so the cases pin the bound on both sides to
  // the next whole number out, not to any value past the int.
  const struct { double d; bool fits; } cases[] = {
      {2147483647.0, true}, {2147483647.5, true}, {2147483648.0, false},
      {-2147483648.0, true}, {-2147483648.5, true}, {-2147483649.0, false},
      {std::nan(""), false}, {0.0, true},
  };
  // The value is streamed so that a failing case names its double.
  for (const auto& c : cases) EXPECT_EQ(LUA_NumberFitsInt(c.d), c.fits) << c.d;
}
