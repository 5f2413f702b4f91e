/*
 * Turns a layout and recorded launch and transition weights into an activity model, and computes
 * the swipe cost a layout has under that model. build maps bundles to apps and apps to places,
 * weighs the eligible apps, then sorts every transition it reaches into kept or one of the
 * excluded counts. Kept transitions are stored beside an index of small app numbers, or summed at
 * once when just the cost is wanted. Costing gives each app number a location code and adds weight
 * times page distance over the kept transitions. CandidateSwipeCosts repeats this for many layouts
 * against one model, with a cheap lower bound that can show a candidate to be too costly.
 */
#include "TessaloomLayout/optimizer/ActivityModel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

// Keys are hashed and compared by canonical text equality, so two spellings that are canonically
// equal share one entry, and the spelling inserted first stays as the key.
template <class V>
using CanonicalMap = std::unordered_map<std::string, V, text::CanonicalHash, text::CanonicalEqual>;
using CanonicalSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// The first folder of each identifier.
CanonicalMap<const Folder*> firstFolders(const Layout& layout) {
  // try_emplace leaves an existing entry alone, which is what makes the first folder win. The
  // pointers refer into the layout's own folder list, so the map must not outlive it.
  CanonicalMap<const Folder*> folders;
  for (const Folder& folder : *layout.folders) folders.try_emplace(folder.id, &folder);
  return folders;
}

// Appends in page order, then slot order, and skips empty slots. Repeated apps are kept, so a
// caller that sums over the result counts them again.
void appendFolderApps(const Folder& folder, std::vector<std::string>& out) {
  for (const auto& page : folder.pages)
    for (const auto& slot : page)
      if (slot) out.push_back(*slot);
}

// itemAppIDs with the folders looked up once.
std::vector<std::string> appsOf(const Item& item, const CanonicalMap<const Folder*>& folders) {
  // Stays empty for an item that is neither app nor folder, and for a folder whose identifier the
  // layout does not have.
  std::vector<std::string> ids;
  if (item.kind == Item::Kind::app) {
    ids.push_back(item.id);
  } else if (item.kind == Item::Kind::folder) {
    const auto it = folders.find(item.id);
    if (it != folders.end()) appendFolderApps(*it->second, ids);
  }
  return ids;
}

// Bundles in order of first appearance, each with its apps in app order.
struct BundleGroup {
  // Spelled as the first app of the group spells it; later apps may use a canonically equal
  // spelling.
  std::string bundle;
  std::vector<std::string> appIDs;
};

// For apps A, B, C with bundles x, y, x the result is x with A and C, then y with B. A group of
// two or more apps is what build treats as ambiguous.
std::vector<BundleGroup> groupBundles(const Layout& layout) {
  std::vector<BundleGroup> groups;
  CanonicalMap<size_t> groupOf;
  for (const App& app : *layout.apps) {
    // Apps without a usable bundle identifier join no group, so two apps with an empty identifier
    // do not make an ambiguous bundle.
    if (!app.bundleIdentifier || app.bundleIdentifier->empty()) continue;
    // The size is read before the push below, so a new bundle's number is the position its group
    // is about to take.
    const auto [it, inserted] = groupOf.try_emplace(*app.bundleIdentifier, groups.size());
    if (inserted) groups.push_back({*app.bundleIdentifier, {}});
    groups[it->second].appIDs.push_back(app.id);
  }
  return groups;
}

// An app that stands in several places gets the last one visited: a later page replaces an earlier
// one, and the Dock replaces any page. The page number here is the index in the layout, not the
// ordinal among counted pages that locationCodes uses.
CanonicalMap<BundleLocation> locateApps(const Layout& layout, const CanonicalMap<const Folder*>& folders) {
  CanonicalMap<BundleLocation> locations;
  const auto& pages = *layout.pages;
  for (size_t i = 0; i < pages.size(); ++i) {
    const BundleLocation location =
        pages[i].isHidden() ? BundleLocation::hidden() : BundleLocation::page(static_cast<int64_t>(i));
    for (const Placement& placement : *pages[i].placements)
      for (auto& id : appsOf(placement.item, folders)) locations.insert_or_assign(std::move(id), location);
  }
  // Visited after the pages so that the Dock wins for an app found in both.
  for (const Item& item : *layout.dock)
    for (auto& id : appsOf(item, folders)) locations.insert_or_assign(std::move(id), BundleLocation::dock());
  return locations;
}

using FolderNumbers = CanonicalMap<std::vector<int32_t>>;

// The resolved app numbers of the first folder of each identifier.
FolderNumbers numberFolders(const SharedList<Folder>& folders, const ActivityModelIndex& index) {
  // Folder contents become app numbers, so that locating apps needs no text lookup per slot. Apps
  // without a number, such as those of ambiguous bundles, are dropped because no kept transition
  // can refer to them.
  FolderNumbers numbers;
  for (const Folder& folder : folders) {
    // Skips later folders with the same identifier, in line with firstFolders and folderAppIDs.
    if (numbers.contains(folder.id)) continue;
    std::vector<int32_t> apps;
    for (const auto& page : folder.pages) {
      for (const auto& slot : page) {
        if (!slot) continue;
        const auto it = index.appNumbers.find(*slot);
        if (it != index.appNumbers.end()) apps.push_back(it->second);
      }
    }
    numbers.emplace(folder.id, std::move(apps));
  }
  return numbers;
}

// Rebuilds from a finished model the index that build normally attaches. Entry k of transitionApps
// describes entry k of validTransitions, so the two lists must keep the same length and order.
std::shared_ptr<const ActivityModelIndex> makeIndex(const ActivityModel& model, const Layout& layout) {
  auto index = std::make_shared<ActivityModelIndex>();
  CanonicalMap<int32_t> bundleApp;
  for (const auto& [bundle, appID] : model.bundleToAppID) {
    // The number is the size before the push, so appIDs[number] is the app itself. Two bundles
    // that resolve to the same app share one number.
    const auto [it, inserted] = index->appNumbers.try_emplace(appID, static_cast<int32_t>(index->appIDs.size()));
    if (inserted) index->appIDs.push_back(appID);
    bundleApp.try_emplace(bundle, it->second);
  }
  // A bundle the model does not map becomes −1, which SwipeSum::add skips.
  const auto numberOf = [&](const std::string& bundle) {
    const auto it = bundleApp.find(bundle);
    return it == bundleApp.end() ? int32_t{-1} : it->second;
  };
  index->transitionApps.reserve(model.validTransitions.size());
  for (const auto& t : model.validTransitions)
    index->transitionApps.emplace_back(numberOf(t.fromBundleIdentifier), numberOf(t.toBundleIdentifier));
  index->bundleCount = model.bundleToAppID.size();
  // Records which folder list folderApps was made from. Later readers compare storage with it to
  // decide whether folderApps still applies to their layout.
  index->folders = layout.folders;
  index->folderApps = numberFolders(*layout.folders, *index);
  return index;
}

