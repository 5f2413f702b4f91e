/*
 * Ranks the loose apps by launch weight and turns the best of them into a new Dock. proposeDock
 * gathers app identifiers through looseAppIDs, keeps those with a bundle that no other app shares,
 * sorts them and cuts the list to the slots available. It then compares the result with the
 * current Dock, to answer nothing when they match and otherwise to list what would have to leave.
 * The layout itself is only read.
 */
#include "TessaloomLayout/optimizer/DockProposal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;

namespace {

struct DockCandidate {
  std::string appID;
  double weight = 0;
  bool inDock = false;
};

}  // namespace

std::vector<std::string> looseAppIDs(const Layout& layout, bool includeUnknownPages) {
  std::vector<std::string> ids;
  for (const Page& page : *layout.pages) {
    // Pages of unknown visibility count only on request, and hidden pages not at all. Apps inside
    // folders are left out too, since only direct placements are read.
    const bool counted = page.visibility == PageVisibility::visible ||
                         (includeUnknownPages && page.visibility == PageVisibility::unknown);
    if (!counted) continue;
    for (const Placement& placement : *page.placements)
      if (placement.item.kind == Item::Kind::app) ids.push_back(placement.item.id);
  }
  for (const Item& item : *layout.dock)
    if (item.kind == Item::Kind::app) ids.push_back(item.id);
  return ids;
}

std::vector<std::string> appItemIDs(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const Item& item : items)
    if (item.kind == Item::Kind::app) ids.push_back(item.id);
  return ids;
}

std::optional<DockProposal> proposeDock(const Layout& layout, OrganizationMode mode,
                                        const std::map<std::string, double>& launchWeightsByBundleIdentifier,
                                        bool includeUnknownPages) {
  if (mode == OrganizationMode::preserveMyOrganization) return std::nullopt;
  if (layout.dockCapacity < 1) return std::nullopt;
  if (!LayoutValidator::validateStructure(layout, ValidationStage::editing).empty()) return std::nullopt;

  const std::vector<std::string> looseList = looseAppIDs(layout, includeUnknownPages);
  // The set drops repeated identifiers, so an app that stands in several places becomes one
  // candidate and cannot take two slots.
  const std::set<std::string> loose(looseList.begin(), looseList.end());
  const std::vector<std::string> dockList = appItemIDs(*layout.dock);
  const std::set<std::string> dockApps(dockList.begin(), dockList.end());
  std::unordered_map<std::string, const App*, text::CanonicalHash, text::CanonicalEqual> appsByID;
  // try_emplace keeps the first app when identifiers repeat under canonical text equality.
  for (const App& app : *layout.apps) appsByID.try_emplace(app.id, &app);
  const auto appsByBundle = appIDsByBundleIdentifier(layout);

  std::vector<DockCandidate> candidates;
  for (const std::string& appID : loose) {
    const auto app = appsByID.find(appID);
    if (app == appsByID.end()) continue;
    const std::optional<std::string>& bundle = app->second->bundleIdentifier;
    if (!bundle || bundle->empty()) continue;
    const auto carriers = appsByBundle.find(*bundle);
    // Weights are keyed by bundle, so apps sharing one would each claim the same launches; none of
    // them becomes a candidate.
    if (carriers != appsByBundle.end() && carriers->second.size() > 1) continue;
    double weight = 0;
    if (const auto found = launchWeightsByBundleIdentifier.find(*bundle);
        found != launchWeightsByBundleIdentifier.end())
      weight = isValidWeight(found->second) ? found->second : 0;
    candidates.push_back({appID, weight, dockApps.contains(appID)});
  }
  // One positive weight is enough to go on. Apps of weight 0 stay in the list and can still fill
  // slots left after the weighted ones.
  if (std::none_of(candidates.begin(), candidates.end(), [](const DockCandidate& c) { return c.weight > 0; }))
    return std::nullopt;

  // "app:" + a sorts before "app:" + b exactly when a sorts before b.
  std::sort(candidates.begin(), candidates.end(), [](const DockCandidate& a, const DockCandidate& b) {
    // With c at 9, and a and b at 5 of which only b is in the Dock, the order is c, b, a; two
    // slots then take c and b.
    if (a.weight != b.weight) return a.weight > b.weight;
    if (a.inDock != b.inDock) return a.inDock;
    return a.appID < b.appID;
  });

  // The capacity is at least 1 here. A capacity of 2 gives two slots, and one of 6 gives four.
  const size_t count = static_cast<size_t>(std::min<int64_t>(layout.dockCapacity, 4));
  DockProposal proposal;
  for (size_t i = 0; i < candidates.size() && i < count; ++i) {
    proposal.chosenAppIDs.insert(candidates[i].appID);
    proposal.newDock.push_back(Item::app(candidates[i].appID));
  }
  // Order matters in this comparison: the same apps in another sequence still make a proposal,
  // with nothing displaced.
  if (proposal.newDock == *layout.dock) return std::nullopt;
  // The new Dock holds app items only, so a folder in the current Dock is always among the
  // displaced.
  for (const Item& item : *layout.dock)
    if (std::find(proposal.newDock.begin(), proposal.newDock.end(), item) == proposal.newDock.end())
      proposal.displacedItems.push_back(item);
  return proposal;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
