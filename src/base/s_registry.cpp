/*
 * Reads and writes registry values, converts between UTF-16 and UTF-8 into fixed buffers, and
 * turns GUIDs into text and back. Floats are stored as REG_SZ text in six-decimal fixed form,
 * written and parsed without the process locale. A float read goes through the string read, with
 * the default's own text as the fallback, and then through ParseFloat. Reads return 0 for a stored
 * value, 1 when the default was used, and E_INVALIDARG for a null output or a capacity below 1.
 * Conversions cut the text at a whole character and return E_FAIL when they had to cut.
 */
#include "base/s_registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "platform/win32/registry.h"

namespace {

constexpr int kFloatText = 256;

// "%f" of a value, independent of the process locale (a script may change it).
std::u16string FormatFloat(float value) {
  char buf[kFloatText];
  // One place is kept back. Fixed form of FLT_MAX with its sign and ".000000" is 47 characters,
  // well inside the 255 left.
  auto res = std::to_chars(buf, buf + sizeof buf - 1, static_cast<double>(value), std::chars_format::fixed, 6);
  if (res.ec != std::errc()) return u"0.000000";
  return std::u16string(buf, res.ptr);
}

// The blanks of the C locale's isspace: space and '\t' through '\r'.
bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// What scanf's "%f" takes from the start of a text: blanks, a sign, digits with one decimal point,
// and an exponent when digits follow it. Locale-independent; false when no digit was read.
bool ParseFloat(const WCHAR* text, float* out) {
  const WCHAR* p = text;
  while (IsSpace(*p)) ++p;
  std::string s;
  if (*p == u'+' || *p == u'-') {
    // A '+' is dropped because from_chars takes no leading plus sign.
    if (*p == u'-') s += '-';
    ++p;
  }
  bool digits = false;
  while (*p >= u'0' && *p <= u'9') {
    s += static_cast<char>(*p++);
    digits = true;
  }
  if (*p == u'.') {
    s += '.';
    ++p;
    while (*p >= u'0' && *p <= u'9') {
      s += static_cast<char>(*p++);
      digits = true;
    }
  }
  if (!digits) return false;
  // The exponent joins the number only when a digit follows it, so "1.5e" and "1.5e+" read as 1.5.
  if (*p == u'e' || *p == u'E') {
    const WCHAR* q = p + 1;
    std::string e = "e";
    if (*q == u'+' || *q == u'-') e += static_cast<char>(*q++);
    if (*q >= u'0' && *q <= u'9') {
      while (*q >= u'0' && *q <= u'9') e += static_cast<char>(*q++);
      s += e;
    }
  }
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::invalid_argument) return false;
  // Out of range: as scanf, the nearest representable value.
  if (res.ec == std::errc::result_out_of_range) v = (s[0] == '-') ? -HUGE_VAL : HUGE_VAL;
  *out = static_cast<float>(v);
  return true;
}

// Reads up to `width` hexadecimal digits after optional blanks, as "%<width>X" does.
bool ScanHex(const WCHAR*& p, int width, uint32_t* out) {
  while (IsSpace(*p)) ++p;
  uint32_t v = 0;
  int n = 0;
  // At most `width` digits are taken. With width 2 on "ABC", v is 0xAB and p is left on 'C'.
  for (; n < width; ++n, ++p) {
    WCHAR c = *p;
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      break;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = v;
  return n > 0;
}

}  // namespace

// ---- Registry values -----------------------------------------------------------------------------

HRESULT SYS_RegReadString(HKEY key, const WCHAR* name, WCHAR* buffer, int n, const WCHAR* def) {
  if (!buffer || n < 1) return E_INVALIDARG;
  DWORD type = 0;
  // The registry counts in bytes, so n characters are n * 2 bytes.
  DWORD size = static_cast<DWORD>(n) * sizeof(WCHAR);
  // Read into a copy: the default may live in the buffer, and a refused read must not touch it.
  std::u16string tmp(static_cast<size_t>(n), u'\0');
  LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(tmp.data()), &size);
  if (r == ERROR_SUCCESS && type == REG_SZ) {
    size_t chars = size / sizeof(WCHAR);
    // A value stored without its terminator that fills the buffer does not fit with it.
    if (chars < static_cast<size_t>(n) || tmp[static_cast<size_t>(n) - 1] == 0) {
      if (chars < static_cast<size_t>(n)) tmp[chars] = 0;
      std::memcpy(buffer, tmp.data(), static_cast<size_t>(n) * sizeof(WCHAR));
      return 0;
    }
  }
  // The default is cut to n - 1 characters, and the buffer is zero-filled past it.
  std::u16string d;
  if (def) {
    size_t len = 0;
    while (len < static_cast<size_t>(n) && def[len]) ++len;
    d.assign(def, len);
  }
  d.resize(static_cast<size_t>(n), u'\0');
  std::memcpy(buffer, d.data(), static_cast<size_t>(n) * sizeof(WCHAR));
  buffer[n - 1] = 0;
  return 1;
}

HRESULT SYS_RegReadStringBytes(HKEY key, const WCHAR* name, WCHAR* buffer, int bytes, const WCHAR* def) {
  // WCHAR is two bytes; an odd byte count rounds down.
  return SYS_RegReadString(key, name, buffer, bytes / 2, def);
}

HRESULT SYS_RegWriteString(HKEY key, const WCHAR* name, const WCHAR* text) {
  if (!text) return E_INVALIDARG;
  size_t len = plat::WLen(text);
  // The stored size includes the terminator.
  DWORD bytes = static_cast<DWORD>((len + 1) * sizeof(WCHAR));
  if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) != ERROR_SUCCESS)
    return E_FAIL;
  return 0;
}

