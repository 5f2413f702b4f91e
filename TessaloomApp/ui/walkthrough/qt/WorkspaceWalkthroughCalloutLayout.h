// The callout's layout for a cue from the live window: the target, the related areas, the
// carried item and the always-visible controls found through the anchor geometry and moved into
// the overlay coordinate view, then placed by the pure placement.
#pragma once

#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCalloutPlacement.h"

namespace tessaloom::ui::walkthrough {

// `anchor`'s rectangle in the overlay coordinate view's coordinates; none when the geometry
// cannot resolve it or the overlay is not in the anchors' window.
std::optional<model::Rect> walkthroughOverlayRect(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                                  WorkspaceWalkthroughAnchor anchor);

// What `makeWalkthroughCalloutLayout` places for `cue` in an overlay `overlayWidth` by
// `overlayHeight`. The target is found only while the geometry points at the cue's target
// anchor.
WorkspaceWalkthroughCalloutInputs walkthroughCalloutInputs(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                                           WorkspaceWalkthroughCue cue, double overlayWidth,
                                                           double overlayHeight, double cardWidth, double cardHeight);

// The layout the callout shows for `cue` now.
PinnedCalloutLayout makeCalloutLayout(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                      WorkspaceWalkthroughCue cue, double overlayWidth, double overlayHeight,
                                      double cardWidth, double cardHeight);

}  // namespace tessaloom::ui::walkthrough
