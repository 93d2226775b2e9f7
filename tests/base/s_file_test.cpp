/*
 * Exercises the engine's file layer in a real temporary folder set up by FileTest. It covers plain
 * load, save and copy calls with their return codes and log lines, file-time comparison and
 * formatting, the main and current directory records, listings through SYS_CFileList, and folder
 * deletion, copying and user-folder setup. Most tests check both a call's result and the log text
 * taken since the previous Take, so the order of calls and Takes matters. Engine paths use
 * backslashes and are matched without regard to case, while host checks use the real names under
 * root_. ListTest adds a fixed tree under src that the listing, deletion and copy tests share.
 */
#include <gtest/gtest.h>
#include <fcntl.h>

#include <ctime>
#include <vector>

#include "base/s_file_fixture.h"

namespace {

using namespace filetest;

// ---- file functions ----------------------------------------------------------------------

TEST_F(FileTest, FileFunctionResultsOnSuccessAndFailure) {
  // ten.bin gives ten known bytes, so offsets and lengths can be checked by content.
  Write("ten.bin", "0123456789");
  // empty.bin is the zero-length case: SYS_FileLoad refuses it, while SYS_FileCopy and
  // SYS_FileGetSize accept it.
  Write("empty.bin", "");
  fs::create_directory(root_ + "/dir");
  char buf[16] = {};
  // got starts at 99, so a successful read that reports 0 or 4 shows the value was really written.
  DWORD got = 99;
  void* block = nullptr;
  DWORD size = 0;
  struct Case {
    const char* what;
    int result;
    int expect;
    const char* logged;  // a text the log must hold, or "" for no log at all
  };
  std::vector<Case> cases;
  // add stores a result for the final comparison and at once checks the log written since the
  // previous Take. Each case must therefore be added right after the one call it tests, or its log
  // lines would be charged to the next case; an empty expectation demands an entirely empty log.
  auto add = [&](const char* what, int result, int expect, const char* logged) {
    cases.push_back({what, result, expect, logged});
    std::string text = log_.Take();
    if (logged[0])
      EXPECT_NE(text.find(logged), std::string::npos) << what << " logged:\n" << text;
    else
      EXPECT_EQ(text, "") << what;
  };
  // The size 4 caps the read, and offset -1 reads from the start, so 4 of the 10 bytes arrive.
  add("LoadRaw ok", SYS_FileLoadRaw(u"ten.bin", buf, 4, -1, &got), 0, "");
  EXPECT_EQ(std::string(buf, got), "0123");
  // Offset 8 leaves only 2 bytes, so got is 2 although 4 were allowed; the upper-case name still
  // opens ten.bin.
  add("LoadRaw offset", SYS_FileLoadRaw(u"TEN.BIN", buf, 4, 8, &got), 0, "");
  EXPECT_EQ(std::string(buf, got), "89");
  // An offset past the end is still a success, with nothing read.
  add("LoadRaw past end", SYS_FileLoadRaw(u"ten.bin", buf, 4, 100, &got), 0, "");
  EXPECT_EQ(got, 0u);
  // A missing file and a directory both return 1 without any log line.
  add("LoadRaw missing", SYS_FileLoadRaw(u"none.bin", buf, 4, 0), 1, "");
  add("LoadRaw directory", SYS_FileLoadRaw(u"dir", buf, 4, 0), 1, "");
  // With block null, SYS_FileLoad allocates the block and reports its size; CMultiFile::FreeData
  // releases it and sets the pointer to null.
  add("Load allocates", SYS_FileLoad(u"ten.bin", &block, &size, -1), 0, "");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(static_cast<char*>(block), size), "0123456789");
  CMultiFile::FreeData(&block);
  EXPECT_EQ(block, nullptr);
  char own[3];
  void* ownBlock = own;
  size = 3;
  // A non-null block with size 3 is filled in place: from offset 2 it takes exactly 3 bytes,
  // "234", and does not read on to the end.
  add("Load into block", SYS_FileLoad(u"ten.bin", &ownBlock, &size, 2), 0, "");
  EXPECT_EQ(std::string(own, 3), "234");
  // A zero-length file is a failure for SYS_FileLoad, and block stays null.
  add("Load empty", SYS_FileLoad(u"empty.bin", &block, &size, -1), 1, "");
  EXPECT_EQ(block, nullptr);
  add("Load missing", SYS_FileLoad(u"none.bin", &block, &size, -1), 1, " Cannot find file to load:none.bin\n");
  EXPECT_EQ(block, nullptr);
  add("SaveRaw ok", SYS_FileSaveRaw(u"out.bin", "abc", 3), 0, "");
  EXPECT_EQ(Read("out.bin"), "abc");
  // A second save under another case of the name replaces the whole file: "abc" becomes "z", not
  // "zbc".
  add("SaveRaw truncates", SYS_FileSaveRaw(u"OUT.bin", "z", 1), 0, "");
  EXPECT_EQ(Read("out.bin"), "z");
  // A save into a folder that does not exist fails when the file is opened, and the bracketed code
  // is logged.
  add("SaveRaw no folder", SYS_FileSaveRaw(u"nodir\\out.bin", "abc", 3), 1,
      " Cannot Open Save File nodir\\out.bin [last erro = 3]\n");
  // /dev/full opens but refuses writes, so this case gets the second message, "Cannot Save File",
  // not the open message.
  add("SaveRaw write fails", SYS_FileSaveRaw(u"\\dev\\full", "abc", 3), 1,
      " Cannot Save File \\dev\\full [last erro = 112]\n");
  // SYS_FileGetSize returns 0 both for an empty file and for a missing one; only the log line
  // tells them apart.
  add("GetSize", int(SYS_FileGetSize(u"ten.bin")), 10, "");
  add("GetSize empty", int(SYS_FileGetSize(u"empty.bin")), 0, "");
  add("GetSize missing", int(SYS_FileGetSize(u"none.bin")), 0, " Cannot find file to load:none.bin\n");
  add("IsPresent", SYS_FileIsPresent(u"Ten.Bin"), 1, "");
  // SYS_FileIsPresent gives 0 for a directory, so it reports files only.
  add("IsPresent directory", SYS_FileIsPresent(u"dir"), 0, "");
  add("IsPresent missing", SYS_FileIsPresent(u"none.bin"), 0, "");
  add("Copy", SYS_FileCopy(u"dir\\copy.bin", u"ten.bin"), 0, "");
  EXPECT_EQ(Read("dir/copy.bin"), "0123456789");
  // Copying an empty file succeeds and creates the target, unlike SYS_FileLoad on the same file.
  add("Copy empty", SYS_FileCopy(u"dir\\empty.bin", u"empty.bin"), 0, "");
  EXPECT_TRUE(Exists("dir/empty.bin"));
  // A failed copy logs both names, target first, and leaves no target behind.
  add("Copy missing", SYS_FileCopy(u"x.bin", u"none.bin"), 1, " SYS_FileCopy( x.bin,none.bin) \n");
  EXPECT_FALSE(Exists("x.bin"));
  add("Copy to missing folder", SYS_FileCopy(u"nodir\\x.bin", u"ten.bin"), 1,
      " SYS_FileCopy( nodir\\x.bin,ten.bin) \n");
  // SYS_DirCreate returns 1 when it made the folder and 0 when the folder already exists, here
  // found under another case.
  add("DirCreate", SYS_DirCreate(u"made"), 1, "");
  add("DirCreate existing", SYS_DirCreate(u"MADE"), 0, "");
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expect) << c.what;
}