HRESULT SYS_RegReadFloat(HKEY key, const WCHAR* name, float* out, float def) {
  if (!out) return E_INVALIDARG;
  // When the value is absent, the default's text is what gets parsed. The result is then 0, and
  // def comes back rounded to six decimals: 0.1234567 reads as 0.123457.
  std::u16string defText = FormatFloat(def);
  WCHAR text[kFloatText];
  SYS_RegReadString(key, name, text, kFloatText, defText.c_str());
  float v = 0;
  if (ParseFloat(text, &v)) {
    *out = v;
    return 0;
  }
  *out = def;
  return 1;
}

HRESULT SYS_RegWriteFloat(HKEY key, const WCHAR* name, float value) {
  WCHAR text[kFloatText];
  SYS_WcsCopy(text, FormatFloat(value).c_str(), kFloatText);
  return SYS_RegWriteString(key, name, text);
}

HRESULT SYS_RegReadDword(HKEY key, const WCHAR* name, DWORD* out, DWORD def) {
  if (!out) return E_INVALIDARG;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
    *out = value;
    return 0;
  }
  *out = def;
  return 1;
}

HRESULT SYS_RegWriteDword(HKEY key, const WCHAR* name, DWORD value) {
  if (RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
    return E_FAIL;
  return 0;
}

// ---- Conversions -----------------------------------------------------------------------------------

HRESULT SYS_AnsiToWide(WCHAR* dst, const char* src, int capacity) {
  if (!dst || capacity < 1) return E_INVALIDARG;
  if (!src) {
    dst[0] = 0;
    return E_INVALIDARG;
  }
  std::u16string w = plat::Utf8ToUtf16(src);
  size_t room = static_cast<size_t>(capacity) - 1;
  if (w.size() <= room) {
    std::copy(w.begin(), w.end(), dst);
    dst[w.size()] = 0;
    return 0;
  }
  size_t n = room;
  // A high surrogate in the last place would be cut off from its low half, so it is dropped as
  // well.
  if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;  // keep pairs whole
  std::copy_n(w.data(), n, dst);
  dst[n] = 0;
  return E_FAIL;
}

HRESULT SYS_WideToAnsi(char* dst, const WCHAR* src, int capacity) {
  if (!dst || capacity < 1) return E_INVALIDARG;
  if (!src) {
    dst[0] = 0;
    return E_INVALIDARG;
  }
  std::string s = plat::Utf16ToUtf8(src);
  size_t room = static_cast<size_t>(capacity) - 1;
  if (s.size() <= room) {
    std::memcpy(dst, s.data(), s.size());
    dst[s.size()] = 0;
    return 0;
  }
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // keep sequences whole
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
  return E_FAIL;
}

HRESULT SYS_WideToAnsiCch(char* dst, const WCHAR* src, int cch) {
  if (!dst || !src || cch < 1) return E_INVALIDARG;
  // For char, a count of characters and a count of bytes are the same number.
  return SYS_WideToAnsi(dst, src, cch);
}

HRESULT SYS_WideToAnsiCb(char* dst, const WCHAR* src, int cb) {
  if (!dst || !src || cb < 1) return E_INVALIDARG;
  return SYS_WideToAnsi(dst, src, cb);
}

HRESULT SYS_WcsCopy(WCHAR* dst, const WCHAR* src, int capacity) {
  if (!dst || !src || capacity < 1) return E_INVALIDARG;
  int i = 0;
  // A longer source is cut to capacity - 1 characters without an error, and the rest of dst is
  // zero-filled.
  for (; i < capacity && src[i]; ++i) dst[i] = src[i];
  for (; i < capacity; ++i) dst[i] = 0;
  dst[capacity - 1] = 0;
  return 0;
}

// ---- GUID text -------------------------------------------------------------------------------------

HRESULT SYS_GuidFromString(const WCHAR* text, GUID* out) {
  if (!out) return E_INVALIDARG;
  *out = GUID{};
  if (!text) return E_FAIL;
  // Hex digits per field: Data1, Data2, Data3, then the eight bytes of Data4.
  static const int widths[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
  // The literal that must come before each number.
  static const WCHAR before[11] = {u'{', u'-', u'-', u'-', 0, u'-', 0, 0, 0, 0, 0};
  uint32_t f[11];
  const WCHAR* p = text;
  for (int i = 0; i < 11; ++i) {
    if (before[i]) {
      if (*p != before[i]) return E_FAIL;
      ++p;
    }
    if (!ScanHex(p, widths[i], &f[i])) return E_FAIL;
  }
  GUID g;
  g.Data1 = f[0];
  g.Data2 = static_cast<uint16_t>(f[1]);
  g.Data3 = static_cast<uint16_t>(f[2]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(f[3 + i]);
  *out = g;
  return 0;
}

HRESULT SYS_GuidToString(const GUID& guid, WCHAR* out, int capacity) {
  if (!out || capacity < 1) return E_INVALIDARG;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" is 38 characters plus the terminator.
  if (capacity < 39) {
    out[0] = 0;
    return E_FAIL;
  }
  static const char* hex = "0123456789ABCDEF";
  WCHAR* p = out;
  auto put = [&](uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = static_cast<WCHAR>(hex[(v >> (4 * i)) & 15]);
  };
  *p++ = u'{';
  put(guid.Data1, 8);
  *p++ = u'-';
  put(guid.Data2, 4);
  *p++ = u'-';
  put(guid.Data3, 4);
  *p++ = u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  *p++ = u'-';
  // The last six bytes are written as one group of twelve digits.
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  *p++ = u'}';
  *p = 0;
  return 0;
}
