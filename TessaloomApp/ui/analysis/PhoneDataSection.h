// The phone data section of the analysis panel: the Sync Phone Data button, the status row
// with its detail lines and hint, the cancel row, the read-permission card and the phone
// chooser. Everything it shows is derived here from the model's published state on every
// render; the widgets only draw it and call the model's operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/ActivityDateFormat.h"
#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"
#include "TessaloomApp/workspace/PhoneActivityReadService.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::analysis {

// What the section reads of the model. The pointers borrow the model's values: a view is
// good until the model next changes.
struct PhoneDataView {
  workspace::PhoneSyncPhase phase = workspace::PhoneSyncPhase::idle;
  const std::vector<activity::PhoneActivitySnapshot::Source>* syncSources = nullptr;
  const activity::PhoneActivitySnapshot* snapshot = nullptr;
  std::optional<std::string> selectedSourceID;
  const activity::PhoneActivitySnapshot::Source* selectedSource = nullptr;
  const activity::UsageActivityAnalysis* analysis = nullptr;
  bool activityImporting = false;
  bool activityReadNeedsAccess = false;
  std::optional<std::string> activityImportMessage;
  bool isApplying = false;
  bool canSyncPhoneData = false;
  bool isPracticeSession = false;
  std::optional<workspace::WorkspaceButtonGuidance::Action> nextAction;

  static PhoneDataView of(const workspace::WorkspaceModel& model);
};

struct PhoneDataStatus {
  enum class Kind {
    none,
    syncing,
    needsFullDiskAccess,
    noSyncedPhone,
    chooseSource,
    loadFailed,
    sourceUnusable,
    notEnoughActivity,
    activityLoaded,
  };
  Kind kind = Kind::none;
  int64_t eventCount = 0;  // for activityLoaded, at least 1
  bool operator==(const PhoneDataStatus&) const = default;
};

PhoneDataStatus phoneDataStatus(const PhoneDataView& view);

// How a status shows: its title ("" for none, whose row is not shown), its symbol and the
// symbol's colour, whether the "About phone data" help button follows, and the first
// sentence of the status hint.
struct PhoneDataStatusStyle {
  std::string title;
  std::optional<std::string> symbol;
  canvas::Color symbolColor;
  bool showsHelp = false;
  std::string firstHintSentence;
};
PhoneDataStatusStyle phoneDataStatusStyle(PhoneDataStatus::Kind kind);

// One name per source, in the same order: the trimmed display name ("Unnamed source" when
// there is none), with " · source " and a running number appended to names that more than
// one source shares regardless of letter case.
std::vector<std::string> phoneSourceDisplayNames(const std::vector<activity::PhoneActivitySnapshot::Source>& sources);

// The status row, present unless the status is none.
struct PhoneDataStatusRow {
  std::string title;
  std::vector<std::string> detailLines;
  std::optional<std::string> symbol;
  canvas::Color symbolColor;
  bool showsHelp = false;
  std::string accessibilityHint;
};
std::optional<PhoneDataStatusRow> phoneDataStatusRow(const PhoneDataView& view, const ActivityDateFormat& dates);

// The sentences of the status hint, joined with single spaces.
std::string statusAccessibilityHint(const PhoneDataView& view, const PhoneDataStatus& status,
                                    const ActivityDateFormat& dates);

// The Sync Phone Data button.
struct SyncPhoneDataButton {
  std::string title;
  bool showsSpinner = false;
  bool showsTrailingSymbol = false;  // "arrow.triangle.2.circlepath"
  bool enabled = false;
  double opacity = 1;
  std::string accessibilityHint;
  chrome::GuidedButtonMaterial material;
  bool operator==(const SyncPhoneDataButton&) const = default;
};
SyncPhoneDataButton syncPhoneDataButton(const PhoneDataView& view);

// The trailing Cancel while sources are discovered or loaded.
bool showsCancelRow(workspace::PhoneSyncPhase phase);

// The phone chooser's rows and height.
struct PhoneChooserRow {
  std::string sourceID;
  std::string name;
  bool selected = false;
  bool operator==(const PhoneChooserRow&) const = default;
};
struct PhoneChooser {
  std::vector<PhoneChooserRow> rows;
  double height = 0;  // 42 per source + 240, at most 440
};
PhoneChooser phoneChooser(const PhoneDataView& view);
bool presentsPhoneChooser(workspace::PhoneSyncPhase phase);

namespace PhoneDataText {
inline constexpr const char* syncButtonIdentifier = "walkthrough.sampleSyncButton";
inline constexpr const char* syncSymbol = "arrow.triangle.2.circlepath";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* cancelHint = "Stop syncing phone data.";
inline constexpr const char* helpTitle = "About phone data";
inline constexpr const char* helpText =
    "Tessaloom uses iPhone app activity that Screen Time syncs to this computer. On your iPhone and computer, check "
    "Screen Time → Share Across Devices and that both use the same Apple Account. Allow Apple time to sync activity, "
    "then click Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.";
inline constexpr const char* fullDiskAccessExplanation =
    "Tessaloom needs permission to read the Screen Time data your iPhone syncs to this computer, kept in "
    "~/Library/Biome. It only reads which apps you open and when, and nothing leaves your computer.";
inline constexpr const char* fullDiskAccessNextStep =
    "Give your user account read access to ~/Library/Biome and everything in it, then sync again.";
inline constexpr canvas::Color fullDiskAccessNextStepColor = canvas::color(canvas::ColorRole::fullDiskAccessNextStep);
inline constexpr const char* chooserTitle = "Choose a phone";
inline constexpr const char* chooserSymbol = "iphone";
inline constexpr const char* chooserExplanation =
    "Choose the iPhone whose app activity you want to use. These are the names set on each device.";
inline constexpr const char* chooserRowHint = "Load this phone’s synced activity.";
inline constexpr double chooserWidth = 400;
}  // namespace PhoneDataText

}  // namespace tessaloom::ui::analysis
