// The raw leaf and list primitives of the native geometry checks.
#include <cmath>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateLeaf.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {

// leafFootprint applies this limit to widget identifiers; those that come from leafDescriptor are
// not measured against it here.
constexpr size_t kMaximumIdentifierBytes = 255;
// The Dock and at least one page; at most 64 pages.
constexpr size_t kMinimumTopLevelLists = 2;
constexpr size_t kMaximumTopLevelLists = 65;
// Widgets are sized only on the phone's standard Home Screen grid.
constexpr int64_t kWidgetGridColumns = 4;
constexpr int64_t kWidgetGridRows = 6;
// Folders of several pages must be shown on a 3 by 3 folder grid.
constexpr int64_t kFolderGridSide = 3;

// Declared noreturn because callers go on to dereference the pointers they have just tested.
[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

bool isFalse(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

// A missing key and a value that is not a string both give null, so callers cannot tell them
// apart.
const std::string* stringAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

bool isValidIdentifier(const std::string& identifier) {
  return !identifier.empty() && identifier.size() <= kMaximumIdentifierBytes;
}

}  // namespace

std::optional<std::string> leafDescriptor(const plist::Value& leaf) {
  return model::IconStateLeaf::leafDescriptor(leaf);
}

// Only listType decides. The presence and shape of iconLists are not examined, so users of a
// folder must check them separately.
bool isFolderLeaf(const plist::Value& leaf) {
  const plist::Dictionary* dictionary = leaf.asDictionary();
  if (!dictionary) return false;
  const std::string* listType = stringAt(*dictionary, "listType");
  return listType && *listType == "folder";
}

// Gives the cells an entry covers, or throws. An entry with a descriptor takes one cell on any
// grid; anything else must prove to be a widget of a known size. Callers skip false entries and
// folders first.
LeafFootprint leafFootprint(const plist::Value& leaf, int64_t columns, int64_t rows) {
  if (std::optional<std::string> identifier = leafDescriptor(leaf)) {
    return LeafFootprint{std::move(*identifier), 1, 1, false};
  }
  // Tested before the entry itself, so on any other grid an entry without a descriptor is refused
  // whatever it holds.
  if (columns != kWidgetGridColumns || rows != kWidgetGridRows) refuse();
  const plist::Dictionary* dictionary = leaf.asDictionary();
  // Folder records carry listType, so they cannot pass for widgets.
  if (!dictionary || dictionary->contains("listType")) refuse();
  const std::string* iconType = stringAt(*dictionary, "iconType");
  if (!iconType || *iconType != "custom") refuse();

  // A missing or unknown size ends in refusal, so width and height are set whenever the code goes
  // on.
  const std::string* gridSize = stringAt(*dictionary, "gridSize");
  int64_t width = 0;
  int64_t height = 0;
  if (gridSize && *gridSize == "small") {
    width = 2;
    height = 2;
  } else if (gridSize && *gridSize == "medium") {
    width = 4;
    height = 2;
  } else if (gridSize && *gridSize == "large") {
    width = 4;
    height = 4;
  } else {
    refuse();
  }

  const std::string* identifier = stringAt(*dictionary, "displayIdentifier");
  if (!identifier || !isValidIdentifier(*identifier)) refuse();
  return LeafFootprint{*identifier, width, height, true};
}

// Stops at the first occupied entry, so a malformed entry after it goes unnoticed, while one
// before it throws. An empty list, or one of false entries only, gives false.
bool pageHasOccupiedLeaf(const RawList& list, int64_t columns, int64_t rows) {
  for (const plist::Value& entry : list) {
    if (isFalse(entry)) continue;
    // Folders must be caught before leafFootprint, which refuses any dictionary with a listType.
    if (leafDescriptor(entry) || isFolderLeaf(entry)) return true;
    // Anything else must be a widget; every other entry throws here.
    if (leafFootprint(entry, columns, rows).isWidget) return true;
  }
  return false;
}

// Page IDs without a binding are dropped, so the result may be shorter than the input and its
// positions need not match. The order is kept.
std::vector<std::string> boundPageIDs(const std::vector<std::string>& pageIDs,
                                      const encoders::RicherLayoutDraftProposal& proposal) {
  std::vector<std::string> bound;
  bound.reserve(pageIDs.size());
  for (const std::string& pageID : pageIDs) {
    auto binding = proposal.trialPageUUIDBindings.find(pageID);
    if (binding != proposal.trialPageUUIDBindings.end()) bound.push_back(binding->second);
  }
  return bound;
}

// Accepts whole numbers stored as reals: 3.0 gives 3, while 3.5 gives nothing. Missing values and
// other types give nothing too.
std::optional<int64_t> integerValue(const plist::Value* value) {
  if (!value) return std::nullopt;
  if (const plist::Integer* integer = value->asInteger()) return integer->asInt64();
  if (const plist::Real* real = value->asReal()) {
    const double number = real->value;
    // 2^63 is the first double above every int64_t; -2^63 is exact.
    constexpr double kLimit = 9223372036854775808.0;
    // The range is tested before the cast because converting a double that does not fit int64_t is
    // undefined behaviour.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -kLimit || number >= kLimit) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

std::vector<uint8_t> binaryPropertyListData(const plist::Value& value) { return plist::writeBinary(value); }

// Returns the Dock at index 0 and the pages after it. The entries are copied out because the
// decoded root ends with this call.
std::vector<RawList> decodeTopLevelLists(std::span<const uint8_t> data) {
  // The bounded reader that guards every captured property list; its error is passed on.
  const plist::Value root = model::readCheckedPropertyList(data);
  const plist::Array* lists = root.asArray();
  if (!lists || lists->size() < kMinimumTopLevelLists || lists->size() > kMaximumTopLevelLists) refuse();
  std::vector<RawList> decoded;
  decoded.reserve(lists->size());
  for (const plist::Value& list : *lists) {
    const plist::Array* entries = list.asArray();
    if (!entries) refuse();
    decoded.push_back(*entries);
  }
  return decoded;
}

// An empty list passes. Widgets and other entries are reported as false rather than thrown.
bool listHoldsOnlyAppsAndFolders(const RawList& list) {
  for (const plist::Value& entry : list) {
    if (!leafDescriptor(entry) && !isFolderLeaf(entry)) return false;
  }
  return true;
}

// Answers whether the phone's reported metrics can show this folder. Bad structure gives false,
// not an error, and a folder of several pages needs all three metrics to agree.
bool folderFitsReportedMetrics(const plist::Value& leaf, const plist::Dictionary& metrics) {
  if (!isFolderLeaf(leaf)) return false;
  const plist::Value* iconLists = leaf.asDictionary()->find("iconLists");
  const plist::Array* pageValues = iconLists ? iconLists->asArray() : nullptr;
  if (!pageValues) return false;
  std::vector<std::vector<plist::Value>> pages;
  pages.reserve(pageValues->size());
  for (const plist::Value& page : *pageValues) {
    const plist::Array* entries = page.asArray();
    if (!entries) return false;
    pages.push_back(*entries);
  }
  // Only the encoder's own error becomes a plain false; any other exception goes through to the
  // caller.
  try {
    editor::FolderAppIntake::validateFolderLeafPages(pages);
  } catch (const editor::RicherLayoutDraftEncoderError&) {
    return false;
  }
  // Folders of at most one page are accepted without reading the metrics.
  if (pages.size() < 2) return true;
  const std::optional<int64_t> maxPages = integerValue(metrics.find("homeScreenIconFolderMaxPages"));
  // A metric that is absent or not whole compares unequal and gives false. Three pages with a
  // reported maximum of two are refused even on a 3 by 3 grid.
  return maxPages && *maxPages >= static_cast<int64_t>(pages.size()) &&
         integerValue(metrics.find("homeScreenIconFolderRows")) == kFolderGridSide &&
         integerValue(metrics.find("homeScreenIconFolderColumns")) == kFolderGridSide;
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
