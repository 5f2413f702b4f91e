// The small value types the workspace model declares beside itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "TessaloomLayout/stores/RecentReadRestore.h"
#include "platform/crypto/Uuid.h"
#include "platform/defaults/UserDefaultsStore.h"

namespace tessaloom::workspace {

// ---- Construction ------------------------------------------------------------------------------

// What the application's factory finds for itself unless given here.
struct WorkspaceDefaultLocations {
  // The folder everything is stored under (the user's data folder + "Tessaloom").
  std::optional<std::filesystem::path> dataRoot;
  // The per-user private temporary folder.
  std::optional<std::filesystem::path> temporaryBase;
  // The application's folder, whose resources hold the packaged reader and whose Info.plist
  // holds the analytics configuration.
  std::optional<std::filesystem::path> applicationFolder;
  // The owner's preferences, where the analytics switch and installation identifier live
  // (the application passes its standard store). Without one the model's analytics keeps
  // them in memory, so with the switch missing nothing is sent.
  std::shared_ptr<defaults::UserDefaultsStore> preferences;
};

// ---- Discarding the loaded snapshot ---------------------------------------------------------

// What a discard would be for: a Read replacing a draft resumed from an earlier run (with
// the lead sentence placed before the prompt's message), a Read replacing the snapshot, or
// clearing it.
struct SnapshotDiscardAction {
  enum class Kind { refreshDroppingResumedDraft, refresh, clear };
  Kind kind = Kind::refresh;
  std::string lead;  // only for refreshDroppingResumedDraft

