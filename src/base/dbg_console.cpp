#include "base/dbg_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/T_string.h"
#include "base/log_once.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "platform/win32/fs.h"

S_ConsoleHooks_s S_ConsoleHooks = {0xF08010, S_ConsoleOnClose, nullptr};

namespace {

const char* const kFile = ".\\dbg_console";
constexpr int kLineLogWrite = 96;
constexpr int kLineSaveLog = 301;
constexpr int kLineLogCreate = 438;
constexpr int kLineHtmlHeader = 455;
constexpr int kLineCommandLog = 212;

// Windows message and key numbers the console procedures answer.
constexpr UINT kWmCreate = 0x0001;
constexpr UINT kWmDestroy = 0x0002;
constexpr UINT kWmSize = 0x0005;
constexpr UINT kWmSetFocus = 0x0007;
constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmKeyDown = 0x0100;
constexpr UINT kWmChar = 0x0102;
constexpr UINT kVkBack = 0x08;
constexpr UINT kVkReturn = 0x0D;
constexpr UINT kVkEnd = 0x23;
constexpr UINT kVkHome = 0x24;
constexpr UINT kVkLeft = 0x25;
constexpr UINT kVkUp = 0x26;
constexpr UINT kVkRight = 0x27;
constexpr UINT kVkDown = 0x28;
constexpr UINT kVkDelete = 0x2E;

constexpr DWORD kEffectsMask = 0xF;  // bold, italic, underline, strike-out

struct CharFormat {
  COLORREF color;
  DWORD effects;
  bool operator==(const CharFormat& o) const { return color == o.color && effects == o.effects; }
};
const CharFormat kOwnFormat = {S_CONSOLE_COLOR_OWN, 1};  // bold

// The text control: UTF-16 text with a format per character, a selection (the caret is its end)
// and the format that inserted text takes. It answers what a RichEdit 1.0 control does for the
// console: selection, replacing the selection, reading ranges, formats, and its own key handling.
struct RichEdit {
  std::u16string text;
  std::vector<CharFormat> formats;
  int selStart = 0;
  int selEnd = 0;
  CharFormat insertFormat = kOwnFormat;
  COLORREF background = 0;
  std::string face = "Lucida Console";

