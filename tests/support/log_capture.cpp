/*
 * Holds log capture and temporary directories for tests. LogCapture starts a log-only console on a
 * fresh temporary file and stops it before deleting the file. TempDir makes a unique folder and
 * removes it recursively on destruction.
 */
#include "support/log_capture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/dbg_console.h"

namespace testsupport {

namespace fs = std::filesystem;

static std::string SlurpFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

LogCapture::LogCapture() {
  std::string tmpl = (fs::temp_directory_path() / "engine-log-XXXXXX").string();
  // mkstemp creates the file and its descriptor is closed at once, because only the name is used;
  // the console then writes to it by path.
  int fd = mkstemp(tmpl.data());
  if (fd >= 0) close(fd);
  file_ = tmpl;
  S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "test", file_.string().c_str(), 0, 0, 0, 0);
}

LogCapture::~LogCapture() {
  // The console is closed before its file is removed.
  S_ConsoleClose();
  std::error_code ec;
  fs::remove(file_, ec);
}

std::string LogCapture::Text() const { return SlurpFile(file_); }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  dir_ = made ? fs::path(made) : fs::temp_directory_path();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

fs::path TempDir::Write(const std::string& relative, const std::string& contents) const {
  fs::path p = dir_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << contents;
  // The full path is returned so callers can hand it straight to the code under test.
  return p;
}

std::string TempDir::Read(const std::string& relative) const { return SlurpFile(dir_ / relative); }

}  // namespace testsupport
