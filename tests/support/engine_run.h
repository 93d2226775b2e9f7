// End-to-end harness: runs the test build of the engine (the engine plus the test-only script
// library _T), or the engine itself, as a child process in a temporary main directory, then hands
// back its exit code, output, journal and files.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
  std::vector<std::string> journal;
  // The journal entries that start with `prefix`, in order.
  std::vector<std::string> JournalWith(const std::string& prefix) const;
  // Position of the first journal entry equal to `entry`, or -1.
  int JournalIndex(const std::string& entry) const;
  // Position of the n-th (from 1) journal entry equal to `entry`, or -1.
  int JournalNth(const std::string& entry, int n) const;
  // Position of the last journal entry equal to `entry`, or -1.
  int JournalLast(const std::string& entry) const;
};

class EngineDir {
 public:
  EngineDir();
  ~EngineDir();
  EngineDir(const EngineDir&) = delete;
  EngineDir& operator=(const EngineDir&) = delete;

  const std::filesystem::path& Path() const { return dir_; }
  // Writes a file below the main directory ("common/cmn.lua" creates the folder).
  void Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;
  // Copies an example game (examples/<name>, without what a run of it leaves behind) into the main
  // directory, so a test runs exactly what a player runs (`make run` runs "demo").
  void CopyExample(const std::string& name = "demo") const;
  bool Exists(const std::string& relative) const;
  // Runs the engine with the given command-line arguments; extra environment entries are added
  // (ENGINE_VIDEO is "null" unless they say otherwise).
  RunResult Run(const std::vector<std::string>& args = {},
                const std::map<std::string, std::string>& env = {}) const;
  // A run still going after this many seconds is stopped (SIGALRM, exit code 142), so a script that
  // never returns cannot hang the suite. 180 (a loaded machine runs the example game slowly) unless a
  // test with a long run asks for more.
  void SetTimeLimit(unsigned seconds) { timeLimit_ = seconds; }
  // Runs the engine players run (build/<preset>/engine, without _T) instead of the test engine.
  void RunTheProductEngine() { product_ = true; }

 private:
  std::filesystem::path dir_;
  unsigned timeLimit_ = 180;
  bool product_ = false;
};

}  // namespace e2e