TEST_F(FileTest, ReportsCarryTheLocationLine) {
  SYS_FileSaveRaw(u"nodir\\out.bin", "abc", 3);
  std::string text = log_.Take();
  // Before the failure text, the report holds a location line naming the function and the source
  // file; the next check also fixes their order.
  EXPECT_NE(text.find("f:SYS_FileSaveRaw file:.\\s_file \n"), std::string::npos) << text;
  EXPECT_LT(text.find("SYS_FileSaveRaw"), text.find("Cannot Open Save File"));
}

TEST_F(FileTest, StrReplaceChar) {
  WCHAR text[] = u"a/b/c";
  // The call returns true after replacing; an empty text or a null pointer gives false.
  EXPECT_TRUE(SYS_StrReplaceCharW(text, u'/', u'\\'));
  EXPECT_EQ(std::u16string(text), u"a\\b\\c");
  WCHAR empty[] = u"";
  EXPECT_FALSE(SYS_StrReplaceCharW(empty, u'/', u'\\'));
  EXPECT_FALSE(SYS_StrReplaceCharW(nullptr, u'/', u'\\'));
}

// ---- times ---------------------------------------------------------------------------------

void SetMtime(const std::string& path, time_t sec, long nsec) {
  // utimensat takes the access time and then the modification time; only the modification time
  // carries the nanoseconds that the comparisons and the time text read.
  timespec times[2] = {{sec, 0}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileTest, CompareTimeOrdersByTheNumbers) {
  Write("a", "x");
  Write("b", "x");
  // Same second, 99 ms against 100 ms: as texts "99" sorts after "100".
  SetMtime(root_ + "/a", 1614834367, 99000000);
  SetMtime(root_ + "/b", 1614834367, 100000000);
  // -1 means the first file is older, 1 means newer, and 0 the same time (here the same file under
  // another case).
  EXPECT_EQ(SYS_FileCompareTime(u"a", u"b"), -1);
  EXPECT_EQ(SYS_FileCompareTime(u"b", u"a"), 1);
  EXPECT_EQ(SYS_FileCompareTime(u"a", u"A"), 0);
  // -1000 marks a missing file on either side, apart from the three order results.
  EXPECT_EQ(SYS_FileCompareTime(u"a", u"missing"), -1000);
  EXPECT_EQ(SYS_FileCompareTime(u"missing", u"a"), -1000);
  // One second earlier but with 999 ms makes b older now, so the seconds decide before the
  // milliseconds.
  SetMtime(root_ + "/b", 1614834366, 999000000);
  EXPECT_EQ(SYS_FileCompareTime(u"a", u"b"), 1);
}

TEST_F(FileTest, TimeStringIsLocalTimeWithMilliseconds) {
  // In POSIX form "XYZ-2" is two hours east of UTC, so 1614834367, which is 05:06:07 UTC, reads as
  // 07:06:07 local time.
  setenv("TZ", "XYZ-2", 1);
  tzset();
  // The milliseconds are written with at least two digits and cut, not rounded: 89 ms gives "89",
  // 5 ms gives "05", and 123.9 ms gives "123".
  struct Case {
    long nsec;
    const char* text;
  } cases[] = {{89000000, "2021/03/04_07:06:07:89"}, {5000000, "2021/03/04_07:06:07:05"},
               {123900000, "2021/03/04_07:06:07:123"}};
  Write("t", "x");
  for (const Case& c : cases) {
    SetMtime(root_ + "/t", 1614834367, c.nsec);
    // SYS_FileGetTimeString works on an open handle, so a read handle is taken through the
    // platform's CreateFileW.
    HANDLE h = CreateFileW(u"t", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // out is filled beforehand, so a call that writes nothing can be seen.
    WCHAR out[SYS_FILE_TIME_CHARS] = u"untouched";
    EXPECT_EQ(SYS_FileGetTimeString(h, out), 1);
    EXPECT_EQ(U8(out), c.text);
    CloseHandle(h);
    EXPECT_EQ(SYS_FileGetTimeString(h, out), 0);  // closed: no time, text kept
    EXPECT_EQ(U8(out), c.text);
  }
  // TZ is removed again, so later tests see the default zone.
  unsetenv("TZ");
  tzset();
}

// ---- directory records ----------------------------------------------------------------------

TEST_F(FileTest, MainDirectoryEndsWithBackslashAndIsCurrent) {
  // The main directory record is the fixture's temporary folder in engine form plus a trailing
  // backslash, and after SYS_DirInitMain the current record equals it.
  EXPECT_EQ(U8(SYS_GetMainDir()), U8(Win().c_str()) + "\\");
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(SYS_GetMainDir()));
}

TEST_F(FileTest, SetCurrentRecordsWhatTheSystemReports) {
  fs::create_directories(root_ + "/Sub/Inner");
  // The name is given in lower case against Sub/Inner on disk; the record keeps the case the
  // system reports.
  ASSERT_TRUE(SYS_DirSetCurrent(u"sub/inner"));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub/Inner").c_str()));
  EXPECT_EQ(fs::current_path().string(), root_ + "/Sub/Inner");
  // The log shows the argument as given, with '/' turned into a backslash.
  EXPECT_NE(log_.Take().find("setcurrdir sub\\inner\n"), std::string::npos);

  // Refused: the record and the process stay where they were.
  EXPECT_FALSE(SYS_DirSetCurrent(u"missing"));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub/Inner").c_str()));
  EXPECT_EQ(fs::current_path().string(), root_ + "/Sub/Inner");
  // An empty name is refused just like a missing folder.
  EXPECT_FALSE(SYS_DirSetCurrent(u""));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub/Inner").c_str()));

  // A trailing separator is kept.
  ASSERT_TRUE(SYS_DirSetCurrent(u"..\\"));
  // From Sub/Inner, "..\" leads to Sub, recorded with the trailing backslash that was passed.
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub").c_str()) + "\\");

  log_.Take();
  // SYS_DirInitCurrent sets the record the same way as SYS_DirSetCurrent but writes no log line.
  ASSERT_TRUE(SYS_DirInitCurrent(u"sub\\inner"));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub/Inner").c_str()));
  EXPECT_FALSE(SYS_DirInitCurrent(u"nothing"));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("Sub/Inner").c_str()));
  // Unlike SYS_DirSetCurrent, an empty name is accepted here and resets the current record to the
  // main directory.
  ASSERT_TRUE(SYS_DirInitCurrent(u""));
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(SYS_GetMainDir()));
  EXPECT_EQ(log_.Take().find("setcurrdir"), std::string::npos);  // the init form does not log
}

