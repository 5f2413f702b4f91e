/*
 * Turns a raw list of icon records into the records the modern payload takes, or throws at the
 * first one it must refuse. projectRawItemList sends each record through projectRawItem, and a
 * folder's pages go back through the list function, so nested folders are followed by recursion.
 * Both lookup sets are handed down unchanged at every level. homeAppCellsByID stands apart from
 * this and indexes the apps placed on a layout's pages.
 */
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"

namespace tessaloom::encoders {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

namespace {

[[noreturn]] void refuse(ErrorCase errorCase) { throw RicherLayoutDraftEncoderError(errorCase); }

const std::string* stringAt(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  return value ? value->asString() : nullptr;
}

// The reference returned points into the record, so it is valid only as long as that record is.
const std::string& knownAppID(const plist::Dictionary& record, const AppIDSet& appIDs) {
  const std::string* id = stringAt(record, "displayIdentifier");
  if (!id || id->empty() || !appIDs.contains(*id)) refuse(ErrorCase::unsupportedLeafRecord);
  return *id;
}

}  // namespace

plist::Array projectRawItemList(const plist::Value& rawList, const AppIDSet& appIDs, const KeptRecordSet& kept) {
  const plist::Array* list = rawList.asArray();
  if (!list) refuse(ErrorCase::invalidArchive);
  plist::Array projected;
  projected.reserve(list->size());
  for (const plist::Value& record : *list) projected.push_back(projectRawItem(record, appIDs, kept));
  return projected;
}

plist::Value projectRawItem(const plist::Value& record, const AppIDSet& appIDs, const KeptRecordSet& kept) {
  // A boolean false passes as it is; a boolean true is no dictionary and is refused below.
  if (const bool* flag = record.asBoolean(); flag && !*flag) return record;
  const plist::Dictionary* dictionary = record.asDictionary();
  if (!dictionary) refuse(ErrorCase::unsupportedLeafRecord);
  // This test comes before the others, so a kept record passes even with an unknown app or list
  // type. An empty set skips the encoding and any error it could raise.
  if (!kept.empty()) {
    const std::vector<uint8_t> form = model::encodeCanonicalPropertyList(record);
    if (kept.contains(std::string(form.begin(), form.end()))) return record;
  }
  const std::string* iconType = stringAt(*dictionary, "iconType");
  if (iconType && *iconType == "app") {
    knownAppID(*dictionary, appIDs);
    return record;
  }
  if (const std::string* listType = stringAt(*dictionary, "listType"); listType && *listType == "folder") {
    const plist::Value* iconLists = dictionary->find("iconLists");
    if (!iconLists || !iconLists->asArray()) refuse(ErrorCase::unsupportedLeafRecord);
    plist::Array pages;
    for (const plist::Value& page : *iconLists->asArray()) {
      pages.emplace_back(projectRawItemList(page, appIDs, kept));
    }
    // The copy carries over the folder's other keys; just the pages are replaced.
    plist::Dictionary projected = *dictionary;
    projected.set("iconLists", plist::Value(std::move(pages)));
    return plist::Value(std::move(projected));
  }
  if (iconType) {
    if (*iconType == "custom") return record;
    refuse(ErrorCase::unsupportedLeafRecord);
  }
  if (dictionary->contains("listType")) refuse(ErrorCase::unsupportedLeafRecord);
  const std::string& id = knownAppID(*dictionary, appIDs);
  const plist::Value* bundle = dictionary->find("bundleIdentifier");
  if (!bundle) return plist::Value(id);
  const std::string* bundleID = bundle->asString();
  if (!bundleID || bundleID->empty()) refuse(ErrorCase::unsupportedLeafRecord);
  // Equal ids collapse to a bare string: display "a" with bundle "a" gives "a", while display "a"
  // with bundle "b" gives an app dictionary holding both.
  if (*bundleID == id) return plist::Value(id);
  return plist::Value(plist::Dictionary{{"iconType", plist::Value("app")},
                                        {"displayIdentifier", plist::Value(id)},
                                        {"bundleIdentifier", plist::Value(*bundleID)}});
}

std::unordered_map<std::string, std::pair<std::string, model::CellRect>> homeAppCellsByID(const model::Layout& layout) {
  std::unordered_map<std::string, std::pair<std::string, model::CellRect>> cells;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& p : page.placements) {
      if (p.item.kind == model::Item::Kind::app) cells.insert_or_assign(p.item.id, std::make_pair(page.id, p.cells));
    }
  }
  return cells;
}

}  // namespace tessaloom::encoders
