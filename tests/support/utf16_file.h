// UTF-16 text fixtures: the bytes of a text as a UTF-16 text file holds them.
#pragma once
#include <string>
#include <string_view>

namespace testsupport {

enum class Utf16Form { LE, LEWithMark, BEWithMark };

// The text (UTF-8) as UTF-16 bytes, with or without a byte-order mark; crlf writes every line feed
// as carriage return and line feed.
std::string Utf16Bytes(std::string_view utf8, Utf16Form form = Utf16Form::LE, bool crlf = false);

}  // namespace testsupport
