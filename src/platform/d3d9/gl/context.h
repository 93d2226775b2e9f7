// An OpenGL context of the compatibility profile: off screen through EGL with Mesa (no display
// needed), or on the engine's SDL window. Every GL call of the back end runs with its device's
// context current.
#pragma once
#include <memory>
#include <string>

#include "platform/win32/win_types.h"

namespace plat::d3d::gl {

class Context {
 public:
  // Window mode draws on the SDL window behind `window` (falling back to off screen, logged
  // once, when there is none); off-screen mode needs no window. nullptr when OpenGL cannot
  // be had here (logged once).
  static std::shared_ptr<Context> Create(HWND window);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void MakeCurrent();
  bool onWindow() const { return sdlWindow_ != nullptr; }
  // Window only: the drawable's size and the swap.
  void DrawableSize(int* width, int* height) const;
  void Swap();
  void SetSwapInterval(int interval);

 private:
  Context() = default;
  void* eglContext_ = nullptr;
  void* sdlWindow_ = nullptr;
  void* sdlContext_ = nullptr;
};

// One line to stderr the first time `message` is seen in this process.
void LogOnce(const std::string& message);

}  // namespace plat::d3d::gl
