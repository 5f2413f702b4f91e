// Where the walkthrough learns which of its anchors the canvas shows, and where.
#pragma once

#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::canvas {

class WalkthroughAnchorSink {
 public:
  virtual ~WalkthroughAnchorSink() = default;
  // The anchors `source` shows now, in its window's coordinates; they replace what the same
  // source reported before, and an empty list withdraws them.
  virtual void reportAnchors(const void* source, std::vector<AnchorRect> anchors) = 0;
};

}  // namespace tessaloom::ui::canvas