  int Length() const { return int(text.size()); }
  int Clamp(int p) const { return p < 0 ? 0 : (p > Length() ? Length() : p); }
  void SetSel(int a, int b) {
    selStart = Clamp(a);
    selEnd = Clamp(b);
    if (selStart > selEnd) std::swap(selStart, selEnd);
  }
  void SetCaret(int p) { SetSel(p, p); }
  int Caret() const { return selEnd; }
  void ReplaceSel(std::u16string_view s) {
    text.replace(size_t(selStart), size_t(selEnd - selStart), s);
    formats.erase(formats.begin() + selStart, formats.begin() + selEnd);
    formats.insert(formats.begin() + selStart, s.size(), insertFormat);
    SetCaret(selStart + int(s.size()));
  }
  std::u16string Range(int a, int b) const {
    a = Clamp(a);
    b = Clamp(b);
    if (b <= a) return std::u16string();
    return text.substr(size_t(a), size_t(b - a));
  }
  void FormatAll(const CharFormat& f) {
    for (auto& c : formats) c = f;
    insertFormat = f;
  }
  // The control's own handling of a key or character.
  void DefaultKey(UINT vk) {
    switch (vk) {
      case kVkLeft:
        SetCaret(Caret() - 1);
        break;
      case kVkRight:
        SetCaret(Caret() + 1);
        break;
      case kVkHome:
        SetCaret(0);
        break;
      case kVkEnd:
        SetCaret(Length());
        break;
      case kVkBack:
        if (selStart == selEnd) {
          if (selStart == 0) return;
          SetSel(selStart - 1, selStart);
        }
        ReplaceSel(u"");
        break;
      case kVkDelete:
        if (selStart == selEnd) {
          if (selEnd >= Length()) return;
          SetSel(selStart, selStart + 1);
        }
        ReplaceSel(u"");
        break;
      case kVkReturn:
        ReplaceSel(u"\n");
        break;
      default:
        break;
    }
  }
  void DefaultChar(WCHAR ch) {
    // Line breaks and deletions come from the key itself; other control characters insert nothing.
    if (ch < 0x20 || ch == 0x7F) return;
    ReplaceSel(std::u16string_view(&ch, 1));
  }
};

struct ConsoleWindow {
  std::string title;
  RECT rect = {0, 0, 0, 0};
  HWND owner = nullptr;
  HINSTANCE instance = nullptr;
  bool visible = false;
  bool foreground = false;
  bool focusOnEdit = false;
  bool maximizedChild = false;
};

struct History {
  int start;
  int end;
};

struct State {
  ConsoleWindow* frame = nullptr;
  RichEdit* edit = nullptr;
  int logFd = -1;
  bool html = false;
  bool printing = false;
  int promptPos = 0;
  std::vector<History> history;
  int historyCursor = 0;
  bool classRegistered = false;
  bool mirror = true;
  int linesSinceTrim = 0;
  bool closed = false;  // after S_ConsoleClose: the process is ending, nothing more is printed  // line breaks printed since the scroll-back was last trimmed
};

State& G() {
  static State* s = new State();  // lives as long as the process, like the window it stands for
  return *s;
}

HWND AsHwnd(void* p) { return reinterpret_cast<HWND>(p); }

// Writes all bytes at once (no buffering: the process may end without unwinding).
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool LogWrite(const std::string& s) { return G().logFd >= 0 && WriteAll(G().logFd, s.data(), s.size()); }

void LogClose() {
  if (G().logFd >= 0) ::close(G().logFd);
  G().logFd = -1;
}

// Message text in an HTML log: markup characters are escaped, so a message can neither break the
// page nor inject tags; each line break is written as "<BR>".
std::string HtmlText(const char* s) {
  std::string out;
  for (; *s; ++s) {
    switch (*s) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\n':
        out += "<BR>";
        break;
      default:
        out += *s;
    }
  }
  return out;
}

void Mirror(const char* text) {
  if (G().mirror && text) std::fwrite(text, 1, std::strlen(text), stderr);
}

// Every message is a whole line: one that does not end in a line feed gets one, so the next message
// never runs on into it (a caller that builds a line from pieces prints it once).
std::string WholeLine(const char* text) {
  std::string line = text ? text : "";
  if (!line.empty() && line.back() != '\n') line += '\n';
  return line;
}

// Where every formatted message goes: the window (which also writes the log), else the log.
void Output(S_ConsoleColor color, const char* message) {
  State& g = G();
  const std::string line = WholeLine(message);
  const char* text = line.c_str();
  if (g.edit) {
    wndproc(AsHwnd(g.edit), S_CONSOLE_MSG_PRINT, WPARAM(color), reinterpret_cast<LPARAM>(text));
    return;
  }
  if (g.logFd >= 0) {
    if (!WriteAll(g.logFd, text, line.size())) {
      LogClose();
      S_ConsoleLocation(kLineLogWrite, "Output", kFile);
      S_ConsolePrintfE("!!!!!!! Log file write error !!!!!!!!\n!!!!!!!Close File!!!!!!!\n");
    }
  }
}

void FormatNarrow(char* buf, size_t size, const char* fmt, va_list ap) {
  int n = std::vsnprintf(buf, size, fmt, ap);
  if (n < 0) buf[0] = 0;
}

void FormatWide(S_ConsoleColor color, const char* prefix, const WCHAR* fmt, va_list ap) {
  static_assert(S_CONSOLE_BUF > 8);
  std::vector<WCHAR> buf(S_CONSOLE_BUF);
  size_t pre = 0;
  for (; prefix[pre]; ++pre) buf[pre] = WCHAR(prefix[pre]);
  WFormatV(buf.data() + pre, buf.size() - pre, fmt, ap);
  TCString narrow(buf.data());
  Output(color, narrow.c_str());
}