// Compares counts, not contents: an index is taken to belong to the model when it has as many
// transitions and bundles. Code that edits a model's transitions or bundles has to replace the
// index with it.
bool indexFits(const ActivityModel& model) {
  return model.index && model.index->transitionApps.size() == model.validTransitions.size() &&
         model.index->bundleCount == model.bundleToAppID.size();
}

// What one transition does to the model.
enum class Outcome { keptMapped, keptDock, dock, hidden, unmapped };

// The order of the tests decides mixed cases. From a hidden page to the Dock, the result is dock
// when the Dock is left out but hidden when it is included.
Outcome classify(LocationKind from, LocationKind to, bool includesDock) {
  using L = LocationKind;
  // Without the Dock, an end in the Dock settles the outcome before hidden pages are looked at,
  // and a page to page transition is the one case that is kept.
  if (!includesDock) {
    if (from == L::dock || to == L::dock) return Outcome::dock;
    if (from == L::hidden) return Outcome::hidden;
    if (to == L::page) return from == L::page ? Outcome::keptMapped : Outcome::unmapped;
    if (to == L::hidden) return Outcome::hidden;
    return Outcome::unmapped;
  }
  if (from == L::hidden) return Outcome::hidden;
  if (to == L::page) {
    if (from == L::page) return Outcome::keptMapped;
    if (from == L::dock) return Outcome::keptDock;
    return Outcome::unmapped;
  }
  // Here the origin is a page, the Dock or unavailable. An unavailable origin has no place to
  // measure from, so the transition is counted for the Dock but not kept.
  if (to == L::dock) return from == L::unavailable ? Outcome::dock : Outcome::keptDock;
  if (to == L::hidden) return Outcome::hidden;
  return from == L::dock ? Outcome::dock : Outcome::unmapped;
}

// An ambiguous entry carries a default location and no app number, so readers must test ambiguous
// before using the other two fields.
struct BundleEntry {
  bool ambiguous = false;
  BundleLocation location;
  int32_t app = -1;  // the resolved app's number in the model's index
};

// Looks up the bundles of transitions, each distinct spelling once: text equal byte for
// byte is canonically equal, and consecutive transitions mostly share a bundle (one's
// destination is the next one's origin).
class BundleResolver {
 public:
  // Keeps a reference to the map and hands out pointers into it, so the map must outlive the
  // resolver. It must also be complete by then: a lookup that found nothing is remembered as
  // nothing.
  explicit BundleResolver(const CanonicalMap<BundleEntry>& bundles) : bundles_(bundles) {}

  // The entry of `bundle`, nothing when it has none.
  const BundleEntry* find(const std::string& bundle) {
    const std::string_view text(bundle);
    // The usual case for consecutive transitions: one comparison, with no hashing or probing.
    if (hasLast_ && sameBytes(text, last_)) return lastEntry_;
    const uint64_t hash = SpellingHash{}(text);
    Slot* slot = &slots_[slotIndex(hash)];
    // Walks from the hashed slot, wrapping at the end, to the matching spelling or the first empty
    // slot. It terminates because the table is kept at most half full.
    while (slot->text.data() && !(slot->hash == hash && sameBytes(slot->text, text)))
      slot = slot == &slots_.back() ? slots_.data() : slot + 1;
    if (!slot->text.data()) {
      // The canonical lookup runs once per distinct spelling. Canonically equal spellings take
      // separate slots here but end at the same entry.
      const auto found = bundles_.find(bundle);
      // A copy of the spelling, close to the others, so that later comparisons do not
      // reach into the transition that brought it.
      const std::string& spelling = spellings_.emplace_back(bundle);
      *slot = Slot{hash, spelling, found == bundles_.end() ? nullptr : &found->second};
      // Points at the stored copy, not at the argument, whose text may be gone by the next call.
      last_ = slot->text;
      lastEntry_ = slot->entry;
      // Growing comes after the result has been saved, because it replaces the table and leaves
      // slot dangling. With 1024 slots, the 513th spelling makes 1026 > 1024 and the table doubles
      // to 2048.
      if (++used_ * 2 > slots_.size()) grow();
    } else {
      last_ = slot->text;
      lastEntry_ = slot->entry;
    }
    hasLast_ = true;
    return lastEntry_;
  }

 private:
  // The spellings seen so far, in an open-addressed table (linear probing, at most half
  // full); an empty slot has no text. A std::string's data is never null.
  struct Slot {
    // Stored so that probing can reject most other spellings without reading their text, and so
    // that grow need not hash again.
    uint64_t hash = 0;
    // Null data marks the slot as empty. Size zero could not serve as the mark, since an empty
    // bundle identifier is a spelling of its own.
    std::string_view text{nullptr, 0};
    const BundleEntry* entry = nullptr;
  };

