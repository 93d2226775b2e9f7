// HTTP requests against a server on the loopback address that each test starts itself: the
// synchronous request, and scripts' jobs served by the worker thread through the test engine.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_server.h"
#include "support/engine_run.h"
#include "support/log_capture.h"
#include "support/lua_eval.h"
#include "app/script/LuaF_net.h"
#include "base/s_http.h"
#include "platform/clock.h"
#include "platform/http/scripted_transport.h"

namespace {

using e2e::EngineDir;
using nettest::HttpServer;

// CURLcode values the answers are checked against.
constexpr int kUnsupportedProtocol = 1;
constexpr int kCouldntConnect = 7;
constexpr int kPartialFile = 18;
constexpr int kTimedOut = 28;
constexpr int kFileSizeExceeded = 63;

// Sets an environment variable for one test and puts the former value back.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~Env() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(NetRequest, GetAndPostReachTheServerWithTheEngineUserAgent) {
  HttpServer server;
  std::string answer;
  EXPECT_EQ(SYS_HttpRequest(server.Url("/hello"), &answer, nullptr), 0);
  EXPECT_EQ(answer, "hello world");
  answer.clear();
  const std::string fields = "name=ann&score=12";
  EXPECT_EQ(SYS_HttpRequest(server.Url("/echo"), &answer, &fields), 0);
  EXPECT_EQ(answer, "POST name=ann&score=12 ua=pv_network 1.0");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].body, fields);
}

TEST(NetRequest, FailuresComeBackAsResultCodesWithNothingHalfKept) {
  setenv("ENGINE_NET_STALL_SECONDS", "1", 1);
  HttpServer server;
  struct Case {
    std::string url;
    int result;  // -1: any failure
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(nettest::ClosedPort()) + "/x", kCouldntConnect},
      {"file:///etc/hostname", kUnsupportedProtocol},   // only the web reaches libcurl
      {"ftp://127.0.0.1/x", kUnsupportedProtocol},
      {server.Url("/early"), kPartialFile},             // the server closed early
      {server.Url("/garbage"), -1},                      // not HTTP at all
      {server.Url("/stall"), kTimedOut},                 // the stall limit ends it
  };
  for (const Case& c : cases) {
    std::string answer = "left over";
    const int result = SYS_HttpRequest(c.url, &answer, nullptr);
    if (c.result < 0) EXPECT_NE(result, 0) << c.url;
    else EXPECT_EQ(result, c.result) << c.url;
    // A failed request hands over nothing, not the part that came before the failure.
    EXPECT_EQ(answer, "") << c.url;
    EXPECT_EQ(answer.capacity(), std::string().capacity()) << c.url;
  }
}

TEST(NetRequest, AnswersOverTheSizeLimitAreRefusedWithNothingKept) {
  HttpServer server;
  struct Case {
    const char* limit;
    const char* path;
    int result;
    size_t length;
  } cases[] = {
      {"1000000", "/endless", kFileSizeExceeded, 0},  // chunked, never ends: cut at the limit
      {"1000000", "/huge", kFileSizeExceeded, 0},     // announced beyond the limit
      {"65536", "/big", 0, 65536},                    // exactly the limit fits
      {"65535", "/big", kFileSizeExceeded, 0},
      {"0", "/big", 0, 65536},                        // not a limit: the default holds
      {"-5", "/big", 0, 65536},
  };
  for (const Case& c : cases) {
    Env limit("ENGINE_NET_MAX_BYTES", c.limit);
    std::string answer;
    EXPECT_EQ(SYS_HttpRequest(server.Url(c.path), &answer, nullptr), c.result) << c.limit << " " << c.path;
    EXPECT_EQ(answer.size(), c.length) << c.limit << " " << c.path;
    if (c.result != 0) {
      EXPECT_EQ(answer.capacity(), std::string().capacity()) << "the refused answer's memory is kept";
    }
  }
  EXPECT_EQ(SYS_HttpMaxAnswerBytes(), size_t(256) << 20);
}

