// The OpenGL back end off screen: frames per second of the example scene, and the cost of one
// draw call through the Direct3D stand-in against a plain OpenGL program drawing the same
// geometry in the same context with an equivalent GLSL program (draw_calls/base/squares is the
// baseline of draw_calls/device/squares, the ratio is printed). The device's draws go through
// generated fixed-function programs: the counters program_hits and program_misses count per
// iteration the draws that found their program linked and those that linked one.
// draw_calls_switching/device/squares alternates two texture-stage operations, so two programs,
// found again after the first iteration; its baseline alternates two equivalent plain programs.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/d3dx9/d3dx9.h"
#include "support/d3d_params.h"
#include "platform/video.h"
#include "bench_guard.h"

namespace {

constexpr int kDraws = 500;

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

class Device {
 public:
  Device(UINT w, UINT h) {
    plat::video::SetMode(plat::video::Mode::Offscreen);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(w, h);
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    // The sprite plane of the engine: one cell, FVF 0x112.
    dev->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &vb, nullptr);
    dev->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, kQuad, sizeof kQuad);
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, kIndices, sizeof kIndices);
    ib->Unlock();
  }
  ~Device() {
    vb->Release();
    ib->Release();
    dev->Release();
    d3d->Release();
    plat::video::SetMode(plat::video::Mode::Null);
  }
  static constexpr Vertex kQuad[4] = {{-0.5f, -0.5f, 0, 0, 0, -1, 0, 1},
                                      {0.5f, -0.5f, 0, 0, 0, -1, 1, 1},
                                      {-0.5f, 0.5f, 0, 0, 0, -1, 0, 0},
                                      {0.5f, 0.5f, 0, 0, 0, -1, 1, 0}};
  static constexpr WORD kIndices[6] = {1, 0, 2, 1, 2, 3};
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
};

D3DXMATRIX Square(float x, float y, float size, float angle) {
  D3DXMATRIX m;
  const float c = std::cos(angle) * size, s = std::sin(angle) * size;
  m = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0.5f, 1);
  return m;
}

void PixelCamera(IDirect3DDevice9* dev, float w, float h) {
  D3DXMATRIX view, proj;
  D3DXMatrixIdentity(&view);
  D3DXMatrixOrthoOffCenterLH(&proj, 0, w, h, 0, 0, 1);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
}

// The example scene: a cleared background, six lit, blended squares turning, the statistics
// line and a fade quad, presented.
void BM_DemoSceneFrame(benchmark::State& state) {
  Device d(640, 480);
  IDirect3DDevice9* dev = d.dev;
  ID3DXFont* font = nullptr;
  D3DXCreateFontW(dev, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, u"System", &font);
  int turn = 0;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    ++turn;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000060 | DWORD((turn * 2) % 256) << 8, 1.f, 0);
    dev->BeginScene();
    PixelCamera(dev, 640, 480);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetFVF(0x112);
    dev->SetStreamSource(0, d.vb, 0, sizeof(Vertex));
    dev->SetIndices(d.ib);
    const float t = float(turn) / 20.f;
    for (int i = 1; i <= 6; ++i) {
      D3DMATERIAL9 m{};
      m.Ambient = {1.f, 0.2f * float(i), 0.5f, 1.f};
      m.Diffuse.a = 0.85f;
      dev->SetMaterial(&m);
      const float phase = t + float(i) * 1.047f;
      const D3DXMATRIX world = Square(320 + 150 * std::cos(phase), 240 + 120 * std::sin(phase), 56, t * float(i));
      dev->SetTransform(D3DTS_WORLD, &world);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    RECT line{384, 0, 640, 15};
    font->DrawTextW(nullptr, u"12.34 fps (640x480), X8R8G8B8 (D24S8)", -1, &line, DT_NOCLIP, 0xFFFF00FF);
    struct Screen {
      float x, y, z, rhw;
      D3DCOLOR c;
    } fade[4] = {{0, 0, 0.5f, 1, 0x40000000}, {640, 0, 0.5f, 1, 0x40000000}, {640, 480, 0.5f, 1, 0x40000000},
                 {0, 480, 0.5f, 1, 0x40000000}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fade, sizeof(Screen));
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  font->Release();
}
BENCHMARK(BM_DemoSceneFrame)->Unit(benchmark::kMillisecond);

