// The framework brought up as the engine does it (window, then a 640 x 480 windowed device with the
// engine's callbacks), so that frames run through the render step and the present target presents;
// the journal on, the manual clock, and a Lua state with _Gfx and _GfxSb for script-level tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/gs_renderLayer.h"
#include "support/log_capture.h"

struct lua_State;

namespace pltest {

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Journal entries since the last Mark (or SetUp) that begin with one of the prefixes (all entries
  // without prefixes).
  std::vector<std::string> Journal(std::initializer_list<const char*> prefixes = {}) const;
  void Mark();
  // One render step of the framework after 20 ms (frame move, then the frame render).
  static void Frame();

  // Opens a Lua state with the two libraries; Run executes a chunk, Num evaluates an expression.
  lua_State* Script();
  void Run(const std::string& chunk);
  double Num(const std::string& expression);

  testsupport::LogCapture log_;
  size_t mark_ = 0;
};

// The render-state value the current device holds now.
DWORD RenderState(D3DRENDERSTATETYPE state);

// A visible entry that is easy to tell apart in the journal ("prt:Render <index>").
uint32_t AddParticle(G_CRenderLayer* layer, int index);

}  // namespace pltest
