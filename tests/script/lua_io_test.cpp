// The script library _Io, driven through a Lua state the way scripts use it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/script/LuaF_io.h"
#include "base/LUA_state.h"
#include "base/s_file.h"
#include "support/main_dir.h"
#include "support/mf_writer.h"
#include "support/reused_address.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// The Lua side records every mismatch of eq(got, want, what); Run returns them.
constexpr const char* kPrelude =
    "mismatches = ''\n"
    "function eq(got, want, what)\n"
    "  if got ~= want then\n"
    "    mismatches = mismatches .. tostring(what) .. ': got ' .. tostring(got) .. ', want ' .. "
    "tostring(want) .. '\\n'\n"
    "  end\n"
    "end\n";

class LuaIo : public testsupport::MainDirTest {
 protected:
  // Runs the base SetUp first because the folder, the log and Open() come from it, and stops there
  // if it failed; the prelude loads only after _Io is open, so eq exists before any test chunk
  // runs.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    ASSERT_NE(Open(), nullptr);
    luaF_Io_Open(L);
    ASSERT_EQ(luaL_dostring(L, kPrelude), 0);
  }

  // Runs a chunk; returns the mismatches it recorded (or the error it raised).
  std::string Run(const std::string& chunk) {
    // luaL_dostring leaves the message of a load or runtime error on the stack; it is popped to
    // keep the stack balanced and prefixed with "error: ", so a failing chunk never compares equal
    // to "".
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string err = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + err;
    }
    // The mismatches global is set once in SetUp and never reset, so a mismatch recorded by one
    // chunk also shows in the result of every later Run in the same test.
    lua_getglobal(L, "mismatches");
    std::string m = lua_tostring(L, -1);
    lua_pop(L, 1);
    return m;
  }
  // Builds the host-side path of a name in the test folder, so the C++ side can check files that
  // scripts wrote.
  std::string Host(const std::string& rel) const { return dir.Path() + "/" + rel; }
};

// FileIsPresent matches names in any case. FileLoadRaw returns the size and a userdata block, and
// FileSaveRaw truncates a fractional size: 3.9 writes 3 bytes.
TEST_F(LuaIo, StringsAndBlocksMakeTheRoundTrip) {
  EXPECT_EQ(Run("eq(_Io.FileSaveString('a.txt', 'hello'), 0, 'save string')\n"
                "eq(_Io.FileGetSize('a.txt'), 5, 'size')\n"
                "eq(_Io.FileIsPresent('A.TXT'), 1, 'present, any case')\n"
                "size, block = _Io.FileLoadRaw('a.txt')\n"
                "eq(size, 5, 'loaded size')\n"
                "eq(type(block), 'userdata', 'block')\n"
                "eq(_Io.FileSaveRaw('b.txt', block, size), 0, 'save block')\n"
                "eq(_Io.FileSaveRaw('c.txt', block, 3.9), 0, 'save part')\n"
                "_Io.FileClose(block)\n"),
            "");
  // b.txt holds all 5 bytes of the block; c.txt holds only "hel" because 3.9 became 3.
  EXPECT_EQ(testsupport::ReadFile(Host("b.txt")), "hello");
  EXPECT_EQ(testsupport::ReadFile(Host("c.txt")), "hel");
  // The one block was closed by FileClose, so no _Io handle is left.
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
}

// A missing file loads as size 0 with a null light userdata that FileClose still takes. A missing
// string returns 1, and a missing file in FileCompareTime gives -1000.
TEST_F(LuaIo, EdgeCasesOfTheFileFunctions) {
  dir.Write("same.txt", "x");
  EXPECT_EQ(Run("size, block = _Io.FileLoadRaw('missing.bin')\n"
                "eq(size, 0, 'missing size')\n"
                "eq(type(block), 'userdata', 'null block is a light userdata')\n"
                "_Io.FileClose(block)\n"
                "eq(_Io.FileGetSize('missing.bin'), 0, 'missing size')\n"
                "eq(_Io.FileIsPresent('.'), 0, 'a folder is not present')\n"
                "eq(_Io.FileSaveString('empty.txt', ''), 0, 'empty string')\n"
                "eq(_Io.FileSaveString('none.txt'), 1, 'no string')\n"
                "eq(_Io.FileCompareTime('same.txt', 'same.txt'), 0, 'same file')\n"
                "eq(_Io.FileCompareTime('same.txt', 'missing.bin'), -1000, 'missing file')\n"
                "size, block = _Io.FileLoadRaw('same.txt')\n"
                "eq(_Io.FileSaveRaw('neg.txt', block, -1), 1, 'negative size')\n"
                "eq(_Io.FileSaveRaw('noblock.txt', nil, 1), 1, 'no block')\n"
                "eq(_Io.FileSaveRaw('no/such/folder.txt', block, 1), 1, 'unwritable')\n"
                "eq(_Io.FileSaveString('no/such/folder.txt', 'x'), 1, 'unwritable string')\n"
                "_Io.FileClose(block)\n"),
            "");
  // An empty string still creates the file, with zero bytes.
  EXPECT_TRUE(fs::exists(Host("empty.txt")));
  EXPECT_EQ(fs::file_size(Host("empty.txt")), 0u);
  EXPECT_FALSE(fs::exists(Host("neg.txt")));
  EXPECT_FALSE(fs::exists(Host("noblock.txt")));
  EXPECT_FALSE(fs::exists(Host("none.txt")));
  EXPECT_TRUE(log.Contains(" Cannot find file to load:missing.bin\n"));
  EXPECT_TRUE(log.Contains(" Cannot Open Save File no/such/folder.txt"));
  // none.txt never reaches the log: a missing string is refused before any file is opened.
  EXPECT_FALSE(log.Contains("none.txt"));  // a missing string is refused before any save
  EXPECT_TRUE(log.Contains("_Io.FileSaveString: no/such/folder.txt not saved\n"));
  // FileClose on the null block from a failed load logs nothing, so that value is not reported as
  // a foreign block.
  EXPECT_FALSE(log.Contains("not a block"));  // the null block of a failed load is no block
}

