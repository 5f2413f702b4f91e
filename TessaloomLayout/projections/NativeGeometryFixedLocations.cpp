// Pins against raw pages, and the witness of the approved Read against that Read.
#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_set>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {

// The limit counts bytes, not characters, so text with multi-byte characters reaches it sooner.
constexpr size_t kMaximumIdentifierBytes = 255;

[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

// A failed check leaves by exception, so the lines after a call may rely on its condition, such as
// a pointer being set.
void require(bool condition) {
  if (!condition) refuse();
}

// Tells a stored false from every other value: a true, or a value of another type, gives no match.
// The loops over lists use it to pass over false entries.
bool isFalse(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

bool isValidIdentifier(const std::string& identifier) {
  return !identifier.empty() && identifier.size() <= kMaximumIdentifierBytes;
}

// Identifiers are told apart as the phone's own text is: canonically equivalent
// spellings are the same identifier.
using IdentifierSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// One folder record found on a baseline page.
struct FolderObservation {
  std::string page;
  std::vector<uint8_t> raw;       // the record as a binary property list
  std::string name;               // its "displayName"
  std::vector<uint8_t> children;  // its "iconLists" as a binary property list
  std::set<std::string> childAppIDs;
};

// The folder record's observation; its children join `allIdentifiers`.
FolderObservation observeFolder(const plist::Value& record, const std::string& pageID, IdentifierSet& allIdentifiers) {
  // Dereferenced without a test because the caller passes only records that isFolderLeaf accepted,
  // and those are dictionaries.
  const plist::Dictionary& dictionary = *record.asDictionary();
  const plist::Value* nameValue = dictionary.find("displayName");
  const std::string* name = nameValue ? nameValue->asString() : nullptr;
  const plist::Value* iconLists = dictionary.find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  require(name && pages);

  FolderObservation observation{pageID, binaryPropertyListData(record), *name, {}, {}};
  IdentifierSet folderIdentifiers;
  for (const plist::Value& page : *pages) {
    const plist::Array* children = page.asArray();
    require(children);
    for (const plist::Value& child : *children) {
      if (isFalse(child)) continue;
      std::optional<std::string> identifier = leafDescriptor(child);
      // The first insert refuses an app repeated inside this folder, the second one already met in
      // the Dock, on a page or in another folder. A child without a descriptor is refused as well.
      require(identifier && folderIdentifiers.insert(*identifier).second && allIdentifiers.insert(*identifier).second);
      // Moving the identifier is fine only here, after both sets have taken their own copy.
      observation.childAppIDs.insert(std::move(*identifier));
    }
  }
  observation.children = binaryPropertyListData(*iconLists);
  return observation;
}

}  // namespace

void validateFixedLocations(const std::vector<PinMap>& pinMaps, const std::vector<RawList>& pages, int64_t columns,
                            int64_t rows) {
  require(pinMaps.size() == pages.size());
  int64_t cellCount = 0;
  // A grid too large to count its cells can hold no pin.
  const bool countable = !__builtin_mul_overflow(columns, rows, &cellCount);
  const model::Grid grid{columns, rows};

  IdentifierSet allIdentifiers;
  for (size_t k = 0; k < pages.size(); ++k) {
    const PinMap& pins = pinMaps[k];
    // Cells are tracked per page, so the same index may be used on two pages, while allIdentifiers
    // spans them all.
    std::unordered_set<int64_t> occupied;
    std::set<std::string> pageIdentifiers;
    for (const plist::Value& entry : pages[k]) {
      if (isFalse(entry)) continue;
      const LeafFootprint footprint = leafFootprint(entry, columns, rows);
      // New across all pages, and therefore on this one.
      require(allIdentifiers.insert(footprint.identifier).second);
      pageIdentifiers.insert(footprint.identifier);

      const auto pin = pins.find(footprint.identifier);
      // This must come before the division below: with zero columns cellCount is 0, so any pin is
      // refused before it can be divided by zero.
      require(countable && pin != pins.end() && pin->second >= 0 && pin->second < cellCount);
      // Cells are numbered row by row. With 4 columns, pin 13 gives column 1 (13 % 4) and row 3
      // (13 / 4).
      const model::CellRect cells{pin->second % columns, pin->second / columns, footprint.width, footprint.height};
      // Without this check a footprint past the right edge would be counted in the next row: in 4
      // columns, width 2 at column 3 would also claim number 4, which is row 1, column 0.
      require(cells.fitsInGrid(grid));
      for (int64_t row = cells.row; row < cells.row + cells.height; ++row) {
        for (int64_t column = cells.column; column < cells.column + cells.width; ++column) {
          // Claims each covered cell once. A 4 by 2 widget pinned at 4 in 4 columns takes cells 4
          // to 11, and another leaf pinned at 9 is then refused.
          require(occupied.insert(row * columns + column).second);
        }
      }
    }
    // No pin without a leaf.
    require(pins.size() == pageIdentifiers.size() && std::all_of(pins.begin(), pins.end(), [&](const auto& pin) {
              return pageIdentifiers.contains(pin.first);
            }));
  }
}

// Checks the folders, which the plain pins do not cover. It takes them out of the pages, pairs
// each with exactly one anchor, and puts them back as leaves named by their local folder ID, so
// that validateFixedLocations can test their cells along with the rest.
void validateWitnessGeometry(const RicherNativeGeometryWitness& witness, const std::vector<RawList>& pages,
                             const RawList& dock, int64_t columns, int64_t rows) {
  require(witness.fixedLocations.size() == pages.size());
  // Every page position names its page.
  require(witness.baselinePageIDs.size() >= pages.size());

  IdentifierSet allIdentifiers;
  // Dock apps are recorded first so that a page or folder holding the same app is refused later.
  // Entries without a descriptor are passed over here; canonicalLeaf refuses them afterwards.
  for (const plist::Value& entry : dock) {
    if (std::optional<std::string> identifier = leafDescriptor(entry)) allIdentifiers.insert(std::move(*identifier));
  }

  std::vector<FolderObservation> observations;
  std::vector<RawList> pagesWithoutFolders;
  pagesWithoutFolders.reserve(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    // One list is added per page, even for a page of folders only, so positions stay in step with
    // the pages and the pin maps.
    RawList& withoutFolders = pagesWithoutFolders.emplace_back();
    for (const plist::Value& entry : pages[p]) {
      if (isFolderLeaf(entry)) {
        observations.push_back(observeFolder(entry, witness.baselinePageIDs[p], allIdentifiers));
        continue;
      }
      // False entries are kept, since validateFixedLocations skips them itself.
      withoutFolders.push_back(entry);
      if (isFalse(entry)) continue;
      require(allIdentifiers.insert(leafFootprint(entry, columns, rows).identifier).second);
    }
  }

  // Folders with the same children cannot be told apart.
  std::set<std::vector<uint8_t>> canonicalChildren;
  for (const FolderObservation& observation : observations) {
    // App identifiers are already unique across folders, so what can still collide is folders
    // without apps, such as two whose iconLists are both empty.
    require(canonicalChildren.insert(model::canonicalizePropertyListData(observation.children)).second);
  }

  // With equal counts and no record claimed twice, every folder ends up with exactly one anchor.
  require(witness.folderAnchors.size() == observations.size());
  // The witness's own pins must cover just the apps and widgets; an extra pin for a folder fails
  // the count here.
  validateFixedLocations(witness.fixedLocations, pagesWithoutFolders, columns, rows);
  if (observations.empty()) return;

  std::vector<PinMap> pins = witness.fixedLocations;
  // Indexed by observation rather than by anchor order; an entry stays empty when its anchor
  // reports no children.
  std::vector<std::optional<std::set<std::string>>> observedChildren(observations.size());
  std::vector<bool> claimed(observations.size(), false);
  // Filled on first use, so a record compared with several anchors is encoded once.
  std::vector<std::optional<std::vector<uint8_t>>> canonicalRaw(observations.size());
  IdentifierSet anchorIdentifiers;
  for (const RicherNativeFolderAnchor& anchor : witness.folderAnchors) {
    // The local ID becomes a key in the same pin map as the apps and widgets, so a shared name
    // would overwrite a leaf's pin.
    require(isValidIdentifier(anchor.localFolderID) && anchorIdentifiers.insert(anchor.localFolderID).second &&
            !allIdentifiers.contains(anchor.localFolderID));

    const auto page = std::find(witness.baselinePageIDs.begin(), witness.baselinePageIDs.end(), anchor.pageID);
    require(page != witness.baselinePageIDs.end());
    const auto position = static_cast<size_t>(std::distance(witness.baselinePageIDs.begin(), page));
    // The witness may name more pages than were passed in, so an ID that is found can still lie
    // beyond them.
    require(position < pages.size());

    const std::vector<uint8_t> anchorRaw = model::canonicalizePropertyListData(anchor.rawRecord);
    std::optional<size_t> match;
    for (size_t i = 0; i < observations.size() && !match; ++i) {
      if (observations[i].page != anchor.pageID) continue;
      if (!canonicalRaw[i]) canonicalRaw[i] = model::canonicalizePropertyListData(observations[i].raw);
      if (*canonicalRaw[i] == anchorRaw) match = i;
    }
    require(match && !claimed[*match]);
    claimed[*match] = true;

    if (anchor.observedChildAppIDs) {
      const std::set<std::string>& observed = *anchor.observedChildAppIDs;
      // Compared byte for byte: the observation must name exactly these children.
      require(!observed.empty() && std::all_of(observed.begin(), observed.end(), isValidIdentifier) &&
              observed == observations[*match].childAppIDs);
      observedChildren[*match] = observed;
    }

    // The cell index is stored unchecked here; the last call of this method tests its range and
    // overlap.
    pins[position][anchor.localFolderID] = anchor.cellIndex;
    pagesWithoutFolders[position].push_back(
        plist::Value(plist::Dictionary{{"displayIdentifier", anchor.localFolderID}}));
  }

  // Folders that share a name are told apart only by the children observed in each.
  for (size_t i = 0; i < observations.size(); ++i) {
    for (size_t j = i + 1; j < observations.size(); ++j) {
      if (!text::canonicallyEqual(observations[i].name, observations[j].name)) continue;
      // Each pair is compared once. With three folders of one name, a single anchor without
      // observed children is enough to refuse the witness.
      require(observedChildren[i] && observedChildren[j] && *observedChildren[i] != *observedChildren[j]);
    }
  }

  // Every anchor cell lies on the grid and overlaps no app or widget.
  validateFixedLocations(pins, pagesWithoutFolders, columns, rows);
}

// Ties the witness to one approved capture before its geometry is examined: the capture ID, the
// page IDs in order and the icon state must all agree. Only then are the lists decoded and passed
// on.
void canonicalLeaf(const RicherNativeGeometryWitness& witness, const model::DeviceLayoutState& approved,
                   const std::string& captureID, const std::vector<std::string>& pageIDs, int64_t columns,
                   int64_t rows) {
  require(isValidIdentifier(captureID) && captureID == witness.sourceCaptureID);

  require(!pageIDs.empty() && witness.baselinePageIDs == pageIDs);
  IdentifierSet distinctPageIDs(pageIDs.begin(), pageIDs.end());
  // The set treats canonically equivalent spellings as equal, so two such page IDs shrink it and
  // fail the count.
  require(distinctPageIDs.size() == pageIDs.size());

  require(model::canonicalizePropertyListData(witness.baselineIconState) ==
          model::canonicalizePropertyListData(approved.iconState));

  const std::vector<RawList> lists = decodeTopLevelLists(approved.iconState);
  // List 0 is the Dock, so three page IDs need four lists, and page i comes from list i + 1.
  require(lists.size() == pageIDs.size() + 1);
  const std::vector<RawList> pages(lists.begin() + 1, lists.end());
  validateWitnessGeometry(witness, pages, lists[0], columns, rows);

  require(std::all_of(lists[0].begin(), lists[0].end(),
                      [](const plist::Value& entry) { return leafDescriptor(entry).has_value(); }));
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
