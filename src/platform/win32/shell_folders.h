// Shell folder lookup. The per-user data folder is $XDG_DATA_HOME (default ~/.local/share);
// the all-users data folder is $ENGINE_ALLUSERS_DATA when set, else the per-user one.
// Tests point both variables at temporary folders. A missing folder is created, since the
// real ones always exist.
#pragma once
#include "win32/win_types.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder (engine form, no trailing "\", at most MAX_PATH characters with the
// terminator) for CSIDL_LOCAL_APPDATA, CSIDL_APPDATA, CSIDL_PERSONAL (all per-user) and
// CSIDL_COMMON_APPDATA; E_INVALIDARG for other folders, E_FAIL when no folder is known.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
