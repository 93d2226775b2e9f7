/*
 * Tests WTextFile, which opens a file by a UTF-16 name and reads it line by line into the caller's
 * buffer, bounded the way fgetws is. Each test writes raw bytes into a TempDir, opens them, and
 * reads through ReadLine until it returns false. It then checks the encoding taken from the byte
 * order mark, line-break folding, buffer bounds, end of file and error state.
 */
#include "platform/wtextfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/utf16_file.h"
#include "platform/text.h"

namespace {

using plat::WTextFile;
using testsupport::TempDir;
using testsupport::Utf16Bytes;
using testsupport::Utf16Form;

// Every line a file gives through reads of `count` characters, as UTF-8.
std::vector<std::string> Lines(WTextFile& f, int count = 512) {
  std::vector<std::string> out;
  // count includes room for the terminator that ReadLine writes, and c_str stops at that
  // terminator.
  std::u16string buf(count, u'\0');
  while (f.ReadLine(buf.data(), count)) out.push_back(plat::Utf16ToUtf8(buf.c_str()));
  return out;
}

// Writes bytes as t.txt in dir, opens the file and returns all of its lines, read count characters
// at a time.
std::vector<std::string> FileLines(const TempDir& dir, const std::string& bytes, int count = 512) {
  std::string path = dir.Write("t.txt", bytes);
  WTextFile f;
  EXPECT_TRUE(f.Open(plat::W(path).c_str()));
  return Lines(f, count);
}

TEST(WTextFile, EncodingComesFromTheMarkAndLineBreaksFold) {
  struct Case {
    const char* what;
    std::string bytes;
    WTextFile::Encoding encoding;
  } cases[] = {
      {"no mark", Utf16Bytes("ab\ncd\n"), WTextFile::Encoding::Utf16LE},
      {"LE mark, CR LF", Utf16Bytes("ab\ncd\n", Utf16Form::LEWithMark, true), WTextFile::Encoding::Utf16LE},
      {"BE mark", Utf16Bytes("ab\ncd\n", Utf16Form::BEWithMark, true), WTextFile::Encoding::Utf16BE},
      {"UTF-8 mark", "\xEF\xBB\xBF" "ab\r\ncd\n", WTextFile::Encoding::Utf8},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.Write("t.txt", c.bytes);
    WTextFile f;
    ASSERT_TRUE(f.Open(plat::W(path).c_str())) << c.what;
    EXPECT_EQ(f.GetEncoding(), c.encoding) << c.what;
    // Whatever the encoding, and with or without CR LF in the source, each line comes back ending
    // in a lone newline.
    EXPECT_EQ(Lines(f), (std::vector<std::string>{"ab\n", "cd\n"})) << c.what;
    EXPECT_TRUE(f.Eof()) << c.what;
    EXPECT_FALSE(f.Error()) << c.what;
  }
}

TEST(WTextFile, EndOfFileIsMetOnlyByTheReadThatFindsNothingAfterALineBreak) {
  TempDir dir;
  WTextFile f;
  ASSERT_TRUE(f.Open(plat::W(dir.Write("a.txt", Utf16Bytes("one\ntwo"))).c_str()));
  WCHAR buf[512];
  ASSERT_TRUE(f.ReadLine(buf, 512));
  EXPECT_EQ(std::u16string(buf), u"one\n");
  // After a line that ends in a break the end is not yet met; only the read that finds nothing
  // more sets Eof.
  EXPECT_FALSE(f.Eof());
  ASSERT_TRUE(f.ReadLine(buf, 512));  // the last line, without a break, meets the end
  EXPECT_EQ(std::u16string(buf), u"two");
  EXPECT_TRUE(f.Eof());
  buf[0] = u'x';
  EXPECT_FALSE(f.ReadLine(buf, 512));
  EXPECT_EQ(buf[0], u'x');  // untouched

  // The same object can open another file after it has reached the end of the first.
  ASSERT_TRUE(f.Open(plat::W(dir.Write("b.txt", Utf16Bytes("one\n"))).c_str()));
  ASSERT_TRUE(f.ReadLine(buf, 512));
  EXPECT_FALSE(f.Eof());
  EXPECT_FALSE(f.ReadLine(buf, 512));
  EXPECT_TRUE(f.Eof());
}

TEST(WTextFile, ReadsAreBoundedLikeFgetws) {
  TempDir dir;
  std::string line(1200, 'x');
  // With count 512 each read gives at most 511 characters: 1200 x's come back as 511, 511 and then
  // the remaining 178 followed by the break.
  auto lines = FileLines(dir, Utf16Bytes(line + "\nend\n"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 511u);
  EXPECT_EQ(lines[1].size(), 511u);
  EXPECT_EQ(lines[2], std::string(178, 'x') + "\n");
  EXPECT_EQ(lines[3], "end\n");
  // A break that would be the 512th character comes with the next read.
  auto exact = FileLines(dir, Utf16Bytes(std::string(511, 'y') + "\n"));
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[1], "\n");
}

TEST(WTextFile, OddBytesAndCarriageReturns) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"lone CR stays", Utf16Bytes("a\rb\n"), {"a\rb\n"}},
      {"CR at the end stays", Utf16Bytes("ab\r"), {"ab\r"}},
      {"CR CR LF", Utf16Bytes("ab\r\r\n"), {"ab\r\n"}},
      {"trailing odd byte dropped", Utf16Bytes("ab") + "c", {"ab"}},
      {"mark only", Utf16Bytes("", Utf16Form::LEWithMark), {}},
      {"empty file", "", {}},
      {"UTF-8 above U+FFFF", "\xEF\xBB\xBF" "\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80!"}},
      {"malformed UTF-8", "\xEF\xBB\xBF" "a\xC3(\xFF", {"a\xEF\xBF\xBD(\xEF\xBF\xBD"}},
  };
  // Only a CR directly before LF folds away, so CR CR LF keeps one CR; a lone byte after the last
  // whole UTF-16 unit is dropped, and a mark with nothing after it gives no lines.
  for (const auto& c : cases) EXPECT_EQ(FileLines(dir, c.bytes), c.lines) << c.what;
}

