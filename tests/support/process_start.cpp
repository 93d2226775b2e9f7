// Linked into every test program: tests run headless whatever display the machine has (no window
// opens, the device draws nothing). A test that wants a window or pictures says so itself
// (plat::video::SetMode, or ENGINE_VIDEO in the environment of an engine it starts). Text is drawn
// with the faces fonts.conf names, and a map lookup the cross-check contradicts fails the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/T_mapindex.h"
#include "support/process_reset.h"

namespace {

const bool kHeadless = [] {
  setenv("ENGINE_VIDEO", "null", 1);
  return true;
}();

// Text is drawn with the faces tests/support/fonts.conf names (files the project installs), whatever
// fonts the machine has besides; the engines the tests start inherit it.
const bool kFonts = [] {
  setenv("FONTCONFIG_FILE", ENGINE_SOURCE_DIR "/tests/support/fonts.conf", 1);
  return true;
}();

// A test run in one process with the others (the program run whole) sees what it would see alone.
class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { testsupport::ResetProcessState(); }
};

const bool kResetInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
  return true;
}();

// A map lookup whose answer a scan contradicts (the sanitizer build checks every one) fails the
// test that made it.
void FailOnMapMismatch(const char* member, int answer, int scan) {
  ADD_FAILURE() << member << ": the lookup answered " << answer << ", the scan " << scan;
}

const bool kMapCheckInstalled = [] {
  tc_map::SetMismatchReport(&FailOnMapMismatch);
  return true;
}();

}  // namespace

