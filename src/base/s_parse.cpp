#include "base/s_parse.h"

#include <cstring>
#include <string_view>

#include "base/dbg_console.h"
#include "platform/wtextfile.h"

namespace {

size_t Len(const WCHAR* s) { return std::u16string_view(s).size(); }

// Position of the first occurrence of sub in s, or -1.
long Find(const WCHAR* s, std::u16string_view sub) {
  size_t p = std::u16string_view(s).find(sub);
  return p == std::u16string_view::npos ? -1 : static_cast<long>(p);
}

// Whether a read filled a buffer of `capacity` characters without reaching a line break. The reader
// ends what it stored with a terminator, so a read whose terminator took the last place filled it;
// the caller puts a non-zero mark there before reading (a zero character of the file cannot fool
// it, as a length taken from the text could be).
bool Filled(const WCHAR* buffer, int capacity) {
  return buffer[capacity - 1] == 0 && buffer[capacity - 2] != u'\n';
}

void SetBlank(parse_file_s* pf) {
  pf->buffer[0] = u' ';
  pf->buffer[1] = 0;
}

}  // namespace

bool SYS_CParse::ReadRaw(parse_file_s* pf) {
  // A read that brings nothing ends the parse: the end of the file and a read error alike. So the
  // last line is handed over once, with or without a line break after it.
  if (pf->capacity < 2) {
    m_eof = 1;
    return false;
  }
  pf->buffer[pf->capacity - 1] = 1;
  if (m_eof || !pf->file || !pf->file->ReadLine(pf->buffer, pf->capacity)) {
    m_eof = 1;
    SetBlank(pf);
    return false;
  }
  ++pf->linesRead;
  PassOverRest(pf);
  return true;
}

void SYS_CParse::PassOverRest(parse_file_s* pf) {
  // A line the buffer cannot hold keeps its first part; the rest is read and dropped up to the line
  // break, so that a text can never be read as a line of its own (a key of a language file).
  if (!Filled(pf->buffer, pf->capacity)) return;
  WCHAR rest[SYS_PARSE_LINE_CHARS];
  bool dropped = false;
  for (;;) {
    rest[SYS_PARSE_LINE_CHARS - 1] = 1;
    if (!pf->file->ReadLine(rest, SYS_PARSE_LINE_CHARS)) break;
    // A read stops at the first line break: one that begins with it held nothing more.
    if (rest[0] != u'\n') dropped = true;
    if (!Filled(rest, SYS_PARSE_LINE_CHARS)) break;
  }
  // A line of exactly the buffer's length loses only its line break: nothing to report.
  if (dropped) {
    S_ConsolePrintfE(u"%s line %d: longer than %d characters; the rest of the line is passed over\n",
                     pf->name ? pf->name : u"", pf->linesRead, pf->capacity - 1);
  }
}

bool SYS_CParse::ReadCommentLine(parse_file_s* pf) { return ReadRaw(pf); }

bool SYS_CParse::SkipLine(parse_file_s* pf) {
  WCHAR* b = pf->buffer;
  if (Find(b, u"/*") >= 0) {
    long end = Find(b, u"*/");
    if (end < 0) {
      while (ReadCommentLine(pf)) {
        if (Find(pf->buffer, u"*/") >= 0) break;
      }
      return true;
    }
    b[end] = 0;
  }
  if (b[0] == u'#') return true;
  if (Find(b, u"//:") < 0) {
    long cut = Find(b, u"//");
    if (cut >= 0) b[cut] = 0;
  }
  return Len(b) <= 4;
}

bool SYS_CParse::ReadLine(parse_file_s* pf) {
  for (;;) {
    if (!ReadRaw(pf)) return false;
    if (!SkipLine(pf)) return true;
  }
}

bool SYS_CParse::Parse(const WCHAR* name, int bufferFlag) {
  if (bufferFlag) return true;
  plat::WTextFile file;  // closed on every way out, also when a handler's script call unwinds
  if (!file.Open(name)) return false;
  WCHAR buffer[SYS_PARSE_LINE_CHARS] = {};
  parse_file_s pf{1, &file, name, buffer, SYS_PARSE_LINE_CHARS, 0};
  m_eof = 0;
  // Handlers get the number of the line this loop delivers (1, 2, 3 ...): comment lines, short lines
  // and the lines a handler reads on its own are not counted.
  int line = 0;
  while (ReadLine(&pf)) {
    ++line;
    if (!ParseLine1(&pf, line) && !ParseLine2(&pf, line)) ParseLine3(&pf, line);
  }
  if (file.Error()) {
    S_ConsolePrintfE(u"%s: a read failed after line %d; the rest of the file is not read\n", name, pf.linesRead);
  }
  file.Close();
  pf.fromFile = 0;
  return true;
}
