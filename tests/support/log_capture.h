// Test helpers shared by the suites: capture everything the engine prints (a log-only console on a
// fresh temporary file, plain text, read back), and temporary folders.
#pragma once
#include <string>

namespace testsupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written since the capture began (or since the last Mark).
  std::string Text() const;
  bool Contains(const std::string& s) const { return Text().find(s) != std::string::npos; }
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
  // Writes a file below the folder, creating its parent folders; returns its path.
  std::string Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;

 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);

}  // namespace testsupport
