// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE as small persistent stores.
//
// Each root is one text file in the store folder: "hkcu.reg" and "hklm.reg" under
// $ENGINE_REGISTRY_DIR when set, else "<per-user data folder>/engine-registry" (see shell.h).
// A store is read on first use and written again after every change (temporary file, then
// rename), so a crash never leaves half a file; volatile keys are never written. While writes are
// lazy (RegistrySetLazyWrites, the engine's way from start-up to shutdown) a change is made in memory
// only and the file is written whole by RegistryFlush (once a turn), by RegFlushKey and when lazy
// writes end: a process killed meanwhile loses the changes since the last write, never more, and
// never leaves half a file. Several processes
// may share a store: every change is made under an exclusive lock of the store file on the file as
// it is then (read again), so one process never loses the values another wrote; the temporary files
// of a killed writer are removed the next time the store is read or written. When the file cannot be
// written the change is undone and the call fails with ERROR_WRITE_FAULT.
//
// File format (UTF-8, one record a line; every text field begins with ':' and escapes '%',
// control characters and blanks as %XX of its UTF-8 bytes):
//   engine-registry 1
//   key :Software\Studio\Game            (keys in tree order, parents before children)
//   value 4 :Width =80070000             (type, name, data as hexadecimal bytes)
// Unknown or malformed lines are skipped. A key line that names what cannot be a key (deeper than
// kRegistryMaxDepth levels, or a name longer than kRegistryMaxKeyName characters) is skipped with
// its values, with a log line; the rest of the file is kept. Reading and writing never recurse, so a
// store as deep as a damaged file may be costs heap in proportion to the file, never stack; and a
// write names only the keys no other line implies (those with values, and those without stored
// sub-keys), so its text grows with the tree, not with depth times size.
//
// Key and value names compare without regard to case (A-Z); key handles name a path, so a handle
// whose key was deleted fails with ERROR_KEY_DELETED. Both roots are writable.
#pragma once
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/win_types.h"

#ifndef WINAPI
#define WINAPI
#endif

typedef DWORD REGSAM;
typedef HKEY* PHKEY;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif
#ifndef ERROR_CHILD_MUST_BE_VOLATILE
#define ERROR_CHILD_MUST_BE_VOLATILE 1021L
#endif
#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif

// All return a Win32 error code (ERROR_SUCCESS 0 on success) and leave the thread's last error alone.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// REG_SZ data is stored as given (with its terminator when the caller counts it).
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// type, data and size may each be NULL. A NULL data pointer asks the size; a buffer smaller than
// the value gives ERROR_MORE_DATA with the size needed (the buffer is left alone).
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);

namespace plat {

// What a key can be, as on Windows: names of at most 255 characters, at most 512 levels deep.
// RegCreateKeyExW refuses deeper or longer ones with ERROR_INVALID_PARAMETER.
inline constexpr size_t kRegistryMaxKeyName = 255;
inline constexpr size_t kRegistryMaxDepth = 512;

// Lines about a damaged store file go to this hook (the engine's log), or to stderr without one.
// The hook is called with the registry's lock held: it must not use the registry.
void RegistrySetLogHook(void (*hook)(const char* line));

// Drops the stores from memory; the next call reads them again from the (possibly changed)
// folder, as a restarted process would. Open handles stay valid. Lazy changes not yet written are
// dropped with them, as a killed process's are.
void RegistryReload();
// While on, a change is made in memory and kept to be written later (RegistryFlush); the call does
// not wait for the file and does not fail when the file cannot be written (the change stays pending
// and a later write tries again). Turning it off writes what is pending. Off at first.
void RegistrySetLazyWrites(bool lazy);
// Writes the pending lazy changes of each store: under the store's lock the file is read again and
// the changes are made on it in order (so another process's values are kept; a change whose key
// another process deleted is dropped), then it is written whole. False when a store could not be
// written; its changes stay pending. Nothing to do costs nothing.
bool RegistryFlush();
// The folder the stores live in.
std::string RegistryDir();
// While on, every change fails with ERROR_ACCESS_DENIED (a refusing registry).
void RegistrySetRefuseWrites(bool refuse);

}  // namespace plat
