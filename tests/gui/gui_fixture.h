// The engine brought up as for a game (window, a 640 x 480 windowed device with the engine's
// callbacks), a Lua state with _Gfx, the journal on, the manual clock and the log captured, for
// script-level tests of the GUI. Every test ends with no dialog left.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "platform/win32/win_types.h"

struct lua_State;

namespace guitest {

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  lua_State* Script();
  // Runs a chunk; a Lua error fails the test.
  void Run(const std::string& chunk);
  // The results of a chunk as text ("nil" for nil, "ud:0" for a null light userdata, "ud" for any
  // other userdata).
  std::vector<std::string> Results(const std::string& chunk);
  std::string One(const std::string& chunk);
  double Num(const std::string& expression);

  // Journal entries since the last Mark that begin with one of the prefixes.
  std::vector<std::string> Journal(std::initializer_list<const char*> prefixes = {}) const;
  void Mark();

  // A left click (down and up) at a back-buffer position, through the container's message path.
  static void Click(int x, int y);
  static void Message(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // One frame: 20 ms pass, then the framework's render step (frame move, frame render, present).
  static void Frame();

  testsupport::LogCapture log_;
  size_t mark_ = 0;
};

}  // namespace guitest
