// Captures what the engine logs: opens a plain log on a temporary file for the test's lifetime.
#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text() const;
  bool Contains(const std::string& s) const { return Text().find(s) != std::string::npos; }

 private:
  std::filesystem::path file_;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  std::filesystem::path Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace testsupport