// Closed handles and handles of the wrong kind must be told apart. A listing where a block is
// needed is "not a block", while a closed block is "already closed". DirGet answers a failure with
// its last argument, so its expected results are the indexes passed.
TEST_F(LuaIo, OnlyLiveBlocksAndListingsAreAccepted) {
  dir.Write("data.bin", "12345");
  struct Case {
    const char* call;
    const char* result;  // expected first result as text, "" for none
    const char* logged;
  } cases[] = {
      {"_Io.FileClose(stale)", "", "_Io.FileClose: a handle of _Io already closed (a block was needed)\n"},
      {"_Io.FileSaveRaw('out.bin', stale, 5)", "1", "_Io.FileSaveRaw: a handle of _Io already closed (a block was needed)\n"},
      {"_Io.FileSaveRaw('out.bin', listing, 5)", "1", "_Io.FileSaveRaw: not a block of _Io (userdata)\n"},
      {"_Io.FileSaveToAllUsrRaw('out.bin', 12, 5)", "1", "_Io.FileSaveToAllUsrRaw: not a block of _Io (number)\n"},
      {"_Io.FileClose(listing)", "", "_Io.FileClose: not a block of _Io (userdata)\n"},
      {"_Io.FileClose({})", "", "_Io.FileClose: not a block of _Io (table)\n"},
      {"_Io.FileClose(newproxy())", "", "_Io.FileClose: not a block of _Io (userdata)\n"},
      {"_Io.DirGet(block, 1)", "1", "_Io.DirGet: not a listing of _Io (userdata)\n"},
      {"_Io.DirGet(staleListing, 2)", "2", "_Io.DirGet: a handle of _Io already closed (a listing was needed)\n"},
      {"_Io.DirGet('x', 3)", "3", "_Io.DirGet: not a listing of _Io (string)\n"},
      {"_Io.DirClose(block)", "", "_Io.DirClose: not a listing of _Io (userdata)\n"},
      {"_Io.DirClose(staleListing)", "", "_Io.DirClose: a handle of _Io already closed (a listing was needed)\n"},
  };
  // The stale handles are opened and closed before the live block and listing exist, so each case
  // has one of every kind at hand.
  ASSERT_EQ(Run("_, stale = _Io.FileLoadRaw('data.bin')\n"
                "_Io.FileClose(stale)\n"
                "_, staleListing = _Io.DirOpen('.', '*.*', 0, 0)\n"
                "_Io.DirClose(staleListing)\n"
                "_, block = _Io.FileLoadRaw('data.bin')\n"
                "_, listing = _Io.DirOpen('.', '*.*', 0, 0)\n"),
            "");
  for (const auto& c : cases) {
    log.Mark();
    // Turns a nil result into "", so cases with no result compare against "".
    std::string chunk = std::string("local r = ") + c.call + "\n" + "got = r == nil and '' or tostring(r)\n";
    ASSERT_EQ(Run(chunk), "") << c.call;
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), c.result) << c.call;
    lua_pop(L, 1);
    EXPECT_TRUE(log.Contains(c.logged)) << c.call << "\n" << log.Text();
  }
  // None of the refused FileSaveRaw calls created out.bin.
  EXPECT_FALSE(fs::exists(Host("out.bin")));
  // The live ones still work after all that.
  EXPECT_EQ(Run("eq(_Io.FileSaveRaw('ok.bin', block, 5), 0, 'live block')\n"
                "_Io.FileClose(block)\n"
                "_Io.DirClose(listing)\n"),
            "");
  EXPECT_EQ(testsupport::ReadFile(Host("ok.bin")), "12345");
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
}

// FileSaveRaw clamps the byte count to what the block holds. A NaN count writes an empty file and
// still reports success.
TEST_F(LuaIo, SaveRawNeverWritesMoreThanTheBlockHolds) {
  dir.Write("five.bin", "abcde");
  EXPECT_EQ(Run("size, block = _Io.FileLoadRaw('five.bin')\n"
                "eq(_Io.FileSaveRaw('big.bin', block, 1e9), 0, 'oversized')\n"
                "eq(_Io.FileSaveRaw('nan.bin', block, 0/0), 0, 'not a number')\n"
                "_Io.FileClose(block)\n"),
            "");
  // 1e9 bytes were asked for, but only the block's 5 were written, and the clamp is logged.
  EXPECT_EQ(testsupport::ReadFile(Host("big.bin")), "abcde");
  EXPECT_EQ(testsupport::ReadFile(Host("nan.bin")), "");
  EXPECT_TRUE(log.Contains("_Io.FileSaveRaw: 1000000000 bytes asked, the block holds 5\n"));
}

