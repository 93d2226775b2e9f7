/*
 * Resolves the shell data folders to host directories taken from environment variables, creates
 * them when missing, and writes them out as Windows-style paths. SHGetFolderPathW picks the
 * per-user or all-users root by folder id, the helpers in the anonymous namespace supply and
 * create that root, and plat::WinPath converts it.
 */
#include "win32/shell_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "win32/fs.h"

namespace {

// Only absolute values count; a relative XDG_DATA_HOME or HOME falls through, and an empty result
// makes SHGetFolderPathW fail.
std::string PerUserRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return std::string();
}

std::string AllUsersRoot() {
  const char* common = std::getenv("ENGINE_ALLUSERS_DATA");
  if (common && common[0] == '/') return common;
  return PerUserRoot();
}

// Creates every level, e.g. "/a/b" gives mkdir("/a") then mkdir("/a/b"); starting at 1 skips the
// empty prefix before the leading "/", and mkdir results are not checked.
void MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

}  // namespace

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  // Cleared first so every failing return below leaves an empty string.
  path[0] = 0;
  std::string root;
  // Only the create flag is stripped; any other flag bit makes the id unknown and gives
  // E_INVALIDARG.
  switch (folder & ~CSIDL_FLAG_CREATE) {
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_APPDATA:
    case CSIDL_PERSONAL: root = PerUserRoot(); break;
    case CSIDL_COMMON_APPDATA: root = AllUsersRoot(); break;
    default: return E_INVALIDARG;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A lone "/" survives the trailing-slash loop above, so only a missing home reaches this.
  if (root.empty()) return E_FAIL;
  MakeFolders(root);
  std::u16string w = plat::WinPath(root);
  // ">=" keeps one slot for the terminator written below.
  if (w.size() >= MAX_PATH) return E_FAIL;
  for (size_t i = 0; i < w.size(); ++i) path[i] = w[i];
  path[w.size()] = 0;
  return S_OK;
}