  // Multiplies and takes the top slotBits_ bits: with 10 bits the shift is 54 and the result lies
  // in 0 to 1023. The table size must therefore stay equal to two to the power of slotBits_.
  size_t slotIndex(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - slotBits_));
  }

  // Doubles the table and reinserts the old slots. The new size is worked out from the old
  // slotBits_, which must then be raised before slotIndex is used again.
  void grow() {
    std::vector<Slot> old(size_t{1} << (slotBits_ + 1));
    old.swap(slots_);
    ++slotBits_;
    for (const Slot& entry : old) {
      if (!entry.text.data()) continue;
      // The stored spellings are already distinct, so the first empty slot will do and no text is
      // compared.
      Slot* slot = &slots_[slotIndex(entry.hash)];
      while (slot->text.data()) slot = slot == &slots_.back() ? slots_.data() : slot + 1;
      *slot = entry;
    }
  }

  // Reads eight bytes through memcpy, which is valid at any alignment. The caller must make sure
  // that eight bytes are there.
  static uint64_t word(const char* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }

  // Byte equality that rejects most different spellings by their last eight bytes.
  static bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Identifiers often share a long prefix such as a reversed domain, so their ends differ sooner
    // than their beginnings.
    if (a.size() >= 8 && word(a.data() + a.size() - 8) != word(b.data() + b.size() - 8)) return false;
    return a == b;
  }

  // Hashes the length and the first, middle and last eight bytes (all bytes of a short
  // text); lookups still compare every byte.
  struct SpellingHash {
    // Texts that agree in length and in the sampled bytes collide, which costs extra probes but
    // cannot give a wrong entry.
    size_t operator()(std::string_view text) const {
      const size_t n = text.size();
      uint64_t h = n * 0x9E3779B97F4A7C15ull;
      if (n >= 8) {
        h = (h ^ word(text.data())) * 0xBF58476D1CE4E5B9ull;
        // The middle word starts at n / 2 − 4, which is 0 for n = 8 and 6 for n = 20, so it lies
        // inside the text for any n of 8 or more.
        h = (h ^ (h >> 31) ^ word(text.data() + n / 2 - 4)) * 0x94D049BB133111EBull;
        h ^= (h >> 29) ^ word(text.data() + n - 8);
      } else {
        // At most seven bytes reach this loop, so the largest shift is 48 and each byte gets its
        // own place in h.
        for (size_t i = 0; i < n; ++i) h ^= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
      }
      h ^= h >> 33;
      h *= 0xFF51AFD7ED558CCDull;
      h ^= h >> 33;
      h *= 0xC4CEB9FE1A85EC53ull;
      return static_cast<size_t>(h ^ (h >> 33));
    }
  };

  const CanonicalMap<BundleEntry>& bundles_;
  // Must be declared before slots_, whose initialiser reads it; members are initialised in order
  // of declaration.
  unsigned slotBits_ = 10;
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << slotBits_);
  // Slots and last_ hold views into these strings. A deque keeps its elements in place when it
  // grows at the end, whereas a vector would move short strings along with their characters.
  std::deque<std::string> spellings_;  // never moved once added
  size_t used_ = 0;
  bool hasLast_ = false;
  std::string_view last_;
  const BundleEntry* lastEntry_ = nullptr;
};

// Location codes of one evaluation: a page ordinal (≥ 0) or one of these.
constexpr int64_t kDock = -1;
constexpr int64_t kHidden = -2;
// The three codes are all negative, so one test for a value below zero tells a counted page from
// any other place.
constexpr int64_t kUnavailable = -3;

// saturatingProductReporting(w, d) for the page distances d of one evaluation, with
// M / d worked out once per distance instead of once per transition.
class DistanceProducts {
 public:
  // Ordinals run from 0 to countedPages − 1, so the greatest distance is countedPages − 1 and the
  // table covers it. Entry 0 is never read, because distance 0 returns earlier.
  explicit DistanceProducts(size_t countedPages) : limits_(countedPages, 0.0) {
    for (size_t d = 1; d < countedPages; ++d) limits_[d] = kGreatestFiniteDouble / static_cast<double>(d);
  }

  SaturatedValue operator()(double w, int64_t d) const {
    // Distances outside the table take the general function, so the table affects speed and not
    // the range accepted.
    if (d < 0 || static_cast<size_t>(d) >= limits_.size()) return saturatingProductReporting(w, static_cast<double>(d));
    // Comes before the zero test so that a weight that is not finite, or is negative, reports
    // overflow even at distance 0.
    if (!std::isfinite(w) || w < 0) return {kGreatestFiniteDouble, true};
    if (w == 0 || d == 0) return {0, false};
    if (limits_[static_cast<size_t>(d)] < w) return {kGreatestFiniteDouble, true};
    const double product = w * static_cast<double>(d);
    // The limit M / d is itself rounded, so a weight just at it can still multiply to infinity.
    if (!std::isfinite(product)) return {kGreatestFiniteDouble, true};
    return {product, false};
  }

 private:
  std::vector<double> limits_;  // M / d, by distance d ≥ 1
};

// The code of each page of `layout`: the ordinal of a counted page, hidden for the rest.
std::vector<int64_t> pageCodes(const Layout& layout, const std::vector<int64_t>& countedPageIndices) {
  // For five visible pages with counted indices 0, 2 and 3, the codes are 0, −2, 1, 2, −2. Pages 0
  // and 2 are thus one swipe apart, since the uncounted page between them adds no distance.
  const auto& pages = *layout.pages;
  std::vector<int64_t> pageCode(pages.size(), kHidden);
  for (size_t k = 0; k < countedPageIndices.size(); ++k) {
    const int64_t i = countedPageIndices[k];
    // Indices outside the layout are ignored but still use up their ordinal k. If an index is
    // listed twice, the later ordinal stands.
    if (i >= 0 && static_cast<size_t>(i) < pages.size()) pageCode[i] = static_cast<int64_t>(k);
  }
  // Runs last so that a hidden page stays hidden even when it is listed as counted. The ordinals
  // of the other pages do not close up around it.
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].isHidden()) pageCode[i] = kHidden;
  return pageCode;
}

// Calls `mark` with each resolved app number of `item`.
template <class Mark>
void forEachAppOf(const Item& item, const ActivityModelIndex& index, const FolderNumbers& folderApps, Mark&& mark) {
  // An app without a number is passed over silently. An app that a folder holds twice is marked
  // twice, which does no harm when mark assigns a location.
  if (item.kind == Item::Kind::app) {
    const auto it = index.appNumbers.find(item.id);
    if (it != index.appNumbers.end()) mark(it->second);
  } else if (item.kind == Item::Kind::folder) {
    const auto it = folderApps.find(item.id);
    if (it != folderApps.end())
      for (const int32_t app : it->second) mark(app);
  }
}

// The location code of every app of `index` in `layout`: the ordinal of its page among
// `countedPageIndices`, or kDock, kHidden, kUnavailable.
std::vector<int64_t> locationCodes(const Layout& layout, const ActivityModelIndex& index,
                                   const std::vector<int64_t>& countedPageIndices) {
  // The index's own folder contents are reused when the layout still shares the same folder
  // storage. Otherwise they are worked out again, since a folder with the same identifier may now
  // hold other apps.
  const FolderNumbers* folderApps = &index.folderApps;
  FolderNumbers ownFolders;
  if (!layout.folders.sharesStorageWith(index.folders)) {
    ownFolders = numberFolders(*layout.folders, index);
    folderApps = &ownFolders;
  }

  const std::vector<int64_t> pageCode = pageCodes(layout, countedPageIndices);
  const auto& pages = *layout.pages;
  // An app met neither on a page nor in the Dock keeps this value.
  std::vector<int64_t> location(index.appIDs.size(), kUnavailable);
  // Pages in order, then the Dock, with the last visit winning, as in locateApps.
  // CandidateSwipeCosts::locate repeats this order and must change with it.
  for (size_t i = 0; i < pages.size(); ++i)
    for (const Placement& placement : *pages[i].placements)
      forEachAppOf(placement.item, index, *folderApps, [&](int32_t app) { location[app] = pageCode[i]; });
  for (const Item& item : *layout.dock)
    forEachAppOf(item, index, *folderApps, [&](int32_t app) { location[app] = kDock; });
  return location;
}

