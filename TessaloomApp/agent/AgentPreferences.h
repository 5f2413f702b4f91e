// The preferences an AI client reads and sets: the preference object of get_preferences and
// the parsers of the two preference values sent on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

namespace AgentPreferenceKeys {
inline constexpr std::string_view keepDockAppsUnchanged = "com.tessaloom.keepDockAppsUnchanged";
inline constexpr std::string_view pageOrderMinimizesSwipes = "com.tessaloom.pageOrderMinimizesSwipes";
inline constexpr std::string_view showOptimizationPanel = "com.tessaloom.showOptimizationPanel";
}  // namespace AgentPreferenceKeys

// {"keepDockAppsUnchanged", "pageOrderMinimizesSwipes", "showOptimizationPanel",
// "shareAnonymousUsageAnalytics", "organizationMode", "placement"}. The panel switch is the
// stored Bool, true when none is stored (or no store is set up).
JSONValue preferencesJSON(const workspace::WorkspaceModel& model);

// The wire names of the values.
std::string_view organizationModeName(editor::OrganizationMode mode);
std::string_view placementName(optimizer::PlacementPreference placement);

// Exact, case-sensitive wire names; none for any other text or none.
std::optional<editor::OrganizationMode> parseOrganizationMode(const std::string* text);
std::optional<optimizer::PlacementPreference> parsePlacement(const std::string* text);

}  // namespace tessaloom::agent
