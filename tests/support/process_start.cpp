// Linked into every test program: tests run headless whatever display the machine has (no window
// opens, the device draws nothing). A test that wants a window or pictures says so itself
// (plat::video::SetMode, or ENGINE_VIDEO in the environment of an engine it starts).
#include <cstdlib>

namespace {

const bool kHeadless = [] {
  setenv("ENGINE_VIDEO", "null", 1);
  return true;
}();

}  // namespace

// The D-Bus library SDL's video talks through keeps one buffer it never frees; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
