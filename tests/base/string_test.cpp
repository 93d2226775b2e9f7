/*
 * Tests TCString, which holds 8-bit text, and TCStringW, which holds UTF-16, including conversion
 * between the two forms. Their text lives in blocks from the MemString pool, whose LiveCount and
 * LiveSize show when a block is taken or given back. Any empty source leaves a string with no
 * block, and c_str still returns an empty string. The tables fix the rules for comparison, which
 * folds only ASCII letters, and for bounded search.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/T_memalloc.h"
#include "base/T_string.h"

namespace {

// None of the six empty sources allocates: null pointers, empty text and a zero length all leave
// the live count unchanged. Compare treats an empty argument as equal, whatever the left side
// holds.
TEST(TCString, EmptySourcesHoldNoBlock) {
  const int before = MemString().LiveCount();
  TCString a;
  TCString b("");
  TCString c(static_cast<const char*>(nullptr));
  TCString d("abc", 0);
  TCString e(static_cast<const WCHAR*>(nullptr));
  TCString f(u"");
  for (const TCString* s : {&a, &b, &c, &d, &e, &f}) {
    EXPECT_EQ(s->Ptr(), nullptr);
    EXPECT_EQ(s->Length(), 0);
    EXPECT_STREQ(s->c_str(), "");
    EXPECT_EQ(TCString("anything").Compare(*s), 0);
  }
  EXPECT_EQ(MemString().LiveCount(), before);
}

TEST(TCString, SetCopiesAndEmptySetSucceedsWithoutBlock) {
  TCString s;
  EXPECT_TRUE(s.Set("hello"));
  EXPECT_STREQ(s.c_str(), "hello");
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(MemString().LiveSize(s.Ptr()), 7);  // 6 bytes -> class 7
  // Setting empty or null text drops the block and still reports success.
  EXPECT_TRUE(s.Set(""));
  EXPECT_EQ(s.Ptr(), nullptr);
  EXPECT_TRUE(s.Set(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(TCString, SetFromOwnTextIsSafe) {
  TCString s("abcdef");
  s.Set(s.c_str() + 2);
  EXPECT_STREQ(s.c_str(), "cdef");
  s = s;
  EXPECT_STREQ(s.c_str(), "cdef");
}

// The length limits the bytes read, and the text still stops at a zero byte, so a leading zero
// gives an empty string.
TEST(TCString, BufferConstructorTakesFirstBytes) {
  TCString s("abcdef", 3);
  EXPECT_STREQ(s.c_str(), "abc");
  TCString z("\0abc", 4);
  EXPECT_TRUE(z.IsEmpty());
}

// Letters are folded to lowercase: '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61), yet it
// orders before "a" both ways round. An empty right side compares equal, while an empty left side
// orders first.
TEST(TCString, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},   {"x", "", 0},         {"", "", 0},       {"_", "a", -1},
      {"a", "_", 1},       {"abc", "abd", -1},   {"abcd", "abc", 1}, {"Zeta", "alpha", 1},
      {"\xC3\x84", "\xC3\xA4", -1},  // bytes above 127 are not folded
      {"", "a", -1},                 // an empty left side orders first
  };
  for (const auto& c : cases) {
    int r = TCString(c.a).Compare(c.b);
    int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Comparing with a TCString must give the same sign as comparing with the plain pointer.
    EXPECT_EQ(sign, (r = TCString(c.a).Compare(TCString(c.b))) < 0 ? -1 : (r > 0 ? 1 : 0));
  }
}

// end is the last position at which a match may begin, inclusive, with -1 for the whole text: in
// "abcab" with start 1 and end 2, "ab" at 3 is not found.
TEST(TCString, FindTable) {
  struct Case {
    const char* text;
    const char* sub;
    int start;
    int end;
    int expect;
  } cases[] = {
      {"abc", "ab", 0, 0, 0},
      {"cab", "ab", 0, 0, -1},
      {"cab", "ab", 0, -1, 1},
      {"cab", "AB", 0, -1, -1},           // byte for byte, with case
      {"abcab", "ab", 1, -1, 3},
      {"abcab", "ab", 1, 2, -1},
      {"abcab", "cab", 0, 2, 2},          // a match may run past the end position
      {"abc", "bcd", 0, -1, -1},          // but not past the text
      {"abc", "a", 3, -1, -1},            // start at the length
      {"abc", "a", 2, 1, -1},             // end before start
      {"x\xE9y", "\xE9", 0, -1, 1},       // bytes above 127 match themselves
      {"abc", "", 1, -1, 1},              // an empty sub is found at the start
      {"", "a", 0, -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCString(c.text).Find(c.sub, c.start, c.end), c.expect) << c.text << " / " << c.sub;
}

TEST(TCString, AppendBuildsConcatenation) {
  TCString a("foo");
  a += TCString("bar");
  EXPECT_STREQ(a.c_str(), "foobar");
  a += TCString();
  EXPECT_STREQ(a.c_str(), "foobar");
  TCString e;
  e += TCString("x");
  EXPECT_STREQ(e.c_str(), "x");
  a += a;
  EXPECT_STREQ(a.c_str(), "foobarfoobar");
}

// Each direction converts every character; Length counts units of the stored form, so the six
// letters give 6.
TEST(TCString, WideConversionsKeepEveryCharacter) {
  TCString s(u"Zażółć \U0001F600");
  EXPECT_STREQ(s.c_str(), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xF0\x9F\x98\x80");
  TCString cut(u"Zażółć", 4);  // at most 4 characters
  EXPECT_STREQ(cut.c_str(), "Za\xC5\xBC\xC3\xB3");
  TCString half(u"a\U0001F600", 2);  // never half of a surrogate pair
  EXPECT_STREQ(half.c_str(), "a");
  TCStringW w("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  EXPECT_EQ(std::u16string(w.c_str()), u"Zażółć");
  EXPECT_EQ(w.Length(), 6);
}

// The raw-byte forms read pairs of bytes in the array's order. SetBytes returns false for a null
// source or a zero count and leaves the string empty with no block.
TEST(TCStringW, RawBytesFormAndSetBytes) {
  const char bytes[] = {'h', 0, 'i', 0, '!', 0, 'x'};
  TCStringW w(bytes, 7);  // an odd count drops the last byte
  EXPECT_EQ(std::u16string(w.c_str()), u"hi!");
  TCStringW v;
  EXPECT_TRUE(v.SetBytes(bytes, 4));
  EXPECT_EQ(std::u16string(v.c_str()), u"hi");
  EXPECT_FALSE(v.SetBytes(nullptr, 4));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_TRUE(v.SetBytes(bytes, 2));
  EXPECT_FALSE(v.SetBytes(bytes, 0));
  EXPECT_EQ(v.Ptr(), nullptr);
  EXPECT_EQ(v.c_str()[0], 0);
}

TEST(TCStringW, CompareFoldsOnlyAsciiLettersAndIgnoresEmptyArgument) {
  EXPECT_EQ(TCStringW(u"Common.MF").Compare(u"common.mf"), 0);
  EXPECT_EQ(TCStringW(u"abc").Compare(TCStringW()), 0);
  EXPECT_LT(TCStringW(u"_").Compare(u"a"), 0);
  EXPECT_NE(TCStringW(u"Ä").Compare(u"ä"), 0);
  EXPECT_LT(TCStringW().Compare(u"a"), 0);
}

TEST(TCStringW, FindAndAppend) {
  TCStringW s(u"cab");
  EXPECT_EQ(s.Find(u"ab", 0, 0), -1);
  EXPECT_EQ(s.Find(u"ab", 0, -1), 1);
  s += TCStringW(u"cab");
  EXPECT_EQ(std::u16string(s.c_str()), u"cabcab");
  EXPECT_EQ(s.Find(u"ab", 2, -1), 4);
}

// After Free, LiveSize returns -1 for the old pointer because the pool no longer counts it as
// live.
TEST(TCString, FreeReturnsBlockToPool) {
  TCString s("pooled text");
  const char* p = s.Ptr();
  ASSERT_NE(p, nullptr);
  EXPECT_GT(MemString().LiveSize(p), 0);
  s.Free();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(MemString().LiveSize(p), -1);
}

// A copy gets its own block, so changing it leaves the original as it was.
TEST(TCString, CopyAndMoveKeepTextsIndependent) {
  TCString a("one");
  TCString b(a);
  EXPECT_NE(a.Ptr(), b.Ptr());
  b = "two";
  EXPECT_STREQ(a.c_str(), "one");
  TCString c(std::move(b));
  EXPECT_STREQ(c.c_str(), "two");
  EXPECT_TRUE(b.IsEmpty());  // NOLINT: moved-from is empty by design
}

}  // namespace
