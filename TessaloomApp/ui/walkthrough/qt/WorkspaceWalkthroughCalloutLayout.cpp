/*
 * Turns the live anchor geometry into plain numbers for the callout placement. Each anchor is
 * resolved in the anchor view and converted to the overlay's coordinates, and the results are
 * sorted by the part they play for the cue. An anchor that cannot be found simply drops out, and a
 * missing target leaves only the cue and the sizes. Nothing is kept between calls, so every layout
 * reflects the geometry at that moment.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutLayout.h"

namespace tessaloom::ui::walkthrough {

std::optional<model::Rect> walkthroughOverlayRect(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                                  WorkspaceWalkthroughAnchor anchor) {
  const QWidget* anchorView = geometry.anchorCoordinateView();
  const QWidget* overlayView = geometry.overlayCoordinateView();
  // Both views are needed for the conversion; either may be absent, in which case no anchor
  // resolves.
  if (anchorView == nullptr || overlayView == nullptr) return std::nullopt;
  const std::optional<QRectF> resolved = geometry.resolvedDocumentTarget(anchor);
  if (!resolved) return std::nullopt;
  const std::optional<QRectF> converted = canvas::convertWalkthroughRect(*resolved, anchorView, overlayView);
  if (!converted) return std::nullopt;
  return model::Rect{converted->x(), converted->y(), converted->width(), converted->height()};
}

WorkspaceWalkthroughCalloutInputs walkthroughCalloutInputs(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                                           WorkspaceWalkthroughCue cue, double overlayWidth,
                                                           double overlayHeight, double cardWidth, double cardHeight) {
  WorkspaceWalkthroughCalloutInputs inputs;
  inputs.cue = cue;
  inputs.overlayWidth = overlayWidth;
  inputs.overlayHeight = overlayHeight;
  inputs.cardWidth = cardWidth;
  inputs.cardHeight = cardHeight;
  // Until the geometry points at this cue's target, the card shows centred.
  if (geometry.targetAnchor() != targetAnchor(cue)) return inputs;
  // Without a target the other areas are not looked up, so the result equals that of a geometry
  // pointing elsewhere.
  inputs.target = walkthroughOverlayRect(geometry, targetAnchor(cue));
  if (!inputs.target) return inputs;
  // Unresolved anchors leave no gap or placeholder: of two context anchors with one found,
  // `related` holds one rectangle, so its positions do not match the anchor list.
  for (WorkspaceWalkthroughAnchor anchor : contextAnchors(cue)) {
    if (const std::optional<model::Rect> rect = walkthroughOverlayRect(geometry, anchor))
      inputs.related.push_back(*rect);
  }
  if (const std::optional<WorkspaceWalkthroughAnchor> source = sourceAnchor(cue)) {
    // Stays empty when the cue has a source anchor that does not resolve, just as when it has
    // none.
    inputs.source = walkthroughOverlayRect(geometry, *source);
  }
  for (WorkspaceWalkthroughAnchor anchor : walkthroughCalloutAvoidedAnchors(cue)) {
    // The sample page row is kept apart as a backdrop, while the other anchors go to the list of
    // avoided rectangles.
    if (const std::optional<model::Rect> rect = walkthroughOverlayRect(geometry, anchor)) {
      (anchor == WorkspaceWalkthroughAnchor::samplePageRow ? inputs.backdrop : inputs.avoided).push_back(*rect);
    }
  }
  return inputs;
}

PinnedCalloutLayout makeCalloutLayout(const canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                      WorkspaceWalkthroughCue cue, double overlayWidth, double overlayHeight,
                                      double cardWidth, double cardHeight) {
  // Gathering and placing are separate steps, so the placement itself never touches a widget.
  return makeWalkthroughCalloutLayout(
      walkthroughCalloutInputs(geometry, cue, overlayWidth, overlayHeight, cardWidth, cardHeight));
}

}  // namespace tessaloom::ui::walkthrough
