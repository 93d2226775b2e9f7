// The example game's music slider: moving it changes the music setting and the music that plays
// (a playing note keeps its volume until it is adjusted, so the menu adjusts the music note).
#include <gtest/gtest.h>

#include <string>

#include "support/engine_run.h"

namespace {

// The test's start script runs the game and, at frame 5, hands the menu a slider event with the
// slider read as 30 (the dialog's value read, kind 113, answers 30 for the music slider).
TEST(ExampleMenu, TheMusicSliderChangesTheVolumeOfTheMusicThatPlays) {
  e2e::EngineDir d;
  d.CopyExample();
  d.Write("slide.lua",
          "dofile('_main.lua')\n"
          "local frame, update, dlg = 0, _FrameMove_Update, _Gfx.Dlg\n"
          "_Gfx.Dlg = function(t)\n"
          "  if t.kind == 113 and t.ID == 2 then return 30 end\n"
          "  return dlg(t)\n"
          "end\n"
          "function _FrameMove_Update(input, sound, render)\n"
          "  frame = frame + 1\n"
          "  if frame == 5 then Menu_OnEvent(1281, 2, nil) _T.Mark('slid') end\n"
          "  return update(input, sound, render)\n"
          "end\n");
  const e2e::RunResult r = d.Run({"_START_", "slide", "-constantframetime:0.035"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // Music setting 50 at the start: the music note plays at 1 - log10(5.5) = 0.2596, -1348 hundredths
  // of a decibel; setting 30 gives 1 - log10(7.3) = 0.1367, -1990.
  const int started = r.JournalIndex("ds:SetVolume -1348");
  const int slid = r.JournalIndex("script:slid");
  const int setting = r.JournalIndex("snd:SetGlobalVolume 100.0 30.0");
  ASSERT_GE(started, 0);
  ASSERT_GT(setting, started);
  ASSERT_GT(slid, setting);
  const int adjusted = r.JournalIndex("ds:SetVolume -1990");
  EXPECT_GT(adjusted, slid) << "the playing music did not take the new setting";
}

}  // namespace
