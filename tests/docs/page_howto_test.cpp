// Examples of the reference that show a way of doing something (remapping a key, typing into an edit
// box, relabelling dialogs after a language switch) do what their page says when a game runs them,
// and a click on a slider's track gives the events the dialog page names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_run.h"
#include "support/page_block.h"

namespace {

namespace fs = std::filesystem;

// The first ```lua block after the heading `heading` of docs/<page>, as the page shows it.
std::string PageBlock(const std::string& page, const std::string& heading) {
  const std::string block = testsupport::PageBlockUnder(page, "lua", heading);
  if (block.empty()) ADD_FAILURE() << page << ": no Lua block under " << heading;
  return block;
}

// Lua that runs that block as a chunk of its own (where the game's window and device exist).
std::string RunPageBlock(const std::string& page, const std::string& heading) {
  return "  local example = loadstring([==[" + PageBlock(page, heading) + "]==])\n  example()\n";
}

// A start script that makes the window and device, runs `before`, then `body` in main.
std::string Game(const std::string& before, const std::string& body) {
  return "_LibraryRegister('string_lua, table_lua, math_lua, Single, App, Sys, Io, Gfx, Input')\n" + before +
         "\nfunction main()\n"
         "  _App.DXUTInit(1, 1, 0)\n"
         "  _App.DXUTCreateWindow('page example', 0, 0, 13565952)\n"
         "  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then _T.Mark('no device') return end\n"
         "  _App.DXUTMainLoopStart()\n"
         "  _Inp.Start()\n" +
         body +
         "  _App.DXUTMainLoopEnd()\n"
         "end\n";
}

std::string Marks(const e2e::RunResult& r) {
  std::string all;
  for (const std::string& m : r.JournalWith("script:")) all += m + "\n";
  return all;
}

// The player picks K for the second player's fire key; the next start of the game reads it back.
TEST(InpPage, TheRemapExampleKeepsTheChosenKeyAcrossRuns) {
  e2e::EngineDir d;
  d.Write("_main.lua", Game(PageBlock("inp.md", "### Remapping controls"),
                            "  _T.Mark('fire key ' .. P2Fire)\n"
                            "  if _App.CommandLineCheck('again') == 0 then\n"
                            "    _FrameMove_Update(1, 0, 0)\n"
                            "    _T.Mark('waiting ' .. tostring(PickFireKey()))\n"
                            "    _T.Key(75, 1) _FrameMove_Update(1, 0, 0)\n"
                            "    _T.Mark('picked ' .. tostring(PickFireKey()) .. ' ' .. P2Fire)\n"
                            "    _T.Mark('fires ' .. tostring(SecondPlayerFires()))\n"
                            "    _T.Key(75, 0) _FrameMove_Update(1, 0, 0)\n"
                            "    _T.Mark('fires ' .. tostring(SecondPlayerFires()))\n"
                            "  end\n"));
  const e2e::RunResult first = d.Run();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string marks = Marks(first);
  EXPECT_NE(marks.find("script:fire key 81\nscript:waiting false\nscript:picked true 75\nscript:fires true\n"
                       "script:fires false\n"),
            std::string::npos)
      << marks;
  const e2e::RunResult second = d.Run({"again"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_GE(second.JournalIndex("script:fire key 75"), 0) << Marks(second);
}

TEST(HeadlessPage, TheTypingExampleTypesIntoAnEditBox) {
  e2e::EngineDir d;
  d.Write("_main.lua", Game("", RunPageBlock("headless.md", "### Typing text")));
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("typed: Ann\n"), std::string::npos) << r.out << r.err;
}

// Two dialogs relabelled after a switch to a language file: each control takes its new text, and the
// dialog the game named is current again.
TEST(DlgPage, TheRelabellingExampleRelabelsEveryDialog) {
  e2e::EngineDir d;
  d.Write("_main.lua",
          Game("", std::string("  local dlg = _Gfx.Dlg\n") +
                       "  _Gfx.Dlg = function(t) if t.kind ~= 2 then return dlg(t) end end  -- keep them to look at\n" +
                       RunPageBlock("gfx_dlg.md", "#### Relabelling dialogs after a language switch") +
                       "  _Gfx.Dlg = dlg\n"
                       "  _T.Mark('current docs_main ' .. _Gfx.Dlg({kind = 17, name = 'docs_main'}))\n"
                       "  for _, l in ipairs({{'docs_main', 1}, {'docs_main', 2}, {'docs_options', 1}}) do\n"
                       "    _Gfx.Dlg({kind = 5, name = l[1]})\n"
                       "    _T.Mark(l[1] .. ' ' .. l[2] .. ' ' .. _Gfx.Dlg({kind = 116, ID = l[2]}))\n"
                       "  end\n"));
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string marks = Marks(r);
  EXPECT_NE(marks.find("script:current docs_main 1\n"), std::string::npos) << marks << r.out << r.err;
  EXPECT_NE(marks.find("script:docs_main 1 Zacznij\nscript:docs_main 2 Wyjdź\nscript:docs_options 1 Głośność\n"),
            std::string::npos)
      << marks << r.out << r.err;
}

// A click on a slider's track away from the knob: the press moves the knob one step towards the
// pointer, the release (the turn that delivers it also moves the knob with the pointer) puts it
// where the pointer is. Each change is an event.
TEST(DlgPage, AClickOnASlidersTrackGivesTwoChangeEvents) {
  e2e::EngineDir d;
  d.Write("_main.lua",
          Game("function OnSlider(event, id) _T.Mark('ev ' .. event .. ' ' .. _Gfx.Dlg({kind = 113, ID = id})) "
               "return 1 end\n",
               "  _Gfx.Dlg({kind = 1, name = 'sliders', visible = 1})\n"
               "  _Gfx.Dlg({kind = 6, name = 'OnSlider'})\n"
               "  _Gfx.Dlg({kind = 106, ID = 1, pos = {x = 0, y = 0, w = 200, h = 20}, min = 0, max = 100, value = 50})\n"
               "  local at = 170 + 10 * 65536\n"
               "  _T.MouseMove(170, 10) _FrameMove_Update(1, 0, 0)\n"
               "  _T.Mark('press') _T.Post(513, 1, at) _FrameMove_Update(1, 0, 0)\n"
               "  _T.Mark('release') _T.Post(514, 0, at) _FrameMove_Update(1, 0, 0)\n"
               "  _T.Mark('value ' .. _Gfx.Dlg({kind = 113, ID = 1}))\n"));
  const e2e::RunResult r = d.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string marks = Marks(r);
  EXPECT_NE(marks.find("script:press\nscript:ev 1281 51\nscript:release\nscript:ev 1281 "), std::string::npos)
      << marks;
  EXPECT_EQ(marks.find("script:ev", marks.find("script:release\nscript:ev") + 20), std::string::npos) << marks;
}

}  // namespace
