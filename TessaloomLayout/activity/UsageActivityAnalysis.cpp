#include "TessaloomLayout/activity/UsageActivityAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::activity {

using namespace model;

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonical equality with one fixed text. ASCII text is its own canonical form, so two
// different ASCII texts are told apart without normalising either.
class SameTextAs {
 public:
  explicit SameTextAs(std::string_view target) : target_(target), asciiTarget_(isAscii(target)) {}

  bool operator()(std::string_view candidate) const {
    if (candidate == target_) return true;
    if (asciiTarget_ && isAscii(candidate)) return false;
    return sameText(candidate, target_);
  }

 private:
  std::string_view target_;
  bool asciiTarget_;
};

// An in-window event with its start and its app (the key of its launch weight) kept
// beside it, so that sorting and pairing read the event itself only to break ties.
struct TimelineEntry {
  double startedAt;
  const UsageEvent* event;
  const std::string* app;
};

bool isUsable(const UsageEvent& event) {
  if (event.bundleIdentifier.empty() || event.sourceEventID.empty()) return false;
  if (!std::isfinite(event.startedAt)) return false;
  if (event.endedAt && (!std::isfinite(*event.endedAt) || *event.endedAt < event.startedAt)) return false;
  return true;
}

// Whether two of the ids repeat one another under canonical equivalence. Only non-ASCII
// ids are normalised; the others are their own canonical form. The ids are non-empty.
// An open-addressing table at most half full: one probe sequence per id, no node per
// entry.
bool repeatsEventID(const std::vector<const UsageEvent*>& events) {
  struct Slot {
    size_t hash = 0;
    std::string_view id;  // empty while the slot is free
  };
  std::vector<Slot> slots(std::bit_ceil(2 * events.size() + 2));
  const size_t mask = slots.size() - 1;
  std::deque<std::string> normalised;  // stable storage for the ids that were normalised
  for (const UsageEvent* event : events) {
    std::string_view id = event->sourceEventID;
    if (!isAscii(id)) id = normalised.emplace_back(text::nfc(id));
    const size_t hash = std::hash<std::string_view>{}(id);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slots[i].id.empty()) {
        slots[i] = {hash, id};
        break;
      }
      if (slots[i].hash == hash && slots[i].id == id) return true;
    }
  }
  return false;
}

}  // namespace

const char* UsageAnalysisError::what() const noexcept {
  switch (errorCase()) {
    case Case::invalidAnalysisDate: return "invalidAnalysisDate";
    case Case::unverifiedPhoneIdentity: return "unverifiedPhoneIdentity";
    case Case::invalidTimeline: return "invalidTimeline";
  }
  return "UsageAnalysisError";
}

std::optional<std::pair<double, double>> UsageActivityAnalysis::observedEventRange() const {
  // Written so that a NaN end also gives no range.
  if (!firstEvent || !lastEvent || !(*firstEvent <= *lastEvent)) return std::nullopt;
  return std::pair(*firstEvent, *lastEvent);
}

UsageActivityAnalysis UsageActivityAnalysis::analyze(const UsageLedgerSnapshot& snapshot, const std::string& deviceID,
                                                     const std::string& source, double analysisDate) {
  using Error = UsageAnalysisError;
  if (!std::isfinite(analysisDate)) throw Error(Error::Case::invalidAnalysisDate);

  const SameTextAs isDevice(deviceID);
  const UsageDeviceIdentity* identity = nullptr;
  size_t identityCount = 0;
  for (const UsageDeviceIdentity& device : snapshot.devices) {
    if (!isDevice(device.id)) continue;
    ++identityCount;
    identity = &device;
  }
  if (identityCount != 1 || identity->kind != UsageDeviceIdentity::Kind::iPhone)
    throw Error(Error::Case::unverifiedPhoneIdentity);
  if (source.empty()) throw Error(Error::Case::unverifiedPhoneIdentity);

  UsageActivityAnalysis result;
  result.deviceID = deviceID;
  result.source = source;
  result.windowStart = analysisDate - windowDuration;
  result.windowEnd = analysisDate;
  const double windowStart = result.windowStart;
  OptimizationActivity& activity = result.activity;

  // Every selected event is checked, in the window or not. Every check fails with the
  // same error, so their order does not show; and nothing is sorted before the checks,
  // since a start that is not a number cannot be ordered. The launches of the window
  // (which has no upper bound) are counted on the way.
  const SameTextAs isSource(source);
  std::vector<const UsageEvent*> selected;
  std::vector<TimelineEntry> window;
  // The launch weight of each app, found by hash: the ordered map of the result would
  // cost a string comparison per level of its tree for every event.
  std::unordered_map<std::string_view, std::pair<const std::string, double>*> weightOfApp;
  for (const UsageEvent& event : snapshot.events) {
    if (!isDevice(event.deviceID) || !isSource(event.source)) continue;
    if (!isUsable(event)) throw Error(Error::Case::invalidTimeline);
    selected.push_back(&event);
    if (event.startedAt < windowStart) continue;
    auto [found, isNew] = weightOfApp.try_emplace(event.bundleIdentifier, nullptr);
    if (isNew) found->second = &*activity.launchWeights.try_emplace(event.bundleIdentifier, 0.0).first;
    found->second->second += 1.0;
    window.push_back({event.startedAt, &event, &found->second->first});
  }
  if (repeatsEventID(selected)) throw Error(Error::Case::invalidTimeline);

  std::sort(window.begin(), window.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
    if (a.startedAt != b.startedAt) return a.startedAt < b.startedAt;
    return text::codePointLess(a.event->sourceEventID, b.event->sourceEventID);
  });
  const size_t n = window.size();

  // Events with equal starts stand next to each other in the timeline, so the events
  // that share their start with another are the runs longer than one. (-0 and +0 are the
  // same instant and compare equal here.)
  std::vector<bool> sharesTimestamp(n);
  for (size_t runStart = 0, runEnd = 0; runStart < n; runStart = runEnd) {
    while (runEnd < n && window[runEnd].startedAt == window[runStart].startedAt) ++runEnd;
    if (runEnd - runStart > 1) std::fill(sharesTimestamp.begin() + runStart, sharesTimestamp.begin() + runEnd, true);
  }

  // A pair of neighbours yields a transition only when neither shares its start time;
  // a transition breaks the sequence when a pair was skipped since the previous one.
  const auto yields = [&](size_t k) { return !sharesTimestamp[k - 1] && !sharesTimestamp[k]; };
  size_t yieldingPairs = 0;
  for (size_t k = 1; k < n; ++k) yieldingPairs += yields(k);
  activity.transitions.reserve(yieldingPairs);
  size_t previousPairEnd = 0;
  for (size_t k = 1; k < n; ++k) {
    if (!yields(k)) continue;
    const bool sequenceBreakBefore = !activity.transitions.empty() && previousPairEnd != k - 1;
    activity.transitions.push_back({*window[k - 1].app, *window[k].app, 1.0, sequenceBreakBefore});
    previousPairEnd = k;
  }

  result.eventCount = static_cast<int64_t>(n);
  result.transitionCount = static_cast<int64_t>(activity.transitions.size());
  result.ambiguousTimestampCount = std::count(sharesTimestamp.begin(), sharesTimestamp.end(), true);
  if (n > 0) {
    result.firstEvent = window.front().startedAt;
    result.lastEvent = window.back().startedAt;
  }
  return result;
}

}  // namespace tessaloom::activity
