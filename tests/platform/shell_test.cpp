#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace fs = std::filesystem;

namespace {

// Makes a fresh directory under /tmp from the template. The result is empty if mkdtemp fails.
std::string TempDir() {
  char tmpl[] = "/tmp/shell_test_XXXXXX";
  return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

// Returns the whole file as a string, or an empty string if it cannot be opened.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Resolves one CSIDL into a UTF-16 path. A failing call is reported through EXPECT rather than
// stopping the test, so the returned buffer is only meaningful when S_OK was returned.
std::u16string FolderOf(int csidl) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
  return buf;
}

TEST(ShellFolders, FollowTheEnvironmentAsWindowsStylePaths) {
  std::string tmp = TempDir();
  // The trailing slash here must not appear in the answer, which ends at "user data".
  setenv("XDG_DATA_HOME", (tmp + "/user data/").c_str(), 1);
  unsetenv("ENGINE_COMMON_DATA");
  unsetenv("ENGINE_ALLUSERS_DATA");
  // The expected path is built by hand: the temp path with every '/' turned into '\\'.
  std::u16string user = plat::Utf8ToUtf16(tmp) + u"/user data";
  for (auto& c : user)
    if (c == u'/') c = u'\\';
  EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), user);
  // CSIDL_FLAG_CREATE is masked off before the folder is chosen, so APPDATA with it still maps to
  // the user folder.
  EXPECT_EQ(FolderOf(CSIDL_APPDATA | CSIDL_FLAG_CREATE), user);
  EXPECT_EQ(FolderOf(CSIDL_PERSONAL), user);
  // With neither ENGINE_COMMON_DATA nor ENGINE_ALLUSERS_DATA set, the common folder falls back to
  // the user one.
  EXPECT_EQ(FolderOf(CSIDL_COMMON_APPDATA), user);  // no all-users folder named
  // Asking for the folders also created the directory on disk.
  EXPECT_TRUE(fs::is_directory(tmp + "/user data"));

  setenv("ENGINE_COMMON_DATA", (tmp + "/common").c_str(), 1);
  std::u16string common = plat::WindowsStylePath(tmp + "/common");
  EXPECT_EQ(FolderOf(CSIDL_COMMON_APPDATA), common);
  // An absolute Unix path becomes a Windows-style path that starts with a backslash and has no
  // drive letter.
  EXPECT_EQ(common[0], u'\\');

  // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  // With a relative XDG_DATA_HOME, HOME/.local/share is used instead, so HOME is pointed at the
  // temp directory.
  setenv("HOME", tmp.c_str(), 1);
  EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), plat::WindowsStylePath(tmp + "/.local/share"));

  WCHAR buf[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x99, nullptr, SHGFP_TYPE_CURRENT, buf), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);

  // A folder that cannot exist.
  std::ofstream(tmp + "/file") << "x";
  setenv("XDG_DATA_HOME", (tmp + "/file/below").c_str(), 1);
  // A regular file sits where a directory should be. Asking to create the folder fails with
  // E_FAIL, while asking without creation returns the path with S_FALSE, the Windows result for a
  // folder that does not exist.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf), E_FAIL);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, buf), S_FALSE);
  fs::remove_all(tmp);
}

TEST(Shell, ShellExecuteIsJournaledAndStartsNothingUnderNoShell) {
  // ENGINE_NO_SHELL makes ShellExecuteW record the call and report success without starting any
  // process.
  setenv("ENGINE_NO_SHELL", "1", 1);
  plat::JournalEnable(true);
  // The engine's way: load shell32, look the function up, call it, free the library.
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell, nullptr);
  using ShellExecuteFn = HINSTANCE (*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  auto fn = reinterpret_cast<ShellExecuteFn>(GetProcAddress(shell, "ShellExecuteW"));
  ASSERT_NE(fn, nullptr);
  HINSTANCE r = fn(nullptr, u"open", u"http://example.com/a b", nullptr, nullptr, 3);
  // Results above 32 mean success in ShellExecute's convention.
  EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
  EXPECT_TRUE(FreeLibrary(shell));
  // Each load is matched by a free, so shell32's count is back to zero.
  EXPECT_EQ(plat::ModuleLoadCount("shell32.dll"), 0);
  auto j = plat::JournalEntries();
  ASSERT_EQ(j.size(), 1u);
  // The journal line keeps the URL's space as it is, followed by the show command.
  EXPECT_EQ(j[0], "shell:open http://example.com/a b 3");
  // No child was started, so there is none to wait for.
  EXPECT_EQ(plat::ShellWaitForChildren(), 0);

  // A null file gives SE_ERR_FNF, and a verb other than open gives SE_ERR_NOASSOC.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, 1)), SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"print", u"x.txt", nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
}