  static SnapshotDiscardAction refreshDroppingResumedDraft(std::string lead) {
    return {Kind::refreshDroppingResumedDraft, std::move(lead)};
  }
  static SnapshotDiscardAction refresh() { return {Kind::refresh, {}}; }
  static SnapshotDiscardAction clear() { return {Kind::clear, {}}; }
  bool operator==(const SnapshotDiscardAction&) const = default;
};

// The texts of one discard prompt.
struct WorkspaceSnapshotPromptCopy {
  AgentNativePromptKind kind = AgentNativePromptKind::readReplacement;
  std::string title;
  std::string message;
  std::string actionTitle;
  AgentNativePromptChoice choice = AgentNativePromptChoice::replaceDraft;
  // The prompt's identity for the agent prompt centre: the kind's name, the title, the
  // message, the action title, "Cancel" and an empty text, joined by U+001F.
  std::string promptFingerprint() const;
  bool operator==(const WorkspaceSnapshotPromptCopy&) const = default;
};

// The agent tool names a discard prompt can be asked for.
inline constexpr std::string_view kReadIPhoneOperation = "read_iphone";
inline constexpr std::string_view kClearSessionOperation = "clear_session";
inline constexpr std::string_view kSelectDeviceOperation = "select_device";

// The copy of the prompt asked before the snapshot is discarded for `operation` (an agent
// tool name above), by whether unsaved work would go and, for a device selection, the
// exact identifier of the phone to select.
WorkspaceSnapshotPromptCopy workspaceSnapshotPromptCopy(const SnapshotDiscardAction& action, bool hasWorkingDraft,
                                                        std::string_view operation,
                                                        const std::optional<std::string>& deviceIdentifier);

// The question asked before installed apps are read for an Apply.
struct WorkspaceInventoryPrompt {
  std::string deviceName;
  std::string captureID;
  bool operator==(const WorkspaceInventoryPrompt&) const = default;
};

// ---- Guidance ----------------------------------------------------------------------------------

// Which toolbar action the window suggests next.
struct WorkspaceButtonGuidance {
  enum class Action { read, sync, apply };
  std::optional<Action> nextAction;
  bool highlightsOptimize = false;
  std::optional<crypto::Uuid> initialReadPromptToken;
  bool operator==(const WorkspaceButtonGuidance&) const = default;
};

// ---- Canvas feedback ---------------------------------------------------------------------------

// Why a widget cannot go where it is held.
struct WidgetTargetFeedback {
  model::MoveDestination destination;
  std::optional<model::CellRect> cells;
  std::string message;
  bool operator==(const WidgetTargetFeedback&) const = default;
};

// The marquee being drawn on the canvas.
struct ItemGroupMarqueePresentation {
  editor::ItemGroupSource source;
  model::Rect rect;
  std::vector<model::Item> items;
  std::vector<model::Rect> selectedFrames;
  bool operator==(const ItemGroupMarqueePresentation&) const = default;
};

// A refused step, with the sentence shown to the owner.
class CarryRefusal : public std::runtime_error {
 public:
  explicit CarryRefusal(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// The last evaluated target of the carried item; valid while itemCarryID is `carryID`.
struct CachedItemMoveTarget {
  crypto::Uuid carryID;
  model::MoveDestination destination;
  bool accepted = false;
  std::optional<WidgetTargetFeedback> widgetFeedback;
  bool operator==(const CachedItemMoveTarget&) const = default;
};

// The last evaluated target of the carried group; valid while itemCarryID is `carryID`.
struct CachedGroupMoveTarget {
  crypto::Uuid carryID;
  editor::ItemGroupDestination destination;
  std::optional<editor::ItemGroupMovePlan> plan;
  bool operator==(const CachedGroupMoveTarget&) const = default;
};

// The preferences a preview result was made with.
struct AnalysisPreferences {
  editor::OrganizationMode mode = editor::OrganizationMode::totalEfficiency;
  optimizer::PlacementPreference placement = optimizer::PlacementPreference::thumbReach;
  bool keepDockAppsUnchanged = true;
  bool pageOrderMinimizesSwipes = true;
  double reachX = 0.75;
  double reachY = 0.8;
  bool operator==(const AnalysisPreferences&) const = default;
};

// ---- Draft analytics ---------------------------------------------------------------------------

// What the next replacement of the editor means for analytics. It rests at `manual`.
struct DraftAnalyticsMutation {
  enum class Kind { optimization, manual, undo, reset };
  Kind kind = Kind::manual;
  editor::OrganizationMode mode = editor::OrganizationMode::totalEfficiency;  // for optimization
  bool operator==(const DraftAnalyticsMutation&) const = default;
};

// The analytics provenance of a draft is declared with the analytics neighbour.

// ---- Notices ----------------------------------------------------------------------------------

// The non-empty "DeviceName" of the capture metadata; none without provenance or with
// metadata that is no dictionary property list.
std::optional<std::string> captureDeviceName(const std::optional<model::AcquisitionProvenance>& provenance);

// One sentence per distinct text of the blockers, first occurrence first.
std::vector<std::string> optimizationBlockerMessages(const std::vector<optimizer::OptimizationBlocker>& blockers);

// What restoring a saved Read onto the current phone changed, in up to four sentences
// joined by one space; none when it changed nothing.
std::optional<std::string> restoreReportSummary(const stores::RecentReadRestoreReport& report);

// Whether both layouts are Reads of the same phone (equal device identifiers); false when
// either is no Read of a phone.
bool isSameCapturedDevice(const model::Layout& a, const model::Layout& b);

// ---- Practice ------------------------------------------------------------------------------------

enum class WorkspacePracticeDeviceControl { read, sync };

struct WorkspacePracticeModeResult {
  editor::OrganizationMode mode = editor::OrganizationMode::totalEfficiency;
  model::Layout proposedLayout;
  std::optional<double> beforeModeledSwipeCost;
  std::optional<double> afterModeledSwipeCost;
  int mappedTransitionCount = 0;
  int evaluatedAssignmentCount = 0;
  bool searchWasComplete = false;
  bool wasPreparedForSkippedLesson = false;
  bool operator==(const WorkspacePracticeModeResult&) const = default;
};

// One step a learner made, reported to the walkthrough.
struct WorkspacePracticeAction {
  struct PlacedItem {
    model::Item item;
    bool inBank = false;
    bool fromBank = false;
    bool operator==(const PlacedItem&) const = default;
  };
  struct AddedAppToFolder {
    model::Item item;
    std::string folderID;
    bool operator==(const AddedAppToFolder&) const = default;
  };
  struct PlacedGroup {
    std::vector<model::Item> items;
    bool inBank = false;
    bool operator==(const PlacedGroup&) const = default;
  };
  struct ReorderedAddedPage {
    int fromIndex = 0;
    int toIndex = 0;
    bool operator==(const ReorderedAddedPage&) const = default;
  };
  enum class Simple { loadedSampleActivity, closedFolder, placedNewFolder, addedPage, renamedAddedPage };

  std::variant<PlacedItem, AddedAppToFolder, PlacedGroup, ReorderedAddedPage, Simple> value;
  bool operator==(const WorkspacePracticeAction&) const = default;
};

struct WorkspacePracticeActionEvent {
  crypto::Uuid id;
  WorkspacePracticeAction action;
  bool operator==(const WorkspacePracticeActionEvent&) const = default;
};

}  // namespace tessaloom::workspace
