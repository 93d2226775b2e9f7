// The base of the engine's line readers of UTF-16 text files: it drops comments and short lines and
// hands every remaining line to up to three handlers, which derived readers override.
//
// Lines are read into a buffer of SYS_PARSE_LINE_CHARS characters: a line keeps at most 511, line
// break included. The rest of a longer line is passed over (and logged with the line's number): it
// is never read as a line of its own.
//
// Comment rules, in this order, for each line read:
//  - a line holding "/*" but no "*/" starts a block comment: it and every following line up to and
//    including the one holding "*/" are dropped whole; a line holding both is cut at "*/" (the text
//    before it stays) and filtering goes on;
//  - a line whose first character is '#' is dropped;
//  - unless the line holds "//:", it is cut at its first "//";
//  - a line of 4 characters or fewer after that is dropped (a line break still there counts).
#pragma once
#include "platform/win32/win_types.h"

namespace plat {
class WTextFile;
}

// Characters of the line buffer of one parse (a line read holds at most one less).
constexpr int SYS_PARSE_LINE_CHARS = 512;

// The line reader state of one parse.
struct parse_file_s {
  BYTE fromFile;           // 1 while a file is being read
  plat::WTextFile* file;   // the open file
  const WCHAR* name;       // the file name as given to Parse
  WCHAR* buffer;           // the current line
  int capacity;            // SYS_PARSE_LINE_CHARS
  int linesRead;           // raw lines read so far (the file's line number), comment lines included
};

class SYS_CParse {
 public:
  virtual ~SYS_CParse() = default;

  // With bufferFlag set nothing is read and the result is true. Otherwise the file is opened as
  // UTF-16 text (false when it cannot be) and every kept line is offered to handler 1, then 2, then 3
  // until one consumes it; true at the end of the file, or when a read fails (logged with the number of
  // the last line read).
  virtual bool Parse(const WCHAR* name, int bufferFlag);
  // Line handlers: pf->buffer holds the line, `line` its number among the lines the reading loop
  // delivered (from 1; pf->linesRead counts the raw lines). True when the handler consumed the line.
  // A handler may read further lines with ReadLine.
  virtual bool ParseLine1(parse_file_s* pf, int line) { return ParseLineDefault(pf, line); }
  virtual bool ParseLine2(parse_file_s* pf, int line) { return ParseLineDefault(pf, line); }
  virtual bool ParseLine3(parse_file_s* pf, int line) { return ParseLineDefault(pf, line); }
  bool ParseLineDefault(parse_file_s*, int) { return false; }

  // The next line that the comment rules keep, into pf->buffer; false at the end of the file or on a
  // read error (the buffer then holds " ").
  bool ReadLine(parse_file_s* pf);
  // The comment filter: true when the line in pf->buffer is to be dropped (it may cut the line).
  bool SkipLine(parse_file_s* pf);
  // The next raw line inside a block comment; false at the end (the buffer then holds " ").
  bool ReadCommentLine(parse_file_s* pf);

 protected:
  // Set when a read met the end of the file (or failed); every parse starts with it clear.
  BYTE m_eof = 0;

 private:
  bool ReadRaw(parse_file_s* pf);
  // After a read that filled the buffer without reaching a line break: reads the rest of that line
  // and drops it (logged once with the line's number when it held more than its line break).
  void PassOverRest(parse_file_s* pf);
};
