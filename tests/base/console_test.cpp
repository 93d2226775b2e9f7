/*
 * Tests the debug console through its public calls: behaviour before init, the plain-text and HTML
 * logs, the window's text, prompt, colour runs and selection, command entry with its hook and
 * history, editing keys, showing and hiding the window, and logs that cannot be created or
 * written. The fixture gives each test a fresh temporary directory, turns terminal mirroring off
 * first and closes the console afterwards, so tests do not see each other's state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/dbg_console.h"
#include "support/log_capture.h"
#include "platform/text.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Windows virtual-key codes for Backspace, Enter, Left, Up and Down, in the form S_ConsoleKeyDown
// takes them.
constexpr UINT kVkBack = 0x08, kVkReturn = 0x0D, kVkLeft = 0x25, kVkUp = 0x26, kVkDown = 0x28;

// Start of every HTML log. Each expected HTML file is this head, then the message tags, then the
// closing tags.
const char kHtmlHead[] =
    "<HTML><HEAD><TITLE>Log</TITLE></HEAD><BODY bgcolor=\"#000000\" text=\"#E0E0E0\"><FONT point-size=\"10\" "
    "face=\"system\">";

std::string Narrow(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { S_ConsoleSetMirror(false); }
  void TearDown() override { S_ConsoleClose(); }
  // An empty name opens the window alone. Any other name also opens a log of that name in the
  // temporary directory, and its extension decides between plain text and HTML.
  HWND OpenWindow(const std::string& logName = "") {
    std::string path = logName.empty() ? "" : dir.File(logName);
    DWORD flags = S_CONSOLE_INIT_WINDOW | (logName.empty() ? 0 : S_CONSOLE_INIT_LOG);
    return S_ConsoleInit(flags, nullptr, "Console", logName.empty() ? nullptr : path.c_str(), 10, 20, 300, 200);
  }
  TempDir dir;
};

TEST_F(ConsoleTest, NothingIsFormattedBeforeInit) {
  // A bad argument would crash if the format were read at all.
  S_ConsolePrintfI("%s", reinterpret_cast<const char*>(1));
  S_ConsolePrintf(0, "%s", reinterpret_cast<const char*>(1));
  EXPECT_FALSE(S_ConsoleIsPrinting());
}

// Before the console or the log exists, error lines go to standard error so a person sees why the
// engine stopped; information lines stay silent.
TEST_F(ConsoleTest, ErrorLinesBeforeInitGoToStandardError) {
  testing::internal::CaptureStderr();
  S_ConsolePrintfE("start script %s missing\n", "x.lua");
  S_ConsolePrintfE(u"archive %s damaged\n", u"main.mf");
  S_ConsolePrintfI("quiet\n");
  const std::string err = testing::internal::GetCapturedStderr();
  // Error lines carry the eRR: prefix on standard error too, for narrow and wide formats alike.
  EXPECT_EQ(err, "eRR:start script x.lua missing\neRR:archive main.mf damaged\n");
  EXPECT_FALSE(S_ConsoleIsPrinting());
}

// The window keeps a bounded scroll-back; the newest lines and the command history stay usable.
TEST_F(ConsoleTest, ScrollBackIsBounded) {
  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsoleType(u"first", true);
  for (int i = 0; i < 3 * S_CONSOLE_SCROLLBACK_LINES; ++i) S_ConsolePrintfI("line %d\n", i);
  S_ConsoleType(u"second", true);
  const std::string text = Narrow(S_ConsoleGetText());
  const long lines = std::count(text.begin(), text.end(), '\n');
  // The bounds let the kept text exceed the limit by a quarter plus a few lines for the prompt and
  // commands. The last line printed must still be there and the first must be gone.
  EXPECT_LE(lines, S_CONSOLE_SCROLLBACK_LINES + S_CONSOLE_SCROLLBACK_LINES / 4 + 8);
  EXPECT_GE(lines, S_CONSOLE_SCROLLBACK_LINES);
  EXPECT_NE(text.find("line " + std::to_string(3 * S_CONSOLE_SCROLLBACK_LINES - 1) + "\n"), std::string::npos);
  EXPECT_EQ(text.find("line 0\n"), std::string::npos);
  // The second typed command is recalled although the output printed before it was cut away.
  S_ConsoleKeyDown(0x26);  // Up: the command that is still in the text
  EXPECT_NE(Narrow(S_ConsoleGetText()).rfind("> second"), std::string::npos);
}

TEST_F(ConsoleTest, LogOnlyIsPlainTextWhateverTheName) {
  const std::string path = dir.File("log.html");
  // A log-only console has no window, so init returns null, yet printing is on.
  EXPECT_EQ(S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", path.c_str(), 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(S_ConsoleIsPrinting());
  S_ConsolePrintfE("bad <%d>\n", 5);
  S_ConsolePrintfI("info\n");
  S_ConsolePrintf(0x00FFFF, "yellow\n");
  S_ConsoleClose();
  // The .html name gives no HTML here, and the colour argument leaves no trace in plain text.
  // Nothing is written after close.
  EXPECT_EQ(ReadFile(path), "eRR:bad <5>\ninfo\nyellow\n");
  S_ConsolePrintfE("after close\n");
  EXPECT_EQ(ReadFile(path), "eRR:bad <5>\ninfo\nyellow\n");
}

// Every message ends its line: one printed without a line feed gets one, wherever it goes, so the
// next message starts a line of its own; a message that ends in one, or an empty one, is kept.
TEST_F(ConsoleTest, EveryMessageEndsWithALineFeed) {
  const std::string path = dir.File("log.txt");
  ASSERT_EQ(S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", path.c_str(), 0, 0, 0, 0), nullptr);
  S_ConsolePrintfE(" load snd %s - Wave file must be PCM for 3D control.", "a.wav");
  S_ConsolePrintfE(u"ERROR Loading %s", u"b.wav");
  S_ConsolePrintfI("- DI OK");
  S_ConsolePrintf(0x00FFFF, "PlayerSND: ");
  S_ConsolePrintf(0x00FFFF, "%s", "");
  S_ConsolePrintfI("kept\n");
  S_ConsoleClose();
  // The first four messages each gained a line feed, the empty one wrote nothing, and the last
  // kept its own.
  EXPECT_EQ(ReadFile(path),
            "eRR: load snd a.wav - Wave file must be PCM for 3D control.\neRR:ERROR Loading b.wav\n- DI OK\n"
            "PlayerSND: \nkept\n");

  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsoleSetMirror(true);
  testing::internal::CaptureStderr();
  S_ConsolePrintfE("function %s must return a number", "Explode");
  S_ConsolePrintfI("- DI OK");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "eRR:function Explode must return a number\n- DI OK\n");
  // In the window the messages go above the blank line and the prompt.
  EXPECT_EQ(S_ConsoleGetText(), u"eRR:function Explode must return a number\n- DI OK\n\n> ");
  S_ConsoleClose();

  // After this call error lines go to standard error again, as before init.
  S_ConsoleForgetCloseForTests();
  testing::internal::CaptureStderr();
  S_ConsolePrintfE(" ASSERT");
  S_ConsolePrintfE(u"wide");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "eRR: ASSERT\neRR:wide\n");
}

TEST_F(ConsoleTest, WidePrintersFormatUtf16AndPrefixErrors) {
  testsupport::LogCapture log;
  S_ConsolePrintfE(u"Cannot Load File %s [last erro = %d]\n", u"d:\\ż.lua", 2);
  S_ConsolePrintfI(u"%S and %s\n", "narrow", u"wide");
  // The wide format reads %s as UTF-16 and %S as narrow. The log holds UTF-8, so the ż becomes two
  // bytes.
  EXPECT_EQ(log.Text(), "eRR:Cannot Load File d:\\\xC5\xBC.lua [last erro = 2]\nnarrow and wide\n");
}

TEST_F(ConsoleTest, LocationLine) {
  testsupport::LogCapture log;
  S_ConsoleLocation(42, "SYS_Func", ".\\s_file");
  EXPECT_EQ(log.Text(), "eRR:l:42 f:SYS_Func file:.\\s_file \n");
}

// Colours are given as 0xBBGGRR: 0x000088 is written as #880000 and 0x123456 as #563412. Every
// line feed becomes <BR>, and S_CONSOLE_DEFCOLOR writes no FONT tag.
TEST_F(ConsoleTest, HtmlLogWritesTagsInTheirOrder) {
  ASSERT_NE(OpenWindow("log.html"), nullptr);
  EXPECT_TRUE(S_ConsoleIsHtmlLog());
  S_ConsolePrintf(0x000088 | S_CONSOLE_BOLD, "a\nb\n");
  S_ConsolePrintf(0x123456 | S_CONSOLE_ITALIC | S_CONSOLE_UNDERLINE | S_CONSOLE_STRIKE, "x");
  S_ConsolePrintf(S_CONSOLE_DEFCOLOR | S_CONSOLE_BOLD, "d");
  S_ConsoleClose();
  EXPECT_EQ(ReadFile(dir.File("log.html")),
            std::string(kHtmlHead) + "<FONT color=\"#880000\"><B>a<BR>b<BR></FONT></B>" +
                "<FONT color=\"#563412\"><I><U><S>x<BR></FONT></S></U></I>" + "<B>d<BR></B>" + "</BODY></HTML>");
}

TEST_F(ConsoleTest, HtmlLogEscapesMarkupInMessages) {
  ASSERT_NE(OpenWindow("log.html"), nullptr);
  // An error line is written in the error colour with its markup escaped.
  S_ConsolePrintfE("<script>a&b</script>\n");
  S_ConsoleClose();
  EXPECT_EQ(ReadFile(dir.File("log.html")), std::string(kHtmlHead) +
                                                "<FONT color=\"#880000\">eRR:&lt;script&gt;a&amp;b&lt;/script&gt;<BR></FONT>" +
                                                "</BODY></HTML>");
}

TEST_F(ConsoleTest, OnlyLowercaseHtmlExtensionMakesHtml) {
  // Neither an upper-case extension, an .html that is not last, nor a missing extension makes
  // HTML.
  for (const char* name : {"log.HTML", "log.html.txt", "log"}) {
    ASSERT_NE(OpenWindow(name), nullptr);
    EXPECT_TRUE(S_ConsoleHasLog());
    EXPECT_FALSE(S_ConsoleIsHtmlLog()) << name;
    S_ConsolePrintfI("i\n");
    S_ConsoleClose();
    EXPECT_EQ(ReadFile(dir.File(name)), "i\n") << name;
  }
}

TEST_F(ConsoleTest, MessagesGoAboveThePromptWithTheirFormat) {
  ASSERT_NE(OpenWindow(), nullptr);
  // A fresh window holds a blank line and the prompt, so the prompt position is 3.
  EXPECT_EQ(S_ConsoleGetText(), u"\n> ");
  EXPECT_EQ(S_ConsoleGetPromptPos(), 3);
  S_ConsolePrintfE("err\n");
  S_ConsolePrintf(S_CONSOLE_DEFCOLOR | S_CONSOLE_ITALIC, "def");
  EXPECT_EQ(S_ConsoleGetText(), u"eRR:err\ndef\n\n> ");
  // eRR:err plus its line feed is 8 characters and def plus its line feed is 4 more, so the
  // messages end at 12 and the prompt at 15, which is where the caret sits. The three runs are the
  // error colour, default italic and the bold prompt.
  EXPECT_EQ(S_ConsoleGetPromptPos(), 15);
  int a = 0, b = 0;
  S_ConsoleGetSel(&a, &b);
  EXPECT_EQ(a, 15);
  EXPECT_EQ(b, 15);
  const std::vector<S_ConsoleRun> runs = S_ConsoleGetRuns();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 8);
  EXPECT_EQ(runs[0].color, S_CONSOLE_COLOR_ERROR);
  EXPECT_EQ(runs[0].effects, 0u);
  EXPECT_EQ(runs[1].end, 12);
  EXPECT_EQ(runs[1].color, 0xF08010u);  // the hooks' default colour
  EXPECT_EQ(runs[1].effects, 2u);       // italic
  EXPECT_EQ(runs[2].color, S_CONSOLE_COLOR_OWN);
  EXPECT_EQ(runs[2].effects, 1u);       // the prompt stays bold
}

TEST_F(ConsoleTest, LongMessagesAreCutForLogAndWindow) {
  ASSERT_NE(OpenWindow("log.txt"), nullptr);
  const std::string big(9000, 'a');
  S_ConsolePrintfI("%s", big.c_str());
  S_ConsoleClose();
  // The log keeps 8095 of the 9000 characters and the window keeps 4094, each followed by the
  // added line feed.
  EXPECT_EQ(ReadFile(dir.File("log.txt")), std::string(8095, 'a') + "\n");
  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsolePrintfI("%s", big.c_str());
  EXPECT_EQ(S_ConsoleGetText(), std::u16string(4094, u'a') + u"\n\n> ");
}

TEST_F(ConsoleTest, WindowMirrorsPrintedTextToTerminal) {
  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsoleSetMirror(true);
  ::testing::internal::CaptureStderr();
  S_ConsolePrintfI("to the terminal %d\n", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to the terminal 7\n");
}

// Command hook shared by the tests below: it records the line and prints a reply, which must land
// above the new prompt. Each test clears the record first and removes the hook at the end.
std::vector<std::string> g_commands;
void RecordCommand(const char* line) {
  g_commands.push_back(line);
  S_ConsolePrintfI("ran %s\n", line);
}

TEST_F(ConsoleTest, EnterRunsHookLogsCommandAndRecordsHistory) {
  g_commands.clear();
  ASSERT_NE(OpenWindow("log.txt"), nullptr);
  S_ConsoleSetCommandFunc(RecordCommand);
  S_ConsoleType(u"print(1)", true);
  EXPECT_EQ(g_commands, std::vector<std::string>{"print(1)"});
  EXPECT_EQ(S_ConsoleGetHistoryCount(), 1);
  // The command's output shows above the new prompt; the caret ends at the end.
  EXPECT_EQ(S_ConsoleGetText(), u"\n> print(1)\nran print(1)\n\n> ");
  int a = 0, b = 0;
  S_ConsoleGetSel(&a, &b);
  EXPECT_EQ(b, int(S_ConsoleGetText().size()));
  EXPECT_EQ(S_ConsoleGetCommandLine(), u"");
  S_ConsoleClose();
  // The log gets the command with its prompt and then the reply, but not the window's blank line
  // before the prompt.
  EXPECT_EQ(ReadFile(dir.File("log.txt")), "> print(1)\nran print(1)\n");
  S_ConsoleSetCommandFunc(nullptr);
}

TEST_F(ConsoleTest, ATypedCommandKeepsEveryBlankOfIt) {
  g_commands.clear();
  ASSERT_NE(OpenWindow("log.txt"), nullptr);
  S_ConsoleSetCommandFunc(RecordCommand);
  const std::u16string typed = u" x = f( 'a  b' ) ";
  S_ConsoleType(typed.c_str(), false);
  EXPECT_EQ(S_ConsoleGetCommandLine(), typed);
  S_ConsoleKeyDown(kVkReturn);
  EXPECT_EQ(g_commands, std::vector<std::string>{" x = f( 'a  b' ) "});
  // Recalled from the history with its blanks, and run again as it was.
  S_ConsoleKeyDown(kVkUp);
  EXPECT_EQ(S_ConsoleGetCommandLine(), typed);
  S_ConsoleKeyDown(kVkReturn);
  EXPECT_EQ(g_commands.size(), 2u);
  EXPECT_EQ(g_commands.back(), g_commands.front());
  S_ConsoleClose();
  // The first 20 bytes are the prompt, the command with both outer blanks, and its line feed.
  EXPECT_EQ(ReadFile(dir.File("log.txt")).substr(0, 20), ">  x = f( 'a  b' ) \n");
  S_ConsoleSetCommandFunc(nullptr);
}

TEST_F(ConsoleTest, HtmlLogGetsCommandInBold) {
  ASSERT_NE(OpenWindow("log.html"), nullptr);
  S_ConsoleType(u"a<b", true);
  S_ConsoleClose();
  // In HTML the command line is bold and escaped, with the line break outside the bold tag.
  EXPECT_EQ(ReadFile(dir.File("log.html")), std::string(kHtmlHead) + "<B>> a&lt;b</B><BR></BODY></HTML>");
}

TEST_F(ConsoleTest, HistoryUpAndDown) {
  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsoleKeyDown(kVkUp);  // empty history: nothing happens
  EXPECT_EQ(S_ConsoleGetCommandLine(), u"");
  S_ConsoleType(u"a", true);
  S_ConsoleType(u"b", true);
  struct Step {
    UINT key;
    const char16_t* line;
  } steps[] = {{kVkUp, u"b"},   {kVkUp, u"a"},   {kVkUp, u"a"},  // at the oldest: nothing
               {kVkDown, u"b"}, {kVkDown, u""}, {kVkDown, u""}};
  for (const auto& s : steps) {
    S_ConsoleKeyDown(s.key);
    EXPECT_EQ(S_ConsoleGetCommandLine(), s.line);
  }
  // A recalled line runs like a typed one.
  g_commands.clear();
  S_ConsoleSetCommandFunc(RecordCommand);
  S_ConsoleKeyDown(kVkUp);
  S_ConsoleKeyDown(kVkUp);
  S_ConsoleKeyDown(kVkReturn);
  EXPECT_EQ(g_commands, std::vector<std::string>{"a"});
  // Running a recalled line adds it to the history again, which makes three entries.
  EXPECT_EQ(S_ConsoleGetHistoryCount(), 3);
  S_ConsoleSetCommandFunc(nullptr);
}

TEST_F(ConsoleTest, EditingKeysStopAtThePrompt) {
  ASSERT_NE(OpenWindow(), nullptr);
  S_ConsoleChar(u'`');  // swallowed
  EXPECT_EQ(S_ConsoleGetText(), u"\n> ");
  S_ConsoleType(u"ab", false);
  S_ConsoleKeyDown(kVkBack);
  EXPECT_EQ(S_ConsoleGetCommandLine(), u"a");
  S_ConsoleKeyDown(kVkBack);
  S_ConsoleKeyDown(kVkBack);  // at the prompt: nothing
  S_ConsoleKeyDown(kVkLeft);
  // Left at the prompt does not move the caret into older text either, so the caret stays at 3.
  EXPECT_EQ(S_ConsoleGetText(), u"\n> ");
  int a = 0, b = 0;
  S_ConsoleGetSel(&a, &b);
  EXPECT_EQ(b, 3);
  S_ConsoleType(u"xy", false);
  S_ConsoleKeyDown(kVkLeft);
  S_ConsoleChar(u'z');
  // Left and then z inserts before the y.
  EXPECT_EQ(S_ConsoleGetCommandLine(), u"xzy");
  // Typing while the caret sits in older text goes to the end of the command line.
  S_ConsolePrintfI("msg\n");
  S_ConsoleKeyDown(kVkLeft);  // the caret sits on the prompt after a message: nothing
  S_ConsoleKeyDown(0x24);  // Home: the caret goes before the prompt
  S_ConsoleChar(u'!');
  EXPECT_EQ(S_ConsoleGetCommandLine(), u"xzy!");
  EXPECT_EQ(Narrow(S_ConsoleGetText()), "msg\n\n> xzy!");
}

TEST_F(ConsoleTest, ShowHideActivateAndCloseHook) {
  EXPECT_EQ(S_ConsoleGetWindow(), nullptr);
  S_ConsoleShow();  // no window: nothing
  // A log-only init without a name creates nothing, so printing stays off.
  EXPECT_EQ(S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "no log name", nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_FALSE(S_ConsoleIsPrinting());
  HWND w = OpenWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(S_ConsoleGetWindow(), w);
  EXPECT_FALSE(S_ConsoleIsVisible());
  S_ConsoleShow();
  EXPECT_TRUE(S_ConsoleIsVisible());
  S_ConsoleFrameProc(w, 0x0010, 0, 0);  // WM_CLOSE: the default hook hides
  EXPECT_FALSE(S_ConsoleIsVisible());
  S_ConsoleActivate();
  EXPECT_TRUE(S_ConsoleIsForeground());
  S_ConsoleHide();
  EXPECT_FALSE(S_ConsoleIsVisible());
  S_ConsoleClose();
  EXPECT_EQ(S_ConsoleGetWindow(), nullptr);
  EXPECT_FALSE(S_ConsoleIsPrinting());
}

TEST_F(ConsoleTest, LogThatCannotBeCreated) {
  const std::string bad = dir.File("missing/dir/log.txt");
  EXPECT_EQ(S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", bad.c_str(), 0, 0, 0, 0), nullptr);
  EXPECT_FALSE(S_ConsoleIsPrinting());
  // With a window the console works on without a log.
  HWND w = S_ConsoleInit(S_CONSOLE_INIT_WINDOW | S_CONSOLE_INIT_LOG, nullptr, "t", bad.c_str(), 0, 0, 1, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(S_ConsoleIsPrinting());
  EXPECT_FALSE(S_ConsoleHasLog());
}

TEST_F(ConsoleTest, LogWriteFailureClosesLogAndReportsToWindow) {
  HWND w = S_ConsoleInit(S_CONSOLE_INIT_WINDOW | S_CONSOLE_INIT_LOG, nullptr, "t", "/dev/full", 0, 0, 1, 1);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(S_ConsoleHasLog());
  S_ConsolePrintfI("first\n");
  EXPECT_FALSE(S_ConsoleHasLog());
  // The failed write drops the log, and the window shows a location line followed by the error.
  EXPECT_EQ(Narrow(S_ConsoleGetText()), "first\neRR:l:301 f:wndproc file:.\\dbg_console \neRR:SAVE LOG FILE ERROR\n\n> ");
  S_ConsoleClose();

  // This time the typed command is the first write to fail, and the window gets the longer notice.
  S_ConsoleInit(S_CONSOLE_INIT_WINDOW | S_CONSOLE_INIT_LOG, nullptr, "t", "/dev/full", 0, 0, 1, 1);
  S_ConsoleType(u"cmd", true);
  EXPECT_FALSE(S_ConsoleHasLog());
  EXPECT_NE(Narrow(S_ConsoleGetText()).find("eRR:!!!!!!! Log file write error !!!!!!!!\n!!!!!!!Close File!!!!!!!\n"),
            std::string::npos);
}

TEST_F(ConsoleTest, LogOnlyWriteFailureDropsLogAndKeepsQuiet) {
  // Without a window the log is dropped at the first failed write, and later lines go nowhere.
  EXPECT_EQ(S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", "/dev/full", 0, 0, 0, 0), nullptr);
  ASSERT_TRUE(S_ConsoleHasLog());
  S_ConsolePrintfE("x\n");
  EXPECT_FALSE(S_ConsoleHasLog());
  S_ConsolePrintfE("y\n");  // nowhere to go, and nothing fails
}

TEST_F(ConsoleTest, WideLogNameAndReinit) {
  const std::u16string name = plat::Utf8ToUtf16(dir.File("wide.txt"));
  S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", name.c_str(), 0, 0, 0, 0);
  S_ConsolePrintfI("one\n");
  const std::string second = dir.File("second.txt");
  // Init with a new log name closes the first log with what it had, so each file holds only its
  // own line.
  S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "t", second.c_str(), 0, 0, 0, 0);
  S_ConsolePrintfI("two\n");
  S_ConsoleClose();
  EXPECT_EQ(ReadFile(dir.File("wide.txt")), "one\n");
  EXPECT_EQ(ReadFile(second), "two\n");
}

}  // namespace

namespace {

TEST_F(ConsoleTest, HistoryKeepsNewestEntriesWhenFull) {
  ASSERT_NE(OpenWindow(), nullptr);
  // Typing MAX + 1 commands, c0 to cMAX, leaves MAX of them in the history. The newest must read
  // back as c2000, so the loop's last i equals S_CONSOLE_HISTORY_MAX.
  for (int i = 0; i <= S_CONSOLE_HISTORY_MAX; ++i) {
    std::string text = "c";
    text += std::to_string(i);
    const std::u16string cmd = plat::Utf8ToUtf16(text);
    S_ConsoleType(cmd.c_str(), true);
  }
  EXPECT_EQ(S_ConsoleGetHistoryCount(), S_CONSOLE_HISTORY_MAX);
  S_ConsoleKeyDown(kVkUp);
  EXPECT_EQ(Narrow(S_ConsoleGetCommandLine()), "c2000");
  for (int i = 1; i < S_CONSOLE_HISTORY_MAX; ++i) S_ConsoleKeyDown(kVkUp);
  // MAX - 1 further steps up reach the oldest kept entry, and one more step stays on it.
  EXPECT_EQ(Narrow(S_ConsoleGetCommandLine()), "c1");  // "c0" gave way
  S_ConsoleKeyDown(kVkUp);
  EXPECT_EQ(Narrow(S_ConsoleGetCommandLine()), "c1");
}

}  // namespace
