// Shared fixture of the file tests: a fresh temporary folder that is the process's current and
// main directory, and the log captured.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "support/log_capture.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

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

// Take() returns what was logged since the last Take().
class LogLines {
 public:
  void Start() { capture_ = std::make_unique<testsupport::LogCapture>(); }
  void Stop() { capture_.reset(); }
  std::string Take() {
    std::string text = capture_->Text();
    capture_->Mark();
    return text;
  }

 private:
  std::unique_ptr<testsupport::LogCapture> capture_;
};

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTemp("sfile");
    ASSERT_FALSE(root_.empty());
    old_ = fs::current_path();
    fs::current_path(root_);
    SYS_DirInitMain();
    log_.Start();
  }
  void TearDown() override {
    log_.Stop();
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // Engine form of a path below the temporary folder ("" gives the folder itself).
  std::u16string Win(const std::string& rel = "") const {
    return plat::WinPath(rel.empty() ? root_ : root_ + "/" + rel);
  }
  void Write(const std::string& rel, const std::string& bytes) const { WriteHost(root_ + "/" + rel, bytes); }
  std::string Read(const std::string& rel) const { return ReadHost(root_ + "/" + rel); }
  bool Exists(const std::string& rel) const { return fs::exists(root_ + "/" + rel); }

  std::string root_;
  fs::path old_;
  LogLines log_;
};

}  // namespace filetest
