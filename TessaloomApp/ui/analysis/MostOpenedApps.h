// The "Most opened apps" section of the analysis panel: up to five apps of the read layout
// that the owner opened most often, by the focus-entry events of the loaded activity. The
// list is a pure function of the layout, the analysis and the selected source; the section
// shows what it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::analysis {

struct MostOpenedAppEntry {
  std::string appID;             // the app's id in the read layout
  std::string bundleIdentifier;  // as the activity counted it
  std::string displayName;       // trimmed
  int64_t focusEntryCount = 0;   // at least 1
  bool operator==(const MostOpenedAppEntry&) const = default;
};

struct MostOpenedAppsState {
  enum class Kind {
    syncing,     // activity is being imported or the phone sync is busy
    noActivity,  // no analysis, no selected source, or an analysis of another source
    noLayout,    // no read layout
    noApps,      // nothing qualified
    apps,        // one to five entries, in display order
  };
  Kind kind = Kind::noActivity;
  std::vector<MostOpenedAppEntry> entries;  // only for `apps`
  bool operator==(const MostOpenedAppsState&) const = default;
};

inline constexpr size_t kMostOpenedAppsLimit = 5;

// The list for the read layout and the loaded analysis. `busy` is true while activity is
// imported or a phone sync discovers, waits for a choice or loads.
MostOpenedAppsState mostOpenedApps(const model::Layout* layout, const activity::UsageActivityAnalysis* analysis,
                                   const std::optional<std::string>& selectedSourceID, bool busy);

// The same over the model's current state.
MostOpenedAppsState mostOpenedApps(const workspace::WorkspaceModel& model);

// The section's texts.
namespace MostOpenedAppsText {
inline constexpr const char* title = "Most opened apps";
inline constexpr const char* caption = "Last 30 days";
inline constexpr const char* syncing = "Syncing activity…";
inline constexpr const char* empty = "—";
inline constexpr const char* emptyAccessibilityLabel = "No app activity value";
// The count as shown ("%lld") and as read to assistive technology.
std::string count(int64_t count);
std::string countAccessibilityLabel(int64_t count);
}  // namespace MostOpenedAppsText

}  // namespace tessaloom::ui::analysis
