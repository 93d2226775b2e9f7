// Language files: UTF-16 text files with sections. Section SYSTEM names the language and the GUI
// fonts, INTERNAL fills the engine's message table, APP hands every key and text to the script
// function uc_LangSet.
//
//   SECTION_START SYSTEM
//     lang_name "English"
//     lang_ext "en"
//     font 0 16 400 0 "Arial"        (entry, three numbers, face)
//   SECTION_END
//   SECTION_START INTERNAL
//     0 "text of message-table entry 0"
//   SECTION_END
//   SECTION_START APP
//     KEY_WORD "text handed to uc_LangSet"
//   SECTION_END
//
// A quoted text runs from the first to the last double quote of its line.
#pragma once
#include <cstdint>

#include "base/s_parse.h"
#include "platform/win32/win_types.h"

constexpr int LANG_NAME_CHARS = 32;       // 64 bytes: at most 31 characters
constexpr int LANG_EXT_CHARS = 16;        // 32 bytes: at most 15 characters
constexpr int LANG_FONT_COUNT = 16;
constexpr int LANG_FONT_FACE_CHARS = 256;
constexpr int LANG_FONT_FACE_MAX = 127;   // characters a file may give a face name
constexpr int LANG_KEY_MAX = 255;         // characters of an APP key
// Characters of an APP text as the scripts receive it; a text is also bounded by its line (at most
// 511 characters, key and quotes included), which is the limit a file meets.
constexpr int LANG_APP_TEXT_MAX = 2047;

struct lang_font_s {
  WCHAR face[LANG_FONT_FACE_CHARS];
  int32_t value[3];
};

// The section reader over the base's line reading: its second handler reads a whole section per
// call (or skips to the next "SECTION_START").
class S_cParseLang : public SYS_CParse {
 public:
  bool ParseLine2(parse_file_s* pf, int line) override;
  // Sections the last parse found ("SECTION_START" lines, of any type).
  int Sections() const { return m_sections; }

 private:
  void SystemLine(const WCHAR* text, int line);
  void InternalLine(const WCHAR* text, int line);
  void AppLine(const WCHAR* text, int line);
  int m_sections = 0;
};

// Loads a language file: the name is resolved through the search list and only a file on disk is
// read (an archive entry is not); APP keys go to the script's uc_LangSet through the resources'
// calls into scripts (res_scriptCalls.h). Texts the file does not set keep their values. Always 1: a file that is not found, lies only in an archive, cannot be opened
// or holds no section is logged, and every text stays as it was.
int LANG_SetLang(const WCHAR* fileName);
// The language name and extension ("" until a file sets them).
const WCHAR* LANG_GetName();
// Test programs that run many tests in one process: no name, extension or font entry set.
void LANG_ClearForTests();
const WCHAR* LANG_GetExt();
// Font-table entry index (0-15; an entry no file set has an empty face and zeros); null outside.
const lang_font_s* LANG_GetFont(int index);