// The swipe cost summed one kept transition at a time, in their order.
class SwipeSum {
 public:
  SwipeSum(std::vector<int64_t> location, size_t countedPages)
      : location_(std::move(location)), product_(countedPages) {}

  // A transition between app numbers `from` and `to` (−1 when unresolved).
  void add(double weight, int32_t from, int32_t to) {
    // Tested before the codes are read, because −1 would index outside location_.
    if (from < 0 || to < 0) return;
    const int64_t a = location_[static_cast<size_t>(from)];
    const int64_t b = location_[static_cast<size_t>(to)];
    // An end in the Dock, on a hidden or uncounted page, or nowhere has no page distance, so the
    // transition adds nothing and does not count as measured.
    if (a < 0 || b < 0) return;
    const SaturatedValue term = product_(weight, a > b ? a - b : b - a);
    const SaturatedValue total = saturatingSumReporting(sum_, term.value);
    // Set for distance 0 as well, so transitions within one page give a cost of 0 rather than no
    // cost.
    measured_ = true;
    sum_ = total.value;
    // Once set it stays set: a total that was capped at any step cannot be trusted as a number.
    overflow_ = overflow_ || term.overflow || total.overflow;
  }

  // Has three results: the default when no transition could be measured, no value with the
  // overflow flag when something saturated, and otherwise the sum.
  ModeledSwipeCost cost() const {
    if (!measured_) return {};
    if (overflow_) return {std::nullopt, true};
    return {sum_, false};
  }

 private:
  std::vector<int64_t> location_;
  DistanceProducts product_;
  double sum_ = 0;
  bool overflow_ = false;
  bool measured_ = false;
};

// `weightOf(k)` is the weight of kept transition k of `index`.
template <class WeightOf, class IsCancelled>
ModeledSwipeCost evaluateIndexed(const Layout& layout, const ActivityModelIndex* index,
                                 const std::vector<int64_t>& countedPageIndices, WeightOf&& weightOf,
                                 IsCancelled&& isCancelled) {
  // Returns before the codes are worked out, and without asking for cancellation.
  if (index->transitionApps.empty()) return {};
  SwipeSum sum(locationCodes(layout, *index, countedPageIndices), countedPageIndices.size());
  for (size_t k = 0; k < index->transitionApps.size(); ++k) {
    // A cancelled sum is discarded, so a partial cost is not mistaken for a full one.
    if (isCancelled()) return {};
    const auto [from, to] = index->transitionApps[k];
    sum.add(weightOf(k), from, to);
  }
  return sum.cost();
}

// An estimate's swipe cost, summed while the model is built: the kept transitions are
// neither stored in `validTransitions` nor indexed. `cancellation` is checked before each
// kept transition, as estimateModeledSwipeCost does; once requested, the cost is absent
// and the build stops there, with `wasCancelled` set.
struct CostWhileBuilding {
  // Held by reference, so the list must live until build returns.
  const std::vector<int64_t>& countedPageIndices;
  std::stop_token cancellation;
  ModeledSwipeCost cost;
};

