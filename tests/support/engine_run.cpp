/*
 * Runs an engine executable as a child process inside a temporary directory and collects its exit
 * code, its stdout and stderr files, and the journal file it writes. EngineDir owns the directory:
 * tests write or copy files into it, call Run one or more times, then read files back. Run hands
 * the child the parent's environment plus engine variables that point its journal, registry and
 * user data into the directory. The directory is removed when the object goes, unless
 * ENGINE_KEEP_E2E is set.
 */
#include "support/engine_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The parent's environment, copied into the child's environment in Run.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::vector<std::string> RunResult::JournalWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : journal)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

int RunResult::JournalIndex(const std::string& entry) const { return JournalNth(entry, 1); }

int RunResult::JournalNth(const std::string& entry, int n) const {
  for (size_t i = 0; i < journal.size(); ++i)
    if (journal[i] == entry && --n == 0) return static_cast<int>(i);
  return -1;
}

int RunResult::JournalLast(const std::string& entry) const {
  // i-- > 0 walks down to index 0 without the unsigned index wrapping.
  for (size_t i = journal.size(); i-- > 0;)
    if (journal[i] == entry) return static_cast<int>(i);
  return -1;
}

EngineDir::EngineDir() {
  std::string tmpl = (fs::temp_directory_path() / "engine-e2e-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  // mkdtemp fills in the XXXXXX in place. If it fails, a fixed directory name is used instead.
  dir_ = made ? fs::path(made) : fs::temp_directory_path() / "engine-e2e-fallback";
  fs::create_directories(dir_);
}

EngineDir::~EngineDir() {
  std::error_code ec;
  if (!std::getenv("ENGINE_KEEP_E2E")) fs::remove_all(dir_, ec);
}

void EngineDir::Write(const std::string& relative, const std::string& contents) const {
  fs::path p = dir_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << contents;
}

void EngineDir::CopyExample(const std::string& name) const {
  const fs::path source = fs::path(ENGINE_SOURCE_DIR) / "examples" / name;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), source);
    const std::string first = relative.begin()->string();
    const std::string ext = relative.extension().string();
    // Only the top-level names logs, hdw3.set and _lasterror.err are skipped, together with .log
    // and .html files at any depth.
    if (first == "logs" || first == "hdw3.set" || first == "_lasterror.err" || ext == ".log" || ext == ".html")
      continue;
    fs::create_directories((dir_ / relative).parent_path());
    fs::copy_file(entry.path(), dir_ / relative, fs::copy_options::overwrite_existing);
  }
}

std::string EngineDir::Read(const std::string& relative) const {
  std::ifstream f(dir_ / relative, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool EngineDir::Exists(const std::string& relative) const { return fs::exists(dir_ / relative); }

static std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult EngineDir::Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) const {
  fs::path journal = dir_ / ".journal";
  fs::path out = dir_ / ".stdout";
  fs::path err = dir_ / ".stderr";
  // The old journal is removed so that a run writing none leaves an empty journal, not the
  // previous run's.
  fs::remove(journal);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["ENGINE_JOURNAL"] = journal.string();
  vars["ENGINE_MANUAL_CLOCK"] = "1";
  vars["ENGINE_NO_SHELL"] = "1";
  vars["ENGINE_REGISTRY_DIR"] = (dir_ / ".registry").string();
  vars["XDG_DATA_HOME"] = (dir_ / ".userdata").string();
  vars["ENGINE_COMMON_DATA"] = (dir_ / ".commondata").string();
  vars["ENGINE_VIDEO"] = "null";  // headless unless the test asks for a window or pictures
  // Test-supplied entries are applied last, so they override both the parent's variables and the
  // engine defaults above.
  for (const auto& [k, v] : env) vars[k] = v;

  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The argv and envp pointers refer into envStrings and argStrings, which must stay alive until
  // execve.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = product_ ? ENGINE_EXE : ENGINE_T_EXE;
  std::vector<std::string> argStrings{exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    // Exit code 126 means the child could not enter the directory or open its files. 127 means
    // execve itself failed.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The alarm survives execve, and SIGALRM's default action ends the engine, giving an exit code
    // of 128 + 14 = 142.
    alarm(timeLimit_);  // a script that never returns must not hang the suite
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // If fork or waitpid fails, exitCode stays -1. A signal-killed child is reported as 128 plus the
  // signal number.
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The files are read even after a failed run, and a file that is missing reads as an empty
  // string.
  r.out = Slurp(out);
  r.err = Slurp(err);
  std::istringstream js(Slurp(journal));
  for (std::string line; std::getline(js, line);) r.journal.push_back(line);
  return r;
}

}  // namespace e2e
