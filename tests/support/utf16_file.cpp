/*
 * Converts the text to UTF-16 code units first, then writes each unit as two bytes in the chosen
 * order.
 */
#include "support/utf16_file.h"

#include "platform/text.h"

namespace testsupport {

std::string Utf16Bytes(std::string_view utf8, Utf16Form form, bool crlf) {
  std::u16string text;
  for (char16_t c : plat::Utf8ToUtf16(utf8)) {
    // The carriage return is added before the mark and the byte split, so it gets the same byte
    // order as every other unit.
    if (crlf && c == u'\n') text.push_back(u'\r');
    text.push_back(c);
  }
  const bool be = form == Utf16Form::BEWithMark;
  std::string out;
  // Both marked forms put U+FEFF first. It comes out as FE FF when big-endian and FF FE when
  // little-endian.
  if (form != Utf16Form::LE) text.insert(text.begin(), char16_t(0xFEFF));
  for (char16_t c : text) {
    // Each unit splits into a low and a high byte, and big-endian writes the high byte first. For
    // example, U+00E9 gives 00 E9, against E9 00.
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out.push_back(be ? hi : lo);
    out.push_back(be ? lo : hi);
  }
  return out;
}

}  // namespace testsupport
