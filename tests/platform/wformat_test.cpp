/*
 * Exercises WFormat and WFormatString, a printf for UTF-16 that follows the Windows wide rules. %s
 * and %c take wide text while %S, %hs, %C and %hc take narrow text; l is 32 bits; I64 and ll are
 * 64. WFormat writes into a fixed buffer that always ends in a terminator and returns -1 when the
 * text had to be cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/wformat.h"

namespace {

// Converts to UTF-8 so that failures print readably and compare with narrow literals.
std::string N(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

TEST(WFormat, StringsFollowTheWindowsWideRule) {
  EXPECT_EQ(N(WFormatString(u"[%s]", u"wide")), "[wide]");
  EXPECT_EQ(N(WFormatString(u"[%S]", "narrow")), "[narrow]");
  EXPECT_EQ(N(WFormatString(u"[%hs]", "narrow")), "[narrow]");
  EXPECT_EQ(N(WFormatString(u"[%ls|%ws]", u"a", u"b")), "[a|b]");
  // Narrow text for %S is read as UTF-8, so ż comes out unchanged after the round trip.
  EXPECT_EQ(N(WFormatString(u"[%S]", "\xC5\xBC")), "[\xC5\xBC]");
  // A null wide string prints as "(null)".
  EXPECT_EQ(N(WFormatString(u"[%s]", static_cast<const WCHAR*>(nullptr))), "[(null)]");
  EXPECT_EQ(N(WFormatString(u"[%c%C%hc]", u'ż', 'a', 'b')), "[\xC5\xBC" "ab]");
}

TEST(WFormat, NumbersFlagsWidthPrecision) {
  struct Case {
    std::u16string got;
    const char* expect;
  } cases[] = {
      {WFormatString(u"%d %i %u", -5, 7, 4000000000u), "-5 7 4000000000"},
      {WFormatString(u"%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff"},
      {WFormatString(u"[%5d|%-5d|%05d|%+d]", 42, 42, 42, 42), "[   42|42   |00042|+42]"},
      {WFormatString(u"[%*d|%-*d]", 4, 1, 3, 2), "[   1|2  ]"},
      {WFormatString(u"%.2f %e %g", 3.14159, 1000.0, 0.5), "3.14 1.000000e+03 0.5"},
      {WFormatString(u"%I64d %lld %I64u", (long long)-1 << 40, 123456789012LL, 18446744073709551615ULL),
       "-1099511627776 123456789012 18446744073709551615"},
      {WFormatString(u"%ld %lu %hd", 12, 4294967295u, 70000), "12 4294967295 4464"},  // l is 32 bits
      {WFormatString(u"[%8.3s|%-6s|%.*s]", u"abcdef", u"ab", 2, u"xyz"), "[     abc|ab    |xy]"},
      {WFormatString(u"100%% %zu", size_t(9)), "100% 9"},
      {WFormatString(u"%q stays"), "%q stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(N(c.got), c.expect);
}

TEST(WFormat, BufferIsAlwaysTerminatedAndCutIsReported) {
  WCHAR buf[6];
  // Six slots hold five characters and a terminator. A result that fits returns its length, so
  // five characters still return 5.
  EXPECT_EQ(WFormat(buf, 6, u"%s", u"abc"), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(WFormat(buf, 6, u"%s", u"abcde"), 5);
  EXPECT_EQ(WFormat(buf, 6, u"%s", u"abcdef"), -1);  // no room for the terminator: cut
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(WFormat(buf, 6, u"%d-%s", 1234, u"more"), -1);
  // The cut still leaves the first five characters and a terminator, "1234-".
  EXPECT_EQ(std::u16string(buf), u"1234-");
  EXPECT_EQ(WFormat(buf, 6, u""), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST(WFormat, PointerAndIgnoredStore) {
  int where = 0;
  EXPECT_EQ(N(WFormatString(u"%p", static_cast<void*>(nullptr))).empty(), false);
  // %n writes nothing and prints nothing, so where stays 0.
  EXPECT_EQ(N(WFormatString(u"a%nb", &where)), "ab");
  EXPECT_EQ(where, 0);
}

}  // namespace
