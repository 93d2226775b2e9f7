// A Direct3D device of the headless stand-in made the engine's current device, with the journal on,
// for the render-queue, state-block and plane tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "gfx/gs_renderLayer.h"
#include "support/log_capture.h"

namespace rqtest {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the device with one on an adapter of this profile (journal cleared).
  void UseProfile(const plat::d3d::Profile& profile);

  // Journal entries since the last Mark (or SetUp); with a prefix only the entries that begin with it.
  std::vector<std::string> Journal(const std::string& prefix = "") const;
  // Later Journal() calls start from here.
  void Mark();

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  testsupport::LogCapture log_;
  size_t mark_ = 0;
};

// The device with the renderer drawing scenes into the test's own target context, at the default
// detail and an 800 x 600 viewport; the textures a test loaded go with it.
class SceneDrawTest : public DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The face counts ("faces=N") of the meshes drawn since the last Mark, in order.
  std::vector<std::string> Draws() const;

  G_target_ctx_s ctx_{};
};

// The render-state value the device holds now.
DWORD RenderState(IDirect3DDevice9* dev, D3DRENDERSTATETYPE state);

// A matrix with only a translation.
D3DXMATRIX Translation(float x, float y, float z);

}  // namespace rqtest