// ---- listings ---------------------------------------------------------------------------------

std::vector<std::string> Names(const file_list_s& list) {
  std::vector<std::string> out;
  // Names are read by index through GetName, so this depends on count matching the nodes in the
  // list.
  for (int i = 0; i < list.count; ++i) out.push_back(U8(SYS_CFileList::GetName(&list, i)));
  return out;
}

class ListTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // The tree: src holds top.txt (3000 bytes) and B.dat, src/d holds in_d.txt, and src/d/e holds
    // in_e.txt.
    fs::create_directories(root_ + "/src/d/e");
    WriteHost(root_ + "/src/top.txt", std::string(3000, 'x'));
    WriteHost(root_ + "/src/B.dat", "b");
    WriteHost(root_ + "/src/d/in_d.txt", "1");
    WriteHost(root_ + "/src/d/e/in_e.txt", "2");
  }
  // List lists, sorts ascending (SortList with 1), copies the names out and frees the list; the
  // check after FreeList requires count to be reset to 0.
  std::vector<std::string> List(const char16_t* dir, const char16_t* pattern, int kind, int recurse) {
    file_list_s list = {0, nullptr};
    SYS_CFileList lister;
    lister.ProcessDirIn(dir, pattern, &list, kind, recurse);
    SYS_CFileList::SortList(&list, 1);
    std::vector<std::string> out = Names(list);
    SYS_CFileList::FreeList(&list);
    EXPECT_EQ(list.count, 0);
    return out;
  }
};