// Handles belong to their Lua state, including one made inside a coroutine of that state.
TEST_F(LuaIo, BlocksAndListingsGoWithTheirState) {
  dir.Write("data.bin", "12345");
  EXPECT_EQ(Run("_Io.FileLoadRaw('data.bin')\n"
                "_Io.DirOpen('.', '*.*', 0, 1)\n"
                "local co = coroutine.create(function() _Io.FileLoadRaw('data.bin') end)\n"
                "coroutine.resume(co)\n"),
            "");
  // Three handles are live: the block, the listing and the coroutine's block. Closing the state
  // frees all three.
  EXPECT_EQ(LUA_IoLiveHandles(), 3);
  CloseCurrentLuaState();
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
}

// Kind 1 lists files and kind 2 lists folders; 0 and any other value such as 7 list both. A
// non-zero recurse flag descends, and names below the start folder use backslash separators.
TEST_F(LuaIo, ListingsNumberFilesOneAndFoldersTwo) {
  dir.Write("b.txt", "1");
  dir.Write("A.txt", "2");
  dir.Write("d/c.txt", "3");
  dir.Write("d/e/f.txt", "4");
  struct Case {
    int kind;
    int recurse;
    const char* expected;
  } cases[] = {
      {1, 0, "A.txt|b.txt|"},
      {1, 1, "A.txt|b.txt|d\\c.txt|d\\e\\f.txt|"},
      {2, 1, "d|d\\e|"},
      {2, 0, "d|"},
      {0, 0, "A.txt|b.txt|d|"},
      {7, 0, "A.txt|b.txt|d|"},
  };
  for (const auto& c : cases) {
    // Joins every entry of the listing with "|" for a single comparison, then closes the handle.
    std::string chunk = "local n, h = _Io.DirOpen('.', '*.*', " + std::to_string(c.kind) + ", " +
                        std::to_string(c.recurse) +
                        ")\n"
                        "listed = ''\n"
                        "for i = 1, n do listed = listed .. _Io.DirGet(h, i) .. '|' end\n"
                        "_Io.DirClose(h)\n";
    ASSERT_EQ(Run(chunk), "");
    lua_getglobal(L, "listed");
    EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.kind << "," << c.recurse;
    lua_pop(L, 1);
  }
  // DirGet takes 1-based indexes and clamps them. 0, -5 and NaN give the first entry, 1.7
  // truncates to 1, and 99 gives the last. An empty listing yields "". DirOpen with no arguments
  // gives count 0 and a handle that can still be closed.
  EXPECT_EQ(Run("local n, h = _Io.DirOpen('d', '*.*', 1, 1)\n"
                "eq(n, 2, 'count below d')\n"
                "eq(_Io.DirGet(h, 0), 'c.txt', 'index 0 gives the first')\n"
                "eq(_Io.DirGet(h, -5), 'c.txt', 'negative index')\n"
                "eq(_Io.DirGet(h, 1.7), 'c.txt', 'truncated index')\n"
                "eq(_Io.DirGet(h, 99), 'e\\\\f.txt', 'past the end gives the last')\n"
                "eq(_Io.DirGet(h, 0/0), 'c.txt', 'not a number')\n"
                "_Io.DirClose(h)\n"
                "n, h = _Io.DirOpen('.', '*.zzz', 0, 0)\n"
                "eq(n, 0, 'empty listing')\n"
                "eq(_Io.DirGet(h, 1), '', 'empty listing text')\n"
                "_Io.DirClose(h)\n"
                "eq(_Io.DirGet(nil, 4), 4, 'no listing returns the last argument')\n"
                "eq(select('#', _Io.DirGet()), 0, 'no arguments, no result')\n"
                "n, h = _Io.DirOpen()\n"
                "eq(n, 0, 'no folder')\n"
                "eq(type(h), 'userdata', 'no folder handle')\n"
                "_Io.DirClose(h)\n"),
            "");
  // Recursive listings must leave the process's current directory at the test folder.
  EXPECT_EQ(fs::current_path().string(), fs::canonical(dir.Path()).string());  // the listing restored it
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
}

