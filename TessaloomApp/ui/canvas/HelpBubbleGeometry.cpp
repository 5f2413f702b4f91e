/*
 * Decides where a bubble goes beside its anchor and builds its outline. placeHelpBubble fixes the
 * width first because the text's height depends on it, then picks the side, and last cuts the body
 * to the room there. The arrowX it returns is measured from the panel's left edge, as
 * helpBubbleOutline expects.
 */
#include "TessaloomApp/ui/canvas/HelpBubbleGeometry.h"

#include <algorithm>

namespace tessaloom::ui::canvas {
namespace {

constexpr double kMaxWidth = 300;
constexpr double kMinWidth = 40;
constexpr double kMinRoom = 24;

}  // namespace

std::optional<HelpBubblePlacement> placeHelpBubble(const model::Rect& visible, const model::Rect& anchor,
                                                   const std::function<double(double width)>& fittingHeight) {
  const double left = visible.x + kHelpBubbleInset;
  const double right = visible.x + visible.width - kHelpBubbleInset;
  const double top = visible.y + kHelpBubbleInset;
  const double bottom = visible.y + visible.height - kHelpBubbleInset;
  const double width = std::min(right - left, kMaxWidth);
  // Negated so that a width that is not a number is refused too.
  if (!(width > kMinWidth)) return std::nullopt;
  const double anchorBottom = anchor.y + anchor.height;
  const double roomBelow = bottom - (anchorBottom + kHelpBubbleGap + kHelpBubbleArrowBand);
  const double roomAbove = (anchor.y - kHelpBubbleGap - kHelpBubbleArrowBand) - top;
  const double fitting = fittingHeight ? fittingHeight(width) : 0;
  // Going above needs both conditions. A text of 200 with 120 below and 150 above opens above and
  // scrolls in 150; with only 100 above it stays below and scrolls in 120.
  const bool above = fitting > roomBelow && roomAbove > roomBelow;
  const double room = above ? roomAbove : roomBelow;
  if (!(room > kMinRoom)) return std::nullopt;

  HelpBubblePlacement placement;
  placement.scrolls = room < fitting;
  placement.bodyHeight = std::min(room, fitting);
  const double centre = anchor.x + anchor.width / 2;
  // The width never exceeds right - left, so holding the right edge last cannot push the panel
  // past the left one.
  const double x = std::min(std::max(left, centre - width / 2), right - width);
  const double height = placement.bodyHeight + kHelpBubbleArrowBand;
  placement.panel = {x, above ? anchor.y - kHelpBubbleGap - height : anchorBottom + kHelpBubbleGap, width, height};
  // Taken from the real centre after the panel was shifted, so near a side it may fall close to or
  // past the panel's edge; helpBubbleOutline limits the tip.
  placement.arrowX = centre - x;
  placement.above = above;
  return placement;
}

std::vector<OutlineStep> helpBubbleOutline(double arrowX, double width, double height) {
  using Kind = OutlineStep::Kind;
  const double w = width;
  const double h = height;
  const double top = kHelpBubbleArrowBand;
  // 18 is the 10-point corner, half the arrow's 14-point base and 1 point to spare. An arrowX of 5
  // gives a tip at 18 and a base starting at 11, just clear of the corner.
  const double tip = std::min(w - 18, std::max(arrowX, 18.0));
  // clang-format off
  return {
      {Kind::move, {10, top}, {}},
      {Kind::line, {tip - 7, top}, {}},
      {Kind::line, {tip, 0}, {}},
      {Kind::line, {tip + 7, top}, {}},
      {Kind::line, {w - 10, top}, {}},
      {Kind::quad, {w, top + 10}, {w, top}},
      {Kind::line, {w, h - 10}, {}},
      {Kind::quad, {w - 10, h}, {w, h}},
      {Kind::line, {10, h}, {}},
      {Kind::quad, {0, h - 10}, {0, h}},
      {Kind::line, {0, top + 10}, {}},
      {Kind::quad, {10, top}, {0, top}},
  };
  // clang-format on
}

}  // namespace tessaloom::ui::canvas
