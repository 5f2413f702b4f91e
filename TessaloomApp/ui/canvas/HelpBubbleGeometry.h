// Where the help button's bubble opens and the outline it is drawn in. The bubble opens
// below its button: a 4-point gap, a 9-point band holding the arrow, then the body, as wide
// as the visible area allows up to 300 points and no higher than the room below the button.
// A text that does not fit below opens above the button instead (the body, then the arrow's
// band, then the gap) when there is more room above. Coordinates grow downward.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

inline constexpr double kHelpBubbleGap = 4;        // between the button and the arrow
inline constexpr double kHelpBubbleArrowBand = 9;  // the arrow's height above the body
inline constexpr double kHelpBubbleInset = 8;      // kept inside the visible area on every side

struct HelpBubblePlacement {
  model::Rect panel;  // the whole bubble, arrow band included
  double bodyHeight = 0;
  bool scrolls = false;  // the text is higher than the body
  double arrowX = 0;     // from the panel's left edge to the button's centre
  bool above = false;    // over the button, its arrow pointing down
  bool operator==(const HelpBubblePlacement&) const = default;
};

// The bubble for the button `anchor` in the visible area `visible` (the window's frame cut to
// the screen's available area, before the inset). `fittingHeight` measures the padded text at
// a width. None when the bubble would be 40 points wide or less, or its body 24 points high
// or less.
std::optional<HelpBubblePlacement> placeHelpBubble(const model::Rect& visible, const model::Rect& anchor,
                                                   const std::function<double(double width)>& fittingHeight);

// One step of an outline: a move, a straight line, or a quadratic curve through `control`.
struct OutlineStep {
  enum class Kind { move, line, quad };
  Kind kind = Kind::line;
  model::Point to;
  model::Point control;
  bool operator==(const OutlineStep&) const = default;
};

// The bubble's closed outline in a `width` x `height` rectangle: a rectangle with 10-point
// rounded corners whose top edge sits 9 points down, under a 14-point-wide arrow pointing up
// at `arrowX`, never closer than 18 points to either side.
std::vector<OutlineStep> helpBubbleOutline(double arrowX, double width, double height);

}  // namespace tessaloom::ui::canvas
