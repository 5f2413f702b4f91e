/*
 * Sorts the records of one container into direct apps, false padding and ordered tokens, and gives
 * records the byte form by which they are compared. Each folder goes into a list shared by the
 * containers of one side, and its token keeps only the index there. Widgets and unrecognised
 * records carry their bytes in the token itself.
 */
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// A dictionary whose "listType" is the string "folder".
const plist::Dictionary* folder_record(const plist::Value& record) {
  return is_folder_record(record) ? record.asDictionary() : nullptr;
}

// The folder without its name and children.
plist::Value folder_shell(const plist::Dictionary& folder) {
  plist::Dictionary shell;
  shell.reserve(folder.size());
  for (const auto& [key, value] : folder) {
    // Dropping both keys lets a renamed folder, or one with other children, keep the same shell,
    // while a change to any other key still shows.
    if (key != "displayName" && key != "iconLists") shell.set(key, value);
  }
  return plist::Value(std::move(shell));
}

}  // namespace

SerializedRecord structural_plist_bytes(const plist::Value& record) {
  try {
    return common::plistlib::dumps(record, common::plistlib::Fmt::binary, /*sort_keys=*/true);
  } catch (const common::plistlib::PlistlibError&) {
    throw ApplyBridgeError(STRUCTURAL_RECORD_UNCOMPARABLE_MESSAGE);
  }
}

StructuralSnapshot structural_snapshot(const plist::Array& container, std::string_view side,
                                       const ContainerId& container_id, FolderList& folders) {
  SplitContainer split = split_structural_container(container, side);
  StructuralSnapshot snapshot;
  snapshot.direct_apps = std::move(split.apps);
  snapshot.false_padding = split.false_padding;
  snapshot.tokens.reserve(split.others.size());
  for (const plist::Value* record : split.others) {
    StructuralToken token;
    if (const plist::Dictionary* folder = folder_record(*record)) {
      const plist::Value shell = folder_shell(*folder);
      token.kind = StructuralToken::Kind::folder;
      // Read before the `push_back` below, the size is the position the new entry will take: with
      // two folders already listed, this one gets index 2.
      token.folder_index = folders.size();
      // Both forms are built before the entry is appended, so a record that cannot be serialised
      // throws without leaving an entry of its own in `folders`.
      SerializedRecord serializedRecord = structural_plist_bytes(*record);
      SerializedRecord serializedShell = structural_plist_bytes(shell);
      folders.push_back(FolderEntry{container_id, record, std::move(serializedRecord), std::move(serializedShell)});
    } else if (known_widget_footprint(*record)) {
      token.kind = StructuralToken::Kind::widget;
      if (const plist::Value* identity = record->asDictionary()->find("displayIdentifier")) {
        token.widget_identity = *identity;
      }
      token.serialized = structural_plist_bytes(*record);
    } else {
      token.kind = StructuralToken::Kind::record;
      token.serialized = structural_plist_bytes(*record);
    }
    snapshot.tokens.push_back(std::move(token));
  }
  return snapshot;
}

}  // namespace tessaloom::gridcommit::detail
