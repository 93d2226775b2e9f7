#include "app/resources/lang.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "base/T_string.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "base/message_table.h"
#include "app/resources/res_scriptCalls.h"

namespace {

WCHAR g_langName[LANG_NAME_CHARS];
WCHAR g_langExt[LANG_EXT_CHARS];
lang_font_s g_langFonts[LANG_FONT_COUNT];

enum class Section { None, System, Internal, App, Other };

bool Contains(const WCHAR* s, std::u16string_view sub) {
  return std::u16string_view(s).find(sub) != std::u16string_view::npos;
}

bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

const WCHAR* SkipSpace(const WCHAR* p) {
  while (*p && IsSpace(*p)) ++p;
  return p;
}

// " %d": blanks, an optional sign and at least one digit; the value saturates at the int range.
bool ScanInt(const WCHAR*& p, int* out) {
  const WCHAR* q = SkipSpace(p);
  bool negative = false;
  if (*q == u'+' || *q == u'-') {
    negative = *q == u'-';
    ++q;
  }
  if (*q < u'0' || *q > u'9') return false;
  long long v = 0;
  while (*q >= u'0' && *q <= u'9') {
    if (v <= INT_MAX) v = v * 10 + (*q - u'0');
    ++q;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *out = static_cast<int>(v);
  p = q;
  return true;
}

// " %255s": blanks, then a word of up to `max` characters that are not blanks.
bool ScanWord(const WCHAR*& p, std::u16string* out, size_t max) {
  const WCHAR* q = SkipSpace(p);
  if (!*q) return false;
  out->clear();
  while (*q && !IsSpace(*q) && out->size() < max) out->push_back(*q++);
  p = q;
  return true;
}

// The text between the first and the last double quote; false when there are fewer than two.
bool Quoted(const WCHAR* line, std::u16string_view* out) {
  std::u16string_view s(line);
  size_t first = s.find(u'"');
  size_t last = s.rfind(u'"');
  if (first == std::u16string_view::npos || first == last) return false;
  *out = s.substr(first + 1, last - first - 1);
  return true;
}

// Copies a text into a fixed buffer; a text that does not fit is stored as the empty text.
void StoreBounded(WCHAR* dst, size_t maxChars, std::u16string_view text) {
  if (text.size() > maxChars) text = {};
  if (!text.empty()) std::memcpy(dst, text.data(), text.size() * sizeof(WCHAR));
  dst[text.size()] = 0;
}

}  // namespace

void S_cParseLang::SystemLine(const WCHAR* text, int line) {
  std::u16string_view quoted;
  bool isName = Contains(text, u"lang_name");
  if (isName || Contains(text, u"lang_ext")) {
    if (!Quoted(text, &quoted)) {
      S_ConsolePrintfE("Error reading lang name at line%d\n", line);
      return;
    }
    if (isName) {
      StoreBounded(g_langName, LANG_NAME_CHARS - 1, quoted);
    } else {
      StoreBounded(g_langExt, LANG_EXT_CHARS - 1, quoted);
    }
    return;
  }
  if (!Contains(text, u"font")) return;
  // " font %d %d %d %d"
  const WCHAR* p = SkipSpace(text);
  int numbers[4] = {};
  int got = 0;
  if (std::u16string_view(p).substr(0, 4) == u"font") {
    p += 4;
    while (got < 4 && ScanInt(p, &numbers[got])) ++got;
  }
  if (got < 4) {
    S_ConsolePrintfE("Error reading font at line%d\n", line);
    return;
  }
  if (!Quoted(text, &quoted)) {
    S_ConsolePrintfE("Error reading font name at line%d\n", line);
    return;
  }
  int index = numbers[0];
  if (index < 0 || index >= LANG_FONT_COUNT) return;
  lang_font_s& font = g_langFonts[index];
  StoreBounded(font.face, LANG_FONT_FACE_MAX, quoted);
  for (int i = 0; i < 3; ++i) font.value[i] = numbers[i + 1];
}

void S_cParseLang::InternalLine(const WCHAR* text, int line) {
  std::u16string_view quoted;
  const WCHAR* p = text;
  int index = 0;
  if (ScanInt(p, &index)) {
    if (!Quoted(text, &quoted)) {
      S_ConsolePrintfE(u"Error reading value from key%d line%d\n", index, line);
      return;
    }
    std::u16string value(quoted);
    GetMessageTable().Set(index, value.c_str());  // indexes the table does not take are refused silently
    return;
  }
  std::u16string key;
  if (ScanWord(p, &key, LANG_KEY_MAX) && !Quoted(text, &quoted)) {
    S_ConsolePrintfE(u"Error reading value from key%s line%d\n", key.c_str(), line);
  }
}

void S_cParseLang::AppLine(const WCHAR* text, int line) {
  const WCHAR* p = text;
  std::u16string key;
  if (!ScanWord(p, &key, LANG_KEY_MAX)) return;
  std::u16string_view quoted;
  if (!Quoted(text, &quoted)) {
    S_ConsolePrintfE(u"Error reading value from key%s line%d\n", key.c_str(), line);
    return;
  }
  if (quoted.size() > static_cast<size_t>(LANG_APP_TEXT_MAX)) quoted = quoted.substr(0, LANG_APP_TEXT_MAX);
  if (!RES_ScriptCallLangSet(key.c_str(), quoted.data(), quoted.size(), line)) {
    S_ConsolePrintfE(u"Key%s not found in script [line%d]\n", key.c_str(), line);
  }
}

bool S_cParseLang::ParseLine2(parse_file_s* pf, int line) {
  while (!Contains(pf->buffer, u"SECTION_START")) {
    if (!ReadLine(pf)) return true;
  }
  ++m_sections;
  Section section = Section::Other;
  if (Contains(pf->buffer, u"SYSTEM")) {
    section = Section::System;
  } else if (Contains(pf->buffer, u"INTERNAL")) {
    section = Section::Internal;
  } else if (Contains(pf->buffer, u"APP")) {
    section = Section::App;
  }
  // Lines of a section of another type are passed over by the next calls, which look for the next
  // "SECTION_START".
  if (section == Section::Other) return true;
  while (ReadLine(pf)) {
    if (Contains(pf->buffer, u"SECTION_END")) break;
    switch (section) {
      case Section::System:
        SystemLine(pf->buffer, pf->linesRead);
        break;
      case Section::Internal:
        InternalLine(pf->buffer, pf->linesRead);
        break;
      case Section::App:
        AppLine(pf->buffer, pf->linesRead);
        break;
      default:
        break;
    }
  }
  return true;
}

int LANG_SetLang(const WCHAR* fileName) {
  if (!fileName) return 1;
  const WCHAR* path = nullptr;
  CMultiFile* archive = nullptr;
  const int where = FileSearch().Resolve(fileName, &path, &archive, nullptr);
  if (where == 0) {
    S_ConsolePrintfE(u"language file %s not found; the texts stay as they were\n", fileName);
    return 1;
  }
  if (where != 1 || !path) {
    S_ConsolePrintfE(u"language file %s lies in an archive, and language files are read from disk only; "
                     u"the texts stay as they were\n", fileName);
    return 1;
  }
  // The resolved path lives in a buffer the next lookup overwrites; a script called from the parse
  // may look files up.
  std::u16string copy(path);
  S_cParseLang parser;
  if (!parser.Parse(copy.c_str(), 0)) {
    S_ConsolePrintfE(u"language file %s cannot be opened; the texts stay as they were\n", copy.c_str());
  } else if (parser.Sections() == 0) {
    // What a file in another encoding gives: its text read as UTF-16LE holds no section line.
    S_ConsolePrintfE(u"language file %s holds no SECTION_START line (language files are UTF-16LE text); "
                     u"the texts stay as they were\n", copy.c_str());
  }
  return 1;
}

const WCHAR* LANG_GetName() { return g_langName; }

void LANG_ClearForTests() {
  g_langName[0] = 0;
  g_langExt[0] = 0;
  for (lang_font_s& font : g_langFonts) font = lang_font_s{};
}
const WCHAR* LANG_GetExt() { return g_langExt; }

const lang_font_s* LANG_GetFont(int index) {
  if (index < 0 || index >= LANG_FONT_COUNT) return nullptr;
  return &g_langFonts[index];
}
