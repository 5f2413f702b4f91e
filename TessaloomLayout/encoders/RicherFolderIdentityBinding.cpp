// Binding every draft folder of a richer proposal to the UUID the phone is to keep for it.
// The pass first proves that the proposal, the three layouts and the two captured icon
// states agree, then gives each folder record its "uniqueIdentifier", pins each Home
// folder under "folder:" and its UUID, and puts into the expected returned order the
// folder record that is expected back. Nothing is returned half done.
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"

#include <algorithm>
#include <exception>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/crypto/Uuid.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using namespace model;
using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using reading::ReturnedOrderDraftOperation;

namespace {

// checkInputs accepts no grid other than 4 by 6, so the cell index of a single cell runs from 0 to
// 3 + 4 * 5 = 23.
constexpr int64_t kColumns = 4;
constexpr int64_t kRows = 6;
// Counted before trimming: a page of 10 entries does not trim, even when the last of them is a
// placeholder.
constexpr size_t kMaxFolderPageEntries = 9;
constexpr size_t kMaxFolderIDBytes = 255;
// 32 hexadecimal digits and 4 hyphens.
constexpr size_t kUUIDTextBytes = 36;
const Grid kGrid{kColumns, kRows};

[[noreturn]] void refuse() { throw RicherLayoutDraftEncoderError(ErrorCase::invalidFolderIdentityBinding); }

void require(bool condition) {
  if (!condition) refuse();
}

// Only the Boolean false marks an empty slot; a Boolean true is an ordinary entry.
bool isPlaceholder(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

const std::string* stringAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

bool isFolderRecord(const plist::Dictionary& dictionary) {
  const std::string* listType = stringAt(dictionary, "listType");
  return listType && *listType == "folder";
}

bool isFolderRecord(const plist::Value& value) {
  const plist::Dictionary* dictionary = value.asDictionary();
  return dictionary && isFolderRecord(*dictionary);
}

// A stored property list, read under the canonical bounds; unreadable is a refusal.
plist::Value readStored(std::span<const uint8_t> data) {
  // Only property list errors become a refusal. Others, such as running out of memory, pass
  // through unchanged.
  try {
    return ReturnedOrderDraftEncoder::detail::readBounded(data);
  } catch (const plist::PlistError&) {
    refuse();
  }
}

std::vector<uint8_t> serialised(const plist::Value& value) {
  try {
    return plist::writeBinary(value);
  } catch (const plist::PlistError&) {
    refuse();
  }
}

// Changes only the ASCII letters, so the result does not depend on the locale and the bytes of
// other characters stay as they are.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Identifiers lowercased, with how often each occurs.
using IdentifierCounts = std::unordered_map<std::string, size_t>;

// Spellings that differ only in case share one count: "AB" and "ab" give "ab" a count of 2. This
// lets the binding pass prove that a UUID occurs exactly once or not at all, whatever its case.
IdentifierCounts identifierCounts(const plist::Value& value) {
  IdentifierCounts counts;
  for (std::string& identifier : capturedIdentifiers(value)) ++counts[lowercased(std::move(identifier))];
  return counts;
}

// The keys are lowercased, so `lowered` must be too; a text with capitals would be reported as
// absent. Asking for an absent identifier does not add it.
size_t occurrences(const IdentifierCounts& counts, const std::string& lowered) {
  const auto found = counts.find(lowered);
  return found == counts.end() ? 0 : found->second;
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

bool allUnique(const std::vector<std::string>& ids) {
  return std::unordered_set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// Sorting makes the result independent of the order of folders in the layout. checkInputs relies
// on it to compare the ids with the keys of the bindings, and the record lists take their order
// from it.
std::vector<std::string> sortedFolderIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Folder& folder : layout.folders) ids.push_back(folder.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Points into `layout.folders`, so it holds only while that layout lives unchanged. Null means
// that the layout has no such folder.
const Folder* folderNamed(const Layout& layout, const std::string& id) {
  const auto found =
      std::find_if(layout.folders.begin(), layout.folders.end(), [&](const Folder& f) { return f.id == id; });
  return found == layout.folders.end() ? nullptr : &*found;
}

// The record the returned-order encoding emits for the folder, as data and as the folder
// dictionary it must be.
struct EncodedFolder {
  // `record` is read back from these bytes, so the two describe the same folder.
  std::vector<uint8_t> data;
  plist::Dictionary record;
};

// The emitted records of every folder of `other` against `read`, made once, when the
// first folder is asked for: the encoding reads every record of the Read to make them.
class EncodedFolders {
 public:
  // Keeps references, so both layouts must outlive this object.
  EncodedFolders(const Layout& read, const Layout& other) : read_(read), other_(other) {}

  // The first call encodes all the folders and later calls only look theirs up. A folder without a
  // record is refused, as is a record that reads back as something other than a folder.
  EncodedFolder operator()(const std::string& folderID) {
    std::vector<uint8_t> data;
    try {
      if (!records_) records_ = ReturnedOrderDraftEncoder::encodedRawRecords(read_, other_);
      const auto found = records_->find(folderID);
      if (found == records_->end()) refuse();
      data = plist::writeBinary(found->second);
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the proposal, so it is not turned into a refusal.
      // This handler must stand before the next one, which would catch it too.
      throw;
    } catch (const std::exception&) {
      refuse();
    }
    plist::Value value = readStored(data);
    plist::Dictionary* record = value.asDictionary();
    require(record && isFolderRecord(*record));
    return {std::move(data), std::move(*record)};
  }

 private:
  const Layout& read_;
  const Layout& other_;
  std::optional<ReturnedOrderDraftEncoder::RecordMap> records_;
};

// The folder record with each page cut after its last non-placeholder entry; none for a
// record that is not a folder of pages of at most 9 entries.
std::optional<plist::Value> trimmedFolder(const plist::Dictionary& folder) {
  // Only the tail of a page is cut: [a, false, b, false, false] becomes [a, false, b]. A gap
  // between entries is a position and stays. A page of placeholders alone becomes an empty page
  // but is not dropped, so the number of pages still counts in a comparison.
  if (!isFolderRecord(folder)) return std::nullopt;
  const plist::Value* iconLists = folder.find("iconLists");
  if (!iconLists || !iconLists->asArray()) return std::nullopt;
  plist::Array pages;
  for (const plist::Value& page : *iconLists->asArray()) {
    const plist::Array* entries = page.asArray();
    if (!entries || entries->size() > kMaxFolderPageEntries) return std::nullopt;
    plist::Array kept = *entries;
    while (!kept.empty() && isPlaceholder(kept.back())) kept.pop_back();
    pages.emplace_back(std::move(kept));
  }
  // The other keys are kept, so two folders that differ in anything besides trailing placeholders
  // still compare as different.
  plist::Dictionary copy = folder;
  copy.set("iconLists", plist::Value(std::move(pages)));
  return plist::Value(std::move(copy));
}

// One side of folderRecordsEquivalent, trimmed and canonicalised at most once however
// often it is compared.
class TrimmedFolderForm {
 public:
  // `folder` is null for a value that is not a dictionary.
  explicit TrimmedFolderForm(const plist::Dictionary* folder) : folder_(folder) {}

  // Whether there is a dictionary and it trims.
  bool trims() {
    // The outer optional tells whether trimming was tried, the inner one whether it worked. A
    // failed trim is stored as an empty inner value, so it is not tried again.
    if (!trimmed_) trimmed_ = folder_ ? trimmedFolder(*folder_) : std::nullopt;
    return trimmed_->has_value();
  }
  // The canonical form of the trimmed record; only after trims() answered true. Passes
  // on an error of the canonical form.
  const std::vector<uint8_t>& form() {
    if (!form_) form_ = encodeCanonicalPropertyList(**trimmed_);
    return *form_;
  }

 private:
  const plist::Dictionary* folder_;
  std::optional<std::optional<plist::Value>> trimmed_;
  std::optional<std::vector<uint8_t>> form_;
};

// A record that does not trim is equivalent to nothing, not even to itself. baselineFolderRecords
// therefore compares the plain forms first.
bool equivalent(TrimmedFolderForm& a, TrimmedFolderForm& b) {
  if (!a.trims() || !b.trims()) return false;
  return a.form() == b.form();
}

// The canonical form of a value as comparable text; none when it cannot be made.
std::optional<std::vector<uint8_t>> canonicalOrNone(const plist::Value& value) {
  return tryEncodeCanonicalPropertyList(value);
}

// The read capture's folder records, one per read folder in ascending id order, each
// distinct.
std::vector<RicherLayoutDraftSourceFolderRecordBinding> readFolderRecords(const Layout& read) {
  std::vector<RicherLayoutDraftSourceFolderRecordBinding> bindings;
  std::vector<std::vector<uint8_t>> forms;
  EncodedFolders encodedFolder(read, read);
  // Each folder is encoded as the Read against itself. The canonical form serves only to find
  // duplicates; the binding keeps the bytes as encoded. Two folders with equal forms are refused
  // because a record could not tell them apart.
  for (const std::string& id : sortedFolderIDs(read)) {
    EncodedFolder encoded = encodedFolder(id);
    std::vector<uint8_t> form = canonicalizePropertyListData(encoded.data);
    require(std::find(forms.begin(), forms.end(), form) == forms.end());
    forms.push_back(std::move(form));
    bindings.push_back({id, std::move(encoded.data)});
  }
  return bindings;
}

// The baseline capture's folder records: for each baseline folder in ascending id order,
// the one top-level folder record of the baseline state that is its encoded record, or
// equivalent to it. Every captured top-level folder must be matched.
std::vector<RicherLayoutDraftSourceFolderRecordBinding> baselineFolderRecords(const Layout& read,
                                                                              const Layout& baseline,
                                                                              const plist::Array& baselineLists) {
  // These pointers lead into `baselineLists`, which must not change while they are in use. Only
  // the direct entries of each list are taken; a folder nested inside another record is not
  // collected.
  std::vector<const plist::Value*> capturedFolders;
  for (const plist::Value& list : baselineLists) {
    const plist::Array* entries = list.asArray();
    if (!entries) continue;
    for (const plist::Value& entry : *entries) {
      if (isFolderRecord(entry)) capturedFolders.push_back(&entry);
    }
  }

  // The captured records' canonical forms, plain and trimmed, made once and only when a
  // folder asks.
  std::vector<std::vector<uint8_t>> capturedForms;
  // Fills the vector in order up to `i`. A later call for a higher index may move the vector's
  // storage, so a returned reference is good only until the vector grows again.
  const auto capturedForm = [&](size_t i) -> const std::vector<uint8_t>& {
    while (capturedForms.size() <= i) {
      capturedForms.push_back(encodeCanonicalPropertyList(*capturedFolders[capturedForms.size()]));
    }
    return capturedForms[i];
  };
  // Kept outside the folder loop, so that a captured record is trimmed and canonicalised at most
  // once for all the baseline folders together.
  std::vector<TrimmedFolderForm> capturedTrimmed;
  capturedTrimmed.reserve(capturedFolders.size());
  for (const plist::Value* folder : capturedFolders) capturedTrimmed.emplace_back(folder->asDictionary());

  std::vector<RicherLayoutDraftSourceFolderRecordBinding> bindings;
  std::vector<size_t> matched;
  EncodedFolders encodedFolder(read, baseline);
  for (const std::string& id : sortedFolderIDs(baseline)) {
    require(!id.empty() && id.size() <= kMaxFolderIDBytes);
    const EncodedFolder encoded = encodedFolder(id);
    const std::vector<uint8_t> form = canonicalizePropertyListData(encoded.data);
    TrimmedFolderForm encodedTrimmed(&encoded.record);
    std::optional<size_t> match;
    for (size_t i = 0; i < capturedFolders.size(); ++i) {
      // The plain forms are compared first; only when they differ is the trimmed comparison made.
      // A captured record whose last page ends in two more placeholders than the encoded one still
      // matches that way.
      if (capturedForm(i) != form && !equivalent(encodedTrimmed, capturedTrimmed[i])) continue;
      // The search goes on after a match, so that a second matching record is refused instead of
      // the first one silently winning.
      require(!match);
      match = i;
    }
    require(match.has_value());
    // Refuses a captured record that already served an earlier folder, and also one that equals
    // such a record. The search above has gone through every index, so all the forms exist,
    // neither call grows the vector and both references hold.
    for (size_t earlier : matched) require(capturedForm(earlier) != capturedForm(*match));
    matched.push_back(*match);
    // The binding stores the captured record, not the encoded one it was matched against, so
    // trailing placeholders stay as they were captured.
    bindings.push_back({id, plist::writeBinary(*capturedFolders[*match])});
  }
  // The matches are all different, so equal counts prove that no captured folder was left over.
  // Three captured folders and two bindings are refused.
  require(capturedFolders.size() == bindings.size());
  return bindings;
}

// Where a draft folder stands: a Dock index (page "dock", row 0) or a page's cells.
struct Occurrence {
  // "dock" cannot be mistaken for a page, because readPayload refuses a draft that has a page with
  // that id.
  std::string pageID;
  CellRect cells;
};

// Collects every place instead of stopping at the first, so that the caller can tell a folder
// placed once from one placed twice or not at all.
std::vector<Occurrence> occurrencesOf(const std::string& folderID, const Layout& draft) {
  std::vector<Occurrence> found;
  for (size_t index = 0; index < draft.dock.size(); ++index) {
    const Item& item = draft.dock[index];
    if (item.kind == Item::Kind::folder && item.id == folderID) {
      found.push_back({"dock", CellRect{static_cast<int64_t>(index), 0, 1, 1}});
    }
  }
  for (const Page& page : draft.pages) {
    for (const Placement& placement : page.placements) {
      if (placement.item.kind == Item::Kind::folder && placement.item.id == folderID) {
        found.push_back({page.id, placement.cells});
      }
    }
  }
  return found;
}

// The one position in `list` whose entry has the canonical form `form` of a folder record;
// entries without a canonical form count as different. Only a folder record can hold
// the same as a folder record, so no other entry is canonicalised.
size_t onlyFolderPositionOf(const plist::Array& list, const std::vector<uint8_t>& form) {
  // Two entries with the same form are refused: replacing one of them would be a guess. Finding
  // none is refused as well, so a returned position can be used without a further check.
  std::optional<size_t> position;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!isFolderRecord(list[i])) continue;
    if (canonicalOrNone(list[i]) != form) continue;
    require(!position);
    position = i;
  }
  require(position.has_value());
  return *position;
}

plist::Dictionary projectedRecord(const plist::Value& record, const AppIDSet& appIDs) {
  // The projection works on a list, so the record is wrapped in a list of one and taken out again.
  const plist::Array projected = projectRawItemList(plist::Value(plist::Array{record}), appIDs, {});
  const plist::Dictionary* dictionary = projected.front().asDictionary();
  require(dictionary != nullptr);
  return *dictionary;
}

// A "fixedLocations" table whose values are all integers; none otherwise.
const plist::Dictionary* pinTable(const plist::Value* metadata) {
  const plist::Dictionary* dictionary = metadata ? metadata->asDictionary() : nullptr;
  const plist::Value* table = dictionary ? dictionary->find("fixedLocations") : nullptr;
  const plist::Dictionary* pins = table ? table->asDictionary() : nullptr;
  if (!pins) return nullptr;
  // pinFolder reads the pins through asInteger() without a null check, relying on this test. One
  // value of another type makes the whole table count as none.
  for (const auto& [key, value] : *pins) {
    if (!value.isInteger()) return nullptr;
  }
  return pins;
}

bool hasIntegerValue(const plist::Dictionary& dictionary, std::string_view key, int64_t expected) {
  const plist::Value* value = dictionary.find(key);
  const plist::Integer* integer = value ? value->asInteger() : nullptr;
  return integer && integer->asInt64() == expected;
}

// Looks for the UUID both bare and under "folder:", ignoring the case of the stored key.
// `loweredUUID` must already be lowercase, or no key can match.
bool namesFolderPin(const plist::Dictionary& pins, const std::string& loweredUUID) {
  return std::any_of(pins.begin(), pins.end(), [&](const plist::Dictionary::Entry& entry) {
    const std::string key = lowercased(entry.first);
    return key == loweredUUID || key == "folder:" + loweredUUID;
  });
}

// Pins the folder on page `position` under "folder:" and its UUID at `cellIndex`.
void pinFolder(plist::Dictionary& listMetadata, const std::vector<std::string>& pageUUIDs, size_t position,
               const std::string& uuid, int64_t cellIndex) {
  const std::string loweredUUID = lowercased(uuid);
  const std::string& pageUUID = pageUUIDs[position];
  plist::Dictionary metadata;
  // Metadata already present for the page is extended, but only if it holds exactly the three
  // known keys, the 4 by 6 grid and integer pins. Anything else is refused, not overwritten.
  if (const plist::Value* present = listMetadata.find(pageUUID)) {
    const plist::Dictionary* dictionary = present->asDictionary();
    require(dictionary && dictionary->size() == 3 && hasIntegerValue(*dictionary, "fixedLocationsGridRows", kRows) &&
            hasIntegerValue(*dictionary, "fixedLocationsGridColumns", kColumns) && pinTable(present));
    metadata = *dictionary;
  } else {
    // A new entry gets the same three keys that the check above asks for, so a second folder on
    // this page finds metadata it can extend.
    metadata.set("fixedLocations", plist::Value(plist::Dictionary{}));
    metadata.set("fixedLocationsGridRows", plist::Value::integer(kRows));
    metadata.set("fixedLocationsGridColumns", plist::Value::integer(kColumns));
  }
  // The pin is added to a copy, and the page's entry is set only in the last step. A refusal on
  // the way leaves `listMetadata` as it was.
  plist::Dictionary pins = *metadata.find("fixedLocations")->asDictionary();
  require(!namesFolderPin(pins, loweredUUID));
  // One cell can hold one pin: if some key already stands at 9, a folder for cell 9 is refused.
  for (const auto& [key, value] : pins) require(value.asInteger()->asInt64() != cellIndex);
  // The folder may not be pinned on another page either, or it would have two places. A page
  // without a readable pin table has nothing to compare and is passed over.
  for (size_t other = 0; other < pageUUIDs.size(); ++other) {
    if (other == position) continue;
    const plist::Dictionary* otherPins = pinTable(listMetadata.find(pageUUIDs[other]));
    require(!otherPins || !namesFolderPin(*otherPins, loweredUUID));
  }
  // The key keeps the UUID in the case of the binding; only the comparisons above use the
  // lowercase form.
  pins.set("folder:" + uuid, plist::Value::integer(cellIndex));
  metadata.set("fixedLocations", plist::Value(std::move(pins)));
  listMetadata.set(pageUUID, plist::Value(std::move(metadata)));
}

// The proposal's lists and the payload, as read.
struct Payload {
  plist::Dictionary dictionary;
  plist::Dictionary listMetadata;
  std::vector<std::string> pageUUIDs;
  // The Dock's list, then one list per draft page.
  std::vector<plist::Array> combined;
};

Payload readPayload(const RicherLayoutDraftProposal& proposal, const Layout& draft) {
  Payload payload;
  plist::Value root = readStored(proposal.modernWirePayload);
  plist::Dictionary* dictionary = root.asDictionary();
  require(dictionary && !dictionary->empty());
  // Moved before anything is looked up: the pointers taken below lead into `payload.dictionary`,
  // which keeps its contents until the caller edits it.
  payload.dictionary = std::move(*dictionary);
  const plist::Value* iconLists = payload.dictionary.find("iconLists");
  require(iconLists && iconLists->asArray() && iconLists->asArray()->size() == draft.pages.size());

  const plist::Value* listMetadata = payload.dictionary.find("listMetadata");
  require(listMetadata && listMetadata->asDictionary());
  payload.listMetadata = *listMetadata->asDictionary();
  const plist::Value* identifiers = payload.dictionary.find("listUniqueIdentifiers");
  require(identifiers && identifiers->asArray() && identifiers->asArray()->size() == draft.pages.size());
  for (const plist::Value& identifier : *identifiers->asArray()) {
    require(identifier.asString() != nullptr);
    payload.pageUUIDs.push_back(*identifier.asString());
  }
  std::vector<std::string> expectedUUIDs;
  for (const Page& page : draft.pages) {
    const auto bound = proposal.trialPageUUIDBindings.find(page.id);
    // A page without a binding adds nothing, so the expected list comes out shorter and the
    // comparison below refuses it.
    if (bound != proposal.trialPageUUIDBindings.end()) expectedUUIDs.push_back(bound->second);
  }
  // From here on `pageUUIDs[i]` belongs to `draft.pages[i]`. pinFolder depends on this when it
  // turns a page position into a key of the metadata. Order and case must both agree.
  require(payload.pageUUIDs == expectedUUIDs);
  require(std::none_of(draft.pages.begin(), draft.pages.end(), [](const Page& page) { return page.id == "dock"; }));

  const plist::Value* buttonBar = payload.dictionary.find("buttonBar");
  require(buttonBar && buttonBar->asArray());
  // The Dock goes first, so that one index serves both `combined` and the expected returned order:
  // 0 for the Dock and i + 1 for draft page i.
  payload.combined.push_back(*buttonBar->asArray());
  for (const plist::Value& list : *iconLists->asArray()) {
    require(list.asArray() != nullptr);
    payload.combined.push_back(*list.asArray());
  }
  return payload;
}

plist::Array readStateLists(const DeviceLayoutState& state, const Layout& layout) {
  plist::Value root = readStored(state.iconState);
  plist::Array* lists = root.asArray();
  // A state holds one list more than the layout has pages. The lists are moved out of `root`,
  // which ends here.
  require(lists && lists->size() == layout.pages.size() + 1);
  return std::move(*lists);
}

// The checks that need nothing but the inputs' shapes.
void checkInputs(const RicherLayoutDraftProposal& proposal, const Layout& read, const Layout& baseline,
                 const Layout& draft, const UUIDBindings& folderBindings, bool authoredTarget) {
  require(read.grid == kGrid && baseline.grid == kGrid && draft.grid == kGrid);
  std::vector<std::string> readFolders = sortedFolderIDs(read);
  std::vector<std::string> draftFolders = sortedFolderIDs(draft);
  require(allUnique(readFolders) && allUnique(draftFolders));
  const std::vector<std::string> readPages = pageIDs(read);
  const std::vector<std::string> baselinePages = pageIDs(baseline);
  const std::vector<std::string> draftPages = pageIDs(draft);
  require(allUnique(readPages) && allUnique(baselinePages) && allUnique(draftPages));

  std::vector<std::string> boundFolders;
  for (const auto& [folderID, uuid] : folderBindings) boundFolders.push_back(folderID);
  // Equal vectors mean that each draft folder has a binding and no binding lacks its folder. The
  // draft ids are sorted, so the bindings have to be walked in ascending id order for this to
  // hold.
  require(boundFolders == draftFolders);
  // Without an authored target there must be at least one folder to bind. An authored target may
  // have none and still goes through the pass for its source records.
  require(authoredTarget || !draftFolders.empty());

  require(proposal.baselinePageIDs == baselinePages && proposal.draftPageIDs == draftPages);
  // The bound pages must be exactly the union of the three layouts' pages. With A and B in the
  // Read, B in the baseline and B and C in the draft, the bindings must name A, B and C: a missing
  // page is refused, and so is an extra one.
  std::set<std::string> allPages(readPages.begin(), readPages.end());
  allPages.insert(baselinePages.begin(), baselinePages.end());
  allPages.insert(draftPages.begin(), draftPages.end());
  std::set<std::string> boundPages;
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) boundPages.insert(pageID);
  require(boundPages == allPages);

  // A geometry witness is accepted only without an authored target, and only for the same baseline
  // pages in the same order.
  if (proposal.nativeGeometryWitness) {
    require(!authoredTarget && proposal.nativeGeometryWitness->baselinePageIDs == baselinePages);
  }
}

// The binding text parses as a UUID, is written in its hyphenated form and is not used
// by another folder of this proposal (ignoring case).
void checkUUIDText(const std::string& uuid, std::set<std::string>& used) {
  const std::optional<crypto::Uuid> parsed = crypto::Uuid::parse(uuid);
  // Parsing alone does not fix how the text is written. Comparing it with the parsed UUID's own
  // text, and its length with 36, does. Case is left free.
  require(parsed && lowercased(parsed->text()) == lowercased(uuid) && uuid.size() == kUUIDTextBytes);
  require(used.insert(lowercased(uuid)).second);
}

}  // namespace