TEST(WTextFile, OpensWindowsStyleNamesAndRefusesWhatIsNoFile) {
  TempDir dir;
  dir.Write("Lang/English.TXT", Utf16Bytes("hello\n"));
  WTextFile f;
  std::u16string winName = plat::W(dir.Path()) + u"\\lang\\english.txt";
  // A name with backslash separators and letter case that differ from the files on disk is still
  // expected to open the file.
  ASSERT_TRUE(f.Open(winName.c_str()));
  EXPECT_EQ(Lines(f), std::vector<std::string>{"hello\n"});
  EXPECT_FALSE(f.Open((plat::W(dir.Path()) + u"\\missing.txt").c_str()));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.Open(plat::W(dir.Path()).c_str()));  // a directory
  EXPECT_FALSE(f.Open(nullptr));
}

TEST(WTextFile, AReadErrorFailsTheRead) {
  // Reading the process's own memory file from offset 0 fails with an I/O error.
  WTextFile f;
  ASSERT_TRUE(f.Open(u"/proc/self/mem"));
  WCHAR buf[512];
  EXPECT_FALSE(f.ReadLine(buf, 512));
  EXPECT_TRUE(f.Error());
  // The error stays, and later reads fail as well.
  EXPECT_FALSE(f.ReadLine(buf, 512));
}

TEST(WTextFile, TooSmallBufferOrClosedFileReadsNothing) {
  TempDir dir;
  WTextFile f;
  WCHAR buf[4];
  // A read before any Open fails; count 1 leaves room only for the terminator, so nothing is read,
  // while count 4 gives three characters.
  EXPECT_FALSE(f.ReadLine(buf, 4));
  ASSERT_TRUE(f.Open(plat::W(dir.Write("t.txt", Utf16Bytes("abcdef\n"))).c_str()));
  EXPECT_FALSE(f.ReadLine(buf, 1));
  ASSERT_TRUE(f.ReadLine(buf, 4));
  EXPECT_EQ(std::u16string(buf), u"abc");
}

}  // namespace
