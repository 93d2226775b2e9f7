/*
 * Holds the Win32 last-error code for each thread and maps POSIX errno values onto the nearest
 * Win32 error codes.
 */
#include "platform/win32/last_error.h"

#include <cerrno>

namespace {
// Because it is thread_local, each thread has its own code, which starts at 0 (ERROR_SUCCESS).
thread_local DWORD g_lastError = 0;
}

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

namespace plat {
DWORD ErrnoToWin32(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // Opening a directory as a file (EISDIR) is reported as access denied.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // Any errno not listed above, for example EIO, is reported as ERROR_WRITE_FAULT.
    default: return ERROR_WRITE_FAULT;
  }
}
}  // namespace plat
