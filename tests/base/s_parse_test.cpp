/*
 * Tests SYS_CParse, which reads a UTF-16 text file line by line, drops comments and short lines,
 * and offers each remaining line to ParseLine1, ParseLine2 and ParseLine3 in turn until one
 * returns true. Each test writes a file into a TempDir, encodes its text with Utf16Bytes (plain
 * little-endian or with a byte-order mark, LF or CR LF breaks), and runs Parse on a subclass that
 * records what reached each handler. The recorded UTF-8 lines, line numbers and captured log text
 * are then compared against tables. A handler sees the current line in pf->buffer and may call
 * ReadLine itself to pull in the lines after it.
 */
#include "base/s_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/utf16_file.h"
#include "platform/text.h"

namespace {

using testsupport::TempDir;
using testsupport::Utf16Bytes;
using testsupport::Utf16Form;

// Records what reaches each handler; handler n consumes a line when consumes[n] is set.
class Recorder : public SYS_CParse {
 public:
  // Each override forwards its own index to Take, so index 0 of consumes and lines belongs to
  // ParseLine1, 1 to ParseLine2 and 2 to ParseLine3.
  bool ParseLine1(parse_file_s* pf, int line) override { return Take(0, pf, line); }
  bool ParseLine2(parse_file_s* pf, int line) override { return Take(1, pf, line); }
  bool ParseLine3(parse_file_s* pf, int line) override { return Take(2, pf, line); }

  // All false by default, so a plain Recorder lets every delivered line pass through all three
  // handlers, and lines[0] is the full list of lines the parser delivered.
  bool consumes[3] = {false, false, false};
  std::vector<std::string> lines[3];
  std::vector<int> numbers;  // of the lines handler 1 saw

 private:
  // Converts the buffer as the parser left it, so a recorded line already has its comment cut off
  // and its CR dropped; only handler 1 records line numbers, which keeps numbers aligned with
  // lines[0].
  bool Take(int n, parse_file_s* pf, int line) {
    lines[n].push_back(plat::Utf16ToUtf8(pf->buffer));
    if (n == 0) numbers.push_back(line);
    return consumes[n];
  }
};

// Turns the host path returned by TempDir into the UTF-16 form that Parse takes.
std::u16string Path(const std::string& host) { return plat::W(host); }

// The lines handler 1 receives for a file of these bytes.
std::vector<std::string> Parsed(const std::string& bytes) {
  // A fresh folder and Recorder for each call keep the cases independent; flag 0 makes Parse read
  // the file from disk.
  TempDir dir;
  std::u16string path = Path(dir.Write("f.txt", bytes));
  Recorder r;
  EXPECT_TRUE(r.Parse(path.c_str(), 0));
  return r.lines[0];
}

TEST(SysParse, CommentRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"only comments, '#' lines and short lines", "// note\n# hash line\nabc\n\n/* */\n", {}},
      {"a '//' comment is cut off with the line break", "key value // comment\n", {"key value "}},
      {"'//:' keeps every '//'", "url http://x.y //: kept\n", {"url http://x.y //: kept\n"}},
      {"'#' counts only as the first character", " #not a comment\n", {" #not a comment\n"}},
      {"three letters and a break are short", "abc\nabcd\n", {"abcd\n"}},
      {"a cut line has no break left to count", "abcd// x\nabcde// x\n", {"abcde"}},
      {"a block comment over three lines goes with the text after it",
       "first line\n/* one\ntwo\nthree */ after\nlast line\n", {"first line\n", "last line\n"}},
      {"a block comment on one line cuts at its end", "text /* note */ tail\n", {"text /* note "}},
      {"a line cut at '*/' is filtered further", "# /* x */\n/**/\n", {}},
      {"a block comment that never ends takes the rest", "keep me\n/* open\nlost line\n", {"keep me\n"}},
      {"last line without a break arrives once", "first\nlast line", {"first\n", "last line"}},
      {"last line with a break arrives once", "first\nlast line\n", {"first\n", "last line\n"}},
  };
  // Each case runs four times, with LF or CR LF breaks and with or without a byte-order mark, and
  // expects the same lines every time, so handlers never see the mark or a CR.
  for (const auto& c : cases) {
    for (bool crlf : {false, true}) {
      for (Utf16Form form : {Utf16Form::LE, Utf16Form::LEWithMark}) {
        EXPECT_EQ(Parsed(Utf16Bytes(c.text, form, crlf)), c.lines)
            << c.what << (crlf ? " (CR LF)" : " (LF)") << (form == Utf16Form::LE ? "" : " (mark)");
      }
    }
  }
}