void PrintE(const char* fmt, va_list ap) {
  char buf[S_CONSOLE_BUF];
  std::memcpy(buf, "eRR:", 4);
  FormatNarrow(buf + 4, sizeof buf - 4, fmt, ap);
  Output(S_CONSOLE_COLOR_ERROR, buf);
}

// Replaces the command line (prompt position to the end) with a text in the console's own format.
void SetCommandLine(RichEdit& e, const std::u16string& s) {
  e.SetSel(G().promptPos, e.Length());
  e.insertFormat = kOwnFormat;
  e.ReplaceSel(s);
}

void HandleEnter(RichEdit& e) {
  State& g = G();
  e.SetSel(g.promptPos, e.Length());
  std::u16string cmdW = e.Range(g.promptPos, e.Length());
  if (cmdW.size() > size_t(S_CONSOLE_LINE_BUF - 1)) cmdW.resize(size_t(S_CONSOLE_LINE_BUF - 1));
  TCString cmd(cmdW.c_str());
  if (g.logFd >= 0) {
    std::string line = g.html ? "<B>> " + HtmlText(cmd.c_str()) + "</B><BR>" : std::string("> ") + cmd.c_str() + "\n";
    if (!LogWrite(line)) {
      LogClose();
      S_ConsoleLocation(kLineCommandLog, "wndproc", kFile);
      S_ConsolePrintfE("!!!!!!! Log file write error !!!!!!!!\n!!!!!!!Close File!!!!!!!\n");
    }
  }
  // The table keeps the newest entries: the oldest one gives way when it is full.
  if (int(g.history.size()) >= S_CONSOLE_HISTORY_MAX) g.history.erase(g.history.begin());
  g.history.push_back(History{g.promptPos, e.Length()});
  g.historyCursor = int(g.history.size());
  e.SetCaret(e.Length());
  e.insertFormat = kOwnFormat;
  e.DefaultKey(kVkReturn);
  e.insertFormat = kOwnFormat;
  e.SetCaret(e.Length());
  e.ReplaceSel(u"\n> ");
  g.promptPos = e.Length();
  e.SetCaret(g.promptPos - 3);
  if (S_ConsoleHooks.onCommand) S_ConsoleHooks.onCommand(cmd.c_str());
  if (g.edit) g.edit->SetCaret(g.edit->Length());
}

// The window keeps a scroll-back of S_CONSOLE_SCROLLBACK_LINES lines, like a terminal: once a
// quarter more has been printed, the oldest lines go, with the commands recorded in them.
void TrimScrollBack(RichEdit& e) {
  State& g = G();
  if (g.linesSinceTrim < S_CONSOLE_SCROLLBACK_LINES / 4) return;
  g.linesSinceTrim = 0;
  const int end = std::max(0, g.promptPos - 3);  // the prompt and the command line stay
  int lines = 0;
  for (int i = 0; i < end; ++i) lines += e.text[size_t(i)] == u'\n';
  int drop = lines - S_CONSOLE_SCROLLBACK_LINES;
  if (drop <= 0) return;
  int cut = 0;
  while (cut < end && drop > 0) drop -= e.text[size_t(cut++)] == u'\n';
  e.text.erase(0, size_t(cut));
  e.formats.erase(e.formats.begin(), e.formats.begin() + cut);
  e.selStart = std::max(0, e.selStart - cut);
  e.selEnd = std::max(0, e.selEnd - cut);
  g.promptPos -= cut;
  size_t gone = 0;
  while (gone < g.history.size() && g.history[gone].start < cut) ++gone;
  g.history.erase(g.history.begin(), g.history.begin() + long(gone));
  for (History& h : g.history) {
    h.start -= cut;
    h.end -= cut;
  }
  g.historyCursor = std::max(0, g.historyCursor - int(gone));
}

