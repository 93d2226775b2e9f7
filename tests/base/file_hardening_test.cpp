// The file layer under hostile input: folders that are links, saves that fail half-way.
#include <signal.h>
#include <sys/resource.h>

#include "base/s_file_fixture.h"

namespace {

using namespace filetest;

TEST_F(FileTest, DirDeleteRemovesALinkAsALinkAndNeverEntersIt) {
  fs::create_directory(root_ + "/victim");
  Write("victim/keep.txt", "precious");
  fs::create_directory_symlink(root_ + "/victim", root_ + "/link");
  fs::create_directory_symlink(root_ + "/victim", root_ + "/link2");
  for (const char16_t* name : {u"link", u"link2\\"}) {
    EXPECT_EQ(SYS_DirDelete(name), 0) << U8(name);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/link2")));
  EXPECT_EQ(Read("victim/keep.txt"), "precious");
}

TEST_F(FileTest, AFailedSaveLeavesTheOldFileAsItWas) {
  Write("settings.bin", "old contents");
  // Writes beyond 64 bytes fail in this process, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(4096, 'x');
  const int failed = SYS_FileSaveRaw(Win("settings.bin").c_str(), big.data(), DWORD(big.size()));
  const int failedCopySource = SYS_FileSaveRaw(Win("source.bin").c_str(), big.data(), 10);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(failedCopySource, 0);
  EXPECT_EQ(Read("settings.bin"), "old contents");
  EXPECT_NE(log_.Take().find("Cannot Save File"), std::string::npos);
  // No temporary file stays behind, and a save that works replaces the file whole.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
  EXPECT_EQ(SYS_FileSaveRaw(Win("settings.bin").c_str(), "new", 3), 0);
  EXPECT_EQ(Read("settings.bin"), "new");
}

TEST_F(FileTest, ASaveReplacesTheFileOfAnyCase) {
  Write("HDW3.SET", "old");
  EXPECT_EQ(SYS_FileSaveRaw(Win("hdw3.set").c_str(), "new", 3), 0);
  EXPECT_EQ(Read("HDW3.SET"), "new");
  EXPECT_FALSE(Exists("hdw3.set"));
}

}  // namespace