// kDraws squares, each its own world matrix and draw call, through the device; with `changing`,
// every other square also switches its texture stage to another operation (a second program).
void DrawCallsThroughDevice(benchmark::State& state, bool changing) {
  Device d(256, 256);
  IDirect3DDevice9* dev = d.dev;
  dev->BeginScene();
  PixelCamera(dev, 256, 256);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetFVF(0x112);
  dev->SetStreamSource(0, d.vb, 0, sizeof(Vertex));
  dev->SetIndices(d.ib);
  std::vector<D3DXMATRIX> worlds;
  for (int i = 0; i < kDraws; ++i) worlds.push_back(Square(float(i % 25) * 10 + 5, float(i / 25) * 12 + 5, 8, 0));
  const size_t hits = plat::d3d::gl::ProgramCacheHits(), misses = plat::d3d::gl::ProgramCacheMisses();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    int i = 0;
    for (const D3DXMATRIX& w : worlds) {
      if (changing) dev->SetTextureStageState(0, D3DTSS_COLOROP, ++i % 2 ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
      dev->SetTransform(D3DTS_WORLD, &w);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
    glFinish();
  }
  dev->EndScene();
  const double n = double(state.iterations());
  state.counters["program_hits"] = double(plat::d3d::gl::ProgramCacheHits() - hits) / n;
  state.counters["program_misses"] = double(plat::d3d::gl::ProgramCacheMisses() - misses) / n;
  state.counters["per"] = kDraws;
  state.SetItemsProcessed(state.iterations() * kDraws);
}
void BM_DrawCalls_Device(benchmark::State& state) { DrawCallsThroughDevice(state, false); }
BENCHMARK(BM_DrawCalls_Device)->Name("draw_calls/device/squares")->Unit(benchmark::kMicrosecond);
void BM_DrawCalls_DeviceChanging(benchmark::State& state) { DrawCallsThroughDevice(state, true); }
BENCHMARK(BM_DrawCalls_DeviceChanging)->Name("draw_calls_switching/device/squares")->Unit(benchmark::kMicrosecond);

// The same squares drawn by plain OpenGL calls in the same context, through a GLSL program that
// does what the device's generated one does for this state (a transform and the diffuse colour,
// white here, times the texture of stage 0, none here): the baseline.
GLuint EquivalentProgram(bool modulate) {
  static const char* const kVertex =
      "#version 130\nuniform mat4 u_world;\nvoid main() {\n"
      "  gl_Position = gl_ProjectionMatrix * (u_world * gl_Vertex);\n"
      "  gl_FrontColor = vec4(1.0);\n  gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy, 0.0, 1.0);\n}\n";
  const char* const kPixel = modulate ? "#version 130\nuniform sampler2D u_texture;\nvoid main() {\n"
                                        "  gl_FragColor = gl_Color * texture(u_texture, gl_TexCoord[0].xy);\n}\n"
                                      : "#version 130\nuniform sampler2D u_texture;\nvoid main() {\n"
                                        "  gl_FragColor = gl_Color;\n}\n";
  const GLuint program = glCreateProgram();
  for (const auto& [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), kVertex}, std::pair{GLenum(GL_FRAGMENT_SHADER), kPixel}}) {
    const GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    glAttachShader(program, sh);
    glDeleteShader(sh);
  }
  glLinkProgram(program);
  return program;
}

// `switching`: every other square with the second program, as draw_calls_switching/device does.
void DrawCallsPlainGL(benchmark::State& state, bool switching) {
  Device d(256, 256);
  IDirect3DDevice9* dev = d.dev;
  // One draw through the device leaves its framebuffer, projection and texture bound.
  dev->BeginScene();
  PixelCamera(dev, 256, 256);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetFVF(0x112);
  dev->SetStreamSource(0, d.vb, 0, sizeof(Vertex));
  dev->SetIndices(d.ib);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof Device::kQuad, Device::kQuad, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof Device::kIndices, Device::kIndices, GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
  const GLuint programs[2] = {EquivalentProgram(true), EquivalentProgram(false)};
  GLint world[2];
  for (int i = 0; i < 2; ++i) {
    glUseProgram(programs[i]);
    world[i] = glGetUniformLocation(programs[i], "u_world");
    glUniform1i(glGetUniformLocation(programs[i], "u_texture"), 0);
  }
  glUseProgram(programs[0]);
  std::vector<D3DXMATRIX> worlds;
  for (int i = 0; i < kDraws; ++i) worlds.push_back(Square(float(i % 25) * 10 + 5, float(i / 25) * 12 + 5, 8, 0));
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    int i = 0;
    for (const D3DXMATRIX& w : worlds) {
      const int p = switching ? ++i % 2 : 0;
      if (switching) glUseProgram(programs[p]);
      glUniformMatrix4fv(world[p], 1, GL_FALSE, &w._11);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  }
  glUseProgram(0);
  for (GLuint p : programs) glDeleteProgram(p);
  glDeleteBuffers(2, buffers);
  dev->EndScene();
  state.counters["per"] = kDraws;
  state.SetItemsProcessed(state.iterations() * kDraws);
}
void BM_DrawCalls_PlainGL(benchmark::State& state) { DrawCallsPlainGL(state, false); }
BENCHMARK(BM_DrawCalls_PlainGL)->Name("draw_calls/base/squares")->Unit(benchmark::kMicrosecond);
void BM_DrawCalls_PlainGLSwitching(benchmark::State& state) { DrawCallsPlainGL(state, true); }
BENCHMARK(BM_DrawCalls_PlainGLSwitching)->Name("draw_calls_switching/base/squares")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN()