void InsertMessage(RichEdit& e, S_ConsoleColor color, const char* text) {
  State& g = G();
  if (!text) text = "";
  e.SetCaret(g.promptPos - 3);
  e.insertFormat.effects = (color >> 24) & kEffectsMask;
  e.insertFormat.color = (color & S_CONSOLE_DEFCOLOR) ? (S_ConsoleHooks.defColor & 0xFFFFFF) : (color & 0xFFFFFF);
  std::u16string w = plat::Utf8ToUtf16(text);
  if (w.size() > size_t(S_CONSOLE_LINE_BUF - 1)) {
    // The cut text still ends its line, like the whole message does.
    size_t n = size_t(S_CONSOLE_LINE_BUF - 2);
    if (w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    w.resize(n);
    w += u'\n';
  }
  e.ReplaceSel(w);
  g.promptPos += int(w.size());
  e.SetCaret(g.promptPos);
  e.insertFormat = kOwnFormat;
  g.linesSinceTrim += int(std::count(w.begin(), w.end(), u'\n'));
  TrimScrollBack(e);
  Mirror(text);

  if (g.logFd < 0) return;
  std::string out;
  if (g.html) {
    if (!(color & S_CONSOLE_DEFCOLOR)) {
      const DWORD rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
      char tag[40];
      std::snprintf(tag, sizeof tag, "<FONT color=\"#%06X\">", unsigned(rgb));
      out += tag;
    }
    if (color & S_CONSOLE_BOLD) out += "<B>";
    if (color & S_CONSOLE_ITALIC) out += "<I>";
    if (color & S_CONSOLE_UNDERLINE) out += "<U>";
    if (color & S_CONSOLE_STRIKE) out += "<S>";
    out += HtmlText(text);
    if (!(color & S_CONSOLE_DEFCOLOR)) out += "</FONT>";
    if (color & S_CONSOLE_STRIKE) out += "</S>";
    if (color & S_CONSOLE_UNDERLINE) out += "</U>";
    if (color & S_CONSOLE_ITALIC) out += "</I>";
    if (color & S_CONSOLE_BOLD) out += "</B>";
  } else {
    out = text;
  }
  if (!LogWrite(out)) {
    LogClose();
    S_ConsoleLocation(kLineSaveLog, "wndproc", kFile);
    S_ConsolePrintfE("SAVE LOG FILE ERROR\n");
  }
}

void DestroyWindowObjects() {
  State& g = G();
  if (g.frame) S_ConsoleFrameProc(AsHwnd(g.frame), kWmDestroy, 0, 0);
  delete g.edit;
  delete g.frame;
  g.edit = nullptr;
  g.frame = nullptr;
  g.history.clear();
  g.historyCursor = 0;
  g.promptPos = 0;
}

// The log name is an engine path: the file layer translates it (separators, case of existing folders).
std::string LogPath(const std::u16string& name) { return plat::HostPath(name); }

}  // namespace

void S_ConsoleOnClose() { S_ConsoleHide(); }

bool S_ConsoleRegisterClass(HINSTANCE) {
  // Registering a second time finds the class registered already, which is as good.
  G().classRegistered = true;
  return true;
}

LRESULT S_ConsoleFrameProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& g = G();
  ConsoleWindow* frame = reinterpret_cast<ConsoleWindow*>(wnd);
  if (!frame || frame != g.frame) return 0;
  switch (msg) {
    case kWmCreate: {
      RichEdit* e = new RichEdit();
      e->background = 0x000000;
      e->insertFormat = kOwnFormat;
      e->ReplaceSel(u"\n> ");
      e->FormatAll(kOwnFormat);
      g.edit = e;
      g.promptPos = e->Length();
      frame->maximizedChild = true;
      return 0;
    }
    case kWmSize:
      return 0;  // the control always fills the client area
    case kWmSetFocus:
      frame->focusOnEdit = true;
      return 0;
    case kWmChar:
      return g.edit ? wndproc(AsHwnd(g.edit), msg, wParam, lParam) : 0;
    case kWmClose:
      if (S_ConsoleHooks.onClose) S_ConsoleHooks.onClose();
      return 0;
    case kWmDestroy:
      // A top-level frame would post the quit message here; the headless frame ends nothing.
      return 0;
    default:
      return 0;
  }
}

