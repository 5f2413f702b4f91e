#include "TessaloomApp/analytics/ProductAnalyticsTransport.h"

#include <utility>

namespace tessaloom::analytics {

exec::Task<void> PostHogAnalyticsTransport::send(HttpRequest request) {
  try {
    exec::Task<HttpResponse> transfer = httpTransfer(std::move(request));
    co_await std::move(transfer);
  } catch (...) {
    // The event is lost; nothing retries it.
  }
}

}  // namespace tessaloom::analytics
