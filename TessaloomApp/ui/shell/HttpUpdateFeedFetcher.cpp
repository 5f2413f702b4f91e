#include "TessaloomApp/ui/shell/HttpUpdateFeedFetcher.h"

#include <utility>

#include "TessaloomApp/analytics/HttpTransfer.h"

namespace tessaloom::ui::shell {

exec::Task<std::optional<std::string>> HttpUpdateFeedFetcher::fetch(std::string url, size_t maxBytes) {
  analytics::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", "Tessaloom"}};
  request.timeout = kTimeout;
  request.maxResponseBytes = maxBytes;
  std::optional<analytics::HttpResponse> response;
  try {
    response = co_await analytics::httpTransfer(std::move(request));
  } catch (const analytics::HttpTransferError&) {
    // No connection, the time limit or a longer body: nothing was fetched.
    co_return std::nullopt;
  }
  // A redirect or an error status is no feed either.
  if (response->status != 200) co_return std::nullopt;
  co_return std::move(response->body);
}

}  // namespace tessaloom::ui::shell
