/*
 * Creates the OpenGL context a device draws with. In window mode it first tries the engine's SDL
 * window; otherwise, or when that fails, it tries an off-screen context through a single EGL
 * display shared by the whole process. g_current records which Context was last made current, so
 * MakeCurrent skips switches that are not needed and the destructor can clear it. Failures are
 * reported once each through LogOnce, and Create then returns nullptr.
 */
#include "platform/d3d9/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/video.h"

namespace plat::d3d::gl {
namespace {

// The Context last made current by Create or MakeCurrent, or null. It is not refcounted; ~Context
// clears it when that context goes away.
Context* g_current = nullptr;

// One EGL display for the process, on Mesa's surfaceless platform (no display server), else
// the default display.
EGLDisplay Display() {
  // The static is set up once, on the first call. A failed eglInitialize is cached as
  // EGL_NO_DISPLAY, so later calls never retry.
  static EGLDisplay display = [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The extension entry point is looked up at run time. When it is missing or gives no display,
    // the default display is tried next.
    if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && !eglInitialize(d, nullptr, nullptr)) d = EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

}  // namespace

void LogOnce(const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string>* seen = new std::set<std::string>;  // never destroyed: logged at exit too
  // The mutex guards the shared set, so when threads race with the same text, only the one whose
  // insert succeeds prints.
  std::lock_guard<std::mutex> lock(mutex);
  if (seen->insert(message).second) std::fprintf(stderr, "[gl] %s\n", message.c_str());
}

std::shared_ptr<Context> Context::Create(HWND window) {
  // The constructor is private, so contexts exist only through Create, always held by shared_ptr.
  std::shared_ptr<Context> ctx(new Context);
  if (video::Current() == video::Mode::Window) {
    auto* sdlWindow = static_cast<SDL_Window*>(video::NativeWindow(window));
    if (!sdlWindow) {
      LogOnce("no native window for the device: drawing off screen");
    } else {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
      SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
      SDL_GLContext c = SDL_GL_CreateContext(sdlWindow);
      if (c) {
        ctx->sdlWindow_ = sdlWindow;
        ctx->sdlContext_ = c;
        // A context that SDL has just created is current on the calling thread, so it is recorded
        // as current straight away.
        g_current = ctx.get();
        return ctx;
      }
      LogOnce(std::string("no OpenGL context on the window (") + SDL_GetError() + "): drawing off screen");
    }
  }
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
    LogOnce("no EGL display with desktop OpenGL: nothing is drawn");
    return nullptr;
  }
  EGLConfig config = nullptr;
  EGLint count = 0;
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  // When no config matches, the config stays null and context creation is still attempted with it.
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0) config = nullptr;
  EGLContext c = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (c == EGL_NO_CONTEXT) {
    LogOnce("no EGL OpenGL context: nothing is drawn");
    return nullptr;
  }
  // The handle is stored before the eglMakeCurrent check, so if that check fails and nullptr is
  // returned, ctx's destructor destroys the context.
  ctx->eglContext_ = c;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    LogOnce("EGL context without a surface refused: nothing is drawn");
    return nullptr;
  }
  g_current = ctx.get();
  return ctx;
}

Context::~Context() {
  // The current context is released before deletion, so no handle is left current after it is
  // deleted.
  if (g_current == this) g_current = nullptr;
  if (sdlContext_) {
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
  }
  if (eglContext_) {
    EGLDisplay display = Display();
    if (eglGetCurrentContext() == eglContext_) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(eglContext_));
  }
}

void Context::MakeCurrent() {
  // This compares only against g_current, so a context made current outside this class is not
  // noticed.
  if (g_current == this) return;
  if (sdlContext_)
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), static_cast<SDL_GLContext>(sdlContext_));
  else
    eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(eglContext_));
  g_current = this;
}

void Context::DrawableSize(int* width, int* height) const {
  *width = *height = 0;
  if (sdlWindow_) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), width, height);
}

void Context::Swap() {
  if (sdlWindow_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow_));
}

void Context::SetSwapInterval(int interval) {
  // SDL applies the interval to the context current on this thread, so this needs the window
  // context to be current.
  if (sdlWindow_) SDL_GL_SetSwapInterval(interval);
}

}  // namespace plat::d3d::gl
