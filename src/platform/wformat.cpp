#include "wformat.h"

int WFormatV(WCHAR* buf, size_t count, const WCHAR* fmt, va_list ap) {
  if (count) buf[0] = 0;
  return 0;
}
int WFormat(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = WFormatV(buf, count, fmt, ap);
  va_end(ap);
  return r;
}
std::u16string WFormatStringV(const WCHAR* fmt, va_list ap) { return std::u16string(); }
std::u16string WFormatString(const WCHAR* fmt, ...) { return std::u16string(); }
