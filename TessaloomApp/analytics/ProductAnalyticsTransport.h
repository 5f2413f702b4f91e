// How a prepared analytics request leaves the process. The service builds each request;
// the transport only sends it and reports nothing back.
#pragma once

#include "TessaloomApp/analytics/HttpTransfer.h"
#include "platform/exec/Task.h"

namespace tessaloom::analytics {

class ProductAnalyticsTransport {
 public:
  virtual ~ProductAnalyticsTransport() = default;
  // Sends `request`; never throws. A stop of the awaiting task ends the send at once.
  virtual exec::Task<void> send(HttpRequest request) = 0;
};

// Sends over HTTP (HttpTransfer: no redirects, cookies, cache or proxies) and ignores the
// outcome: no status check, no retry, errors discarded.
class PostHogAnalyticsTransport final : public ProductAnalyticsTransport {
 public:
  exec::Task<void> send(HttpRequest request) override;
};

}  // namespace tessaloom::analytics
