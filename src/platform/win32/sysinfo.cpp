/*
 * Emulates Win32 system-information, message-box, COM-counting and SystemParametersInfo calls on
 * Linux. All mutable state lives in one SysState reached through St() and guarded by its mutex;
 * the plat:: setters at the end write it for tests and the public calls read it. Memory figures
 * come from /proc unless a test set them, the command line is read from /proc once and then
 * cached, and message boxes are recorded and answered at once.
 */
#include "platform/win32/sysinfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/shell.h"
#include "platform/win32/winuser.h"

namespace {

// Reported as the total virtual size and, less one, as the highest application address; the
// available virtual size is this less the process's own size.
constexpr uint64_t kUserAddressSpace = 0x00007FFFFFFE0000ull;

// Every field is read or written while holding lock.
struct SysState {
  std::mutex lock;
  // Set by SetMemoryStatus; when empty, FillEx reads /proc/meminfo.
  std::optional<std::pair<uint64_t, uint64_t>> memory;  // total, available
  LANGID lang = 0x0409;
  bool commandLineSet = false;
  std::u16string commandLine;
  std::string commandLineNarrow;
  // Zero means each box gets DefaultAnswer for its type.
  int answer = 0;
  std::vector<plat::MessageBoxRecord> boxes;
  int comCount = 0;
  // These starting values are what a GET returns until a SET stores a caller's struct.
  STICKYKEYS sticky{sizeof(STICKYKEYS), SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY | SKF_HOTKEYSOUND};
  TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), TKF_AVAILABLE | TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY};
  FILTERKEYS filter{sizeof(FILTERKEYS), FKF_AVAILABLE | FKF_HOTKEYACTIVE | FKF_CONFIRMHOTKEY, 1000, 500, 500, 0};
};

SysState& St() {
  static SysState* s = new SysState;  // never destroyed: late shutdown code may ask
  return *s;
}

struct MemInfo {
  uint64_t total = 0, avail = 0, swapTotal = 0, swapFree = 0;
};

// An unreadable file leaves every figure zero; lines that do not parse as a key and a number are
// skipped.
MemInfo ReadMemInfo() {
  MemInfo m;
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb;
  std::string unit;
  bool haveAvail = false;
  uint64_t free = 0, buffers = 0, cached = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (!(ls >> key >> kb)) continue;
    // The file gives kB, e.g. "MemTotal: 8000000 kB" becomes 8192000000 bytes.
    uint64_t bytes = kb * 1024;
    if (key == "MemTotal:") m.total = bytes;
    else if (key == "MemAvailable:") {
      m.avail = bytes;
      haveAvail = true;
    } else if (key == "MemFree:") free = bytes;
    else if (key == "Buffers:") buffers = bytes;
    else if (key == "Cached:") cached = bytes;
    else if (key == "SwapTotal:") m.swapTotal = bytes;
    else if (key == "SwapFree:") m.swapFree = bytes;
  }
  // Without a MemAvailable line the estimate is free plus buffers plus page cache.
  if (!haveAvail) m.avail = free + buffers + cached;
  // Keeps total - avail from wrapping when the load percentage is computed.
  if (m.avail > m.total) m.avail = m.total;
  return m;
}

// The first field of statm is the process's total size in pages; zero when unreadable.
uint64_t ProcessVirtualSize() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  in >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A test override is copied under the lock; a zero total, overridden or not, falls back to /proc.
// Swap stays zero with an override.
void FillEx(MEMORYSTATUSEX& s) {
  MemInfo m;
  {
    std::lock_guard<std::mutex> g(St().lock);
    if (St().memory) {
      m.total = St().memory->first;
      m.avail = std::min(St().memory->second, St().memory->first);
    }
  }
  if (m.total == 0) m = ReadMemInfo();
  s.ullTotalPhys = m.total;
  s.ullAvailPhys = m.avail;
  // E.g. total 8 GiB, available 2 GiB gives (6 GiB * 100) / 8 GiB = 75.
  s.dwMemoryLoad = m.total ? static_cast<DWORD>((m.total - m.avail) * 100 / m.total) : 0;
  s.ullTotalPageFile = m.total + m.swapTotal;
  s.ullAvailPageFile = m.avail + m.swapFree;
  s.ullTotalVirtual = kUserAddressSpace;
  uint64_t used = ProcessVirtualSize();
  // Guards the unsigned subtraction against going below zero.
  s.ullAvailVirtual = used < kUserAddressSpace ? kUserAddressSpace - used : 0;
  s.ullAvailExtendedVirtual = 0;
}

