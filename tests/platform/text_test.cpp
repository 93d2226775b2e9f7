/*
 * Exercises the text helpers, the manual clock and the journal. UTF-8 and UTF-16 conversion must
 * round-trip, build surrogate pairs and replace bad bytes. Case folding touches ASCII letters
 * only, and SplitTokens drops empty fields. The manual clock moves only through ClockAdvance or
 * Sleep and drives QueryPerformanceCounter, and the journal records only while it is on.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/journal.h"
#include "platform/text.h"

namespace {

TEST(Text, Utf8RoundTripKeepsEveryCharacter) {
  const std::string samples[] = {"", "abc", "Zażółć gęślą jaźń", "\xF0\x9F\x98\x80 emoji", "tab\tline\n"};
  for (const auto& s : samples) EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16(s)), s);
}

TEST(Text, Utf8ToUtf16MakesSurrogatePairs) {
  // U+1F600 lies above the BMP, so it becomes the surrogate pair D83D DE00.
  std::u16string w = plat::Utf8ToUtf16("\xF0\x9F\x98\x80");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], 0xD83D);
  EXPECT_EQ(w[1], 0xDE00);
}

TEST(Text, InvalidBytesBecomeReplacementCharacters) {
  // 0xC3 starts a two-byte sequence that has nothing after it, so it becomes a single U+FFFD.
  std::u16string w = plat::Utf8ToUtf16(std::string("a\xC3", 2));
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1], 0xFFFD);
}

TEST(Text, FoldCompareFoldsOnlyAsciiLetters) {
  EXPECT_EQ(plat::FoldCompare("ABC", "abc"), 0);
  // '_' is 0x5F and sorts before 'a' (0x61), so upper-case letters are folded down to lower case
  // rather than up.
  EXPECT_LT(plat::FoldCompare("_", "a"), 0);
  // Ä and ä differ only outside ASCII, so they do not fold to equal.
  EXPECT_NE(plat::FoldCompare("\xC3\x84", "\xC3\xA4"), 0);
  EXPECT_EQ(plat::WFoldCompare(u"Common.MF", u"common.mf"), 0);
  EXPECT_EQ(plat::WFoldCompareN(u"abcX", u"ABCy", 3), 0);
}

TEST(Text, SplitTokensAtRunsOfDelimiters) {
  using V = std::vector<std::string>;
  EXPECT_EQ(plat::SplitTokens("", " ,"), V{});
  EXPECT_EQ(plat::SplitTokens(" ,, ", " ,"), V{});
  EXPECT_EQ(plat::SplitTokens(",a,,b c,", " ,"), (V{"a", "b", "c"}));
  // The delimiter set may hold a NUL byte, so both string_views are given explicit lengths.
  EXPECT_EQ(plat::SplitTokens(std::string_view("a\0b", 3), std::string_view(" \0", 2)), (V{"a", "b"}));
}

TEST(Clock, ManualClockMovesOnlyWhenAskedAndSleepAdvancesIt) {
  plat::ClockSetManual(true, 5.0);
  EXPECT_DOUBLE_EQ(plat::ClockNow(), 5.0);
  // In manual mode Sleep advances the clock by its milliseconds instead of waiting: 100 ms takes
  // 5.0 to 5.1.
  Sleep(100);
  EXPECT_NEAR(plat::ClockNow(), 5.1, 1e-9);
  plat::ClockAdvance(0.25);
  EXPECT_NEAR(plat::ClockNow(), 5.35, 1e-9);
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  // The counter divided by the frequency gives the same seconds as ClockNow.
  EXPECT_NEAR(double(c.QuadPart) / double(f.QuadPart), 5.35, 1e-6);
}

TEST(Journal, RecordsOnlyWhenOn) {
  // The journal is off here, so this entry must not be kept.
  plat::Journal("before %d", 1);
  plat::JournalEnable(true);
  plat::Journal("a:%s", "x");
  Sleep(7);
  auto e = plat::JournalEntries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], "a:x");
  // Sleep writes its own entry once the journal is on.
  EXPECT_EQ(e[1], "sys:Sleep 7");
}

}  // namespace
