/*
 * Maps the Windows file, folder, time and listing calls onto POSIX. Each Windows path becomes a
 * host path through Normalize (separators, drive, repeated slashes) and then ResolveCase, which
 * looks up, without regard to case, components that do not exist as spelled. Open files and
 * listings are kernel objects behind handles: FileObject owns a descriptor and FindObject a sorted
 * snapshot of matching entries. Failures are reported through SetLastError, with errno translated
 * by PathError, IoError or ErrnoToWin32. Times are 100-nanosecond ticks counted from 1601,
 * converted to and from Unix times and calendar dates.
 */
#include "platform/win32/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/text.h"

namespace plat {
namespace {

// ---- path translation ------------------------------------------------------------------

// Separators and drive handled, case not yet looked up.
std::string Normalize(std::string s) {
  // Example: C:\Games\\Maps becomes /Games/Maps, and a drive without a slash, as in C:map, leaves
  // map, relative to the current folder.
  for (char& c : s)
    if (c == '\\') c = '/';
  // Everything up to and including the first ':' that a slash follows is dropped, wherever it
  // stands.
  size_t drive = s.find(":/");
  if (drive != std::string::npos) {
    s.erase(0, drive + 1);
  } else if (s.size() >= 2 && s[1] == ':' &&
             ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    s.erase(0, 2);
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool Exists(const std::string& p) {
  struct stat st;
  // lstat, so a dangling link counts as existing.
  return lstat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  // An empty folder means the current one, so the name stands alone.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of `dir` equal to `name` without regard to case (the smallest such name when
// several differ only by case), or "" when there is none.
std::string FindFolded(const std::string& dir, const std::string& name) {
  // An empty folder is listed as ".". Taking the byte-wise smallest of several case variants makes
  // the answer the same whatever order readdir returns.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (dirent* e = readdir(d)) {
    if (FoldCompare(e->d_name, name.c_str()) != 0) continue;
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

std::string ResolveCase(const std::string& p) {
  // A path that exists as spelled is returned at once. Otherwise each component is kept when it
  // exists as spelled ("." and ".." always are), else replaced by its case-folded match in the
  // folder built so far; from the first component with no match the rest is appended as given.
  // Example: with only /data/maps/x.map present, /Data/MAPS/X.Map gives /data/maps/x.map, and
  // /Data/new/f gives /data/new/f.
  if (p.empty() || Exists(p)) return p;
  const bool absolute = p[0] == '/';
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    // Empty pieces from repeated or trailing slashes are skipped; the leading and trailing slashes
    // come back from absolute and trailing.
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  std::string cur = absolute ? "/" : "";
  size_t k = 0;
  for (; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    std::string candidate = Join(cur, part);
    if (part == "." || part == ".." || Exists(candidate)) {
      cur = candidate;
      continue;
    }
    std::string found = FindFolded(cur, part);
    if (found.empty()) break;
    cur = Join(cur, found);
  }
  for (; k < parts.size(); ++k) cur = Join(cur, parts[k]);
  if (trailing && (cur.empty() || cur.back() != '/')) cur.push_back('/');
  return cur;
}

// ERROR_FILE_NOT_FOUND when the folder of the path exists, else ERROR_PATH_NOT_FOUND.
DWORD NotFoundError(const std::string& host) {
  // Trailing slashes are stripped before the parent is taken; a name without a slash has the
  // current folder as parent, and /x has the root. Example: /tmp/a/b with /tmp/a missing gives
  // ERROR_PATH_NOT_FOUND.
  std::string p = host;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD PathError(int err, const std::string& host) {
  if (err == ENOENT) return NotFoundError(host);
  // ENOTDIR means a component of the path is a file, so it is the folder part that failed.
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrnoToWin32(err);
}

std::string CurrentHostDir() {
  // Starts at PATH_MAX and doubles while getcwd reports ERANGE; any other failure answers an empty
  // string, which the callers treat as failure with errno as the cause.
  std::vector<char> buf(PATH_MAX);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

// Copies text with its terminator when it fits: the length without terminator, else the
// size needed including the terminator (the GetCurrentDirectory convention).
DWORD CopyOut(const std::u16string& text, DWORD bufferLength, LPWSTR buffer) {
  // Example: for five characters a buffer of 5 gets nothing and the answer 6, while a buffer of 6
  // gets the text and terminator and the answer 5. A null buffer always gets the size.
  if (!buffer || bufferLength <= text.size()) return DWORD(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return DWORD(text.size());
}

// ---- times ---------------------------------------------------------------------------

constexpr int64_t kUnixToFileTimeSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01
// The same span as kUnixToFileTimeSeconds in whole days: 134774 times 86400 seconds.
constexpr int64_t kDays1601To1970 = 134774;
constexpr uint64_t kTicksPerSecond = 10000000ULL;

// Splits the 64-bit tick count into the two 32-bit words of a FILETIME; FromFileTime joins them
// back.
FILETIME ToFileTime(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}
uint64_t FromFileTime(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME TimespecToFileTime(const timespec& ts) {
  int64_t secs = int64_t(ts.tv_sec) + kUnixToFileTimeSeconds;
  // Instants before 1601 clamp to tick 0, and nanoseconds are rounded down to whole 100-nanosecond
  // ticks.
  if (secs < 0) return ToFileTime(0);
  return ToFileTime(uint64_t(secs) * kTicksPerSecond + uint64_t(ts.tv_nsec) / 100);
}

// Proleptic Gregorian calendar conversions over days since 1970-01-01.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Days are counted in a year that starts in March, so the leap day falls at its end, then split
  // into 400-year eras and a day within the era. March to December come out as months 0 to 9 and
  // January and February as 10 and 11, which also moves those two into the next year.
  z += 719468;
  // Rounds toward negative infinity, so days before an era's start land in the earlier era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The inverse of CivilFromDays: January and February count as months of the year before, so the
  // year is lowered for them before eras are taken. Example: 1970-01-01 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// ---- file and find objects -----------------------------------------------------------

class FileObject : public KernelObject {
 public:
  // Owns the descriptor, which is closed when the kernel object is destroyed.
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class FindObject : public KernelObject {
 public:
  // entries holds every match, sorted, taken when the find began; next is the index FindNextFileW
  // hands out.
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
  // A find handle is ended by FindClose only.
  bool OnClose() override { return false; }
};

FileObject* AsFile(HANDLE h) {
  // The error for a handle that names no object is left to HandleGet; one naming another kind of
  // object gets ERROR_INVALID_HANDLE here.
  KernelObject* o = HandleGet(h);
  if (!o) return nullptr;
  FileObject* f = dynamic_cast<FileObject*>(o);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

DWORD AttributesOf(const struct stat& st) {
  // One attribute only: a folder is FILE_ATTRIBUTE_DIRECTORY even when read-only, and a file is
  // read-only when its owner lacks write permission.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}

DWORD IoError(int err) {
  // A handle opened without the needed access.
  if (err == EBADF) return ERROR_ACCESS_DENIED;
  return ErrnoToWin32(err);
}

// ---- wildcards -------------------------------------------------------------------------

enum class Tok : uint8_t { Char, Star, DosStar, DosQm, DosDot };
struct Token {
  Tok kind;
  WCHAR c;
};

// '?' always becomes DosQm, a '*' before a '.' becomes DosStar, and a '.' before '?', '*' or the
// end becomes DosDot. "*.*" alone becomes one Star, so it matches every name with or without a
// dot. Example: "*.txt" is DosStar followed by the characters ".txt".
std::vector<Token> CompilePattern(std::u16string_view p) {
  std::vector<Token> out;
  if (p == u"*.*") {
    out.push_back({Tok::Star, 0});
    return out;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    WCHAR c = p[i];
    WCHAR next = i + 1 < p.size() ? p[i + 1] : 0;
    if (c == u'?') {
      out.push_back({Tok::DosQm, 0});
    } else if (c == u'*') {
      out.push_back({next == u'.' ? Tok::DosStar : Tok::Star, 0});
    } else if (c == u'.' && (next == u'?' || next == u'*' || next == 0)) {
      out.push_back({Tok::DosDot, 0});
    } else {
      out.push_back({Tok::Char, c});
    }
  }
  return out;
}

class Matcher {
 public:
  // Matches without regard to A-Z case by recursion over pairs of pattern index and name index;
  // memo_ records each pair's answer, so every pair is worked out at most once.
  Matcher(const std::vector<Token>& pat, std::u16string_view name)
      : pat_(pat), name_(name), memo_((pat.size() + 1) * (name.size() + 1), 0) {
    size_t dot = name.rfind(u'.');
    // lastDot_ is the index of the name's last dot, or its length when it has none; DosStar never
    // consumes past it.
    lastDot_ = dot == std::u16string_view::npos ? name.size() : dot;
  }
  bool Run() { return At(0, 0); }

 private:
  bool At(size_t i, size_t j) {
    uint8_t& m = memo_[i * (name_.size() + 1) + j];
    if (m) return m == 2;
    bool r = Step(i, j);
    m = r ? 2 : 1;
    return r;
  }
  bool Step(size_t i, size_t j) {
    const size_t n = name_.size();
    // The pattern is used up: it matches only when the name is too.
    if (i == pat_.size()) return j == n;
    const Token& t = pat_[i];
    switch (t.kind) {
      case Tok::Star:
        return At(i + 1, j) || (j < n && At(i, j + 1));
      case Tok::DosStar:
        // Example: "*." is DosStar then DosDot; for readme the star takes the whole name and
        // DosDot accepts the end, while for a.b the star stops at the dot, DosDot takes the dot
        // and "b" is left over. So "*." finds names without a dot.
        return At(i + 1, j) || (j < lastDot_ && At(i, j + 1));
      case Tok::DosQm:
        // DosQm takes one character, but at the end of the name or at a dot it takes none.
        if (j == n || name_[j] == u'.') return At(i + 1, j);
        return At(i + 1, j + 1);
      case Tok::DosDot:
        // DosDot matches a dot, or nothing at the end of the name.
        if (j == n) return At(i + 1, j);
        return name_[j] == u'.' && At(i + 1, j + 1);
      case Tok::Char:
        return j < n && WFoldChar(name_[j]) == WFoldChar(t.c) && At(i + 1, j + 1);
    }
    return false;
  }

  const std::vector<Token>& pat_;
  std::u16string_view name_;
  std::vector<uint8_t> memo_;  // 0 unknown, 1 no, 2 yes
  size_t lastDot_;
};

bool FindOrder(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
  // "." sorts first and ".." second; other names sort case-folded, and names that differ only by
  // case fall back to code-unit order, so no two different names tie.
  auto rank = [](const WIN32_FIND_DATAW& d) {
    if (d.cFileName[0] == u'.' && d.cFileName[1] == 0) return 0;
    if (d.cFileName[0] == u'.' && d.cFileName[1] == u'.' && d.cFileName[2] == 0) return 1;
    return 2;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  int c = WFoldCompare(a.cFileName, b.cFileName);
  if (c != 0) return c < 0;
  return std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
}

}  // namespace

// Every Windows path goes through Normalize and then ResolveCase; a null pointer gives an empty
// host path.
std::string HostPath(std::u16string_view winPath) { return ResolveCase(Normalize(Utf16ToUtf8(winPath))); }
std::string HostPath(const WCHAR* winPath) {
  return winPath ? HostPath(std::u16string_view(winPath)) : std::string();
}
std::string HostPathA(std::string_view winPath) { return ResolveCase(Normalize(std::string(winPath))); }

std::u16string WinPath(const std::string& hostPath) {
  // Only separators change: the host spelling is kept and no drive letter is added.
  std::u16string w = Utf8ToUtf16(hostPath);
  for (WCHAR& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

bool IsAbsoluteWinPath(std::u16string_view p) {
  if (p.empty()) return false;
  // A leading separator, or ":\" or ":/" anywhere, counts as absolute; C:file does not.
  if (p[0] == u'\\' || p[0] == u'/') return true;
  return p.find(u":\\") != std::u16string_view::npos || p.find(u":/") != std::u16string_view::npos;
}
bool IsAbsoluteWinPath(const WCHAR* winPath) {
  return winPath && IsAbsoluteWinPath(std::u16string_view(winPath));
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // Compiles the pattern on each call; FindFirstFileW compiles once and runs Matcher per entry.
  std::vector<Token> pat = CompilePattern(pattern);
  return Matcher(pat, name).Run();
}

}  // namespace plat

using plat::HostPath;

namespace {

// The host path of a path a call was given; a missing or empty one fails with ERROR_PATH_NOT_FOUND.
bool HostPathOf(LPCWSTR path, std::string* host) {
  if (!path || !path[0]) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *host = HostPath(path);
  return true;
}

// The host path and status of a path that must exist (the link itself when not following links);
// otherwise the last error says what is missing.
bool StatOf(LPCWSTR path, std::string* host, struct stat* st, bool followLinks) {
  if (!HostPathOf(path, host)) return false;
  if ((followLinks ? stat(host->c_str(), st) : lstat(host->c_str(), st)) != 0) {
    SetLastError(plat::PathError(errno, *host));
    return false;
  }
  return true;
}

}  // namespace

// ---- files ---------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  std::string host;
  if (!HostPathOf(name, &host)) return INVALID_HANDLE_VALUE;
  const bool wantRead = (access & GENERIC_READ) != 0;
  const bool wantWrite = (access & GENERIC_WRITE) != 0;
  int oflags = O_CLOEXEC;
  // Access with neither GENERIC_READ nor GENERIC_WRITE opens read-only.
  oflags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Each disposition maps to open flags; TRUNCATE_EXISTING needs write access, and an unknown
  // disposition fails before anything is touched.
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      oflags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // The stat before open gives existed, which decides ERROR_FILE_EXISTS for CREATE_NEW and
  // ERROR_ALREADY_EXISTS on success.
  const bool existed = stat(host.c_str(), &st) == 0;
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  // Opening a folder as a file is refused, as the real call does without backup semantics.
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // New files ask for 0666, which the process umask then narrows.
  int fd = open(host.c_str(), oflags, 0666);
  if (fd < 0) {
    int err = errno;
    // EEXIST can still come from O_EXCL when the file appears after the stat.
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : plat::PathError(err, host));
    return INVALID_HANDLE_VALUE;
  }
  // Checked again on the open descriptor, since the path may have become a folder after the stat.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = plat::HandleNew(new plat::FileObject(fd));
  // Opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS; every
  // other success leaves ERROR_SUCCESS.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // The count is zeroed first, so it reads 0 on every early failure.
  if (read) *read = 0;
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return FALSE;
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  char* p = static_cast<char*>(buffer);
  // Reads until toRead bytes have come or the file ends, so a short count with TRUE means the end
  // was reached. Interrupted reads are retried, and on failure the count keeps what was already
  // read.
  while (total < toRead) {
    ssize_t n = ::read(f->fd(), p + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (read) *read = total;
      SetLastError(plat::IoError(err));
      return FALSE;
    }
    if (n == 0) break;
    total += DWORD(n);
  }
  if (read) *read = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return FALSE;
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  const char* p = static_cast<const char*>(buffer);
  // Writes until every byte is out, retrying interrupted calls; on failure written keeps the bytes
  // already written.
  while (total < toWrite) {
    ssize_t n = ::write(f->fd(), p + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (written) *written = total;
      SetLastError(plat::IoError(err));
      return FALSE;
    }
    total += DWORD(n);
  }
  if (written) *written = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With distanceHigh the two words form one signed 64-bit move; without it distance alone is
  // sign-extended. Example: distance -1 with *distanceHigh -1 moves back one byte, as distance -1
  // alone does.
  int64_t move = distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                              : int64_t(distance);
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    off_t cur = lseek(f->fd(), 0, SEEK_CUR);
    if (cur < 0) {
      SetLastError(plat::ErrnoToWin32(errno));
      return INVALID_SET_FILE_POINTER;
    }
    base = cur;
  } else if (method == FILE_END) {
    struct stat st;
    if (fstat(f->fd(), &st) != 0) {
      SetLastError(plat::ErrnoToWin32(errno));
      return INVALID_SET_FILE_POINTER;
    }
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = base + move;
  // Moving before the start fails without moving; a target past the end is allowed.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // 0xFFFFFFFE is the largest such position because the all-ones word is the failure answer.
  if (!distanceHigh && target > 0xFFFFFFFELL) {
    // The position would not be representable in the one result word.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd(), off_t(target), SEEK_SET) < 0) {
    SetLastError(plat::ErrnoToWin32(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // On success the high word goes back through distanceHigh and the low word is the answer.
  if (distanceHigh) *distanceHigh = LONG(uint64_t(target) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(uint64_t(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(plat::ErrnoToWin32(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = uint64_t(st.st_size);
  // Without sizeHigh only the low word of a size of 4 GiB or more is returned.
  if (sizeHigh) *sizeHigh = DWORD(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(size & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return FALSE;
  struct stat st;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(plat::ErrnoToWin32(errno));
    return FALSE;
  }
  // Success leaves the last error as it was.
  size->QuadPart = LONGLONG(st.st_size);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return FALSE;
  // fsync pushes the file's data and metadata to the device before answering.
  if (fsync(f->fd()) != 0) {
    SetLastError(plat::IoError(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  plat::FileObject* f = plat::AsFile(file);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(plat::ErrnoToWin32(errno));
    return FALSE;
  }
  // Linux keeps no creation time in stat; the status-change time stands in for it.
  if (creation) *creation = plat::TimespecToFileTime(st.st_ctim);
  if (lastAccess) *lastAccess = plat::TimespecToFileTime(st.st_atim);
  if (lastWrite) *lastWrite = plat::TimespecToFileTime(st.st_mtim);
  return TRUE;
}

// ---- times ---------------------------------------------------------------------------

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t v = plat::FromFileTime(*fileTime);
  // The zone offset in force at that instant (so daylight saving follows the date).
  time_t t = time_t(int64_t(v / plat::kTicksPerSecond) - plat::kUnixToFileTimeSeconds);
  std::tm tmv{};
  if (!localtime_r(&t, &tmv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The zone is looked up for the whole second, and the offset is added in ticks: an offset of
  // +3600 seconds adds 36,000,000,000. A result before 1601 fails.
  const int64_t shifted = int64_t(v) + int64_t(tmv.tm_gmtoff) * int64_t(plat::kTicksPerSecond);
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localFileTime = plat::ToFileTime(uint64_t(shifted));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
  if (!fileTime || !st) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t v = plat::FromFileTime(*fileTime);
  // Tick counts above the signed 64-bit maximum are refused.
  if (v > 0x7FFFFFFFFFFFFFFFULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One millisecond is 10000 ticks.
  const uint64_t ms = (v / 10000) % 1000;
  const uint64_t secs = v / plat::kTicksPerSecond;
  const int64_t days = int64_t(secs / 86400);
  const uint64_t sod = secs % 86400;
  int64_t y;
  unsigned m, d;
  // Days since 1601 become days since 1970 for CivilFromDays. Example: tick 0 is day 0, which
  // gives 1601-01-01 at hour 0 with day of week 1.
  plat::CivilFromDays(days - plat::kDays1601To1970, &y, &m, &d);
  st->wYear = WORD(y);
  st->wMonth = WORD(m);
  st->wDay = WORD(d);
  st->wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = WORD(sod / 3600);
  st->wMinute = WORD((sod / 60) % 60);
  st->wSecond = WORD(sod % 60);
  st->wMilliseconds = WORD(ms);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // wDayOfWeek is not read; every other field is checked against its range, and the year must lie
  // from 1601 to 30827.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // February has 29 days in a leap year. Example: 2024-02-29 is accepted and 2023-02-29 fails.
  unsigned dim = kDays[st->wMonth - 1] + (st->wMonth == 2 && plat::IsLeap(st->wYear) ? 1 : 0);
  if (st->wDay > dim) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t days = plat::DaysFromCivil(st->wYear, st->wMonth, st->wDay) + plat::kDays1601To1970;
  // Days since 1601 become seconds, then ticks with the milliseconds added.
  const uint64_t secs = uint64_t(days) * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
  *fileTime = plat::ToFileTime(secs * plat::kTicksPerSecond + uint64_t(st->wMilliseconds) * 10000);
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const uint64_t va = plat::FromFileTime(*a), vb = plat::FromFileTime(*b);
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

// ---- directories ---------------------------------------------------------------------

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  std::string cwd = plat::CurrentHostDir();
  if (cwd.empty()) {
    SetLastError(plat::ErrnoToWin32(errno));
    return 0;
  }
  // The host folder with slashes turned to backslashes and no drive; the sizes follow CopyOut.
  return plat::CopyOut(plat::WinPath(cwd), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  // A missing or empty path is ERROR_INVALID_PARAMETER here, not ERROR_PATH_NOT_FOUND as
  // HostPathOf answers.
  if (!path || !path[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPath(path);
  if (chdir(host.c_str()) != 0) {
    int err = errno;
    // A component that is a file gives ERROR_DIRECTORY.
    SetLastError(err == ENOTDIR ? ERROR_DIRECTORY : plat::PathError(err, host));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  // filePart is always left null.
  if (filePart) *filePart = nullptr;
  if (!name || !name[0]) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // The name is normalized but not looked up on disk, so neither case nor existence matters; a
  // relative result is joined to the current folder.
  std::string p = plat::Normalize(plat::Utf16ToUtf8(name));
  if (p.empty() || p[0] != '/') {
    std::string cwd = plat::CurrentHostDir();
    if (cwd.empty()) {
      SetLastError(plat::ErrnoToWin32(errno));
      return 0;
    }
    p = cwd + "/" + p;
  }
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // The root comes out as a lone separator, and a trailing separator of the input is kept.
  if (out.empty() || trailing) out += "/";
  return plat::CopyOut(plat::WinPath(out), bufferLength, buffer);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  if (mkdir(host.c_str(), 0777) != 0) {
    int err = errno;
    // ENOENT here means a missing parent folder, so it is ERROR_PATH_NOT_FOUND without the parent
    // check.
    SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : plat::PathError(err, host));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string host;
  struct stat st, here;
  // Links are followed for both the folder check and the comparison with the current folder.
  if (!StatOf(path, &host, &st, true)) return FALSE;
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // The process holds its current folder open, so that one cannot be removed.
  if (stat(".", &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (rmdir(host.c_str()) != 0) {
    int err = errno;
    // rmdir may report a non-empty folder as ENOTEMPTY or EEXIST, and both become
    // ERROR_DIR_NOT_EMPTY.
    SetLastError(err == ENOTEMPTY || err == EEXIST ? ERROR_DIR_NOT_EMPTY : plat::PathError(err, host));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string host;
  struct stat st;
  // lstat, so a link is deleted itself, even one that points at a folder, while a real folder is
  // refused.
  if (!StatOf(path, &host, &st, false)) return FALSE;
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(plat::PathError(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  std::string src, dst;
  // Both names must be present before either file is opened.
  if (!HostPathOf(existing, &src) || !HostPathOf(newName, &dst)) return FALSE;
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(plat::PathError(errno, src));
    return FALSE;
  }
  struct stat sst, dstat;
  // A source that is a folder is refused as ERROR_ACCESS_DENIED, and so is a failed fstat.
  if (fstat(in, &sst) != 0 || S_ISDIR(sst.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The target is examined first: it must not exist when failIfExists is set, must not be the
  // source itself and must not be a folder.
  if (stat(dst.c_str(), &dstat) == 0) {
    if (failIfExists) {
      close(in);
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // Copying a file onto itself would truncate the only copy.
    if (dstat.st_dev == sst.st_dev && dstat.st_ino == sst.st_ino) {
      close(in);
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (S_ISDIR(dstat.st_mode)) {
      close(in);
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // O_EXCL still fails when the target appears after the look; otherwise an existing target is
  // truncated. A new file takes the source's permission bits.
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                 sst.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    close(in);
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : plat::PathError(err, dst));
    return FALSE;
  }
  // Copies in 64 KiB blocks, writing each block fully and retrying interrupted calls; the first
  // read or write error stops the copy.
  std::vector<char> buf(1 << 16);
  int err = 0;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  if (!err) {
    // The copy keeps the source's last-write time, as the real call does.
    timespec times[2] = {sst.st_atim, sst.st_mtim};
    futimens(out, times);
  }
  close(in);
  // A failing close counts when nothing failed before, so a late write error still removes the
  // partial target.
  if (close(out) != 0 && !err) err = errno;
  if (err) {
    unlink(dst.c_str());
    SetLastError(plat::ErrnoToWin32(err));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  // Missing or empty names give ERROR_PATH_NOT_FOUND before anything is looked up.
  if (!existing || !existing[0] || !newName || !newName[0]) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string src = HostPath(existing);
  struct stat sst, dst;
  // lstat, so a link is moved itself, not what it points at.
  if (lstat(src.c_str(), &sst) != 0) {
    SetLastError(plat::PathError(errno, src));
    return FALSE;
  }
  // The folder part is looked up without regard to case; the new name keeps its own spelling,
  // so a change of case alone renames.
  std::u16string target(newName);
  while (target.size() > 1 && (target.back() == u'\\' || target.back() == u'/')) target.pop_back();
  size_t sep = target.find_last_of(u"\\/");
  std::string literal;
  // A bare name is only normalized, so it stays relative to the current folder with its own
  // spelling.
  if (sep == std::u16string::npos) {
    literal = plat::Normalize(plat::Utf16ToUtf8(target));
  } else {
    std::string dir = HostPath(std::u16string_view(target).substr(0, sep + 1));
    literal = plat::Join(dir, plat::Utf16ToUtf8(std::u16string_view(target).substr(sep + 1)));
  }
  // The target as case lookup finds it: an existing file other than the source blocks the move,
  // but the source itself may be the match. Example: renaming Save.DAT to save.dat finds Save.DAT,
  // the same file, and renames it to the literal spelling.
  const std::string folded = HostPath(target);
  if (lstat(folded.c_str(), &dst) == 0 && !(dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(src.c_str(), literal.c_str()) != 0) {
    int err = errno;
    // rename cannot cross file systems, so EXDEV becomes ERROR_NOT_SAME_DEVICE.
    SetLastError(err == EXDEV ? ERROR_NOT_SAME_DEVICE : plat::PathError(err, literal));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  // Only MOVEFILE_REPLACE_EXISTING changes anything; without it, or with a missing name, this is
  // MoveFileW.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) || !existing || !existing[0] || !newName || !newName[0])
    return MoveFileW(existing, newName);
  const std::string src = HostPath(existing);
  // A target that another process creates between the look and the move is replaced all the same:
  // the move that found no target and then met one looks again.
  for (int attempt = 0;; ++attempt) {
    const std::string dst = HostPath(newName);  // the existing spelling when the file is there
    struct stat st;
    // No target, or a folder, goes through MoveFileW; when that meets a target that appeared
    // meanwhile, the loop looks again, at most nine times in all.
    if (lstat(dst.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      if (MoveFileW(existing, newName)) return TRUE;
      if (GetLastError() != ERROR_ALREADY_EXISTS || attempt >= 8) return FALSE;
      continue;
    }
    // An existing file target is replaced by rename under its existing spelling.
    if (rename(src.c_str(), dst.c_str()) != 0) {
      int err = errno;
      SetLastError(err == EXDEV ? ERROR_NOT_SAME_DEVICE : plat::PathError(err, dst));
      return FALSE;
    }
    return TRUE;
  }
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host;
  struct stat st, lst;
  // Attributes come from what the path leads to; FILE_ATTRIBUTE_REPARSE_POINT is added when the
  // path itself is a link.
  if (!StatOf(path, &host, &st, true)) return INVALID_FILE_ATTRIBUTES;
  const bool link = lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  return plat::AttributesOf(st) | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
}

// ---- listing -------------------------------------------------------------------------

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !pattern[0] || !data) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view p(pattern);
  // The pattern splits at its last separator: the folder part is looked up as any path and only
  // the name part is a wildcard. A pattern ending in a separator has no name part and finds
  // nothing.
  size_t sep = p.find_last_of(u"\\/");
  std::u16string_view dirPart = sep == std::u16string_view::npos ? std::u16string_view() : p.substr(0, sep + 1);
  std::u16string_view namePat = sep == std::u16string_view::npos ? p : p.substr(sep + 1);
  if (namePat.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string dir = dirPart.empty() ? std::string(".") : HostPath(dirPart);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::ErrnoToWin32(err));
    return INVALID_HANDLE_VALUE;
  }
  // A file-system root lists no "." and "..", as a drive root does not.
  char* real = realpath(dir.c_str(), nullptr);
  const bool isRoot = real && std::strcmp(real, "/") == 0;
  free(real);
  const std::vector<plat::Token> compiled = plat::CompilePattern(namePat);
  auto object = new plat::FindObject;
  while (dirent* e = readdir(d)) {
    const bool dotEntry = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
    if (dotEntry && isRoot) continue;
    std::u16string name = plat::Utf8ToUtf16(e->d_name);
    // Names of MAX_PATH units or more are skipped, since cFileName could not hold them with a
    // terminator.
    if (name.size() >= MAX_PATH) continue;
    if (!plat::Matcher(compiled, name).Run()) continue;
    struct stat st, lst;
    // An entry that vanished since readdir is skipped, and a dangling link is described by its own
    // lstat data.
    if (fstatat(dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) st = lst;
    WIN32_FIND_DATAW fd{};
    fd.dwFileAttributes = plat::AttributesOf(st) | (S_ISLNK(lst.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    fd.ftCreationTime = plat::TimespecToFileTime(st.st_ctim);
    fd.ftLastAccessTime = plat::TimespecToFileTime(st.st_atim);
    fd.ftLastWriteTime = plat::TimespecToFileTime(st.st_mtim);
    // Folders report size 0.
    if (!S_ISDIR(st.st_mode)) {
      fd.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
      fd.nFileSizeLow = DWORD(uint64_t(st.st_size) & 0xFFFFFFFFu);
    }
    std::copy(name.begin(), name.end(), fd.cFileName);
    fd.cFileName[name.size()] = 0;
    object->entries.push_back(fd);
  }
  closedir(d);
  // With no match the object is deleted and the call fails with ERROR_FILE_NOT_FOUND, so an empty
  // listing gets no handle.
  if (object->entries.empty()) {
    delete object;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The whole listing is read, sorted and kept now, so later changes to the folder do not show in
  // FindNextFileW.
  std::sort(object->entries.begin(), object->entries.end(), plat::FindOrder);
  *data = object->entries[0];
  object->next = 1;
  SetLastError(ERROR_SUCCESS);
  return plat::HandleNew(object);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  plat::FindObject* f = plat::HandleAs<plat::FindObject>(find);
  // A handle to another kind of object and a null data pointer both give ERROR_INVALID_HANDLE.
  if (!f || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Past the last entry the call fails with ERROR_NO_MORE_FILES, and the handle stays open for
  // FindClose.
  if (f->next >= f->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = f->entries[f->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (!plat::HandleAs<plat::FindObject>(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return plat::HandleDelete(find) ? TRUE : FALSE;
}
