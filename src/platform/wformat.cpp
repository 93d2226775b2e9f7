/*
 * Expands printf-style UTF-16 formats with the Windows meanings of %s, %c and the length
 * modifiers. Format walks the format once, gathers each directive's flags, width, precision and
 * length into a Directive, and takes the matching argument. Numbers are rebuilt as a narrow printf
 * directive and their ASCII output widened, while characters and strings are padded in UTF-16 by
 * AppendPadded. WFormatStringV runs Format on a copy of the argument list, and the buffer variants
 * cut its result to fit.
 */
#include "platform/wformat.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace {

enum class Len { None, HH, H, L, LL, Big, Size, LongDouble };

// One parsed directive: flags holds the narrow printf flag text passed on to snprintf, left and
// zero are kept apart for UTF-16 padding, and width and prec are -1 when absent.
struct Directive {
  std::string flags;
  bool left = false;
  bool zero = false;
  int width = -1;
  int prec = -1;
  Len len = Len::None;
  bool wideFlag = false;  // 'l' or 'w' before s/c
};

// Numbers are formatted by the narrow printf and widened (their text is ASCII).
std::string NarrowDirective(const Directive& s, const char* lenMod, char conv) {
  // Example: flags "0", width 5, precision 2, length "ll" and conversion 'd' give "%05.2lld". The
  // length text comes from the caller, not the format: integers are widened to long long first, so
  // they always use "ll".
  std::string f = "%";
  f += s.flags;
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.prec >= 0) {
    f += '.';
    f += std::to_string(s.prec);
  }
  f += lenMod;
  f += conv;
  return f;
}

template <class T>
void AppendNumber(std::u16string& out, const std::string& fmt, T value) {
  // Most numbers fit the 128-byte buffer; when snprintf reports a longer result the number is
  // formatted again into a string sized from that count, and a negative result appends nothing.
  char small[128];
  int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
  if (n < 0) return;
  if (size_t(n) < sizeof small) {
    for (int i = 0; i < n; ++i) out.push_back(char16_t(static_cast<unsigned char>(small[i])));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt.c_str(), value);
  for (int i = 0; i < n; ++i) out.push_back(char16_t(static_cast<unsigned char>(big[size_t(i)])));
}

