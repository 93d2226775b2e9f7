// A game script works with files through _Io in its main directory, and survives bad arguments.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

// Shared by the scripts: check() records a failure in the journal; the test wants none.
constexpr const char* kCheck =
    "function check(cond, what) if not cond then _T.Mark('FAIL ' .. what) end end\n";

TEST(IoScript, FilesAreWrittenReadCopiedListedAndDeleted) {
  EngineDir d;
  d.Write("common/Shared.txt", "shared text");
  d.Write("common/util.lua", "return {twice = function(x) return 2 * x end}\n");
  // The library names are given in mixed case with commas, a tab and quotes as separators. File
  // names vary in case too ('Work', 'work', 'WORK\\ONE.TXT'), and all must resolve to the same
  // files. Success values differ by call: Dir_Create and FileCopy return 1, while the save calls
  // return 0. FileCopy finds 'shared.txt' through the search although it lies at
  // common/Shared.txt, and Dir_Delete removes a folder that still holds files.
  d.Write("_main.lua", std::string(kCheck) +
                           "_LibraryRegister('iO, Single\\tstring_lua \"TABLE_LUA\"')\n"
                           "function main()\n"
                           "  check(type(_Io) == 'table' and type(TOW) == 'function' and type(string) == 'table'"
                           "    and type(table) == 'table', 'libraries')\n"
                           "  local main = _Io.Dir_GetMain()\n"
                           "  check(string.sub(main, -1) == '\\\\', 'main ends with a backslash')\n"
                           "  check(_Io.Dir_Create('Work') == 1, 'create')\n"
                           "  check(_Io.FileSaveString('work\\\\one.txt', 'first') == 0, 'save')\n"
                           "  local n, block = _Io.FileLoadRaw('WORK\\\\ONE.TXT')\n"
                           "  check(n == 5, 'load size')\n"
                           "  check(_Io.FileSaveRaw('work\\\\two.txt', block, n) == 0, 'save block')\n"
                           "  _Io.FileClose(block)\n"
                           "  check(_Io.FileCopy(main .. 'work\\\\three.txt', 'shared.txt') == 1, 'copy via search')\n"
                           "  check(_Io.FileGetSize('work\\\\three.txt') == 11, 'copied size')\n"
                           "  local count, h = _Io.DirOpen('work', '*.txt', 1, 0)\n"
                           "  local names = {}\n"
                           "  for i = 1, count do table.insert(names, _Io.DirGet(h, i)) end\n"
                           "  _Io.DirClose(h)\n"
                           "  check(table.concat(names, ',') == 'one.txt,three.txt,two.txt', 'listing')\n"
                           "  check(_Io.FileSaveString('kept.txt', TOS(TOW('kept'))) == 0, 'kept')\n"
                           "  check(require('common\\\\util').twice(21) == 42, 'require')\n"
                           "  check(_Io.Dir_Delete('work') == 1, 'delete')\n"
                           "  check(_Io.FileIsPresent('work\\\\one.txt') == 0, 'deleted')\n"
                           "  _T.Mark('done')\n"
                           "end\n");
  // Any failed check() would add a "FAIL ..." mark, so a journal holding only "done" means every
  // check passed.
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:done"});
  EXPECT_FALSE(d.Exists("work"));
  // kept.txt holds "kept" after going through TOW and back through TOS.
  EXPECT_EQ(d.Read("kept.txt"), "kept");
}

// The block and the listing are closed first and then passed again as stale handles. Each _Io
// function and each global helper is called with eight kinds of argument lists, including none,
// tables, booleans, functions and NaN or infinities. pcall must succeed for every call; the calls
// == 28 * 8 check holds only if _Io has exactly 28 functions. The final checks fix the neutral
// results, such as the refused save returning 1 and DirGet echoing the index 3.
TEST(IoScript, BadArgumentsGiveNeutralResults) {
  EngineDir d;
  d.Write("data.bin", "0123456789");
  d.Write("_main.lua",
          std::string(kCheck) +
              "_LibraryRegister('Io,single')\n"
              "function main()\n"
              "  local n, stale = _Io.FileLoadRaw('data.bin')\n"
              "  _Io.FileClose(stale)\n"
              "  local c, staleList = _Io.DirOpen('.', '*.*', 0, 0)\n"
              "  _Io.DirClose(staleList)\n"
              "  local kinds = { {}, {nil}, { {}, {} }, {true, false, true}, {print, print},\n"
              "    {stale, stale, stale}, {staleList, staleList, 1}, {0/0, 1/0, -1/0, 0/0, 0/0} }\n"
              "  local calls = 0\n"
              "  for name, f in pairs(_Io) do\n"
              "    for _, args in ipairs(kinds) do\n"
              "      local ok, err = pcall(f, unpack(args))\n"
              "      check(ok, '_Io.' .. name .. ': ' .. tostring(err))\n"
              "      calls = calls + 1\n"
              "    end\n"
              "  end\n"
              "  for _, name in ipairs({'TOW', 'TOS', 'TOU8', '_Calc', '_DoFileSearch', '_AskEngine'}) do\n"
              "    for _, args in ipairs(kinds) do\n"
              "      local ok, err = pcall(_G[name], unpack(args))\n"
              "      check(ok, name .. ': ' .. tostring(err))\n"
              "    end\n"
              "  end\n"
              "  check(calls == 28 * 8, 'every function called')\n"
              "  check(_Io.FileSaveRaw('out.bin', stale, 10) == 1, 'stale block refused')\n"
              "  check(_Io.DirGet(staleList, 3) == 3, 'stale listing looks nothing up')\n"
              "  check(select('#', TOU8()) == 0, 'TOU8 without text')\n"
              "  check(TOW() == '' and TOS() == nil, 'TOW and TOS without text')\n"
              "  check(select('#', _Calc('x')) == 0, '_Calc without an operation')\n"
              "  check(_DoFileSearch({}) == 0, '_DoFileSearch without a name')\n"
              "  _Test()\n"
              "  _T.Mark('done')\n"
              "end\n");
  // The run must end normally with no FAIL marks.
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:done"});
  // The refused save created no file, and no call changed data.bin.
  EXPECT_FALSE(d.Exists("out.bin"));
  EXPECT_EQ(d.Read("data.bin"), "0123456789");
}

}  // namespace