LRESULT wndproc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& g = G();
  RichEdit* e = reinterpret_cast<RichEdit*>(wnd);
  if (!e || e != g.edit) return 0;
  if (msg == S_CONSOLE_MSG_PRINT) {
    InsertMessage(*e, S_ConsoleColor(wParam), reinterpret_cast<const char*>(lParam));
    return 0;
  }
  if (msg == kWmKeyDown) {
    const UINT vk = UINT(wParam);
    switch (vk) {
      case kVkBack:
      case kVkLeft:
        if (e->Caret() <= g.promptPos) return 0;
        break;
      case kVkDelete:
        // Text before the prompt holds the history's positions: it is never edited.
        if (e->Caret() < g.promptPos) return 0;
        break;
      case kVkUp:
        if (g.historyCursor > 0) {
          --g.historyCursor;
          const History h = g.history[size_t(g.historyCursor)];
          SetCommandLine(*e, e->Range(h.start, h.end));
        }
        return 0;
      case kVkDown:
        if (g.historyCursor < int(g.history.size())) {
          ++g.historyCursor;
          if (g.historyCursor == int(g.history.size())) {
            SetCommandLine(*e, u"");
          } else {
            const History h = g.history[size_t(g.historyCursor)];
            SetCommandLine(*e, e->Range(h.start, h.end));
          }
        }
        return 0;
      case kVkReturn:
        HandleEnter(*e);
        return 0;
      default:
        break;
    }
    e->DefaultKey(vk);
    return 0;
  }
  if (msg == kWmChar) {
    const WCHAR ch = WCHAR(wParam);
    if (ch == u'`') return 0;
    if (e->Caret() < g.promptPos) e->SetCaret(e->Length());
    e->DefaultChar(ch);
    return 0;
  }
  return 0;
}

HWND S_ConsoleInit(DWORD flags, HWND owner, const char* title, const WCHAR* logName, int x, int y, int width,
                   int height) {
  State& g = G();
  g.closed = false;
  if (g.frame || g.logFd >= 0) {
    // A second set-up replaces the first one.
    LogClose();
    DestroyWindowObjects();
    g.printing = false;
  }
  if (flags & S_CONSOLE_INIT_WINDOW) {
    HINSTANCE instance = (flags & S_CONSOLE_INIT_NOOWNER) ? reinterpret_cast<HINSTANCE>(owner) : nullptr;
    if (!S_ConsoleRegisterClass(instance)) return nullptr;
    ConsoleWindow* frame = new ConsoleWindow();
    frame->title = title ? title : "";
    // Script numbers may be anything: the window takes what the window layer's coordinates hold.
    x = std::clamp(x, -S_CONSOLE_COORD_MAX, S_CONSOLE_COORD_MAX);
    y = std::clamp(y, -S_CONSOLE_COORD_MAX, S_CONSOLE_COORD_MAX);
    width = std::clamp(width, 0, S_CONSOLE_COORD_MAX);
    height = std::clamp(height, 0, S_CONSOLE_COORD_MAX);
    frame->rect = RECT{x, y, x + width, y + height};
    frame->owner = (flags & S_CONSOLE_INIT_NOOWNER) ? nullptr : owner;
    frame->instance = instance;
    g.frame = frame;
    S_ConsoleFrameProc(AsHwnd(frame), kWmCreate, 0, 0);
    if (!g.edit) {
      delete frame;
      g.frame = nullptr;
      return nullptr;
    }
  }
  const std::u16string name = logName ? std::u16string(logName) : std::u16string();
  if ((flags & S_CONSOLE_INIT_LOG) && !name.empty()) {
    int fd = ::open(LogPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (!g.frame) return nullptr;
      S_ConsoleLocation(kLineLogCreate, "S_ConsoleInit", kFile);
      S_ConsolePrintfE("LOG FILE NOT CREATED\"%s\"", plat::Utf16ToUtf8(name).c_str());
    } else {
      g.logFd = fd;
    }
  }
  if (!g.frame) {
    g.html = false;  // a log without a window is plain text whatever its name
    g.printing = g.logFd >= 0;
    return nullptr;
  }
  g.html = false;
  if (g.logFd >= 0) {
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && name.compare(dot + 1, std::u16string::npos, u"html") == 0) {
      g.html = true;
      char head[256];
      std::snprintf(head, sizeof head,
                    "<HTML><HEAD><TITLE>Log</TITLE></HEAD><BODY bgcolor=\"#%06X\" text=\"#%06X\"><FONT "
                    "point-size=\"%d\" face=\"%s\">",
                    0x000000u, 0xE0E0E0u, 10, "system");
      if (!LogWrite(head)) {
        LogClose();
        g.html = false;
        S_ConsoleLocation(kLineHtmlHeader, "S_ConsoleInit", kFile);
        S_ConsolePrintfE("WRITING LOG FILE.\n");
      }
    }
  }
  g.printing = true;
  return AsHwnd(g.frame);
}