// FileCopy finds its source through the search list: a folder added with FileSearchAddPath and an
// archive mounted by a name in any case. An unreadable header and a missing archive both return 0
// and add nothing.
TEST_F(LuaIo, FileCopyFindsSourcesThroughTheSearchList) {
  dir.Write("common/shared.txt", "from common");
  dir.Write("empty.txt", "");
  ASSERT_TRUE(testsupport::MfWrite(Host("pack.mf"), {testsupport::MfFile(u"inside.txt", "from archive", 3),
                                                     testsupport::MfFile(u"hollow.txt", "", 4)}));
  dir.Write("bad.mf", "not an archive at all");
  const int before = FileSearch().ItemCount();
  EXPECT_EQ(Run("eq(_Io.FileSearchAddPath('common'), 1, 'add path')\n"
                "eq(_Io.FileSearchAddMultiFile('PACK.MF'), 1, 'mount')\n"
                "eq(_Io.FileSearchAddMultiFile('bad.mf'), 0, 'bad archive')\n"
                "eq(_Io.FileSearchAddMultiFile('nope.mf'), 0, 'no archive')\n"
                "eq(_Io.FileCopy('a.txt', 'shared.txt'), 1, 'from a search folder')\n"
                "eq(_Io.FileCopy('b.txt', 'INSIDE.TXT'), 1, 'from the archive')\n"
                "eq(_Io.FileCopy('c.txt', 'empty.txt'), 1, 'empty file')\n"
                "eq(_Io.FileCopy('d.txt', 'hollow.txt'), 1, 'empty entry')\n"
                "eq(_Io.FileCopy('e.txt', 'missing.txt'), 0, 'missing source')\n"
                "eq(_Io.FileCopy('no/folder/f.txt', 'shared.txt'), 0, 'unwritable destination')\n"),
            "");
  // b.txt was copied out of the mounted archive. Empty sources, plain or archived, produce empty
  // files.
  EXPECT_EQ(testsupport::ReadFile(Host("a.txt")), "from common");
  EXPECT_EQ(testsupport::ReadFile(Host("b.txt")), "from archive");
  EXPECT_TRUE(fs::exists(Host("c.txt")));
  EXPECT_EQ(fs::file_size(Host("c.txt")), 0u);
  EXPECT_TRUE(fs::exists(Host("d.txt")));
  EXPECT_FALSE(fs::exists(Host("e.txt")));
  EXPECT_TRUE(log.Contains("Multi file not found nope.mf\n"));
  EXPECT_TRUE(log.Contains("WRONG file header\n"));
  // Only the folder and the good archive joined the search list.
  EXPECT_EQ(FileSearch().ItemCount(), before + 2);
}

// FileSearchRemove and FileSearchAddPath refuse a missing, empty or non-string text with 0 and
// change nothing. A text matches in any case, and every item holding it is removed: 'USIC' takes
// both Music and music2.
TEST_F(LuaIo, SearchRemoveNeedsText) {
  const int before = FileSearch().ItemCount();
  fs::create_directories(Host("common"));
  fs::create_directories(Host("Music"));
  fs::create_directories(Host("music2"));
  fs::create_directories(Host("other"));
  ASSERT_EQ(Run("_Io.FileSearchAddPath('common')\n"
                "_Io.FileSearchAddPath('Music')\n"
                "_Io.FileSearchAddPath('music2')\n"
                "_Io.FileSearchAddPath('other')\n"),
            "");
  ASSERT_EQ(FileSearch().ItemCount(), before + 4);
  EXPECT_EQ(Run("eq(_Io.FileSearchRemove(), 0, 'no text')\n"
                "eq(_Io.FileSearchRemove(''), 0, 'empty text')\n"
                "eq(_Io.FileSearchRemove({}), 0, 'not a text')\n"
                "eq(_Io.FileSearchAddPath(''), 0, 'add no path')\n"),
            "");
  // The refused calls left all four added items in place.
  EXPECT_EQ(FileSearch().ItemCount(), before + 4);
  EXPECT_EQ(Run("eq(_Io.FileSearchRemove('COMMON'), 1, 'exact path below the current directory')\n"), "");
  EXPECT_EQ(FileSearch().ItemCount(), before + 3);
  EXPECT_EQ(Run("eq(_Io.FileSearchRemove('USIC'), 1, 'every path holding the text')\n"
                "eq(_Io.FileSearchRemove('usic'), 0, 'nothing left to remove')\n"),
            "");
  ASSERT_EQ(FileSearch().ItemCount(), before + 1);
  // The stored item is an absolute path with backslash separators. Passing it back names that item
  // directly.
  std::string abs = plat::Utf16ToUtf8(FileSearch().Item(before).path);
  EXPECT_EQ(abs.substr(abs.size() - 6), "\\other");
  // An absolute path (leading separator) names the item itself.
  EXPECT_EQ(Run("eq(_Io.FileSearchRemove([[" + abs + "]]), 1, 'absolute')\n"), "");
  EXPECT_EQ(FileSearch().ItemCount(), before);
  EXPECT_FALSE(log.Contains("can't remove path"));
}

// FileSearchFind returns a count, and FileSearchGetFounded reads the sorted results by 0-based
// index, truncating fractions and giving nil outside the range. With two filters a name must hold
// both: 'a' and 'mm' leave only gamma.txt. An empty filter is ignored.
TEST_F(LuaIo, SearchFindCollectsNamesSorted) {
  dir.Write("beta.lua", "");
  dir.Write("Alpha.lua", "");
  dir.Write("common/gamma.txt", "");
  EXPECT_EQ(Run("_Io.FileSearchAddPath('common')\n"
                "local all = _Io.FileSearchFind()\n"
                "eq(all >= 4, true, 'every name')\n"
                "eq(_Io.FileSearchFind('.lua'), 2, 'one filter')\n"
                "eq(_Io.FileSearchGetFounded(0), 'Alpha.lua', 'first')\n"
                "eq(_Io.FileSearchGetFounded(0.9), 'Alpha.lua', 'truncated')\n"
                "eq(_Io.FileSearchGetFounded(1), 'beta.lua', 'second')\n"
                "eq(_Io.FileSearchGetFounded(2), nil, 'past the end')\n"
                "eq(_Io.FileSearchGetFounded(-1), nil, 'negative')\n"
                "eq(_Io.FileSearchFind('a', 'mm'), 1, 'two filters')\n"
                "eq(_Io.FileSearchFind('', 'gamma'), 1, 'an empty filter counts as none')\n"
                "eq(_Io.FileSearchClear(), 1, 'clear')\n"
                "eq(_Io.FileSearchGetFounded(0), nil, 'cleared')\n"),
            "");
}

