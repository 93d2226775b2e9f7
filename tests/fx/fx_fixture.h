// A headless device for the effect, shader and HDR tests, with the journal on and the engine's
// log captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/config.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "support/log_capture.h"

namespace fxtest {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the device with one on an adapter of this profile (journal cleared).
  void UseProfile(const plat::d3d::Profile& profile, UINT width = 640, UINT height = 480);
  // Journal entries since SetUp (or the last Mark) that begin with the prefix.
  std::vector<std::string> Journal(const std::string& prefix = "") const;
  void Mark();

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  testsupport::LogCapture log_;
  size_t mark_ = 0;
};

// A matrix whose sixteen entries are distinct and which has an inverse.
D3DXMATRIX Sample(float seed);
// The floats of a byte block.
std::vector<float> Floats(const std::vector<BYTE>& bytes);
std::vector<float> Floats(const D3DXMATRIX& m);

}  // namespace fxtest