TEST(NetRequest, AServerDrippingFasterThanTheStallRuleEndsAtTheTotalTimeLimit) {
  // Two bytes every half second pass the stall rule (one byte a second for 30 s) for ever; the
  // total limit of a synchronous request ends it.
  HttpServer server;
  Env limit("ENGINE_NET_SYNC_SECONDS", "0.3");
  std::string answer;
  EXPECT_EQ(SYS_HttpRequest(server.Url("/drip"), &answer, nullptr), kTimedOut);
  EXPECT_EQ(answer, "");  // what dripped in before the limit is not handed over
  EXPECT_DOUBLE_EQ(SYS_HttpSyncTimeLimitSeconds(), 0.3);
}

TEST(NetRequest, TheCallItselfEndsASynchronousRequestAtItsLimitOnTheEngineClock) {
  // The server streams without end. The engine's clock passes the limit as the request arrives,
  // while no real time passes: only the request's own check of the limit, at the next piece of the
  // answer or progress report, can end it (without it the stream would run into libcurl's own limit
  // of 5 real seconds or, sooner, the size limit).
  HttpServer server;
  Env limit("ENGINE_NET_SYNC_SECONDS", "5");
  Env bytes("ENGINE_NET_MAX_BYTES", "67108864");
  plat::ClockSetManual(true, 100.0);
  server.OnRequest([](const nettest::Request&) { plat::ClockAdvance(5.001); });
  std::string answer;
  EXPECT_EQ(SYS_HttpRequest(server.Url("/endless"), &answer, nullptr), kTimedOut);
  EXPECT_EQ(answer.size(), 0u);
  EXPECT_EQ(answer.capacity(), std::string().capacity());
  server.OnRequest(nullptr);
  // Within the limit the same call is served as always.
  EXPECT_EQ(SYS_HttpRequest(server.Url("/hello"), &answer, nullptr), 0);
  EXPECT_EQ(answer, "hello world");
}

TEST(NetRequest, RedirectsAreNotFollowedToAnotherScheme) {
  HttpServer server;
  for (const char* path : {"/redirect-file", "/redirect-http"}) {
    std::string answer;
    EXPECT_EQ(SYS_HttpRequest(server.Url(path), &answer, nullptr), 0);
    EXPECT_EQ(answer, "moved") << path;  // the redirect's own body; the file is never read
  }
  EXPECT_EQ(server.Requests().size(), 2u);
}

// The status line is the server's business: an error status is an answer like any other (result 0,
// the error page kept), and a redirect to the same scheme is not followed either.
TEST(NetRequest, AnErrorStatusOrARedirectIsAnAnswerNotAFailure) {
  HttpServer server;
  struct Case {
    const char* path;
    const char* answer;
  } cases[] = {
      {"/gone", "no such page"},
      {"/broken", "oops!"},
      {"/redirect-http", "moved"},
  };
  for (const Case& c : cases) {
    std::string answer;
    EXPECT_EQ(SYS_HttpRequest(server.Url(c.path), &answer, nullptr), 0) << c.path;
    EXPECT_EQ(answer, c.answer) << c.path;
  }
  for (const auto& request : server.Requests()) EXPECT_NE(request.path, "/hello") << "a redirect was followed";
}

// A script run by the test engine with the server's address in URL.
e2e::RunResult RunScript(EngineDir& d, const HttpServer& server, const std::string& body,
                         std::map<std::string, std::string> env = {}) {
  d.Write("_main.lua", "URL = '" + server.Url("") + "'\n" +
                           "_LibraryRegister('Net')\n"
                           "function wait(id) while _Net.Option(25, id) == 0 do _T.Idle() end end\n"
                           "function main()\n" +
                           body + "\nend\n");
  env["ENGINE_T_LOG"] = (d.Path() / "log.txt").string();
  return d.Run({}, env);
}

