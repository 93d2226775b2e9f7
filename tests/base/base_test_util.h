// Test helper of the base suite: captures everything the engine prints by opening a log-only console on a fresh
// temporary file (plain text), and reads the file back.
#pragma once
#include <string>

namespace basetest {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written since the capture began (or since the last Mark).
  std::string Text() const;
  // Later calls of Text() start from here.
  void Mark();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_dir;
  std::string m_path;
  size_t m_mark = 0;
};

// A fresh temporary directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);

}  // namespace basetest
