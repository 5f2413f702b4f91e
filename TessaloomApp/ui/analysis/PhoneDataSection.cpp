/*
 * Turns the model's phone sync and analysis state into plain values for the widgets to draw.
 * PhoneDataView::of takes one reading of the model, and the functions after it work from that
 * view, or from a phase or source list, without going back to the model. phoneDataStatus settles
 * on a single status, phoneDataStatusStyle gives that status its texts and symbol, and
 * phoneDataStatusRow combines both with the source's name, the dates and the hint. The status row
 * and the chooser both name phones through phoneSourceDisplayNames, each for its own list of
 * sources.
 */
#include "TessaloomApp/ui/analysis/PhoneDataSection.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::analysis {

namespace {

using workspace::PhoneSyncPhase;
using Kind = PhoneDataStatus::Kind;

constexpr canvas::Color kSyncingColor = canvas::color(canvas::ColorRole::syncing);
constexpr canvas::Color kAmber = canvas::color(canvas::ColorRole::attention);
constexpr canvas::Color kGreen = canvas::color(canvas::ColorRole::settled);

// The phases of a sync under way, the wait for the user's choice included. syncPhoneDataButton
// disables the button in these phases but does not dim it.
bool isActivePhase(PhoneSyncPhase phase) {
  return phase == PhoneSyncPhase::discovering || phase == PhoneSyncPhase::choosingSource ||
         phase == PhoneSyncPhase::loading;
}

// Letter case folded the way names are grouped: the full lower-case mapping, compared by
// canonical equivalence.
std::string lowerCased(const std::string& name) {
  // The root locale keeps the grouping independent of the user's language; Turkish rules, for
  // example, would lower "I" to a dotless letter and split names that match elsewhere.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  // Normalizing after the lower-casing gives an accented letter the same key whether it is stored
  // as one code point or as a base letter and a combining mark.
  return text::nfc(out);
}

// The snapshot's source that the selection names, when the selection and the snapshot
// agree on it.
const activity::PhoneActivitySnapshot::Source* titledSource(const PhoneDataView& view, size_t* index) {
  // The index is written only on a match, so a caller may read it only when the result is not
  // null. The returned pointer points into the snapshot's list, not at the view's selectedSource.
  if (view.selectedSource == nullptr || view.snapshot == nullptr) return nullptr;
  const auto& sources = view.snapshot->sources;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].id == view.selectedSource->id) {
      *index = i;
      return &sources[i];
    }
  }
  return nullptr;
}

}  // namespace

PhoneDataView PhoneDataView::of(const workspace::WorkspaceModel& model) {
  PhoneDataView view;
  view.phase = model.analysis().phoneSyncPhase.get();
  view.syncSources = &model.analysis().phoneSyncSources.get();
  // Bound by reference so that the pointer taken from it leads into the model's own value and not
  // into a local copy. An empty optional becomes null, which the functions below read as no
  // snapshot.
  const auto& snapshot = model.analysis().phoneActivitySnapshot.get();
  view.snapshot = snapshot ? &*snapshot : nullptr;
  view.selectedSourceID = model.analysis().selectedActivitySourceID.get();
  view.selectedSource = model.analysis().selectedActivitySource();
  const auto& analysis = model.analysis().analysisActivity.get();
  view.analysis = analysis ? &*analysis : nullptr;
  view.activityImporting = model.analysis().activityImporting.get();
  view.activityReadNeedsAccess = model.analysis().activityReadNeedsAccess.get();
  view.activityImportMessage = model.analysis().activityImportMessage.get();
  view.isApplying = model.apply().isApplying.get();
  view.canSyncPhoneData = model.analysis().canSyncPhoneData();
  view.isPracticeSession = model.isPracticeSession();
  view.nextAction = model.buttonGuidance.get().nextAction;
  return view;
}

// The tests run in order of priority and the first match wins. A running import therefore hides a
// missing permission, and a missing permission hides a failed phase.
PhoneDataStatus phoneDataStatus(const PhoneDataView& view) {
  if (view.activityImporting) return {Kind::syncing};
  if (view.activityReadNeedsAccess) return {Kind::needsFullDiskAccess};
  if (view.phase == PhoneSyncPhase::choosingSource) return {Kind::chooseSource};
  if (view.phase == PhoneSyncPhase::failed) return {Kind::loadFailed};
  // Without an analysis, the snapshot tells why: no snapshot gives none, a snapshot without
  // sources gives noSyncedPhone, no selection gives chooseSource, and a selection that still has
  // no analysis gives sourceUnusable.
  if (view.analysis == nullptr) {
    if (view.snapshot == nullptr) return {Kind::none};
    if (view.snapshot->sources.empty()) return {Kind::noSyncedPhone};
    if (!view.selectedSourceID) return {Kind::chooseSource};
    return {Kind::sourceUnusable};
  }
  // This test keeps the promise that activityLoaded carries a count of at least 1: an analysis
  // with 0 events ends here, one with 1 event goes on.
  if (view.analysis->eventCount < 1) return {Kind::notEnoughActivity};
  return {Kind::activityLoaded, view.analysis->eventCount};
}

