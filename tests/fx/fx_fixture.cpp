/*
 * Builds a real Direct3D 9 device for each effect test and publishes it through g_d3d_device, with
 * the journal switched on and cleared so a test reads only its own entries. SetUp resets the
 * platform configuration and effect hooks before it creates the device. UseProfile swaps both
 * interfaces for ones made under another adapter profile. TearDown disables the journal, clears
 * forced results and checks that the device's last release reaches zero. Journal reads entries
 * from the index mark_, which Mark moves to the journal's current end.
 */
#include "fx/fx_fixture.h"

#include <cstring>

#include "platform/d3dx9/d3dx9.h"
#include "platform/journal.h"
#include "support/d3d_params.h"
#include "app/shell/app_callbacks.h"

namespace fxtest {

namespace {

// Tries hardware vertex processing first, then software. The second attempt is only checked with
// EXPECT_EQ, so the function still returns dev and the callers test it for null.
IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, UINT w, UINT h) {
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(w, h);
  IDirect3DDevice9* dev = nullptr;
  // A card without hardware transform and lighting takes software vertex processing only.
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
  }
  return dev;
}

}  // namespace

void DeviceTest::SetUp() {
  plat::d3d::ResetConfiguration();
  plat::d3dx::ClearEffectHooks();
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d_, nullptr);
  dev_ = MakeDevice(d3d_, 640, 480);
  ASSERT_NE(dev_, nullptr);
  g_d3d_device = dev_;
  plat::JournalEnable(true);
  plat::JournalClear();
  mark_ = 0;
}

void DeviceTest::UseProfile(const plat::d3d::Profile& profile, UINT width, UINT height) {
  // Both interfaces are released before SetProfile so the new Direct3D object is made under the
  // new profile. Unlike SetUp, a failed Direct3DCreate9 here leaves both pointers null instead of
  // asserting.
  if (dev_) dev_->Release();
  if (d3d_) d3d_->Release();
  plat::d3d::SetProfile(profile);
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  dev_ = d3d_ ? MakeDevice(d3d_, width, height) : nullptr;
  g_d3d_device = dev_;
  plat::JournalClear();
  mark_ = 0;
}

void DeviceTest::TearDown() {
  plat::JournalEnable(false);
  plat::d3d::ClearForcedResults();
  g_d3d_device = nullptr;
  if (dev_) {
    // The fixture expects to hold the last reference, so any other count means some object still
    // refers to the device.
    EXPECT_EQ(dev_->Release(), 0u) << "a device object was leaked";
  }
  if (d3d_) d3d_->Release();
  dev_ = nullptr;
  d3d_ = nullptr;
}

std::vector<std::string> DeviceTest::Journal(const std::string& prefix) const {
  std::vector<std::string> out;
  const std::vector<std::string> all = plat::JournalEntries();
  // Starts at mark_, so entries before the last Mark or clear are skipped. rfind(prefix, 0)
  // matches only at position 0, and the default empty prefix matches every entry.
  for (size_t i = mark_; i < all.size(); ++i) {
    if (all[i].rfind(prefix, 0) == 0) out.push_back(all[i]);
  }
  return out;
}

void DeviceTest::Mark() { mark_ = plat::JournalEntries().size(); }

D3DXMATRIX Sample(float seed) {
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, 0.3f * seed, 0.2f + seed, 0.1f);
  // A translation in the fourth row on top of the rotation; seed 1 gives (1, 2, 4).
  m._41 = seed;
  m._42 = 2.0f * seed;
  m._43 = 3.0f + seed;
  m._11 *= 1.5f;
  return m;
}

std::vector<float> Floats(const std::vector<BYTE>& bytes) {
  // Only whole four-byte floats are kept, so a 10-byte block gives two floats. On an empty result
  // the copy is skipped.
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<float> Floats(const D3DXMATRIX& m) { return std::vector<float>(&m._11, &m._11 + 16); }

}  // namespace fxtest
