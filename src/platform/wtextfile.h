// Reading UTF-16 text files the way the run-time library's UTF-16 text mode does ("r,ccs=UNICODE"
// with fgetws line reads), which Linux's C library does not have.
//
//  - The encoding comes from the byte-order mark: "FF FE" UTF-16LE, "EF BB BF" UTF-8 (decoded into
//    UTF-16), "FE FF" UTF-16BE; the mark is skipped. A file without a mark is UTF-16LE.
//  - Text mode: a carriage return directly followed by a line feed reads as one line feed; a lone
//    carriage return stays.
//  - A trailing odd byte of a UTF-16 file is dropped; a malformed UTF-8 sequence reads as U+FFFD.
//  - Names are engine paths, opened through the platform path layer (case looked up, "\" accepted).
#pragma once
#include <cstdio>

#include "platform/win32/win_types.h"

namespace plat {

class WTextFile {
 public:
  enum class Encoding { Utf16LE, Utf16BE, Utf8 };

  WTextFile() = default;
  ~WTextFile() { Close(); }
  WTextFile(const WTextFile&) = delete;
  WTextFile& operator=(const WTextFile&) = delete;

  // Opens a file for reading and reads its byte-order mark; false when it cannot be opened (a
  // directory cannot). A file that was open is closed first.
  bool Open(const WCHAR* path);
  bool IsOpen() const { return m_file != nullptr; }
  void Close();

  // fgetws: stores characters until count - 1 are stored, a line feed has been stored, or the
  // file ends, then a terminator. False, with buf untouched, when nothing was read because the
  // file is at its end or a read failed (also for a count below 2 or a closed file).
  bool ReadLine(WCHAR* buf, int count);

  // feof and ferror: a read met the end of the file; a read failed.
  bool Eof() const { return m_eof; }
  bool Error() const { return m_error; }
  Encoding GetEncoding() const { return m_encoding; }

 private:
  int NextByte();  // -1 at the end or on a read error
  int PeekByte();
  int DecodeUnit();     // next UTF-16 unit of the file, -1 at the end
  int TranslatedUnit();  // the same with CR LF folded into LF

  FILE* m_file = nullptr;
  Encoding m_encoding = Encoding::Utf16LE;
  unsigned char m_buf[4096] = {};
  size_t m_pos = 0;
  size_t m_len = 0;
  int m_lowSurrogate = -1;  // second half of a UTF-8 character above U+FFFF
  int m_peeked = -1;        // a unit read after a carriage return that was not a line feed
  bool m_eof = false;
  bool m_error = false;
};

}  // namespace plat