// Dir_Create returns 1 only for a new folder. Dir_Delete removes a folder with its content and
// refuses the root. Dir_InitCurrent works relative to the main folder and, without a path, logs
// and changes nothing. SYS_GetMainDir ends with a separator, since the sub folder is main + "sub".
TEST_F(LuaIo, DirectoriesCreatedDeletedAndEntered) {
  std::string main = plat::Utf16ToUtf8(SYS_GetMainDir());
  EXPECT_EQ(Run("eq(_Io.Dir_Create('nd'), 1, 'create')\n"
                "eq(_Io.Dir_Create('nd'), 0, 'exists')\n"
                "eq(_Io.Dir_Create(), 0, 'no path')\n"
                "_Io.FileSaveString('nd\\\\inside.txt', 'x')\n"
                "eq(_Io.Dir_Delete('nd'), 1, 'delete')\n"
                "eq(_Io.FileIsPresent('nd\\\\inside.txt'), 0, 'gone')\n"
                "eq(_Io.Dir_Delete('missing'), 0, 'nothing to delete')\n"
                "eq(_Io.Dir_Delete(), 0, 'no path')\n"
                "eq(_Io.Dir_Delete('\\\\'), 0, 'the root is refused')\n"
                "main = _Io.Dir_GetMain()\n"
                "_Io.Dir_Create('sub')\n"
                "_Io.Dir_InitCurrent('sub')\n"
                "cur = _Io.Dir_GetCurrent()\n"
                "_Io.Dir_InitCurrent()\n"
                "unchanged = _Io.Dir_GetCurrent()\n"
                "_Io.Dir_SetCurrent(main)\n"
                "back = _Io.Dir_GetCurrent()\n"),
            "");
  EXPECT_FALSE(fs::exists(Host("nd")));
  // Reads a global string set by the chunk.
  auto global = [&](const char* name) {
    lua_getglobal(L, name);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  };
  EXPECT_EQ(global("main"), main);
  EXPECT_EQ(global("cur"), main + "sub");
  EXPECT_EQ(global("unchanged"), main + "sub");
  EXPECT_EQ(global("back"), main);
  // Dir_SetCurrent logs the folder it switches to.
  EXPECT_TRUE(log.Contains("setcurrdir " + main + "\n"));
  EXPECT_TRUE(log.Contains("_Io.Dir_InitCurrent: no path\n"));
}

// The two variables point the user and all-users folders into the test folder. Dir_UserInit
// without a name only logs. With 'MyGame' it creates the user folder and adds two search items.
// Dir_GetUser returns UTF-16 text as raw bytes, so its length is even.
TEST_F(LuaIo, UserFoldersAndAllUsersSaves) {
  setenv("XDG_DATA_HOME", Host("user").c_str(), 1);
  setenv("ENGINE_COMMON_DATA", Host("all").c_str(), 1);
  dir.Write("block.bin", "raw");
  const int before = FileSearch().ItemCount();
  EXPECT_EQ(Run("_Io.Dir_UserInit()\n"
                "_Io.Dir_UserInit('MyGame')\n"
                "user, all = _Io.Dir_GetUser()\n"
                "eq(#user % 2, 0, 'UTF-16 bytes')\n"
                "eq(_Io.FileSaveToAllUsrString('hdw3.set', 'settings'), 0, 'all-users string')\n"
                "local n, b = _Io.FileLoadRaw('block.bin')\n"
                "eq(_Io.FileSaveToAllUsrRaw('raw.bin', b, n), 0, 'all-users block')\n"
                "eq(_Io.FileSaveToAllUsrString('" + std::string(300, 'x') + "', 's'), 1, 'too long')\n"
                "_Io.FileClose(b)\n"),
            "");
  EXPECT_EQ(testsupport::ReadFile(Host("all/MyGame/hdw3.set")), "settings");
  EXPECT_EQ(testsupport::ReadFile(Host("all/MyGame/raw.bin")), "raw");
  EXPECT_TRUE(fs::is_directory(Host("user/MyGame")));
  EXPECT_EQ(FileSearch().ItemCount(), before + 2);
  EXPECT_TRUE(log.Contains("_Io.Dir_UserInit: no application folder name\n"));
  EXPECT_TRUE(log.Contains(plat::Utf16ToUtf8(SYS_GetUserDir()) + "\n"));
  EXPECT_TRUE(log.Contains(plat::Utf16ToUtf8(SYS_GetAllUsersDir()) + "\n"));
  // A 300-character name is refused by the all-users save rather than written.
  EXPECT_TRUE(log.Contains("_Io.FileSaveToAllUsrString: path too long\n"));
  // Reassembles the UTF-16 bytes from the script's string to compare them with SYS_GetUserDir,
  // which ends with "\MyGame\".
  lua_getglobal(L, "user");
  size_t n = 0;
  const char* bytes = lua_tolstring(L, -1, &n);
  std::u16string w(n / 2, u'\0');
  std::memcpy(w.data(), bytes, n);
  EXPECT_EQ(w, std::u16string(SYS_GetUserDir()));
  EXPECT_EQ(plat::Utf16ToUtf8(w).substr(plat::Utf16ToUtf8(w).size() - 8), "\\MyGame\\");
  lua_pop(L, 1);
  // Removes the variables so later tests see the folders of their own environment.
  unsetenv("XDG_DATA_HOME");
  unsetenv("ENGINE_COMMON_DATA");
}

