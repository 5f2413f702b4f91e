// The native geometry checks of a richer proposal: the witness of the approved Read, and
// the projection of an authored target onto the phone's 4 by 6 grid. They read raw icon
// states as property lists, never through the layout model, and are kept apart from the
// encoders whose output they check. Every refusal is
// editor::RicherLayoutDraftEncoderError::invalidNativeGeometry unless said otherwise.
// All operations are pure: they keep nothing and change none of their arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

// One raw list of an icon state: the Dock, a Home page or a folder page.
using RawList = plist::Array;
// One table per page: pin key (an app id, a widget's display identifier or a folder
// proxy's key) to the cell index of the leaf's top-left cell, row × columns + column.
using PinMap = std::map<std::string, int64_t>;
// Widget display identifier to the canonical bytes of the widget's record.
using WidgetRecords = std::map<std::string, std::vector<uint8_t>>;

// The cells one leaf covers.
struct LeafFootprint {
  std::string identifier;  // the leaf's "displayIdentifier"
  int64_t width = 1;
  int64_t height = 1;
  bool isWidget = false;

  bool operator==(const LeafFootprint&) const = default;
};

// --- Leaves and lists ---

// The identifier of a plain app leaf; none for every other leaf. The same test as
// model::IconStateLeaf::leafDescriptor.
std::optional<std::string> leafDescriptor(const plist::Value& leaf);
// A dictionary whose "listType" is the text "folder".
bool isFolderLeaf(const plist::Value& leaf);
// An app covers one cell on any grid; a widget ("iconType" "custom" with a "gridSize" of
// "small", "medium" or "large") covers 2×2, 4×2 or 4×4 cells, and only on a 4 by 6 grid.
// Throws for every other leaf.
LeafFootprint leafFootprint(const plist::Value& leaf, int64_t columns, int64_t rows);
// Whether the list holds an app, a folder or a widget; placeholders are skipped. Throws
// as leafFootprint for an entry that is none of these.
bool pageHasOccupiedLeaf(const RawList& list, int64_t columns, int64_t rows);
// The ids mapped through the proposal's trial page bindings, in order; unbound ids are
// left out.
std::vector<std::string> boundPageIDs(const std::vector<std::string>& pageIDs,
                                      const encoders::RicherLayoutDraftProposal& proposal);
// A property-list number as a whole number: 6 and 6.0 give 6; none for no value, a
// Boolean, any other kind, a fraction or a number beyond 64 bits.
std::optional<int64_t> integerValue(const plist::Value* value);
// The value as a binary property list; passes on the writer's error.
std::vector<uint8_t> binaryPropertyListData(const plist::Value& value);
// The top-level lists of an icon state: an array of 2 to 65 arrays, the Dock first.
// Passes on the reader's error; throws for any other shape or count.
std::vector<RawList> decodeTopLevelLists(std::span<const uint8_t> data);
// Every entry a plain app leaf or a folder record (placeholders are neither).
bool listHoldsOnlyAppsAndFolders(const RawList& list);
// A well-formed folder record of one page, or of several pages that the reported folder
// metrics (page limit, 3 by 3 folder grid) can show.
bool folderFitsReportedMetrics(const plist::Value& leaf, const plist::Dictionary& metrics);

// --- Fixed locations and the baseline witness ---

// Every app and widget of each page (folders replaced by one-cell proxies first) has
// exactly one pin in its page's map, on the grid, overlapping no other leaf; no
// identifier occurs twice across the pages and no pin is left over.
void validateFixedLocations(const std::vector<PinMap>& pinMaps, const std::vector<RawList>& pages, int64_t columns,
                            int64_t rows);
// The witness describes the baseline pages and Dock: identifiers unique across the Home
// Screen, folders distinguishable, one anchor per folder, anchors and pins consistent.
void validateWitnessGeometry(const RicherNativeGeometryWitness& witness, const std::vector<RawList>& pages,
                             const RawList& dock, int64_t columns, int64_t rows);
// The whole witness check against an approved state: same capture, same page ids, same
// icon state, then the geometry of pins and folder anchors, then an apps-only Dock.
void canonicalLeaf(const RicherNativeGeometryWitness& witness, const model::DeviceLayoutState& approved,
                   const std::string& captureID, const std::vector<std::string>& pageIDs, int64_t columns,
                   int64_t rows);

// --- Draft folder placements and widget anchors ---

// Checks the proposal's fixed folder locations against the payload's "buttonBar" and
// "iconLists", the draft pages (the expected returned order without the Dock) and the pin
// maps (one per draft page), and answers the draft pages with each folder record replaced
// by a one-cell proxy keyed "folder:" + its UUID, ready for validateFixedLocations.
// Folders the payload cannot place throw folderWirePlacementUnavailable.
std::vector<RawList> validateFolderPlacements(const encoders::RicherLayoutDraftProposal& proposal,
                                              const std::vector<RawList>& draftPages, const plist::Dictionary& payload,
                                              const std::vector<PinMap>& pinMaps, int64_t columns, int64_t rows,
                                              bool permitsFolderPlacements);
// Every widget of the approved pages keeps its page, cell and size in the proposal's
// fixed widget locations (or is a permitted move), none is added or dropped, and every
// widget record is unchanged.
void validateWidgetAnchors(const std::vector<RawList>& approvedPages, const std::vector<RawList>& draftPages,
                           const std::vector<std::string>& baselinePageIDs, const std::vector<PinMap>& witnessPins,
                           const encoders::RicherLayoutDraftProposal& proposal, int64_t columns, int64_t rows,
                           bool permitsWidgetMoves);
// Every expected anchor has its fixed widget location, at the same page and cell unless
// moves are permitted and the widget is among the proposal's changed-position widgets,
// and of the same size.
bool widgetAnchorsMatch(
    const std::map<std::string, ExpectedWidgetAnchor>& expectedAnchors,
    const std::map<std::string, encoders::RicherLayoutFixedWidgetLocation>& fixedByDisplayIdentifier,
    bool permitsWidgetMoves, const encoders::RicherLayoutDraftProposal& proposal);
// The canonical record of every widget on the pages, by display identifier; a widget
// that occurs twice throws.
WidgetRecords widgetRecordsByIdentifier(const std::vector<RawList>& pages, int64_t columns, int64_t rows);

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
