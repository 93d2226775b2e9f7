// Small helpers of the foundation: typed registry values on a key the caller has opened, bounded
// conversions between the narrow code page (UTF-8) and UTF-16, and the text form of GUIDs.
// Results: 0 success; 1 for a reader that used its default; E_INVALIDARG for missing arguments;
// E_FAIL for a refused system call or a text that does not fit. No helper logs anything, and every
// helper leaves an existing destination terminated.
#pragma once
#include "platform/win32/win_types.h"

// Reads a REG_SZ value into buffer (capacity n characters) when it fits with its terminator: 0.
// Otherwise (missing, another type, too long) copies at most n characters of the default (null:
// empty), terminated in the last slot: 1. The default may be the buffer itself.
HRESULT SYS_RegReadString(HKEY key, const WCHAR* name, WCHAR* buffer, int n, const WCHAR* def);
// The same with the capacity given in bytes.
HRESULT SYS_RegReadStringBytes(HKEY key, const WCHAR* name, WCHAR* buffer, int bytes, const WCHAR* def);
// REG_SZ with the terminator included (2 * (length + 1) bytes); E_INVALIDARG for no text.
HRESULT SYS_RegWriteString(HKEY key, const WCHAR* name, const WCHAR* text);
// The value is text written with "%f". A missing value yields the default rounded to six
// decimals (result 0); a text that holds no number yields the default itself (result 1).
HRESULT SYS_RegReadFloat(HKEY key, const WCHAR* name, float* out, float def);
HRESULT SYS_RegWriteFloat(HKEY key, const WCHAR* name, float value);
// A 4-byte REG_DWORD: 0; anything else gives the default: 1.
HRESULT SYS_RegReadDword(HKEY key, const WCHAR* name, DWORD* out, DWORD def);
HRESULT SYS_RegWriteDword(HKEY key, const WCHAR* name, DWORD value);

// Narrow (UTF-8) to UTF-16 into capacity characters; E_FAIL when the text needs more than
// capacity - 1 characters (the destination then holds what fits, never half a surrogate pair).
HRESULT SYS_AnsiToWide(WCHAR* dst, const char* src, int capacity);
// UTF-16 to narrow into capacity bytes, same rules (never half a UTF-8 sequence).
HRESULT SYS_WideToAnsi(char* dst, const WCHAR* src, int capacity);
// Entry points with the capacity in characters and in bytes; narrow characters are bytes, so both
// check their arguments and forward to SYS_WideToAnsi.
HRESULT SYS_WideToAnsiCch(char* dst, const WCHAR* src, int cch);
HRESULT SYS_WideToAnsiCb(char* dst, const WCHAR* src, int cb);
// Copies at most capacity characters and terminates in the last slot.
HRESULT SYS_WcsCopy(WCHAR* dst, const WCHAR* src, int capacity);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in hexadecimal of either case, read as the scanf pattern
// "{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}" reads it (blanks before a number are skipped, a number
// may be shorter than its width, text after the eleventh number is not looked at). Anything else
// zeroes the GUID and gives E_FAIL.
HRESULT SYS_GuidFromString(const WCHAR* text, GUID* out);
// Upper case and zero-padded: 38 characters; E_FAIL (and an empty text) when capacity < 39.
HRESULT SYS_GuidToString(const GUID& guid, WCHAR* out, int capacity);
