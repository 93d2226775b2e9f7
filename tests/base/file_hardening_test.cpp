// The file layer under hostile input: folders that are links, saves that fail half-way.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

// A save writes a temporary file beside the target first: its name must fit wherever the target's
// fits, up to the 255-byte limit of a file name, whatever characters the name is made of.
TEST_F(FileTest, ASaveWorksForEveryNameTheFileSystemTakes) {
  const std::string e2 = "\xC3\xA9";          // 2 bytes in UTF-8
  const std::string e3 = "\xE2\x82\xAC";      // 3 bytes
  const std::string e4 = "\xF0\x9F\x98\x80";  // 4 bytes, a surrogate pair in UTF-16
  const std::string names[] = {
      std::string(250, 'a'),
      std::string(254, 'b') + ".",
      std::string(255, 'c'),
      std::string(251, 'd') + e4,
      std::string(252, 'e') + e3,
      [&] {
        std::string n;
        for (int i = 0; i < 127; ++i) n += e2;
        return n + "f";
      }(),
      [&] {
        std::string n;
        for (int i = 0; i < 63; ++i) n += e4;
        return n + "ggg";
      }(),
      "x",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    // The file system takes the name itself.
    WriteHost(root_ + "/" + name, "old");
    ASSERT_EQ(Read(name), "old");
    EXPECT_EQ(SYS_FileSaveRaw(Win(name).c_str(), "new", 3), 0) << log_.Take();
    EXPECT_EQ(Read(name), "new");
    // Saved again over itself, in a folder, and nothing else is left there.
    fs::create_directory(root_ + "/sub");
    EXPECT_EQ(SYS_FileSaveRaw(Win("sub/" + name).c_str(), "in sub", 6), 0);
    EXPECT_EQ(Read("sub/" + name), "in sub");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/sub"), fs::directory_iterator()), 1);
    fs::remove_all(root_ + "/sub");
    fs::remove(root_ + "/" + name);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 0);
}

// A process that has ended (reaped, so its id names no process now).
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}

// A save killed between writing its temporary and renaming it leaves the temporary; the next save
// of that target removes it, and only it: nothing of another target, of a process that still runs,
// or a name that merely looks like a temporary.
TEST_F(FileTest, ASaveRemovesTheTemporariesOfKilledSavesOfItsTargetAndNothingElse) {
  const std::string dead = std::to_string(EndedProcess());
  ASSERT_NE(dead, "-1");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t running = fork();  // runs until the pipe closes
  ASSERT_GE(running, 0);
  if (running == 0) {
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[0]);
  const std::string alive = std::to_string(running);
  // A name as long as a name may be: its temporaries cut it to fit.
  const std::string longName = std::string(251, 'n') + ".bin";
  const std::string longTemp = longName.substr(0, 255 - (7 + dead.size())) + ".~" + dead + ".save";
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"settings.bin.~" + dead + ".save", true},
      {"SETTINGS.BIN.~" + dead + ".save", true},  // names are one without regard to case
      {longTemp, false},  // cut to fit: as much the temporary of any target that begins alike
      {"settings.bin.~" + alive + ".save", false},  // its process may still rename it
      {"other.bin.~" + dead + ".save", false},       // another target's
      {"xsettings.bin.~" + dead + ".save", false},
      {"settings.bin.~0" + dead + ".save", false},   // no id the engine writes
      {"settings.bin.~" + dead + "x.save", false},
      {"settings.bin.~.save", false},
      {"settings.bin.~" + dead + ".sav", false},
      {"settings.bin." + dead + ".save", false},
      {"settings.bin", false},  // the target itself is replaced, not removed
  };
  for (const Case& c : cases) Write(c.name, "left over");
  EXPECT_EQ(SYS_FileSaveRaw(Win("settings.bin").c_str(), "new", 3), 0);
  EXPECT_EQ(SYS_FileSaveRaw(Win(longName).c_str(), "long", 4), 0);
  close(ready[1]);
  waitpid(running, nullptr, 0);
  for (const Case& c : cases) EXPECT_EQ(Exists(c.name), !c.removed) << c.name;
  EXPECT_EQ(Read("settings.bin"), "new");
  EXPECT_EQ(Read(longName), "long");
  EXPECT_EQ(Read("settings.bin.~" + alive + ".save"), "left over");
}

// The sweep removes regular files only, and only those whose name holds the target's whole name: a
// link named like a killed save's temporary (and what it points at), a folder of that name, and the
// temporary of another long target whose cut name is the same as this target's all stay.
TEST_F(FileTest, ASaveRemovesNoLinkFolderOrTemporaryOfAnotherLongTarget) {
  const std::string dead = std::to_string(EndedProcess());
  ASSERT_NE(dead, "-1");
  const std::string suffix = ".~" + dead + ".save";
  Write("victim.txt", "precious");
  fs::create_symlink(root_ + "/victim.txt", root_ + "/settings.bin" + suffix);
  fs::create_directory(root_ + "/prefs.bin" + suffix);
  // Two names as long as a name may be, alike up to where their temporaries are cut.
  const std::string first = std::string(251, 'n') + ".bin", second = std::string(251, 'n') + ".dat";
  const std::string cut = first.substr(0, 255 - suffix.size()) + suffix;
  ASSERT_EQ(cut, second.substr(0, 255 - suffix.size()) + suffix);
  Write(cut, "the second's half-written save");
  Write("plain.bin" + suffix, "left over");
  EXPECT_EQ(SYS_FileSaveRaw(Win("settings.bin").c_str(), "new", 3), 0);
  EXPECT_EQ(SYS_FileSaveRaw(Win("prefs.bin").c_str(), "new", 3), 0);
  EXPECT_EQ(SYS_FileSaveRaw(Win(first).c_str(), "long", 4), 0);
  EXPECT_EQ(SYS_FileSaveRaw(Win("plain.bin").c_str(), "new", 3), 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ + "/settings.bin" + suffix)));
  EXPECT_EQ(Read("victim.txt"), "precious");
  EXPECT_TRUE(fs::is_directory(root_ + "/prefs.bin" + suffix));
  EXPECT_EQ(Read(cut), "the second's half-written save");
  EXPECT_FALSE(Exists("plain.bin" + suffix));  // the one that was this target's, a regular file
  EXPECT_EQ(Read("settings.bin"), "new");
  EXPECT_EQ(Read(first), "long");
}

// Two engines saving one file at once: each save writes a temporary file of its own process, so
// none fails for the other's sake, and the file always holds one whole version.
TEST_F(FileTest, TwoProcessesSavingOneFileAtOnceNeverFail) {
  constexpr int kSaves = 300;
  const std::u16string target = Win("shared.txt");
  const std::string versions[2] = {std::string(3000, 'A'), std::string(5000, 'B')};
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int failed = 0;
      for (int i = 0; i < kSaves; ++i)
        failed += SYS_FileSaveRaw(target.c_str(), versions[c].data(), DWORD(versions[c].size()));
      _exit(failed > 250 ? 250 : failed);
    }
  }
  int failures[2];
  for (int c = 0; c < 2; ++c) {
    int status = 0;
    ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
    ASSERT_TRUE(WIFEXITED(status));
    failures[c] = WEXITSTATUS(status);
  }
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  const std::string now = Read("shared.txt");
  EXPECT_TRUE(now == versions[0] || now == versions[1]) << now.size();
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

}  // namespace
