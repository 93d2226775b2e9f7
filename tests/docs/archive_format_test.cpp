// The archive format as docs/files.md writes it: the page's one-file archive is the bytes the
// project's writer makes and the engine reads it back; make_archive packs the example game, which
// then runs from its archive alone as it runs from its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/s_file.h"
#include "support/engine_run.h"
#include "support/log_capture.h"
#include "support/mf_writer.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// The bytes of the page's worked example: the ```text block of the archive section, one field a
// line ("<offset> <hex bytes> | <field>"). Each line's offset must be the count of bytes before it.
std::string PageExampleBytes() {
  std::ifstream page(fs::path(ENGINE_SOURCE_DIR) / "docs" / "files.md");
  std::string line, bytes;
  bool inSection = false, inBlock = false;
  while (std::getline(page, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Archives (\".mf\")";
    if (!inSection) continue;
    if (line == "```text") {
      inBlock = true;
      continue;
    }
    if (inBlock && line.rfind("```", 0) == 0) break;
    if (!inBlock) continue;
    std::istringstream in(line.substr(0, line.find('|')));
    size_t offset = 0;
    in >> offset;
    EXPECT_EQ(offset, bytes.size()) << line;
    for (std::string hex; in >> hex;) bytes.push_back(char(std::stoul(hex, nullptr, 16)));
  }
  return bytes;
}

TEST(ArchiveFormat, ThePagesOneFileArchiveIsWhatTheWriterWritesAndTheEngineReads) {
  const std::string page = PageExampleBytes();
  ASSERT_EQ(page.size(), 104u);
  const testsupport::MfEntry entry{u"hi.txt", "Hi!\n", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0x29, 0x3A,
                                                          0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
  EXPECT_EQ(testsupport::MfBuild({entry}), page);

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteBytes(dir.File("page.mf"), page));
  CMultiFile archive;
  ASSERT_TRUE(archive.Open(plat::W(dir.File("page.mf")).c_str()));
  ASSERT_EQ(archive.EntryCount(), 1);
  DWORD size = 0;
  EXPECT_EQ(archive.Find(u"data\\HI.TXT", &size), 0);
  EXPECT_EQ(size, 4u);
  void* block = nullptr;
  ASSERT_TRUE(archive.Load(u"hi.txt", &block, &size));
  EXPECT_EQ(std::string(static_cast<const char*>(block), size), "Hi!\n");
  CMultiFile::FreeData(&block);
}

int MakeArchive(const fs::path& folder, const fs::path& archive) {
  const std::string command =
      "'" + std::string(MAKE_ARCHIVE_EXE) + "' '" + folder.string() + "' '" + archive.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What differs between two runs of the game: the start time in its first lines.
std::string WithoutStartTime(const std::string& out) {
  return std::regex_replace(out, std::regex("started [0-9_-]+ with"), "started (time) with");
}

TEST(ArchiveTool, PacksTheExampleGameWhichRunsFromItsArchive) {
  e2e::EngineDir packed;
  packed.RunTheProductEngine();
  ASSERT_EQ(MakeArchive(fs::path(ENGINE_SOURCE_DIR) / "examples" / "demo", packed.Path() / "main.mf"), 0);
  // Nothing of the game lies beside its archive.
  for (const auto& e : fs::directory_iterator(packed.Path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "main.mf" || name[0] == '.') << name;  // the harness's own files begin with '.'
  }
  const e2e::RunResult fromArchive = packed.Run({"-constantframetime:0.05"});
  ASSERT_EQ(fromArchive.exitCode, 0) << fromArchive.err << fromArchive.out;
  EXPECT_NE(fromArchive.out.find("demo: resources loaded (0 failed groups"), std::string::npos) << fromArchive.out;
  EXPECT_NE(fromArchive.out.find("demo: turn 60 of 60\n"), std::string::npos) << fromArchive.out;

  e2e::EngineDir folder;
  folder.RunTheProductEngine();
  folder.CopyExample();
  const e2e::RunResult fromFolder = folder.Run({"-constantframetime:0.05"});
  ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err;
  EXPECT_EQ(WithoutStartTime(fromArchive.out), WithoutStartTime(fromFolder.out));
  EXPECT_EQ(fromArchive.err, fromFolder.err);
  EXPECT_EQ(fromArchive.JournalWith("gfx:"), fromFolder.JournalWith("gfx:"));
}

// The tool refuses what an archive cannot hold rather than write an archive that loses a file.
TEST(ArchiveTool, RefusesNamesAnArchiveCannotHold) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int exitCode;
  } cases[] = {
      {"a name of 31 units", {std::string(31, 'n')}, 0},
      {"a name of 32 units", {std::string(32, 'n')}, 1},
      {"one name in two folders", {"a/same.lua", "b/SAME.lua"}, 1},
      {"files in sub-folders", {"a/one.lua", "b/two.lua"}, 0},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    for (const std::string& f : c.files) dir.Write("in/" + f, "x");
    EXPECT_EQ(MakeArchive(fs::path(dir.Path()) / "in", fs::path(dir.Path()) / "out.mf"), c.exitCode) << c.what;
    if (c.exitCode != 0) continue;
    CMultiFile archive;
    ASSERT_TRUE(archive.Open(plat::W(dir.File("out.mf")).c_str())) << c.what;
    EXPECT_EQ(archive.EntryCount(), int(c.files.size())) << c.what;
  }
  // The archive written into the folder it packs does not pack itself.
  testsupport::TempDir dir;
  dir.Write("game/_main.lua", "function main() end\n");
  ASSERT_EQ(MakeArchive(fs::path(dir.Path()) / "game", fs::path(dir.Path()) / "game" / "main.mf"), 0);
  ASSERT_EQ(MakeArchive(fs::path(dir.Path()) / "game", fs::path(dir.Path()) / "game" / "main.mf"), 0);
  CMultiFile archive;
  ASSERT_TRUE(archive.Open(plat::W(dir.File("game/main.mf")).c_str()));
  EXPECT_EQ(archive.EntryCount(), 1);
}

}  // namespace
