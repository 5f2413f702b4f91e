// One HTTP request, made with libcurl on a thread of its own and awaited as a task of the
// main executor:
//
//   analytics::HttpRequest request;
//   request.url = "https://example.com/feed.xml";
//   analytics::HttpResponse response = co_await analytics::httpTransfer(std::move(request));
//
// The transfer is deliberately plain: only http and https, no redirects (a 3xx comes back
// as the response it is), no cookies, no cache, no proxy (whatever the environment says),
// and the peer's certificate and host name are verified for https. Which schemes and hosts
// a caller accepts is the caller's rule; this layer only refuses other protocols.
//
// A stop of the awaiting task aborts the transfer at once and the task ends with
// exec::Cancelled. Any other failure ends it with HttpTransferError. The task resumes on
// its executor, which must outlive the transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/exec/Task.h"

namespace tessaloom::analytics {

struct HttpRequest {
  // An upper-case token such as "GET" or "POST".
  std::string method = "GET";
  // An absolute http or https URL.
  std::string url;
  // Sent as given, in this order, each as "name: value"; neither may hold a line break.
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent when not empty (and, for POST, always, with its length).
  std::string body;
  // The whole transfer, connection included.
  std::chrono::milliseconds timeout{10000};
  // A response body longer than this aborts the transfer (HttpTransferError::responseTooLarge).
  size_t maxResponseBytes = 1 << 20;
};

struct HttpResponse {
  // The HTTP status of the final response (a redirect's own status: none is followed).
  long status = 0;
  std::string body;
};

class HttpTransferError : public std::runtime_error {
 public:
  enum class Kind {
    invalidRequest,    // a method, URL or header this layer does not send
    timedOut,          // the request's timeout passed
    responseTooLarge,  // the body went past maxResponseBytes
    failed,            // anything else: no connection, a TLS failure, a broken response
  };
  HttpTransferError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Makes `request` on a new thread; see the top of this file.
exec::Task<HttpResponse> httpTransfer(HttpRequest request);

}  // namespace tessaloom::analytics
