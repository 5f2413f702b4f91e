// One app icon as a rounded square: captured artwork, a sample colour, or a placeholder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/Palette.h"

namespace tessaloom::ui::canvas {

struct AppIconTile {
  std::shared_ptr<const workspace::IconImage> image;
  // Written on the placeholder when there is no artwork and showsMissingArtworkTitle is set.
  std::string title;
  double side = 0;
  bool showsMissingArtworkTitle = false;
  // The app identifier when the app may belong to the walkthrough's sample layout.
  std::optional<std::string> sampleAppID;

  // The colour of a sample app's square; none unless the identifier begins with "sample-"
  // and is one of the sample layout's apps.
  static std::optional<Color> sampleColor(std::string_view identifier);

  // The dark square drawn behind artwork and titles.
  static Color placeholderColor() { return color(ColorRole::placeholderTile); }

  // The square, side x side, centred in `frame` and clipped to its rounded corners: a group
  // holding the background and, when there is one, the artwork or the title.
  Element body(const Rect& frame) const;
};

}  // namespace tessaloom::ui::canvas