std::u16string ExePath() {
  char buf[4096];
  // readlink does not terminate the text, so the returned length bounds the string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::u16string();
  return plat::WindowsStylePath(std::string(buf, static_cast<size_t>(n)));
}

// cmdline holds NUL-terminated arguments; moving start past each NUL means the final NUL adds no
// empty argument, e.g. "a\0b c\0" gives a "b c".
std::u16string ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    std::string arg = all.substr(start, end - start);
    if (!first) out += ' ';
    first = false;
    // Quoting an empty argument keeps it visible as "".
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      out += '"' + arg + '"';
    else
      out += arg;
    start = end + 1;
  }
  return plat::Utf8ToUtf16(out);
}

// Picks the first button of the box type; MB_OK and MB_OKCANCEL reach the default IDOK.
int DefaultAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    default: return IDOK;
  }
}

// Escapes line breaks so one journal entry stays on one line, e.g. "a\nb" becomes "a\\nb".
std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Shared handler for structs carrying cbSize: the get action copies the kept struct out, any other
// action stores the caller's struct; a null pointer or wrong cbSize fails before the lock is
// taken.
template <class T>
BOOL GetSet(UINT action, UINT getAction, LPVOID data, T& kept) {
  auto* p = static_cast<T*>(data);
  if (!p || p->cbSize != sizeof(T)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(St().lock);
  if (action == getAction)
    *p = kept;
  else
    kept = *p;
  return TRUE;
}

}  // namespace

// No dwLength check here, unlike the Ex form; dwLength is written for the caller.
void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  MEMORYSTATUSEX ex{};
  FillEx(ex);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = ex.dwMemoryLoad;
  status->dwTotalPhys = ex.ullTotalPhys;
  status->dwAvailPhys = ex.ullAvailPhys;
  status->dwTotalPageFile = ex.ullTotalPageFile;
  status->dwAvailPageFile = ex.ullAvailPageFile;
  status->dwTotalVirtual = ex.ullTotalVirtual;
  status->dwAvailVirtual = ex.ullAvailVirtual;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FillEx(*status);
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  // Zeroing first leaves every field not set below at 0.
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(kUserAddressSpace - 1));
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  // Counts of 64 or more get all bits instead of a shift by the full width; e.g. 4 processors give
  // 0xF.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : ((DWORD_PTR(1) << info->dwNumberOfProcessors) - 1);
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 0x10000;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0;
}

// The language fills both words, e.g. 0x0409 gives 0x04090409.
HKL GetKeyboardLayout(DWORD threadId) {
  std::lock_guard<std::mutex> g(St().lock);
  uintptr_t lang = St().lang;
  return reinterpret_cast<HKL>(lang | (lang << 16));
}

LANGID GetUserDefaultLangID() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().lang;
}

LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }

