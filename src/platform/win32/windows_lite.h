// The Win32 stand-ins in one include: types, last error, windows and messages, registry,
// shell and modules, system information.
#pragma once
#include "win32/win_types.h"
#include "win32/last_error.h"
#include "win32/winuser.h"
#include "win32/registry.h"
#include "win32/shell.h"
#include "win32/sysinfo.h"
