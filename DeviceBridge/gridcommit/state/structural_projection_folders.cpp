// The folder stages of the structural check: folder matching, the contents of added and
// deleted pages, and the opaque sequence of every container.
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "DeviceBridge/gridcommit/state/structural_projection.h"

namespace tessaloom::gridcommit::detail {

namespace {

// What an added (`targetPage`) or deleted page holds besides direct apps and padding: no
// opaque record ever, known widgets under "widgetPlacement", folders matched to a folder
// of the other side under "existingFolderPlacement", other folders under
// "folderCreationOrRemoval".
void checkTopologyTokens(const std::vector<StructuralToken>& tokens, bool targetPage,
                         const StructuralProjectionWork& work, const FolderMatching& matching) {
  for (const StructuralToken& token : tokens) {
    switch (token.kind) {
      case StructuralToken::Kind::record: throw ApplyBridgeError(TOPOLOGY_OPAQUE_RECORD_MESSAGE);
      case StructuralToken::Kind::widget:
        if (!work.granted("widgetPlacement")) throw ApplyBridgeError(TOPOLOGY_WIDGET_GRANT_MESSAGE);
        break;
      case StructuralToken::Kind::folder: {
        const bool matched = targetPage ? matching.new_to_old.contains(token.folder_index)
                                        : matching.old_to_new.contains(token.folder_index);
        if (!work.granted(matched ? "existingFolderPlacement" : "folderCreationOrRemoval")) {
          throw ApplyBridgeError(TOPOLOGY_FOLDER_GRANT_MESSAGE);
        }
        break;
      }
    }
  }
}

void checkPageTopology(const StructuralProjectionWork& work, const FolderMatching& matching) {
  if (work.baseline_page_ids == work.draft_page_ids) return;
  const std::unordered_set<std::string_view> baselineIds(work.baseline_page_ids.begin(), work.baseline_page_ids.end());
  const std::unordered_set<std::string_view> draftIds(work.draft_page_ids.begin(), work.draft_page_ids.end());
  for (const std::string& id : work.baseline_page_ids) {
    if (!draftIds.contains(id)) {
      checkTopologyTokens(work.baseline_snapshots.at(ContainerId::page(id)).tokens, false, work, matching);
    }
  }
  for (const std::string& id : work.draft_page_ids) {
    if (!baselineIds.contains(id)) {
      checkTopologyTokens(work.requested_snapshots.at(ContainerId::page(id)).tokens, true, work, matching);
    }
  }
}

// One element of an opaque sequence: an opaque record's bytes, or a retained folder named
// by its baseline index.
struct SequenceItem {
  const SerializedRecord* record = nullptr;
  size_t folder = 0;

  bool operator==(const SequenceItem& other) const {
    if ((record == nullptr) != (other.record == nullptr)) return false;
    return record == nullptr ? folder == other.folder : *record == *other.record;
  }
};

// The opaque records of a container and its matched, unmoved folders (`map` takes a
// folder index to its partner, `moved` holds the moved ones); a requested folder is named
// by its partner, a baseline folder by itself.
std::vector<SequenceItem> opaqueSequence(const StructuralSnapshot* snapshot, const FolderIndexMap& map,
                                         const std::set<size_t>& moved, bool requestedSide) {
  std::vector<SequenceItem> out;
  if (snapshot == nullptr) return out;
  for (const StructuralToken& token : snapshot->tokens) {
    if (token.kind == StructuralToken::Kind::record) {
      out.push_back({&token.serialized, 0});
    } else if (token.kind == StructuralToken::Kind::folder && !moved.contains(token.folder_index)) {
      const std::optional<size_t> partner = map.find(token.folder_index);
      if (partner) out.push_back({nullptr, requestedSide ? *partner : token.folder_index});
    }
  }
  return out;
}

const StructuralSnapshot* snapshotOf(const std::unordered_map<ContainerId, StructuralSnapshot, ContainerIdHash>& map,
                                     const ContainerId& container) {
  const auto found = map.find(container);
  return found == map.end() ? nullptr : &found->second;
}

void checkOpaqueSequences(const StructuralProjectionWork& work, const FolderMatching& matching) {
  const auto check = [&](const ContainerId& container) {
    const std::vector<SequenceItem> before = opaqueSequence(snapshotOf(work.baseline_snapshots, container),
                                                            matching.old_to_new, matching.baseline_moved, false);
    const std::vector<SequenceItem> after = opaqueSequence(snapshotOf(work.requested_snapshots, container),
                                                           matching.new_to_old, matching.requested_moved, true);
    if (before != after) throw ApplyBridgeError(OPAQUE_SEQUENCE_CHANGED_MESSAGE);
  };
  // The Dock, the baseline pages, then the pages only the request has.
  check(ContainerId::dock());
  for (const std::string& id : work.baseline_page_ids) check(ContainerId::page(id));
  for (const std::string& id : work.draft_page_ids) {
    if (!work.baseline_snapshots.contains(ContainerId::page(id))) check(ContainerId::page(id));
  }
}

}  // namespace

void validate_structural_folder_stages(const StructuralProjectionWork& work,
                                       const StructuralProjectionOptions& options) {
  const FolderMatching matching = match_structural_folders(
      work.baseline_folders, work.requested_folders, work.operations, work.old_direct_page_apps,
      options.explicit_folder_matches,
      FolderMatchingOptions{
          .restored_captured_folder_records = options.restored_captured_folder_records,
          .allow_trailing_false_normalization = options.allow_trailing_false_normalization,
          .allow_retained_folder_membership_during_removal = options.allow_retained_folder_membership_during_removal,
      });
  checkPageTopology(work, matching);
  checkOpaqueSequences(work, matching);
}

}  // namespace tessaloom::gridcommit::detail
