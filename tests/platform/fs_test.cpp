/*
 * Exercises the Win32 file layer over a POSIX file system. It covers translation between backslash
 * paths and host paths with case-insensitive lookup, the current directory, wildcard matching and
 * directory search, file handles, error codes, attributes, copy and move, and FILETIME and
 * SYSTEMTIME conversion. Expected Win32 results are checked against files made, stamped or read
 * directly with POSIX and standard library calls, so the layer is never checked only against
 * itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/fs.h"
#include "platform/win32/shell.h"

namespace {

namespace fs = std::filesystem;
using plat::W;

// Each test runs in a fresh temporary folder that is also the current directory.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fs_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // canonical resolves any link in the temporary path, so root_ equals the path later read back
    // as the current directory.
    root_ = fs::canonical(tmpl).string();
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // The old directory is restored before the folder is removed, so later tests do not start
    // inside a deleted folder.
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // Write and Read work on host paths with plain streams, bypassing the layer under test.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_;
  fs::path old_;
};

TEST_F(FsTest, HostPathTranslatesSeparatorsAndDrives) {
  struct Case {
    const char* win;
    const char* host;
  } cases[] = {
      {"a\\b\\c.txt", "a/b/c.txt"},  {"a\\\\b//\\c", "a/b/c"}, {"C:\\x\\y", "/x/y"}, {"c:/x", "/x"},
      {"\\x\\\\y", "/x/y"},         {"D:rel\\f", "rel/f"},    {"dir\\", "dir/"},   {"", ""},
      {"..\\up", "../up"},
  };
  // Separators become slashes and runs of them collapse. A drive letter is dropped along with any
  // root it carries, and a trailing separator is kept, so "D:rel\f" becomes the relative "rel/f".
  for (const Case& c : cases) EXPECT_EQ(plat::HostPath(W(c.win)), c.host) << c.win;
  EXPECT_EQ(plat::HostPathA("a\\\\B"), "a/B");
  // A null pointer gives an empty path.
  EXPECT_EQ(plat::HostPath(static_cast<const WCHAR*>(nullptr)), "");
}

TEST_F(FsTest, HostPathFindsEachComponentWithoutRegardToCase) {
  fs::create_directories("Data/Sub");
  Write("Data/Sub/File.TXT", "x");
  // Each component is matched against the folder's entries ignoring case, and the spelling on disk
  // is returned.
  EXPECT_EQ(plat::HostPath(W("data\\SUB\\file.txt")), "Data/Sub/File.TXT");
  EXPECT_EQ(plat::HostPath(W("DATA\\\\sub\\")), "Data/Sub/");
  // An absolute path is looked up from the root.
  EXPECT_EQ(plat::HostPath(W(root_ + "\\DATA\\sub\\FILE.txt")), root_ + "/Data/Sub/File.TXT");
  // What is missing keeps its spelling, so new files can be named.
  EXPECT_EQ(plat::HostPath(W("data\\sub\\New.txt")), "Data/Sub/New.txt");
  // With the first folder missing, every later component is also kept as written.
  EXPECT_EQ(plat::HostPath(W("missing\\data")), "missing/data");
  // A name present as written wins over one that differs by case only.
  Write("x", "lower");
  Write("X", "upper");
  EXPECT_EQ(plat::HostPath(W("x")), "x");
  EXPECT_EQ(plat::HostPath(W("X")), "X");
}

TEST_F(FsTest, WinPathAndCurrentDirectoryUseBackslashes) {
  // Slashes become backslashes, and the leading root becomes a single backslash.
  EXPECT_EQ(plat::WinPath("/a/b/c"), W("\\a\\b\\c"));
  WCHAR buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  std::u16string expect = plat::WinPath(root_);
  // On success the returned count excludes the terminator.
  EXPECT_EQ(n, expect.size());
  EXPECT_EQ(std::u16string(buf), expect);
  // A buffer too small gets nothing and the size needed, terminator included.
  EXPECT_EQ(GetCurrentDirectoryW(3, buf), expect.size() + 1);
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), expect.size() + 1);

  fs::create_directory("Sub");
  // A trailing backslash and a name in other case are accepted. The current directory then takes
  // the disk's spelling, Sub.
  ASSERT_TRUE(SetCurrentDirectoryW(W("sub\\").c_str()));
  GetCurrentDirectoryW(MAX_PATH, buf);
  EXPECT_EQ(std::u16string(buf), expect + u"\\Sub");
  ASSERT_TRUE(SetCurrentDirectoryW(W("..").c_str()));
  // ".." goes back up, as checked against the host's own current directory.
  EXPECT_EQ(fs::current_path().string(), root_);
}

TEST_F(FsTest, AbsolutePathRule) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"\\x", true},  {"/x", true},     {"C:\\x", true}, {"c:/x", true}, {"x\\y", false},
               {"", false},    {"C:x", false},   {"..\\x", false}};
  // A path is absolute if it starts with a separator, or with a drive letter followed by one.
  // "C:x" has a drive but no separator, so it is not absolute.
  for (const Case& c : cases) EXPECT_EQ(plat::IsAbsoluteWinPath(W(c.path).c_str()), c.absolute) << c.path;
}

TEST(Wildcard, FindFirstFileRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "abc", true},          {"*", ".", true},           {"*.*", "abc", true},
      {"*.*", "a.b", true},        {"*.*", "..", true},        {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},    {"*.TXT", "a.txt", true},   {"*.txt", "a.txt.bak", false},
      {"*.txt", "a.b.txt", true},  {"*.txt", ".", false},      {"*.", "abc", true},
      {"*.", "a.b", false},        {"?", "a", true},           {"?", "ab", false},
      {"a?", "a", true},           {"a?", "ab", true},         {"a?c", "abc", true},
      {"a?c", "ac", false},        {"a?c", "a.c", false},      {"??.txt", "a.txt", true},
      {"file?.txt", "file.txt", true}, {"a*b", "axxb", true},  {"a*b", "axxc", false},
      {"ABC", "abc", true},        {"abc", "abd", false},      {"a*.*", "abc", true},
      {"a*.*", "a.b.c", true},     {"a*.*", "ba.c", false},    {"*b*", "abc", true},
  };
  // Matching ignores case. "*.*" also matches names without a dot, while "*." matches only those.
  // "?" may match nothing at the end or before a dot, but not inside a name, so "a?c" rejects
  // "ac".
  for (const Case& c : cases)
    EXPECT_EQ(plat::WildcardMatch(W(c.pattern), W(c.name)), c.match) << c.pattern << " vs " << c.name;
}

// Lists every name one search returns. A failed FindFirstFileW gives an empty list and, if asked,
// stores the error. A completed search must leave ERROR_NO_MORE_FILES and close with FindClose.
std::vector<std::string> ListNames(const std::string& pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do {
    names.push_back(plat::Utf16ToUtf8(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST_F(FsTest, FindFilesListsLikeWindows) {
  Write("b.txt", "12345");
  Write("A.txt", "");
  Write("c.dat", "");
  fs::create_directory("Sub");
  Write("Sub/inner.txt", "");
  using V = std::vector<std::string>;
  // Listings start with "." and ".." for a folder and are sorted ignoring case, so "Sub" comes
  // after "c.dat". Names are spelt as on disk.
  EXPECT_EQ(ListNames("*.*"), (V{".", "..", "A.txt", "b.txt", "c.dat", "Sub"}));
  EXPECT_EQ(ListNames("*.TXT"), (V{"A.txt", "b.txt"}));
  EXPECT_EQ(ListNames("sub\\*"), (V{".", "..", "inner.txt"}));
  // A doubled separator in an absolute pattern and a folder name in other case still find the
  // file.
  EXPECT_EQ(ListNames(root_ + "\\\\SUB\\*.txt"), (V{"inner.txt"}));
  EXPECT_EQ(ListNames("B.TXT"), (V{"b.txt"}));

  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W("b.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(CloseHandle(h));  // only FindClose ends a search
  EXPECT_TRUE(FindClose(h));
  // A second FindClose on the ended search fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  h = FindFirstFileW(W("sub").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);

  DWORD err = 0;
  EXPECT_TRUE(ListNames("nothing*", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(ListNames("missing\\*", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_PATH_NOT_FOUND));
  // A pattern ending in a separator has no name to match, so it finds nothing.
  EXPECT_TRUE(ListNames("sub\\", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
}

// Opens with shared reading and normal attributes; only access and disposition vary between calls.
HANDLE Open(const char* name, DWORD access, DWORD disposition) {
  return CreateFileW(W(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FsTest, CreateReadWriteSeekAndSize) {
  HANDLE h = Open("f.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Creating a new file leaves ERROR_SUCCESS. For an existing file the call still succeeds but
  // reports ERROR_ALREADY_EXISTS, as shown further down.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  char buf[16] = {};
  EXPECT_FALSE(ReadFile(h, buf, 4, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // The file is found regardless of case.
  h = Open("F.BIN", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // high starts at 7 to show that GetFileSize writes the upper 32 bits, which are 0 for a 10-byte
  // file.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 10);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456");
  // Reading 3 bytes from position 4 left the pointer at 7, so -2 from the current position gives
  // 5. -1 from the end of 10 bytes gives 9.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // a short read is no error
  EXPECT_EQ(std::string(buf, n), "9");
  // Seeking past the end is allowed, and a read there returns 0 bytes.
  EXPECT_EQ(SetFilePointer(h, 100, nullptr, FILE_BEGIN), 100u);
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // A position before the start fails with ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LONG hi = 0;
  EXPECT_EQ(SetFilePointer(h, 3, &hi, FILE_BEGIN), 3u);
  EXPECT_EQ(hi, 0);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(h);

  h = Open("f.bin", GENERIC_WRITE, CREATE_ALWAYS);
  // CREATE_ALWAYS on an existing file truncates it to 0 bytes and reports ERROR_ALREADY_EXISTS
  // while still succeeding.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(fs::file_size(root_ + "/f.bin"), 0u);
  h = Open("f.bin", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
  ASSERT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(Read("f.bin"), "ab");
  // CREATE_NEW refuses an existing file with ERROR_FILE_EXISTS but creates a file that is not
  // there yet.
  EXPECT_EQ(Open("f.bin", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  h = Open("g.bin", GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(FsTest, ErrorCodes) {
  fs::create_directory("full");
  Write("full/f", "x");
  Write("file", "x");
  // Turns a call's success flag into its error: the last error on failure, 0xFFFF on success, so
  // an unexpected success shows as a mismatch. Each case is evaluated while the array is built, so
  // the error is read right after its own call.
  auto fails = [](bool ok) { return ok ? DWORD(0xFFFF) : GetLastError(); };
  struct Case {
    const char* what;
    DWORD error;
  } cases[] = {
      {"open missing file", fails(Open("nofile", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE)},
      {"open in missing folder", fails(Open("nodir\\f", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE)},
      {"create in missing folder", fails(Open("nodir\\f", GENERIC_WRITE, CREATE_ALWAYS) != INVALID_HANDLE_VALUE)},
      {"open a folder", fails(Open("full", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE)},
      {"delete missing", fails(DeleteFileW(W("nofile").c_str()))},
      {"delete a folder", fails(DeleteFileW(W("full").c_str()))},
      {"create existing folder", fails(CreateDirectoryW(W("FULL").c_str(), nullptr))},
      {"create folder in missing", fails(CreateDirectoryW(W("nodir\\x").c_str(), nullptr))},
      {"remove non-empty", fails(RemoveDirectoryW(W("full").c_str()))},
      {"remove a file", fails(RemoveDirectoryW(W("file").c_str()))},
      {"remove missing", fails(RemoveDirectoryW(W("nodir").c_str()))},
      {"remove current", fails(RemoveDirectoryW(W(".").c_str()))},
      {"enter a file", fails(SetCurrentDirectoryW(W("file").c_str()))},
      {"enter missing", fails(SetCurrentDirectoryW(W("nodir").c_str()))},
      {"attributes of missing", fails(GetFileAttributesW(W("nofile").c_str()) != INVALID_FILE_ATTRIBUTES)},
  };
  // expect is paired with cases by index. The static_assert keeps the two arrays the same length.
  const DWORD expect[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                          ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,  ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND,
                          ERROR_DIR_NOT_EMPTY,  ERROR_DIRECTORY,      ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION,
                          ERROR_DIRECTORY,      ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND};
  static_assert(sizeof(cases) / sizeof(cases[0]) == sizeof(expect) / sizeof(expect[0]));
  for (size_t i = 0; i < sizeof(expect) / sizeof(expect[0]); ++i)
    EXPECT_EQ(cases[i].error, expect[i]) << cases[i].what;
}

TEST_F(FsTest, DirectoriesAndAttributes) {
  // A trailing backslash is allowed when creating a folder. A folder's attributes are exactly
  // FILE_ATTRIBUTE_DIRECTORY.
  ASSERT_TRUE(CreateDirectoryW(W("New\\").c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesW(W("NEW").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  Write("New/f", "x");
  EXPECT_EQ(GetFileAttributesW(W("new\\F").c_str()), FILE_ATTRIBUTE_NORMAL);
  // A file without write permission is reported as FILE_ATTRIBUTE_READONLY.
  chmod("New/f", 0444);
  EXPECT_EQ(GetFileAttributesW(W("new\\F").c_str()), FILE_ATTRIBUTE_READONLY);
  // A link to a folder is reported as a directory and a reparse point, both by attributes and by
  // search. DeleteFileW removes the link and leaves the folder's file in place.
  ASSERT_EQ(symlink("New", "link"), 0);
  EXPECT_EQ(GetFileAttributesW(W("LINK").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W("link").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  FindClose(h);
  ASSERT_TRUE(DeleteFileW(W("link").c_str()));
  ASSERT_TRUE(DeleteFileW(W("NEW\\F").c_str()));
  ASSERT_TRUE(RemoveDirectoryW(W("new").c_str()));
  EXPECT_FALSE(fs::exists("New"));

  WCHAR buf[MAX_PATH];
  // The current directory is joined in front, "." and ".." are folded, and the trailing backslash
  // is kept. The returned length excludes the terminator.
  DWORD n = GetFullPathNameW(W("a\\..\\b\\.\\c\\").c_str(), MAX_PATH, buf, nullptr);
  std::u16string expect = plat::WinPath(root_) + u"\\b\\c\\";
  EXPECT_EQ(n, expect.size());
  EXPECT_EQ(std::u16string(buf), expect);
  // The drive is dropped, and ".." at the root stays at the root, giving \y.
  GetFullPathNameW(W("C:\\x\\..\\..\\y").c_str(), MAX_PATH, buf, nullptr);
  EXPECT_EQ(std::u16string(buf), u"\\y");
  GetFullPathNameW(W("\\").c_str(), MAX_PATH, buf, nullptr);
  EXPECT_EQ(std::u16string(buf), u"\\");
}

TEST_F(FsTest, CopyAndMove) {
  Write("src.txt", "payload");
  // Access time is set to 1000 s and modification time to 1600000000 s, so the copy's modification
  // time can be checked.
  timespec times[2] = {{1000, 0}, {1600000000, 123000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, "src.txt", times, 0), 0);
  ASSERT_TRUE(CopyFileW(W("SRC.TXT").c_str(), W("dst.txt").c_str(), TRUE));
  EXPECT_EQ(Read("dst.txt"), "payload");
  struct stat st;
  ASSERT_EQ(stat("dst.txt", &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  // With fail-if-exists set, a target that differs only by case still counts as existing.
  EXPECT_FALSE(CopyFileW(W("src.txt").c_str(), W("DST.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  Write("src.txt", "other");
  ASSERT_TRUE(CopyFileW(W("src.txt").c_str(), W("DST.txt").c_str(), FALSE));
  EXPECT_EQ(Read("dst.txt"), "other");
  // Copying a file onto itself under another case fails with ERROR_SHARING_VIOLATION and leaves
  // its contents intact.
  EXPECT_FALSE(CopyFileW(W("src.txt").c_str(), W("Src.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Read("src.txt"), "other");
  EXPECT_FALSE(CopyFileW(W("none").c_str(), W("x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  // MoveFileW does not replace an existing target, even one differing only by case.
  EXPECT_FALSE(MoveFileW(W("src.txt").c_str(), W("dst.TXT").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(MoveFileW(W("src.txt").c_str(), W("moved.txt").c_str()));
  EXPECT_EQ(Read("moved.txt"), "other");
  ASSERT_TRUE(MoveFileW(W("moved.txt").c_str(), W("Moved.TXT").c_str()));  // case alone
  EXPECT_TRUE(fs::exists("Moved.TXT"));
  EXPECT_FALSE(fs::exists("moved.txt"));
}

TEST_F(FsTest, FileTimesToTheMillisecond) {
  Write("t", "x");
  // 2021-03-04 05:06:07.089 UTC
  timespec times[2] = {{0, 0}, {1614834367, 89500000}};
  ASSERT_EQ(utimensat(AT_FDCWD, "t", times, 0), 0);
  HANDLE h = Open("t", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME write;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  CloseHandle(h);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&write, &st));
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 4);
  EXPECT_EQ(st.wDayOfWeek, 4);  // Thursday
  EXPECT_EQ(st.wHour, 5);
  EXPECT_EQ(st.wMinute, 6);
  EXPECT_EQ(st.wSecond, 7);
  EXPECT_EQ(st.wMilliseconds, 89);

  // In a POSIX zone string, -2 means two hours east of UTC, so the local hour is 5 + 2 = 7. TZ is
  // unset again afterwards for the other tests.
  setenv("TZ", "XYZ-2", 1);
  tzset();
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&write, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 7);
  unsetenv("TZ");
  tzset();

  FILETIME back;
  SYSTEMTIME s2 = {2021, 3, 0, 4, 5, 6, 7, 89};
  ASSERT_TRUE(SystemTimeToFileTime(&s2, &back));
  FILETIME truncated = write;  // drop the sub-millisecond part to compare
  uint64_t v = (uint64_t(truncated.dwHighDateTime) << 32) | truncated.dwLowDateTime;
  // FILETIME counts 100 ns units, so 10000 of them make a millisecond. Dropping the remainder
  // keeps the whole milliseconds a SYSTEMTIME can hold.
  v -= v % 10000;
  EXPECT_EQ((uint64_t(back.dwHighDateTime) << 32) | back.dwLowDateTime, v);
  // The converted time lacks the 0.5 ms, so it compares as earlier.
  EXPECT_EQ(CompareFileTime(&back, &write), -1);
  EXPECT_EQ(CompareFileTime(&write, &back), 1);
  EXPECT_EQ(CompareFileTime(&write, &write), 0);

  SYSTEMTIME epoch = {1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &back));
  // The start of Unix time maps to this fixed FILETIME count.
  EXPECT_EQ((uint64_t(back.dwHighDateTime) << 32) | back.dwLowDateTime, 116444736000000000ULL);
  // Each value is rejected with ERROR_INVALID_PARAMETER: February 29 in a non-leap year, month 13,
  // a year before the FILETIME range, hour 24, and millisecond 1000.
  SYSTEMTIME bad[] = {{2021, 2, 0, 29, 0, 0, 0, 0}, {2021, 13, 0, 1, 0, 0, 0, 0}, {1600, 1, 0, 1, 0, 0, 0, 0},
                      {2021, 1, 0, 1, 24, 0, 0, 0}, {2021, 1, 0, 1, 0, 0, 0, 1000}};
  for (const SYSTEMTIME& b : bad) {
    EXPECT_FALSE(SystemTimeToFileTime(&b, &back));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // The last millisecond of a leap day converts to FILETIME and back unchanged.
  SYSTEMTIME leap = {2024, 2, 0, 29, 23, 59, 59, 999};
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &back));
  ASSERT_TRUE(FileTimeToSystemTime(&back, &st));
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wMilliseconds, 999);
}


}  // namespace
