// The back end on a window (under Xvfb in CI; skipped without a display): the device draws
// through an SDL GL context on the window its handle names, and Present shows the back buffer.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "support/d3d_params.h"
#include "platform/video.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

SDL_Window* g_window = nullptr;

void* Lookup(HWND hwnd) { return hwnd == testsupport::TestDeviceWindow() ? g_window : nullptr; }

TEST(GlWindow, PresentShowsTheBackBufferInTheWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
#if defined(__SANITIZE_ADDRESS__)
  // X's GL driver is loaded and unloaded behind SDL, and what it keeps can no longer be named in a
  // leak report; the back end's own objects are checked by the off-screen tests.
  __lsan::ScopedDisabler systemDriverAllocations;
#endif
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  g_window = SDL_CreateWindow("gl window test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  plat::video::SetNativeWindowLookup(Lookup);
  plat::video::SetMode(plat::video::Mode::Window);
  plat::d3d::ResetConfiguration();
  IDirect3D9* d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* dev = nullptr;
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(64, 64);
  ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &pp, &dev),
            D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0), D3D_OK);
  const D3DRECT top{0, 0, 64, 16};
  ASSERT_EQ(dev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
  SDL_PumpEvents();
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  glFinish();
  // The window's framebuffer holds it: red on top, blue below (GL counts the window's rows from
  // the bottom). Mesa's software swap copies, so the window's back buffer still holds the frame;
  // its front buffer cannot be read back under Xvfb.
  GLubyte pixel[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(8, 64 - 1 - 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[2], 0);
  glReadPixels(8, 64 - 1 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[2], 255);
  // The back buffer itself reads back through the window's context as off screen.
  IDirect3DSurface9* back = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DCOLOR c = 0;
  ASSERT_TRUE(plat::d3d::ReadSurfacePixel(back, 8, 4, &c));
  EXPECT_EQ(c & 0xFFFFFF, 0xFF0000u);
  ASSERT_TRUE(plat::d3d::ReadSurfacePixel(back, 8, 40, &c));
  EXPECT_EQ(c & 0xFFFFFF, 0x0000FFu);
  back->Release();
  dev->Release();
  d3d9->Release();
  plat::video::SetMode(plat::video::Mode::Null);
  plat::video::SetNativeWindowLookup(nullptr);
  SDL_DestroyWindow(g_window);
  SDL_Quit();
}

}  // namespace
