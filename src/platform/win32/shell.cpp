/*
 * Stands in for Windows library loading and a few shell calls. Modules live in one table, created
 * on first use and keyed by normalized file name, with made-up handles and a recursive mutex.
 * LoadLibrary and FreeLibrary only count loads. GetProcAddress answers from each module's
 * registered functions, and the test setters in plat change that table. ShellExecute hands its
 * target to xdg-open and records the child's pid; each later open reaps finished children, and
 * ShellWaitForChildren waits for the rest. SHGetFolderPath maps folder ids to host folders taken
 * from environment variables and creates them.
 */
#include "platform/win32/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sysinfo.h"

extern char** environ;

namespace {

struct Module {
  std::string name;
  HMODULE handle = nullptr;
  // False makes LoadLibrary and GetModuleHandle fail as if the file were missing.
  bool present = true;
  // Usable without LoadLibrary, and its load hook is never run.
  bool preloaded = false;
  int loads = 0;
  std::map<std::string, FARPROC> procs;
  // A true entry hides a function even when procs has it.
  std::map<std::string, bool> absentProcs;
  std::function<void()> hook;
};

struct Modules {
  std::recursive_mutex lock;
  std::map<std::string, Module> byName;
  // Each new module takes this value, then it grows by 0x100000, so the first two get 0x10000000
  // and 0x10100000.
  uintptr_t nextHandle = 0x10000000;
};

// Drops any directory, folds each character with plat::FoldChar and supplies ".dll" when there is
// no dot: "C:\\Sys\\User32" gives "user32.dll", "x.drv" stays, and "foo." gives "foo".
std::string NormalName(std::string name) {
  size_t cut = name.find_last_of("\\/");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  for (char& c : name) c = plat::FoldChar(c);
  if (!name.empty() && name.back() == '.')
    name.pop_back();  // a trailing dot means "no extension"
  else if (name.find('.') == std::string::npos)
    name += ".dll";
  return name;
}

// Returns the entry for the normalized name, adding one with a fresh handle if absent; callers
// hold m.lock, except during M()'s one-time build.
Module& AddL(Modules& m, const std::string& name) {
  std::string key = NormalName(name);
  auto it = m.byName.find(key);
  if (it != m.byName.end()) return it->second;
  Module& mod = m.byName[key];
  mod.name = key;
  mod.handle = reinterpret_cast<HMODULE>(m.nextHandle);
  m.nextHandle += 0x100000;
  return mod;
}

template <class F>
FARPROC Proc(F* f) {
  return reinterpret_cast<FARPROC>(f);
}

// Built once on first call: the four core libraries are preloaded, shell32 and comctl32 point at
// this file's functions, and the rest exist but export nothing.
Modules& M() {
  static Modules* m = [] {
    auto* mods = new Modules;  // never destroyed: shutdown code frees libraries late
    for (const char* n : {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll"}) AddL(*mods, n).preloaded = true;
    Module& shell = AddL(*mods, "shell32.dll");
    shell.procs["ShellExecuteW"] = Proc(&ShellExecuteW);
    shell.procs["ShellExecuteA"] = Proc(&ShellExecuteA);
    shell.procs["SHGetFolderPathW"] = Proc(&SHGetFolderPathW);
    shell.procs["SHGetFolderPathA"] = Proc(&SHGetFolderPathA);
    shell.procs["ExtractIconW"] = Proc(&ExtractIconW);
    Module& cc = AddL(*mods, "comctl32.dll");
    cc.procs["InitCommonControls"] = Proc(&InitCommonControls);
    cc.procs["InitCommonControlsEx"] = Proc(&InitCommonControlsEx);
    for (const char* n : {"ole32.dll", "riched32.dll", "riched20.dll"}) AddL(*mods, n);
    return mods;
  }();
  return *m;
}

// Linear search; a handle not from this table gives null.
Module* ByHandleL(HMODULE h) {
  for (auto& [k, mod] : M().byName)
    if (mod.handle == h) return &mod;
  return nullptr;
}

HMODULE ExeHandle() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }

// ---- Shell open ----

struct Children {
  std::mutex lock;
  std::vector<pid_t> pids;
};

Children& Kids() {
  static Children* c = new Children;
  return *c;
}

// A waitpid result of 0 means still running and the pid is kept; a reaped or failed pid is
// dropped.
void ReapFinished() {
  Children& c = Kids();
  std::lock_guard<std::mutex> g(c.lock);
  std::vector<pid_t> still;
  for (pid_t p : c.pids) {
    int status = 0;
    pid_t r = waitpid(p, &status, WNOHANG);
    if (r == 0) still.push_back(p);
  }
  c.pids.swap(still);
}

// An empty PATH element, including one from a leading or trailing colon, means the current
// directory: "a::b" tries "a", "." and "b". A match must be a regular file with execute
// permission.
bool FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all(path);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = end > start ? all.substr(start, end - start) : std::string(".");
    candidate.append("/").append(program);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// What xdg-open gets for the engine's text: URLs as they are, Windows-style paths as host paths.
std::string OpenTarget(const std::string& text) {
  std::string t = text;
  bool url = t.find("://") != std::string::npos || t.rfind("mailto:", 0) == 0;
  if (!url) {
    if (t.size() >= 2 && t[1] == ':' && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) t = t.substr(2);
    for (char& c : t)
      if (c == '\\') c = '/';
  }
  if (!t.empty() && t[0] == '-') t.insert(0, "./");
  return t;
}

// The child's stdin is /dev/null. Success returns 42, a value above 32, which ShellExecute callers
// read as success; the pid is kept for later reaping.
int SpawnOpen(const std::string& target) {
  if (!FindInPath("xdg-open")) return SE_ERR_NOASSOC;
  ReapFinished();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string prog = "xdg-open";
  std::vector<char*> argv{prog.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc == ENOMEM || rc == EAGAIN ? SE_ERR_OOM : SE_ERR_NOASSOC;
  Children& c = Kids();
  std::lock_guard<std::mutex> g(c.lock);
  c.pids.push_back(pid);
  return 42;
}

// Calls mkdir on each prefix ending at a '/' and on the whole path: "/a/b" tries "/a" then "/a/b".
// It is true only when the final path is a directory.
bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An unset or relative value counts as unset.
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return std::string();
}

// Stops at one character so "/" survives.
std::string Trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// ---- Modules ------------------------------------------------------------------------------------

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::function<void()> hook;
  HMODULE h;
  {
    Modules& m = M();
    std::lock_guard<std::recursive_mutex> g(m.lock);
    auto it = m.byName.find(NormalName(name));
    if (it == m.byName.end() || !it->second.present) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    Module& mod = it->second;
    // The hook is copied and runs only on the load that takes the count from zero. It runs after
    // the lock is released, so it can run again after a full FreeLibrary.
    if (mod.loads++ == 0 && !mod.preloaded) hook = mod.hook;
    h = mod.handle;
  }
  if (hook) hook();
  return h;
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(plat::Utf16ToUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Module* mod = ByHandleL(module);
  // Only a present module that is loaded or preloaded answers.
  if (!mod || !mod->present || (mod->loads == 0 && !mod->preloaded)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A name pointer whose value fits in 16 bits is an ordinal in Win32, and ordinals are never
  // found here.
  if (!name || (reinterpret_cast<uintptr_t>(name) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto it = mod->procs.find(name);
  // Looking up absentProcs with [] adds a false entry for a name not yet marked.
  if (it == mod->procs.end() || mod->absentProcs[name]) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

BOOL FreeLibrary(HMODULE module) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Module* mod = ByHandleL(module);
  // The count never goes below zero, so freeing a module that was never loaded fails.
  if (!mod || mod->loads <= 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  mod->loads--;
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  // A NULL name gives the executable's fixed handle.
  if (!name) return ExeHandle();
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.byName.find(NormalName(name));
  if (it == m.byName.end() || !it->second.present || (it->second.loads == 0 && !it->second.preloaded)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return it->second.handle;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return ExeHandle();
  return GetModuleHandleA(plat::Utf16ToUtf8(name).c_str());
}

// ---- Shell --------------------------------------------------------------------------------------

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCmd) {
  auto result = [](int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); };
  if (!file || !*file) return result(SE_ERR_FNF);
  // An empty or NULL verb means "open".
  std::string verb = operation && *operation ? plat::Utf16ToUtf8(operation) : std::string("open");
  std::string text = plat::Utf16ToUtf8(file);
  plat::Journal("shell:%s %s %d", verb.c_str(), text.c_str(), showCmd);
  // Only "open" and "explore", without regard to case, reach xdg-open.
  if (plat::FoldCompare(verb.c_str(), "open") != 0 && plat::FoldCompare(verb.c_str(), "explore") != 0)
    return result(SE_ERR_NOASSOC);
  // With ENGINE_NO_SHELL set to any value, success is reported without starting anything; the
  // journal line above is still written.
  if (std::getenv("ENGINE_NO_SHELL")) return result(42);
  return result(SpawnOpen(OpenTarget(text)));
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCmd) {
  std::u16string op = operation ? plat::Utf8ToUtf16(operation) : std::u16string();
  std::u16string f = file ? plat::Utf8ToUtf16(file) : std::u16string();
  // NULL stays NULL rather than becoming an empty string, so the missing-file check still applies.
  return ShellExecuteW(hwnd, operation ? op.c_str() : nullptr, file ? f.c_str() : nullptr, nullptr, nullptr, showCmd);
}

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  std::string root;
  // Flag bits such as CSIDL_FLAG_CREATE are masked off before choosing the folder.
  switch (folder & ~CSIDL_FLAG_MASK) {
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_APPDATA:
    case CSIDL_PERSONAL: root = plat::PerUserDataDir(); break;
    case CSIDL_COMMON_APPDATA: root = plat::AllUsersDataDir(); break;
    default: return E_INVALIDARG;
  }
  if (root.empty()) return E_FAIL;
  std::u16string w = plat::WindowsStylePath(root);
  // The path and its terminator must fit in MAX_PATH units.
  if (w.size() >= MAX_PATH) return E_FAIL;
  // The folder is created whether or not CSIDL_FLAG_CREATE is given. If it still is not a
  // directory, the path is filled anyway and the result is S_FALSE, or E_FAIL when creation was
  // asked.
  bool exists = MakeDirs(root);
  std::copy(w.begin(), w.end(), path);
  path[w.size()] = 0;
  if (exists) return S_OK;
  return (folder & CSIDL_FLAG_CREATE) ? E_FAIL : S_FALSE;
}

HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path) {
  if (!path) return E_INVALIDARG;
  WCHAR wide[MAX_PATH];
  HRESULT hr = SHGetFolderPathW(owner, folder, token, flags, wide);
  std::string narrow = plat::Utf16ToUtf8(wide);
  // UTF-8 can take more bytes than UTF-16 units, so the length is checked again.
  if (narrow.size() >= MAX_PATH) {
    path[0] = 0;
    return E_FAIL;
  }
  std::copy(narrow.begin(), narrow.end(), path);
  path[narrow.size()] = 0;
  return hr;
}

HICON ExtractIconW(HINSTANCE instance, LPCWSTR file, UINT index) {
  if (!file || !*file) return nullptr;
  // Index -1 asks for the icon count, which is one; index 0 gives a fixed non-null handle and any
  // other index gives null.
  if (index == static_cast<UINT>(-1)) return reinterpret_cast<HICON>(static_cast<uintptr_t>(1));
  if (index != 0) return nullptr;
  return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x3E000));
}

// ---- Test configuration -------------------------------------------------------------------------

namespace plat {

// Adds the module if needed and clears any absent mark on the function.
void RegisterModuleProc(const std::string& module, const std::string& name, FARPROC proc) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Module& mod = AddL(m, module);
  mod.procs[name] = proc;
  mod.absentProcs.erase(name);
}

void SetModulePresent(const std::string& module, bool present) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  AddL(m, module).present = present;
}

