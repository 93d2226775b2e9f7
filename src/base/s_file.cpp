// Files, directories and listings.
#include "base/s_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/T_memalloc.h"
#include "base/dbg_console.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "platform/win32/fs.h"
#include "platform/win32/shell.h"

namespace {

constexpr const char* kSource = ".\\s_file";
constexpr int kLineReadSeek = 201;
constexpr int kLineRead = 210;
constexpr int kLineSaveOpen = 256;
constexpr int kLineSaveWrite = 273;
constexpr int kLineGetSize = 310;
constexpr int kLineCopy = 349;
constexpr int kLineDeleteRoot = 425;
constexpr int kLineDeleteLink = 433;
constexpr int kLineDeleteDir = 449;
constexpr int kLineCopyNoSource = 461;
constexpr int kLineCopyMakeDir = 479;
constexpr int kLineListDir = 520;
// A save is written under a temporary name beside the target, then renamed over it.
constexpr const char16_t* kSaveTempSuffix = u".save";
// The longest file name (one path component) that file systems take: 255 UTF-16 units on
// Windows, 255 bytes on most others; a temporary name keeps within both.
constexpr size_t kNameMax = 255;

WCHAR g_mainDir[MAX_PATH];
WCHAR g_currentDir[MAX_PATH];
WCHAR g_userDir[MAX_PATH];
WCHAR g_allUsersDir[MAX_PATH];

// Copies text with its terminator when it fits in MAX_PATH characters.
bool StoreDir(WCHAR* record, const std::u16string& text) {
  if (text.size() >= MAX_PATH) return false;
  std::memcpy(record, text.data(), text.size() * sizeof(WCHAR));
  record[text.size()] = 0;
  return true;
}

std::u16string ProcessCurrentDir() {
  WCHAR buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  if (n == 0) return std::u16string();
  if (n < MAX_PATH) return std::u16string(buf, n);
  std::u16string big(n, u'\0');
  n = GetCurrentDirectoryW(n, big.data());
  big.resize(n);
  return big;
}

bool EndsWithSeparator(const std::u16string& s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

// Enters a directory. On success the record becomes the directory the system reports (with a
// trailing "\" when the request had one); on refusal the record keeps its value.
bool EnterDir(std::u16string path, bool log) {
  for (WCHAR& c : path)
    if (c == u'/') c = u'\\';
  if (log) S_ConsolePrintfI(u"setcurrdir %s\n", path.c_str());
  if (path.empty() || !SetCurrentDirectoryW(path.c_str())) return false;
  std::u16string now = ProcessCurrentDir();
  if (EndsWithSeparator(path) && !EndsWithSeparator(now)) now += u'\\';
  StoreDir(g_currentDir, now);
  return true;
}

// The absolute form of a path ("." and ".." folded), "" when it cannot be formed.
std::u16string FullPath(const WCHAR* path) {
  WCHAR buf[MAX_PATH];
  DWORD n = GetFullPathNameW(path, MAX_PATH, buf, nullptr);
  if (n == 0) return std::u16string();
  if (n < MAX_PATH) return std::u16string(buf, n);
  std::u16string big(n, u'\0');
  n = GetFullPathNameW(path, n, big.data(), nullptr);
  big.resize(n);
  return big;
}

bool IsRootPath(const std::u16string& full) {
  for (WCHAR c : full)
    if (c != u'\\' && c != u'/') return false;
  return true;
}

// Whether the path names the file system's root once every link on it is followed.
bool IsHostRoot(const std::u16string& full) {
  char* real = realpath(plat::HostPath(full).c_str(), nullptr);
  if (!real) return false;
  const bool root = std::strcmp(real, "/") == 0;
  std::free(real);
  return root;
}

// Whether the path names a plain file (not through a link) or nothing yet.
bool IsPlainFileOrMissing(const std::u16string& path) {
  struct stat st;
  if (lstat(plat::HostPath(path).c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// The temporary name of a save of `target` by process `pid`: in the same folder, the target's name
// followed by ".~<pid>.save", the name cut (at a character) where the whole would not fit a file
// name. So it fits wherever the target fits, and two processes saving one file never share it.
std::u16string SaveTempName(const std::u16string& target, unsigned long pid) {
  const size_t slash = target.find_last_of(u"\\/");
  const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  const std::string digits = std::to_string(pid);
  std::u16string suffix = u".~";
  suffix.append(digits.begin(), digits.end());
  suffix += kSaveTempSuffix;
  const size_t budget = kNameMax - suffix.size();
  size_t units = 0, bytes = 0;
  for (size_t i = start; i < target.size();) {
    const char16_t c = target[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < target.size() && target[i + 1] >= 0xDC00 &&
                      target[i + 1] <= 0xDFFF;
    const size_t n = pair ? 2 : 1;
    const size_t b = pair ? 4 : (c < 0x80 ? 1 : (c < 0x800 ? 2 : 3));
    if (units + n > budget || bytes + b > budget) break;
    units += n;
    bytes += b;
    i += n;
  }
  return target.substr(0, start + units) + suffix;
}

unsigned long OwnPid() { return static_cast<unsigned long>(getpid()); }

// Removes what earlier saves of `target` left when their process was killed between writing the
// temporary and renaming it: regular files named the target's whole name followed by ".~<process
// id>.save", whose process no longer runs. A temporary whose name had to be cut to fit is the
// temporary of every target that begins alike, so it is never taken for this one's; and a link,
// folder or anything else but a regular file is not a temporary the engine wrote. Anything else in
// the folder (other targets' temporaries, a temporary of a running process, a name that only looks
// alike) stays.
void RemoveStaleSaveTemps(const std::u16string& target) {
  const size_t slash = target.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
  const std::u16string whole = target.substr(folder.size());
  const std::string host = plat::HostPath(folder.empty() ? std::u16string(u".") : folder);
  DIR* d = opendir(host.c_str());
  if (!d) return;
  const unsigned long own = OwnPid();
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // "<name>.~<digits>.save", the digits a process id as the engine writes it (no leading zero).
    constexpr std::string_view kEnd = ".save";
    if (name.size() <= kEnd.size() || name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) continue;
    const size_t mark = name.rfind(".~");
    if (mark == std::string::npos) continue;
    const std::string digits = name.substr(mark + 2, name.size() - kEnd.size() - mark - 2);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const unsigned long pid = std::stoul(digits);
    const std::u16string uncut = whole + u".~" + plat::Utf8ToUtf16(digits) + kSaveTempSuffix;
    if (pid == own || plat::WFoldCompare(uncut.c_str(), plat::Utf8ToUtf16(name).c_str()) != 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A process that runs (or runs under another user: EPERM) may still be writing it.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(host + "/" + name);
  }
  closedir(d);
  for (const std::string& path : stale) unlink(path.c_str());
}

HANDLE OpenRead(const WCHAR* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::u16string Join(const WCHAR* dir, const WCHAR* name) {
  std::u16string s = dir ? dir : u"";
  if (!s.empty() && s.back() != u'\\' && s.back() != u'/') s += u'\\';
  return s + name;
}

// A UTF-16 copy on the general pool.
WCHAR* PoolCopy(const std::u16string& s) {
  WCHAR* p = static_cast<WCHAR*>(MemGeneral().Malloc((s.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
  p[s.size()] = 0;
  return p;
}

}  // namespace

// ---- reads and writes ------------------------------------------------------------------

int SYS_FileReadAtHandle(HANDLE h, void* buffer, DWORD count, int64_t offset, DWORD* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (offset >= 0) {
    LONG high = LONG(uint64_t(offset) >> 32);
    if (SetFilePointer(h, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS)
      return 1;
  }
  DWORD read = 0;
  const bool ok = ReadFile(h, buffer, count, &read, nullptr) != 0;
  if (bytesRead) *bytesRead = read;
  return ok ? 0 : 2;
}

// Reads at an offset of up to 64 bits (negative: from the start) with the reports of
// SYS_FileLoadRaw; the archive reader shares it for offsets beyond 2 GiB.
int SYS_FileReadAt(const WCHAR* path, void* buffer, DWORD count, int64_t offset, DWORD* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  HANDLE h = OpenRead(path);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD read = 0;
  const int r = SYS_FileReadAtHandle(h, buffer, count, offset, &read);
  if (r == 1) {
    S_ConsoleLocation(kLineReadSeek, "SYS_FileLoadRaw", kSource);
    S_ConsolePrintfE(u"Cannot Set Position %d on File2 %s\n", int(offset), path);
  } else if (r == 2) {
    const DWORD err = GetLastError();
    S_ConsoleLocation(kLineRead, "SYS_FileLoadRaw", kSource);
    S_ConsolePrintfE(u"Cannot Load File %s [last erro = %d]\n", path, int(err));
  }
  CloseHandle(h);
  if (r != 0) return 1;
  if (bytesRead) *bytesRead = read;
  return 0;
}

int SYS_FileLoadRaw(const WCHAR* path, void* buffer, DWORD count, LONG offset, DWORD* bytesRead) {
  return SYS_FileReadAt(path, buffer, count, offset < 0 ? -1 : int64_t(offset), bytesRead);
}

int SYS_FileLoad(const WCHAR* path, void** block, DWORD* size, LONG offset) {
  if (!block || !size) return 1;
  bool allocated = false;
  if (!*block) {
    DWORD n = SYS_FileGetSize(path);
    if (n == 0) return 1;
    void* p = CMultiFile::Alloc(n);
    if (!p) return 1;
    *block = p;
    *size = n;
    allocated = true;
  }
  if (SYS_FileLoadRaw(path, *block, *size, offset) != 0) {
    if (allocated) CMultiFile::FreeData(block);
    return 1;
  }
  return 0;
}

int SYS_FileSaveRaw(const WCHAR* path, const void* buffer, DWORD count) {
  // The bytes go to a temporary file beside the target, which replaces the target only once all of
  // them are written: a full disk or a killed process leaves the old file as it was. A target that is
  // not a plain file (a device, a link) is written in place: replacing it would remove it.
  const std::u16string target = path ? path : u"";
  const bool replace = !target.empty() && IsPlainFileOrMissing(target);
  if (replace) RemoveStaleSaveTemps(target);
  const std::u16string temp = replace ? SaveTempName(target, OwnPid()) : target;
  HANDLE h = target.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    S_ConsoleLocation(kLineSaveOpen, "SYS_FileSaveRaw", kSource);
    S_ConsolePrintfE(u" Cannot Open Save File %s [last erro = %d]\n", target.c_str(), int(err));
    return 1;
  }
  DWORD written = 0;
  bool ok = WriteFile(h, buffer, count, &written, nullptr) && written == count && (!replace || FlushFileBuffers(h));
  DWORD err = ok ? 0 : GetLastError();
  if (!CloseHandle(h) && ok) {
    ok = false;
    err = GetLastError();
  }
  if (ok && replace && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
    err = GetLastError();
  }
  if (!ok) {
    if (replace) DeleteFileW(temp.c_str());
    S_ConsoleLocation(kLineSaveWrite, "SYS_FileSaveRaw", kSource);
    S_ConsolePrintfE(u" Cannot Save File %s [last erro = %d]\n", target.c_str(), int(err));
    return 1;
  }
  return 0;
}

std::u16string SYS_FileSaveTempName(const WCHAR* target) {
  const std::u16string t = target ? target : u"";
  if (t.empty()) return t;
  RemoveStaleSaveTemps(t);
  return SaveTempName(t, OwnPid());
}

bool SYS_FileRenameNew(const WCHAR* from, const WCHAR* to) {
  if (!from || !from[0] || !to || !to[0]) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A hard link is made only where no file has the name, in one step, so two processes never take
  // one name (the name is looked up without regard to case first). Where no link can be made (a
  // file system without them), the move that looks before it renames does the same.
  const std::string src = plat::HostPath(from), dst = plat::HostPath(to);
  if (link(src.c_str(), dst.c_str()) == 0) {
    unlink(src.c_str());
    return true;
  }
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return MoveFileW(from, to) != FALSE;
}

DWORD SYS_FileGetSize(const WCHAR* path) {
  HANDLE h = OpenRead(path);
  if (h == INVALID_HANDLE_VALUE) {
    S_ConsoleLocation(kLineGetSize, "SYS_FileGetSize", kSource);
    S_ConsolePrintfE(u" Cannot find file to load:%s\n", path ? path : u"");
    return 0;
  }
  DWORD size = GetFileSize(h, nullptr);
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) size = 0;
  CloseHandle(h);
  return size;
}

bool SYS_FileSizeOnDisk(const WCHAR* path, uint64_t* size) {
  struct stat st {};
  if (!path || !size || ::stat(plat::HostPath(path).c_str(), &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

int SYS_FileIsPresent(const WCHAR* path) {
  HANDLE h = OpenRead(path);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int SYS_FileCopy(const WCHAR* dst, const WCHAR* src) {
  void* block = nullptr;
  DWORD size = 0;
  int failed = 0;
  if (SYS_FileIsPresent(src) && SYS_FileGetSize(src) == 0) {
    // An empty source has no block to load; its copy is an empty file.
    static const char kNothing = 0;
    failed = SYS_FileSaveRaw(dst, &kNothing, 0);
  } else if (SYS_FileLoad(src, &block, &size, -1) != 0) {
    failed = 1;
  } else {
    failed = SYS_FileSaveRaw(dst, block, size);
    CMultiFile::FreeData(&block);
  }
  if (failed) {
    S_ConsoleLocation(kLineCopy, "SYS_FileCopy", kSource);
    S_ConsolePrintfE(u" SYS_FileCopy( %s,%s) \n", dst ? dst : u"", src ? src : u"");
  }
  return failed;
}

int SYS_FileGetTimeString(HANDLE file, WCHAR* out) {
  FILETIME write, local;
  SYSTEMTIME st;
  if (!out || !GetFileTime(file, nullptr, nullptr, &write) || !FileTimeToLocalFileTime(&write, &local) ||
      !FileTimeToSystemTime(&local, &st))
    return 0;
  WFormat(out, SYS_FILE_TIME_CHARS, u"%04d/%02d/%02d_%02d:%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
          st.wMinute, st.wSecond, st.wMilliseconds);
  return 1;
}

int SYS_FileCompareTime(const WCHAR* first, const WCHAR* second) {
  HANDLE a = OpenRead(first);
  HANDLE b = OpenRead(second);
  int result = -1000;
  if (a != INVALID_HANDLE_VALUE && b != INVALID_HANDLE_VALUE) {
    // The times compare as numbers: their texts would order 99 ms after 100 ms.
    FILETIME ta, tb;
    if (GetFileTime(a, nullptr, nullptr, &ta) && GetFileTime(b, nullptr, nullptr, &tb))
      result = int(CompareFileTime(&ta, &tb));
  }
  if (a != INVALID_HANDLE_VALUE) CloseHandle(a);
  if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
  return result;
}

// ---- directories -----------------------------------------------------------------------

const WCHAR* SYS_GetMainDir() { return g_mainDir; }
const WCHAR* SYS_GetCurrentDir() { return g_currentDir; }
const WCHAR* SYS_GetUserDir() { return g_userDir; }
const WCHAR* SYS_GetAllUsersDir() { return g_allUsersDir; }

bool SYS_StrReplaceCharW(WCHAR* text, WCHAR from, WCHAR to) {
  if (!text || !text[0]) return false;
  for (; *text; ++text)
    if (*text == from) *text = to;
  return true;
}

void SYS_DirRecordsClearForTests() {
  g_mainDir[0] = g_currentDir[0] = g_userDir[0] = g_allUsersDir[0] = 0;
}

void SYS_DirInitMain() {
  std::u16string main = ProcessCurrentDir();
  if (!EndsWithSeparator(main)) main += u'\\';
  StoreDir(g_mainDir, main);
  SYS_DirInitCurrent(u"");
}

bool SYS_DirInitCurrent(const WCHAR* relPath) {
  std::u16string path = std::u16string(g_mainDir) + (relPath ? relPath : u"");
  if (path.size() >= MAX_PATH) return false;
  return EnterDir(path, false);
}

bool SYS_DirSetCurrent(const WCHAR* path) {
  std::u16string p = path ? path : u"";
  if (p.size() >= MAX_PATH) return false;
  return EnterDir(p, true);
}

bool SYS_DirCreate(const WCHAR* path) { return CreateDirectoryW(path, nullptr) != FALSE; }

int SYS_DirDelete(const WCHAR* path) {
  // Resolved before the engine moves, so the removal names the same folder as the listing.
  std::u16string full = (path && path[0]) ? FullPath(path) : std::u16string();
  while (full.size() > 1 && EndsWithSeparator(full)) full.pop_back();
  if (full.empty() || IsRootPath(full) || IsHostRoot(full)) {
    S_ConsoleLocation(kLineDeleteRoot, "SYS_DirDelete", kSource);
    S_ConsolePrintfE(u"delete file remove direcotry error path:%s\n", path ? path : u"");
    return 1;
  }
  // A link is removed as a link: the tree it points to is never entered.
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (DeleteFileW(full.c_str())) return 0;
    S_ConsoleLocation(kLineDeleteLink, "SYS_DirDelete", kSource);
    S_ConsolePrintfE(u"delete file remove direcotry error path:%s\n", full.c_str());
    return 1;
  }
  if (!SYS_DirSetCurrent(full.c_str())) return 1;
  file_list_s list = {0, nullptr};
  SYS_CFileList lister;
  lister.ProcessCurrent(&list, SYS_FILELIST_FILES, 1);
  SYS_CFileList::SortList(&list, 1);
  for (int i = 0; i < list.count; ++i) {
    const WCHAR* name = SYS_CFileList::GetName(&list, i);
    if (!DeleteFileW(name)) S_ConsolePrintfE("!!!!delete file error %s \n", plat::Utf16ToUtf8(name).c_str());
  }
  SYS_CFileList::FreeList(&list);
  SYS_DirSetCurrent(u"..\\");
  if (!RemoveDirectoryW(full.c_str())) {
    S_ConsoleLocation(kLineDeleteDir, "SYS_DirDelete", kSource);
    S_ConsolePrintfE(u"delete file remove direcotry error path:%s\n", full.c_str());
    return 1;
  }
  return 0;
}

int SYS_DirCopy(const WCHAR* dst, const WCHAR* src, const WCHAR* pattern, int kind, int recurse) {
  const bool fromCurrent = !src || !src[0];
  if (!fromCurrent) {
    DWORD attr = GetFileAttributesW(src);
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
      S_ConsoleLocation(kLineCopyNoSource, "SYS_DirCopy", kSource);
      S_ConsolePrintfE(u" SYS_FileCopy( %s,%s) \n", dst ? dst : u"", src);
      return 1;
    }
  }
  file_list_s list = {0, nullptr};
  SYS_CFileList lister;
  lister.ProcessDirIn(src, pattern ? pattern : u"*.*", &list, kind, recurse);
  SYS_CFileList::SortList(&list, 1);
  int failed = 0;
  for (int i = 0; i < list.count; ++i) {
    const WCHAR* rel = SYS_CFileList::GetName(&list, i);
    // Files are read from the source folder, not from wherever the engine stands.
    std::u16string from = fromCurrent ? std::u16string(rel) : Join(src, rel);
    std::u16string to = Join(dst, rel);
    DWORD attr = GetFileAttributesW(from.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        S_ConsoleLocation(kLineCopyMakeDir, "SYS_DirCopy", kSource);
        S_ConsolePrintfE(u" SYS_FileCopy( %s,%s) \n", to.c_str(), from.c_str());
        failed = 1;
      }
      continue;
    }
    if (SYS_FileCopy(to.c_str(), from.c_str()) != 0) failed = 1;
  }
  SYS_CFileList::FreeList(&list);
  return failed;
}

void SYS_InitUserDirs(const WCHAR* appName) {
  const std::u16string name = appName ? appName : u"";
  struct Target {
    int folder;
    WCHAR* record;
  } targets[] = {{CSIDL_LOCAL_APPDATA, g_userDir}, {CSIDL_COMMON_APPDATA, g_allUsersDir}};
  for (const Target& t : targets) {
    WCHAR root[MAX_PATH];
    t.record[0] = 0;
    if (FAILED(SHGetFolderPathW(nullptr, t.folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, root))) continue;
    std::u16string dir = std::u16string(root) + u"\\" + name + u"\\";
    if (!StoreDir(t.record, dir)) continue;
    if (GetFileAttributesW(t.record) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(t.record, nullptr);
  }
  if (g_allUsersDir[0]) FileSearch().AddPath(g_allUsersDir);
  if (g_userDir[0]) FileSearch().AddPath(g_userDir);
}

// ---- listings --------------------------------------------------------------------------

void SYS_CFileList::ProcessDir(const WCHAR* prefix, const WCHAR* pattern, file_list_s* list, int kind,
                               int recurse) {
  if (!list) return;
  const std::u16string pre = prefix ? prefix : u"";
  const std::u16string search = pre + (pattern ? pattern : u"");
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(search.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    S_ConsoleLocation(kLineListDir, "SYS_CFileList::ProcessDir", kSource);
    S_ConsolePrintfE("Invalid File Handle. Get Last Error reports %d\n", int(err));
    S_ConsolePrintfE(u"Dir process[%s] current[%s]\n", search.c_str(), ProcessCurrentDir().c_str());
    return;
  }
  do {
    const std::u16string_view name(fd.cFileName);
    if (name == u"." || name == u"..") continue;
    const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool take = kind == SYS_FILELIST_DIRS ? isDir : (kind == SYS_FILELIST_FILES ? !isDir : true);
    if (take) {
      m_node = static_cast<file_node_s*>(MemGeneral().Malloc(sizeof(file_node_s)));
      WCHAR* path = m_node ? PoolCopy(pre + std::u16string(name)) : nullptr;
      if (!path) {
        if (m_node) MemGeneral().Free(m_node);
        m_node = nullptr;
        break;
      }
      m_node->path = path;
      m_node->sizeKB = DWORD(((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow) >> 10);
      m_node->next = nullptr;
      if (m_first || !list->first || list->count == 0) {
        list->first = m_node;
        m_first = false;
      } else {
        m_last->next = m_node;
      }
      m_last = m_node;
      ++list->count;
    }
    // A link to a folder is not entered: it may lead out of the tree or round in a circle.
    if (recurse && isDir && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ProcessDir((pre + std::u16string(name) + u"\\").c_str(), pattern, list, kind, recurse);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

void SYS_CFileList::ProcessDirIn(const WCHAR* dir, const WCHAR* pattern, file_list_s* list, int kind,
                                 int recurse) {
  if (!list) return;
  list->count = 0;
  list->first = nullptr;
  m_first = true;
  m_last = nullptr;
  const std::u16string saved = ProcessCurrentDir();
  if (dir && dir[0]) {
    if (!SetCurrentDirectoryW(dir)) return;
  }
  ProcessDir(u"", pattern, list, kind, recurse);
  if (dir && dir[0]) SetCurrentDirectoryW(saved.c_str());
}

void SYS_CFileList::ProcessCurrent(file_list_s* list, int kind, int recurse) {
  if (!list) return;
  list->count = 0;
  list->first = nullptr;
  m_first = true;
  m_last = nullptr;
  ProcessDir(u"", u"*.*", list, kind, recurse);
}

void SYS_CFileList::FreeList(file_list_s* list) {
  if (!list) return;
  file_node_s* n = list->first;
  for (int i = 0; i < list->count && n; ++i) {
    file_node_s* next = n->next;
    MemGeneral().Free(n->path);
    MemGeneral().Free(n);
    n = next;
  }
  list->count = 0;
  list->first = nullptr;
}

const WCHAR* SYS_CFileList::GetName(const file_list_s* list, int i) {
  if (!list || i < 0 || i >= list->count) return nullptr;
  const file_node_s* n = list->first;
  for (int k = 0; k < i && n; ++k) n = n->next;
  return n ? n->path : nullptr;
}

void SYS_CFileList::SortList(file_list_s* list, int ascending) {
  if (!list) return;
  for (file_node_s* a = list->first; a; a = a->next) {
    for (file_node_s* b = a->next; b; b = b->next) {
      int c = plat::WFoldCompare(a->path, b->path);
      if (ascending ? c > 0 : c < 0) {
        std::swap(a->path, b->path);
        std::swap(a->sizeKB, b->sizeKB);
      }
    }
  }
}