PhoneDataStatusStyle phoneDataStatusStyle(PhoneDataStatus::Kind kind) {
  switch (kind) {
    // The empty sentence is skipped by statusAccessibilityHint, so none adds nothing to the front
    // of the hint.
    case Kind::none: return {"", std::nullopt, {}, false, ""};
    case Kind::syncing:
      return {"Syncing phone data…", "arrow.triangle.2.circlepath", kSyncingColor, false,
              "Reading phone activity already synced to this computer."};
    case Kind::needsFullDiskAccess:
      return {"Read permission needed", "lock.fill", kAmber, false,
              "Allow read access to the synced phone data in ~/Library/Biome."};
    case Kind::noSyncedPhone:
      return {"No synced phone found",
              std::nullopt,
              {},
              true,
              "No synced phone activity found. Tessaloom cannot start a cloud sync."};
    case Kind::chooseSource:
      return {"Choose a phone", std::nullopt, {}, false, "Select a phone source to load activity."};
    case Kind::loadFailed:
      return {"Phone data not loaded", "exclamationmark.circle", kAmber, true,
              "Phone data could not be loaded. See the recovery details here."};
    case Kind::sourceUnusable:
      return {"Activity unavailable", "exclamationmark.circle", kAmber, true,
              "This source has no usable activity. Missing data is unknown, not zero."};
    case Kind::notEnoughActivity:
      return {"Not enough activity", "exclamationmark.circle", kAmber, false,
              "Not enough ordered activity for a preview."};
    case Kind::activityLoaded: return {"Synced", "checkmark.circle.fill", kGreen, false, "Phone data loaded."};
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new Kind lacks a case.
  return {};
}

// Works in two passes, because whether a name needs a number is known only once all the names are
// counted. "My Phone", "my phone " and "Work" become "My Phone · source 1", "my phone · source 2"
// and "Work": the key ignores case, while the shown name keeps its own.
std::vector<std::string> phoneSourceDisplayNames(const std::vector<activity::PhoneActivitySnapshot::Source>& sources) {
  std::vector<std::string> bases;
  std::vector<std::string> keys;
  std::map<std::string, int> groupSizes;
  for (const auto& source : sources) {
    std::string base;
    if (source.displayName) base = std::string(text::trimWhitespaceAndNewlines(*source.displayName));
    // A missing name and one of white space alone both end up here, before the key is made, so
    // several unnamed sources form one group and are numbered too.
    if (base.empty()) base = "Unnamed source";
    keys.push_back(lowerCased(base));
    ++groupSizes[keys.back()];
    bases.push_back(std::move(base));
  }
  std::map<std::string, int> running;
  std::vector<std::string> names;
  for (size_t i = 0; i < bases.size(); ++i) {
    // Counts within the name's group in list order, so the numbers depend on the order of the
    // sources. A name that stands alone also gets 1, which is then not shown.
    const int number = ++running[keys[i]];
    names.push_back(groupSizes[keys[i]] > 1 ? bases[i] + " · source " + std::to_string(number) : bases[i]);
  }
  return names;
}

// Collects the sentences in the order they are read out, then joins them. The dates need both a
// snapshot and a selected source; the closing advice is added in every case.
std::string statusAccessibilityHint(const PhoneDataView& view, const PhoneDataStatus& status,
                                    const ActivityDateFormat& dates) {
  std::vector<std::string> sentences;
  sentences.push_back(phoneDataStatusStyle(status.kind).firstHintSentence);
  if (view.activityImportMessage) sentences.push_back(*view.activityImportMessage);
  if (view.snapshot != nullptr && view.selectedSource != nullptr) {
    sentences.push_back("Loaded " + dates.dateAndTime(view.snapshot->importedAt) + ".");
    const auto& records = view.selectedSource->records;
    if (records.empty()) {
      sentences.emplace_back("Latest activity unknown.");
    } else {
      // The maximum is taken over all records, so they need not be sorted by time. Starting from
      // the first record is possible only because the empty list was handled above.
      double latest = records.front().timestamp;
      for (const auto& record : records) latest = std::max(latest, record.timestamp);
      sentences.push_back("Latest activity " + dates.dateAndTime(latest) + ".");
    }
    if (view.selectedSource->completeness == activity::PhoneActivitySnapshot::Completeness::incomplete) {
      sentences.emplace_back("Activity incomplete. Wait for sync, then try again.");
    }
  }
  sentences.emplace_back(
      "Activity may lag. This reads activity already synced to this computer; it does not start Apple’s cloud sync. "
      "Missing data is unknown, not zero. Use Sync Phone Data to choose a phone again.");
  std::string hint;
  for (const std::string& sentence : sentences) {
    // Skipping empty sentences before the separator is added avoids a leading or doubled space.
    if (sentence.empty()) continue;
    if (!hint.empty()) hint += ' ';
    hint += sentence;
  }
  return hint;
}

// With a selected source found in the snapshot, the row is titled with the phone's name and the
// status moves to the detail lines. Otherwise the status title is the row's title and there are no
// detail lines.
std::optional<PhoneDataStatusRow> phoneDataStatusRow(const PhoneDataView& view, const ActivityDateFormat& dates) {
  const PhoneDataStatus status = phoneDataStatus(view);
  if (status.kind == Kind::none) return std::nullopt;
  const PhoneDataStatusStyle style = phoneDataStatusStyle(status.kind);
  PhoneDataStatusRow row;
  row.symbol = style.symbol;
  row.symbolColor = style.symbolColor;
  row.showsHelp = style.showsHelp;
  row.accessibilityHint = statusAccessibilityHint(view, status, dates);

  size_t index = 0;
  const activity::PhoneActivitySnapshot::Source* source = titledSource(view, &index);
  if (source == nullptr) {
    row.title = style.title;
    return row;
  }
  // The names are built for the whole list, since a number depends on the other sources; the index
  // fits because names keep the order of the sources. Both pointers are set here, or titledSource
  // would have returned null.
  row.title = phoneSourceDisplayNames(view.snapshot->sources)[index];
  // Incompleteness comes before the status, so a loaded but incomplete source shows "Sync
  // incomplete" in place of the time, still followed by its activity dates.
  if (view.selectedSource->completeness == activity::PhoneActivitySnapshot::Completeness::incomplete) {
    row.detailLines.emplace_back("Sync incomplete");
  } else if (status.kind == Kind::activityLoaded) {
    // Both wordings give the import time; "Synced" is used only while the phase is loaded, and an
    // analysis present in another phase, such as idle, reads "Loaded".
    row.detailLines.push_back((view.phase == PhoneSyncPhase::loaded ? "Synced " : "Loaded ") +
                              dates.timeOfDay(view.snapshot->importedAt));
  } else {
    row.detailLines.push_back(style.title);
  }
  if (status.kind == Kind::activityLoaded) {
    // The analysis cannot be null here, because phoneDataStatus returns activityLoaded only after
    // checking it.
    if (const auto range = view.analysis->observedEventRange()) row.detailLines.push_back(dates.activityDates(*range));
  }
  return row;
}

SyncPhoneDataButton syncPhoneDataButton(const PhoneDataView& view) {
  SyncPhoneDataButton button;
  switch (view.phase) {
    case PhoneSyncPhase::discovering: button.title = "Finding phone data…"; break;
    case PhoneSyncPhase::choosingSource: button.title = "Choose a phone…"; break;
    case PhoneSyncPhase::loading: button.title = "Loading phone data…"; break;
    case PhoneSyncPhase::idle:
    case PhoneSyncPhase::loaded:
    case PhoneSyncPhase::failed: button.title = "Sync Phone Data"; break;
  }
  const bool active = isActivePhase(view.phase);
  // Choosing a source has neither spinner nor trailing symbol: it is an active phase, but it waits
  // for the user.
  button.showsSpinner = view.phase == PhoneSyncPhase::discovering || view.phase == PhoneSyncPhase::loading;
  button.showsTrailingSymbol = !active;
  button.enabled = view.canSyncPhoneData && !active && !view.isApplying;
  // Only a button disabled for a reason other than a sync in progress is dimmed: loading gives
  // 1.0, idle while a layout is being applied gives 0.55.
  button.opacity = button.enabled || active ? 1.0 : 0.55;
  button.accessibilityHint = view.isPracticeSession ? "Load deterministic sample activity. No phone is read."
                                                    : "Read phone activity already synced to this computer. Tessaloom "
                                                      "does not start a cloud sync.";
  // An empty nextAction compares unequal to every action, so no guidance means no highlight.
  button.material.highlighted = view.nextAction == workspace::WorkspaceButtonGuidance::Action::sync;
  button.material.neutral = chrome::GuidedButtonMaterial::Neutral::sync;
  button.material.cornerRadius = 10;
  button.material.cornerStyle = canvas::CornerStyle::continuous;
  return button;
}

// Leaves out choosingSource, although isActivePhase counts it: in that phase the chooser is
// presented instead.
bool showsCancelRow(PhoneSyncPhase phase) {
  return phase == PhoneSyncPhase::discovering || phase == PhoneSyncPhase::loading;
}

bool presentsPhoneChooser(PhoneSyncPhase phase) { return phase == PhoneSyncPhase::choosingSource; }

PhoneChooser phoneChooser(const PhoneDataView& view) {
  PhoneChooser chooser;
  // Being static, the empty list outlives the call, and both branches below name existing const
  // lists, so the reference binds without a copy.
  static const std::vector<activity::PhoneActivitySnapshot::Source> kNone;
  const auto& sources = view.syncSources != nullptr ? *view.syncSources : kNone;
  const std::vector<std::string> names = phoneSourceDisplayNames(sources);
  for (size_t i = 0; i < sources.size(); ++i) {
    // With no selected source the comparison is false for each row, so no row is marked.
    chooser.rows.push_back({sources[i].id, names[i], view.selectedSourceID == sources[i].id});
  }
  // Two sources give 42 * 2 + 240 = 324 and four give 408; five would give 450 and are held at
  // 440.
  chooser.height = std::min(42.0 * static_cast<double>(sources.size()) + 240, 440.0);
  return chooser;
}

}  // namespace tessaloom::ui::analysis
