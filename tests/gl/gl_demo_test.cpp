// The example game run off screen: a frame it presents shows the coloured squares over the
// background.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "picture.h"
#include "support/engine_run.h"

namespace {

std::string ReadSource(const std::string& relative) {
  std::string out;
  if (FILE* f = std::fopen((std::string(ENGINE_SOURCE_DIR) + "/" + relative).c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

TEST(GlDemo, AFrameOfTheExampleGameShowsItsSquares) {
  e2e::EngineDir d;
  d.Write("_main.lua", ReadSource("examples/demo/_main.lua"));
  d.Write("common/cmn.lua", ReadSource("examples/demo/common/cmn.lua"));
  d.Write("demo_pictures.lua", ReadSource("examples/demo/demo_pictures.lua"));
  const std::string frame = (d.Path() / "frame.png").string();
  const e2e::RunResult r =
      d.Run({}, {{"ENGINE_VIDEO", "offscreen"}, {"ENGINE_SAVE_FRAME", frame}, {"ENGINE_SAVE_FRAME_AT", "40"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  gltest::Picture p;
  ASSERT_TRUE(gltest::ReadPng(frame, &p)) << r.err;
  gltest::WritePng("example_frame.actual.png", p);  // beside the test program, to look at
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  // Past the fade: the background and the six squares' colours (the statistics line is drawn,
  // but its text stays empty while the test clock stands still).
  std::set<uint32_t> colours;
  for (uint32_t c : p.pixels) colours.insert(c & 0xF0F0F0);
  EXPECT_GE(colours.size(), 7u);
  for (uint32_t square : {0xFF594Cu, 0xFFCC40u, 0x66E666u, 0x4CB2FFu, 0xBF73FFu, 0xFFFFFFu}) {
    bool seen = false;
    for (uint32_t c : p.pixels) seen = seen || (c & 0xFFFFFF) == square;
    EXPECT_TRUE(seen) << std::hex << square;
  }
  EXPECT_GE(r.JournalIndex("text:DrawTextLine 384 0"), 0);
  EXPECT_EQ(p.At(320, 240) & 0xFFFFFF, p.At(10, 470) & 0xFFFFFF) << "the middle is background";
}

}  // namespace
