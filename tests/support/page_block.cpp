/*
 * Reads docs/<page> under the source tree line by line and returns the body of one fenced block,
 * fences left out; a page that cannot be opened, or has no match, gives an empty string.
 */
#include "support/page_block.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

std::string PageBlock(const std::string& page, const std::string& language, const std::string& opening) {
  std::ifstream in(std::filesystem::path(ENGINE_SOURCE_DIR) / "docs" / page);
  std::string line, block;
  bool inside = false, first = false, taken = false;
  while (std::getline(in, line)) {
    if (!inside) {
      if (line.rfind("```", 0) == 0) {
        inside = first = true;
        taken = false;
        block.clear();
        // A fence of another language still counts as inside, so its body is skipped up to its
        // closing fence, but with first cleared it can never be taken.
        if (line != "```" + language) first = false;  // another language's block: never taken
      }
      continue;
    }
    // A fence line ends the block: it is returned if taken, and otherwise scanning resumes for the
    // next opening fence.
    if (line.rfind("```", 0) == 0) {
      if (taken) return block;
      inside = false;
      continue;
    }
    // Only the block's first line decides; for example, opening "local" takes a block whose first
    // line is "local x = 1".
    if (first) taken = line.rfind(opening, 0) == 0;
    first = false;
    block += line + "\n";
  }
  return "";
}

std::string PageBlockUnder(const std::string& page, const std::string& language, const std::string& heading) {
  std::ifstream in(std::filesystem::path(ENGINE_SOURCE_DIR) / "docs" / page);
  std::string line, block;
  bool under = false, inside = false;
  while (std::getline(in, line)) {
    if (!under) {
      under = line == heading;
    } else if (!inside) {
      // Lines after the heading, other fences included, are skipped until one equals "```" +
      // language exactly.
      inside = line == "```" + language;
    } else if (line.rfind("```", 0) == 0) {
      return block;
    } else {
      block += line + "\n";
    }
  }
  return "";
}

}  // namespace testsupport
