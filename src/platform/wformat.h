// The engine's one wide formatter. Wide formats follow the Windows rule: in a wide format "%s" is a
// UTF-16 string, "%S" and "%hs" a narrow one, "%ls"/"%ws" wide again. glibc's wide printf treats "%s"
// as narrow and has no char16_t variant, so every UTF-16 format of the engine goes through here.
// Supported: %d %i %u %x %X %o %c %C %s %S %f %F %e %E %g %G %p %n(ignored) %%, the flags "-+ #0",
// width and precision (also "*"), and the length modifiers h hh l ll I64 I32 z j t L.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/win32/win_types.h"

// Formats into buf (count characters including the terminator) and always terminates when count > 0.
// Returns the number of characters written without the terminator, or -1 when the output was cut.
int WFormatV(WCHAR* buf, size_t count, const WCHAR* fmt, va_list ap);
int WFormat(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
// Formats into a string of whatever length the output needs.
std::u16string WFormatStringV(const WCHAR* fmt, va_list ap);
std::u16string WFormatString(const WCHAR* fmt, ...);