// `costWhileBuilding`, when given, takes the kept transitions in place of
// `validTransitions`, which then stays empty (the estimates need only the cost).
ActivityModel build(const Layout& layout, const OptimizationActivity& activity,
                    const std::vector<int64_t>& eligiblePageIndices, bool includesDock,
                    OptimizerCancellationProbe* probe, const PageItemsFunction& pageItemsOf,
                    const ItemAppIDsFunction& appIDsOf, CostWhileBuilding* costWhileBuilding = nullptr) {
  ActivityModel model;
  const auto folders = firstFolders(layout);

  // Bundles to apps, and where each resolved app stands.
  const auto locations = locateApps(layout, folders);
  CanonicalMap<BundleEntry> bundles;
  for (const BundleGroup& group : groupBundles(layout)) {
    // A bundle stands for an app only when exactly one app has it. That app may be placed nowhere,
    // which makes its location unavailable but still leaves it mapped.
    if (group.appIDs.size() == 1) {
      const auto it = locations.find(group.appIDs.front());
      const BundleLocation location = it == locations.end() ? BundleLocation::unavailable() : it->second;
      model.bundleToAppID.emplace(group.bundle, group.appIDs.front());
      model.bundleLocations.emplace(group.bundle, location);
      bundles.emplace(group.bundle, BundleEntry{false, location});
    } else {
      // With two or more apps there is no telling which one a weight belongs to. The entry is
      // still recorded, so that launch weights and transitions can recognise the bundle and pass
      // over it.
      model.ambiguousBundleIDs.insert(group.bundle);
      bundles.emplace(group.bundle, BundleEntry{true, {}});
    }
  }

  // The index's app numbers, as makeIndex gives them.
  auto index = std::make_shared<ActivityModelIndex>();
  for (const auto& [bundle, appID] : model.bundleToAppID) {
    const auto [it, inserted] = index->appNumbers.try_emplace(appID, static_cast<int32_t>(index->appIDs.size()));
    if (inserted) index->appIDs.push_back(appID);
    // The lookup cannot fail, since each mapped bundle was put into bundles above. The number has
    // to be in place before transitions are resolved, because keep reads it from the entry.
    bundles.find(bundle)->second.app = it->second;
  }

  // Eligible apps: those of the eligible pages' items and, with the Dock, the Dock's.
  CanonicalSet eligibleApps;
  // Uses the functions passed in, so a caller can replace how pages list their items and how items
  // list their apps.
  const auto addEligible = [&](const Item& item) {
    for (auto& id : appIDsOf(item, layout)) eligibleApps.insert(std::move(id));
  };
  for (const int64_t pageIndex : eligiblePageIndices)
    for (const Item& item : pageItemsOf(pageIndex, layout)) addEligible(item);
  if (includesDock)
    for (const Item& item : *layout.dock) addEligible(item);

  // Launch weights.
  CanonicalSet invalidBundles;
  CanonicalMap<double> validWeights;
  std::vector<std::string> invalidSorted;  // the map's order is ascending already
  for (const auto& [bundle, weight] : activity.launchWeights) {
    if (isValidWeight(weight)) {
      validWeights.insert_or_assign(bundle, weight);
    } else {
      invalidBundles.insert(bundle);
      invalidSorted.push_back(bundle);
    }
  }
  model.diagnostics.invalidLaunchWeightCount = static_cast<int64_t>(invalidSorted.size());

  std::set<std::string> missing;
  std::set<std::string> unavailable;
  for (const App& app : *layout.apps) {
    if (!eligibleApps.contains(app.id)) continue;
    // Without a bundle identifier no weight can be looked up, so the app is reported and gets no
    // entry in appLaunchWeights.
    if (!app.bundleIdentifier) {
      unavailable.insert(app.id);
      continue;
    }
    const auto entry = bundles.find(*app.bundleIdentifier);
    // Ambiguous bundles already have their own diagnostic, so their apps get no weight entry and
    // are not reported as missing.
    if (entry == bundles.end() || entry->second.ambiguous) continue;
    // Zero stands both for a missing weight and for an invalid one. Only the missing one goes into
    // missing, because the invalid one is already in invalidSorted.
    double weight = 0;
    if (!invalidBundles.contains(*app.bundleIdentifier)) {
      const auto w = validWeights.find(*app.bundleIdentifier);
      if (w != validWeights.end()) {
        weight = w->second;
        // Set by a weight that was really supplied, so a model filled with default zeros does not
        // count as having launch data.
        model.hasUsableLaunchData = true;
      } else {
        missing.insert(*app.bundleIdentifier);
      }
    }
    model.appLaunchWeights.insert_or_assign(app.id, weight);
  }

  index->folders = layout.folders;
  // Needs the app numbers assigned above, and must come before the call to locationCodes below,
  // which reads folderApps from this index.
  index->folderApps = numberFolders(*layout.folders, *index);

  // Transitions.
  auto& d = model.diagnostics;
  double mappedWeight = 0;
  BundleResolver resolver(bundles);
  std::optional<SwipeSum> swipes;
  bool costCancelled = false;
  // Counted apart from validTransitions, which stays empty when the cost is summed during the
  // build.
  size_t keptCount = 0;
  if (costWhileBuilding) {
    swipes.emplace(locationCodes(layout, *index, costWhileBuilding->countedPageIndices),
                   costWhileBuilding->countedPageIndices.size());
  } else {
    model.validTransitions.reserve(activity.transitions.size());
    index->transitionApps.reserve(activity.transitions.size());
  }
  // The single place where a kept transition is recorded. Storing the transition and its pair of
  // app numbers together keeps the two lists parallel.
  const auto keep = [&](const AppTransitionWeight& t, const BundleEntry& from, const BundleEntry& to) {
    ++keptCount;
    if (!costWhileBuilding) {
      model.validTransitions.push_back(t);
      index->transitionApps.emplace_back(from.app, to.app);
    } else if (!costCancelled) {
      costCancelled = costWhileBuilding->cancellation.stop_requested();
      if (!costCancelled) swipes->add(t.weight, from.app, to.app);
    }
  };
  for (const AppTransitionWeight& t : activity.transitions) {
    // The probe is asked once per transition, including those that turn out invalid or unmapped.
    // What was counted before a cancellation stays in the model.
    if ((probe && probe->tick()) || costCancelled) {
      model.wasCancelled = true;
      break;
    }
    // Comes before the bundle lookups, so a transition with a bad weight and unknown bundles is
    // counted once, as invalid.
    if (!isValidWeight(t.weight)) {
      ++d.invalidTransitionWeightCount;
      continue;
    }
    const BundleEntry* from = resolver.find(t.fromBundleIdentifier);
    const BundleEntry* to = resolver.find(t.toBundleIdentifier);
    if (!from || !to || from->ambiguous || to->ambiguous) {
      ++d.unmappedTransitionCount;
      continue;
    }
    switch (classify(from->location.kind, to->location.kind, includesDock)) {
      case Outcome::keptMapped: {
        keep(t, *from, *to);
        ++d.mappedTransitionCount;
        // Sums page to page transitions only; kept Dock transitions do not enter the mapped
        // weight. An overflow at any step marks the whole model as capped.
        const SaturatedValue sum = saturatingSumReporting(mappedWeight, t.weight);
        mappedWeight = sum.value;
        model.arithmeticCapped = model.arithmeticCapped || sum.overflow;
        break;
      }
      case Outcome::keptDock:
        // A kept Dock transition goes into the same count as those dropped for the Dock, so
        // dockTransitionCount alone does not tell whether they were used.
        keep(t, *from, *to);
        ++d.dockTransitionCount;
        break;
      case Outcome::dock: ++d.dockTransitionCount; break;
      case Outcome::hidden: ++d.hiddenPageTransitionCount; break;
      case Outcome::unmapped: ++d.unmappedTransitionCount; break;
    }
  }

  // Output.
  if (d.mappedTransitionCount > 0 && !model.arithmeticCapped) d.mappedTransitionWeight = mappedWeight;
  // Everything that is not page to page counts as excluded, kept Dock transitions included. Of 10
  // transitions with 6 mapped and 1 kept for the Dock, 4 are excluded. After a cancellation the
  // unread ones are among them.
  d.excludedTransitionCount = static_cast<int64_t>(activity.transitions.size()) - d.mappedTransitionCount;
  // Copied from ordered sets, so the lists have no repeats and do not depend on the order of apps
  // in the layout.
  d.missingLaunchBundleIdentifiers.assign(missing.begin(), missing.end());
  d.appBundleIdentifiersUnavailable.assign(unavailable.begin(), unavailable.end());
  d.ambiguousBundleIdentifiers.assign(model.ambiguousBundleIDs.begin(), model.ambiguousBundleIDs.end());
  model.hasUsableTransitionData = keptCount > 0;

  // The limitations come in a fixed order: per bundle or app first, then the totals, which are
  // added only when above zero.
  auto& limits = model.limitations;
  for (const auto& bundle : d.missingLaunchBundleIdentifiers)
    limits.push_back(OptimizationLimitation::missingLaunchWeight(bundle));
  for (const auto& appID : d.appBundleIdentifiersUnavailable)
    limits.push_back(OptimizationLimitation::appBundleIdentifierUnavailable(appID));
  for (const auto& bundle : invalidSorted) limits.push_back(OptimizationLimitation::invalidLaunchWeight(bundle));
  for (const auto& bundle : d.ambiguousBundleIdentifiers)
    limits.push_back(OptimizationLimitation::ambiguousBundleMapping(bundle));
  if (d.invalidTransitionWeightCount > 0)
    limits.push_back(OptimizationLimitation::excludedInvalidTransitionWeights(d.invalidTransitionWeightCount));
  if (d.unmappedTransitionCount > 0)
    limits.push_back(OptimizationLimitation::excludedUnmappedTransitions(d.unmappedTransitionCount));
  if (d.dockTransitionCount > 0)
    limits.push_back(OptimizationLimitation::excludedDockTransitions(d.dockTransitionCount));
  if (d.hiddenPageTransitionCount > 0)
    limits.push_back(OptimizationLimitation::excludedHiddenPageTransitions(d.hiddenPageTransitionCount));

  // Lets indexFits accept this index. It also fits after a cost-only build, where both transition
  // lists are empty.
  index->bundleCount = model.bundleToAppID.size();
  model.index = std::move(index);
  // swipes has a value whenever costWhileBuilding is given. After a cancellation the cost keeps
  // its default, so the partial sum is not handed out.
  if (costWhileBuilding && !costCancelled) costWhileBuilding->cost = swipes->cost();
  return model;
}

