// The Dock the optimiser proposes under total efficiency: the most-launched apps that
// stand directly on the working pages or in the Dock, and the loose-app filters that
// candidate scoring shares.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

struct DockProposal {
  std::set<std::string> chosenAppIDs;
  std::vector<model::Item> newDock;         // one app item per chosen app, in ranking order
  std::vector<model::Item> displacedItems;  // current Dock items not in the new Dock, in Dock order

  bool operator==(const DockProposal&) const = default;
};

// Nothing under preserveMyOrganization, without Dock slots, for a structurally invalid
// layout, without a loose app of positive weight, or when the proposal equals the
// current Dock. Otherwise up to min(dockCapacity, 4) loose apps with a bundle identifier
// of their own, by launch weight (invalid weights count 0), then current Dock apps first,
// then by "app:" + identifier.
std::optional<DockProposal> proposeDock(const model::Layout& layout, editor::OrganizationMode mode,
                                        const std::map<std::string, double>& launchWeightsByBundleIdentifier,
                                        bool includeUnknownPages);

// Apps placed directly on the visible pages (and pages of unknown visibility when asked),
// in page and placement order, then the apps directly in the Dock, in Dock order.
std::vector<std::string> looseAppIDs(const model::Layout& layout, bool includeUnknownPages);

// The identifiers of the app items among `items`, in order.
std::vector<std::string> appItemIDs(const std::vector<model::Item>& items);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
