// The fenced blocks of the reference's pages, for the tests that run a page's example as written.
#pragma once
#include <string>

namespace testsupport {

// The block fenced as ```<language> on docs/<page> whose first line begins with `opening`, without
// its fences; empty when the page has none.
std::string PageBlock(const std::string& page, const std::string& language, const std::string& opening);
// The first block fenced as ```<language> after the line `heading` (exactly) of docs/<page>, without
// its fences; empty when there is none.
std::string PageBlockUnder(const std::string& page, const std::string& language, const std::string& heading);

}  // namespace testsupport
