// A small HTTP/1.1 server on 127.0.0.1 for tests of code that makes HTTP requests. It
// listens on a port the system picks, answers each request from a script kept per request
// target (404 with no body where there is none), one request per connection, and keeps
// every request it received in full. A scripted response may be held until the test
// releases it, which plays a slow network; a held client that gives up is noted.
//
//   LoopbackHttpServer server;
//   server.script("/feed.xml", {.status = 200, .body = "<rss/>"});
//   ... request server.origin() + "/feed.xml" ...
//   ASSERT_TRUE(server.waitForRequests(1));
//   EXPECT_EQ(server.requests()[0].method, "GET");
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessaloom::testing {

class LoopbackHttpServer {
 public:
  using Header = std::pair<std::string, std::string>;

  struct Request {
    std::string method;
    // The request target as sent ("/i/v0/e/", query included).
    std::string target;
    // In the order sent, names as sent.
    std::vector<Header> headers;
    std::string body;
    // The value of the first header named `name`, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
  };

  struct Response {
    int status = 200;
    // Sent before the Content-Length and "Connection: close" the server adds.
    std::vector<Header> headers;
    std::string body;
    // Held, once received in full, until releaseHeld() (or until the client gives up).
    bool hold = false;
  };

  // Starts listening; throws std::runtime_error when it cannot.
  LoopbackHttpServer();
  // Closes every connection (held ones unanswered) and waits for its threads.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string origin() const;

  // The response to every later request for `target`.
  void script(const std::string& target, Response response);

  // Every request received in full so far, in order.
  std::vector<Request> requests() const;
  // Requests held now; held clients that gave up, so far.
  size_t heldCount() const;
  size_t abandonedCount() const;

  // Wait in real time, at most `limit`, until the count reaches `count`; false if it never does.
  bool waitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool waitForHeld(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool waitForAbandoned(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // Answers every request held now with its scripted response.
  void releaseHeld();

 private:
  void acceptLoop();
  void serve(int connection);
  std::optional<Request> receive(int connection);
  // Waits while the request is held; false when it is not to be answered.
  bool holdUntilReleased(int connection);
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) const;

  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Response> scripts_;
  std::vector<Request> requests_;
  size_t held_ = 0;
  size_t abandoned_ = 0;
  uint64_t releases_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tessaloom::testing
