/*
 * Makes a headless Direct3D device the engine's current device, with the journal recording, for
 * tests that check draw calls and device state. DeviceTest holds the IDirect3D9 and device
 * references. On setup it resets renderer state; on teardown it releases the engine's device
 * objects before checking that its own release of the device is the last one. SceneDrawTest adds a
 * target context and an 800 x 600 viewport, and deletes loaded textures before the base teardown.
 */
#include "support/render_fixture.h"

#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_primParticles.h"
#include "gfx/g_primitive.h"
#include "gfx/g_stateblocks.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "platform/journal.h"
#include "support/d3d_params.h"
#include "app/shell/app_callbacks.h"

namespace rqtest {

namespace {

IDirect3DDevice9* MakeDevice(IDirect3D9* d3d) {
  D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams();
  IDirect3DDevice9* dev = nullptr;
  // EXPECT rather than ASSERT, so a failed creation returns null and the caller decides; SetUp
  // then asserts on it.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
            D3D_OK);
  return dev;
}

}  // namespace

void DeviceTest::SetUp() {
  // Reset before the device is made, so a profile or setting left by an earlier test does not
  // shape this device.
  plat::d3d::ResetConfiguration();
  plat::d3d::RecordDrawCalls(true);
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d_, nullptr);
  dev_ = MakeDevice(d3d_);
  ASSERT_NE(dev_, nullptr);
  g_d3d_device = dev_;
  // Capabilities start zeroed; only the stencil is marked present.
  g_hdw_caps = hdw_caps_s{};
  g_hdw_caps.stencil_present = 1;
  G_RendererStateReset();
  G_StateBlocksTouched();  // a fresh device holds none of the presets
  plat::JournalEnable(true);
  plat::JournalClear();
  mark_ = 0;
}

void DeviceTest::UseProfile(const plat::d3d::Profile& profile) {
  // State blocks are dropped before the old device is released, since they were made on it.
  g_stateblocks.InvalidateDeviceObjects();
  if (dev_) dev_->Release();
  if (d3d_) d3d_->Release();
  plat::d3d::SetProfile(profile);
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  // If Direct3DCreate9 fails under the new profile, dev_ and the engine's device become null
  // instead of the test failing here.
  dev_ = d3d_ ? MakeDevice(d3d_) : nullptr;
  g_d3d_device = dev_;
  G_StateBlocksTouched();
  plat::JournalClear();
  mark_ = 0;
}

void DeviceTest::TearDown() {
  plat::JournalEnable(false);
  // The engine's state blocks, sprite, plane and particle objects let go of their device resources
  // first, so the count check below sees only the fixture's reference.
  g_stateblocks.InvalidateDeviceObjects();
  g_primSprite.InvalidateDeviceObjects();
  g_primPlane.InvalidateDeviceObjects();
  g_primParticles.Release();
  g_d3d_device = nullptr;
  if (dev_) {
    EXPECT_EQ(dev_->Release(), 0u) << "a device object was leaked";
  }
  if (d3d_) d3d_->Release();
}

std::vector<std::string> DeviceTest::Journal(const std::string& prefix) const {
  std::vector<std::string> all = plat::JournalEntries(), out;
  for (size_t i = mark_; i < all.size(); ++i)
    if (all[i].compare(0, prefix.size(), prefix) == 0) out.push_back(all[i]);
  return out;
}

void DeviceTest::Mark() { mark_ = plat::JournalEntries().size(); }

void SceneDrawTest::SetUp() {
  DeviceTest::SetUp();
  // After a fatal failure in the base setup there may be no device, so the renderer is left
  // untouched.
  if (HasFatalFailure()) return;
  g_gfx_detail = gfx_detail_s{};
  g_renderer.viewport = {0, 0, 800, 600, 0, 1};
  g_renderer.ctx = &ctx_;
}

void SceneDrawTest::TearDown() {
  // Done while the device still exists, before the base teardown checks the device's final
  // release.
  G_TextureTable().DeleteAll();
  g_renderer.ctx = nullptr;
  DeviceTest::TearDown();
}

std::vector<std::string> SceneDrawTest::Draws() const {
  std::vector<std::string> out;
  // Keeps the text from "faces=" on: "d3dx:Mesh.DrawSubset 0 faces=3" becomes "faces=3".
  for (const std::string& e : Journal("d3dx:Mesh.DrawSubset")) out.push_back(e.substr(e.find("faces=")));
  return out;
}

DWORD RenderState(IDirect3DDevice9* dev, D3DRENDERSTATETYPE state) {
  DWORD v = 0xDEADBEEF;
  dev->GetRenderState(state, &v);
  return v;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

}  // namespace rqtest
