// What a game programmer sees of a script error: in debug mode the error's own message with the place
// it was raised and a traceback, in the log and in "_lasterror.err"; outside debug mode the message
// once on standard error and exit code 1.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct DebugCase {
  const char* name;
  const char* mainScript;
  const char* otherFile;  // written as "lib.lua" when set
  const char* otherScript;
  const char* logged;     // the report line's start in the log
  const char* where;      // "file:line: message" as the core gives it
  bool lastError;         // whether the report also goes to _lasterror.err
  int exitCode;           // 1 when the error ended main: the game failed, after an orderly shutdown
};

TEST(ScriptError, DebugModeReportsTheErrorsOwnMessageAndWhereItCameFrom) {
  const DebugCase cases[] = {
      {"main", "function main()\n  error('main boom')\nend\n", nullptr, nullptr, "eRR:CALL main()\t",
       "_main.lua:2: main boom", true, 1},
      {"dofile", "function main()\n  dofile('lib.lua')\nend\n", "lib.lua", "local x = 1\n\nerror('lib boom')\n",
       "eRR:CALL main()\t", "lib.lua:3: lib boom", true, 1},
      {"arithmetic", "function main()\n  local t = nil\n  return t.x\nend\n", nullptr, nullptr, "eRR:CALL main()\t",
       "_main.lua:3: attempt to index local 't' (a nil value)", true, 1},
      {"callback",
       "_LibraryRegister('Single')\n"
       "function ucOnResetDevice()\n  error('reset boom')\nend\n"
       "function main()\n  _T.CreateWindow('callback')\n  _T.CreateDevice(1, 640, 480)\nend\n",
       nullptr, nullptr, "eRR:CALL ucOnResetDevice()\t", "_main.lua:3: reset boom", true, 0},
      {"searched file", "_LibraryRegister('Single')\nfunction main()\n  _DoFileSearch('lib.lua', 1)\nend\n", "lib.lua", "\nerror('found boom')\n",
       "\n-=DoFILE lib.lua ERROR=-\n\t\t", "lib.lua:2: found boom", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDir d;
    d.Write("_main.lua", c.mainScript);
    if (c.otherFile) d.Write(c.otherFile, c.otherScript);
    auto r = d.Run({"_DEBUG_"}, {{"ENGINE_T_LOG", "test.log"}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string log = d.Read("test.log");
    EXPECT_NE(log.find("End...\n"), std::string::npos) << "shut down in order:\n" << log;
    const size_t at = log.find(c.logged);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t where = log.find(c.where, at);
    ASSERT_NE(where, std::string::npos) << log;
    // The message follows the report's start directly (the core names the file by its path) and the
    // traceback follows the message.
    EXPECT_EQ(log.find('\n', at + std::string(c.logged).size()), where + std::string(c.where).size()) << log;
    EXPECT_EQ(log.compare(where + std::string(c.where).size(), 17, "\nstack traceback:"), 0) << log;
    EXPECT_EQ(log.find("error in error handling"), std::string::npos) << log;
    const std::string last = d.Read("_lasterror.err");
    if (c.lastError) {
      EXPECT_NE(last.find(std::string(c.where) + "\nstack traceback:"), std::string::npos) << last;
    }
  }
}

TEST(ScriptError, TheTracebackNamesTheFunctionsTheErrorCameThrough) {
  EngineDir d;
  d.Write("_main.lua",
          "function inner()\n  error('deep')\nend\n"
          "function outer()\n  inner()\nend\n"
          "function main()\n  outer()\nend\n");
  auto r = d.Run({"_DEBUG_"});
  const std::string last = d.Read("_lasterror.err");
  const size_t inner = last.find("_main.lua:2: in function 'inner'");
  const size_t outer = last.find("_main.lua:5: in function 'outer'");
  const size_t main = last.find("_main.lua:8: in function <");
  ASSERT_NE(inner, std::string::npos) << last;
  ASSERT_NE(outer, std::string::npos) << last;
  ASSERT_NE(main, std::string::npos) << last;
  EXPECT_LT(inner, outer);
  EXPECT_LT(outer, main);
}

TEST(ScriptError, AScriptsOwnErrorHandlerIsCalledWithTheMessage) {
  EngineDir d;
  d.Write("_main.lua",
          "_LibraryRegister('Single')\n"
          "function _ERRORMESSAGE(m) _T.Mark('handler: ' .. m) return 'mine: ' .. m end\n"
          "function ucOnResetDevice() error('reset boom', 0) end\n"
          "function main()\n"
          "  _T.CreateWindow('own handler')\n"
          "  _T.CreateDevice(1, 640, 480)\n"
          "  error('main boom', 0)\n"
          "end\n");
  auto r = d.Run({"_DEBUG_"}, {{"ENGINE_T_LOG", "test.log"}});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // main ended with an error
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:handler: reset boom", "script:handler: main boom"}));
  const std::string log = d.Read("test.log");
  EXPECT_NE(log.find("eRR:CALL ucOnResetDevice()\tmine: reset boom\n"), std::string::npos) << log;
  EXPECT_NE(log.find("eRR:CALL main()\tmine: main boom\n"), std::string::npos) << log;
  EXPECT_EQ(d.Read("_lasterror.err"), " mine: main boom");
}

TEST(ScriptError, OutsideDebugModeTheMessageIsPrintedOnceAndTheExitCodeIsOne) {
  EngineDir d;
  d.Write("_main.lua", "function main()\n  error('plain boom')\nend\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Count(r.err, "_main.lua:2: plain boom"), 1u) << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unprotected error"), std::string::npos) << r.err;
}

}  // namespace
