/*
 * Test helpers: a whole-file reader, a temporary directory removed with its contents on
 * destruction, and a log capture. The capture opens a log-only console on a fresh file and reads
 * back what was written after a mark.
 */
#include "base/base_test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/dbg_console.h"

namespace basetest {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/engine-test-XXXXXX";
  // When mkdtemp fails, the path stays empty and the destructor removes nothing.
  if (char* d = ::mkdtemp(tmpl.data())) m_path = d;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

LogCapture::LogCapture() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/engine-log-XXXXXX";
  if (char* d = ::mkdtemp(tmpl.data())) m_dir = d;
  m_path = m_dir + "/capture.log";
  S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "", m_path.c_str(), 0, 0, 0, 0);
}

LogCapture::~LogCapture() {
  S_ConsoleClose();
  std::error_code ec;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

std::string LogCapture::Text() const {
  std::string all = ReadFile(m_path);
  // A mark at or past the file's end gives an empty string.
  return m_mark < all.size() ? all.substr(m_mark) : std::string();
}

void LogCapture::Mark() { m_mark = ReadFile(m_path).size(); }

}  // namespace basetest
