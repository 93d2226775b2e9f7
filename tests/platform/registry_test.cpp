#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/windows_lite.h"

namespace fs = std::filesystem;

namespace {

DWORD ReadDwordAt(const char16_t* path, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
  DWORD v = 0xDEAD, size = sizeof v;
  if (RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0xDEAD;
  RegCloseKey(k);
  return v;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/registry_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ENGINE_REGISTRY_DIR", dir_.c_str(), 1);
    plat::RegistryReload();
  }
  void TearDown() override {
    plat::RegistryReload();  // a test's unwritten lazy changes go with it
    plat::RegistrySetLazyWrites(false);
    fs::remove_all(dir_);
  }

  HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr,
              DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, options, access, nullptr, &k, disposition), ERROR_SUCCESS);
    return k;
  }

  static LONG SetDword(HKEY k, const char16_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  static LONG SetString(HKEY k, const char16_t* name, const std::u16string& s) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * sizeof(char16_t)));
  }
  static std::u16string GetString(HKEY k, const char16_t* name) {
    char16_t buf[256] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return u"<none>";
    return buf;
  }

  std::string dir_;
};

TEST_F(Registry, TypedValuesRoundTrip) {
  DWORD disp = 0;
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Studio\\Game", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetDword(k, u"Width", 0xFFFFFFFFu), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k, u"Player", u"Ann"), ERROR_SUCCESS);
  const BYTE blob[] = {1, 0, 2, 0xFF};
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

  DWORD type = 0, v = 0, size = sizeof v;
  ASSERT_EQ(RegQueryValueExW(k, u"Width", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(v, 0xFFFFFFFFu);

  EXPECT_EQ(GetString(k, u"Player"), u"Ann");
  BYTE out[8] = {};
  size = sizeof out;
  ASSERT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, out, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(out[3], 0xFF);
  RegCloseKey(k);
}

TEST_F(Registry, SizeQueriesAndShortBuffers) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Sizes");
  ASSERT_EQ(SetString(k, u"Name", u"abcdef"), ERROR_SUCCESS);  // 14 bytes with the terminator
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  char16_t small[3] = {u'x', u'x', u'x'};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(small[0], u'x');  // left alone
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(Registry, DeletingValuesAndKeys) {
  HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Del");
  HKEY child = Create(parent, u"Child");
  ASSERT_EQ(SetDword(child, u"V", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(child, u"V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(child, u"V"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(RegDeleteKeyW(parent, u"child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, u"child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetDword(child, u"V", 1), ERROR_KEY_DELETED);  // the handle outlived its key
  HKEY reopened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(parent, u"Child", 0, KEY_READ, &reopened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
  RegCloseKey(parent);
}

TEST_F(Registry, NamesCompareWithoutCase) {
  HKEY a = Create(HKEY_CURRENT_USER, u"Software\\Game");
  ASSERT_EQ(SetDword(a, u"Volume", 7), ERROR_SUCCESS);
  DWORD disp = 0;
  HKEY b = Create(HKEY_CURRENT_USER, u"SOFTWARE\\game", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD v = 0, size = sizeof v;
  ASSERT_EQ(RegQueryValueExW(b, u"VOLUME", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  ASSERT_EQ(SetDword(b, u"volume", 9), ERROR_SUCCESS);  // the same value, not a second one
  size = sizeof v;
  RegQueryValueExW(a, u"Volume", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  EXPECT_EQ(v, 9u);
  RegCloseKey(a);
  RegCloseKey(b);
}

TEST_F(Registry, ValuesSurviveARestartOfTheStore) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Studio\\Game 2");
  ASSERT_EQ(SetDword(k, u"Lives", 3), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k, u"Odd %name= with spaces", u"Zażółć\n100%"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k, nullptr, u"default"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  HKEY m = Create(HKEY_LOCAL_MACHINE, u"Software\\Studio");
  ASSERT_EQ(SetDword(m, u"Installed", 1), ERROR_SUCCESS);
  HKEY v = Create(HKEY_CURRENT_USER, u"Software\\Volatile", KEY_ALL_ACCESS, nullptr, REG_OPTION_VOLATILE);
  ASSERT_EQ(SetDword(v, u"Gone", 1), ERROR_SUCCESS);
  RegCloseKey(k);
  RegCloseKey(m);
  RegCloseKey(v);
  EXPECT_TRUE(fs::exists(dir_ + "/hkcu.reg"));
  EXPECT_TRUE(fs::exists(dir_ + "/hklm.reg"));

  plat::RegistryReload();

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\studio\\game 2", 0, KEY_READ, &r), ERROR_SUCCESS);
  DWORD lives = 0, size = sizeof lives, type = 0;
  ASSERT_EQ(RegQueryValueExW(r, u"Lives", nullptr, &type, reinterpret_cast<BYTE*>(&lives), &size), ERROR_SUCCESS);
  EXPECT_EQ(lives, 3u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(GetString(r, u"Odd %name= with spaces"), u"Zażółć\n100%");
  EXPECT_EQ(GetString(r, u""), u"default");
  size = 99;
  ASSERT_EQ(RegQueryValueExW(r, u"Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(r);
  HKEY hklm = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Studio", 0, KEY_READ, &hklm), ERROR_SUCCESS);
  RegCloseKey(hklm);
  HKEY notInUser = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Studio\\Installed", 0, KEY_READ, &notInUser),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Volatile", 0, KEY_READ, &notInUser), ERROR_FILE_NOT_FOUND);
  // No temporary files are left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(Registry, RefusalsLeaveTheStoreUnchanged) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Refuse");
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Refuse", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(ro, u"X", 1), ERROR_ACCESS_DENIED);

  plat::RegistrySetRefuseWrites(true);
  EXPECT_EQ(SetDword(k, u"X", 1), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(k, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  plat::RegistrySetRefuseWrites(false);

  // A store folder that cannot be made: the write fails and the change is undone.
  std::ofstream(dir_ + "/plainfile") << "x";
  setenv("ENGINE_REGISTRY_DIR", (dir_ + "/plainfile/sub").c_str(), 1);
  EXPECT_EQ(SetDword(k, u"X", 1), ERROR_WRITE_FAULT);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"X", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  RegCloseKey(ro);
}

TEST_F(Registry, DamagedLinesAreSkipped) {
  std::ofstream(dir_ + "/hkcu.reg") << "engine-registry 1\n"
                                      "key :Software\\Good\n"
                                      "value 4 :A =05000000\n"
                                      "value 4 :Broken =5\n"
                                      "garbage line\n"
                                      "value 1 :B =6100000000\n";
  plat::RegistryReload();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD v = 0, size = sizeof v;
  ASSERT_EQ(RegQueryValueExW(k, u"A", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(RegQueryValueExW(k, u"Broken", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetString(k, u"B"), u"a");
  RegCloseKey(k);
}

// Keys and values named again in a store file (in another case, or later in the file) are the ones
// first made: a key gathers the values of every line that names it, a repeated value takes the last
// line (its name as written there) in its first place, and the keys keep the order of their first lines, as the next write shows.
TEST_F(Registry, RepeatedNamesInAStoreAreOneKeyOrValueInFileOrder) {
  std::ofstream(dir_ + "/hkcu.reg") << "engine-registry 1\n"
                                      "key :Soft\\B\n"
                                      "value 4 :X =01000000\n"
                                      "key :Soft\\A\n"
                                      "value 4 :Y =02000000\n"
                                      "key :SOFT\\b\n"
                                      "value 4 :x =03000000\n"
                                      "value 4 :Z =04000000\n"
                                      "key :soft\\C\n";
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Soft\\B", u"X"), 3u);
  EXPECT_EQ(ReadDwordAt(u"soft\\b", u"z"), 4u);
  EXPECT_EQ(ReadDwordAt(u"Soft\\A", u"Y"), 2u);
  HKEY c = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Soft\\C", 0, KEY_ALL_ACCESS, &c), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(c, u"W", 5), ERROR_SUCCESS);  // the store is written again
  RegCloseKey(c);
  std::ifstream in(dir_ + "/hkcu.reg");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "engine-registry 1\n"
            "key :Soft\\B\nvalue 4 :x =03000000\nvalue 4 :Z =04000000\n"
            "key :Soft\\A\nvalue 4 :Y =02000000\n"
            "key :Soft\\C\nvalue 4 :W =05000000\n");
}

std::vector<std::string>& LoggedLines() {
  static auto* lines = new std::vector<std::string>;
  return *lines;
}
void CaptureLine(const char* line) { LoggedLines().push_back(line); }

// A key path of `depth` names, each `name`, with "\" between them (the store file's escaping: the
// names hold no character that needs it).
std::string DeepPath(size_t depth, const std::string& name) {
  std::string p;
  p.reserve(depth * (name.size() + 1));
  for (size_t i = 0; i < depth; ++i) {
    if (i) p += '\\';
    p += name;
  }
  return p;
}

// A damaged or hand-edited store may name a key far deeper than any key can be, or with a name no
// key can have: that line is refused with a log line, with its values, and the rest of the store is
// kept. Nothing recurses through the tree, so the deep line costs no stack; the next write drops it.
TEST_F(Registry, WhatCannotBeAKeyIsRefusedAndTheRestKept) {
  const std::string longName(256, 'n');
  std::ofstream(dir_ + "/hkcu.reg") << "engine-registry 1\n"
                                      "key :Software\\Game\n"
                                      "value 4 :A =05000000\n"
                                      "key :" + DeepPath(100000, "a") + "\n"
                                      "value 4 :Deep =07000000\n"
                                      "key :Software\\" + longName + "\n"
                                      "value 4 :Long =08000000\n"
                                      "key :" + DeepPath(513, "b") + "\n"
                                      "key :" + DeepPath(512, "c") + "\n"
                                      "value 4 :Deepest =09000000\n"
                                      "key :Software\\Other\n"
                                      "value 4 :B =06000000\n";
  LoggedLines().clear();
  plat::RegistrySetLogHook(CaptureLine);
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Game", u"A"), 5u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Other", u"B"), 6u);
  const std::u16string deepest = plat::Utf8ToUtf16(DeepPath(512, "c"));
  EXPECT_EQ(ReadDwordAt(deepest.c_str(), u"Deepest"), 9u) << "512 levels are a key";
  HKEY k = nullptr;
  for (const std::string& refused : {std::string("a"), std::string("b"), "Software\\" + longName}) {
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, plat::Utf8ToUtf16(refused).c_str(), 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND)
        << refused.size();
  }
  const std::vector<std::string> lines = LoggedLines();
  EXPECT_EQ(lines.size(), 3u);
  if (lines.size() == 3) {
    EXPECT_NE(lines[0].find("line 4: key of 100000 levels refused (at most 512), skipped with its values"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("line 6: key name of 256 characters refused (at most 255)"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("line 8: key of 513 levels refused"), std::string::npos) << lines[2];
  }

  // A write keeps what the file holds and leaves the refused lines out.
  HKEY game = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Game", 0, KEY_ALL_ACCESS, &game), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(game, u"C", 1), ERROR_SUCCESS);
  RegCloseKey(game);
  plat::RegistrySetLogHook(nullptr);
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Game", u"C"), 1u);
  EXPECT_EQ(ReadDwordAt(deepest.c_str(), u"Deepest"), 9u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Other", u"B"), 6u);
  EXPECT_LT(fs::file_size(dir_ + "/hkcu.reg"), 2000u);

  // Keys the store could not read back are not made either.
  HKEY base = Create(HKEY_CURRENT_USER, deepest.c_str());
  EXPECT_EQ(RegCreateKeyExW(base, u"one more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(base);
}

// The written store grows with the tree, not with its depth times its size: a key line names the
// whole path, so a chain of keys written one line per key would take the square of its length. Counted
// in bytes of the store against the bytes of the file it was read from.
TEST_F(Registry, AWriteTakesSpaceInProportionToTheTree) {
  const std::string name(255, 'k');
  const std::string deep = DeepPath(512, name);
  std::string file = "engine-registry 1\nkey :" + deep + "\nvalue 4 :V =01000000\n";
  // Side branches along the chain, each a key of its own (no values, no sub-keys).
  for (size_t depth : {1u, 100u, 300u, 511u})
    file += "key :" + DeepPath(depth, name) + "\\side\n";
  std::ofstream(dir_ + "/hkcu.reg") << file;
  plat::RegistryReload();
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Touch");
  ASSERT_EQ(SetDword(k, u"T", 2), ERROR_SUCCESS);  // the whole store is written again
  RegCloseKey(k);
  const size_t written = fs::file_size(dir_ + "/hkcu.reg");
  EXPECT_LT(written, file.size() + 200) << "read " << file.size() << " bytes";
  plat::RegistryReload();
  const std::u16string path = plat::Utf8ToUtf16(deep);
  EXPECT_EQ(ReadDwordAt(path.c_str(), u"V"), 1u);
  for (size_t depth : {1u, 100u, 300u, 511u}) {
    const std::u16string side = plat::Utf8ToUtf16(DeepPath(depth, name) + "\\side");
    HKEY s = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, side.c_str(), 0, KEY_READ, &s), ERROR_SUCCESS) << depth;
    RegCloseKey(s);
  }
  // An empty key is kept too; a parent that only holds sub-keys comes back with them.
  HKEY empty = Create(HKEY_CURRENT_USER, u"Software\\Empty\\Leaf");
  RegCloseKey(empty);
  plat::RegistryReload();
  HKEY leaf = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Empty\\Leaf", 0, KEY_READ, &leaf), ERROR_SUCCESS);
  RegCloseKey(leaf);
}

// Runs body in a child process (another engine sharing the store) and waits for it; the child
// starts from this process's loaded copy, as a process that read the store at start would.
template <class F>
void InOtherProcess(F body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Two engines that loaded the store at start and then write: each keeps what the other wrote.
TEST_F(Registry, WritesOfAnotherProcessAreMergedNotLost) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Shared");
  ASSERT_EQ(SetDword(k, u"Start", 1), ERROR_SUCCESS);
  HKEY mine = Create(HKEY_CURRENT_USER, u"Software\\Mine", KEY_ALL_ACCESS, nullptr, REG_OPTION_VOLATILE);
  ASSERT_EQ(SetDword(mine, u"Session", 5), ERROR_SUCCESS);

  InOtherProcess([&] {
    HKEY other = nullptr;
    return SetDword(k, u"Theirs", 2) == ERROR_SUCCESS && SetDword(k, u"Start", 10) == ERROR_SUCCESS &&
           RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Other Game", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &other, nullptr) == ERROR_SUCCESS &&
           SetDword(other, u"Level", 7) == ERROR_SUCCESS;
  });
  // This process still holds its copy from before; its next write must not undo the other's.
  ASSERT_EQ(SetDword(k, u"Ours", 3), ERROR_SUCCESS);
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Theirs"), 2u) << "this process sees the merged store";
  EXPECT_EQ(ReadDwordAt(u"Software\\Mine", u"Session"), 5u) << "volatile keys stay in this process";

  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Start"), 10u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Theirs"), 2u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Ours"), 3u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Other Game", u"Level"), 7u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Mine", u"Session"), 0xDEADu) << "volatile keys are never written";
  RegCloseKey(k);
  RegCloseKey(mine);
}

// A key another process deleted: a write through an old handle fails and changes nothing.
TEST_F(Registry, AKeyDeletedByAnotherProcessStaysDeleted) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Doomed");
  ASSERT_EQ(SetDword(k, u"A", 1), ERROR_SUCCESS);
  InOtherProcess([] { return RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Doomed") == ERROR_SUCCESS; });
  EXPECT_EQ(SetDword(k, u"B", 2), ERROR_KEY_DELETED);
  plat::RegistryReload();
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Doomed", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

// Processes writing at the same time: every value of every one of them is in the store after.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Busy");
  constexpr int kWriters = 3, kValues = 40;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      bool ok = true;
      for (int i = 0; i < kValues; ++i) {
        const std::u16string name = u"w" + plat::W(std::to_string(w)) + u"v" + plat::W(std::to_string(i));
        ok = SetDword(k, name.c_str(), DWORD(w * 1000 + i)) == ERROR_SUCCESS && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  plat::RegistryReload();
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i) {
      const std::u16string name = u"w" + plat::W(std::to_string(w)) + u"v" + plat::W(std::to_string(i));
      EXPECT_EQ(ReadDwordAt(u"Software\\Busy", name.c_str()), DWORD(w * 1000 + i)) << w << " " << i;
    }
  RegCloseKey(k);
}

// Temporary files of a writer that was killed go at the next load; other files stay.
TEST_F(Registry, StaleTemporaryFilesAreRemovedAtLoad) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Tmp");
  ASSERT_EQ(SetDword(k, u"Kept", 4), ERROR_SUCCESS);
  RegCloseKey(k);
  for (const char* name : {"hkcu.reg.tmp.999999", "hkcu.reg.tmp.1", "hklm.reg.tmp.77", "notes.txt"})
    std::ofstream(dir_ + "/" + name) << "engine-registry 1\nkey :Half\n";
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Tmp", u"Kept"), 4u);
  EXPECT_FALSE(fs::exists(dir_ + "/hkcu.reg.tmp.999999"));
  EXPECT_FALSE(fs::exists(dir_ + "/hkcu.reg.tmp.1"));
  EXPECT_TRUE(fs::exists(dir_ + "/hklm.reg.tmp.77")) << "the other store was not read";
  EXPECT_TRUE(fs::exists(dir_ + "/notes.txt"));
  // A write cleans up too, for a store whose file does not exist yet.
  HKEY m = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\M", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m, nullptr),
            ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(dir_ + "/hklm.reg.tmp.77"));
  RegCloseKey(m);
}

// Lazy writes (the engine's way): a change is in memory at once and reaches the file at the flush;
// the file then holds it as an immediate write would have written it.
TEST_F(Registry, LazyChangesReachTheFileAtTheFlush) {
  plat::RegistrySetLazyWrites(true);
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Lazy");
  ASSERT_EQ(SetDword(k, u"A", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetString(k, u"S", u"text"), ERROR_SUCCESS);
  EXPECT_EQ(ReadDwordAt(u"Software\\Lazy", u"A"), 1u) << "read back from memory";
  EXPECT_FALSE(fs::exists(dir_ + "/hkcu.reg")) << "nothing written before the flush";
  EXPECT_TRUE(plat::RegistryFlush());
  ASSERT_EQ(RegDeleteValueW(k, u"S"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(k, u"B", 2), ERROR_SUCCESS);
  // RegFlushKey writes the key's store at once, as the system's does.
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(k, u"C", 3), ERROR_SUCCESS);
  plat::RegistrySetLazyWrites(false);  // what is pending is written
  RegCloseKey(k);
  std::ifstream in(dir_ + "/hkcu.reg");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "engine-registry 1\nkey :Software\\Lazy\n"
                  "value 4 :A =01000000\nvalue 4 :B =02000000\nvalue 4 :C =03000000\n");
}

// A process killed between two flushes loses the changes since the last one, and leaves a whole store.
TEST_F(Registry, AKilledProcessLosesOnlyWhatItWroteSinceTheLastFlush) {
  InOtherProcess([] {
    plat::RegistrySetLazyWrites(true);
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Turns", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
      return false;
    bool ok = true;
    for (DWORD i = 0; i < 50; ++i) ok = SetDword(k, plat::W("v" + std::to_string(i)).c_str(), i) == ERROR_SUCCESS && ok;
    ok = plat::RegistryFlush() && ok;  // the end of a turn
    ok = SetDword(k, u"v0", 100) == ERROR_SUCCESS && SetDword(k, u"late", 1) == ERROR_SUCCESS && ok;
    return ok;  // ends at once, as a killed process does: no flush
  });
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Turns", u"v0"), 0u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Turns", u"v49"), 49u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Turns", u"late"), 0xDEADu);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1) << "the store alone, no temporary file";
}

// A lazy flush merges as an immediate write does: what another process wrote meanwhile stays, and a
// change whose key another process deleted is dropped.
TEST_F(Registry, ALazyFlushKeepsWhatAnotherProcessWrote) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Shared");
  HKEY doomed = Create(HKEY_CURRENT_USER, u"Software\\Doomed");
  plat::RegistrySetLazyWrites(true);
  ASSERT_EQ(SetDword(k, u"Ours", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(doomed, u"Gone", 1), ERROR_SUCCESS);
  InOtherProcess([&] {
    // Another engine: it holds none of this process's unwritten changes and writes at once.
    plat::RegistryReload();
    plat::RegistrySetLazyWrites(false);
    return SetDword(k, u"Theirs", 2) == ERROR_SUCCESS &&
           RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Doomed") == ERROR_SUCCESS;
  });
  EXPECT_TRUE(plat::RegistryFlush());
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Theirs"), 2u) << "this process sees the merged store";
  plat::RegistrySetLazyWrites(false);
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Ours"), 1u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Shared", u"Theirs"), 2u);
  EXPECT_EQ(ReadDwordAt(u"Software\\Doomed", u"Gone"), 0xDEADu);
  RegCloseKey(k);
  RegCloseKey(doomed);
}

// While lazy, a store that cannot be written does not fail the call: the change stays in memory and
// pending, and a later flush writes it.
TEST_F(Registry, ALazyChangeTheFileCannotTakeWaitsForALaterFlush) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Later");
  plat::RegistrySetLazyWrites(true);
  std::ofstream(dir_ + "/plainfile") << "x";
  setenv("ENGINE_REGISTRY_DIR", (dir_ + "/plainfile/sub").c_str(), 1);
  ASSERT_EQ(SetDword(k, u"X", 7), ERROR_SUCCESS);
  EXPECT_FALSE(plat::RegistryFlush());
  EXPECT_EQ(RegFlushKey(k), ERROR_WRITE_FAULT);
  EXPECT_EQ(ReadDwordAt(u"Software\\Later", u"X"), 7u);
  setenv("ENGINE_REGISTRY_DIR", dir_.c_str(), 1);
  EXPECT_TRUE(plat::RegistryFlush());
  plat::RegistrySetLazyWrites(false);
  plat::RegistryReload();
  EXPECT_EQ(ReadDwordAt(u"Software\\Later", u"X"), 7u);
  RegCloseKey(k);
}

// A key of many values and sub-keys finds each by name without regard to case, also after some
// were deleted from the middle (positions moved) and others added.
TEST_F(Registry, ManyValuesAndKeysAreFoundByNameAfterDeletions) {
  plat::RegistrySetLazyWrites(true);  // the store is written once, not after each of the changes
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Many");
  constexpr int kCount = 100;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(SetDword(k, plat::W("Value" + std::to_string(i)).c_str(), DWORD(i)), ERROR_SUCCESS);
    HKEY sub = Create(k, plat::W("Sub" + std::to_string(i)).c_str());
    RegCloseKey(sub);
  }
  for (int i = 0; i < kCount; i += 3) {
    ASSERT_EQ(RegDeleteValueW(k, plat::W("VALUE" + std::to_string(i)).c_str()), ERROR_SUCCESS) << i;
    ASSERT_EQ(RegDeleteKeyW(k, plat::W("sub" + std::to_string(i)).c_str()), ERROR_SUCCESS) << i;
  }
  ASSERT_EQ(SetDword(k, u"value0", 1000), ERROR_SUCCESS);  // made again, at the end
  for (int i = 0; i < kCount; ++i) {
    const std::u16string value = plat::W("value" + std::to_string(i));
    const DWORD expected = i == 0 ? 1000u : i % 3 == 0 ? 0xDEADu : DWORD(i);
    EXPECT_EQ(ReadDwordAt(u"software\\many", value.c_str()), expected) << i;
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(k, plat::W("SUB" + std::to_string(i)).c_str(), 0, KEY_READ, &sub),
              i % 3 == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS)
        << i;
    if (sub) RegCloseKey(sub);
  }
  RegCloseKey(k);
}

TEST(RegistryFolder, DefaultsToThePerUserDataFolder) {
  unsetenv("ENGINE_REGISTRY_DIR");
  setenv("XDG_DATA_HOME", "/tmp/some/where", 1);
  EXPECT_EQ(plat::RegistryDir(), "/tmp/some/where/engine-registry");
  setenv("ENGINE_REGISTRY_DIR", "/tmp/elsewhere", 1);
  EXPECT_EQ(plat::RegistryDir(), "/tmp/elsewhere");
}

}  // namespace