TEST_F(ListTest, KindsAndRecursion) {
  using V = std::vector<std::string>;
  // With recursion, nested names are given relative to the listed folder and joined with
  // backslashes.
  EXPECT_EQ(List(u"src", u"*.*", SYS_FILELIST_DIRS, 1), (V{"d", "d\\e"}));
  EXPECT_EQ(List(u"src", u"*.*", SYS_FILELIST_FILES, 1), (V{"B.dat", "d\\e\\in_e.txt", "d\\in_d.txt", "top.txt"}));
  EXPECT_EQ(List(u"src", u"*.*", SYS_FILELIST_ALL, 1),
            (V{"B.dat", "d", "d\\e", "d\\e\\in_e.txt", "d\\in_d.txt", "top.txt"}));
  // Kind 7 without recursion gives the files and folders of src only; d appears but is not
  // entered.
  EXPECT_EQ(List(u"src", u"*.*", 7, 0), (V{"B.dat", "d", "top.txt"}));
  // The folder name is matched without regard to case, and the pattern limits the names to .txt
  // files.
  EXPECT_EQ(List(u"SRC\\D", u"*.txt", SYS_FILELIST_FILES, 0), (V{"in_d.txt"}));
  // The process's current directory is back where it was.
  EXPECT_EQ(fs::current_path().string(), root_);
  // An empty name lists the current directory; one that cannot be entered lists nothing.
  EXPECT_EQ(List(u"", u"*.*", SYS_FILELIST_DIRS, 0), (V{"src"}));
  // A folder that cannot be entered gives an empty list, and the process directory is restored in
  // that case as well.
  EXPECT_EQ(List(u"missing", u"*.*", SYS_FILELIST_ALL, 0), V{});
  EXPECT_EQ(fs::current_path().string(), root_);
}