void AppendPadded(std::u16string& out, std::u16string_view text, const Directive& s) {
  size_t n = text.size();
  // Precision cuts the text to that many UTF-16 units before width pads the cut length. Example:
  // precision 1 on a surrogate pair keeps nothing, and width 3 then gives three pad characters.
  if (s.prec >= 0 && size_t(s.prec) < n) {
    n = size_t(s.prec);
    // Never leave half of a surrogate pair behind.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  size_t pad = (s.width > 0 && size_t(s.width) > n) ? size_t(s.width) - n : 0;
  // Zero padding only goes on the left; a left-aligned directive has had zero cleared, so it pads
  // with spaces on the right.
  if (!s.left) out.append(pad, s.zero ? u'0' : u' ');
  out.append(text.substr(0, n));
  if (s.left) out.append(pad, u' ');
}

void Format(std::u16string& out, const WCHAR* fmt, va_list ap) {
  if (!fmt) return;
  for (const WCHAR* p = fmt; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    const WCHAR* start = p;
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      continue;
    }
    Directive s;
    for (;; ++p) {
      if (*p == u'-') {
        s.left = true;
        s.flags += '-';
      } else if (*p == u'+') {
        s.flags += '+';
      } else if (*p == u' ') {
        s.flags += ' ';
      } else if (*p == u'#') {
        s.flags += '#';
      } else if (*p == u'0') {
        s.zero = true;
        s.flags += '0';
      } else {
        break;
      }
    }
    if (*p == u'*') {
      // A negative '*' width means left alignment with its magnitude, as printf treats it.
      s.width = va_arg(ap, int);
      if (s.width < 0) {
        s.left = true;
        s.flags += '-';
        s.width = -s.width;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') s.width = (s.width < 0 ? 0 : s.width * 10) + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      // A '.' with no digits is precision 0; a negative '*' precision counts as none.
      s.prec = 0;
      if (*p == u'*') {
        s.prec = va_arg(ap, int);
        if (s.prec < 0) s.prec = -1;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') s.prec = s.prec * 10 + (*p++ - u'0');
      }
    }
    if (s.left) s.zero = false;
    // Length modifiers. "l" keeps the Windows meaning: 32 bits (LONG, DWORD).
    if (*p == u'h') {
      ++p;
      s.len = Len::H;
      if (*p == u'h') {
        ++p;
        s.len = Len::HH;
      }
    } else if (*p == u'l') {
      ++p;
      s.len = Len::L;
      s.wideFlag = true;
      if (*p == u'l') {
        ++p;
        s.len = Len::LL;
      }
    } else if (*p == u'w') {
      ++p;
      s.wideFlag = true;
    } else if (*p == u'I') {
      // I64 reads 64 bits and I32 the plain int; an 'I' followed by anything else counts as a
      // size-typed length, and the character after it is taken as the conversion.
      if (p[1] == u'6' && p[2] == u'4') {
        p += 3;
        s.len = Len::Big;
      } else if (p[1] == u'3' && p[2] == u'2') {
        p += 3;
        s.len = Len::None;
      } else {
        ++p;
        s.len = Len::Size;
      }
    } else if (*p == u'z' || *p == u'j' || *p == u't') {
      ++p;
      s.len = Len::Size;
    } else if (*p == u'L') {
      ++p;
      s.len = Len::LongDouble;
    }
    const WCHAR conv = *p;
    switch (conv) {
      case u'd':
      case u'i': {
        long long v;
        // Size, I64 and ll read a long long; every other length reads an int, which h or hh then
        // narrow. Example: %hd of 70000 prints 4464.
        if (s.len == Len::LL || s.len == Len::Big || s.len == Len::Size) {
          v = va_arg(ap, long long);
        } else {
          v = va_arg(ap, int);
          if (s.len == Len::H) v = short(v);
          if (s.len == Len::HH) v = static_cast<signed char>(v);
        }
        AppendNumber(out, NarrowDirective(s, "ll", 'd'), v);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        unsigned long long v;
        if (s.len == Len::LL || s.len == Len::Big || s.len == Len::Size) {
          v = va_arg(ap, unsigned long long);
        } else {
          v = va_arg(ap, unsigned int);
          if (s.len == Len::H) v = static_cast<unsigned short>(v);
          if (s.len == Len::HH) v = static_cast<unsigned char>(v);
        }
        AppendNumber(out, NarrowDirective(s, "ll", char(conv)), v);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (s.len == Len::LongDouble) {
          AppendNumber(out, NarrowDirective(s, "L", char(conv)), va_arg(ap, long double));
        } else {
          AppendNumber(out, NarrowDirective(s, "", char(conv)), va_arg(ap, double));
        }
        break;
      case u'p': {
        // %p keeps only the width: flags and precision are dropped before the narrow directive is
        // built.
        Directive ps = s;
        ps.flags.clear();
        ps.prec = -1;
        AppendNumber(out, NarrowDirective(ps, "", 'p'), va_arg(ap, void*));
        break;
      }
      case u'c':
      case u'C': {
        // In a wide format %c is a UTF-16 character and %C a narrow one; h and l/w force either.
        bool wide = (conv == u'c');
        if (s.len == Len::H) wide = false;
        if (s.wideFlag) wide = true;
        // The character arrives promoted to int; a narrow one is taken as one byte and converted,
        // and precision never applies to a character.
        int v = va_arg(ap, int);
        std::u16string ch;
        if (wide) {
          ch.push_back(char16_t(v));
        } else {
          char b = char(v);
          ch = plat::Utf8ToUtf16(std::string_view(&b, 1));
        }
        Directive cs = s;
        cs.prec = -1;
        AppendPadded(out, ch, cs);
        break;
      }
      case u's':
      case u'S': {
        // In a wide format %s is a UTF-16 string and %S a narrow one; h and l/w force either.
        bool wide = (conv == u's');
        if (s.len == Len::H) wide = false;
        if (s.wideFlag) wide = true;
        if (wide) {
          const WCHAR* w = va_arg(ap, const WCHAR*);
          if (!w) {
            AppendPadded(out, u"(null)", s);
          } else if (s.prec >= 0) {
            // With a precision the scan stops after that many units even when no terminator has
            // been met.
            size_t n = 0;
            while (n < size_t(s.prec) && w[n]) ++n;
            AppendPadded(out, std::u16string_view(w, n), s);
          } else {
            AppendPadded(out, std::u16string_view(w, plat::WLen(w)), s);
          }
        } else {
          const char* a = va_arg(ap, const char*);
          if (!a) {
            AppendPadded(out, u"(null)", s);
          } else {
            // A narrow string is converted whole, and precision then cuts the result counted in
            // UTF-16 units.
            AppendPadded(out, plat::Utf8ToUtf16(a), s);
          }
        }
        break;
      }
      case u'n':
        (void)va_arg(ap, void*);  // never written through: a format must not store anything
        break;
      default:
        // Unknown conversion: copy the directive as it stands.
        for (const WCHAR* q = start; q <= p && *q; ++q) out.push_back(*q);
        if (!*p) return;
        break;
    }
    if (!*p) return;
  }
}

}  // namespace

std::u16string WFormatStringV(const WCHAR* fmt, va_list ap) {
  std::u16string out;
  va_list copy;
  // Format consumes the copy, so the caller's va_list is left where it was.
  va_copy(copy, ap);
  Format(out, fmt, copy);
  va_end(copy);
  return out;
}

std::u16string WFormatString(const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string out = WFormatStringV(fmt, ap);
  va_end(ap);
  return out;
}

int WFormatV(WCHAR* buf, size_t count, const WCHAR* fmt, va_list ap) {
  std::u16string out = WFormatStringV(fmt, ap);
  // With no buffer or a zero count nothing is written: the answer is 0 for an empty result and -1
  // otherwise.
  if (!buf || count == 0) return out.empty() ? 0 : -1;
  if (out.size() < count) {
    out.copy(buf, out.size());
    buf[out.size()] = 0;
    return int(out.size());
  }
  // Example: count 4 and output "abcd" store "abc" and its terminator and answer -1.
  out.copy(buf, count - 1);
  buf[count - 1] = 0;
  return -1;
}

int WFormat(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = WFormatV(buf, count, fmt, ap);
  va_end(ap);
  return r;
}
