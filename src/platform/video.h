// Which back end turns the window and the Direct3D device into something a person sees.
//   null       nothing is shown: state is kept and checked only (the test suite's default)
//   window     an SDL window with an OpenGL context
//   offscreen  OpenGL without a window (Mesa's software renderer), so pictures can be read back
// ENGINE_VIDEO chooses; without it, `window` when a display is there (DISPLAY or WAYLAND_DISPLAY),
// else `null`.
#pragma once
#include "platform/win32/win_types.h"

namespace plat::video {

enum class Mode { Null, Window, Offscreen };

Mode Current();
// Tests choose a back end before any window or device exists.
void SetMode(Mode mode);
// Parses "null", "window" or "offscreen" (any case); false for anything else.
bool ParseMode(const char* text, Mode* mode);

// The native window behind a window handle while the window back end runs (an SDL_Window*), none
// otherwise. The window back end installs the lookup; the OpenGL back end reads it to make its
// context, so neither depends on the other's headers. The window back end makes every top-level
// window of ours an SDL window with SDL_WINDOW_OPENGL and a visual of 8-bit red, green and blue,
// 24-bit depth and 8-bit stencil, double-buffered; context attributes (version, profile) are the
// OpenGL back end's to set before it makes its context. Only `window` makes SDL windows; when SDL
// cannot open a display the mode falls back to `null`.
using NativeWindowLookup = void* (*)(HWND hwnd);
void SetNativeWindowLookup(NativeWindowLookup lookup);
void* NativeWindow(HWND hwnd);

}  // namespace plat::video
