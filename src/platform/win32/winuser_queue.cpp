// The message queue: posting, sending, peeking, translating keys to characters and dispatching.
#include "platform/win32/winuser.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/winuser_internal.h"

using namespace plat::wu;

namespace plat::wu {

// Removes every queued message addressed to h and keeps the rest in their order; the guard must be
// held. ForgetTreeL calls it so that nothing queued for a forgotten handle is handed out later.
void RemoveQueuedL(HWND h) {
  auto& q = S().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [h](const Queued& m) { return m.msg.hwnd == h; }), q.end());
}

// Returns the character TranslateMessage posts for a key, or 0 for a key that makes none. For
// example, vk 'A' with shift and caps both on gives 'a', and with ctrl held gives 1.
char16_t CharOfKey(UINT vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // With ctrl, a letter gives its control code whatever shift and caps say: 'A' gives 1 and 'Z'
    // gives 26.
    if (ctrl) return char16_t(vk - 'A' + 1);
    // Shift and caps lock cancel each other out: the letter is upper case only when exactly one of
    // them is on.
    bool upper = shift != caps;
    return upper ? char16_t(vk) : char16_t(vk - 'A' + 'a');
  }
  // Ctrl with any key other than a letter makes no character.
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : char16_t(vk);
  // Number pad digits ignore shift: VK_NUMPAD7 gives '7'.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return char16_t('0' + (vk - VK_NUMPAD0));
  struct Oem {
    UINT vk;
    char16_t plain, shifted;
  };
  // The punctuation keys, each with its plain and shifted character. The table is searched in
  // order for the key.
  static const Oem oem[] = {{VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'},
                            {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
                            {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},    {VK_OEM_5, u'\\', u'|'},
                            {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'}};
  for (const Oem& o : oem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  // The remaining keys give the same character with or without shift. Return gives a carriage
  // return, and Backspace and Escape give their control codes.
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    default: return 0;
  }
}

}  // namespace plat::wu

// ---- Messages -----------------------------------------------------------------------------------

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null hwnd posts a message for the thread. Its MSG carries no window, and only a PeekMessage
  // for all windows or for hwnd -1 finds it.
  Lock g(S().lock);
  State& s = S();
  if (hwnd) {
    Window* w = LiveOrFailL(hwnd);
    if (!w) return FALSE;
    // The call succeeds but nothing is queued for a foreign window or the desktop.
    if (w->foreign || w->desktop) return TRUE;  // another program's queue
  }
  // Here a full queue fails the call with ERROR_NOT_ENOUGH_QUOTA, while NativePost drops input
  // without a word.
  if (s.queue.size() >= kQueueLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  m.pt = s.cursor;
  s.queue.push_back(Queued{m, false});
  return TRUE;
}

// No message is queued for a quit. PeekMessage makes a WM_QUIT only when no other message matches,
// and a second call replaces the code.
void PostQuitMessage(int exitCode) {
  Lock g(S().lock);
  S().quit = true;
  S().quitCode = exitCode;
  plat::Journal("win:PostQuitMessage %d", exitCode);
}

// The procedure runs at once, in the caller's stack, and the queue is bypassed.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Call(hwnd, msg, wParam, lParam);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // What the user did on screen joins the queue first, as Windows takes it from its input queue.
  NativeWindows* native;
  {
    Lock g(S().lock);
    native = NativeL();
  }
  // Pump runs with the guard released, because what it reports can run window procedures
  // (WM_SETCURSOR, ShowWindow, activation).
  if (native) native->Pump();
  Lock g(S().lock);
  State& s = S();
  // The input turn polls an empty queue every frame: nothing to look through.
  if (s.queue.empty() && !s.quit) return FALSE;
  // A filter of 0 and 0 takes every message.
  bool all = filterMin == 0 && filterMax == 0;
  auto inRange = [&](UINT m) { return all || (m >= filterMin && m <= filterMax); };
  auto forWindow = [&](HWND target) {
    if (!hwnd) return true;
    // An hwnd of -1 matches only thread messages (no window), and a null hwnd matches every
    // message.
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return target == nullptr;
    return target == hwnd;
  };
  // The first match in posting order wins; messages that don't match stay where they are.
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!inRange(it->msg.message) || !forWindow(it->msg.hwnd)) continue;
    *msg = it->msg;
    if (removeFlags & PM_REMOVE) {
      // This records what was removed, so that TranslateMessage can tell that a key message came
      // from the back end.
      s.lastRemoved = it->msg;
      s.lastRemovedNative = it->native;
      s.queue.erase(it);
      // The key table follows messages as they are removed, not as they are only peeked at.
      TrackInputL(*msg);
    }
    // Even a peek that leaves the message in place sets the time GetMessageTime returns.
    s.lastMessageTime = msg->time;
    return TRUE;
  }
  // The quit comes only after every matching queued message, and never for a filter on one
  // particular window.
  if (s.quit && inRange(WM_QUIT) && (!hwnd || hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(s.quitCode);
    msg->time = Now();
    msg->pt = s.cursor;
    // Without PM_REMOVE the flag stays set, so the next peek returns WM_QUIT again.
    if (removeFlags & PM_REMOVE) s.quit = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  // A key-up makes no character but still counts as translated.
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  Lock g(S().lock);
  State& s = S();
  // The high bit of an entry means down and the low bit of caps lock means toggled on.
  bool shift = (s.keys[VK_SHIFT] & 0x80) != 0;
  bool caps = (s.keys[VK_CAPITAL] & 0x01) != 0;
  // Ctrl counts only for WM_KEYDOWN, so with Alt held (WM_SYSKEYDOWN) Ctrl+letter gives the plain
  // letter as WM_SYSCHAR.
  bool ctrl = (s.keys[VK_CONTROL] & 0x80) != 0 && m == WM_KEYDOWN;
  char16_t c = CharOfKey(static_cast<UINT>(msg->wParam), shift, caps, ctrl);
  // A key from the window system brings its printable characters as text of its own (any
  // layout, any input method); only the control characters come from the key here.
  const bool native = s.lastRemovedNative && s.lastRemoved.hwnd == msg->hwnd && s.lastRemoved.message == m &&
                      s.lastRemoved.wParam == msg->wParam && s.lastRemoved.lParam == msg->lParam;
  // For example, a native 'A' is dropped because the back end delivers its text, while a native
  // Return ('\r', below 0x20) is still posted here.
  if (native && c >= 0x20 && c != 0x7F) c = 0;
  if (c) {
    MSG ch = *msg;
    ch.message = (m == WM_SYSKEYDOWN) ? WM_SYSCHAR : WM_CHAR;
    ch.wParam = c;
    // The character goes to the front, so the next PeekMessage that takes it gets it ahead of
    // anything queued earlier.
    s.queue.push_front(Queued{ch, false});
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  // Thread messages have no procedure to go to, so they dispatch to nothing and return 0.
  if (!msg || !msg->hwnd) return 0;
  // A WM_TIMER with a callback in lParam calls that callback with the current time, and the
  // window's procedure is not called.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, msg->message, msg->wParam, Now());
    return 0;
  }
  return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() {
  Lock g(S().lock);
  return S().lastMessageTime;
}

namespace plat {

// Counts the messages for all windows together, including unread characters TranslateMessage put
// in front.
size_t QueuedMessageCount() {
  Lock g(S().lock);
  return S().queue.size();
}

}  // namespace plat