void SetModuleProcPresent(const std::string& module, const std::string& name, bool present) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  AddL(m, module).absentProcs[name] = !present;
}

void SetModuleLoadHook(const std::string& module, std::function<void()> hook) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  AddL(m, module).hook = std::move(hook);
}

// An unknown module reads 0 and is not added.
int ModuleLoadCount(const std::string& module) {
  Modules& m = M();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.byName.find(NormalName(module));
  return it == m.byName.end() ? 0 : it->second.loads;
}

// XDG_DATA_HOME when absolute, else $HOME/.local/share, else empty, which SHGetFolderPathW turns
// into E_FAIL.
std::string PerUserDataDir() {
  std::string xdg = AbsoluteEnv("XDG_DATA_HOME");
  if (!xdg.empty()) return Trimmed(xdg);
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return Trimmed(home) + "/.local/share";
  return std::string();
}

// ENGINE_COMMON_DATA wins over ENGINE_ALLUSERS_DATA; with neither, all users share the per-user
// folder.
std::string AllUsersDataDir() {
  std::string common = AbsoluteEnv("ENGINE_COMMON_DATA");
  if (common.empty()) common = AbsoluteEnv("ENGINE_ALLUSERS_DATA");
  if (!common.empty()) return Trimmed(common);
  return PerUserDataDir();
}

std::u16string WindowsStylePath(const std::string& hostPath) {
  std::u16string w = Utf8ToUtf16(hostPath);
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

// The list is taken under the lock and waited on outside it, so opens from other threads are not
// blocked. A wait cut short by a signal is retried, and the count covers every pid taken.
int ShellWaitForChildren() {
  Children& c = Kids();
  std::vector<pid_t> pids;
  {
    std::lock_guard<std::mutex> g(c.lock);
    pids.swap(c.pids);
  }
  for (pid_t p : pids) {
    int status = 0;
    while (waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return static_cast<int>(pids.size());
}

}  // namespace plat
