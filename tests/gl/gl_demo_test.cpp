// The example game run off screen: a frame it presents shows its copper cube drawn through the lit,
// textured effect and the HDR chain, with the coloured squares over it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "picture.h"
#include "support/engine_run.h"

namespace {

TEST(GlDemo, AFrameOfTheExampleGameShowsItsSquares) {
  e2e::EngineDir d;
  d.CopyExample();
  // Frame 46: the loading screen presents 6 frames before the first turn (turning it on before the
  // first drawn frame: three black frames and one drawn frame; then one drawn frame at the start of
  // the load of each of the two groups, which take less than 0.05 s of the still test clock).
  const std::string frame = (d.Path() / "frame.png").string();
  const e2e::RunResult r =
      d.Run({}, {{"ENGINE_VIDEO", "offscreen"}, {"ENGINE_SAVE_FRAME", frame}, {"ENGINE_SAVE_FRAME_AT", "46"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  gltest::Picture p;
  ASSERT_TRUE(gltest::ReadPng(frame, &p)) << r.err;
  gltest::WritePng("example_frame.actual.png", p);  // beside the test program, to look at
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  // Past the fade: the background, the lit cube and the six squares (the statistics line is drawn,
  // but its text stays empty while the test clock stands still).
  std::set<uint32_t> colours;
  for (uint32_t c : p.pixels) colours.insert(c & 0xF0F0F0);
  EXPECT_GE(colours.size(), 8u) << "background, the cube's shades and six squares";
  // Each square keeps its own hue: red, yellow, green, blue and violet dominate somewhere. They show
  // their material's ambient colour as it is: the scene's point lights are out of their Range.
  auto seen = [&](auto test) {
    for (uint32_t c : p.pixels)
      if (test(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF))) return true;
    return false;
  };
  EXPECT_TRUE(seen([](int r, int g, int b) { return r > 200 && g < 170 && b < 150; })) << "red";
  EXPECT_TRUE(seen([](int r, int g, int b) { return g > 200 && r < 190 && b < 190; })) << "green";
  EXPECT_TRUE(seen([](int r, int g, int b) { return b > 200 && r < 150 && g > 150; })) << "cyan-blue";
  EXPECT_TRUE(seen([](int r, int g, int b) { return r > 150 && b > 200 && g < 150; })) << "violet";
  EXPECT_TRUE(seen([](int r, int g, int b) { return r > 240 && g > 240 && b > 240; })) << "white";
  EXPECT_GE(r.JournalIndex("text:DrawTextLine 384 0"), 0);
  // The card of the default profile has shaders and floating-point targets: the cube's material
  // draws through the effect, and the scene through the HDR chain.
  EXPECT_GE(r.JournalIndex("d3dx:Effect.BeginPass 0"), 0);
  EXPECT_GE(r.JournalIndex("hdr:ComposeFinalImage"), 0);
  // The whole frame: the scene's cube through its own camera and light, the squares over it.
  const std::string diff = gltest::CompareWithReference("example_frame", p);
  EXPECT_TRUE(diff.empty()) << diff;
  EXPECT_NE(p.At(320, 240) & 0xFFFFFF, p.At(10, 470) & 0xFFFFFF) << "the scene's cube fills the middle";
}

}  // namespace