HWND S_ConsoleInit(DWORD flags, HWND owner, const char* title, const char* logName, int x, int y, int width,
                   int height) {
  std::u16string name = logName ? plat::Utf8ToUtf16(logName) : std::u16string();
  return S_ConsoleInit(flags, owner, title, logName ? name.c_str() : nullptr, x, y, width, height);
}

void S_ConsoleClose() {
  State& g = G();
  if (g.logFd >= 0) {
    if (g.html) LogWrite("</BODY></HTML>");
    LogClose();
  }
  DestroyWindowObjects();
  g.html = false;
  g.printing = false;
  g.closed = true;
}

void S_ConsoleForgetCloseForTests() {
  S_ConsoleClose();
  G().closed = false;
}

void S_ConsoleShow() {
  if (G().frame) G().frame->visible = true;
}

void S_ConsoleHide() {
  if (G().frame) G().frame->visible = false;
}

void S_ConsoleActivate() {
  if (G().frame) {
    G().frame->foreground = true;
    G().frame->visible = true;
  }
}

void S_ConsoleSetCommandFunc(S_ConsoleCommandFunc f) { S_ConsoleHooks.onCommand = f; }

namespace {
unsigned long g_errorLines = 0;
}  // namespace

unsigned long S_ConsoleErrorCount() { return g_errorLines; }

