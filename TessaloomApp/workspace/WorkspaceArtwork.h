// The artwork of one capture: every app's icon decoded once into an image, and the labels
// of the capture's widgets. Decoding is too slow for the main executor, so the model runs
// prepareArtwork on its pool and installs the result only while the capture's artwork
// generation is still current.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/model/AppIcons.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/WidgetLabels.h"

namespace tessaloom::workspace {

// Decoded icons keyed by app id.
using ArtworkImages = std::map<std::string, std::shared_ptr<const IconImage>>;

struct PreparedArtwork {
  ArtworkImages images;
  // Keyed by widget id; widgets whose app cannot be told have no entry.
  std::map<std::string, model::WidgetAppLabel> widgetLabels;
};

// The image of every app of the layout, in layout order, from its entry in `icons`. An app
// whose icon is missing, unavailable or no image is left out (it is drawn without
// artwork). Apps that share a bundle identifier share the image decoded for the first of
// them that had one; an app id that occurs twice keeps the image of its last occurrence.
// Safe off the main executor when the decoder is.
ArtworkImages decodeArtwork(const model::Layout& layout, const model::AppIconResults& icons,
                            const IconImageDecoding& decoder);

// The images of the capture's icons and the labels of its widgets. Reads only the capture.
PreparedArtwork prepareArtwork(const model::ImportedCustomization& capture, const IconImageDecoding& decoder);

// The decoder used without a user interface: it accepts exactly what the capture import
// accepts as an icon (one PNG image, 1 to 1,024 pixels each way, that decodes completely)
// and gives an image that knows its pixel size.
std::shared_ptr<const IconImageDecoding> headlessIconImageDecoding();

}  // namespace tessaloom::workspace
