/*
 * Checks how the state of phone syncing becomes the status row, hints, button and chooser of the
 * phone data section. A test fills a PhoneState, often starting from loadedAnna, calls view() and
 * passes the resulting PhoneDataView to the functions under test, so no workspace model is built.
 * The view borrows pointers from the PhoneState, so the state must be complete before view() is
 * called and must outlive its use. Expected dates rest on one import instant, kMarch4, and on the
 * fixed locale and time zone of pinnedDates().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "test-support/ActivityFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using activity::PhoneActivitySnapshot;
using workspace::PhoneSyncPhase;
using StatusKind = PhoneDataStatus::Kind;
using Completeness = PhoneActivitySnapshot::Completeness;

// 2024-01-01T00:00:00Z and 2024-03-04T00:00:00Z, in seconds since 2001.
constexpr double kNewYear2024 = 725'760'000;
// Also the moment the fixture snapshot counts as imported, so load times and activity offsets
// share one origin. It lies 63 days after kNewYear2024: 31 + 29 + 3, with the leap day.
constexpr double kMarch4 = testing::kActivityImportedAt;
constexpr double kHour = 3600;
constexpr double kDay = 86'400;
// U+202F, which the locale puts between a time and its AM or PM.
const std::string kNarrowSpace = "\u202F";

// A fixed locale and zone keep the expected strings independent of the machine. New York is five
// hours behind UTC on all dates used here, so midnight UTC falls on the evening before.
ActivityDateFormat pinnedDates() { return ActivityDateFormat("en_US", "America/New_York"); }

// The name is set after the fixture has built the source, so std::nullopt really yields a source
// without a name, whatever the fixture put there.
PhoneActivitySnapshot::Source namedSource(std::string id, std::optional<std::string> name,
                                          std::vector<PhoneActivitySnapshot::Record> records = {},
                                          Completeness completeness = Completeness::available) {
  PhoneActivitySnapshot::Source source = testing::activitySource(std::move(id), std::move(records), completeness);
  source.displayName = std::move(name);
  return source;
}

// The model's phone activity state, held here so that a view can point into it.
struct PhoneState {
  // The defaults describe an idle section with nothing loaded that may sync. Tests change just the
  // fields their case is about.
  PhoneSyncPhase phase = PhoneSyncPhase::idle;
  std::vector<PhoneActivitySnapshot::Source> syncSources;
  std::optional<PhoneActivitySnapshot> snapshot;
  // May name a source that the snapshot lacks: the chooser test selects "b" with no snapshot at
  // all.
  std::optional<std::string> selectedSourceID;
  std::optional<activity::UsageActivityAnalysis> analysis;
  bool importing = false;
  bool needsAccess = false;
  std::optional<std::string> importMessage;
  bool applying = false;
  bool canSync = true;
  bool practice = false;
  std::optional<workspace::WorkspaceButtonGuidance::Action> nextAction;

  // Builds the view from pointers into this object, with a null pointer for an absent snapshot or
  // analysis. Changing snapshot->sources afterwards can leave selectedSource dangling, so tests
  // edit the state first and then take a new view.
  PhoneDataView view() const {
    PhoneDataView view;
    view.phase = phase;
    view.syncSources = &syncSources;
    view.snapshot = snapshot ? &*snapshot : nullptr;
    view.selectedSourceID = selectedSourceID;
    // The selection is resolved among the snapshot's sources, not syncSources. An ID without a
    // match still reaches the view as selectedSourceID, but no source is assigned for it.
    if (snapshot && selectedSourceID) {
      for (const auto& source : snapshot->sources) {
        if (source.id == *selectedSourceID) view.selectedSource = &source;
      }
    }
    view.analysis = analysis ? &*analysis : nullptr;
    view.activityImporting = importing;
    view.activityReadNeedsAccess = needsAccess;
    view.activityImportMessage = importMessage;
    view.isApplying = applying;
    view.canSyncPhoneData = canSync;
    view.isPracticeSession = practice;
    view.nextAction = nextAction;
    return view;
  }
};

// The source ID matches the one in loadedAnna, so the analysis belongs to the selected source.
// Without first and last the analysis has a count but no observed range.
activity::UsageActivityAnalysis analysisOf(int64_t events, std::optional<double> first = std::nullopt,
                                           std::optional<double> last = std::nullopt) {
  activity::UsageActivityAnalysis analysis;
  analysis.source = "phone-a";
  analysis.eventCount = events;
  analysis.firstEvent = first;
  analysis.lastEvent = last;
  return analysis;
}

// Phone "Anna" loaded: a snapshot with her source selected and an analysis of it.
PhoneState loadedAnna(int64_t events = 40) {
  PhoneState state;
  state.phase = PhoneSyncPhase::loaded;
  state.snapshot = testing::activitySnapshot(
      {namedSource("phone-a", "Anna", {testing::activityRecord("e1", "com.example.mail", kMarch4 - 2 * kHour)})});
  state.selectedSourceID = "phone-a";
  state.analysis = analysisOf(events, kMarch4 - 20 * kHour, kMarch4 - 2 * kHour);
  return state;
}

// Runs three functions over each state: the status, the row drawn for it, and the style that
// supplies the first hint sentence. Several states satisfy more than one condition, and these rows
// fix the precedence: importing beats needed access, and a failed phase beats an analysis that is
// still present.
TEST(PhoneDataSection, StatusFromTheModelsStateWithItsRow) {
  struct Case {
    const char* name;
    PhoneState state;
    // For activityLoaded the status also carries the event count, 40 here, so the comparison
    // covers the number as well as the kind.
    PhoneDataStatus status;
    std::string title;
    std::optional<std::string> symbol;
    canvas::Color color;
    bool help;
    std::string firstHint;
  };
  const canvas::Color amber{241, 201, 120};
  // Takes the state by value and returns the altered copy, so `empty` can serve several rows
  // without one row's change leaking into another.
  const auto with = [](PhoneState state, auto change) {
    change(state);
    return state;
  };
  const PhoneState empty;
  const std::vector<Case> cases = {
      {"importing, even when access is needed too",
       with(loadedAnna(),
            [](PhoneState& s) {
              s.importing = true;
              s.needsAccess = true;
            }),
       {StatusKind::syncing},
       "Anna",
       "arrow.triangle.2.circlepath",
       {174, 189, 235},
       false,
       "Reading phone activity already synced to this computer."},
      {"access needed",
       with(empty, [](PhoneState& s) { s.needsAccess = true; }),
       {StatusKind::needsFullDiskAccess},
       "Read permission needed",
       "lock.fill",
       amber,
       false,
       "Allow read access to the synced phone data in ~/Library/Biome."},
      {"choosing a source",
       with(empty, [](PhoneState& s) { s.phase = PhoneSyncPhase::choosingSource; }),
       {StatusKind::chooseSource},
       "Choose a phone",
       std::nullopt,
       {},
       false,
       "Select a phone source to load activity."},
      {"failed while an older analysis is still there",
       with(loadedAnna(), [](PhoneState& s) { s.phase = PhoneSyncPhase::failed; }),
       {StatusKind::loadFailed},
       "Anna",
       "exclamationmark.circle",
       amber,
       true,
       "Phone data could not be loaded. See the recovery details here."},
      {"nothing loaded", empty, {StatusKind::none}, "", std::nullopt, {}, false, ""},
      {"a snapshot without sources",
       with(empty, [](PhoneState& s) { s.snapshot = testing::activitySnapshot(); }),
       {StatusKind::noSyncedPhone},
       "No synced phone found",
       std::nullopt,
       {},
       true,
       "No synced phone activity found. Tessaloom cannot start a cloud sync."},
      {"sources, none selected",
       with(loadedAnna(),
            [](PhoneState& s) {
              // The analysis is cleared as well, which leaves the selection as the difference from
              // the row "a selected source without an analysis". A missing selection must
              // therefore be recognised before a missing analysis.
              s.selectedSourceID = std::nullopt;
              s.analysis = std::nullopt;
            }),
       {StatusKind::chooseSource},
       "Choose a phone",
       std::nullopt,
       {},
       false,
       "Select a phone source to load activity."},
      {"a selected source without an analysis",
       with(loadedAnna(), [](PhoneState& s) { s.analysis = std::nullopt; }),
       {StatusKind::sourceUnusable},
       "Anna",
       "exclamationmark.circle",
       amber,
       true,
       "This source has no usable activity. Missing data is unknown, not zero."},
      {"an analysis without events",
       loadedAnna(0),
       {StatusKind::notEnoughActivity},
       "Anna",
       "exclamationmark.circle",
       amber,
       false,
       "Not enough ordered activity for a preview."},
      {"activity loaded",
       loadedAnna(40),
       {StatusKind::activityLoaded, 40},
       "Anna",
       "checkmark.circle.fill",
       {142, 208, 174},
       false,
       "Phone data loaded."},
  };
  const ActivityDateFormat dates = pinnedDates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhoneDataView view = c.state.view();
    EXPECT_EQ(phoneDataStatus(view), c.status);
    const std::optional<PhoneDataStatusRow> row = phoneDataStatusRow(view, dates);
    // Every kind except none must give a row. This is an ASSERT because the lines below
    // dereference the row, which a failed EXPECT would let them do while it is empty.
    ASSERT_EQ(row.has_value(), c.status.kind != StatusKind::none);
    // Compared before the skip below, so the empty sentence of the none status is checked too.
    EXPECT_EQ(phoneDataStatusStyle(c.status.kind).firstHintSentence, c.firstHint);
    if (!row) continue;
    EXPECT_EQ(row->title, c.title);
    EXPECT_EQ(row->symbol, c.symbol);
    // Rows without a symbol list {} as a filler colour, which is not compared.
    if (c.symbol) {
      EXPECT_EQ(row->symbolColor, c.color);
    }
    EXPECT_EQ(row->showsHelp, c.help);
    // The added space requires the hint to go on after its first sentence. The full text is
    // compared in the StatusHint test.
    EXPECT_TRUE(row->accessibilityHint.starts_with(c.firstHint + " ")) << row->accessibilityHint;
  }
}

// Checks the titles directly from the style, then one place where a title moves down into the
// detail lines because the phone's name takes the row's title.
TEST(PhoneDataSection, TheStatusTitlesOfTheSelectedSourcesDetailLine) {
  // Where the row names the phone, its first detail line is the status title.
  const std::vector<std::pair<StatusKind, std::string>> titles = {
      {StatusKind::syncing, "Syncing phone data\u2026"},
      {StatusKind::needsFullDiskAccess, "Read permission needed"},
      {StatusKind::noSyncedPhone, "No synced phone found"},
      {StatusKind::chooseSource, "Choose a phone"},
      {StatusKind::loadFailed, "Phone data not loaded"},
      {StatusKind::sourceUnusable, "Activity unavailable"},
      {StatusKind::notEnoughActivity, "Not enough activity"},
      {StatusKind::activityLoaded, "Synced"},
  };
  for (const auto& [kind, title] : titles) EXPECT_EQ(phoneDataStatusStyle(kind).title, title);

  PhoneState failed = loadedAnna();
  failed.phase = PhoneSyncPhase::failed;
  // Exactly one line is expected although the analysis still has a first and last event: after a
  // failure the row shows no activity dates.
  EXPECT_EQ(phoneDataStatusRow(failed.view(), pinnedDates())->detailLines,
            std::vector<std::string>{"Phone data not loaded"});
}

// Names are trimmed, and absent or blank ones become "Unnamed source". Names that then match are
// numbered within their own group, in list order: "IPHONE" is third in its list but gets "source
// 2", because "Work" between them belongs to no group. A name that occurs once gets no number.
TEST(PhoneDataSection, SourceNames) {
  struct Case {
    const char* name;
    // Matching ignores letter case and how an accent is encoded, but each source keeps its own
    // spelling on display. U+00E9 and E followed by U+0301 therefore share a group, yet come out
    // as they went in.
    std::vector<std::optional<std::string>> names;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"distinct names, trimmed", {"  Anna's iPhone\n", "Work"}, {"Anna's iPhone", "Work"}},
      {"absent and blank names", {std::nullopt, " \t "}, {"Unnamed source · source 1", "Unnamed source · source 2"}},
      {"one unnamed source", {std::nullopt}, {"Unnamed source"}},
      {"names that differ in letter case, in list order",
       {"iPhone", "Work", "IPHONE", "iphone"},
       {"iPhone · source 1", "Work", "IPHONE · source 2", "iphone · source 3"}},
      {"canonically equal names", {"Caf\u00e9", "CAFE\u0301"}, {"Caf\u00e9 · source 1", "CAFE\u0301 · source 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhoneActivitySnapshot::Source> sources;
    // The IDs s0, s1 and so on all differ, so any numbering comes from the names alone.
    for (size_t i = 0; i < c.names.size(); ++i) sources.push_back(namedSource("s" + std::to_string(i), c.names[i]));
    EXPECT_EQ(phoneSourceDisplayNames(sources), c.expected);
  }
  // Compares the dot typed in this file with its escape. If the file were saved or compiled in
  // another encoding, or the dot replaced by a lookalike, this check would fail.
  EXPECT_EQ(std::string("Unnamed source · source 1"), "Unnamed source \u00b7 source 1");
}

// The first line depends on phase and completeness: "Synced" with a time in the loaded phase,
// "Loaded" with the same time when idle, and "Sync incomplete" without a time for an incomplete
// source. The second line gives the range of activity in local days and is left out when there is
// no range.
TEST(PhoneDataSection, DetailLinesAndActivityDates) {
  struct Case {
    const char* name;
    PhoneSyncPhase phase;
    Completeness completeness;
    std::optional<double> first;
    std::optional<double> last;
    std::vector<std::string> lines;
  };
  // Imported at 2024-03-04T00:00Z, which is 7:00 PM on March 3 in New York.
  const std::string synced = "Synced 7:00" + kNarrowSpace + "PM";
  // In New York the first range runs from 3 AM to 1 PM on March 3. The second, 01:00 to 23:00 UTC
  // on March 3, runs from 8 PM on March 2 to 6 PM on March 3, hence two days. The third starts at
  // midnight UTC on December 30 and ends at midnight UTC on January 3, so both dates move back a
  // day; since the years differ, both are written out.
  const std::vector<Case> cases = {
      {"synced, activity within one local day",
       PhoneSyncPhase::loaded,
       Completeness::available,
       kMarch4 - 16 * kHour,
       kMarch4 - 6 * kHour,
       {synced, "Activity on Mar 3"}},
      {"one UTC day that is two local days",
       PhoneSyncPhase::loaded,
       Completeness::available,
       kMarch4 - 23 * kHour,
       kMarch4 - 1 * kHour,
       {synced, "Activity from Mar 2 to Mar 3"}},
      {"across New Year",
       PhoneSyncPhase::loaded,
       Completeness::available,
       kNewYear2024 - 2 * kDay,
       kNewYear2024 + 2 * kDay,
       {synced, "Activity from Dec 29, 2023 to Jan 2, 2024"}},
      {"loaded in another phase",
       PhoneSyncPhase::idle,
       Completeness::available,
       kMarch4 - 16 * kHour,
       kMarch4 - 6 * kHour,
       {"Loaded 7:00" + kNarrowSpace + "PM", "Activity on Mar 3"}},
      {"no observed range", PhoneSyncPhase::loaded, Completeness::available, std::nullopt, std::nullopt, {synced}},
      {"an incomplete source",
       PhoneSyncPhase::loaded,
       Completeness::incomplete,
       kMarch4 - 16 * kHour,
       kMarch4 - 6 * kHour,
       {"Sync incomplete", "Activity on Mar 3"}},
  };
  const ActivityDateFormat dates = pinnedDates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneState state = loadedAnna();
    state.phase = c.phase;
    // Completeness and range are replaced before view() is called, so the view sees this row's
    // values and not those of loadedAnna.
    state.snapshot->sources[0].completeness = c.completeness;
    state.analysis = analysisOf(40, c.first, c.last);
    const std::optional<PhoneDataStatusRow> row = phoneDataStatusRow(state.view(), dates);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Anna");
    EXPECT_EQ(row->detailLines, c.lines);
  }
}

// Compares whole hints, which fixes the order of their parts: the status sentence, the import
// message, the load time, the latest activity, the note on incomplete data and finally the general
// advice, joined by single spaces. A part with nothing to say drops out without leaving a double
// space.
TEST(PhoneDataSection, StatusHint) {
  // Closes every expected hint, and is the entire hint when nothing is loaded.
  const std::string lag =
      "Activity may lag. This reads activity already synced to this computer; it does not start Apple\u2019s cloud "
      "sync. Missing data is unknown, not zero. Use Sync Phone Data to choose a phone again.";
  const std::string importedAt = "Mar 3, 2024, 7:00" + kNarrowSpace + "PM";
  struct Case {
    const char* name;
    PhoneState state;
    std::string hint;
  };
  PhoneState incomplete = loadedAnna();
  incomplete.snapshot->sources[0].completeness = Completeness::incomplete;
  incomplete.importMessage = "Loaded 40 events.";
  PhoneState noRecords = loadedAnna();
  // The records and the analysis are both removed, so no time is left to report and the hint says
  // that the latest activity is unknown.
  noRecords.snapshot->sources[0].records.clear();
  noRecords.analysis = std::nullopt;
  PhoneState emptyMessage;
  emptyMessage.needsAccess = true;
  // A message that is present but empty differs from an absent one; it must not add a blank
  // sentence.
  emptyMessage.importMessage = "";
  const std::vector<Case> cases = {
      {"nothing loaded", PhoneState{}, lag},
      {"loaded", loadedAnna(),
       "Phone data loaded. Loaded " + importedAt + ". Latest activity Mar 3, 2024, 5:00" + kNarrowSpace + "PM. " + lag},
      {"an incomplete source with a message", incomplete,
       "Phone data loaded. Loaded 40 events. Loaded " + importedAt + ". Latest activity Mar 3, 2024, 5:00" +
           kNarrowSpace + "PM. Activity incomplete. Wait for sync, then try again. " + lag},
      {"a source without records", noRecords,
       "This source has no usable activity. Missing data is unknown, not zero. Loaded " + importedAt +
           ". Latest activity unknown. " + lag},
      {"an empty message is left out", emptyMessage,
       "Allow read access to the synced phone data in ~/Library/Biome. " + lag},
  };
  const ActivityDateFormat dates = pinnedDates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhoneDataView view = c.state.view();
    EXPECT_EQ(statusAccessibilityHint(view, phoneDataStatus(view), dates), c.hint);
  }
}

// Only the phase varies here; canSync keeps its default of true, so a disabled button is due to
// the phase alone. The spinner and the cancel row go together in discovering and loading, while
// the chooser belongs to choosingSource. A failed phase enables the button again, so the user can
// retry.
TEST(PhoneDataSection, SyncButtonByPhase) {
  struct Case {
    PhoneSyncPhase phase;
    std::string title;
    bool spinner;
    bool trailing;
    bool enabled;
    // Stays 1 even where the phase disables the button. The fade to 0.55 belongs to the next test,
    // where syncing is not allowed or a layout is being applied.
    double opacity;
    bool cancelRow;
    bool chooser;
  };
  const std::vector<Case> cases = {
      {PhoneSyncPhase::idle, "Sync Phone Data", false, true, true, 1, false, false},
      {PhoneSyncPhase::discovering, "Finding phone data\u2026", true, false, false, 1, true, false},
      {PhoneSyncPhase::choosingSource, "Choose a phone\u2026", false, false, false, 1, false, true},
      {PhoneSyncPhase::loading, "Loading phone data\u2026", true, false, false, 1, true, false},
      {PhoneSyncPhase::loaded, "Sync Phone Data", false, true, true, 1, false, false},
      {PhoneSyncPhase::failed, "Sync Phone Data", false, true, true, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PhoneState state;
    state.phase = c.phase;
    const SyncPhoneDataButton button = syncPhoneDataButton(state.view());
    EXPECT_EQ(button.title, c.title);
    EXPECT_EQ(button.showsSpinner, c.spinner);
    EXPECT_EQ(button.showsTrailingSymbol, c.trailing);
    EXPECT_EQ(button.enabled, c.enabled);
    EXPECT_EQ(button.opacity, c.opacity);
    EXPECT_EQ(showsCancelRow(c.phase), c.cancelRow);
    EXPECT_EQ(presentsPhoneChooser(c.phase), c.chooser);
  }
}

// The phase stays idle, so these rows isolate the other rules. Either a missing permission to sync
// or a running apply is enough to disable and fade the button. The highlight appears when the
// suggested action is sync, not for any suggestion, and practice changes the hint but leaves the
// button usable.
TEST(PhoneDataSection, SyncButtonRulesAndGuidance) {
  struct Case {
    const char* name;
    bool canSync;
    bool applying;
    bool practice;
    std::optional<workspace::WorkspaceButtonGuidance::Action> next;
    bool enabled;
    double opacity;
    bool highlighted;
    std::string hint;
  };
  const std::string ownerHint =
      "Read phone activity already synced to this computer. Tessaloom does not start a cloud sync.";
  const std::string practiceHint = "Load deterministic sample activity. No phone is read.";
  using Action = workspace::WorkspaceButtonGuidance::Action;
  const std::vector<Case> cases = {
      {"may sync", true, false, false, std::nullopt, true, 1, false, ownerHint},
      {"may not sync", false, false, false, std::nullopt, false, 0.55, false, ownerHint},
      {"applying", true, true, false, std::nullopt, false, 0.55, false, ownerHint},
      {"suggested next", true, false, false, Action::sync, true, 1, true, ownerHint},
      {"another suggestion", true, false, false, Action::read, true, 1, false, ownerHint},
      {"practice", true, false, true, std::nullopt, true, 1, false, practiceHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneState state;
    state.canSync = c.canSync;
    state.applying = c.applying;
    state.practice = c.practice;
    state.nextAction = c.next;
    const SyncPhoneDataButton button = syncPhoneDataButton(state.view());
    EXPECT_EQ(button.enabled, c.enabled);
    EXPECT_EQ(button.opacity, c.opacity);
    EXPECT_EQ(button.material.highlighted, c.highlighted);
    // The material's neutral style and corner radius are the same in every row, so a suggestion
    // alters the highlight alone.
    EXPECT_EQ(button.material.neutral, chrome::GuidedButtonMaterial::Neutral::sync);
    EXPECT_EQ(button.material.cornerRadius, 10);
    EXPECT_EQ(button.accessibilityHint, c.hint);
  }
}

// The rows come from syncSources, since this state has no snapshot. They keep its order, use the
// same names as phoneSourceDisplayNames, and mark the row whose ID equals selectedSourceID.
TEST(PhoneDataSection, ChooserRowsAndHeight) {
  PhoneState state;
  state.phase = PhoneSyncPhase::choosingSource;
  state.syncSources = {namedSource("a", "Anna"), namedSource("b", std::nullopt)};
  state.selectedSourceID = "b";
  const PhoneChooser two = phoneChooser(state.view());
  EXPECT_EQ(two.rows, (std::vector<PhoneChooserRow>{{"a", "Anna", false}, {"b", "Unnamed source", true}}));
  EXPECT_EQ(two.height, 324);
  // Three more sources share one name, so the fifth row is the third "Work" and reads "source 3",
  // not "source 5".
  for (int i = 0; i < 3; ++i) state.syncSources.push_back(namedSource("c" + std::to_string(i), "Work"));
  const PhoneChooser five = phoneChooser(state.view());
  EXPECT_EQ(five.height, 440);
  EXPECT_EQ(five.rows[4].name, "Work · source 3");
}

}  // namespace
}  // namespace tessaloom::ui::analysis
