// System information, message boxes, COM and common-control start-up.
// Real values where Linux has them (memory from /proc/meminfo, the executable path from
// /proc/self/exe, the command line from /proc/self/cmdline); tests may replace them.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

#ifndef WINAPI
#define WINAPI
#endif

typedef uint64_t DWORDLONG;
struct HKL__;
typedef HKL__* HKL;

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};
typedef MEMORYSTATUSEX* LPMEMORYSTATUSEX;

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;

// Languages
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_CZECH 0x05
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_HUNGARIAN 0x0e
#define LANG_ITALIAN 0x10
#define LANG_POLISH 0x15
#define LANG_RUSSIAN 0x19
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02

// Common controls
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_STANDARD_CLASSES 0x00004000

// COM
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)

// SystemParametersInfo (the accessibility shortcut keys and the work area)
struct STICKYKEYS {
  UINT cbSize;
  DWORD dwFlags;
};
struct TOGGLEKEYS {
  UINT cbSize;
  DWORD dwFlags;
};
struct FILTERKEYS {
  UINT cbSize;
  DWORD dwFlags;
  DWORD iWaitMSec;
  DWORD iDelayMSec;
  DWORD iRepeatMSec;
  DWORD iBounceMSec;
};
#define SPI_GETWORKAREA 0x0030
#define SPI_GETFILTERKEYS 0x0032
#define SPI_SETFILTERKEYS 0x0033
#define SPI_GETTOGGLEKEYS 0x0034
#define SPI_SETTOGGLEKEYS 0x0035
#define SPI_GETSTICKYKEYS 0x003A
#define SPI_SETSTICKYKEYS 0x003B
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
#define SKF_STICKYKEYSON 0x00000001
#define SKF_AVAILABLE 0x00000002
#define SKF_HOTKEYACTIVE 0x00000004
#define SKF_CONFIRMHOTKEY 0x00000008
#define SKF_HOTKEYSOUND 0x00000010
#define TKF_TOGGLEKEYSON 0x00000001
#define TKF_AVAILABLE 0x00000002
#define TKF_HOTKEYACTIVE 0x00000004
#define TKF_CONFIRMHOTKEY 0x00000008
#define FKF_FILTERKEYSON 0x00000001
#define FKF_AVAILABLE 0x00000002
#define FKF_HOTKEYACTIVE 0x00000004
#define FKF_CONFIRMHOTKEY 0x00000008

// ---- Memory and processor -------------------------------------------------------------------
// Physical memory from /proc/meminfo (MemTotal, MemAvailable), page file = memory + swap,
// virtual = the 128 TiB user address space of a 64-bit process.
void GlobalMemoryStatus(LPMEMORYSTATUS status);
// FALSE with ERROR_INVALID_PARAMETER unless dwLength is sizeof(MEMORYSTATUSEX).
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
void GetSystemInfo(LPSYSTEM_INFO info);

// ---- Language, executable, command line -----------------------------------------------------------
// Low word: the input language (default 0x0409); high word: the same as device id.
HKL GetKeyboardLayout(DWORD threadId);
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
// NULL names the executable: /proc/self/exe as a Windows-style path ("\usr\bin\engine").
// A short buffer gets a cut, terminated path, the result nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The process arguments joined by blanks, an argument with blanks or tabs (or an empty one) in
// double quotes; kept for the life of the process.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();

// ---- Start-up of libraries ------------------------------------------------------------------
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);
// Counted per process: the first call S_OK, later ones S_FALSE; CoUninitialize undoes one.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// ---- Message boxes ------------------------------------------------------------------------------
// Nobody sees the box: it is recorded (journal "msgbox:<caption>|<text>|0x<flags>", line breaks
// written as "\n"), written to stderr, and answered at once: with the answer a test set, else
// with the first button of the box's type (IDOK for MB_OK and MB_OKCANCEL, IDABORT, IDYES,
// IDRETRY, IDCANCEL for MB_CANCELTRYCONTINUE).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- SystemParametersInfo -------------------------------------------------------------------
// SPI_GET/SETSTICKYKEYS, TOGGLEKEYS, FILTERKEYS (kept, cbSize checked) and SPI_GETWORKAREA
// (the desktop); others fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni);

// ---- Test configuration -----------------------------------------------------------------------
namespace plat {

// Replaces the memory figures (bytes); UseRealMemoryStatus goes back to /proc/meminfo.
void SetMemoryStatus(uint64_t totalPhys, uint64_t availPhys);
void UseRealMemoryStatus();
void SetKeyboardLangId(LANGID lang);
void SetCommandLine(const std::u16string& commandLine);
// 0 returns to the default answer (the first button).
void SetMessageBoxAnswer(int answer);
struct MessageBoxRecord {
  HWND owner;
  std::u16string caption;
  std::u16string text;
  UINT flags;
};
std::vector<MessageBoxRecord> MessageBoxRecords();
void ClearMessageBoxRecords();
// The COM initialisation count.
int ComInitCount();

}  // namespace plat
