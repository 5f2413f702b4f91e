/*
 * Translates preferences between the workspace model and the wire. The name functions and the
 * parsers are inverses for the two modes and two placements, so a name must be changed in both
 * directions together.
 */
#include "TessaloomApp/agent/AgentPreferences.h"

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::agent {

JSONValue preferencesJSON(const workspace::WorkspaceModel& model) {
  // Stays empty both without a store and without a stored value, and either case is reported as
  // true below; only a stored false turns the panel off.
  std::optional<bool> panelShown;
  if (const workspace::WorkspacePreferenceValues* store = model.preferencesStore()) {
    panelShown = store->boolValue(std::string(AgentPreferenceKeys::showOptimizationPanel));
  }
  return JSONValue(JSONObject{
      {"keepDockAppsUnchanged", JSONValue(model.analysis().keepDockAppsUnchanged().get())},
      {"pageOrderMinimizesSwipes", JSONValue(model.analysis().pageOrderMinimizesSwipes().get())},
      {"showOptimizationPanel", JSONValue(panelShown.value_or(true))},
      {"shareAnonymousUsageAnalytics", JSONValue(model.productAnalytics()->hasConsent())},
      {"organizationMode", JSONValue(organizationModeName(model.analysis().organizationMode().get()))},
      {"placement", JSONValue(placementName(model.analysis().placementPreference().get()))},
  });
}

std::string_view organizationModeName(editor::OrganizationMode mode) {
  // Every mode other than preserveMyOrganization is named totalEfficiency, so a further enumerator
  // needs its own branch here. placementName works the same way with thumbReach as its fallback.
  return mode == editor::OrganizationMode::preserveMyOrganization ? "preserveMyOrganization" : "totalEfficiency";
}

std::string_view placementName(optimizer::PlacementPreference placement) {
  return placement == optimizer::PlacementPreference::topLeftPacked ? "topLeftPacked" : "thumbReach";
}

// A null pointer means the argument was absent or not text, and it is refused just like an unknown
// name.
std::optional<editor::OrganizationMode> parseOrganizationMode(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  if (*text == "totalEfficiency") return editor::OrganizationMode::totalEfficiency;
  if (*text == "preserveMyOrganization") return editor::OrganizationMode::preserveMyOrganization;
  return std::nullopt;
}

std::optional<optimizer::PlacementPreference> parsePlacement(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  if (*text == "thumbReach") return optimizer::PlacementPreference::thumbReach;
  if (*text == "topLeftPacked") return optimizer::PlacementPreference::topLeftPacked;
  return std::nullopt;
}

}  // namespace tessaloom::agent
