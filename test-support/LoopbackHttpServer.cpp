/*
 * Serves scripted HTTP responses over real sockets, with one thread accepting and one more for
 * each connection. A connection is read in full, recorded, matched to its script, perhaps held,
 * then answered and closed. The scripts, recorded requests and counters are shared under `mutex_`,
 * and `changed_` announces changes both to waiting tests and to held connections. Shutdown reaches
 * threads blocked in poll() through a pipe, and held ones through `stopping_`.
 */
#include "test-support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace tessaloom::testing {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// How often a held connection looks at its socket, since a condition variable cannot report that
// the client has gone.
constexpr int kPollMilliseconds = 20;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower() is undefined for negative values other than EOF, so a char must first
           // become unsigned.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool sendAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

std::optional<std::string> LoopbackHttpServer::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("the loopback server could not make its pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname() below writes the chosen one back into
  // `address`.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the descriptors are closed by
    // hand.
    if (listener_ >= 0) ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    throw std::runtime_error("the loopback server could not listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // Set under the mutex so that a holding thread cannot miss it between its check of `stopping_`
    // and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Nobody reads this byte, so the pipe stays readable and wakes the acceptor and every connection
  // still receiving, not just one of them.
  const char byte = 0;
  while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // Only the acceptor adds connections, and it has ended.
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// A later call for the same target replaces the response. serve() copies the response when it
// records a request, so a request already held keeps the old one.
void LoopbackHttpServer::script(const std::string& target, Response response) {
  std::lock_guard lock(mutex_);
  scripts_[target] = std::move(response);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t LoopbackHttpServer::abandonedCount() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

// `done` runs with `mutex_` held. It must read the fields directly: calling heldCount() or another
// locking method from it would lock the mutex twice.
bool LoopbackHttpServer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, done);
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
  return waitFor([&] { return requests_.size() >= count; }, limit);
}

bool LoopbackHttpServer::waitForHeld(size_t count, std::chrono::milliseconds limit) const {
  return waitFor([&] { return held_ >= count; }, limit);
}

bool LoopbackHttpServer::waitForAbandoned(size_t count, std::chrono::milliseconds limit) const {
  return waitFor([&] { return abandoned_ >= count; }, limit);
}

// Affects only requests already counted as held. Wait with waitForHeld() first, since
// waitForRequests() can return before the request is held, and a release made then would not
// answer it.
void LoopbackHttpServer::releaseHeld() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

void LoopbackHttpServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so shutdown wins over a connection that is also waiting.
    if (fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, connection] {
      serve(connection);
      ::close(connection);
    });
  }
}

// Reads one request, or returns nothing on malformed input, an exceeded limit, an early close or
// shutdown; serve() then closes without recording or answering. Bytes collect in one string
// because a read can end anywhere, even inside the blank line that ends the headers.
std::optional<LoopbackHttpServer::Request> LoopbackHttpServer::receive(int connection) {
  std::string bytes;
  size_t headerEnd = std::string::npos;
  size_t bodyLength = 0;
  std::optional<Request> request;
  char buffer[8192];
  while (true) {
    if (!request && (headerEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
      // The request line and the headers are in.
      request.emplace();
      std::string_view head(bytes.data(), headerEnd);
      const size_t lineEnd = head.find("\r\n");
      std::string_view line = head.substr(0, lineEnd);
      const size_t firstSpace = line.find(' ');
      const size_t lastSpace = line.rfind(' ');
      // Two different spaces are needed: "GET /a HTTP/1.1" gives the method "GET" and the target
      // "/a", while "GET /a" is refused.
      if (firstSpace == line.npos || lastSpace == firstSpace) return std::nullopt;
      request->method = std::string(line.substr(0, firstSpace));
      request->target = std::string(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
      std::string_view rest = lineEnd == head.npos ? std::string_view() : head.substr(lineEnd + 2);
      while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        // The last field has no line break after it, because `head` stops before the blank line.
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 2);
        const size_t colon = field.find(':');
        if (colon == field.npos) return std::nullopt;
        request->headers.emplace_back(std::string(field.substr(0, colon)),
                                      std::string(trimmed(field.substr(colon + 1))));
      }
      if (request->header("Transfer-Encoding")) return std::nullopt;  // only bodies with a length
      // Without this header `bodyLength` stays 0 and the request is complete once its headers are
      // in.
      if (const std::optional<std::string> length = request->header("Content-Length")) {
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bodyLength);
        // The whole value must be a number, so "12x" is refused, as is one too large for size_t.
        if (error != std::errc() || end != length->data() + length->size() || bodyLength > kMaxBodyBytes)
          return std::nullopt;
      }
    }
    // The 4 skips the "\r\n\r\n" itself. Bytes past the stated length are dropped, as each
    // connection serves one request.
    if (request && bytes.size() - (headerEnd + 4) >= bodyLength) {
      request->body = bytes.substr(headerEnd + 4, bodyLength);
      return request;
    }
    if (!request && bytes.size() > kMaxHeaderBytes) return std::nullopt;

    pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[1].revents != 0) return std::nullopt;
    const ssize_t received = ::recv(connection, buffer, sizeof(buffer), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(received));
  }
}

// Each holder remembers the release count it started with. If that was 2, the release that makes
// it 3 frees it, while a request arriving afterwards starts at 3 and waits for the next.
bool LoopbackHttpServer::holdUntilReleased(int connection) {
  std::unique_lock lock(mutex_);
  const uint64_t releasesBefore = releases_;
  ++held_;
  changed_.notify_all();
  bool answer = false;
  while (true) {
    if (releases_ != releasesBefore) {
      answer = true;
      break;
    }
    if (stopping_) break;
    // A client that closed its side has given up.
    pollfd fd{connection, POLLIN | POLLRDHUP, 0};
    char byte = 0;
    // poll() returns at once here, as the mutex is held. MSG_PEEK tells a closed connection from
    // extra data without consuming it. A client that only shuts down its sending side also counts
    // as having given up.
    if (::poll(&fd, 1, 0) > 0 &&
        ((fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || ::recv(connection, &byte, 1, MSG_PEEK) <= 0)) {
      ++abandoned_;
      break;
    }
    // Releases the mutex while waiting, so that releaseHeld(), the destructor and other
    // connections can proceed.
    changed_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
  }
  --held_;
  changed_.notify_all();
  return answer;
}

void LoopbackHttpServer::serve(int connection) {
  std::optional<Request> request = receive(connection);
  if (!request) return;
  Response response{404, {}, {}, false};
  {
    std::lock_guard lock(mutex_);
    // Recorded before any reply is sent, so a test that has its response will also find the
    // request in requests().
    requests_.push_back(*request);
    if (auto found = scripts_.find(request->target); found != scripts_.end()) response = found->second;
  }
  changed_.notify_all();
  if (response.hold && !holdUntilReleased(connection)) return;

  std::string reply =
      "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reasonPhrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
  reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  reply += response.body;
  // The result is ignored: if the client has gone, there is nobody left to answer.
  sendAll(connection, reply);
  ::shutdown(connection, SHUT_WR);
}

}  // namespace tessaloom::testing
