/*
 * Keeps the process's one video back-end choice and the hook from a window handle to its native
 * window. The first Current call picks the mode from the environment unless SetMode already fixed
 * it, and that choice then holds until SetMode replaces it. The lookup is stored atomically and
 * reads null until one is installed.
 */
#include "platform/video.h"

#include <atomic>
#include <cstdlib>
#include <strings.h>

namespace plat::video {
namespace {

Mode FromEnvironment() {
  Mode mode;
  // An ENGINE_VIDEO naming a known mode wins; an unknown value is ignored and the display test
  // decides.
  if (ParseMode(std::getenv("ENGINE_VIDEO"), &mode)) return mode;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return Mode::Window;
  return Mode::Null;
}

bool g_chosen = false;
Mode g_mode = Mode::Null;
std::atomic<NativeWindowLookup> g_lookup{nullptr};

}  // namespace

bool ParseMode(const char* text, Mode* mode) {
  if (!text) return false;
  if (strcasecmp(text, "null") == 0) *mode = Mode::Null;
  else if (strcasecmp(text, "window") == 0) *mode = Mode::Window;
  else if (strcasecmp(text, "offscreen") == 0) *mode = Mode::Offscreen;
  else return false;
  return true;
}

Mode Current() {
  if (!g_chosen) {
    g_mode = FromEnvironment();
    g_chosen = true;
  }
  return g_mode;
}

void SetMode(Mode mode) {
  g_mode = mode;
  g_chosen = true;
}

void SetNativeWindowLookup(NativeWindowLookup lookup) { g_lookup.store(lookup); }

void* NativeWindow(HWND hwnd) {
  NativeWindowLookup lookup = g_lookup.load();
  return lookup ? lookup(hwnd) : nullptr;
}

}  // namespace plat::video
