// The structural checks' view of one container (the Dock or a Home page): its direct apps,
// its false padding and, in order, a token for every other record; and the one serialised
// form by which those checks tell two records apart.
//
// Records are compared exactly by their serialised form: a binary property list written
// with the keys of every dictionary sorted, so that key order never matters while kinds
// always do (true, 1 and 1.0 serialise differently, and so do a string and data with the
// same bytes). Serialised records are only ever compared with one another, never with
// bytes from elsewhere.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* STRUCTURAL_RECORD_UNCOMPARABLE_MESSAGE =
    "A structural property-list record could not be compared safely.";

// The serialised form of one record.
using SerializedRecord = plist::Data;

// Hashes a serialised record by its bytes, for maps and sets keyed by records.
struct SerializedRecordHash {
  size_t operator()(const SerializedRecord& bytes) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};

// A set of serialised records (the restored captured folders of an authored target).
using SerializedRecordSet = std::unordered_set<SerializedRecord, SerializedRecordHash>;

// The serialised form of `record`: a binary property list with the entries of every
// dictionary, at every depth, in ascending key order. Equal values give identical bytes,
// values of different kinds never do. ApplyBridgeError
// STRUCTURAL_RECORD_UNCOMPARABLE_MESSAGE when the record has no binary property-list form
// (text that is not valid UTF-8, a date outside the years 1 to 9999, nesting too deep);
// nothing of the writer's error is kept.
SerializedRecord structural_plist_bytes(const plist::Value& record);

// Which container a folder stands in: the Dock, or the Home page of a page identity.
// Compared by plain equality.
struct ContainerId {
  bool is_dock = true;
  std::string page_id;  // empty for the Dock

  static ContainerId dock() { return {}; }
  static ContainerId page(std::string pageId) { return {false, std::move(pageId)}; }

  bool operator==(const ContainerId&) const = default;
};

struct ContainerIdHash {
  size_t operator()(const ContainerId& id) const noexcept {
    return id.is_dock ? 0x9e3779b97f4a7c15u : std::hash<std::string>{}(id.page_id);
  }
};

// One folder of one side. `record` is the very record found in the container, which must
// outlive the folder list; `serialized_shell` is the serialised copy of the record without
// its "displayName" and "iconLists" entries, what remains of a folder when its name and
// children are ignored.
struct FolderEntry {
  ContainerId container;
  const plist::Value* record = nullptr;
  SerializedRecord serialized_record;
  SerializedRecord serialized_shell;
};

// Every folder of one side, the Dock's first, then page by page. A folder's position here
// (its folder index) identifies it within its side.
using FolderList = std::vector<FolderEntry>;

// One record of a container that is neither a direct app nor false padding.
struct StructuralToken {
  enum class Kind { folder, widget, record };

  Kind kind = Kind::record;
  // folder: the folder's index in its side's folder list.
  size_t folder_index = 0;
  // widget: the record's "displayIdentifier" as it stands, none when the key is absent.
  std::optional<plist::Value> widget_identity;
  // widget and record: the serialised record.
  SerializedRecord serialized;

  bool operator==(const StructuralToken&) const = default;
};

// The snapshot of one container: the direct apps and the false-padding count exactly as
// `split_structural_container` gives them, and a token for every other record in order.
struct StructuralSnapshot {
  IdentityMap<const plist::Value*> direct_apps;  // records inside the container given
  size_t false_padding = 0;
  std::vector<StructuralToken> tokens;
};

// The snapshot of `container` (a Dock or Home page array, which must outlive the snapshot
// and the folder entries). Each folder record ("listType"
// equal to "folder") is appended to `folders` as an entry for `container_id` and gets a
// "folder" token; a known widget (`known_widget_footprint`) a "widget" token; any other
// record a "record" token. `side` labels the container in the refusals of
// `split_structural_container`, which pass through unchanged. ApplyBridgeError
// STRUCTURAL_RECORD_UNCOMPARABLE_MESSAGE for a record or shell that cannot be serialised;
// `folders` may then hold entries of this container's earlier folders.
StructuralSnapshot structural_snapshot(const plist::Array& container, std::string_view side,
                                       const ContainerId& container_id, FolderList& folders);

}  // namespace tessaloom::gridcommit::detail