void S_ConsolePrintfE(const char* fmt, ...) {
  ++g_errorLines;
  if (!G().printing) {
    // Before the console or the log exists, an error line still reaches a person.
    if (!G().closed && fmt) {
      char buf[S_CONSOLE_BUF];
      va_list ap;
      va_start(ap, fmt);
      FormatNarrow(buf, sizeof buf, fmt, ap);
      va_end(ap);
      std::fputs(WholeLine((std::string("eRR:") + buf).c_str()).c_str(), stderr);
    }
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  PrintE(fmt, ap);
  va_end(ap);
}

void S_ConsolePrintfE(const WCHAR* fmt, ...) {
  ++g_errorLines;
  if (!G().printing) {
    if (!G().closed && fmt) {
      std::vector<WCHAR> buf(S_CONSOLE_BUF);
      va_list ap;
      va_start(ap, fmt);
      WFormatV(buf.data(), buf.size(), fmt, ap);
      va_end(ap);
      std::fputs(WholeLine(("eRR:" + plat::Utf16ToUtf8(buf.data())).c_str()).c_str(), stderr);
    }
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  FormatWide(S_CONSOLE_COLOR_ERROR, "eRR:", fmt, ap);
  va_end(ap);
}

void S_ConsolePrintfI(const char* fmt, ...) {
  if (!G().printing) return;
  char buf[S_CONSOLE_BUF];
  va_list ap;
  va_start(ap, fmt);
  FormatNarrow(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Output(S_CONSOLE_COLOR_INFO, buf);
}

void S_ConsolePrintfI(const WCHAR* fmt, ...) {
  if (!G().printing) return;
  va_list ap;
  va_start(ap, fmt);
  FormatWide(S_CONSOLE_COLOR_INFO, "", fmt, ap);
  va_end(ap);
}

void S_ConsolePrintf(S_ConsoleColor color, const char* fmt, ...) {
  // No test of its own: the text only goes where a window or a log exists.
  if (!G().edit && G().logFd < 0) return;
  char buf[S_CONSOLE_BUF];
  va_list ap;
  va_start(ap, fmt);
  FormatNarrow(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Output(color, buf);
}

namespace {
std::set<std::string>& Told() {
  static std::set<std::string>* told = new std::set<std::string>();  // lives as long as the process
  return *told;
}
}  // namespace

bool S_ConsoleFirstTime(const std::string& key) {
  if (Told().size() >= S_CONSOLE_ONCE_MAX) return false;
  return Told().insert(key).second;
}

void S_ConsoleForgetToldForTests() { Told().clear(); }

void S_ConsoleLocation(int line, const char* func, const char* file) {
  S_ConsolePrintfE("l:%d f:%s file:%s \n", line, func ? func : "", file ? file : "");
}

// ---- Views for the window layer and tests ----

HWND S_ConsoleGetWindow() { return AsHwnd(G().frame); }
bool S_ConsoleIsVisible() { return G().frame && G().frame->visible; }
bool S_ConsoleIsForeground() { return G().frame && G().frame->foreground; }
bool S_ConsoleIsPrinting() { return G().printing; }
bool S_ConsoleHasLog() { return G().logFd >= 0; }
bool S_ConsoleIsHtmlLog() { return G().logFd >= 0 && G().html; }

std::u16string S_ConsoleGetText() { return G().edit ? G().edit->text : std::u16string(); }

std::vector<S_ConsoleRun> S_ConsoleGetRuns() {
  std::vector<S_ConsoleRun> runs;
  if (!G().edit) return runs;
  const RichEdit& e = *G().edit;
  for (int i = 0; i < e.Length(); ++i) {
    const CharFormat& f = e.formats[size_t(i)];
    if (!runs.empty() && runs.back().end == i && runs.back().color == f.color && runs.back().effects == f.effects) {
      runs.back().end = i + 1;
    } else {
      runs.push_back(S_ConsoleRun{i, i + 1, f.color, f.effects});
    }
  }
  return runs;
}

void S_ConsoleGetSel(int* start, int* end) {
  int a = G().edit ? G().edit->selStart : 0;
  int b = G().edit ? G().edit->selEnd : 0;
  if (start) *start = a;
  if (end) *end = b;
}

int S_ConsoleGetPromptPos() { return G().promptPos; }
int S_ConsoleGetHistoryCount() { return int(G().history.size()); }

std::u16string S_ConsoleGetCommandLine() {
  return G().edit ? G().edit->Range(G().promptPos, G().edit->Length()) : std::u16string();
}

void S_ConsoleKeyDown(UINT vk) {
  if (G().edit) wndproc(AsHwnd(G().edit), kWmKeyDown, WPARAM(vk), 0);
}

void S_ConsoleChar(WCHAR ch) {
  if (G().frame) S_ConsoleFrameProc(AsHwnd(G().frame), kWmChar, WPARAM(ch), 0);
}

void S_ConsoleType(const WCHAR* text, bool enter) {
  for (const WCHAR* p = text; p && *p; ++p) S_ConsoleChar(*p);
  if (enter) S_ConsoleKeyDown(kVkReturn);
}

void S_ConsoleSetMirror(bool on) { G().mirror = on; }

bool S_ConsoleReachesStderr() {
  const State& g = G();
  if (!g.printing) return !g.closed;  // the early path of S_ConsolePrintfE writes to stderr itself
  return g.edit && g.mirror;
}
