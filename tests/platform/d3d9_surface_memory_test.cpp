// The memory of surfaces on the null back end, where it is the truth: clears, copies and fills of
// whole surfaces are kept as one value until something reads the memory (a lock, GetRenderTargetData,
// a copy, the tests' pixel reads), and what is read is what eager writes would have left.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/journal.h"
#include "support/d3d_params.h"

namespace {

namespace d3d = plat::d3d;

class SurfaceMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d::ResetConfiguration();
    plat::JournalEnable(false);
    d3d9 = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(8, 6);
    ASSERT_EQ(d3d9->CreateDevice(0, D3DDEVTYPE_HAL, testsupport::TestDeviceWindow(),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
  }
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d9) d3d9->Release();
  }
  IDirect3DSurface9* Target(UINT w, UINT h, D3DFORMAT format) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(dev->CreateRenderTarget(w, h, format, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
    return s;
  }
  D3DCOLOR Pixel(IDirect3DSurface9* s, UINT x, UINT y) {
    D3DCOLOR c = 0x12345678;
    EXPECT_TRUE(d3d::ReadSurfacePixel(s, x, y, &c));
    return c;
  }
  DWORD DepthWord(IDirect3DSurface9* s, UINT x, UINT y) {
    d3d::SurfaceMemory m;
    EXPECT_TRUE(d3d::GetSurfaceMemory(s, &m));
    DWORD v = 0;
    std::memcpy(&v, m.bits + size_t(y) * m.pitch + size_t(x) * 4, 4);
    return v;
  }

  IDirect3D9* d3d9 = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

TEST_F(SurfaceMemory, WholeAndPartialClearsReadAsIfWritten) {
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.f, 0), D3D_OK);  // the last whole clear wins
  D3DRECT r{2, 1, 4, 3};
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFAA0000, 1.f, 0), D3D_OK);
  EXPECT_EQ(Pixel(bb, 0, 0), 0xFF405060u);
  EXPECT_EQ(Pixel(bb, 7, 5), 0xFF405060u);
  EXPECT_EQ(Pixel(bb, 2, 1), 0xFFAA0000u);
  EXPECT_EQ(Pixel(bb, 3, 2), 0xFFAA0000u);
  EXPECT_EQ(Pixel(bb, 4, 3), 0xFF405060u);
  // A lock sees the same, and what it writes stays.
  D3DLOCKED_RECT lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[1] & 0xFFFFFF, 0x405060u);
  static_cast<DWORD*>(lr.pBits)[1] = 0xFF0000FF;
  ASSERT_EQ(bb->UnlockRect(), D3D_OK);
  EXPECT_EQ(Pixel(bb, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(bb, 0, 0), 0xFF405060u);
  // A whole clear after a read replaces everything again.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000001, 1.f, 0), D3D_OK);
  EXPECT_EQ(Pixel(bb, 1, 0), 0xFF000001u);
  EXPECT_EQ(Pixel(bb, 3, 2), 0xFF000001u);
  bb->Release();
}

TEST_F(SurfaceMemory, DepthAndStencilClearsMergeIntoTheWholeValue) {
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
  // A new buffer is all zero: a stencil clear alone keeps the depth bits at 0.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 5), D3D_OK);
  EXPECT_EQ(DepthWord(ds, 0, 0), 0x00000005u);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 7), D3D_OK);
  EXPECT_EQ(DepthWord(ds, 7, 5), 0xFFFFFF07u);
  // Depth only, on part of the buffer: the stencil bits stay.
  D3DRECT r{0, 0, 2, 2};
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 0.f, 0), D3D_OK);
  EXPECT_EQ(DepthWord(ds, 1, 1), 0x00000007u);
  EXPECT_EQ(DepthWord(ds, 2, 2), 0xFFFFFF07u);
  // A whole stencil clear over a buffer that is no longer one value.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 1), D3D_OK);
  EXPECT_EQ(DepthWord(ds, 1, 1), 0x00000001u);
  EXPECT_EQ(DepthWord(ds, 2, 2), 0xFFFFFF01u);
  ds->Release();
}

TEST_F(SurfaceMemory, CopiesOfClearedSurfacesCarryTheirValue) {
  IDirect3DSurface9* a = Target(8, 6, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* b = Target(8, 6, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* small = Target(4, 3, D3DFMT_X8R8G8B8);
  ASSERT_TRUE(a && b && small);
  ASSERT_EQ(dev->SetRenderTarget(0, a), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->ColorFill(b, nullptr, 0xFF00FF00), D3D_OK);
  // Part of a cleared surface into part of another: only that part changes.
  RECT src{0, 0, 2, 2}, dst{5, 3, 7, 5};
  ASSERT_EQ(dev->StretchRect(a, &src, b, &dst, D3DTEXF_NONE), D3D_OK);
  EXPECT_EQ(Pixel(b, 5, 3), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 6, 4), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 4, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(b, 7, 5), 0xFF00FF00u);
  // A whole copy, then a scaled and converted one.
  ASSERT_EQ(dev->StretchRect(a, nullptr, b, nullptr, D3DTEXF_NONE), D3D_OK);
  EXPECT_EQ(Pixel(b, 4, 3), 0xFFFF0000u);
  ASSERT_EQ(dev->StretchRect(a, nullptr, small, nullptr, D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(Pixel(small, 3, 2), 0xFFFF0000u);
  // Into system memory: what a screenshot reads.
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(a, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<const DWORD*>(lr.pBits)[8 * 6 - 1], 0xFFFF0000u);
  ASSERT_EQ(sys->UnlockRect(), D3D_OK);
  // Written pixels are copied as written.
  ASSERT_EQ(dev->ColorFill(b, nullptr, 0xFF0000FF), D3D_OK);
  RECT one{1, 1, 2, 2};
  ASSERT_EQ(dev->ColorFill(b, &one, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(b, sys), D3D_OK);
  D3DCOLOR c;
  ASSERT_TRUE(d3d::ReadSurfacePixel(sys, 1, 1, &c));
  EXPECT_EQ(c, 0xFFFFFFFFu);
  ASSERT_TRUE(d3d::ReadSurfacePixel(sys, 0, 0, &c));
  EXPECT_EQ(c, 0xFF0000FFu);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  bb->Release();
  sys->Release();
  small->Release();
  b->Release();
  a->Release();
}

}  // namespace