// DirCopy returns 0 on success. Kind 0 with recursion copies the subfolder; kind 1 without
// recursion copies only top-level files; a call without a pattern fails with 1.
TEST_F(LuaIo, DirCopyUsesTheScriptKinds) {
  dir.Write("src/a.txt", "a");
  dir.Write("src/d/b.txt", "b");
  fs::create_directories(Host("dst1"));
  fs::create_directories(Host("dst2"));
  EXPECT_EQ(Run("eq(_Io.DirCopy('dst1', 'src', '*.*', 0, 1), 0, 'files and folders')\n"
                "eq(_Io.DirCopy('dst2', 'src', '*.*', 1, 0), 0, 'files only')\n"
                "eq(_Io.DirCopy('dst2', 'src'), 1, 'no pattern')\n"),
            "");
  EXPECT_EQ(testsupport::ReadFile(Host("dst1/d/b.txt")), "b");
  EXPECT_EQ(testsupport::ReadFile(Host("dst2/a.txt")), "a");
  EXPECT_FALSE(fs::exists(Host("dst2/d")));
}

// Each function is called under pcall with no arguments and with tables, booleans, functions and
// newproxy userdata. None may raise, add a search item, leave a handle open or move the current
// directory.
TEST_F(LuaIo, EveryFunctionTakesBadArgumentsQuietly) {
  // Every name scripts see; each is called with nothing and with values of the wrong types.
  const int before = FileSearch().ItemCount();
  EXPECT_EQ(Run("local names = {'Dir_UserInit', 'Dir_Create', 'Dir_Delete', 'Dir_GetUser', 'Dir_GetCurrent',\n"
                "  'Dir_GetMain', 'Dir_InitCurrent', 'Dir_SetCurrent', 'FileClose', 'FileGetSize',\n"
                "  'FileIsPresent', 'FileLoadRaw', 'FileSaveRaw', 'FileSaveString', 'FileSaveToAllUsrRaw',\n"
                "  'FileSaveToAllUsrString', 'FileSearchAddMultiFile', 'FileSearchAddPath', 'FileSearchClear',\n"
                "  'FileSearchRemove', 'FileCompareTime', 'FileCopy', 'DirCopy', 'DirOpen', 'DirGet',\n"
                "  'DirClose', 'FileSearchFind', 'FileSearchGetFounded'}\n"
                "local bad = { {}, { {}, {}, {}, {}, {} }, { true, false, true, false, true },\n"
                "  { print, print, print, print, print }, { newproxy(), newproxy(), newproxy() } }\n"
                "for _, name in ipairs(names) do\n"
                "  eq(type(_Io[name]), 'function', name)\n"
                "  for _, args in ipairs(bad) do\n"
                "    local ok, err = pcall(_Io[name], unpack(args))\n"
                "    eq(ok, true, name .. ' ' .. tostring(err))\n"
                "  end\n"
                "end\n"),
            "");
  EXPECT_EQ(FileSearch().ItemCount(), before);
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
  EXPECT_EQ(fs::current_path().string(), fs::canonical(dir.Path()).string());
}

