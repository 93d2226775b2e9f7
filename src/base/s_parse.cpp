#include "base/s_parse.h"

#include <cstring>
#include <string_view>

#include "platform/wtextfile.h"

namespace {

size_t Len(const WCHAR* s) { return std::u16string_view(s).size(); }

// Position of the first occurrence of sub in s, or -1.
long Find(const WCHAR* s, std::u16string_view sub) {
  size_t p = std::u16string_view(s).find(sub);
  return p == std::u16string_view::npos ? -1 : static_cast<long>(p);
}

void SetBlank(parse_file_s* pf) {
  pf->buffer[0] = u' ';
  pf->buffer[1] = 0;
}

}  // namespace

bool SYS_CParse::ReadRaw(parse_file_s* pf) {
  // A read that brings nothing ends the parse: the end of the file and a read error alike. So the
  // last line is handed over once, with or without a line break after it.
  if (m_eof || !pf->file || !pf->file->ReadLine(pf->buffer, pf->capacity)) {
    m_eof = 1;
    SetBlank(pf);
    return false;
  }
  ++pf->linesRead;
  return true;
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
  file.Close();
  pf.fromFile = 0;
  return true;
}