// Walks arrays and dictionaries to any depth and keeps duplicates, since the counts are made from
// this list. A value under one of the two keys that is not a string is not collected but is still
// walked. The recursion goes as deep as the value is nested.
std::vector<std::string> capturedIdentifiers(const plist::Value& value) {
  std::vector<std::string> identifiers;
  const auto walk = [&](const auto& self, const plist::Value& node) -> void {
    if (const plist::Array* array = node.asArray()) {
      for (const plist::Value& element : *array) self(self, element);
    } else if (const plist::Dictionary* dictionary = node.asDictionary()) {
      for (const auto& [key, entry] : *dictionary) {
        if ((key == "displayIdentifier" || key == "uniqueIdentifier") && entry.asString()) {
          identifiers.push_back(*entry.asString());
        }
        self(self, entry);
      }
    }
  };
  walk(walk, value);
  return identifiers;
}

bool folderRecordsEquivalent(const plist::Dictionary& record, const plist::Value& candidate) {
  if (!candidate.isDictionary()) return false;
  TrimmedFolderForm a(&record);
  TrimmedFolderForm b(candidate.asDictionary());
  return equivalent(a, b);
}

// Runs in four stages: check the inputs, bind each folder in turn, prove the UUIDs in the finished
// lists, then build the result. All edits go to local copies, so a refusal at any point leaves the
// caller's proposal untouched.
RicherLayoutDraftProposal bindFolderIdentities(const RicherLayoutDraftProposal& proposal,
                                               const DeviceLayoutState& readState, const Layout& read,
                                               const Layout& baseline, const DeviceLayoutState& baselineState,
                                               const Layout& draft, const UUIDBindings& folderBindings,
                                               bool authoredTarget,
                                               std::optional<RicherAuthoredTargetProposalProfile> profile) {
  checkInputs(proposal, read, baseline, draft, folderBindings, authoredTarget);
  const plist::Array readLists = readStateLists(readState, read);
  const plist::Array baselineLists = readStateLists(baselineState, baseline);
  Payload payload = readPayload(proposal, draft);
  plist::Value expectedRoot = readStored(proposal.expectedReturnedOrder);
  // Points into `expectedRoot`. The folder loop edits the lists through it, so `expectedRoot` must
  // not be moved or serialised before the loop ends.
  plist::Array* expected = expectedRoot.asArray();
  require(expected && expected->size() == draft.pages.size() + 1);

  // Counted once, ahead of the loop, from the states as captured, so the UUIDs the loop writes
  // cannot influence the checks on later folders.
  const IdentifierCounts readIdentifiers = identifierCounts(plist::Value(readLists));
  const IdentifierCounts baselineIdentifiers = identifierCounts(plist::Value(baselineLists));
  AppIDSet draftAppIDs;
  for (const App& app : draft.apps) draftAppIDs.insert(app.id);

  std::optional<std::vector<RicherLayoutDraftSourceFolderRecordBinding>> capturedRecords;
  std::optional<std::vector<RicherLayoutDraftSourceFolderRecordBinding>> baselineRecords;
  if (authoredTarget) {
    capturedRecords = readFolderRecords(read);
    baselineRecords = baselineFolderRecords(read, baseline, baselineLists);
  }

  std::set<std::string> usedUUIDs;
  std::vector<RicherLayoutFixedFolderLocation> locations;
  // Shared by all turns of the loop, so the draft's records are encoded once and not once per
  // folder.
  EncodedFolders encodedFolder(read, draft);
  for (const auto& [folderID, uuid] : folderBindings) {
    const std::vector<Occurrence> found = occurrencesOf(folderID, draft);
    checkUUIDText(uuid, usedUUIDs);
    const std::string loweredUUID = lowercased(uuid);
    const std::string loweredPin = "folder:" + loweredUUID;
    const Folder* draftFolder = folderNamed(draft, folderID);
    require(draftFolder != nullptr);
    // None means that the draft lists the folder but places it nowhere; two or more would leave
    // its location undecided.
    require(found.size() == 1);
    const Occurrence& occurrence = found.front();
    require(occurrence.cells.width == 1 && occurrence.cells.height == 1 && occurrence.cells.fitsInGrid(kGrid));

    const bool inDock = occurrence.pageID == "dock";
    size_t list = 0;  // combined and expected list: 0 the Dock, i + 1 draft page i
    if (!inDock) {
      const auto page = std::find_if(draft.pages.begin(), draft.pages.end(),
                                     [&](const Page& p) { return p.id == occurrence.pageID; });
      require(page != draft.pages.end());
      const size_t position = static_cast<size_t>(page - draft.pages.begin());
      const auto bound = proposal.trialPageUUIDBindings.find(occurrence.pageID);
      require(bound != proposal.trialPageUUIDBindings.end() && bound->second == payload.pageUUIDs[position]);
      list = position + 1;
    }

    const EncodedFolder encoded = encodedFolder(folderID);
    const Folder* readFolder = folderNamed(read, folderID);
    std::optional<std::string> existingIdentity;
    // A folder known to the Read must keep the identity it has there. If its record carries one,
    // the binding has to repeat it exactly, case included, and it may occur only once in the
    // captured state. If it carries none, the bound UUID must not occur there at all, as it would
    // already belong to something else.
    if (readFolder) {
      const plist::Value captured = readStored(readFolder->opaqueState);
      const plist::Dictionary* record = captured.asDictionary();
      require(record && isFolderRecord(*record));
      if (const plist::Value* identity = record->find("uniqueIdentifier")) {
        require(identity->asString() && *identity->asString() == uuid);
        require(occurrences(readIdentifiers, loweredUUID) == 1);
        existingIdentity = *identity->asString();
      } else {
        require(occurrences(readIdentifiers, loweredUUID) == 0);
      }
      require(occurrences(readIdentifiers, loweredPin) == 0);
    } else {
      // A folder new in the draft has no captured record to keep, and its UUID must be unused in
      // both the Read and the baseline, bare or under "folder:".
      require(draftFolder->opaqueState.empty() && !encoded.record.contains("uniqueIdentifier"));
      for (const IdentifierCounts* counts : {&readIdentifiers, &baselineIdentifiers}) {
        require(occurrences(*counts, loweredUUID) == 0 && occurrences(*counts, loweredPin) == 0);
      }
    }

    // The emitted record in the expected returned order, replaced by the record expected
    // back: as emitted when the folder's pages did not change, else packed from the draft.
    plist::Array* expectedList = (*expected)[list].asArray();
    require(expectedList != nullptr);
    // Looked up by the record as emitted, so this has to happen before the entry is replaced
    // below.
    const size_t k = onlyFolderPositionOf(*expectedList, canonicalizePropertyListData(encoded.data));
    std::vector<uint8_t> recordData;
    plist::Dictionary recordToExpect = encoded.record;
    // Only the pages decide here. If they are equal, the emitted bytes are kept as they are;
    // otherwise packFolderRecord rewrites the copy in `recordToExpect` while `encoded.record`
    // stays unchanged for the search in the payload.
    if (readFolder && readFolder->pages == draftFolder->pages) {
      recordData = encoded.data;
    } else {
      packFolderRecord(*draftFolder, recordToExpect, authoredTarget);
      recordData = serialised(plist::Value(recordToExpect));
    }
    (*expectedList)[k] = plist::Value(recordToExpect);

    // The same folder in the payload, found by the projection of the emitted record.
    plist::Dictionary written = projectedRecord(plist::Value(recordToExpect), draftAppIDs);
    // The payload still holds the folder as emitted, so the key is made from `encoded.record`.
    // `written` comes from the record expected back and takes its place afterwards.
    const plist::Dictionary searchKey = projectedRecord(plist::Value(encoded.record), draftAppIDs);
    const std::optional<std::vector<uint8_t>> keyForm = canonicalOrNone(plist::Value(searchKey));
    require(keyForm.has_value());
    plist::Array& combinedList = payload.combined[list];
    // Searched for anew: the folder's position in the payload list is not assumed to equal `k`.
    const size_t j = onlyFolderPositionOf(combinedList, *keyForm);
    const plist::Dictionary* present = combinedList[j].asDictionary();
    require(present != nullptr);

    // A folder without an identity gets the UUID in the payload only; the record already put into
    // the expected returned order is not changed by this. A folder with an identity must carry it
    // in both the present and the written record, and nothing is added.
    if (!existingIdentity) {
      require(!present->contains("uniqueIdentifier") && !written.contains("uniqueIdentifier"));
      written.set("uniqueIdentifier", plist::Value(uuid));
    } else {
      const std::string* presentIdentity = stringAt(*present, "uniqueIdentifier");
      const std::string* writtenIdentity = stringAt(written, "uniqueIdentifier");
      require(presentIdentity && *presentIdentity == *existingIdentity && writtenIdentity &&
              *writtenIdentity == *existingIdentity);
    }

    // Counted row by row: row 2 and column 1 give 1 + 4 * 2 = 9. In the Dock the row is 0, so the
    // index is simply the position there.
    const int64_t cellIndex = occurrence.cells.column + kColumns * occurrence.cells.row;
    // `list - 1` turns the list index back into a page position; it cannot go below 0 because the
    // Dock is excluded. A Dock folder gets no pin, but its location is still reported.
    if (!inDock) pinFolder(payload.listMetadata, payload.pageUUIDs, list - 1, uuid, cellIndex);
    // `present` points at the entry replaced here and must not be used after this step.
    combinedList[j] = plist::Value(std::move(written));
    locations.push_back({folderID, uuid, occurrence.pageID, occurrence.cells.row, occurrence.cells.column, cellIndex,
                         std::move(recordData)});
  }

  // Serialised only now, when every folder has put its record into the lists of `expectedRoot`.
  std::vector<uint8_t> expectedData = serialised(expectedRoot);

  plist::Array combined;
  for (const plist::Array& list : payload.combined) combined.emplace_back(list);
  // The checks in the loop looked at one folder at a time; this count covers the Dock and all
  // pages as they will be written. Each UUID must occur exactly once, so a clash with any other
  // item is refused. The pins in the metadata are not part of these lists and do not count.
  const IdentifierCounts written = identifierCounts(plist::Value(combined));
  for (const RicherLayoutFixedFolderLocation& location : locations) {
    const std::string lowered = lowercased(location.uniqueIdentifier);
    require(occurrences(written, lowered) == 1 && occurrences(written, "folder:" + lowered) == 0);
  }

  // Takes the Dock's list off the front, which leaves exactly the pages, in draft order, for
  // "iconLists".
  plist::Value buttonBar = std::move(combined.front());
  combined.erase(combined.begin());
  payload.dictionary.set("iconLists", plist::Value(std::move(combined)));
  payload.dictionary.set("buttonBar", std::move(buttonBar));
  payload.dictionary.set("listMetadata", plist::Value(std::move(payload.listMetadata)));
  std::vector<uint8_t> payloadData = serialised(plist::Value(std::move(payload.dictionary)));
  // Only proves that the finished payload has a canonical form; the result carries `payloadData`
  // itself, not that form.
  require(tryCanonicalizePropertyListData(payloadData).has_value());

  RicherLayoutDraftProposal result =
      proposal.replacingFolderPayload(std::move(payloadData), std::move(expectedData), std::move(locations));
  // `profile` has an effect only here; without an authored target it is ignored.
  if (authoredTarget) {
    result.authoredTargetSourceFolderBindings = std::move(baselineRecords);
    result.authoredTargetCapturedSourceFolderBindings = std::move(capturedRecords);
    result.authoredTargetProposalProfile = profile;
    result.nativeGeometryWitness.reset();
    const bool keepsBaselineFolder = std::any_of(draft.folders.begin(), draft.folders.end(),
                                                 [&](const Folder& f) { return folderNamed(baseline, f.id); });
    // The operation is added only to a set that already names one, and only if some draft folder
    // has the id of a baseline folder. A proposal without operations stays without them, even when
    // it keeps baseline folders.
    if (!proposal.operations.empty() && keepsBaselineFolder) {
      result.operations.insert(ReturnedOrderDraftOperation::existingFolderPlacement);
    }
  }
  return result;
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
