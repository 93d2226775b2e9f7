// The Win32 stand-ins in one include: types, last error, windows and messages, registry,
// shell and modules, system information.
#pragma once
#include "platform/win32/win_types.h"
#include "platform/win32/last_error.h"
#include "platform/win32/winuser.h"
#include "platform/win32/registry.h"
#include "platform/win32/shell.h"
#include "platform/win32/sysinfo.h"
