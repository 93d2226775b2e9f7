// _Net.Download of a 20 MB answer from a loopback server, called from the engine's script state,
// against a plain libcurl easy transfer of the same answer into a buffer allocated beforehand.
// Both make a new easy handle per transfer, as the engine does. The server runs on a thread of its
// own; the times are the benchmark thread's CPU time. Two answers: one that announces its length
// and one sent in chunks without a length.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/LUA_state.h"
#include "bench_ratio.h"
#include "app/script/LuaF_net.h"
#include "bench_guard.h"

namespace {

constexpr size_t kAnswer = size_t(20) << 20;

// Serves every connection in turn: "/length" with a Content-Length, "/chunked" in 64 KiB chunks.
class Server {
 public:
  Server() : body_(kAnswer, 'b') {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
    thread_.detach();  // lives as long as the program
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  static bool Send(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= size_t(k);
    }
    return true;
  }
  void Run() {
    for (;;) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, size_t(n));
      }
      if (head.find("GET /chunked") == 0) {
        const std::string start = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        bool ok = Send(fd, start.data(), start.size());
        for (size_t at = 0; ok && at < body_.size(); at += 0x10000) {
          const char size[] = "10000\r\n";
          ok = Send(fd, size, 7) && Send(fd, body_.data() + at, 0x10000) && Send(fd, "\r\n", 2);
        }
        if (ok) Send(fd, "0\r\n\r\n", 5);
      } else {
        const std::string start =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        if (Send(fd, start.data(), start.size())) Send(fd, body_.data(), body_.size());
      }
      ::shutdown(fd, SHUT_WR);
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      ::close(fd);
    }
  }
  std::string body_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

Server& TheServer() {
  static Server* s = new Server;
  return *s;
}

struct Preallocated {
  std::vector<char> data = std::vector<char>(kAnswer + 1);
  size_t used = 0;
};

size_t IntoPreallocated(char* p, size_t size, size_t count, void* user) {
  auto* b = static_cast<Preallocated*>(user);
  const size_t n = size * count;
  if (n > b->data.size() - b->used) return 0;
  std::memcpy(b->data.data() + b->used, p, n);
  b->used += n;
  return n;
}

void PlainCurl(benchmark::State& state, const char* path) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = TheServer().Url(path);
  Preallocated buffer;
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    buffer.used = 0;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, IntoPreallocated);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &buffer);
    if (curl_easy_perform(c) != CURLE_OK || buffer.used != kAnswer) state.SkipWithError("transfer failed");
    curl_easy_cleanup(c);
  }
}

lua_State* Script() {
  static lua_State* L = [] {
    if (!LUA_Open(0)) std::abort();
    lua_State* s = CurrentLuaState();
    luaF_Net_Open(s);
    return s;
  }();
  return L;
}

void NetDownload(benchmark::State& state, const char* path) {
  lua_State* L = Script();
  const std::string url = TheServer().Url(path);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    lua_getglobal(L, "_Net");
    lua_getfield(L, -1, "Download");
    lua_pushstring(L, url.c_str());
    lua_call(L, 1, 3);
    if (lua_tonumber(L, -3) != 0 || lua_tonumber(L, -1) != double(kAnswer)) state.SkipWithError("download failed");
    lua_settop(L, 0);
    // The answer's string is garbage now; collecting it is the script's business, not the download's.
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.ResumeTiming();
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const char* path : {"/length", "/chunked"}) {
    const std::string kind = path + 1;
    benchmark::RegisterBenchmark(("download/base/" + kind).c_str(), [=](benchmark::State& s) { PlainCurl(s, path); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("download/net/" + kind).c_str(), [=](benchmark::State& s) { NetDownload(s, path); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCH_RATIO_MAIN()