// Without ENGINE_NO_SHELL, ShellExecuteW runs whichever xdg-open comes first on PATH. Here that is
// a script that appends its first argument and a newline to "args" beside itself, so the file
// shows the exact argument vector.
TEST(Shell, XdgOpenGetsAnArgumentVectorNotAShellLine) {
  unsetenv("ENGINE_NO_SHELL");
  std::string tmp = TempDir();
  std::string script = tmp + "/xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" >> \"$(dirname \"$0\")/args\"\nprintf '\\n' >> \"$(dirname \"$0\")/args\"\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("PATH", (tmp + ":/usr/bin:/bin").c_str(), 1);
  ASSERT_EQ(chdir(tmp.c_str()), 0);

  const struct {
    const char16_t* text;
    const char* expect;
  } cases[] = {
      {u"C:\\docs\\a b;$(touch pwned).txt", "/docs/a b;$(touch pwned).txt"},
      {u"https://example.com/?q=1&r=2", "https://example.com/?q=1&r=2"},
      {u"-help", "./-help"},
  };
  std::string expected;
  for (const auto& c : cases) {
    HINSTANCE r = ShellExecuteW(nullptr, nullptr, c.text, nullptr, nullptr, SW_SHOWMAXIMIZED);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), 42);
    // Each call started one child, and waiting reaps it before the next case writes to "args".
    EXPECT_EQ(plat::ShellWaitForChildren(), 1);
    expected += std::string(c.expect) + "\n";
  }
  EXPECT_EQ(Read(tmp + "/args"), expected);
  EXPECT_FALSE(fs::exists(tmp + "/pwned"));

  setenv("PATH", (tmp + "/nothing-here").c_str(), 1);
  // When no xdg-open is on PATH, the call gives SE_ERR_NOASSOC.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"open", u"x", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
  fs::remove_all(tmp);
}

// Stands in for GetRawInputData in the module test below. Its fixed result shows that the
// registered pointer was the one called.
int FakeRawInput() { return 5; }

TEST(Modules, AbsentModulesAndFunctions) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // Switching shell32 off makes even a known module fail to load. Module names match without
  // regard to case, so "SHELL32.DLL" is refused as well.
  plat::SetModulePresent("shell32.dll", false);
  EXPECT_EQ(LoadLibraryW(u"SHELL32.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  plat::SetModulePresent("shell32.dll", true);

  plat::SetModuleProcPresent("shell32.dll", "ShellExecuteW", false);
  // The directory and the missing ".dll" are both ignored, so this still resolves to shell32.
  HMODULE shell = LoadLibraryA("C:\\Windows\\System32\\Shell32");  // directory and extension as Windows takes them
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(GetProcAddress(shell, "ShellExecuteW"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(shell, "shellexecutew"), nullptr);  // function names keep their case
  FreeLibrary(shell);
  // The single load was already released, so a second free fails.
  EXPECT_FALSE(FreeLibrary(shell));
  plat::SetModuleProcPresent("shell32.dll", "ShellExecuteW", true);
}

TEST(Modules, OtherStandInsRegisterFunctionsAndHooks) {
  int hookRuns = 0;
  // The hook runs on the first load of riched32 only; later loads just raise the count.
  plat::SetModuleLoadHook("riched32.dll", [&] { ++hookRuns; });
  HMODULE a = LoadLibraryA("RICHED32.DLL");
  HMODULE b = LoadLibraryA("riched32.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(hookRuns, 1);
  // A module name without its extension finds the same entry, and the count is 2 after two loads.
  EXPECT_EQ(plat::ModuleLoadCount("riched32"), 2);

  HMODULE user = LoadLibraryW(u"user32.dll");
  ASSERT_NE(user, nullptr);
  // What the module held before, put back at the end (the hook names a local of this test).
  const FARPROC before = GetProcAddress(user, "GetRawInputData");
  // Replaces the function that GetProcAddress hands out for this name, so the cast pointer calls
  // FakeRawInput.
  plat::RegisterModuleProc("user32.dll", "GetRawInputData", reinterpret_cast<FARPROC>(&FakeRawInput));
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(user, "GetRawInputData"));
  EXPECT_NE(fn, nullptr);
  if (fn) {
    EXPECT_EQ(fn(), 5);
  }
  EXPECT_EQ(GetModuleHandleW(u"user32.dll"), user);
  EXPECT_EQ(GetModuleHandleA("ole32.dll"), nullptr);  // not loaded
  // A null name gives the handle of the process's own module.
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  // Puts back whatever user32 exported before, or switches the name off if nothing was there.
  if (before) {
    plat::RegisterModuleProc("user32.dll", "GetRawInputData", before);
  } else {
    plat::SetModuleProcPresent("user32.dll", "GetRawInputData", false);
  }
  FreeLibrary(user);
  // The hook is cleared before the frees because its lambda refers to hookRuns, a local of this
  // test.
  plat::SetModuleLoadHook("riched32.dll", nullptr);
  FreeLibrary(a);
  FreeLibrary(b);
}

}  // namespace