TEST(NetJobs, QueuedJobsAreServedInTurnAndKeepTheirAnswers) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/hello')\n"
                     "local b = _Net.Perform(2, URL .. '/echo', 'k=v')\n"
                     "local c = _Net.Perform(1, URL .. '/big')\n"
                     "_T.Mark('ids ' .. a .. ' ' .. b .. ' ' .. c)\n"
                     "wait(a) wait(b) wait(c)\n"
                     "local code, body, n = _Net.Option(22, a)\n"
                     "_T.Mark('a ' .. code .. ' ' .. body .. ' ' .. n .. ' ' .. _Net.Option(25, a))\n"
                     "code, body, n = _Net.Option(22, b)\n"
                     "_T.Mark('b ' .. code .. ' ' .. body)\n"
                     "local r, p, len = _Net.Option(21, c)\n"
                     "_T.Mark('c ' .. r .. ' ' .. type(p) .. ' ' .. len)\n"
                     "local dn, dt = _Net.Option(20, c)\n"
                     "_T.Mark('progress ' .. dn .. ' ' .. dt)\n"
                     "_T.Mark('last ' .. _Net.Option(2))\n"
                     "_T.Mark('removed ' .. _Net.Option(23, a) .. ' ' .. select('#', _Net.Option(22, a)))\n"
                     "_T.Mark('again ' .. _Net.Option(24, b) .. ' ' .. _Net.Option(25, b))\n"
                     "local n = _Net.Perform(1, URL .. '/hello')\n"  // a worker walks the jobs again
                     "wait(b) wait(n)\n"
                     "_T.Mark('rerun ' .. _Net.Option(25, b) .. ' next ' .. n)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:ids 1 2 3", "script:a 0 hello world 11 1",
                                      "script:b 0 POST k=v ua=pv_network 1.0", "script:c 0 userdata 65536",
                                      "script:progress 65536 65536", "script:last 1", "script:removed 1 0",
                                      "script:again 1 0", "script:rerun 1 next 4"}));
  EXPECT_EQ(server.Requests().size(), 5u);  // the re-run job went out again
  EXPECT_NE(d.Read("log.txt").find("_Net.Option 22: no job 1"), std::string::npos);
}

TEST(NetJobs, ServerErrorMarkGivesResultFourForPostsOnly) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local p = _Net.Perform(2, URL .. '/err', 'x=1')\n"
                     "local g = _Net.Perform(1, URL .. '/err')\n"
                     "wait(p) wait(g)\n"
                     "local code = _Net.Option(22, p)\n"
                     "_T.Mark('post ' .. code .. ' ' .. _Net.Option(25, p))\n"
                     "code = _Net.Option(22, g)\n"
                     "_T.Mark('get ' .. code .. ' ' .. _Net.Option(25, g))\n"
                     "local s, body = _Net.PostFields(URL .. '/err', 'x=1')\n"
                     "_T.Mark('sync ' .. s)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:post 4 2", "script:get 0 1", "script:sync 0"}));
  EXPECT_NE(d.Read("log.txt").find("the server answered ERR_0xbac1"), std::string::npos);
}

TEST(NetJobs, FailedTransfersAndBadIdsGetALogLineAndNothingElse) {
  HttpServer server;
  EngineDir d;
  const std::string refused = "http://127.0.0.1:" + std::to_string(nettest::ClosedPort()) + "/";
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, '" + refused + "')\n"
                     "local b = _Net.Perform(1, URL .. '/garbage')\n"
                     "local c = _Net.Perform(1, 'file:///etc/hostname')\n"
                     "wait(a) wait(b) wait(c)\n"
                     "_T.Mark('a ' .. _Net.Option(25, a) .. ' b ' .. _Net.Option(25, b) .. ' c ' .. _Net.Option(25, c))\n"
                     "local code, body, n = _Net.Option(22, c)\n"
                     "_T.Mark('c ' .. code .. ' [' .. body .. '] ' .. n)\n"
                     "_T.Mark('bad ' .. select('#', _Net.Option(25, 99)) .. select('#', _Net.Option(20)) .. "
                     "select('#', _Net.Option(77)))\n"
                     "local s, body2, n2 = _Net.Download('" + refused + "')\n"
                     "_T.Mark('sync ' .. s .. ' [' .. body2 .. '] ' .. n2)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:a 2 b 2 c 2", "script:c 1 [] 0",
                                                                "script:bad 000", "script:sync 7 [] 0"}));
  const std::string log = d.Read("log.txt");
  for (const char* line : {"_Net.Option 25: no job 99", "_Net.Option 20: needs a job id",
                           "_Net.Option: unknown code 77", "failed: 7", "_Net.Download http://127.0.0.1:"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(NetJobs, AStoppedWorkerLeavesNewJobsPendingForEver) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "_T.Mark('before ' .. _Net.Option(1))\n"
                     "_Net.Option(11)\n"
                     "local a = _Net.Perform(1, URL .. '/hello')\n"
                     "while _Net.Option(1) == 1 do _T.Idle() end\n"
                     "local dn, dt, un, ut, l1, l2 = _Net.Option(20, a)\n"
                     "_T.Mark('queued ' .. _Net.Option(25, a) .. ' ' .. dn .. dt .. un .. ut .. l1 .. l2)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:before 0", "script:queued 0 000000"}));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(NetJobs, ShutdownWhileATransferStallsEndsPromptlyWithNothingLeaked) {
  HttpServer server;  // the stall limit stays at its 30 s: only the stop can end the transfer
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/stall')\n"
                     "local b = _Net.Perform(1, URL .. '/hello')\n"
                     "repeat local running, id = _Net.Option(3) _T.Idle() until id == a\n"
                     "_T.Mark('busy ' .. _Net.Option(25, a))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), std::vector<std::string>{"script:busy 0"});
  EXPECT_GE(r.JournalIndex("net:StopAndFree"), 0);
  EXPECT_LT(r.JournalIndex("net:StopAndFree"), r.JournalIndex("log:End"));
  for (const auto& request : server.Requests()) EXPECT_EQ(request.path, "/stall");  // the queued job never started
}

