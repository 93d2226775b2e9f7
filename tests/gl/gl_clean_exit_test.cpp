// The engine players run, built under the sanitizers: a clean run that draws text (so the font
// library matched a font and keeps its caches for the life of the process) ends with exit code 0,
// as the test engine does; only the engine's own leaks would fail it.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_run.h"

namespace {

TEST(GlCleanExit, TheEngineThatDrewTextEndsWithExitCode0) {
  e2e::EngineDir d;
  d.RunTheProductEngine();
  d.Write("_main.lua", R"(
_LibraryRegister('Single App Sys Gfx string_lua')
function W(s) return (string.gsub(s, '.', '%0\0')) end
function main()
  _App.DXUTInit(1, 1, 0)
  _App.DXUTCreateWindow('clean', 0, 0, 0)
  if _App.DXUTCreateDevice(1, 64, 48) ~= 1 then return end
  _App.DXUTMainLoopStart()
  _Gfx.TargetAdd({type = 'present'})
  _Gfx.Dlg({kind = 1, name = 'd', visible = 1})
  _Gfx.Dlg({kind = 101, ID = 1, Text = W('text'), x = 0, y = 0, width = 60, height = 20})
  for i = 1, 3 do _FrameMove_Update(1, 1, 1) end
  _App.DXUTMainLoopEnd()
end
)");
  // A constant frame time: the turns draw frames although the harness's clock stands still.
  const e2e::RunResult r = d.Run({"-constantframetime:0.1"}, {{"ENGINE_VIDEO", "offscreen"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The dialog's text was drawn through a font on the OpenGL back end.
  bool drawn = false;
  for (const std::string& e : r.JournalWith("d3dx:Font.DrawText ")) drawn = drawn || e.find(" text") != std::string::npos;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

}  // namespace
