#include "platform/wtextfile.h"

#include <sys/stat.h>

#include <string>

#include "platform/win32/fs.h"

namespace plat {

bool WTextFile::Open(const WCHAR* path) {
  Close();
  if (!path) return false;
  std::string host = HostPath(path);
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  m_file = f;
  m_pos = m_len = 0;
  m_lowSurrogate = m_peeked = -1;
  m_eof = m_error = false;
  m_encoding = Encoding::Utf16LE;

  // The mark decides the encoding. A regular file fills the first buffer in full, so a mark is
  // always read whole; reading it may already meet the end or an error, which the first line read
  // then reports.
  PeekByte();
  auto at = [this](size_t i) { return m_pos + i < m_len ? int(m_buf[m_pos + i]) : -1; };
  if (at(0) == 0xFF && at(1) == 0xFE) {
    m_pos += 2;
  } else if (at(0) == 0xFE && at(1) == 0xFF) {
    m_pos += 2;
    m_encoding = Encoding::Utf16BE;
  } else if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    m_pos += 3;
    m_encoding = Encoding::Utf8;
  }
  return true;
}

void WTextFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

int WTextFile::PeekByte() {
  if (m_pos < m_len) return m_buf[m_pos];
  if (!m_file || m_eof || m_error) return -1;
  m_pos = m_len = 0;
  size_t n = std::fread(m_buf, 1, sizeof m_buf, m_file);
  m_len = n;
  if (n == 0) {
    if (std::ferror(m_file)) {
      m_error = true;
    } else {
      m_eof = true;
    }
    return -1;
  }
  return m_buf[m_pos];
}

int WTextFile::NextByte() {
  int b = PeekByte();
  if (b >= 0) ++m_pos;
  return b;
}

int WTextFile::DecodeUnit() {
  if (m_lowSurrogate >= 0) {
    int u = m_lowSurrogate;
    m_lowSurrogate = -1;
    return u;
  }
  if (m_encoding != Encoding::Utf8) {
    int a = NextByte();
    if (a < 0) return -1;
    int b = NextByte();
    if (b < 0) return -1;  // a trailing odd byte is dropped
    return m_encoding == Encoding::Utf16LE ? (a | (b << 8)) : ((a << 8) | b);
  }
  int b = NextByte();
  if (b < 0) return -1;
  if (b < 0x80) return b;
  int extra;
  unsigned cp;
  if ((b & 0xE0) == 0xC0) {
    extra = 1;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    cp = b & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    int c = PeekByte();
    if (c < 0 || (c & 0xC0) != 0x80) return 0xFFFD;  // the byte that broke the sequence is read next
    NextByte();
    cp = (cp << 6) | static_cast<unsigned>(c & 0x3F);
  }
  static const unsigned kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    m_lowSurrogate = static_cast<int>(0xDC00 + (cp & 0x3FF));
    return static_cast<int>(0xD800 + (cp >> 10));
  }
  return static_cast<int>(cp);
}

int WTextFile::TranslatedUnit() {
  int u;
  if (m_peeked >= 0) {
    u = m_peeked;
    m_peeked = -1;
  } else {
    u = DecodeUnit();
  }
  if (u != u'\r') return u;
  int next = DecodeUnit();
  if (next == u'\n') return u'\n';
  m_peeked = next;  // -1 at the end: nothing kept
  return u;
}

bool WTextFile::ReadLine(WCHAR* buf, int count) {
  if (!m_file || !buf || count < 2) return false;
  int n = 0;
  while (n < count - 1) {
    int u = TranslatedUnit();
    if (u < 0) break;
    buf[n++] = static_cast<WCHAR>(u);
    if (u == u'\n') break;
  }
  // fgetws: an error fails the read even when characters came before it.
  if (n == 0 || m_error) return false;
  buf[n] = 0;
  return true;
}

}  // namespace plat