template <class IsCancelled>
ModeledSwipeCost evaluate(const Layout& layout, const ActivityModel& model,
                          const std::vector<int64_t>& countedPageIndices, IsCancelled&& isCancelled) {
  if (model.validTransitions.empty()) return {};
  // Owns a rebuilt index for the length of the call, while index is a plain pointer to whichever
  // of the two is in use.
  std::shared_ptr<const ActivityModelIndex> rebuilt;
  const ActivityModelIndex* index = model.index.get();
  if (!indexFits(model)) {
    rebuilt = makeIndex(model, layout);
    index = rebuilt.get();
  }
  return evaluateIndexed(
      layout, index, countedPageIndices, [&model](size_t k) { return model.validTransitions[k].weight; },
      std::forward<IsCancelled>(isCancelled));
}

}  // namespace

// ---- Supporting operations

std::map<std::string, std::vector<std::string>> appIDsByBundleIdentifier(const Layout& layout) {
  std::map<std::string, std::vector<std::string>> result;
  // Groups are moved out, since the list is a temporary. Ambiguous bundles are included with all
  // their apps.
  for (auto& group : groupBundles(layout)) result.emplace(std::move(group.bundle), std::move(group.appIDs));
  return result;
}

std::map<std::string, BundleLocation> appLocations(const Layout& layout) {
  // Copied into an ordered map, so callers see the apps in key order rather than hash order.
  const auto locations = locateApps(layout, firstFolders(layout));
  return {locations.begin(), locations.end()};
}

std::vector<std::string> folderAppIDs(const std::string& folderID, const Layout& layout) {
  std::vector<std::string> ids;
  for (const Folder& folder : *layout.folders) {
    // Stops at the first match even if that folder is empty, so a later folder with the same
    // identifier is not consulted.
    if (sameText(folder.id, folderID)) {
      appendFolderApps(folder, ids);
      break;
    }
  }
  return ids;
}

// Searches the folder list on each call; inner loops use appsOf, which takes a prepared map
// instead.
std::vector<std::string> itemAppIDs(const Item& item, const Layout& layout) {
  if (item.kind == Item::Kind::app) return {item.id};
  if (item.kind == Item::Kind::folder) return folderAppIDs(item.id, layout);
  return {};
}

std::vector<Item> pageItems(int64_t pageIndex, const Layout& layout) {
  std::vector<Item> items;
  // An index outside the layout gives an empty list, so callers may pass page indices unchecked.
  // The negative test comes first because the cast would turn −1 into a huge number.
  if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= layout.pages.size()) return items;
  const auto& placements = *(*layout.pages)[pageIndex].placements;
  items.reserve(placements.size());
  for (const Placement& placement : placements) items.push_back(placement.item);
  return items;
}

// ---- Builders

ActivityModel buildActivityModel(const Layout& layout, const OptimizationActivity& activity,
                                 const std::vector<int64_t>& eligiblePageIndices, bool includesDock,
                                 OptimizerCancellationProbe& probe, const PageItemsFunction& pageItemsOf,
                                 const ItemAppIDsFunction& appIDsOf) {
  return build(layout, activity, eligiblePageIndices, includesDock, &probe, pageItemsOf, appIDsOf);
}

ActivityModel buildActivityModel(const Layout& layout, const OptimizationActivity& activity,
                                 const std::vector<int64_t>& eligiblePageIndices, bool includesDock,
                                 OptimizerCancellationProbe& probe) {
  return build(layout, activity, eligiblePageIndices, includesDock, &probe, pageItems, itemAppIDs);
}

ActivityModel buildEstimateActivityModel(const Layout& layout, const OptimizationActivity& activity,
                                         const std::vector<int64_t>& eligiblePageIndices, bool includesDock) {
  // Passes no probe, so this build cannot be cancelled and runs through every transition.
  return build(layout, activity, eligiblePageIndices, includesDock, nullptr, pageItems, itemAppIDs);
}

EstimateActivity buildEstimateActivity(const Layout& layout, const OptimizationActivity& activity,
                                       const std::vector<int64_t>& countedPageIndices, bool includesDock,
                                       std::stop_token cancellation) {
  EstimateActivity result;
  CostWhileBuilding cost{countedPageIndices, std::move(cancellation), {}};
  // The counted pages also serve as the eligible ones. The cost is written through the pointer
  // during the build, so it has to be read afterwards.
  result.model = build(layout, activity, countedPageIndices, includesDock, nullptr, pageItems, itemAppIDs, &cost);
  result.cost = cost.cost;
  return result;
}

// ---- Swipe cost

ModeledSwipeCost modeledSwipeCost(const Layout& layout, const ActivityModel& model,
                                  const std::vector<int64_t>& countedPageIndices, OptimizerCancellationProbe& probe) {
  // Asks the probe once before each transition, the total that CandidateSwipeCosts::cost asks for
  // in one step.
  return evaluate(layout, model, countedPageIndices, [&probe] { return probe.tick(); });
}

ModeledSwipeCost estimateModeledSwipeCost(const Layout& layout, const ActivityModel& model,
                                          const std::vector<int64_t>& countedPageIndices,
                                          std::stop_token cancellation) {
  return evaluate(layout, model, countedPageIndices, [&cancellation] { return cancellation.stop_requested(); });
}

// ---- Swipe costs of one run's candidates

