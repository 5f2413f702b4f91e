// A layout as it was beside one proposed in its place, and what a summary of the change
// needs to know about them. Every answer is computed when asked.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::model {

struct LayoutComparison {
  Layout original;
  Layout proposed;

  bool isUnchanged() const;
  // The page ids in page order differ: a page added, removed or moved.
  bool pageOrderDiffers() const;
  bool dockDiffers() const;
  bool bankDiffers() const;
  // Each id once, in order of first appearance over the original's pages and then the
  // proposal's, whose pages on the two sides (taken in page order) are not equal.
  std::vector<std::string> changedPageIDs() const;

  bool operator==(const LayoutComparison&) const = default;
};

}  // namespace tessaloom::model
