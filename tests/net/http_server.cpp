#include "net/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace nettest {

namespace {

// send may write only part of the string, so it loops; MSG_NOSIGNAL turns a write to a closed peer
// into a false return instead of SIGPIPE.
bool SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Any status other than 200 gets the reason "Found"; extra must end in its own CRLF, since the
// blank line follows it.
std::string Answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Found") +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" +
         body;
}

// Lowers a copy to match the name without regard to case, then slices the original head at the
// same offsets; name must be lower case and preceded by CRLF, so the request line never matches.
std::string Header(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // Skips CRLF, the name and the colon: for "user-agent" (10 letters) that is at + 13, then any
  // spaces.
  size_t start = at + 3 + name.size();
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

HttpServer::HttpServer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the chosen port back.
  a.sin_port = 0;
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 16);
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

HttpServer::~HttpServer() { Stop(); }

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Request> HttpServer::Requests() {
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

void HttpServer::OnRequest(std::function<void(const Request&)> hook) {
  std::lock_guard<std::mutex> g(mutex_);
  hook_ = std::move(hook);
}

// A second call returns at once. Shutting down the open sockets under the lock makes blocked recv
// and send in Serve return, and the notify wakes /stall and /drip.
void HttpServer::Stop() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  released_.notify_all();
  ::shutdown(listen_, SHUT_RDWR);
  // The acceptor is joined before threads_ is swapped out, so no serving thread can be added after
  // the swap.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void HttpServer::Accept() {
  for (;;) {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard<std::mutex> g(mutex_);
    // A connection accepted while stopping is closed unserved.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpServer::Serve(int fd) {
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos;
  // A peer that closes before the blank line leaves headEnd at npos: nothing is recorded and no
  // reply is sent.
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, size_t(n));
  }
  Request r;
  if (headEnd != std::string::npos) {
    // Keeps the CRLF that ends the last header so Header can find where each value ends.
    const std::string head = in.substr(0, headEnd + 2);
    r.method = head.substr(0, head.find(' '));
    const size_t p = head.find(' ') + 1;
    r.path = head.substr(p, head.find(' ', p) - p);
    r.userAgent = Header(head, "user-agent");
    // A missing Content-Length reads as 0, so no more is read.
    const size_t length = size_t(std::atol(Header(head, "content-length").c_str()));
    r.body = in.substr(headEnd + 4);
    while (r.body.size() < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, size_t(n));
    }
    std::function<void(const Request&)> hook;
    {
      std::lock_guard<std::mutex> g(mutex_);
      requests_.push_back(r);
      hook = hook_;
    }
    // The hook runs without the lock, so it can call Requests or OnRequest without deadlocking.
    if (hook) hook(r);
    if (r.path == "/hello") {
      SendAll(fd, Answer(200, "hello world"));
    } else if (r.path == "/echo") {
      SendAll(fd, Answer(200, r.method + " " + r.body + " ua=" + r.userAgent));
    } else if (r.path == "/err") {
      SendAll(fd, Answer(200, "status ERR_0xbac1 denied"));
    } else if (r.path == "/big") {
      SendAll(fd, Answer(200, std::string(65536, 'x')));
    } else if (r.path == "/stall" || (r.path == "/twice" && Twice() > 1)) {
      SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabcde");
      std::unique_lock<std::mutex> g(mutex_);
      released_.wait(g, [this] { return stopping_; });
    } else if (r.path == "/twice") {
      SendAll(fd, Answer(200, std::string(65536, 'x')));
    } else if (r.path == "/endless") {
      // The chunk size is hexadecimal: 10000 is 0x10000, the 65536 bytes that follow.
      const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
      bool ok = SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      while (ok && !Stopping()) ok = SendAll(fd, chunk);
    } else if (r.path == "/huge") {
      const std::string block(0x10000, 'h');
      bool ok = SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1099511627776\r\n\r\n");
      while (ok && !Stopping()) ok = SendAll(fd, block);
    } else if (r.path == "/drip") {
      bool ok = SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n");
      std::unique_lock<std::mutex> g(mutex_);
      // wait_for gives true once stopping_ is set; each 500 ms timeout sends two bytes with the
      // lock released.
      while (ok && !released_.wait_for(g, std::chrono::milliseconds(500), [this] { return stopping_; })) {
        g.unlock();
        ok = SendAll(fd, "..");
        g.lock();
      }
    } else if (r.path == "/garbage") {
      SendAll(fd, "this is not a web server\r\n\r\n");
    } else if (r.path == "/early") {
      SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    } else if (r.path == "/redirect-file") {
      SendAll(fd, Answer(302, "moved", "Location: file:///etc/hostname\r\n"));
    } else if (r.path == "/redirect-http") {
      SendAll(fd, Answer(302, "moved", "Location: /hello\r\n"));
    } else if (r.path == "/gone") {
      SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 12\r\n\r\nno such page");
    } else if (r.path == "/broken") {
      SendAll(fd, "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!");
    } else {
      SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  }
  std::lock_guard<std::mutex> g(mutex_);
  // The fd leaves open_ before it is closed, so Stop never shuts down a number the system has
  // reused.
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

bool HttpServer::Stopping() {
  std::lock_guard<std::mutex> g(mutex_);
  return stopping_;
}

int HttpServer::Twice() {
  std::lock_guard<std::mutex> g(mutex_);
  return ++twice_;
}

int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace nettest
