// The update feed's fetching over HTTP: a GET that never follows a redirect, keeps no
// cookies and answers only a 200 within the byte cap.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "TessaloomApp/ui/shell/FeedUpdateDriver.h"

namespace tessaloom::ui::shell {

class HttpUpdateFeedFetcher final : public UpdateFeedFetcher {
 public:
  // The whole of one fetch, connection included.
  static constexpr std::chrono::seconds kTimeout{15};

  exec::Task<std::optional<std::string>> fetch(std::string url, size_t maxBytes) override;
};

}  // namespace tessaloom::ui::shell
