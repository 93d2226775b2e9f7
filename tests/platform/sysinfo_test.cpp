#include <gtest/gtest.h>

#include <string>

#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace {

TEST(SysInfo, MemoryIsRealByDefaultAndKeeps64Bits) {
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_GT(ex.ullTotalPhys, 0u);
  EXPECT_LE(ex.ullAvailPhys, ex.ullTotalPhys);
  EXPECT_LE(ex.dwMemoryLoad, 100u);
  MEMORYSTATUSEX wrong{};
  // A dwLength that does not match the structure's size makes the call fail.
  wrong.dwLength = 12;
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrong));

  // 16 GiB total and 6 GiB free are both above 2^32, so they only survive if MEMORYSTATUS keeps
  // 64-bit sizes.
  const uint64_t total = 16ull << 30, avail = 6ull << 30;  // beyond 32 bits
  plat::SetMemoryStatus(total, avail);
  MEMORYSTATUS ms{};
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof ms);
  EXPECT_EQ(ms.dwTotalPhys, total);
  EXPECT_EQ(ms.dwAvailPhys, avail);
  // The load is the used share: (16 - 6) / 16 = 62.5 percent, truncated to 62.
  EXPECT_EQ(ms.dwMemoryLoad, 62u);
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(ex.ullAvailPhys, avail);
  plat::UseRealMemoryStatus();
  GlobalMemoryStatus(&ms);
  // Back on the real figures, the available memory no longer equals the made-up 6 GiB.
  EXPECT_NE(ms.dwAvailPhys, avail);
}

TEST(SysInfo, KeyboardLanguageIsConfigurable) {
  // The layout's low word is the language ID, 0x0409 by default.
  EXPECT_EQ(LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0))), 0x0409);
  // MAKELANGID puts the sublanguage above bit 10, giving (1 << 10) | 0x15 = 0x0415.
  plat::SetKeyboardLangId(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
  EXPECT_EQ(LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0))), 0x0415);
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), LANG_POLISH);
}

TEST(SysInfo, ModuleFileNameIsAWindowsStylePath) {
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::u16string path(buf, n);
  EXPECT_EQ(path[0], u'\\');
  EXPECT_EQ(path.find(u'/'), std::u16string::npos);
  // The running test binary's own name must appear in the path.
  EXPECT_NE(path.find(u"test_platform"), std::u16string::npos);

  WCHAR small[5];
  SetLastError(0);
  // A buffer that is too small gets 4 characters and a terminator. The call returns the buffer
  // size, 5, and sets ERROR_INSUFFICIENT_BUFFER, as Windows does.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), path.substr(0, 4));
}

TEST(SysInfo, CommandLineComesFromTheProcessUnlessSet) {
  std::u16string line = GetCommandLineW();
  // Before any override, the command line is the process's own and names the test binary.
  EXPECT_NE(line.find(u"test_platform"), std::u16string::npos);
  plat::SetCommandLine(u"engine.exe _START_ game _DEBUG_");
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"engine.exe _START_ game _DEBUG_");
  // The narrow form gives the same override converted to UTF-8.
  EXPECT_EQ(std::string(GetCommandLineA()), "engine.exe _START_ game _DEBUG_");
}

TEST(SysInfo, MessageBoxesAreRecordedAndAnswered) {
  plat::JournalEnable(true);
  EXPECT_EQ(MessageBoxW(nullptr, u"Device lost\nagain", u"Game", MB_OK | MB_ICONERROR), IDOK);
  // With no answer set, a yes/no box answers IDYES.
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Ask", MB_YESNO), IDYES);
  plat::SetMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Ask", MB_YESNO), IDNO);
  auto boxes = plat::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, u"Game");
  // MB_OK is zero, so the recorded flags equal MB_ICONERROR alone.
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
  auto j = plat::JournalEntries();
  ASSERT_EQ(j.size(), 3u);
  // The journal line is caption, text and flags in hex, with the newline escaped as "\\n" so that
  // each entry stays on one line.
  EXPECT_EQ(j[0], "msgbox:Game|Device lost\\nagain|0x10");
}

TEST(SysInfo, ComAndCommonControls) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // The second CoInitialize succeeds with S_FALSE but still counts, so two CoUninitialize calls
  // are needed to reach zero.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(plat::ComInitCount(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(plat::ComInitCount(), 0);
  InitCommonControls();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
}

TEST(SysInfo, ShortcutKeySettingsAreKept) {
  STICKYKEYS sk{sizeof sk, 0};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof sk, &sk, 0));
  // The hotkey flag starts out on.
  EXPECT_TRUE(sk.dwFlags & SKF_HOTKEYACTIVE);
  // Turns off only the hotkey flag and keeps the rest.
  STICKYKEYS off{sizeof off, sk.dwFlags & ~static_cast<DWORD>(SKF_HOTKEYACTIVE)};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof off, &off, 0));
  STICKYKEYS again{sizeof again, 0};
  SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof again, &again, 0);
  EXPECT_FALSE(again.dwFlags & SKF_HOTKEYACTIVE);
  // A cbSize of 3 is not the structure's size, so the call fails.
  STICKYKEYS bad{3, 0};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETSTICKYKEYS, 3, &bad, 0));

  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // The processor architecture is always reported as AMD64.
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
}

}  // namespace
