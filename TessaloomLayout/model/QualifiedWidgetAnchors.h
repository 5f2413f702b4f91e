// Where a widget may start on a Home Screen of 4 columns and 6 rows, and the refusal
// shown when a widget would start anywhere else. On any other grid nothing is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::model {

// A widget placed off the supported start cells. `message` is for the owner (1-based
// positions, the widget's app name) and is also what(); `agentMessage` is for AI
// clients (zero-based positions, the widget's and the page's ids).
struct WidgetAnchorRefusal : DomainError<> {
  std::string message;
  std::string agentMessage;

  WidgetAnchorRefusal() = default;
  WidgetAnchorRefusal(std::string message, std::string agentMessage)
      : message(std::move(message)), agentMessage(std::move(agentMessage)) {}

  const char* what() const noexcept override { return message.c_str(); }
  bool operator==(const WidgetAnchorRefusal& other) const {
    return message == other.message && agentMessage == other.agentMessage;
  }
};

namespace QualifiedWidgetAnchors {

// The rule alone: an even row, and column 0 (or 0 or 2 for a 2 × 2 widget). Whether
// the span fits the grid is checked elsewhere.
bool isRuleAnchor(int64_t column, int64_t row, int64_t width, int64_t height);

// The rule, or the widget's exact captured position on the page with `pageID` in the
// baseline (nullptr: no baseline).
bool isSupportedAnchor(int64_t column, int64_t row, int64_t width, int64_t height, std::string_view widgetID,
                       std::string_view pageID, const Layout* baseline);

// The refusal for one widget placement on page `pageIndex` of `layout`; none when the
// grid is not 4 × 6, the item is not a widget, the span does not fit, the rule holds or
// the page index is out of range. `reference` decides the note on positions that were
// derived from the captured order.
std::optional<WidgetAnchorRefusal> placementRefusal(const Layout& reference, const Layout& layout, int64_t pageIndex,
                                                    const Placement& placement);

// Every widget placement of a 4 × 6 layout, pages and placements in order; throws the
// first refusal. A captured off-rule position is refused here too.
void validateAnchors(const Layout& reference, const Layout& layout);

// The refusal for moving a widget to the given span on the page with `pageID`; none
// when the widget already sits exactly there in `layout` or in `original` (nullptr: no
// original), and none when the span, widget or page is not one the check applies to.
std::optional<WidgetAnchorRefusal> refusalForPlacing(std::string_view widgetID, std::string_view pageID, int64_t column,
                                                     int64_t row, int64_t width, int64_t height, const Layout& layout,
                                                     const Layout* original);

}  // namespace QualifiedWidgetAnchors

}  // namespace tessaloom::model
