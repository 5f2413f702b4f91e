// The structural trial's proof that its witness describes the baseline exactly: every
// app and widget pin on every baseline page, and every folder's anchor with its cell and
// its record.
#include <algorithm>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using projections::RicherNativeFolderAnchor;
using projections::RicherNativeGeometryWitness;

namespace {

// Each failed condition ends in the same error case, so the caller cannot tell which check refused
// the witness.
void require(bool condition) {
  if (!condition) throw RicherLayoutDraftEncoderError(ErrorCase::invalidNativeGeometry);
}

int64_t cellIndexOf(const model::CellRect& cells, const model::Grid& grid) {
  // Counts row by row: with 4 columns, row 2 and column 1 give 2 * 4 + 1 = 9. The number is unique
  // only for cells inside the grid, since column 5 of row 0 would equal column 1 of row 1; callers
  // therefore check fitsInGrid first.
  return cells.row * grid.columns + cells.column;
}

// The canonical forms of two property lists agree; false when either has none.
bool sameCanonical(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const auto formA = model::tryCanonicalizePropertyListData(a);
  const auto formB = model::tryCanonicalizePropertyListData(b);
  // Data without a canonical form never match, not even an identical copy of themselves.
  return formA && formB && *formA == *formB;
}

// The display identifier of the baseline widget: its pin key.
std::string widgetPinKey(const std::string& widgetID, const model::Layout& baseline) {
  const auto widget = std::find_if(baseline.widgets.begin(), baseline.widgets.end(),
                                   [&](const model::PreservedItem& w) { return w.id == widgetID; });
  require(widget != baseline.widgets.end());
  const plist::Value value = ReturnedOrderDraftEncoder::detail::readBounded(widget->opaqueState);
  const plist::Dictionary* record = value.asDictionary();
  const plist::Value* identifier = record ? record->find("displayIdentifier") : nullptr;
  // Also catches a record that is not a dictionary, for which the pointer above is null.
  require(identifier && identifier->asString());
  return *identifier->asString();
}

// Checks one folder placement against the witness: the folder exists in the baseline, its anchor
// names this page and this cell, and the record agrees.
void checkFolder(const model::Page& page, const model::Placement& placement, const RicherNativeGeometryWitness& witness,
                 const model::Layout& baseline, const model::Layout& read, const IDSet& repackableFolderIDs) {
  const std::string& folderID = placement.item.id;
  require(std::any_of(baseline.folders.begin(), baseline.folders.end(),
                      [&](const model::Folder& f) { return f.id == folderID; }));
  const auto anchor = std::find_if(witness.folderAnchors.begin(), witness.folderAnchors.end(),
                                   [&](const RicherNativeFolderAnchor& a) { return a.localFolderID == folderID; });
  // The end test must come first, as it guards the dereference of the anchor here and below.
  require(anchor != witness.folderAnchors.end() && anchor->pageID == page.id);
  // A position that was merely derived from the draft's order is no proof of where the folder
  // sits.
  require(placement.origin != model::PlacementOrigin::orderBasedDraft);
  require(placement.cells.width == 1 && placement.cells.height == 1 && placement.cells.fitsInGrid(baseline.grid));
  require(cellIndexOf(placement.cells, baseline.grid) == anchor->cellIndex);
  require(folderAnchorMatchesRecord(folderID, *anchor, baseline, read, repackableFolderIDs.contains(folderID)));
}

}  // namespace

void validateBaselineAnchors(const RicherNativeGeometryWitness& witness, const model::Layout& baseline,
                             const model::Layout& read, const IDSet& repackableFolderIDs) {
  // One map per baseline page, in page order. A page holding only folders still adds an empty map,
  // which keeps the indexes in step with the witness.
  std::vector<std::map<std::string, int64_t>> pins;
  pins.reserve(baseline.pages.size());
  for (const model::Page& page : baseline.pages) {
    require(page.unresolvedItems.empty());
    std::map<std::string, int64_t> pagePins;
    for (const model::Placement& placement : page.placements) {
      std::string key;
      switch (placement.item.kind) {
        // The call throws, so the break is never reached and no empty key gets into the pins.
        case model::Item::Kind::unknown: require(false); break;
        case model::Item::Kind::folder:
          checkFolder(page, placement, witness, baseline, read, repackableFolderIDs);
          // Folders are proved by their anchors and must not appear among the pins, so the common
          // steps below are skipped.
          continue;
        case model::Item::Kind::app: key = placement.item.id; break;
        case model::Item::Kind::widget: key = widgetPinKey(placement.item.id, baseline); break;
      }
      require(placement.origin != model::PlacementOrigin::orderBasedDraft);
      require(placement.cells.fitsInGrid(baseline.grid));
      // A key used twice on one page is refused, for example two widgets with the same display
      // identifier: the map could hold only one of their cells.
      require(pagePins.emplace(std::move(key), cellIndexOf(placement.cells, baseline.grid)).second);
    }
    pins.push_back(std::move(pagePins));
  }
  // Compares whole maps, so a missing, extra or shifted pin fails, as does a different number or
  // order of pages.
  require(pins == witness.fixedLocations);
}

bool folderAnchorMatchesRecord(const std::string& folderID, const RicherNativeFolderAnchor& anchor,
                               const model::Layout& baseline, const model::Layout& read, bool allowsRepacking) {
  try {
    const std::vector<uint8_t> emitted = ReturnedOrderDraftEncoder::encodedRawRecord(folderID, read, baseline);
    // The record as encoded is tried first; a folder that may not be repacked has no second
    // chance.
    if (sameCanonical(emitted, anchor.rawRecord)) return true;
    if (!allowsRepacking) return false;
    const auto folder = std::find_if(baseline.folders.begin(), baseline.folders.end(),
                                     [&](const model::Folder& f) { return f.id == folderID; });
    if (folder == baseline.folders.end()) return false;
    plist::Value value = ReturnedOrderDraftEncoder::detail::readBounded(emitted);
    plist::Dictionary* record = value.asDictionary();
    if (!record) return false;
    // Packs the emitted record again from the baseline folder and compares once more, so an anchor
    // taken from the packed form is accepted too.
    packFolderRecord(*folder, *record, false);
    return sameCanonical(plist::writeBinary(value), anchor.rawRecord);
  } catch (const std::exception&) {
    // An exception from encoding, reading or packing counts as no match, which checkFolder then
    // reports as invalidNativeGeometry.
    return false;
  }
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
