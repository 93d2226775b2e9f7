// The script-argument readers and result pushers every library shares: what each gives for every kind
// of Lua value and for the numbers at and beyond the edges of its target.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <climits>
#include <cstdint>
#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "support/log_capture.h"

namespace {

class LuaArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LUA_Open(0));
    L = CurrentLuaState();
  }
  void TearDown() override { CloseAllLuaStates(); }

  // Leaves the value of a Lua expression as the only thing on the stack ("none": an empty stack).
  void Put(const std::string& expr) {
    lua_settop(L, 0);
    if (expr == "none") return;
    ASSERT_EQ(luaL_loadstring(L, ("return " + expr).c_str()), 0) << expr;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << expr;
  }

  testsupport::LogCapture log;
  lua_State* L = nullptr;
};

TEST_F(LuaArgs, NumbersReadAsWordIntIdAndFloatAtEveryEdge) {
  const struct {
    const char* value;
    uint32_t word;
    int integer;
    uint32_t id;
  } cases[] = {
      {"0/0", 0u, 0, 0u},
      {"1/0", 0xFFFFFFFFu, INT_MAX, 0u},
      {"-1/0", 0u, INT_MIN, 0u},
      {"0", 0u, 0, 0u},
      {"-1", 0xFFFFFFFFu, -1, 0u},
      {"1.9", 1u, 1, 1u},
      {"-1.9", 0xFFFFFFFFu, -1, 0u},
      {"0.5", 0u, 0, 0u},
      {"-0.5", 0u, 0, 0u},
      {"2^31 - 1", 0x7FFFFFFFu, INT_MAX, 0x7FFFFFFFu},
      {"2^31", 0x80000000u, INT_MAX, 0x80000000u},
      {"-2^31", 0x80000000u, INT_MIN, 0u},
      {"-2^31 - 1", 0x7FFFFFFFu, INT_MIN, 0u},
      {"2^32 - 1", 0xFFFFFFFFu, INT_MAX, 0xFFFFFFFFu},
      {"4294967295.5", 0xFFFFFFFFu, INT_MAX, 0u},  // beyond the largest id
      {"2^32", 0u, INT_MAX, 0u},
      {"2^32 + 5", 5u, INT_MAX, 0u},
      {"-2^32 - 5", 0xFFFFFFFBu, INT_MIN, 0u},
      {"9.2e18", 0x9D980000u, INT_MAX, 0u},  // still inside the 64-bit integers: wraps
      {"-9.2e18", 0x62680000u, INT_MIN, 0u},
      {"2^63", 0xFFFFFFFFu, INT_MAX, 0u},  // beyond them: stops at the nearest end
      {"-2^63", 0u, INT_MIN, 0u},
      {"1e300", 0xFFFFFFFFu, INT_MAX, 0u},
      {"-1e300", 0u, INT_MIN, 0u},
      {"'12'", 12u, 12, 12u},  // texts that read as numbers
      {"' 0x10 '", 16u, 16, 16u},
      {"'1e3'", 1000u, 1000, 1000u},
      {"'-1'", 0xFFFFFFFFu, -1, 0u},
      {"'abc'", 0u, 0, 0u},  // anything else is 0
      {"'12abc'", 0u, 0, 0u},
      {"nil", 0u, 0, 0u},
      {"none", 0u, 0, 0u},
      {"{}", 0u, 0, 0u},
      {"true", 0u, 0, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Put(c.value);
    EXPECT_EQ(LUA_WordArg(L, 1), c.word);
    EXPECT_EQ(LUA_IntArg(L, 1), c.integer);
    EXPECT_EQ(LUA_IdArg(L, 1), c.id);
    EXPECT_EQ(LUA_NumberToWord(lua_tonumber(L, 1)), c.word);
    EXPECT_EQ(LUA_NumberToInt(lua_tonumber(L, 1)), c.integer);
  }
  Put("2.5");
  EXPECT_EQ(LUA_FloatArg(L, 1), 2.5f);
  Put("'x'");
  EXPECT_EQ(LUA_FloatArg(L, 1), 0.0f);
}

TEST_F(LuaArgs, TextIsAStringOrANumbersTextAndNothingElse) {
  const struct {
    const char* value;
    const char* text;  // null: none
  } cases[] = {
      {"'abc'", "abc"},  {"''", ""},      {"12", "12"},      {"1.5", "1.5"},     {"nil", nullptr},
      {"none", nullptr}, {"{}", nullptr}, {"true", nullptr}, {"print", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Put(c.value);
    const char* text = LUA_TextArg(L, 1);
    if (!c.text) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(LUA_BytesArg(L, 1), "");
      EXPECT_EQ(LUA_WideArg(L, 1), u"");
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
      EXPECT_EQ(LUA_BytesArg(L, 1), c.text);
    }
  }
  Put("'a\\0b'");  // bytes keep their zero; text and names end there
  EXPECT_EQ(LUA_BytesArg(L, 1), std::string("a\0b", 3));
  EXPECT_EQ(LUA_NameArg(L, 1, "Fn"), nullptr);
  EXPECT_TRUE(log.Contains("Fn: name with a zero byte refused: a"));
  Put("'Zażółć'");
  EXPECT_EQ(LUA_WideArg(L, 1), u"Zażółć");
}

TEST_F(LuaArgs, Utf16TextEndsAtItsFirstZeroCharacter) {
  const struct {
    std::string bytes;
    std::u16string text;
    bool cut;
  } cases[] = {
      {std::string("a\0b\0", 4), u"ab", false},
      {std::string("a\0b\0\0\0\0\0", 8), u"ab", false},  // trailing zeros only end the text
      {std::string("a\0\0\0b\0", 6), u"a", true},        // more after the zero: not all there
      {std::string("a\0b", 3), u"a", false},             // an odd last byte is no character
      {std::string(), u"", false},
  };
  for (const auto& c : cases) {
    lua_settop(L, 0);
    lua_pushlstring(L, c.bytes.data(), c.bytes.size());
    bool present = false, cut = !c.cut;
    EXPECT_EQ(LUA_Utf16Arg(L, 1, &present, &cut), c.text) << c.bytes.size();
    EXPECT_TRUE(present);
    EXPECT_EQ(cut, c.cut) << c.bytes.size();
  }
  lua_settop(L, 0);
  bool present = true;
  EXPECT_EQ(LUA_Utf16Arg(L, 1, &present), u"");
  EXPECT_FALSE(present);
}

TEST_F(LuaArgs, PushesGiveTheirCountAndNumbersForFlags) {
  lua_settop(L, 0);
  EXPECT_EQ(LUA_PushNumber(L, 2.5), 1);
  EXPECT_EQ(LUA_PushFlag(L, true), 1);
  EXPECT_EQ(LUA_PushFlag(L, false), 1);
  EXPECT_EQ(LUA_PushNarrow(L, u"Zażółć"), 1);
  EXPECT_EQ(LUA_PushNarrow(L, nullptr), 1);
  EXPECT_EQ(LUA_PushUtf16(L, u"ab"), 1);
  EXPECT_EQ(LUA_PushUtf16(L, u"abc", 1), 1);
  EXPECT_EQ(LUA_PushUtf16(L, nullptr), 1);
  ASSERT_EQ(lua_gettop(L), 8);
  EXPECT_EQ(lua_tonumber(L, 1), 2.5);
  EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER);
  EXPECT_EQ(lua_tonumber(L, 2), 1.0);
  EXPECT_EQ(lua_tonumber(L, 3), 0.0);
  EXPECT_STREQ(lua_tostring(L, 4), "Zażółć");
  EXPECT_STREQ(lua_tostring(L, 5), "");
  size_t n = 0;
  const char* bytes = lua_tolstring(L, 6, &n);
  EXPECT_EQ(std::string(bytes, n), std::string("a\0b\0", 4));
  bytes = lua_tolstring(L, 7, &n);
  EXPECT_EQ(std::string(bytes, n), std::string("a\0", 2));
  EXPECT_EQ(lua_objlen(L, 8), 0u);
}

}  // namespace
