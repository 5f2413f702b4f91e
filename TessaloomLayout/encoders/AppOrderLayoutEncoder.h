// The app-order encoding: the narrowest write there is. It permutes the phone's own app
// records among the app positions of each Home page and leaves every other entry of the
// phone's icon state where and as it was. A draft qualifies only when, page by page, the
// same apps occupy the same cells as on the phone and only their assignment to those
// cells changed.
//
// Nothing is trusted unproven: before encoding, the read layout must be exactly what
// importing the phone's icon state gives; after encoding, importing the new icon state
// must give back the draft. Every step is a pure function of values. Every refusal is an
// AppOrderLayoutEncoderError, except where a step says that an error of the canonical
// property-list form passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TessaloomLayout/encoders/AppOrderLayoutEncoderError.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::encoders {

enum class EncodedAppOrderProfile { withinPageAppSlots };

struct EncodedAppOrderProposal {
  // The phone's icon state with the app records permuted, as a binary property list.
  std::vector<uint8_t> iconState;
  EncodedAppOrderProfile profile = EncodedAppOrderProfile::withinPageAppSlots;
  // Pages whose app records were permuted, in page order.
  std::vector<std::string> changedPageIDs;

  // The icon state byte for byte, and the changed pages.
  bool operator==(const EncodedAppOrderProposal& other) const {
    return iconState == other.iconState && changedPageIDs == other.changedPageIDs;
  }
};

namespace AppOrderLayoutEncoder {

// One app record of a page's raw list: its position in the list (placeholders counted),
// the app it stands for and the record itself.
struct AppSlot {
  size_t rawIndex = 0;
  std::string appID;
  plist::Value rawRecord;
};

// The cells of one placement.
struct CellKey {
  int64_t column = 0;
  int64_t row = 0;
  int64_t width = 0;
  int64_t height = 0;

  bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
  size_t operator()(const CellKey& key) const noexcept;
};

using CellKeySet = std::unordered_set<CellKey, CellKeyHash>;

// An app placed on a page.
struct AppCell {
  std::string appID;
  model::Placement placement;
};

// The whole encoding. Throws AppOrderLayoutEncoderError; model::ApplyRecoveryError
// (invalidState) when the device's icon state is no property list.
EncodedAppOrderProposal encode(const model::DeviceLayoutState& deviceState, const model::Layout& read,
                               const model::Layout& draft);

// --- Draft checks ---

// Refuses every draft that is more than a permutation of apps among the app cells of
// each page. The first failing test decides the error; canonical-form errors pass.
void validateDraft(const model::Layout& draft, const model::Layout& read);
// The page's apps, by row, then column, then app id.
std::vector<AppCell> appCells(const model::Page& page);
CellKeySet cellKeys(const std::vector<AppCell>& cells);
// When enabled: every draft app cell not placed by hand must stand exactly where and as
// the read page has it. Throws invalidDraft.
void checkPlacementOrigins(const std::vector<AppCell>& draftCells, const model::Page& readPage, bool enabled);

// --- Raw records ---

// The app records of the read page's raw list, each proven to be the record the read
// layout captured for the item observed at its place. Throws staleSource.
std::vector<AppSlot> rawAppSlots(const model::Page& readPage, const plist::Value& rawList,
                                 const model::AcquisitionProvenance& provenance, const model::Layout& read);
// The captured record of the item's definition in `layout`; empty when it has none.
model::Bytes definitionOpaqueState(const model::Item& item, const model::Layout& layout);

// --- Import checks ---

// Proves that importing the device's icon state and metrics gives the read layout, and
// answers the read layout's acquisition record. Throws staleSource, or an
// AppOrderLayoutEncoderError raised inside.
model::AcquisitionProvenance verifySource(const model::DeviceLayoutState& deviceState, const model::Layout& read);
// Order-free equivalence of the read layout and a fresh import. Canonical-form errors pass.
bool sourceMatchesImport(const model::Layout& read, const model::Layout& imported);
// The acquisition records as an import gives them: capture metadata, the installed-app
// inventory and the anchors flag take no part.
bool acquisitionMatches(const std::optional<model::AcquisitionProvenance>& a,
                        const std::optional<model::AcquisitionProvenance>& b);
// Definitions compared by id, whatever their order; false when an id repeats.
// Canonical-form errors pass.
bool sameApps(const std::vector<model::App>& a, const std::vector<model::App>& b);
bool sameFolders(const model::SharedList<model::Folder>& a, const model::SharedList<model::Folder>& b);
bool samePreservedItems(const std::vector<model::PreservedItem>& a, const std::vector<model::PreservedItem>& b);
// Item to placement; none when an item is placed twice.
std::optional<std::unordered_map<model::Item, model::Placement>> placementsByItem(
    const std::vector<model::Placement>& placements);
// Item to cells; none when an item is placed twice.
std::optional<std::unordered_map<model::Item, model::CellRect>> cellsByItem(
    const std::vector<model::Placement>& placements);
// Proves that importing the encoded icon state shows exactly the draft, with the captured
// records unchanged. Throws invalidDraft; canonical-form errors of the comparisons pass.
void verifyEncodedIconState(std::span<const uint8_t> iconState, const model::DeviceLayoutState& deviceState,
                            const model::Layout& read, const model::Layout& draft,
                            const model::AcquisitionProvenance& provenance);
// The page's observed items with its apps in the draft's reading order; none when the
// page has no observed list or its app counts do not line up.
std::optional<std::vector<model::Item>> expectedObservedItems(const model::Page& readPage, const model::Page& draftPage,
                                                              const model::AcquisitionProvenance& provenance,
                                                              const std::string& pageID);

}  // namespace AppOrderLayoutEncoder

}  // namespace tessaloom::encoders