CandidateSwipeCosts::CandidateSwipeCosts(const ActivityModel& model) : model_(model) {
  // Without a fitting index, index_ stays empty: cost then goes the long way through
  // modeledSwipeCost, and certainlyAbove answers false.
  if (!indexFits(model)) return;
  index_ = model.index;
  const size_t count = model.validTransitions.size();
  weights_.reserve(count);
  for (const AppTransitionWeight& t : model.validTransitions) weights_.push_back(t.weight);

  // Fold the transitions by unordered pair of apps. The bound needs weights that sum
  // without saturating and products that keep their relative precision.
  boundable_ = true;
  std::unordered_map<uint64_t, size_t> pairOf;
  // Transitions from an app to itself have distance 0 and cannot raise the bound, but they do make
  // a cost measured if the app is on a counted page.
  std::vector<bool> selfLinked(index_->appIDs.size(), false);
  for (size_t k = 0; k < count; ++k) {
    const double w = weights_[k];
    // A weight below the smallest normal double has fewer significant bits, which would break the
    // relative error that margin_ relies on.
    if (!isValidWeight(w) || (w != 0 && w < std::numeric_limits<double>::min())) boundable_ = false;
    // Includes transitions whose apps are unresolved, so the total is an upper estimate of what
    // the pairs can weigh.
    totalWeight_ += w;
    const auto [from, to] = index_->transitionApps[k];
    if (from < 0 || to < 0) continue;
    if (from == to) {
      selfLinked[static_cast<size_t>(from)] = true;
      continue;
    }
    // Distance is the same both ways, so 5 to 2 and 2 to 5 become the one pair (2, 5) with their
    // weights added.
    const int32_t a = std::min(from, to), b = std::max(from, to);
    // The smaller number fills the upper 32 bits and the larger the lower 32, so different pairs
    // have different keys.
    const uint64_t key = (uint64_t{static_cast<uint32_t>(a)} << 32) | static_cast<uint32_t>(b);
    const auto [it, inserted] = pairOf.try_emplace(key, pairs_.size());
    if (inserted) pairs_.push_back({a, b, 0});
    pairs_[it->second].weight += w;
  }
  for (size_t app = 0; app < selfLinked.size(); ++app)
    if (selfLinked[app]) selfLinkedApps_.push_back(static_cast<int32_t>(app));
  if (!std::isfinite(totalWeight_)) boundable_ = false;
  // Each sum of n non-negative terms, and each product, is off by at most a relative
  // (n + 1) units in the last place; four times the terms of both sums covers the exact
  // cost's rounding, the bound's own and the comparison's.
  margin_ = 4.0 * static_cast<double>(count + pairs_.size() + 8) * std::numeric_limits<double>::epsilon() / 2;
  // For 1000 transitions and 500 pairs the margin is 4 × 1508 × 2⁻⁵³, about 6.7e-13. It grows with
  // the count, and past this limit the bound is given up.
  if (!(margin_ < 1e-3)) boundable_ = false;
  // The neighbour lists and scaled weights below are left unset in this case, so boundOf may be
  // called only when boundable_ is true.
  if (!boundable_) return;

  // The pairs' weights in units small enough to keep them to 41 bits, rounded down: every
  // bound in these units is exact and never above the sum of weight × distance.
  unit_ = totalWeight_ > 0 ? std::ldexp(1.0, std::ilogb(totalWeight_) - 40) : 1.0;
  neighbours_.resize(index_->appIDs.size());
  for (AppPair& pair : pairs_) {
    // With a total of 10, ilogb gives 3 and the unit is 2⁻³⁷, so a pair weighing 2.5 scales to
    // 343597383680. A pair lighter than one unit scales to 0 but still counts as measured.
    pair.scaledWeight = static_cast<int64_t>(std::floor(pair.weight / unit_));
    // Entered under both apps, so that moving either one finds the pair.
    neighbours_[static_cast<size_t>(pair.a)].push_back({pair.b, pair.scaledWeight});
    neighbours_[static_cast<size_t>(pair.b)].push_back({pair.a, pair.scaledWeight});
  }
  isMoved_.assign(index_->appIDs.size(), false);
}

// Remembers the last codes and bound in members although it is const, so one object must not be
// used from two threads at once.
CandidateSwipeCosts::Bound CandidateSwipeCosts::boundOf(const std::vector<int64_t>& codes) const {
  // Gives −1 when either end is not on a counted page, which keeps an unmeasured pair apart from
  // one at distance 0.
  const auto span = [](int64_t x, int64_t y) -> int64_t { return x < 0 || y < 0 ? -1 : (x > y ? x - y : y - x); };
  // From the last bound, through the pairs of the apps that moved, when few did.
  if (lastCodes_.size() == codes.size()) {
    moved_.clear();
    for (size_t app = 0; app < codes.size(); ++app)
      if (codes[app] != lastCodes_[app]) moved_.push_back(static_cast<int32_t>(app));
    // Updating pays off when at most one app in eight moved: up to 10 of 80. Beyond that the pairs
    // are summed afresh.
    if (moved_.size() * 8 <= codes.size()) {
      Bound bound = lastBound_;
      // All moved apps are marked before any pair is visited, because the test below has to know
      // whether the other end moved too.
      for (const int32_t app : moved_) isMoved_[static_cast<size_t>(app)] = true;
      for (const int32_t app : moved_) {
        for (const Neighbour& other : neighbours_[static_cast<size_t>(app)]) {
          // If apps 3 and 7 both moved, their pair is taken when app is 3 and skipped when app is
          // 7. Without this the change would be added twice.
          if (isMoved_[static_cast<size_t>(other.app)] && other.app < app) continue;  // counted from its side
          const int64_t before = span(lastCodes_[static_cast<size_t>(app)], lastCodes_[static_cast<size_t>(other.app)]);
          const int64_t after = span(codes[static_cast<size_t>(app)], codes[static_cast<size_t>(other.app)]);
          // A pair going from distance 2 to 5 adds three times its weight. An unmeasured side
          // counts as 0, so a pair that leaves the counted pages takes its full share away.
          // Integers keep repeated updates free of drift.
          bound.scaled += other.scaledWeight * (std::max<int64_t>(after, 0) - std::max<int64_t>(before, 0));
          bound.measuredPairs += (after >= 0 ? 1 : 0) - (before >= 0 ? 1 : 0);
        }
      }
      // Clears just the marks that were set, leaving isMoved_ all false for the next call.
      for (const int32_t app : moved_) isMoved_[static_cast<size_t>(app)] = false;
      lastCodes_ = codes;
      lastBound_ = bound;
      return bound;
    }
  }
  // Sums over all pairs when there is no comparable last result or too many apps moved.
  Bound bound;
  for (const AppPair& pair : pairs_) {
    const int64_t d = span(codes[static_cast<size_t>(pair.a)], codes[static_cast<size_t>(pair.b)]);
    if (d < 0) continue;
    ++bound.measuredPairs;
    bound.scaled += pair.scaledWeight * d;
  }
  lastCodes_ = codes;
  lastBound_ = bound;
  return bound;
}

