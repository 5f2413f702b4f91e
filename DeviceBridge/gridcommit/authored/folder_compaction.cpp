/*
 * Refuses an authored target whose changed folders are not packed, or need more child pages than
 * the reported folder grid allows. Control runs through three stages: the operations list decides
 * whether there is anything to check, the captured source records are decoded and keyed by local
 * folder ID, and each target record is then compared with its source. Only a record that differs
 * from its source, or has none, goes on to the shape and capacity checks. Nothing is kept between
 * calls.
 */
#include "DeviceBridge/gridcommit/authored/folder_compaction.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The operations whose changes reach inside folders.
constexpr std::string_view FOLDER_OPERATIONS[] = {"folderMembership", "folderChildOrder", "folderCreationOrRemoval"};

// One match is enough. An entry that is not text is passed over here, not refused.
bool names_folder_operation(const plist::Array& operations) {
  return std::any_of(operations.begin(), operations.end(), [](const plist::Value& operation) {
    const std::string* name = operation.asString();
    return name != nullptr &&
           std::find(std::begin(FOLDER_OPERATIONS), std::end(FOLDER_OPERATIONS), *name) != std::end(FOLDER_OPERATIONS);
  });
}

// A value of a binding or location record, which earlier checks have built complete.
const plist::Value& field(const plist::Value& record, std::string_view key) {
  const plist::Dictionary* dictionary = record.asDictionary();
  if (dictionary == nullptr) throw std::invalid_argument("a folder binding or location is not a dictionary");
  const plist::Value* value = dictionary->find(key);
  if (value == nullptr) throw std::out_of_range("a folder binding or location lacks " + std::string(key));
  return *value;
}

// The reference points into the record, so it lasts only as long as the record does.
const std::string& local_folder_id(const plist::Value& record) {
  const std::string* text = field(record, "localFolderID").asString();
  if (text == nullptr) throw std::invalid_argument("a local folder ID is not text");
  return *text;
}

// The metrics value of `key`; null when absent.
const plist::Value* metric(const plist::Value& metrics, std::string_view key) {
  const plist::Dictionary* dictionary = metrics.asDictionary();
  if (dictionary == nullptr) throw std::invalid_argument("the metrics are not a dictionary");
  return dictionary->find(key);
}

// The comparison is by number, so 3.0 passes as well as 3. An absent metric counts as not three.
bool reports_three(const plist::Value* value) {
  return value != nullptr && common::plain_equal(*value, plist::Value::integer(3));
}

}  // namespace

void validate_ordinary_authored_folder_compaction(const plist::Value& source_bindings,
                                                  const plist::Array& target_locations, const plist::Array& operations,
                                                  const plist::Value& metrics) {
  if (!names_folder_operation(operations)) return;

  const plist::Array* bindings = source_bindings.asArray();
  if (bindings == nullptr) throw std::invalid_argument("the source folder bindings are not a list");
  // A later binding with the same local ID replaces an earlier one. Each binding is decoded, even
  // one that no target uses, so an undecodable record refuses the whole target.
  std::unordered_map<std::string, plist::Value> source_by_local;
  for (const plist::Value& binding : *bindings) {
    const std::string& local_id = local_folder_id(binding);
    source_by_local.insert_or_assign(local_id, decode(field(binding, "rawRecord"), "authored source folder record"));
  }

  for (const plist::Value& location : target_locations) {
    const plist::Value& record = field(location, "record");
    const auto captured = source_by_local.find(local_folder_id(location));
    // This has to come before the shape check: a folder left as it was may be loosely packed and
    // still pass. A new folder has no captured record and is therefore checked.
    if (captured != source_by_local.end() && common::typed_equal(record, captured->second)) continue;
    // Called for its refusals; the result is not used. It must stay ahead of the next line, which
    // follows "iconLists" without a null check.
    packed_folder_children(record);
    const size_t page_count = record.asDictionary()->find("iconLists")->asArray()->size();
    // A folder of one page needs none of the folder metrics, so they may be absent.
    if (page_count < 2) continue;
    const plist::Value* max_pages = metric(metrics, "homeScreenIconFolderMaxPages");
    // Any integer counts, one above the signed range included; a boolean never does.
    const plist::Integer* limit = max_pages ? max_pages->asInteger() : nullptr;
    // With a limit of 2, a folder of 3 pages is refused and one of 2 goes on to the row and column
    // tests. A limit flagged unsigned skips the comparison, because its bits read as a signed
    // number could look negative.
    if (limit == nullptr || (!limit->isUnsigned && static_cast<int64_t>(page_count) > limit->bits) ||
        !reports_three(metric(metrics, "homeScreenIconFolderRows")) ||
        !reports_three(metric(metrics, "homeScreenIconFolderColumns"))) {
      throw ApplyBridgeError(FOLDER_CHILD_CAPACITY_MESSAGE);
    }
  }
}

}  // namespace tessaloom::gridcommit::detail
