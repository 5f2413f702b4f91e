/*
 * Ranks the apps of the read layout by how often the loaded activity saw them opened. One overload
 * gathers the layout, analysis, selected source and busy flag from the model; the other works on
 * those values alone. It first answers the states that have no list, then indexes the layout's
 * apps by bundle identifier, joins the activity's weights to that index, sorts, and cuts to the
 * limit. The returned entries own their strings, so the result does not depend on the layout or
 * analysis afterwards.
 */
#include "TessaloomApp/ui/analysis/MostOpenedApps.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::analysis {

namespace {

// The whole number a launch weight stands for, when it is one that fits a signed 64-bit
// count.
std::optional<int64_t> wholeCount(double weight) {
  constexpr double kLimit = 9'223'372'036'854'775'808.0;  // 2^63
  if (!std::isfinite(weight) || weight != std::floor(weight)) return std::nullopt;
  // Checked before the cast, because converting a double outside the integer's range is undefined;
  // 2^63 itself is already one too large.
  if (!(weight > -kLimit && weight < kLimit)) return std::nullopt;
  return static_cast<int64_t>(weight);
}

// The canonical form texts compare by; text of ASCII alone already is one.
std::string canonical(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? text : text::nfc(text);
}

}  // namespace

MostOpenedAppsState mostOpenedApps(const model::Layout* layout, const activity::UsageActivityAnalysis* analysis,
                                   const std::optional<std::string>& selectedSourceID, bool busy) {
  using Kind = MostOpenedAppsState::Kind;
  if (busy) return {Kind::syncing, {}};
  // Weights from a source other than the selected one are not shown. This test precedes the
  // layout's, so with both missing the answer is noActivity.
  if (analysis == nullptr || !selectedSourceID || analysis->source != *selectedSourceID) return {Kind::noActivity, {}};
  if (layout == nullptr) return {Kind::noLayout, {}};

  // Bundle identifiers compare as text does, by canonical equivalence.
  std::map<std::string, const model::App*> index;
  // Identifiers carried by more than one app of the layout. Their weight cannot be assigned to a
  // single app, so they are left out altogether, including the first app that the index still
  // holds.
  std::set<std::string> ambiguous;
  for (const model::App& app : *layout->apps) {
    if (!app.bundleIdentifier || text::isBlank(*app.bundleIdentifier)) continue;
    std::string key = canonical(*app.bundleIdentifier);
    if (!index.emplace(key, &app).second) ambiguous.insert(std::move(key));
  }

  // Each entry with the canonical forms of its bundle identifier and app id, for sorting.
  struct Ranked {
    MostOpenedAppEntry entry;
    std::string bundleKey;
    std::string appKey;
  };
  std::vector<Ranked> ranked;
  for (const auto& [bundleIdentifier, weight] : analysis->activity.launchWeights) {
    std::string key = canonical(bundleIdentifier);
    if (ambiguous.contains(key)) continue;
    const auto found = index.find(key);
    if (found == index.end()) continue;
    // A weight of 2.5 has no whole count and 0 is below one opening; both drop the app.
    const std::optional<int64_t> count = wholeCount(weight);
    if (!count || *count < 1) continue;
    const model::App& app = *found->second;
    if (!app.displayName || text::isBlank(*app.displayName)) continue;
    // The entry keeps the identifier as the activity spelled it, while the canonical keys serve
    // the sort alone.
    ranked.push_back(
        {{app.id, bundleIdentifier, std::string(text::trimWhitespaceAndNewlines(*app.displayName)), *count},
         std::move(key),
         canonical(app.id)});
  }

  // Highest count first, then bundle identifier, then app id, so ties do not depend on input
  // order: counts 7, 12 and 7 for com.b, com.c and com.a come out as com.c, com.a, com.b.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.entry.focusEntryCount != b.entry.focusEntryCount) return a.entry.focusEntryCount > b.entry.focusEntryCount;
    if (a.bundleKey != b.bundleKey) return text::codePointLess(a.bundleKey, b.bundleKey);
    return text::codePointLess(a.appKey, b.appKey);
  });
  // Cut after sorting, or the limit would keep whichever apps came first.
  if (ranked.size() > kMostOpenedAppsLimit) ranked.resize(kMostOpenedAppsLimit);
  if (ranked.empty()) return {Kind::noApps, {}};
  std::vector<MostOpenedAppEntry> entries;
  for (Ranked& item : ranked) entries.push_back(std::move(item.entry));
  return {Kind::apps, std::move(entries)};
}

MostOpenedAppsState mostOpenedApps(const workspace::WorkspaceModel& model) {
  using workspace::PhoneSyncPhase;
  const PhoneSyncPhase phase = model.analysis().phoneSyncPhase.get();
  // Waiting for the owner to choose a source counts as busy too, so a list already loaded gives
  // way to the syncing state.
  const bool busy = model.analysis().activityImporting.get() || phase == PhoneSyncPhase::discovering ||
                    phase == PhoneSyncPhase::choosingSource || phase == PhoneSyncPhase::loading;
  const auto& capture = model.readSession().capture.get();
  const auto& analysis = model.analysis().analysisActivity.get();
  return mostOpenedApps(capture ? &capture->layout : nullptr, analysis ? &*analysis : nullptr,
                        model.analysis().selectedActivitySourceID.get(), busy);
}

namespace MostOpenedAppsText {

// Plain digits without grouping: 12000 reads "12000" in every locale.
std::string count(int64_t count) { return std::to_string(count); }

std::string countAccessibilityLabel(int64_t count) { return std::to_string(count) + " recorded focus-entry events"; }

}  // namespace MostOpenedAppsText

}  // namespace tessaloom::ui::analysis
