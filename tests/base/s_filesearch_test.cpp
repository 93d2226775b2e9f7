/*
 * Tests the archive reader CMultiFile and the search list SYS_CFileSearch on top of FileTest's
 * temporary folder. Archives are built with the support writer, then opened, searched by name and
 * loaded, and damaged or oversized files must be refused with their log lines. SearchTest gives
 * each test its own SYS_CFileSearch plus an archive arc.mf and some folders. It checks the order
 * Resolve tries: the name as given, then the current record, each item in the order added, and the
 * main directory last. It also checks removal, closing and FindFiles. Tests that use the
 * process-wide FileSearch() compare its item count with the count taken before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/s_file_fixture.h"
#include "support/mf_writer.h"

namespace {

using namespace filetest;
using testsupport::MfBuild;
using testsupport::MfFile;
using testsupport::MfWrite;
using testsupport::WriteBytes;

// The block is copied into a string of exactly size bytes, so contents are compared byte for byte.
std::string BlockText(void* block, DWORD size) { return std::string(static_cast<const char*>(block), size); }

class ArchiveTest : public FileTest {};

TEST_F(ArchiveTest, EntriesAreUnscrambledAndFoundWithoutRegardToCase) {
  const std::u16string name31(31, u'n');
  const std::u16string name32(32, u'm');
  // Names of 31 and 32 characters check that long entry names are stored and found whole.
  ASSERT_TRUE(MfWrite(root_ + "/pack.mf", {MfFile(u"hello.txt", "Hello, archive!", 3), MfFile(u"Empty.bin", "", 4),
                                           MfFile(name31, "thirty-one", 5), MfFile(name32, "thirty-two", 6)}));
  // The stored bytes are scrambled.
  EXPECT_EQ(Read("pack.mf").find("Hello, archive!"), std::string::npos);

  CMultiFile mf;
  // Open finds the archive under another case of its name, as the other file calls do.
  ASSERT_TRUE(mf.Open(u"PACK.MF"));
  EXPECT_EQ(mf.EntryCount(), 4);
  DWORD size = 0;
  // Find returns the entry index, here 0, or -1, and reports the stored size through the optional
  // pointer: 15 for "Hello, archive!".
  EXPECT_EQ(mf.Find(u"HELLO.TXT", &size), 0);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(mf.Find(u"some\\folder\\Hello.Txt"), 0);  // the folder part is ignored
  EXPECT_EQ(mf.Find(u"some/hello.txt"), -1);          // '/' does not separate here
  EXPECT_EQ(mf.Find(u"absent"), -1);
  // Indexes 2 and 3 follow the order given to MfWrite.
  EXPECT_EQ(mf.Find(name31.c_str()), 2);
  EXPECT_EQ(mf.Find(name32.c_str()), 3);

  void* block = nullptr;
  ASSERT_TRUE(mf.Load(u"hello.TXT", &block, &size));
  EXPECT_EQ(BlockText(block, size), "Hello, archive!");
  CMultiFile::FreeData(&block);
  EXPECT_EQ(block, nullptr);
  ASSERT_TRUE(mf.Load(name32.c_str(), &block, &size));
  EXPECT_EQ(BlockText(block, size), "thirty-two");
  CMultiFile::FreeData(&block);
  // An empty entry loads with a non-null block of size 0, unlike SYS_FileLoad on an empty file,
  // which fails.
  ASSERT_TRUE(mf.Load(u"empty.bin", &block, &size));
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(size, 0u);
  CMultiFile::FreeData(&block);
  // A failed Load leaves block null.
  EXPECT_FALSE(mf.Load(u"absent", &block, &size));
  EXPECT_EQ(block, nullptr);

  char buf[32] = {};
  size = 0;
  // LoadTo fills a caller's buffer and reports the size; a null buffer is refused.
  ASSERT_TRUE(mf.LoadTo(name31.c_str(), buf, &size));
  EXPECT_EQ(std::string(buf, size), "thirty-one");
  EXPECT_FALSE(mf.LoadTo(u"hello.txt", nullptr, &size));
  EXPECT_FALSE(mf.LoadTo(u"absent", buf, &size));
  // FreeData accepts a null pointer-to-pointer as well as a pointer that is already null.
  CMultiFile::FreeData(nullptr);
  CMultiFile::FreeData(&block);
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedWithTheirMessages) {
  // A valid two-entry archive, cut or altered below to make the damaged cases.
  const std::string good = MfBuild({MfFile(u"a.txt", "aaaa"), MfFile(u"b.txt", "bbbb", 2)});
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"wrong magic", MfBuild({MfFile(u"a.txt", "aaaa")}, 0x12345678), "WRONG file header\n"},
      {"short header", good.substr(0, 8), "CMultiFile::Open(bad.mf) \n"},
      {"entries cut", good.substr(0, 12 + 88 + 40), "WRONG single file coordinates\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(root_ + "/bad.mf", c.bytes));
    log_.Take();
    const int before = FileSearch().ItemCount();
    // Each damaged file goes through FileSearch().AddMultiFile, which must fail without adding an
    // item and must log both the specific message and the general opening error.
    EXPECT_FALSE(FileSearch().AddMultiFile(u"bad.mf")) << c.what;
    EXPECT_EQ(FileSearch().ItemCount(), before) << c.what;
    std::string text = log_.Take();
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ":\n" << text;
    EXPECT_NE(text.find("Error opening mulitfile bad.mf\n"), std::string::npos) << c.what << ":\n" << text;
  }
  // A missing archive fails in Open, which logs the name.
  EXPECT_FALSE(FileSearch().AddMultiFile(u"missing.mf"));
  EXPECT_NE(log_.Take().find("CMultiFile::Open(missing.mf) \n"), std::string::npos);

  // The location line names the function and the source file.
  ASSERT_TRUE(WriteBytes(root_ + "/bad.mf", cases[0].bytes));
  CMultiFile mf;
  EXPECT_FALSE(mf.Open(u"bad.mf"));
  // The location line names CMultiFile::Open and the source file.
  EXPECT_NE(log_.Take().find("f:CMultiFile::Open file:.\\s_file \n"), std::string::npos);

  // An entry whose data reaches past the end is refused at load.
  ASSERT_TRUE(WriteBytes(root_ + "/cut.mf", good.substr(0, good.size() - 2)));
  // Cutting 2 bytes still passes Open; only b.txt's data comes up short, so a.txt loads and b.txt
  // is refused.
  ASSERT_TRUE(mf.Open(u"cut.mf"));
  void* block = nullptr;
  DWORD size = 0;
  EXPECT_TRUE(mf.Load(u"a.txt", &block, &size));
  CMultiFile::FreeData(&block);
  EXPECT_FALSE(mf.Load(u"b.txt", &block, &size));
  EXPECT_EQ(block, nullptr);
}

// Entry counts the file cannot hold are refused before the table is read; a large valid table is
// read whole (the count of the last case used to cost minutes, one read per entry).
TEST_F(ArchiveTest, EntryCountsAreCheckedAgainstTheFileSize) {
  std::string huge(12, '\0');
  const uint32_t magic = 0xBABAFFBA, count = 0xFFFFFFFFu;
  std::memcpy(huge.data(), &magic, 4);
  // A 12-byte start holds the magic at offset 0 and an entry count of 0xFFFFFFFF at offset 8, and
  // is padded to 1 MiB. That many entries cannot fit, so Open refuses before reading the table.
  std::memcpy(huge.data() + 8, &count, 4);
  huge.resize(1 << 20, 'x');
  ASSERT_TRUE(WriteBytes(root_ + "/huge.mf", huge));
  CMultiFile mf;
  EXPECT_FALSE(mf.Open(u"huge.mf"));
  EXPECT_NE(log_.Take().find("WRONG single file coordinates\n"), std::string::npos);

  std::vector<testsupport::MfEntry> many;
  // 50000 empty entries are named f0 to f49999; finding the last one at index 49999 shows the
  // whole table was read.
  for (int i = 0; i < 50000; ++i) many.push_back(MfFile(u"f" + plat::Utf8ToUtf16(std::to_string(i)), "", 3));
  ASSERT_TRUE(WriteBytes(root_ + "/many.mf", MfBuild(many)));
  ASSERT_TRUE(mf.Open(u"many.mf"));
  // size starts at 1, so the 0 below shows Find wrote it.
  DWORD size = 1;
  EXPECT_EQ(mf.Find(u"f49999", &size), 49999);
  EXPECT_EQ(size, 0u);

  // An entry that claims more data than the archive holds is refused before a block of that size
  // is taken (found by fuzzing: 3 GB asked for a 200-byte archive).
  std::string claims = MfBuild({MfFile(u"big.bin", "data")});
  const uint32_t hugeSize = 0xCCCCCCCCu;
  // The 4 bytes at 12 + 84 become 0xCCCCCCCC, far beyond the file. Open still accepts it; only
  // Load refuses, without allocating a block.
  std::memcpy(claims.data() + 12 + 84, &hugeSize, 4);
  ASSERT_TRUE(WriteBytes(root_ + "/claims.mf", claims));
  ASSERT_TRUE(mf.Open(u"claims.mf"));
  void* block = nullptr;
  DWORD got = 0;
  EXPECT_FALSE(mf.Load(u"big.bin", &block, &got));
  EXPECT_EQ(block, nullptr);
}

TEST_F(ArchiveTest, EmptyArchiveMountsAndFindsNothing) {
  ASSERT_TRUE(MfWrite(root_ + "/none.mf", {}));
  ASSERT_TRUE(FileSearch().AddMultiFile(u"none.mf"));
  // out starts non-null, so the null below shows that Resolve cleared it when nothing was found.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(FileSearch().Resolve(u"anything.txt", &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ArchiveTest, BufferXorWrapsAndReturnsTheNextIndex) {
  const BYTE key[3] = {1, 2, 4};
  BYTE data[5] = {0, 0, 0, 0, 0};
  // Each byte is XORed with the key in turn, wrapping: 5 bytes with a 3-byte key use 1, 2, 4, 1,
  // 2, and the call returns 2, the key index to continue from.
  EXPECT_EQ(SYS_BufferXor(data, 5, key, 3), 2u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 5), (std::vector<BYTE>{1, 2, 4, 1, 2}));
  // Starting at key index 2 applies 4 to data[0] = 1, giving 5, and the next index wraps to 0.
  EXPECT_EQ(SYS_BufferXor(data, 1, key, 3, 2), 0u);
  EXPECT_EQ(data[0], 5);
  WCHAR path[] = u"\\\\a\\\\\\b\\c\\\\";
  // Every run of backslashes collapses to one, at the start, in the middle and at the end.
  SYS_PathCollapseSlashes(path);
  EXPECT_EQ(U8(path), "\\a\\b\\c\\");
}

// ---- resolution order ---------------------------------------------------------------------------

class SearchTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    fs::create_directories(root_ + "/cur");
    fs::create_directories(root_ + "/dirA");
    fs::create_directories(root_ + "/dirB/sub");
    // arc.mf holds three entries; the tests also write shared.txt into folders to see which source
    // wins.
    ASSERT_TRUE(MfWrite(root_ + "/arc.mf", {MfFile(u"shared.txt", "from archive"), MfFile(u"arc_only.txt", "ao"),
                                            MfFile(u"Only_Here.txt", "case")}));
  }
  // Resolves and describes where the name was found.
  std::string Where(const char16_t* name) {
    const WCHAR* path = nullptr;
    CMultiFile* archive = nullptr;
    DWORD size = 0;
    // Resolve returns 1 with a disk path, 2 with an archive and the entry size, and anything else
    // counts as not found.
    int r = search_.Resolve(name, &path, &archive, &size);
    if (r == 1) return "disk:" + U8(path);
    if (r == 2) return "archive:" + std::to_string(size);
    return "none";
  }
  std::string Disk(const std::string& rel) { return "disk:" + U8(Win(rel).c_str()); }
  SYS_CFileSearch search_;
};

TEST_F(SearchTest, ResolveOrder) {
  // Items are tried in the order added: arc.mf, then dirA, then dirB, which is given as an
  // absolute path.
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  ASSERT_TRUE(search_.AddPath(u"dirA"));
  ASSERT_TRUE(search_.AddPath(Win("dirB").c_str()));
  WriteHost(root_ + "/dirA/shared.txt", "dir A");
  WriteHost(root_ + "/dirA/a_only.txt", "a");
  WriteHost(root_ + "/dirB/b_only.txt", "b");
  WriteHost(root_ + "/dirB/sub/deep.txt", "d");
  WriteHost(root_ + "/main_only.txt", "m");

  // The archive was added before dirA, so its entry shadows dirA's file.
  EXPECT_EQ(Where(u"shared.txt"), "archive:12");
  // Archive names match without regard to case; 12 and 4 are the lengths of "from archive" and
  // "case".
  EXPECT_EQ(Where(u"ONLY_HERE.TXT"), "archive:4");
  // A disk hit joins the stored item path, the absolute form of dirA, to the name in the case it
  // was asked for.
  EXPECT_EQ(Where(u"A_ONLY.TXT"), "disk:" + U8(SYS_GetCurrentDir()) + "\\dirA\\A_ONLY.TXT");
  // Only the part after the last backslash is looked up in each item, so x\y is dropped.
  EXPECT_EQ(Where(u"x\\y\\b_only.txt"), "disk:" + U8(Win("dirB").c_str()) + "\\b_only.txt");
  // A '/' name is looked up whole.
  EXPECT_EQ(Where(u"sub/deep.txt"), "disk:" + U8(Win("dirB").c_str()) + "\\sub/deep.txt");
  // With '/' the whole text is the entry name, so the archive's arc_only.txt does not match.
  EXPECT_EQ(Where(u"nope/arc_only.txt"), "none");
  EXPECT_EQ(Where(u"missing.txt"), "none");

  // As passed first: an existing path wins over the archive.
  EXPECT_EQ(Where(Win("dirA/shared.txt").c_str()), Disk("dirA/shared.txt"));
  // The current directory record shadows every item.
  ASSERT_TRUE(SYS_DirSetCurrent(u"cur"));
  WriteHost(root_ + "/cur/shared.txt", "current");
  // The folder part is dropped here as well, and the current record is tried before any item, so
  // cur's copy wins over the archive.
  EXPECT_EQ(Where(u"folder\\shared.txt"), "disk:" + U8(Win("cur").c_str()) + "\\shared.txt");
  // The main directory is tried last.
  EXPECT_EQ(Where(u"main_only.txt"), "disk:" + U8(SYS_GetMainDir()) + "\\main_only.txt");
  WriteHost(root_ + "/dirB/main_only.txt", "b");
  // Once dirB holds the same name, the item wins over the main directory.
  EXPECT_EQ(Where(u"main_only.txt"), "disk:" + U8(Win("dirB").c_str()) + "\\main_only.txt");
}

TEST_F(SearchTest, DirectoryAddedBeforeArchiveWins) {
  WriteHost(root_ + "/dirA/shared.txt", "dir A");
  ASSERT_TRUE(search_.AddPath(u"dirA"));
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  // dirA was added first, so its file wins; the archive still answers for arc_only.txt.
  EXPECT_EQ(Where(u"shared.txt"), "disk:" + U8(SYS_GetCurrentDir()) + "\\dirA\\shared.txt");
  void* out = nullptr;
  DWORD size = 0;
  // This form of Resolve returns the archive through a void pointer, which the caller casts to
  // CMultiFile.
  ASSERT_EQ(search_.Resolve(u"arc_only.txt", &out, &size), 2);
  CMultiFile* mf = static_cast<CMultiFile*>(out);
  void* block = nullptr;
  ASSERT_TRUE(mf->Load(u"arc_only.txt", &block, &size));
  EXPECT_EQ(BlockText(block, size), "ao");
  CMultiFile::FreeData(&block);
}

TEST_F(SearchTest, ArchiveMountedByRelativePathSurvivesAChangeOfDirectory) {
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  ASSERT_TRUE(SYS_DirSetCurrent(u"cur"));
  CMultiFile* mf = nullptr;
  DWORD size = 0;
  // The archive was added by a relative name at root_; it still resolves and loads after the move
  // to cur, so it does not depend on the current directory.
  ASSERT_EQ(search_.Resolve(u"shared.txt", nullptr, &mf, &size), 2);
  void* block = nullptr;
  ASSERT_TRUE(mf->Load(u"shared.txt", &block, &size));
  EXPECT_EQ(BlockText(block, size), "from archive");
  CMultiFile::FreeData(&block);
}

TEST_F(SearchTest, StoredPathsAndRemoval) {
  ASSERT_TRUE(search_.AddPath(u"dirA"));
  ASSERT_TRUE(search_.AddPath(u"C:\\games\\x"));
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  ASSERT_TRUE(search_.AddPath(u"\\abs\\y"));
  ASSERT_EQ(search_.ItemCount(), 4);
  // Relative paths are stored joined to the current record; paths with a drive or a leading
  // backslash are kept as given.
  EXPECT_EQ(U8(search_.Item(0).path), U8(SYS_GetCurrentDir()) + "\\dirA");
  EXPECT_EQ(U8(search_.Item(1).path), "C:\\games\\x");
  EXPECT_EQ(U8(search_.Item(2).path), U8(SYS_GetCurrentDir()) + "\\arc.mf");
  EXPECT_EQ(search_.Item(2).kind, SEARCH_ITEM_ARCHIVE);
  EXPECT_EQ(U8(search_.Item(3).path), "\\abs\\y");

  log_.Take();
  // A relative path never matches a stored absolute one.
  EXPECT_FALSE(search_.RemovePath(u"dirA"));
  EXPECT_NE(log_.Take().find("can't remove path dirA\n"), std::string::npos);
  EXPECT_EQ(search_.ItemCount(), 4);
  // Absolute: doubled backslashes collapse and case is ignored; the last item fills the gap.
  EXPECT_TRUE(search_.RemovePath(u"c:\\\\GAMES\\x"));
  ASSERT_EQ(search_.ItemCount(), 3);
  // The last item moves into the freed slot 1, so removal does not keep the order.
  EXPECT_EQ(U8(search_.Item(1).path), "\\abs\\y");
  const std::u16string arcPath = search_.Item(2).path;
  // Removing the archive's stored path takes it out of resolution.
  EXPECT_TRUE(search_.RemovePath(arcPath.c_str()));
  EXPECT_EQ(search_.ItemCount(), 2);
  EXPECT_EQ(Where(u"arc_only.txt"), "none");

  // Removal by archive leaves the archive to its owner.
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  CMultiFile* mf = nullptr;
  ASSERT_EQ(search_.Resolve(u"arc_only.txt", nullptr, &mf, nullptr), 2);
  // RemoveByArchive succeeds once, and the second call finds no item; mf still finds its entry
  // afterwards, and the test deletes it.
  EXPECT_TRUE(search_.RemoveByArchive(mf));
  EXPECT_FALSE(search_.RemoveByArchive(mf));
  EXPECT_EQ(mf->Find(u"arc_only.txt"), 1);
  delete mf;
}

TEST_F(SearchTest, ClosedArchivesStayAsInertItems) {
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  ASSERT_TRUE(search_.AddPath(u"dirA"));
  WriteHost(root_ + "/dirA/shared.txt", "dir A");
  EXPECT_EQ(Where(u"shared.txt"), "archive:12");
  // CloseArchives keeps the item but with a null archive, so lookups skip it: shared.txt now comes
  // from dirA and arc_only.txt is not found.
  EXPECT_TRUE(search_.CloseArchives());
  EXPECT_EQ(search_.ItemCount(), 2);
  EXPECT_EQ(search_.Item(0).archive, nullptr);
  EXPECT_EQ(Where(u"shared.txt"), "disk:" + U8(SYS_GetCurrentDir()) + "\\dirA\\shared.txt");
  EXPECT_EQ(Where(u"arc_only.txt"), "none");
}

TEST_F(SearchTest, FindFilesCollectsDistinctSortedNames) {
  ASSERT_TRUE(search_.AddPath(u"dirA"));
  ASSERT_TRUE(search_.AddMultiFile(u"arc.mf"));
  WriteHost(root_ + "/dirA/Shared.TXT", "x");  // the same name as the archive's, other case
  WriteHost(root_ + "/dirA/alpha.lua", "x");
  ASSERT_TRUE(SYS_DirSetCurrent(u"cur"));
  WriteHost(root_ + "/cur/zeta.lua", "x");
  WriteHost(root_ + "/main.lua", "x");

  std::vector<std::string> all;
  // Without filters, FindFiles gathers the names from the items, the current record and the main
  // directory, each name once. The result is sorted without regard to case, and the shared name
  // appears once, in dirA's spelling.
  const int n = search_.FindFiles(nullptr, nullptr);
  for (int i = 0; i < n; ++i) all.push_back(U8(search_.GetFound(i)));
  // The main directory lists its folders and files too (the archive itself included).
  EXPECT_EQ(all, (std::vector<std::string>{"alpha.lua", "arc.mf", "arc_only.txt", "cur", "dirA", "dirB", "main.lua",
                                           "Only_Here.txt", "Shared.TXT", "zeta.lua"}));
  // GetFound returns null for any index outside the found list.
  EXPECT_EQ(search_.GetFound(n), nullptr);
  EXPECT_EQ(search_.GetFound(-1), nullptr);

  // The first filter picks the three .lua names, and the second must also occur in the name: "ph"
  // is found only in alpha.
  EXPECT_EQ(search_.FindFiles(u".lua", nullptr), 3);
  EXPECT_EQ(search_.FindFiles(u".lua", u"a"), 3);  // "alpha", "main", "zeta"
  EXPECT_EQ(search_.FindFiles(u".lua", u"ph"), 1);
  EXPECT_EQ(U8(search_.GetFound(0)), "alpha.lua");
  EXPECT_EQ(search_.FindFiles(u"LUA", nullptr), 0);  // filters are case-sensitive
  // Empty filters act like none and give the full count again.
  EXPECT_EQ(search_.FindFiles(u"", u""), n);
  // FindFiles leaves the process in cur, where the record put it.
  EXPECT_EQ(fs::current_path().string(), root_ + "/cur");
  search_.CloseArchives();
  // CloseArchives also empties the found list.
  EXPECT_EQ(search_.GetFound(0), nullptr);
}

// FileSearch() hands back the same object on every call.
TEST(FileSearchGlobal, IsOneObject) { EXPECT_EQ(&FileSearch(), &FileSearch()); }

}  // namespace