// A path longer than the engine's path size is refused everywhere, never cut to another path.
TEST_F(LuaIo, PathsThatDoNotFitAreRefusedNotCut) {
  // keep/a.txt lies in the current directory; its content "old" shows whether any call wrote
  // through a shortened name.
  fs::create_directory("keep");
  {
    std::FILE* f = std::fopen("keep/a.txt", "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  // The first 259 characters of each long path name the existing folder and file.
  std::string longDir = (fs::current_path() / "keep").string();
  // The padding counts assume the current path plus "/keep" is shorter than 254 characters;
  // longDir reaches 300 characters before the final "x".
  longDir += std::string(300 - longDir.size(), '/');
  longDir += "x";
  std::string longFile = (fs::current_path() / "keep").string();
  // Redundant slashes stretch the path to exactly 259 characters ending in a.txt, so a cut at 259
  // would name the existing file once "/more" is added.
  longFile += std::string(259 - longFile.size() - 5, '/') + "a.txt";
  ASSERT_EQ(longFile.size(), 259u);
  longFile += "/more";
  lua_pushstring(L, longDir.c_str());
  lua_setglobal(L, "longDir");
  lua_pushstring(L, longFile.c_str());
  lua_setglobal(L, "longFile");
  EXPECT_EQ(Run("eq(_Io.Dir_Delete(longDir .. '/missing'), 0, 'Dir_Delete')\n"
                "eq(_Io.FileSaveString(longFile, 'new'), 1, 'FileSaveString')\n"
                "eq(_Io.FileIsPresent(longFile), 0, 'FileIsPresent')\n"
                "eq(_Io.Dir_Create(longDir), 0, 'Dir_Create')\n"
                "eq(_Io.FileSearchFind(longFile), 0, 'FileSearchFind')\n"),
            "");
  // The file still exists and still reads "old": no call touched the path the long name would have
  // been cut to.
  EXPECT_TRUE(fs::exists("keep/a.txt"));
  std::FILE* f = std::fopen("keep/a.txt", "r");
  char buf[8] = {};
  ASSERT_TRUE(f);
  std::fread(buf, 1, 7, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "old");
  EXPECT_TRUE(log.Contains("refused"));
}

// A zero byte ends the engine's names: a name that holds one would name another file or folder (the
// text before the zero), so every function that takes a name refuses it with a log line and touches
// nothing under the cut name.
TEST_F(LuaIo, NamesWithAZeroByteAreRefusedNotCut) {
  // The keep folder, keep.txt and the search item give each refused name a real target that its
  // text before the zero byte would name.
  fs::create_directory("keep");
  {
    std::FILE* f = std::fopen("keep.txt", "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  ASSERT_EQ(Run("_Io.FileSearchAddPath('keep')\n"), "");
  const struct {
    const char* call;
    const char* want;
  } cases[] = {
      {"_Io.FileSaveString('nul\\0.sav', 'x')", "1"},
      {"_Io.FileSaveString('keep.txt\\0.sav', 'x')", "1"},
      {"_Io.FileSaveRaw('keep.txt\\0x', blk, 1)", "1"},
      {"_Io.FileSaveToAllUsrString('nul\\0.sav', 'x')", "1"},
      {"_Io.FileSaveToAllUsrRaw('nul\\0.sav', blk, 1)", "1"},
      {"_Io.FileIsPresent('keep.txt\\0.x')", "0"},
      {"_Io.FileGetSize('keep.txt\\0.x')", "0"},
      {"(_Io.FileLoadRaw('keep.txt\\0.x'))", "0"},
      {"_Io.FileCompareTime('keep.txt\\0.x', 'keep.txt')", "-1000"},
      {"_Io.FileCopy('nul\\0.sav', 'keep.txt')", "0"},
      {"_Io.FileCopy('copy.txt', 'keep.txt\\0.x')", "0"},
      {"_Io.Dir_Create('nul\\0dir')", "0"},
      {"_Io.Dir_Delete('keep\\0x')", "0"},
      {"_Io.DirCopy('nul\\0dir', 'keep', '*.*', 0, 0)", "1"},
      {"(_Io.DirOpen('keep\\0x', '*.*', 0, 0))", "0"},
      {"_Io.FileSearchAddPath('nul\\0dir')", "0"},
      {"_Io.FileSearchAddMultiFile('keep.txt\\0.mf')", "0"},
      {"_Io.FileSearchRemove('keep\\0x')", "0"},
      {"_Io.FileSearchFind('keep\\0x')", "0"},
  };
  // The block is loaded first so the FileSaveRaw cases have a live block to pass. It is closed at
  // the end.
  ASSERT_EQ(Run("size, blk = _Io.FileLoadRaw('keep.txt')\n"), "");
  for (const auto& c : cases) {
    log.Mark();
    // tostring turns every result into text for the want column. The call text goes into the label
    // in double quotes because the calls use single quotes.
    EXPECT_EQ(Run(std::string("eq(tostring(") + c.call + "), '" + c.want + "', \"" + c.call + "\")\n"), "");
    EXPECT_TRUE(log.Contains("_Io: name with a zero byte refused: ")) << c.call << "\n" << log.Text();
  }
  // The current directory and the search list are as they were; the cut names were never used.
  const std::string before = fs::current_path().string();
  // Neither directory call moves the current directory when given a zero-byte name.
  EXPECT_EQ(Run("_Io.Dir_SetCurrent('keep\\0x')\n_Io.Dir_InitCurrent('keep\\0x')\n"), "");
  EXPECT_EQ(fs::current_path().string(), before);
  // Removing 'keep' still succeeds, which shows the zero-byte removal left that search item in
  // place.
  EXPECT_EQ(Run("eq(_Io.FileSearchRemove('keep'), 1, 'the path stays listed')\n_Io.FileClose(blk)\n"), "");
  EXPECT_FALSE(fs::exists("nul"));
  EXPECT_FALSE(fs::exists("copy.txt"));
  EXPECT_EQ(testsupport::ReadFile(Host("keep.txt")), "old");
  EXPECT_TRUE(fs::exists("keep"));
}

// An engine reference keeps a block's memory after the script closed it (or its state ended), while
// no script function reaches it any more; the last reference frees it.
TEST_F(LuaIo, AHeldBlockOutlivesItsCloseButNoScriptReachesIt) {
  // The script's value is a handle, not the block's address. LUA_IoBlockFind maps a live handle to
  // the engine's memory and its size.
  dir.Write("data.bin", "12345");
  ASSERT_EQ(Run("_, block = _Io.FileLoadRaw('data.bin')\n"), "");
  lua_getglobal(L, "block");
  void* value = lua_touserdata(L, -1);
  lua_pop(L, 1);
  size_t size = 0;
  void* block = LUA_IoBlockFind(value, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block, value);  // the script holds a handle, not the address
  EXPECT_EQ(size, 5u);
  // A temporary reference released while the script still holds the block frees nothing.
  LUA_IoBlockRef(block).Reset();  // a reference that goes while the script holds the block frees nothing
  ASSERT_TRUE(LUA_IoBlockFind(value, nullptr));
  EXPECT_EQ(LUA_IoLiveHandles(), 1);
  // Two references are held across the close, so the memory outlives the script's handle.
  LUA_IoBlockRef ref(block);
  LUA_IoBlockRef copy(ref);
  ASSERT_TRUE(ref);
  log.Mark();
  EXPECT_EQ(Run("_Io.FileClose(block)\n"
                "eq(_Io.FileSaveRaw('out.bin', block, 5), 1, 'closed block')\n"),
            "");
  EXPECT_TRUE(log.Contains("_Io.FileSaveRaw: a handle of _Io already closed (a block was needed)\n")) << log.Text();
  // After FileClose the handle finds nothing and counts as no live handle, yet the held memory
  // still reads "12345".
  EXPECT_FALSE(LUA_IoBlockFind(value, nullptr));
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
  EXPECT_EQ(std::memcmp(block, "12345", 5), 0);  // still the engine's to read
  // A closed block cannot gain a new reference from its address.
  EXPECT_FALSE(LUA_IoBlockRef(block));           // no new reference to a closed block
  ref.Reset();
  EXPECT_EQ(std::memcmp(copy.get(), "12345", 5), 0);
  // The last reference going is what frees the memory.
  copy.Reset();  // the last one frees it (the sanitizer build sees a leak otherwise)

  // Listings and other memory are no blocks.
  ASSERT_EQ(Run("_, listing = _Io.DirOpen('.', '*.*', 0, 0)\n"), "");
  lua_getglobal(L, "listing");
  EXPECT_FALSE(LUA_IoBlockFind(lua_touserdata(L, -1), nullptr));
  lua_pop(L, 1);
  char other[8] = {};
  EXPECT_FALSE(LUA_IoBlockFind(other, nullptr));
  EXPECT_FALSE(LUA_IoBlockRef(other));
}

// A block closed and the next one loaded at its very address (as a release build's allocator does):
// the closed one's value reaches nothing; closing it again leaves the new block alone, which saves.
TEST_F(LuaIo, AClosedBlocksValueNeverReachesTheBlockLoadedAtItsAddress) {
  dir.Write("first.bin", "first");
  dir.Write("second.bin", "second");
  // The scope makes the next block land at the address just freed. The assertion below checks it
  // did, so the case really meets a reused address.
  testsupport::ReusedAddressScope reuse;
  ASSERT_EQ(Run("_, old = _Io.FileLoadRaw('first.bin')\n"
                "_Io.FileClose(old)\n"
                "n, new = _Io.FileLoadRaw('second.bin')\n"),
            "");
  lua_getglobal(L, "new");
  ASSERT_EQ(LUA_IoBlockFind(lua_touserdata(L, -1), nullptr), testsupport::ReusedAddress::Slot());
  lua_pop(L, 1);
  log.Mark();
  // Closing the stale value again logs "already closed" and leaves the new block at the same
  // address live, which then saves "second".
  EXPECT_EQ(Run("_Io.FileClose(old)\n"
                "eq(_Io.FileSaveRaw('old.bin', old, 5), 1, 'the closed block')\n"
                "eq(_Io.FileSaveRaw('new.bin', new, n), 0, 'the new block')\n"
                "_Io.FileClose(new)\n"),
            "");
  EXPECT_TRUE(log.Contains("_Io.FileClose: a handle of _Io already closed (a block was needed)\n")) << log.Text();
  EXPECT_TRUE(log.Contains("_Io.FileSaveRaw: a handle of _Io already closed (a block was needed)\n"));
  EXPECT_FALSE(fs::exists(Host("old.bin")));
  EXPECT_EQ(testsupport::ReadFile(Host("new.bin")), "second");
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
}

// A block held when its state closes goes with the last reference, not with the state.
TEST_F(LuaIo, AHeldBlockOutlivesItsState) {
  // A reference taken from the script's handle keeps the block past CloseAllLuaStates. The state's
  // handles are gone, but the memory still reads "abc" until the reference is released when the
  // test returns.
  dir.Write("data.bin", "abc");
  ASSERT_EQ(Run("_, block = _Io.FileLoadRaw('data.bin')\n"), "");
  lua_getglobal(L, "block");
  LUA_IoBlockRef ref(LUA_IoBlockFind(lua_touserdata(L, -1), nullptr));
  lua_pop(L, 1);
  ASSERT_TRUE(ref);
  CloseAllLuaStates();
  EXPECT_EQ(LUA_IoLiveHandles(), 0);
  EXPECT_EQ(std::memcmp(ref.get(), "abc", 3), 0);
}

}  // namespace

