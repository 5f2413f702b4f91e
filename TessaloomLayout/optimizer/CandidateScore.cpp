#include "TessaloomLayout/optimizer/CandidateScore.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/optimizer/DockProposal.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;

namespace {

bool isAppOrFolder(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// A page that is not hidden and holds neither placements nor unresolved items.
bool isEmptyOrdinaryPage(const Page& page) {
  return !page.isHidden() && page.placements.empty() && page.unresolvedItems.empty();
}

using LooseAppSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// The baseline's loose apps as a set. A run checks every candidate against one baseline,
// so the set of the last baseline is kept, as baselineStructureValid keeps its answer.
const LooseAppSet& baselineLooseApps(const Layout& baseline, bool includeUnknownPages) {
  struct Kept {
    Layout baseline;
    bool includeUnknownPages = false;
    LooseAppSet apps;
  };
  thread_local std::optional<Kept> last;
  if (!last || last->includeUnknownPages != includeUnknownPages || !(last->baseline == baseline)) {
    const std::vector<std::string> loose = looseAppIDs(baseline, includeUnknownPages);
    last = Kept{baseline, includeUnknownPages, LooseAppSet(loose.begin(), loose.end())};
  } else {
    last->baseline = baseline;  // as baselineStructureValid does
  }
  return last->apps;
}

// The Dock may only be rearranged into apps that stood loose in the baseline, no more of
// them than the baseline's Dock holds and never more than four.
bool dockReorganizationAllowed(const Layout& candidate, const Layout& baseline, bool assumesPageVisibility) {
  const std::vector<std::string> dockApps = appItemIDs(*candidate.dock);
  if (dockApps.size() < candidate.dock.size()) return false;
  const int64_t capacity = std::min<int64_t>(baseline.dockCapacity, 4);
  if (static_cast<int64_t>(dockApps.size()) > capacity) return false;
  const LooseAppSet& looseSet = baselineLooseApps(baseline, assumesPageVisibility);
  return std::all_of(dockApps.begin(), dockApps.end(), [&](const std::string& id) { return looseSet.contains(id); });
}

// Whether the baseline passes the structural checks. A run checks every candidate against
// one baseline, so the answer for the last baseline is kept; layouts share their parts, so
// comparing an unchanged baseline with the kept one costs little.
bool baselineStructureValid(const Layout& baseline) {
  struct Checked {
    Layout baseline;
    bool valid = false;
  };
  thread_local std::optional<Checked> last;
  if (!last || !(last->baseline == baseline)) {
    last = Checked{baseline, LayoutValidator::validateStructure(baseline, ValidationStage::completeProposal).empty()};
  } else {
    // An equal baseline held in other storage (the next run's copy) would be compared
    // part by part at every call: keep its own parts instead.
    last->baseline = baseline;
  }
  return last->valid;
}

}  // namespace

bool CandidateScore::isBetter(const CandidateScore& a, const CandidateScore& b) {
  if (a.swipeCost.has_value() != b.swipeCost.has_value()) return a.swipeCost.has_value();
  if (a.numericSwipeCost != b.numericSwipeCost) return a.numericSwipeCost < b.numericSwipeCost;
  if (a.occupiedEligiblePageCount != b.occupiedEligiblePageCount)
    return a.occupiedEligiblePageCount < b.occupiedEligiblePageCount;
  if (a.reachCost != b.reachCost) return a.reachCost < b.reachCost;
  if (a.firstPageLaunchWeight != b.firstPageLaunchWeight) return a.firstPageLaunchWeight > b.firstPageLaunchWeight;
  if (a.packedPageCounts != b.packedPageCounts) {
    if (packedPageCountsGreater(a.packedPageCounts, b.packedPageCounts)) return true;
    if (packedPageCountsGreater(b.packedPageCounts, a.packedPageCounts)) return false;
  }
  // std::string compares its bytes as unsigned values: code-point order for UTF-8.
  return a.stableSignature < b.stableSignature;
}

std::vector<int64_t> packedPageCounts(const Layout& layout) {
  std::vector<int64_t> counts;
  for (const Page& page : *layout.pages) {
    if (page.isHidden()) continue;
    counts.push_back(std::count_if(page.placements.begin(), page.placements.end(),
                                   [](const Placement& placement) { return isAppOrFolder(placement.item); }));
  }
  return counts;
}

bool packedPageCountsGreater(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  const size_t count = std::max(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::vector<OptimizationBlocker> candidateBlockers(const Layout& candidate, const Layout& baseline, bool preserveMode,
                                                   bool assumesPageVisibility, bool noDockPlan,
                                                   const std::set<std::string>& pageIDs) {
  // Against a valid baseline the candidate's structural faults are found from what it
  // changed from a valid layout (the same list as a full validation); otherwise it is
  // validated in full.
  const bool baselineValid = baselineStructureValid(baseline);
  LayoutIssues structural;
  if (baselineValid) {
    // Any structurally valid layout will do as the reference of the change; the last
    // candidate that passed usually differs least (the next page order, the next widget
    // arrangement).
    thread_local std::optional<Layout> lastPassed;
    structural = LayoutValidator::validateStructureOfChange(candidate, ValidationStage::completeProposal,
                                                            lastPassed ? *lastPassed : baseline);
    if (structural.empty()) lastPassed = candidate;
  } else {
    structural = LayoutValidator::validateStructure(candidate, ValidationStage::completeProposal);
  }
  if (!structural.empty()) return {OptimizationBlocker::invalidLayout(std::move(structural))};
  if (!baselineValid)
    return {OptimizationBlocker::invalidLayout({LayoutIssue::of(LayoutIssue::Code::invalidBaseline)})};

  std::vector<OptimizationBlocker> blockers;

  // The Dock rule applies only when this run may change the Dock and did.
  const bool dockReorganized = !preserveMode && !noDockPlan && *candidate.dock != *baseline.dock;
  if (dockReorganized && !dockReorganizationAllowed(candidate, baseline, assumesPageVisibility))
    blockers.push_back(OptimizationBlocker::dockReorganizationBlocked());

  for (const Page& page : *candidate.pages)
    if (!page.unresolvedItems.empty()) blockers.push_back(OptimizationBlocker::unresolvedGeometry(page.id));

  // A single page emptied because its apps went to the Dock is acceptable.
  const auto& pages = *candidate.pages;
  const auto shown = std::count_if(pages.begin(), pages.end(), [](const Page& page) { return !page.isHidden(); });
  const auto empty = std::count_if(pages.begin(), pages.end(), isEmptyOrdinaryPage);
  if (!(dockReorganized && shown == 1 && empty == 1)) {
    for (const Page& page : pages)
      if (isEmptyOrdinaryPage(page)) blockers.push_back(OptimizationBlocker::emptyOrdinaryPage(page.id));
  }

  if (!assumesPageVisibility) {
    for (const Page& page : pages)
      if (page.visibility == PageVisibility::unknown)
        blockers.push_back(OptimizationBlocker::unknownPageVisibility(page.id));
  }

  if (!blockers.empty()) return blockers;

  const OrganizationMode mode =
      preserveMode ? OrganizationMode::preserveMyOrganization : OrganizationMode::totalEfficiency;
  // Both layouts passed their structural checks above.
  const LayoutIssues issues =
      LayoutValidator::validateAgainstBaseline(candidate, baseline, LayoutOperation::automatic(mode), false, pageIDs);
  for (const LayoutIssue& issue : issues) {
    if (issue.code == LayoutIssue::Code::acquisitionInsufficientForAutomaticLayout) continue;
    if (issue.code == LayoutIssue::Code::dockChanged && !preserveMode && !noDockPlan) continue;
    blockers.push_back(OptimizationBlocker::invalidLayout({issue}));
  }
  return blockers;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
