// What a structural trial carries to prove that its baseline is the phone's own native
// geometry: the capture it came from, the baseline icon state and pages, the cells pinned
// on each baseline page and the folder anchors. Plain values; the validation that reads
// them is separate.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaloom::projections {

struct RicherNativeFolderAnchor {
  std::string localFolderID;
  std::string pageID;
  int64_t cellIndex = 0;
  // A folder record as a property list.
  std::vector<uint8_t> rawRecord;
  std::optional<std::set<std::string>> observedChildAppIDs;

  bool operator==(const RicherNativeFolderAnchor&) const = default;
};

struct RicherNativeGeometryWitness {
  std::string sourceCaptureID;
  std::vector<uint8_t> baselineIconState;
  std::vector<std::string> baselinePageIDs;
  // One table per baseline page, in page order: pin key (an app id or a widget's display
  // identifier) to cell index.
  std::vector<std::map<std::string, int64_t>> fixedLocations;
  std::vector<RicherNativeFolderAnchor> folderAnchors;

  bool operator==(const RicherNativeGeometryWitness&) const = default;
};

// Where a widget of the approved state stands and how large it is, as the witness pins it.
struct ExpectedWidgetAnchor {
  std::string pageID;     // baseline page id
  int64_t cellIndex = 0;  // cell of the widget's top-left cell
  int64_t width = 0;      // footprint in cells
  int64_t height = 0;

  bool operator==(const ExpectedWidgetAnchor&) const = default;
};

}  // namespace tessaloom::projections
