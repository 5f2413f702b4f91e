// Packing a folder record: its "iconLists" rewritten to hold exactly the draft folder's
// apps, page by page, from the first slot on.
#include <unordered_set>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

namespace {

constexpr size_t kSlotsPerFolderPage = 9;

// The default case covers a disagreement between folder and record; the slot check in
// packFolderRecord is the one caller that names another case.
void require(bool condition, ErrorCase errorCase = ErrorCase::invalidFolderIdentityBinding) {
  if (!condition) throw RicherLayoutDraftEncoderError(errorCase);
}

// A boolean false in a page's list marks an empty slot. A boolean true, or a value of another
// type, is not a placeholder and counts as a record.
bool isPlaceholder(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

const std::string* displayIdentifier(const plist::Value& record) {
  const plist::Dictionary* dictionary = record.asDictionary();
  const plist::Value* id = dictionary ? dictionary->find("displayIdentifier") : nullptr;
  return id ? id->asString() : nullptr;
}

}  // namespace

// Compares folder and record page by page and collects the result aside. `record` is changed by
// the last statement alone, so a refusal leaves it as it was. Without `authored` the folder must
// have exactly one page.
void packFolderRecord(const model::Folder& folder, plist::Dictionary& record, bool authored) {
  require(!folder.pages.empty() && (authored || folder.pages.size() == 1) && !record.empty());
  const plist::Value* iconLists = record.find("iconLists");
  const plist::Array* lists = iconLists ? iconLists->asArray() : nullptr;
  require(lists && lists->size() == folder.pages.size());

  std::vector<plist::Array> packed;
  packed.reserve(lists->size());
  std::unordered_set<std::string> seen;
  for (size_t k = 0; k < folder.pages.size(); ++k) {
    const auto& slots = folder.pages[k];
    const plist::Array* list = (*lists)[k].asArray();
    require(list != nullptr);

    std::vector<std::string> appIDs;
    for (const auto& slot : slots) {
      if (slot) appIDs.push_back(*slot);
    }
    // With n apps, the first n slots must be filled. App, app, empty passes; app, empty, app is
    // refused, because n is 2 and the second slot is empty.
    for (size_t i = 0; i < appIDs.size(); ++i) require(slots[i].has_value(), ErrorCase::unsupportedSparseFolderSlots);
    require(slots.size() <= kSlotsPerFolderPage && list->size() <= kSlotsPerFolderPage && !appIDs.empty());
    // `seen` outlives the page loop, so an app listed on two pages of the folder is refused like
    // one listed twice on a page.
    for (const std::string& id : appIDs) require(seen.insert(id).second);

    // Elements are copied whole and in order, so an app record keeps its other keys.
    plist::Array kept;
    for (const plist::Value& element : *list) {
      if (!isPlaceholder(element)) kept.push_back(element);
    }
    require(kept.size() == appIDs.size());
    // Records without a text "displayIdentifier" drop out of the comparison, so the count
    // and the order of those that have one must both agree with the folder.
    std::vector<std::string> keptIDs;
    for (const plist::Value& element : kept) {
      if (const std::string* id = displayIdentifier(element)) keptIDs.push_back(*id);
    }
    require(keptIDs == appIDs);
    packed.push_back(std::move(kept));
  }

  editor::FolderAppIntake::validateFolderLeafPages(packed);
  plist::Array value;
  value.reserve(packed.size());
  for (plist::Array& list : packed) value.emplace_back(std::move(list));
  record.set("iconLists", plist::Value(std::move(value)));
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
