// The analysis panel's estimated page swipes: a header, the two bars of the Read layout and
// the current draft with their numbers, and the line that states the change. What the
// section draws for a comparison, its colours, texts and measures, with no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/workspace/LayoutSwipeComparison.h"

namespace tessaloom::ui::analysis {

namespace SwipeComparisonSectionText {
inline constexpr std::string_view title = "Estimated page swipes";
inline constexpr std::string_view caption = "Last 30 days";
inline constexpr std::string_view helpTitle = "About swipe estimates";
inline constexpr std::string_view help =
    "Modeled Home Screen swipes from selected app activity over the past 30 days. Dock launches add no page swipe "
    "and retain the last known Home page. Leaving Dock cannot be estimated until a Home page is known.";
inline constexpr std::string_view readLabel = "Initial read";
inline constexpr std::string_view currentLabel = "Current layout";
inline constexpr std::string_view progressLabel = "Updating layout swipe estimates";
// The walkthrough's name for the section.
inline constexpr std::string_view anchor = "sampleSwipeBars";
}  // namespace SwipeComparisonSectionText

namespace SwipeComparisonSectionStyle {
inline constexpr canvas::Color captionColor = canvas::color(canvas::ColorRole::swipeCaption);
inline constexpr canvas::Color readBarTop = canvas::color(canvas::ColorRole::swipeNeutral);
inline constexpr canvas::Color readBarBottom = canvas::color(canvas::ColorRole::readBarBottom);
inline constexpr canvas::Color currentBarTop = canvas::color(canvas::ColorRole::currentBarTop);
inline constexpr canvas::Color currentBarBottom = canvas::color(canvas::ColorRole::currentBarBottom);
inline constexpr canvas::Color barBorder = canvas::color(canvas::ColorRole::barBorder);
inline constexpr canvas::Color baseline = canvas::color(canvas::ColorRole::swipeBaseline);

// The change line's colour for its tone.
canvas::Color changeColor(workspace::SwipeChangeTone tone);

inline constexpr double sectionSpacing = 8;
inline constexpr double headerSpacing = 6;
inline constexpr double headerStackSpacing = 2;
inline constexpr double helpButtonSize = 20;
inline constexpr double columnSpacing = 18;
inline constexpr double columnStackSpacing = 5;
// The area of a number and its bar, whose bottom edge both sit on.
inline constexpr double barAreaHeight = 114;
inline constexpr double barAreaSpacing = 4;
inline constexpr double barWidth = 54;
inline constexpr double barMaximumHeight = 82;
inline constexpr double barCornerRadius = 5;
inline constexpr double barBorderWidth = 1;
inline constexpr double baselineHeight = 1;
// A number too wide for its column shrinks down to this share of its size.
inline constexpr double valueMinimumScale = 0.75;
}  // namespace SwipeComparisonSectionStyle

// One column: a layout's number over its bar, and its label.
struct SwipeComparisonColumn {
  std::string label;
  // The cost as the comparison prints it, or "—" without an estimate or cost.
  std::string value;
  // 0 when no bar is drawn.
  double barHeight = 0;
  // The column reads as one element: its number, then its label.
  std::string accessibilityLabel;

  bool operator==(const SwipeComparisonColumn&) const = default;
};

struct SwipeComparisonSectionContent {
  SwipeComparisonColumn read;
  SwipeComparisonColumn current;
  // The small progress indicator over the bars, while the estimates are computed.
  bool showsProgress = false;
  workspace::SwipeChangeSummary change;
  canvas::Color changeColor;
  // The walkthrough anchor the section reports, only in a practice session.
  std::optional<std::string> anchor;

  static SwipeComparisonSectionContent make(const workspace::LayoutSwipeComparison& comparison, bool isPracticeSession);
  bool operator==(const SwipeComparisonSectionContent&) const = default;
};

// The header's two arrangements: title, caption and help button in one row, or the caption
// below the title with the help button beside both.
enum class SwipeComparisonHeaderLayout { row, stacked };

// The first arrangement that fits `width`, given the widths the title and the caption take
// on one line; the stacked one when neither fits.
SwipeComparisonHeaderLayout swipeComparisonHeaderLayout(double titleWidth, double captionWidth, double width);

}  // namespace tessaloom::ui::analysis