// A line longer than the buffer keeps its first 511 characters; the rest is passed over up to the line
// break (never read as a line of its own) and the line is logged once with its number.
TEST(SysParse, TheRestOfALongLineIsPassedOverAndLogged) {
  // a511 fills the kept part exactly, so whatever follows it in a case is the rest that must be
  // passed over.
  const std::string a511(511, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    std::string log;
  } cases[] = {
      {"a rest that starts a comment", a511 + "//" + std::string(509, 'b') + std::string(178, 'c') + "\nnext line\n",
       {a511, "next line\n"}, "line 1: longer than 511 characters; the rest of the line is passed over\n"},
      {"a rest that would set a key", "one\n" + std::string(506, 'x') + " \"AAA\" quit \"INJECTED\"\nlast line\n",
       {std::string(506, 'x') + " \"AAA", "last line\n"}, "line 2: longer than 511"},
      {"a rest longer than the buffer itself", std::string(1500, 'y') + "\nnext line\n",
       {std::string(511, 'y'), "next line\n"}, "line 1: longer than 511"},
      {"a last line without a break", "first line\n" + std::string(600, 'z'), {"first line\n", std::string(511, 'z')},
       "line 2: longer than 511"},
      {"exactly 511 characters lose only their break", a511 + "\nnext line\n", {a511, "next line\n"}, ""},
      {"a zero character does not hide a full line", "abcde" + std::string(1, '\0') + std::string(600, 'q') + "\nnext line\n",
       {"abcde", "next line\n"}, "line 1: longer than 511"},
  };
  for (const auto& c : cases) {
    for (bool crlf : {false, true}) {
      // A new capture for each run, so each check sees only the log of this one parse.
      testsupport::LogCapture log;
      EXPECT_EQ(Parsed(Utf16Bytes(c.text, Utf16Form::LE, crlf)), c.lines) << c.what << (crlf ? " (CR LF)" : "");
      const std::string text = log.Text();
      // An empty expected log means nothing may be logged at all, as for the exact 511-character
      // line, where only its break is lost.
      if (c.log.empty()) {
        EXPECT_EQ(text, "") << c.what;
      } else {
        EXPECT_NE(text.find(c.log), std::string::npos) << c.what << ": " << text;
        // The first and last positions of "longer than" are equal only when the phrase occurs
        // exactly once, so even the 1500-character line, whose rest spans more than one buffer, is
        // logged a single time.
        EXPECT_EQ(text.find("longer than"), text.rfind("longer than")) << c.what << ": logged once";
      }
    }
  }
}