CandidateSwipeCosts::Locations CandidateSwipeCosts::locate(const Layout& layout,
                                                           const std::vector<int64_t>& countedPageIndices) const {
  // Stores the addresses of both arguments, so the layout and the page list must outlive the
  // result.
  Locations located{&layout, &countedPageIndices, {}};
  if (!index_) return located;
  // The remembered pages rely on index_->folderApps, which describes another folder list here, so
  // they are neither read nor filled.
  if (!layout.folders.sharesStorageWith(index_->folders)) {
    located.codes = locationCodes(layout, *index_, countedPageIndices);
    return located;
  }
  // locationCodes, with the apps of each page's placements taken from the pages met
  // before: the searches move and copy pages unchanged from candidate to candidate.
  const std::vector<int64_t> pageCode = pageCodes(layout, countedPageIndices);
  const auto& pages = *layout.pages;
  std::vector<int64_t>& location = located.codes;
  location.assign(index_->appIDs.size(), kUnavailable);
  // The list returned for one page is used up before the next call, which may replace or move it.
  for (size_t i = 0; i < pages.size(); ++i)
    for (const int32_t app : appsOfPlacements(pages[i].placements)) location[app] = pageCode[i];
  for (const Item& item : *layout.dock)
    forEachAppOf(item, *index_, index_->folderApps, [&](int32_t app) { location[app] = kDock; });
  return located;
}

// The returned reference is valid only until the next call, since adding or replacing an entry can
// move or overwrite the list.
const std::vector<int32_t>& CandidateSwipeCosts::appsOfPlacements(
    const Shared<std::vector<Placement>>& placements) const {
  // Compares storage rather than contents, so a match is cheap, and an equal page held in separate
  // storage is simply worked out again.
  for (const RecentPage& page : recentPages_)
    if (page.placements.sharesStorageWith(placements)) return page.apps;
  std::vector<int32_t> apps;
  for (const Placement& placement : *placements)
    forEachAppOf(placement.item, *index_, index_->folderApps, [&](int32_t app) { apps.push_back(app); });
  // Holding the placements keeps their storage, so a kept entry never matches other ones.
  RecentPage entry{placements, std::move(apps)};
  if (recentPages_.size() < kRecentPages) {
    recentPages_.push_back(std::move(entry));
    return recentPages_.back().apps;
  }
  // Once the list is full, entries are replaced in turn, so the one filled longest ago goes first.
  RecentPage& slot = recentPages_[nextRecentPage_];
  nextRecentPage_ = (nextRecentPage_ + 1) % kRecentPages;
  slot = std::move(entry);
  return slot.apps;
}

ModeledSwipeCost CandidateSwipeCosts::cost(const Locations& located, OptimizerCancellationProbe& probe) const {
  if (!index_) return modeledSwipeCost(*located.layout, model_, *located.countedPageIndices, probe);
  if (weights_.empty()) return {};
  // The sum asks nothing of the probe, so all its ticks can come first: a cancellation
  // at any of them gives no cost either way.
  if (probe.tick(static_cast<int64_t>(weights_.size()))) return {};
  // Copies the codes, so located can still be used afterwards. Terms are added in transition order
  // and not by pair, because rounding depends on the order and the result has to equal the one
  // from evaluateIndexed.
  SwipeSum sum(located.codes, located.countedPageIndices->size());
  for (size_t k = 0; k < weights_.size(); ++k) {
    const auto [from, to] = index_->transitionApps[k];
    sum.add(weights_[k], from, to);
  }
  return sum.cost();
}

// True means the cost is present and above the bound. False means that this could not be shown, so
// the caller still needs the exact cost.
bool CandidateSwipeCosts::certainlyAbove(const Locations& located, double bound) const {
  if (!index_ || !boundable_ || !std::isfinite(bound) || bound < 0) return false;
  // No term or partial sum can saturate while the total weight times the widest page
  // distance stays far below the greatest double; a measured cost is then present. The
  // page count also keeps the scaled bound within 64 bits.
  const size_t pages = located.countedPageIndices->size();
  // The scaled weights total about 2⁴¹ at most and distances stay below 2²⁰, so the product is
  // about 2⁶¹ and fits a signed 64-bit integer.
  if (pages >= (size_t{1} << 20) || !(totalWeight_ * static_cast<double>(pages) < kGreatestFiniteDouble / 8))
    return false;
  const std::vector<int64_t>& codes = located.codes;
  const Bound lower = boundOf(codes);
  const bool measured =
      lower.measuredPairs > 0 || std::any_of(selfLinkedApps_.begin(), selfLinkedApps_.end(),
                                             [&](int32_t app) { return codes[static_cast<size_t>(app)] >= 0; });
  // Shrinking by the margin absorbs rounding: a scaled sum worth 12 proves a cost above 11.5 but
  // not above 12. The measured test is needed because an absent cost is not above anything.
  return measured && static_cast<double>(lower.scaled) * unit_ * (1 - margin_) > bound;
}

bool CandidateSwipeCosts::tickAsCost(OptimizerCancellationProbe& probe) const {
  // Asks for one tick per kept transition, as cost does when there are any, so the probe can
  // advance equally when the exact sum is skipped.
  return probe.tick(static_cast<int64_t>(model_.validTransitions.size()));
}

// ---- Item weights

ItemWeights itemMetadata(const Layout& layout, const std::vector<Item>& extraItems, const ActivityModel& model) {
  // Copied so that an app spelled differently in the layout, but canonically equal, still finds
  // its weight.
  const CanonicalMap<double> launchWeights(model.appLaunchWeights.begin(), model.appLaunchWeights.end());
  const auto folders = firstFolders(layout);
  ItemWeights weights;
  const auto add = [&](const Item& item) {
    // Other kinds of item get no entry at all, whereas an empty folder gets one with weight 0.
    if (item.kind != Item::Kind::app && item.kind != Item::Kind::folder) return;
    SaturatingSum sum;
    for (const auto& id : appsOf(item, folders)) {
      const auto it = launchWeights.find(id);
      // An app without a launch weight adds 0, so a folder's weight is the sum over the apps that
      // have one.
      sum.add(it == launchWeights.end() ? 0.0 : it->second);
    }
    // An item seen twice is worked out again with the same result, so the order of visits does not
    // matter.
    weights.insert_or_assign(item, ItemMetadata{sum.value()});
  };
  for (const Page& page : *layout.pages)
    for (const Placement& placement : *page.placements) add(placement.item);
  // Dock items are not visited here, so a caller that needs their weights has to pass them as
  // extra items.
  for (const Item& item : extraItems) add(item);
  return weights;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