TEST(NetJobs, RemovingJobsWhileOneIsBusyFreesItOnlyAfterTheWorkerLetsGo) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/stall')\n"
                     "repeat local running, id = _Net.Option(3) until id == a\n"
                     "_T.Mark('removed ' .. _Net.Option(23, a))\n"
                     "_T.Mark('gone ' .. select('#', _Net.Option(21, a)))\n"
                     "local b = _Net.Perform(1, URL .. '/stall')\n"
                     "repeat local running, id = _Net.Option(3) until id == b\n"
                     "_Net.Option(10)\n"
                     "while _Net.Option(1) == 1 do _T.Idle() end\n"
                     "_T.Mark('stopped')\n",
                     {{"ENGINE_NET_STALL_SECONDS", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"),
            (std::vector<std::string>{"script:removed 1", "script:gone 0", "script:stopped"}));
}

TEST(NetJobs, AnswersOverTheSizeLimitAreRefusedForJobsAndSynchronousRequests) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/endless')\n"
                     "wait(a)\n"
                     "local code, body, n = _Net.Option(22, a)\n"
                     "_T.Mark('job ' .. _Net.Option(25, a) .. ' ' .. code .. ' [' .. body .. '] ' .. n)\n"
                     "local s, b, m = _Net.Download(URL .. '/endless')\n"
                     "_T.Mark('sync ' .. s .. ' [' .. b .. '] ' .. m)\n"
                     "s, b, m = _Net.Download(URL .. '/hello')\n"
                     "_T.Mark('small ' .. s .. ' ' .. b)\n",
                     {{"ENGINE_NET_MAX_BYTES", "1000000"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:job 2 63 [] 0", "script:sync 63 [] 0",
                                                                "script:small 0 hello world"}));
  const std::string log = d.Read("log.txt");
  EXPECT_NE(log.find("failed: 63 the answer is larger than the limit of 1000000 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("_Net.Download " + server.Url("/endless") + " failed: 63"), std::string::npos) << log;
}

TEST(NetJobs, AJobRunAgainDropsItsPreviousAnswerWhenItStarts) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/twice')\n"
                     "wait(a)\n"
                     "local code, body, n = _Net.Option(22, a)\n"
                     "_T.Mark('first ' .. code .. ' ' .. n)\n"
                     "_Net.Option(24, a)\n"
                     "repeat local running, id = _Net.Option(3) _T.Idle() until id == a\n"
                     "code, body, n = _Net.Option(22, a)\n"
                     "_T.Mark('again ' .. _Net.Option(25, a) .. ' ' .. n)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:first 0 65536", "script:again 0 0"}));
}

