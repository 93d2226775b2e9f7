// Shared fixture of the file tests: a fresh temporary folder that is the process's current and
// main directory, and the log captured into a file of another temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "text.h"
#include "win32/fs.h"

namespace filetest {

namespace fs = std::filesystem;

inline std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string MakeTemp(const char* stem) {
  std::string tmpl = std::string("/tmp/") + stem + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) return std::string();
  return fs::canonical(tmpl).string();
}
inline std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }
inline std::string U8(const WCHAR* s) { return s ? plat::Utf16ToUtf8(s) : std::string("<null>"); }

// Log lines go to a plain-text log; Take() returns what was written since the last Take().
class LogCapture {
 public:
  void Start(const std::string& dir) {
    dir_ = dir;
    Open();
  }
  std::string Take() {
    S_ConsoleClose();
    std::string text = ReadHost(Path());
    ++serial_;
    Open();
    return text;
  }
  void Stop() { S_ConsoleClose(); }

 private:
  std::string Path() const { return dir_ + "/log" + std::to_string(serial_) + ".txt"; }
  void Open() { S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "test", Path().c_str(), 0, 0, 0, 0); }
  std::string dir_;
  int serial_ = 0;
};

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTemp("sfile");
    logDir_ = MakeTemp("sfile_log");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(logDir_.empty());
    old_ = fs::current_path();
    fs::current_path(root_);
    SYS_DirInitMain();
    log_.Start(logDir_);
  }
  void TearDown() override {
    log_.Stop();
    fs::current_path(old_);
    fs::remove_all(root_);
    fs::remove_all(logDir_);
  }
  // Engine form of a path below the temporary folder ("" gives the folder itself).
  std::u16string Win(const std::string& rel = "") const {
    return plat::WinPath(rel.empty() ? root_ : root_ + "/" + rel);
  }
  void Write(const std::string& rel, const std::string& bytes) const { WriteHost(root_ + "/" + rel, bytes); }
  std::string Read(const std::string& rel) const { return ReadHost(root_ + "/" + rel); }
  bool Exists(const std::string& rel) const { return fs::exists(root_ + "/" + rel); }

  std::string root_;
  std::string logDir_;
  fs::path old_;
  LogCapture log_;
};

}  // namespace filetest
