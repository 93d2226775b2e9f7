// The example game of "Writing a game" run off screen: a frame it presents shows the level (floor
// and pillar under the sky, lit by the scene's lamp through the scene's camera), the ball and the
// dialog, compared with a reference picture.
#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "support/engine_run.h"

namespace {

TEST(GlFirstGame, AFrameShowsTheLevelTheBallAndTheDialog) {
  e2e::EngineDir d;
  d.CopyExample("first_game");
  const std::string frame = (d.Path() / "frame.png").string();
  // A constant frame time: the dialog has faded in and the ball stands at the same place every run.
  const e2e::RunResult r = d.Run({"-constantframetime:0.1"}, {{"ENGINE_VIDEO", "offscreen"},
                                                             {"ENGINE_SAVE_FRAME", frame},
                                                             {"ENGINE_SAVE_FRAME_AT", "20"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  gltest::Picture p;
  ASSERT_TRUE(gltest::ReadPng(frame, &p)) << r.err;
  gltest::WritePng("first_game.actual.png", p);  // beside the test program, to look at
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  // The sky fills the top right corner; the floor and the pillar differ from it below the middle.
  EXPECT_EQ(p.At(630, 10) & 0xFFFFFF, 0x6B8FC8u);
  EXPECT_NE(p.At(320, 400) & 0xFFFFFF, 0x6B8FC8u) << "the floor";
  EXPECT_NE(p.At(320, 300) & 0xFFFFFF, p.At(320, 400) & 0xFFFFFF) << "the pillar stands on the floor";
  const std::string diff = gltest::CompareWithReference("first_game", p, 8, 64);
  EXPECT_TRUE(diff.empty()) << diff;
}

}  // namespace