TEST_F(ListTest, NodesHoldSizesAndSortBothWays) {
  file_list_s list = {0, nullptr};
  SYS_CFileList lister;
  lister.ProcessDirIn(u"src", u"*.*", &list, SYS_FILELIST_FILES, 0);
  // SortList with 0 sorts descending, so "top.txt" comes before "B.dat"; 3000/1024 is 2.93, stored
  // as 2, so sizes are whole kilobytes rounded down.
  SYS_CFileList::SortList(&list, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"top.txt", "B.dat"}));
  EXPECT_EQ(list.first->sizeKB, 2u);  // 3000 bytes; the size moves with its name
  // GetName returns null for any index outside 0 to count-1.
  EXPECT_EQ(SYS_CFileList::GetName(&list, 2), nullptr);
  EXPECT_EQ(SYS_CFileList::GetName(&list, -1), nullptr);
  SYS_CFileList::FreeList(&list);

  ASSERT_TRUE(SYS_DirSetCurrent(u"src\\d"));
  // ProcessCurrent lists the current directory record, here src\d, so the names are relative to
  // it.
  lister.ProcessCurrent(&list, SYS_FILELIST_ALL, 1);
  SYS_CFileList::SortList(&list, 1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"e", "e\\in_e.txt", "in_d.txt"}));
  SYS_CFileList::FreeList(&list);
}

TEST_F(ListTest, FailedSearchIsReported) {
  log_.Take();
  EXPECT_EQ(List(u"src", u"*.none", SYS_FILELIST_ALL, 0), std::vector<std::string>{});
  std::string text = log_.Take();
  // A pattern that matches nothing is reported as a failed search, together with the pattern and
  // the folder current at that moment, which shows the lister had entered src.
  EXPECT_NE(text.find("Invalid File Handle. Get Last Error reports 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Dir process[*.none] current[" + U8(Win("src").c_str()) + "]\n"), std::string::npos)
      << text;
}

TEST_F(ListTest, LinkedFoldersAreListedButNotEntered) {
  // The link inside d points back to src. It is listed as d\loop, but recursion does not follow
  // it, so the listing ends instead of looping.
  ASSERT_EQ(symlink("..", (root_ + "/src/d/loop").c_str()), 0);
  EXPECT_EQ(List(u"src", u"*.*", SYS_FILELIST_DIRS, 1), (std::vector<std::string>{"d", "d\\e", "d\\loop"}));
}

