// _UD and _Sys as a game uses them: blocks shared by name between states and gone with their state,
// curves loaded from a BMF file and read by name, and a shell text stored for the exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gs_bmf.h"
#include "support/bmf_writer.h"
#include "support/engine_run.h"

namespace {

using e2e::EngineDir;
using testsupport::BmfWriter;

TEST(UdSysScript, BlocksCurvesAndTheShellThroughAWholeRun) {
  EngineDir d;
  BmfWriter w;
  bmf_object_block_s o{};
  o.id = 1;
  o.hidden = 1;
  w.Raw(o.pos_keys = w.nextId++, "p", BmfWriter::Floats({0, 0, 0, 10, 0, 0, 20, 0, 0}));
  w.Object(o, "f1_speed");
  w.End();
  d.Write("curves.bmf", w.Str());
  d.Write("_main.lua",
          "_LibraryRegister('UD Sys NewState Single')\n"
          "function main()\n"
          "  local v = _UD.Vec3Create(1, 2, 3)\n"
          "  _UD.LudInsert('mine', v)\n"
          "  if _NewState.Open(0) == 1 then\n"
          "    _T.Mark('do=' .. _NewState.DoFile('second.lua'))\n"
          "    _T.Mark('theirs=' .. (_UD.LudGet('THEIRS') == _UD.CreateNULL() and 'null' or 'set'))\n"
          "    _NewState.CloseCurrent()\n"
          "  end\n"
          "  _T.Mark('theirs=' .. (_UD.LudGet('theirs') == _UD.CreateNULL() and 'null' or 'set'))\n"
          "  _T.Mark('mine=' .. (_UD.LudGet('MINE') == v and 'kept' or 'lost'))\n"
          "  _Sys.InterpLoad({name = 'curves.bmf', type = 'f1'})\n"
          "  _Sys.InitInterpolatorsTabs()\n"
          "  _T.Mark('curve=' .. _Sys.InterpGet(_Sys.InterpFind('f1_speed'), 0.75) .. ' at ' .. uc_interp_f1.f1_speed)\n"
          "  _Sys.ShellExecute(TOW('http://example.org/'))\n"
          "end\n");
  d.Write("second.lua",
          "_LibraryRegister('UD')\n"
          "_UD.LudInsert('theirs', _UD.MatrixCreate())\n");
  auto r = d.Run({}, {{"ENGINE_NO_SHELL", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:do=1", "script:theirs=set", "script:theirs=null", "script:mine=kept",
                                      "script:curve=10 at 1"}));
  // The stored text is opened once the engine has shut down.
  const int open = r.JournalIndex("shell:open http://example.org/ 3");
  ASSERT_GE(open, 0);
  EXPECT_GT(open, r.JournalIndex("pool:FreeAll"));
}

}  // namespace
