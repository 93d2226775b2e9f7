// A small HTTP/1.0 server on the loopback address for the tests: one thread per connection, answers
// chosen by path, every request recorded.
//   /hello          200 "hello world"
//   /echo           200 "<method> <body> ua=<user agent>"
//   /err            200 a body holding "ERR_0xbac1"
//   /big            200 64 KiB of 'x'
//   /stall          headers and 5 of 100 bytes, then nothing until the server stops
//   /garbage        a reply that is not HTTP, then the connection closes
//   /early          headers promising 1000 bytes, 10 bytes, then the connection closes
//   /redirect-file  302 to file:///etc/hostname
//   /redirect-http  302 to /hello
//   /endless        a chunked body of 'z' that never ends (until the client goes or the server stops)
//   /drip           headers, then 2 bytes every half second until the server stops
//   /huge           headers announcing 2^40 bytes, then 'h' as fast as the client takes it
//   /twice          the first request gets 64 KiB of 'x', later ones stall as /stall
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct Request {
  std::string method, path, body, userAgent;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::vector<Request> Requests();
  void Stop();
  // Runs on the serving thread when a request has arrived, before it is answered.
  void OnRequest(std::function<void(const Request&)> hook);

 private:
  void Accept();
  void Serve(int fd);
  bool Stopping();
  int Twice();  // counts the requests for /twice
  int listen_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  int twice_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<Request> requests_;
  std::function<void(const Request&)> hook_;
  std::vector<std::thread> threads_;
  std::vector<int> open_;
  std::thread acceptor_;
};

// A loopback port on which nothing listens.
int ClosedPort();

}  // namespace nettest