// ---- deletion ---------------------------------------------------------------------------------

TEST_F(ListTest, DeleteOfFilesOnlyRemovesAndLeavesTheEngineInTheParent) {
  ASSERT_TRUE(SYS_DirSetCurrent(u"src\\d"));
  // e holds only a file, so SYS_DirDelete removes it entirely and returns 0, while d's own file
  // stays.
  EXPECT_EQ(SYS_DirDelete(u"e"), 0);
  EXPECT_FALSE(Exists("src/d/e"));
  EXPECT_TRUE(Exists("src/d/in_d.txt"));
  EXPECT_EQ(fs::current_path().string(), root_ + "/src/d");
  // The process and the record are left in src/d, the parent, with a trailing backslash.
  EXPECT_EQ(U8(SYS_GetCurrentDir()), U8(Win("src/d").c_str()) + "\\");
}

TEST_F(ListTest, DeleteOfARelativePathOfTwoLevelsRemovesThatFolder) {
  fs::create_directories(root_ + "/d/e");  // a decoy where the old stepping would land
  // The two-level relative path is resolved from root_, so src/d/e goes and the d/e at root_
  // stays; afterwards the process stands in src/d, the deleted folder's parent.
  EXPECT_EQ(SYS_DirDelete(u"src\\d\\e"), 0);
  EXPECT_FALSE(Exists("src/d/e"));
  EXPECT_TRUE(Exists("d/e"));
  EXPECT_TRUE(Exists("src/d/in_d.txt"));
  EXPECT_EQ(fs::current_path().string(), root_ + "/src/d");
}

TEST_F(ListTest, DeleteOfATreeEmptiesItButReportsTheFolderLeft) {
  log_.Take();
  // Every file under src is removed, but folders d and e remain, so removing src itself fails: the
  // call returns 1 and the log names src.
  EXPECT_EQ(SYS_DirDelete(u"src"), 1);
  EXPECT_TRUE(Exists("src/d/e"));
  EXPECT_FALSE(Exists("src/top.txt"));
  EXPECT_FALSE(Exists("src/d/e/in_e.txt"));
  std::string text = log_.Take();
  EXPECT_NE(text.find("delete file remove direcotry error path:" + U8(Win("src").c_str()) + "\n"),
            std::string::npos)
      << text;
}

TEST_F(ListTest, DeleteRefusesEmptyPathsRootsAndMissingFolders) {
  // Empty names, roots in either separator form, a drive root, a path climbing above a drive root
  // and a bare double backslash are each refused with 1, and the process directory stays at root_.
  const char16_t* refused[] = {u"", u"\\", u"/", u"C:\\", u"C:\\..\\..", u"\\\\"};
  for (const char16_t* p : refused) {
    EXPECT_EQ(SYS_DirDelete(p), 1) << U8(p);
    EXPECT_EQ(fs::current_path().string(), root_);
  }
  EXPECT_EQ(SYS_DirDelete(nullptr), 1);
  // A missing folder also returns 1, and nothing under src is touched.
  EXPECT_EQ(SYS_DirDelete(u"missing"), 1);
  EXPECT_EQ(fs::current_path().string(), root_);
  EXPECT_TRUE(Exists("src/top.txt"));
}

// ---- copies ------------------------------------------------------------------------------------

TEST_F(ListTest, DirCopyReadsFromTheSourceFolder) {
  fs::create_directories(root_ + "/dst/d/e");
  // The target comes first and the source second, and names are read relative to the source.
  // dst/d/e is made beforehand because a files-only copy does not create folders.
  EXPECT_EQ(SYS_DirCopy(u"dst", u"src", u"*.*", SYS_FILELIST_FILES, 1), 0);
  EXPECT_EQ(Read("dst/top.txt"), std::string(3000, 'x'));
  EXPECT_EQ(Read("dst/d/e/in_e.txt"), "2");
  // The process directory is back at root_ after the copy.
  EXPECT_EQ(fs::current_path().string(), root_);
}

