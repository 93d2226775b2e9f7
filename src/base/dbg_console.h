// The debug console and log. Every message of the engine goes through S_ConsolePrintfE (errors,
// prefix "eRR:"), S_ConsolePrintfI (information) or S_ConsolePrintf (any colour). Output reaches the
// console window (a headless RichEdit-like text control whose lines are mirrored to stderr) and the
// log file (plain text, or HTML with a window and a ".html" name). Nothing is printed before
// S_ConsoleInit or after S_ConsoleClose.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

// Colour word of a message: bits 0-23 a COLORREF (0x00BBGGRR), bits 24-28 style.
typedef DWORD S_ConsoleColor;
constexpr S_ConsoleColor S_CONSOLE_BOLD = 0x01000000;
constexpr S_ConsoleColor S_CONSOLE_ITALIC = 0x02000000;
constexpr S_ConsoleColor S_CONSOLE_UNDERLINE = 0x04000000;
constexpr S_ConsoleColor S_CONSOLE_STRIKE = 0x08000000;
constexpr S_ConsoleColor S_CONSOLE_DEFCOLOR = 0x10000000;  // use the hooks' default colour
constexpr S_ConsoleColor S_CONSOLE_COLOR_ERROR = 0x000088;
constexpr S_ConsoleColor S_CONSOLE_COLOR_INFO = 0xFF7777;
// The console's own text (prompt and typed commands): bold, this colour.
constexpr S_ConsoleColor S_CONSOLE_COLOR_OWN = 0xE0E0E0;

// Message sent to the console's text control: wParam = S_ConsoleColor, lParam = narrow text.
constexpr UINT S_CONSOLE_MSG_PRINT = 2000;

// S_ConsoleInit flags.
constexpr DWORD S_CONSOLE_INIT_WINDOW = 1;   // create the console window
constexpr DWORD S_CONSOLE_INIT_LOG = 2;      // create the log file (when a name is given)
constexpr DWORD S_CONSOLE_INIT_NOOWNER = 4;  // the second argument is the instance; no owner

// Largest formatted message, in bytes or UTF-16 characters, terminator included.
constexpr int S_CONSOLE_BUF = 8096;
// Largest text shown per message and largest command line, terminator included.
constexpr int S_CONSOLE_LINE_BUF = 4096;
constexpr int S_CONSOLE_HISTORY_MAX = 2000;
// Lines of text the console window keeps; older lines are dropped as on a terminal.
constexpr int S_CONSOLE_SCROLLBACK_LINES = 4000;
// Positions and sizes the console window takes from a script are clamped to this.
constexpr int S_CONSOLE_COORD_MAX = 32767;

typedef void (*S_ConsoleCloseFunc)();
typedef void (*S_ConsoleCommandFunc)(const char* line);

struct S_ConsoleHooks_s {
  S_ConsoleColor defColor;         // 0xF08010
  S_ConsoleCloseFunc onClose;      // S_ConsoleOnClose: hides the console
  S_ConsoleCommandFunc onCommand;  // receives each typed line; does nothing by default
};
extern S_ConsoleHooks_s S_ConsoleHooks;
void S_ConsoleOnClose();

// Returns the frame window (null without S_CONSOLE_INIT_WINDOW) or null on failure.
// logName is UTF-16 (as scripts pass it); the narrow overload takes UTF-8.
HWND S_ConsoleInit(DWORD flags, HWND owner, const char* title, const WCHAR* logName, int x, int y, int width,
                   int height);
HWND S_ConsoleInit(DWORD flags, HWND owner, const char* title, const char* logName, int x, int y, int width,
                   int height);
inline HWND S_ConsoleInit(DWORD flags, HWND owner, const char* title, std::nullptr_t, int x, int y, int width,
                          int height) {
  return S_ConsoleInit(flags, owner, title, static_cast<const WCHAR*>(nullptr), x, y, width, height);
}
void S_ConsoleClose();
// Test programs that run many tests in one process: back to the state before the first set-up.
void S_ConsoleForgetCloseForTests();
void S_ConsoleShow();
void S_ConsoleHide();
void S_ConsoleActivate();
void S_ConsoleSetCommandFunc(S_ConsoleCommandFunc f);

void S_ConsolePrintfE(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void S_ConsolePrintfE(const WCHAR* fmt, ...);
void S_ConsolePrintfI(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void S_ConsolePrintfI(const WCHAR* fmt, ...);
void S_ConsolePrintf(S_ConsoleColor color, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Error messages asked for since the process began, printed or not (whether a console or log exists):
// what benchmarks watch to stop when the engine refuses their calls.
unsigned long S_ConsoleErrorCount();

// The location line that opens every error report: "l:%d f:%s file:%s \n" through S_ConsolePrintfE,
// the file named like ".\\s_file". The line is a fixed number, a named constant of the caller's file
// (kLine...), not the source line: a report reads the same however the code around it moves.
void S_ConsoleLocation(int line, const char* func, const char* file);

// Window class, frame procedure and the text control's procedure. Messages use the Windows numbers
// (WM_KEYDOWN 0x100, WM_CHAR 0x102, WM_SIZE, WM_SETFOCUS, WM_CLOSE, WM_DESTROY, S_CONSOLE_MSG_PRINT).
bool S_ConsoleRegisterClass(HINSTANCE instance);
LRESULT S_ConsoleFrameProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT wndproc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- The headless console window, as the window layer and tests see it ----

// One format run of the text control: characters [start, end) in this colour and these styles
// (effects: bit 0 bold, 1 italic, 2 underline, 3 strike-out, as the colour word's bits 24-27).
struct S_ConsoleRun {
  int start;
  int end;
  COLORREF color;
  DWORD effects;
};

HWND S_ConsoleGetWindow();  // the frame window, null when none
bool S_ConsoleIsVisible();
bool S_ConsoleIsForeground();
bool S_ConsoleIsPrinting();
bool S_ConsoleHasLog();
bool S_ConsoleIsHtmlLog();
std::u16string S_ConsoleGetText();
std::vector<S_ConsoleRun> S_ConsoleGetRuns();
void S_ConsoleGetSel(int* start, int* end);
int S_ConsoleGetPromptPos();
int S_ConsoleGetHistoryCount();
// The command line being typed (from the prompt position to the end).
std::u16string S_ConsoleGetCommandLine();
// Keyboard input to the text control (WM_KEYDOWN with a virtual-key code, WM_CHAR with a character).
void S_ConsoleKeyDown(UINT vk);
void S_ConsoleChar(WCHAR ch);
// Types each character of a text, then presses Enter when enter is set.
void S_ConsoleType(const WCHAR* text, bool enter);
// Mirror of printed text to stderr (on by default while a window exists).
void S_ConsoleSetMirror(bool on);
// Whether an error line printed now also reaches standard error (through the mirror, or because
// neither the console nor the log exists yet).
bool S_ConsoleReachesStderr();