TEST(NetJobs, RunningAFinishedJobAgainStartsTheWorkerWhenNoneRuns) {
  HttpServer server;
  EngineDir d;
  auto r = RunScript(d, server,
                     "local a = _Net.Perform(1, URL .. '/hello')\n"
                     "wait(a)\n"
                     "while _Net.Option(1) == 1 do _T.Idle() end\n"
                     "_T.Mark('again ' .. _Net.Option(24, a) .. ' ' .. _Net.Option(1))\n"
                     "wait(a)\n"
                     "local code, body = _Net.Option(22, a)\n"
                     "_T.Mark('done ' .. _Net.Option(25, a) .. ' ' .. body)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.JournalWith("script:"), (std::vector<std::string>{"script:again 1 1", "script:done 1 hello world"}));
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Hostile numbers as the code and as the job id: each names no code or no job, with a log line.
TEST(NetOption, HostileNumbersAreRefusedWithALogLine) {
  testsupport::LogCapture log;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaF_Net_Open(L);
  const char* values[] = {"-1", "0", "2147483647", "-2147483648", "0/0", "1/0", "-1/0", "1e300", "-1e300", "2^32"};
  for (const char* v : values) {
    const std::string x = std::string("(") + v + ")";
    log.Mark();
    EXPECT_EQ(testsupport::LuaOne(L, "return select('#', _Net.Option" + x + ")"), "0") << v;
    EXPECT_TRUE(log.Contains("_Net.Option: unknown code")) << v << ": " << log.Text();
    for (const char* code : {"1", "20", "21", "22", "23", "24", "25", "26", "77"}) {
      log.Mark();
      EXPECT_EQ(testsupport::LuaOne(L, std::string("return select('#', _Net.Option(") + code + ", " + v + "))"), "0")
          << code << " " << v;
      EXPECT_TRUE(log.Contains("no job")) << code << " " << v << ": " << log.Text();
    }
  }
  // Codes that take no id still answer; a fraction is cut to its whole part.
  EXPECT_EQ(testsupport::LuaOne(L, "return _Net.Option(1.9)"), "0");
  lua_close(L);
}

}  // namespace

namespace {

// The transport in place for one test: the scripted one, with no network.
class ScriptedNet {
 public:
  ScriptedNet() { plat::http::SetTransport(&transport); }
  ~ScriptedNet() { plat::http::SetTransport(nullptr); }
  plat::http::ScriptedTransport transport;
};

}  // namespace

// The bindings know no network library: what the transport in place answers is what a script gets,
// with the same limits and log lines as over the network.
TEST(NetTransport, TheBindingsAnswerWhatTheTransportInPlaceAnswers) {
  ScriptedNet net;
  net.transport.Answer("http://scores.example/top", 0, "ann 12");
  net.transport.Answer("http://scores.example/big", 0, std::string(2000, 'x'));
  Env bytes("ENGINE_NET_MAX_BYTES", "1000");
  lua_State* L = luaL_newstate();
  luaF_Net_Open(L);
  testsupport::LogCapture log;
  EXPECT_EQ(testsupport::LuaResults(L, "return _Net.Download('http://scores.example/top')"),
            (std::vector<std::string>{"0", "ann 12", "6"}));
  EXPECT_EQ(testsupport::LuaResults(L, "return _Net.PostFields('http://scores.example/top', 'name=ann')"),
            (std::vector<std::string>{"0", "ann 12", "6"}));
  EXPECT_EQ(testsupport::LuaResults(L, "return _Net.Download('http://scores.example/big')"),
            (std::vector<std::string>{std::to_string(kFileSizeExceeded), "", "0"}));
  EXPECT_EQ(testsupport::LuaResults(L, "return _Net.Download('http://nowhere.example/')"),
            (std::vector<std::string>{std::to_string(kCouldntConnect), "", "0"}));
  EXPECT_EQ(net.transport.Requests(),
            (std::vector<std::string>{"GET http://scores.example/top", "POST http://scores.example/top name=ann",
                                      "GET http://scores.example/big", "GET http://nowhere.example/"}));
  EXPECT_TRUE(log.Contains("_Net.Download http://scores.example/big failed: 63 the answer is larger than the limit of "
                           "1000 bytes"));
  EXPECT_TRUE(log.Contains("_Net.Download http://nowhere.example/ failed: 7"));
  lua_close(L);
}