// Only NULL or the executable's own handle has a name; any other module fails with
// ERROR_MOD_NOT_FOUND and an empty string.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string path;
  if (!module || module == GetModuleHandleW(nullptr)) {
    path = ExePath();
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    fileName[0] = 0;
    return 0;
  }
  // E.g. size 5 with a longer path copies 4 characters plus the terminator and returns 5.
  if (path.size() >= size) {
    std::copy_n(path.data(), size - 1, fileName);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The path is fetched wide and then converted, so the truncation below counts UTF-8 bytes, not
  // characters.
  WCHAR wide[4096];
  DWORD n = GetModuleFileNameW(module, wide, 4096);
  if (n == 0) {
    fileName[0] = 0;
    return 0;
  }
  std::string narrow = plat::Utf16ToUtf8(std::u16string_view(wide, n));
  if (narrow.size() >= size) {
    std::copy_n(narrow.data(), size - 1, fileName);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(narrow.begin(), narrow.end(), fileName);
  fileName[narrow.size()] = 0;
  return static_cast<DWORD>(narrow.size());
}

// Built once on the first call unless SetCommandLine came earlier; later calls return the same
// buffer until SetCommandLine replaces it.
LPWSTR GetCommandLineW() {
  std::lock_guard<std::mutex> g(St().lock);
  SysState& s = St();
  if (!s.commandLineSet) {
    s.commandLine = ProcessCommandLine();
    s.commandLineNarrow = plat::Utf16ToUtf8(s.commandLine);
    s.commandLineSet = true;
  }
  return s.commandLine.data();
}

LPSTR GetCommandLineA() {
  // Ensures the narrow copy exists; the lock is taken only afterwards because GetCommandLineW
  // takes the same non-recursive mutex.
  GetCommandLineW();
  std::lock_guard<std::mutex> g(St().lock);
  return St().commandLineNarrow.data();
}

void InitCommonControls() {}

// Only dwSize is checked; dwICC is ignored and no classes are registered.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  return TRUE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  std::lock_guard<std::mutex> g(St().lock);
  // Post-increment: the call that finds the count at zero gets S_OK; coInit is ignored.
  return St().comCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  std::lock_guard<std::mutex> g(St().lock);
  // The count never goes below zero, so extra calls do nothing.
  if (St().comCount > 0) St().comCount--;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string t = text ? std::u16string(text) : std::u16string();
  // A null caption is recorded as "Error"; the text is written to the journal and stderr before
  // the lock is taken.
  std::u16string c = caption ? std::u16string(caption) : std::u16string(u"Error");
  std::string t8 = plat::Utf16ToUtf8(t), c8 = plat::Utf16ToUtf8(c);
  plat::Journal("msgbox:%s|%s|0x%X", OneLine(c8).c_str(), OneLine(t8).c_str(), type);
  std::fprintf(stderr, "[message box] %s: %s\n", c8.c_str(), t8.c_str());
  std::lock_guard<std::mutex> g(St().lock);
  St().boxes.push_back(plat::MessageBoxRecord{owner, c, t, type});
  return St().answer ? St().answer : DefaultAnswer(type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string t = text ? plat::Utf8ToUtf16(text) : std::u16string();
  std::u16string c = caption ? plat::Utf8ToUtf16(caption) : std::u16string();
  // Null pointers stay null so the wide version's defaults apply.
  return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}

// param and winIni are ignored; a GETWORKAREA with null data falls through to the failure below.
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni) {
  SysState& s = St();
  switch (action) {
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS: return GetSet(action, SPI_GETSTICKYKEYS, data, s.sticky);
    case SPI_GETTOGGLEKEYS:
    case SPI_SETTOGGLEKEYS: return GetSet(action, SPI_GETTOGGLEKEYS, data, s.toggle);
    case SPI_GETFILTERKEYS:
    case SPI_SETFILTERKEYS: return GetSet(action, SPI_GETFILTERKEYS, data, s.filter);
    case SPI_GETWORKAREA: {
      if (!data) break;
      SIZE d = plat::DesktopSize();
      *static_cast<RECT*>(data) = RECT{0, 0, d.cx, d.cy};
      return TRUE;
    }
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace plat {

// FillEx caps the available figure at the total; a zero total makes FillEx read /proc again.
void SetMemoryStatus(uint64_t totalPhys, uint64_t availPhys) {
  std::lock_guard<std::mutex> g(St().lock);
  St().memory = std::make_pair(totalPhys, availPhys);
}

void UseRealMemoryStatus() {
  std::lock_guard<std::mutex> g(St().lock);
  St().memory.reset();
}

void SetKeyboardLangId(LANGID lang) {
  std::lock_guard<std::mutex> g(St().lock);
  St().lang = lang;
}

void SetCommandLine(const std::u16string& commandLine) {
  std::lock_guard<std::mutex> g(St().lock);
  St().commandLine = commandLine;
  St().commandLineNarrow = Utf16ToUtf8(commandLine);
  // Marking it set stops GetCommandLineW from reading /proc over it.
  St().commandLineSet = true;
}

void SetMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> g(St().lock);
  St().answer = answer;
}

// Returns a copy, so callers see a snapshot taken under the lock.
std::vector<MessageBoxRecord> MessageBoxRecords() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().boxes;
}

void ClearMessageBoxRecords() {
  std::lock_guard<std::mutex> g(St().lock);
  St().boxes.clear();
}

int ComInitCount() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().comCount;
}

}  // namespace plat
