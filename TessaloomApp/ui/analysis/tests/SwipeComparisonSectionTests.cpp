// What the estimated page swipes section draws for a comparison: numbers, bar heights, the
// progress indicator, the change line and its colour, the walkthrough anchor, and which
// header arrangement fits.
#include "TessaloomApp/ui/analysis/SwipeComparisonSection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaloom::ui::analysis {
namespace {

using workspace::LayoutSwipeComparison;
using State = LayoutSwipeComparison::State;

// Only the cost varies between estimates. Without a cost there is still an estimate object, which
// is not the same as having no estimate.
optimizer::LayoutSwipeEstimate estimate(std::optional<double> cost) {
  optimizer::LayoutSwipeEstimate result;
  result.cost = cost;
  result.diagnostics.mappedTransitionCount = 40;
  return result;
}

// The two arguments treat std::nullopt differently: an absent read still gives a read estimate,
// though without a cost, while an absent current leaves currentLayout as clear() made it.
LayoutSwipeComparison costs(std::optional<double> read, std::optional<double> current) {
  LayoutSwipeComparison comparison = LayoutSwipeComparison::clear(State::ready);
  comparison.readLayout = estimate(read);
  if (current) comparison.currentLayout = estimate(current);
  comparison.usesComparableSubset = current.has_value();
  return comparison;
}

// The expected number and bar of one side. A missing cost shows as a dash with height 0.
struct Column {
  std::string value;
  double barHeight;
};

// Bars are scaled so that the larger cost is 82 high: 60 against 120 gives 60 / 120 * 82 = 41, and
// 90.3 against 120.4 gives 61.5. The change is relative to the read cost, so 60 to 120 is 100%
// more and 120.4 to 90.3 is 25% fewer. Two zero costs are a valid "no change" with empty bars,
// while a missing or negative read cost gives no percentage, though the draft still gets its full
// bar.
TEST(SwipeComparisonSectionContentTest, CostsBecomeNumbersBarsAndTheChangeLine) {
  const canvas::Color neutral{232, 237, 245, 0.88};
  const canvas::Color fewer{142, 208, 174};
  const canvas::Color more{241, 201, 120};
  const canvas::Color unavailable{255, 255, 255, 0.52};
  const struct {
    const char* what;
    LayoutSwipeComparison comparison;
    Column read;
    Column current;
    bool progress;
    std::string change;
    // The spoken label tells apart two cases that look the same as text: the dash reads as
    // "Updating" while loading and as "unavailable" when there is no figure.
    std::string changeLabel;
    canvas::Color color;
  } cases[] = {
      {"loading",
       LayoutSwipeComparison::loading(),
       {"\u2014", 0},
       {"\u2014", 0},
       true,
       "\u2014",
       "Updating estimated page swipe change",
       unavailable},
      {"no activity",
       LayoutSwipeComparison::clear(State::missingActivity),
       {"\u2014", 0},
       {"\u2014", 0},
       false,
       "\u2014",
       "Percentage change in estimated page swipes unavailable",
       unavailable},
      {"both costs 0",
       costs(0, 0),
       {"0", 0},
       {"0", 0},
       false,
       "No change in estimated swipes",
       "No change in estimated swipes from initial read",
       neutral},
      {"no draft estimate",
       costs(120, std::nullopt),
       {"120", 82},
       {"\u2014", 0},
       false,
       "\u2014",
       "Percentage change in estimated page swipes unavailable",
       unavailable},
      {"twice the swipes",
       costs(60, 120),
       {"60", 41},
       {"120", 82},
       false,
       "100% more estimated swipes",
       "100% more estimated swipes from initial read",
       more},
      {"a quarter fewer",
       costs(120.4, 90.3),
       {"120", 82},
       {"90", 90.3 / 120.4 * 82},
       false,
       "25% fewer estimated swipes",
       "25% fewer estimated swipes from initial read",
       fewer},
      {"a draft cost without a Read cost",
       costs(std::nullopt, 30),
       {"\u2014", 0},
       {"30", 82},
       false,
       "\u2014",
       "Percentage change in estimated page swipes unavailable",
       unavailable},
      {"a negative cost draws no bar",
       costs(-5, 10),
       {"-5", 0},
       {"10", 82},
       false,
       "\u2014",
       "Percentage change in estimated page swipes unavailable",
       unavailable},
  };
  for (const auto& c : cases) {
    const auto content = SwipeComparisonSectionContent::make(c.comparison, false);
    EXPECT_EQ(content.read.value, c.read.value) << c.what;
    // Heights are results of division, so they are compared with a tolerance of a few last digits.
    EXPECT_DOUBLE_EQ(content.read.barHeight, c.read.barHeight) << c.what;
    EXPECT_EQ(content.current.value, c.current.value) << c.what;
    EXPECT_DOUBLE_EQ(content.current.barHeight, c.current.barHeight) << c.what;
    EXPECT_EQ(content.showsProgress, c.progress) << c.what;
    EXPECT_EQ(content.change.text, c.change) << c.what;
    EXPECT_EQ(content.change.accessibilityLabel, c.changeLabel) << c.what;
    EXPECT_EQ(content.changeColor, c.color) << c.what;
  }
}

// The same costs are used twice, with just the practice flag changed, so the anchor can depend on
// nothing else. A missing value keeps its dash in the accessibility label too.
TEST(SwipeComparisonSectionContentTest, ColumnsReadAsNumberAndLabelAndOnlyPracticeReportsTheAnchor) {
  const auto owner = SwipeComparisonSectionContent::make(costs(60, std::nullopt), false);
  EXPECT_EQ(owner.read.label, "Initial read");
  EXPECT_EQ(owner.read.accessibilityLabel, "60, Initial read");
  EXPECT_EQ(owner.current.label, "Current layout");
  EXPECT_EQ(owner.current.accessibilityLabel, "\u2014, Current layout");
  EXPECT_EQ(owner.anchor, std::nullopt);

  const auto practice = SwipeComparisonSectionContent::make(costs(60, std::nullopt), true);
  EXPECT_EQ(practice.anchor, std::optional<std::string>("sampleSwipeBars"));
}

// The limit is inclusive: a width of exactly 268 still takes the row, and half a unit less
// switches to the stack. The widths at 400 and 100 confirm that each arrangement holds away from
// the limit.
TEST(SwipeComparisonHeaderLayoutTest, TheRowWhenTitleCaptionAndHelpFitElseTheStack) {
  // Title 150 and caption 80 need 150 + 80 + 20 + 3 x 6 = 268 in one row.
  const struct {
    double width;
    SwipeComparisonHeaderLayout layout;
  } cases[] = {
      {400, SwipeComparisonHeaderLayout::row},
      {268, SwipeComparisonHeaderLayout::row},
      {267.5, SwipeComparisonHeaderLayout::stacked},
      {100, SwipeComparisonHeaderLayout::stacked},
  };
  for (const auto& c : cases) EXPECT_EQ(swipeComparisonHeaderLayout(150, 80, c.width), c.layout) << c.width;
}

}  // namespace
}  // namespace tessaloom::ui::analysis
