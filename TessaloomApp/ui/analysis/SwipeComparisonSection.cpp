/*
 * Works out what the panel draws for a swipe comparison. SwipeComparisonSectionContent::make finds
 * the larger of the two costs first and hands it to column for both layouts, so that the bars
 * share one scale. The change line comes from the comparison itself, and only its colour is chosen
 * here. The header's arrangement is decided separately, from measured text widths.
 */
#include "TessaloomApp/ui/analysis/SwipeComparisonSection.h"

#include <algorithm>

namespace tessaloom::ui::analysis {

namespace {

namespace Style = SwipeComparisonSectionStyle;

// A missing cost counts as 0 for the scale only; column still prints a dash for it, so that
// unknown does not read as zero.
double costOf(const std::optional<optimizer::LayoutSwipeEstimate>& estimate) {
  return estimate && estimate->cost ? *estimate->cost : 0;
}

SwipeComparisonColumn column(std::string_view label, const std::optional<optimizer::LayoutSwipeEstimate>& estimate,
                             double largest) {
  SwipeComparisonColumn result;
  result.label = std::string(label);
  result.value = estimate && estimate->cost ? workspace::swipeCountText(*estimate->cost) : "\u2014";
  // Costs of 30 and 15 give bars of 82 and 41. The test on the larger cost avoids a division by
  // zero when both are 0 or missing.
  const double height = largest > 0 ? costOf(estimate) / largest * Style::barMaximumHeight : 0;
  // A negative or undefined share draws no bar.
  result.barHeight = height > 0 ? std::min(height, Style::barMaximumHeight) : 0;
  result.accessibilityLabel = result.value + ", " + result.label;
  return result;
}

}  // namespace

canvas::Color SwipeComparisonSectionStyle::changeColor(workspace::SwipeChangeTone tone) {
  switch (tone) {
    case workspace::SwipeChangeTone::neutral: return canvas::color(canvas::ColorRole::swipeNeutral);
    case workspace::SwipeChangeTone::fewer: return canvas::color(canvas::ColorRole::settled);
    case workspace::SwipeChangeTone::more: return canvas::color(canvas::ColorRole::attention);
    case workspace::SwipeChangeTone::unavailable: break;
  }
  // Serves the unavailable tone, and also a value outside the enumeration.
  return canvas::color(canvas::ColorRole::swipeUnchanged);
}

SwipeComparisonSectionContent SwipeComparisonSectionContent::make(const workspace::LayoutSwipeComparison& comparison,
                                                                  bool isPracticeSession) {
  const double largest = std::max(costOf(comparison.readLayout), costOf(comparison.currentLayout));
  SwipeComparisonSectionContent content;
  content.read = column(SwipeComparisonSectionText::readLabel, comparison.readLayout, largest);
  content.current = column(SwipeComparisonSectionText::currentLabel, comparison.currentLayout, largest);
  content.showsProgress = comparison.state == workspace::LayoutSwipeComparison::State::loading;
  content.change = comparison.changeSummary();
  content.changeColor = Style::changeColor(content.change.tone);
  if (isPracticeSession) content.anchor = std::string(SwipeComparisonSectionText::anchor);
  return content;
}

SwipeComparisonHeaderLayout swipeComparisonHeaderLayout(double titleWidth, double captionWidth, double width) {
  // Title, spacer, caption and help button, 6 points apart; the spacer may shrink to 0.
  const double row = titleWidth + captionWidth + Style::helpButtonSize + 3 * Style::headerSpacing;
  // An exact fit still counts as a row: widths of 140 and 80 need 140 + 80 + 20 + 18 = 258, so 258
  // gives the row and 257 the stacked form.
  return row <= width ? SwipeComparisonHeaderLayout::row : SwipeComparisonHeaderLayout::stacked;
}

}  // namespace tessaloom::ui::analysis
