// The Win32 file and directory calls the engine uses, over POSIX.
//
// The engine keeps Windows-style paths. They are translated here, at the boundary:
//  - "\" becomes "/", and runs of separators collapse into one;
//  - a path is absolute when it begins with "\" or "/" or holds ":\" (or ":/"); the drive
//    letter names the root, so "C:\x" is "/x"; a leading "X:" without separator is dropped;
//  - a name that does not exist as written is looked up one component at a time without
//    regard to case (only A-Z fold), so "Data\FILE.TXT" finds "data/file.txt".
// The current directory is reported with "\" separators and no drive ("\home\me\game").
//
// Share modes are accepted and not enforced. Calls set the thread's last-error code
// (win32/last_error.h) as their Windows counterparts do.
#pragma once
#include <string>
#include <string_view>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_types.h"

namespace plat {

// Resolved UTF-8 host path of an engine path (separators translated, case looked up).
std::string HostPath(const WCHAR* winPath);
std::string HostPath(std::u16string_view winPath);
// The same for an engine path held as narrow (UTF-8) text.
std::string HostPathA(std::string_view winPath);
// Engine form of a host path: "/" becomes "\".
std::u16string WinPath(const std::string& hostPath);
// True for "\x", "/x", "C:\x" (and "C:/x").
bool IsAbsoluteWinPath(const WCHAR* winPath);
bool IsAbsoluteWinPath(std::u16string_view winPath);

// FindFirstFile name matching: "*", "?", "*.*" (every name), "*." (names without a dot),
// "?" also matching nothing before a dot or at the end; A-Z fold.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

}  // namespace plat

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u  // a symbolic link (with the target's other attributes)
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFF)
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIRECTORY 267L

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
typedef LONG* PLONG;
typedef FILETIME* LPFILETIME;
typedef LARGE_INTEGER* PLARGE_INTEGER;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// Absolute form of a path (relative to the current directory, "." and ".." folded away),
// with "\" separators; same return rule as GetCurrentDirectoryW. The file part is not
// returned separately (the last argument may be null).
DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName);
// MOVEFILE_REPLACE_EXISTING: an existing file of the new name (found without regard to case) is
// replaced in one step, so a reader sees the old file or the new one, never a part.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);
DWORD GetFileAttributesW(LPCWSTR path);

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
