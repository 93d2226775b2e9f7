// Closing and switching away from the main window, as the script sees it through its turns.
#include <gtest/gtest.h>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

TEST(WindowTurn, CloseButtonKeepsTheWindowAndPublishesExitOnTheNextTurn) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  _T.CreateWindow('close test')\n"
          "  _T.Close()\n"
          "  _FrameMove_Update(1, 1, 1)\n"  // the input turn handles WM_CLOSE: the request is set
          "  _T.Mark('after1 exit=' .. tostring(uc_exit_from_app) .. ' window=' .. _T.WindowExists())\n"
          "  local r = _FrameMove_Update(1, 1, 1)\n"
          "  _T.Mark('after2 exit=' .. tostring(uc_exit_from_app) .. ' r=' .. r .. ' window=' .. "
          "_T.WindowExists())\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:after1 exit=nil window=1", "script:after2 exit=1 r=0 window=1"}));
  // The turn that saw the request did no render work, and the second one did none either.
  EXPECT_TRUE(r.JournalWith("dxut:RenderFrame").empty());
  // The window is destroyed only by the framework's shutdown inside ShutdownApp.
  int destroy = r.JournalIndex("dxut:WM_CLOSE destroy");
  EXPECT_GT(destroy, r.JournalIndex("dxut:Shutdown"));
  EXPECT_LT(destroy, r.JournalIndex("log:End"));
}

TEST(WindowTurn, ReturningFromMainWithoutACloseTakesTheSamePath) {
  EngineDir d;
  d.Write("_main.lua", "function main() _T.CreateWindow('plain') end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  // WinMain posts WM_CLOSE after main: that sets the request, so the framework's shutdown destroys.
  int request = r.JournalIndex("dxut:WM_CLOSE request");
  int destroy = r.JournalIndex("dxut:WM_CLOSE destroy");
  EXPECT_GT(request, r.JournalIndex("app:MainReturned"));
  EXPECT_LT(request, r.JournalIndex("app:ShutdownApp"));
  EXPECT_GT(destroy, r.JournalIndex("app:ShutdownApp"));
}

TEST(WindowTurn, InactiveTurnSleepsPumpsOneMessageAndDoesNoWork) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function main()\n"
          "  _T.CreateWindow('focus test')\n"
          "  _T.SetFrameTime(0.01)\n"
          "  _T.Activate(0)\n"
          "  _FrameMove_Update(1, 1, 1)\n"  // active turn: its input turn handles the deactivation
          "  _T.Mark('inactive')\n"
          "  _FrameMove_Update(1, 1, 1)\n"  // inactive: sleep, one message, ring, nothing else
          "  _T.Activate(1)\n"
          "  _FrameMove_Update(1, 1, 1)\n"  // still inactive; its one message activates
          "  _T.Mark('active')\n"
          "  _FrameMove_Update(1, 1, 1)\n"
          "end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  auto between = [&](const std::string& from, const std::string& to, const std::string& prefix) {
    int a = r.JournalIndex(from), b = to.empty() ? int(r.journal.size()) : r.JournalIndex(to);
    int n = 0;
    for (int i = a + 1; i < b; ++i) n += r.journal[i].rfind(prefix, 0) == 0;
    return n;
  };
  EXPECT_EQ(between("script:inactive", "script:active", "sys:Sleep 100"), 2);
  EXPECT_EQ(between("script:inactive", "script:active", "snd:FrameMove"), 0);
  EXPECT_EQ(between("script:inactive", "script:active", "inp:PlayersUpdate"), 0);
  EXPECT_EQ(between("script:inactive", "script:active", "dxut:RenderFrame"), 0);
  EXPECT_EQ(between("script:active", "app:MainReturned", "dxut:RenderFrame"), 1);
  EXPECT_EQ(between("script:active", "app:MainReturned", "sys:Sleep"), 0);
}

}  // namespace
