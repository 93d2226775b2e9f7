// The turn's message handling and the deferred shell open, in process.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/journal.h"
#include "app/shell/app_main.h"
#include "app/script/LuaF_sys_system.h"
#include "platform/win32/windows_lite.h"

namespace {

// Each test counts from zero because MakeWindow resets this; only WM_USER messages are counted, so
// messages the window gets while it is being made do not change the count.
int g_seen = 0;
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) ++g_seen;
  return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow() {
  g_seen = 0;
  plat::ClockSetManual(true);  // the inactive turn sleeps: on the manual clock that costs nothing
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = u"counting";
  RegisterClassW(&wc);
  return CreateWindowW(u"counting", u"w", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Twelve messages are posted: the first turn handles ten and leaves two, and the next turn handles
// those two, for 12 in all.
TEST(InputTurn, HandlesAtMostTenMessagesPerTurn) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 12; ++i) PostMessageW(w, WM_USER, 0, 0);
  UpdateInputAndMessages(1);
  EXPECT_EQ(g_seen, 10);
  UpdateInputAndMessages(1);
  EXPECT_EQ(g_seen, 12);
}

TEST(FrameStep, InactiveTurnHandlesExactlyOneMessage) {
  HWND w = MakeWindow();
  for (int i = 0; i < 3; ++i) PostMessageW(w, WM_USER, 0, 0);
  g_app_flags.app_active = 0;
  g_app_flags.exit_request = 0;
  // With the app inactive, the turn handles one of the three posted messages and then sleeps. On
  // the manual clock, the reading of 0.1 shows that 0.1 s was slept.
  EXPECT_EQ(FrameStep(FRAME_INPUT | FRAME_SOUND | FRAME_RENDER), 0);
  EXPECT_EQ(g_seen, 1);
  EXPECT_DOUBLE_EQ(plat::ClockNow(), 0.1);
  // The app is set active again so that later tests do not run inactive turns.
  g_app_flags.app_active = 1;
}

// The buffer is zeroed first because memcpy copies no terminator; the zeros that stay after the
// text end it.
void SetDeferred(const char16_t* text) {
  std::memset(g_app.deferred_shell, 0, sizeof g_app.deferred_shell);
  std::memcpy(g_app.deferred_shell, text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
}

TEST(DeferredShell, OpensOnlyTextsLongerThanThreeCharacters) {
  setenv("ENGINE_NO_SHELL", "1", 1);
  plat::JournalEnable(true);
  // Three characters are too few, so nothing is journaled for "abc".
  SetDeferred(u"abc");
  RunDeferredShellExecute();
  EXPECT_TRUE(plat::JournalEntries().empty());
  SetDeferred(u"http://example.invalid/page");
  RunDeferredShellExecute();
  auto e = plat::JournalEntries();
  bool opened = false;
  // The open may be any entry in the journal, so all entries are searched, and a failure prints
  // the last one.
  for (const auto& s : e) opened |= s == "shell:open http://example.invalid/page 3";
  EXPECT_TRUE(opened) << (e.empty() ? "" : e.back());
}

}  // namespace