TEST_F(ListTest, DirCopyReportsFailures) {
  fs::create_directory(root_ + "/dst");
  log_.Take();
  // Files only: the sub-folders are not made, so the nested files cannot be written.
  EXPECT_EQ(SYS_DirCopy(u"dst", u"src", u"*.*", SYS_FILELIST_FILES, 1), 1);
  EXPECT_EQ(Read("dst/top.txt"), std::string(3000, 'x'));
  // The failing nested copy is logged the way SYS_FileCopy reports it, target first.
  EXPECT_NE(log_.Take().find(" SYS_FileCopy( dst\\d\\in_d.txt,src\\d\\in_d.txt) \n"), std::string::npos);
  // A missing source folder also returns 1.
  EXPECT_EQ(SYS_DirCopy(u"dst", u"missing", u"*.*", SYS_FILELIST_FILES, 1), 1);
}

TEST_F(ListTest, DirCopyOfEverythingMakesTheFolders) {
  fs::create_directory(root_ + "/dst");
  // With SYS_FILELIST_ALL the folder entries make d and d\e inside dst, so the nested file
  // arrives.
  EXPECT_EQ(SYS_DirCopy(u"dst", u"src", u"*.*", SYS_FILELIST_ALL, 1), 0);
  EXPECT_EQ(Read("dst/d/e/in_e.txt"), "2");
  EXPECT_EQ(Read("dst/B.dat"), "b");
  // From the current directory when no source is named.
  ASSERT_TRUE(SYS_DirSetCurrent(u"src\\d"));
  fs::create_directory(root_ + "/dst2");
  // An empty source stands for the current record, src\d; without recursion only in_d.txt matches
  // *.txt.
  EXPECT_EQ(SYS_DirCopy(Win("dst2").c_str(), u"", u"*.txt", SYS_FILELIST_FILES, 0), 0);
  EXPECT_EQ(Read("dst2/in_d.txt"), "1");
}

// ---- user folders -------------------------------------------------------------------------------

TEST_F(FileTest, UserDirsAreMadeAndSearchedAllUsersFirst) {
  // Both base folders are pointed into root_ through the environment, so SYS_InitUserDirs makes
  // its folders inside the temporary tree.
  setenv("XDG_DATA_HOME", (root_ + "/user").c_str(), 1);
  setenv("ENGINE_ALLUSERS_DATA", (root_ + "/all").c_str(), 1);
  // FileSearch() is process-wide and keeps items from earlier tests, so counts are taken relative
  // to this one.
  const int before = FileSearch().ItemCount();
  SYS_InitUserDirs(u"MyGame");
  EXPECT_TRUE(fs::is_directory(root_ + "/user/MyGame"));
  EXPECT_TRUE(fs::is_directory(root_ + "/all/MyGame"));
  EXPECT_EQ(U8(SYS_GetUserDir()), U8(Win("user/MyGame").c_str()) + "\\");
  EXPECT_EQ(U8(SYS_GetAllUsersDir()), U8(Win("all/MyGame").c_str()) + "\\");
  // Exactly two items are added, the all-users folder first, so it is searched before the user
  // folder.
  ASSERT_EQ(FileSearch().ItemCount(), before + 2);
  EXPECT_EQ(U8(FileSearch().Item(before).path), U8(SYS_GetAllUsersDir()));
  EXPECT_EQ(U8(FileSearch().Item(before + 1).path), U8(SYS_GetUserDir()));
  EXPECT_EQ(FileSearch().Item(before).kind, SEARCH_ITEM_DIR);
  // Again: the folders exist already; nothing fails.
  SYS_InitUserDirs(u"MyGame");
  EXPECT_TRUE(fs::is_directory(root_ + "/user/MyGame"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("ENGINE_ALLUSERS_DATA");
}

}  // namespace
