// Every function of `_Sys` and every `_UD` constructor called with the numbers a careless or hostile
// script may pass (-1, 0, the int limits, NaN, the infinities, 1e300), alone and beside ordinary
// arguments. The sanitizer build aborts at the first wild write, signed overflow or float-to-integer
// overflow, so a run that reaches its end with exit code 0 is the check; script errors (a refused
// argument) are fine and caught by pcall.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

// Calls each function of `lib` whose name `pick` accepts (and that `skip` does not list) with the
// hostile values in every one of its first five argument positions, ordinary 1s elsewhere, then
// with every argument hostile; then runs a turn so that whatever was stored is used.
std::string HostileCalls(const std::string& lib, const std::string& pick, const std::string& skip) {
  return "local values = {-1, 0, 2147483647, -2147483648, 0/0, 1/0, -1/0, 1e300, -1e300, 4294967296}\n"
         "local skip = {" + skip + "}\n"
         "local names = {}\n"
         "for k, v in pairs(" + lib + ") do\n"
         "  if type(v) == 'function' and not skip[k] and " + pick + " then table.insert(names, k) end\n"
         "end\n"
         "table.sort(names)\n"
         "local calls = 0\n"
         "for _, name in ipairs(names) do\n"
         "  local f = " + lib + "[name]\n"
         "  for _, v in ipairs(values) do\n"
         "    for at = 0, 5 do\n"
         "      local a = {1, 1, 1, 1, 1}\n"
         "      if at == 0 then a = {v, v, v, v, v} else a[at] = v end\n"
         "      pcall(f, a[1], a[2], a[3], a[4], a[5])\n"
         "      calls = calls + 1\n"
         "    end\n"
         "  end\n"
         "  _FrameMove_Update(1, 1, 1)\n"
         "end\n"
         "_T.Mark('" + lib + " ' .. table.getn(names) .. ' functions, ' .. calls .. ' calls')\n";
}

struct LibraryCase {
  const char* lib;
  const char* pick;
  const char* skip;
  int least;  // functions the library has at least (so the walk cannot quietly find none)
};

TEST(HostileNumbers, EveryFunctionOfSysAndEveryBlockConstructorRunsCleanOnThem) {
  const LibraryCase cases[] = {
      // The shell functions start programs, which is their job and not what this test is about.
      {"_Sys", "true", "ShellExecute = true, ShellExecuteNow = true", 45},
      {"_UD", "string.find(k, 'Create')", "", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lib);
    EngineDir d;
    d.Write("_main.lua",
            "_LibraryRegister('UD Sys Single string_lua table_lua')\n"
            "function main()\n"
            "  _T.CreateWindow('hostile')\n"
            "  _T.CreateDevice(1, 640, 480)\n" +
                HostileCalls(c.lib, c.pick, c.skip) +
                "  _T.Mark('end')\n"
                "end\n");
    d.SetTimeLimit(600);
    auto r = d.Run({}, {{"ENGINE_T_LOG", "test.log"}});
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 4000);
    const auto marks = r.JournalWith("script:");
    ASSERT_EQ(marks.size(), 2u) << r.err.substr(0, 4000);
    EXPECT_EQ(marks[1], "script:end");
    int functions = 0;
    ASSERT_EQ(std::sscanf(marks[0].c_str(), "script:%*s %d", &functions), 1) << marks[0];
    EXPECT_GE(functions, c.least) << marks[0];
  }
}

}  // namespace