// A handler returning true ends the offer of that line. When handler 1 consumes, handlers 2 and 3
// see nothing. When handler 3 consumes, nothing changes because it is offered last. Each count is
// 2 because the file holds two lines.
TEST(SysParse, HandlersAreOfferedALineInTurnUntilOneTakesIt) {
  TempDir dir;
  std::u16string path = Path(dir.Write("f.txt", Utf16Bytes("line one\nline two\n")));
  struct Case {
    bool consumes[3];
    size_t seen[3];
  } cases[] = {
      {{false, false, false}, {2, 2, 2}},
      {{true, false, false}, {2, 0, 0}},
      {{false, true, false}, {2, 2, 0}},
      {{false, false, true}, {2, 2, 2}},
  };
  for (const auto& c : cases) {
    Recorder r;
    for (int i = 0; i < 3; ++i) r.consumes[i] = c.consumes[i];
    EXPECT_TRUE(r.Parse(path.c_str(), 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.lines[i].size(), c.seen[i]) << i;
  }
}

// Flag 1 returns true without opening the path. A missing file and a folder both make Parse return
// false, and none of the three calls delivers a line.
TEST(SysParse, BufferFlagReadsNothingAndAMissingFileFails) {
  TempDir dir;
  Recorder r;
  EXPECT_TRUE(r.Parse(u"no such file.txt", 1));
  EXPECT_FALSE(r.Parse(Path(dir.File("missing.txt")).c_str(), 0));
  EXPECT_FALSE(r.Parse(Path(dir.Path()).c_str(), 0));  // a folder
  EXPECT_TRUE(r.lines[0].empty());
}

// Handlers number the lines the loop delivers; skipped lines do not count.
TEST(SysParse, LineNumbersCountTheLinesDelivered) {
  // In the third case the 600-character line is delivered as number 1; its rest and the '#' line
  // are never delivered, so "after it" is number 2.
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> numbers;
  } cases[] = {
      {"comments and blank lines between", "// c\nfirst line\n/*\n*/\n\nsecond line\n", {1, 2}},
      {"nothing skipped", "line one\nline two\nline three\n", {1, 2, 3}},
      {"a long line, its rest passed over", std::string(600, 'x') + "\n# x\nafter it\n", {1, 2}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::u16string path = Path(dir.Write("f.txt", Utf16Bytes(c.text)));
    Recorder r;
    ASSERT_TRUE(r.Parse(path.c_str(), 0)) << c.what;
    EXPECT_EQ(r.numbers, c.numbers) << c.what;
  }
}

// Parses with the same object three times and then with a new one; nothing from an earlier file
// may carry into a later parse, such as a last line left without a break or a block comment left
// open.
TEST(SysParse, EveryParseStartsAfresh) {
  TempDir dir;
  std::u16string a = Path(dir.Write("a.txt", Utf16Bytes("alpha line\n")));
  std::u16string b = Path(dir.Write("b.txt", Utf16Bytes("beta line")));
  std::u16string open = Path(dir.Write("open.txt", Utf16Bytes("gamma line\n/* never closed\n")));
  Recorder r;
  ASSERT_TRUE(r.Parse(a.c_str(), 0));
  ASSERT_TRUE(r.Parse(b.c_str(), 0));   // the same object again
  ASSERT_TRUE(r.Parse(open.c_str(), 0));  // ends inside a block comment
  Recorder other;
  ASSERT_TRUE(other.Parse(b.c_str(), 0));  // a later parse after that
  // "beta line" arrives without a break, and the open file gives only "gamma line\n" because the
  // unclosed comment takes the rest of it.
  EXPECT_EQ(r.lines[0], (std::vector<std::string>{"alpha line\n", "beta line", "gamma line\n"}));
  EXPECT_EQ(other.lines[0], std::vector<std::string>{"beta line"});
}

TEST(SysParse, AReadErrorEndsTheParse) {
  // The process's own memory file fails its reads with an I/O error.
  Recorder r;
  // The failed read ends the loop as the end of the file would: Parse still returns true and
  // delivers no line.
  EXPECT_TRUE(r.Parse(u"/proc/self/mem", 0));
  EXPECT_TRUE(r.lines[0].empty());
}

// A handler that takes a line and the lines after it up to "end", as a section reader does.
class BlockReader : public SYS_CParse {
 public:
  // Appends lines with ReadLine until the current buffer contains "end" or ReadLine returns false
  // at the end of the file. ReadLine applies the same filtering as the loop, so "// skipped" never
  // joins the block. After true is returned, the loop goes on after the last line read here.
  bool ParseLine1(parse_file_s* pf, int line) override {
    std::string block = plat::Utf16ToUtf8(pf->buffer);
    while (plat::Utf16ToUtf8(pf->buffer).find("end") == std::string::npos && ReadLine(pf))
      block += plat::Utf16ToUtf8(pf->buffer);
    blocks.push_back({line, block});
    // linesRead counts every line read from the file, comments included, unlike the line argument:
    // after the second block reaches the end of the six-line file it is 6.
    lastLine = pf->linesRead;
    return true;
  }
  std::vector<std::pair<int, std::string>> blocks;
  int lastLine = 0;
};

TEST(SysParse, AHandlerReadsFurtherLinesAndTheLoopGoesOnAfterThem) {
  TempDir dir;
  std::u16string path =
      Path(dir.Write("f.txt", Utf16Bytes("start one\n// skipped\nbody one\nend one\nstart two\nbody two\n")));
  BlockReader r;
  ASSERT_TRUE(r.Parse(path.c_str(), 0));
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0], (std::pair<int, std::string>{1, "start one\nbody one\nend one\n"}));
  // The lines the handler read itself are not the loop's: the second block is the second line delivered.
  EXPECT_EQ(r.blocks[1], (std::pair<int, std::string>{2, "start two\nbody two\n"}));
  EXPECT_EQ(r.lastLine, 6);
}

}  // namespace
