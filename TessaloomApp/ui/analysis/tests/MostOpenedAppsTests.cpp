/*
 * Tests the list of most opened apps, which joins the launch weights of an activity analysis with
 * the apps of a layout by bundle identifier. Most cases call mostOpenedApps() with plain values: a
 * layout, an analysis, the selected source and a busy flag. One test goes through a workspace
 * model instead, to check how its sync phase and import flag become that busy state. Besides the
 * entries, each result carries a kind that tells syncing, missing activity, a missing layout and
 * an empty list apart.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/MostOpenedApps.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using Kind = MostOpenedAppsState::Kind;

// Identifier and name are optional because an app that lacks either must be left out of the list.
model::App app(std::string id, std::optional<std::string> bundle, std::optional<std::string> name) {
  model::App made;
  made.id = std::move(id);
  made.bundleIdentifier = std::move(bundle);
  made.displayName = std::move(name);
  return made;
}

// The apps are the one part that varies between these tests; the collections after them stay
// empty.
model::Layout layoutOf(std::vector<model::App> apps) {
  return model::Layout({4, 6}, 4, std::move(apps), {}, {}, {}, {}, {}, {}, {}, std::nullopt);
}

// The default source matches the "phone-a" that the cases select; any other selection makes the
// analysis count as missing.
activity::UsageActivityAnalysis analysisOf(std::map<std::string, double> weights, std::string source = "phone-a") {
  activity::UsageActivityAnalysis analysis;
  analysis.source = std::move(source);
  analysis.activity.launchWeights = std::move(weights);
  // The same for all weights: the expected counts come from the weights, not from this total.
  analysis.eventCount = 10;
  return analysis;
}

// Seven apps that all qualify, with ties in count and in bundle identifier.
const std::vector<model::App> kSevenApps = {
    app("mail", "com.example.mail", "Mail"),       app("notes", "com.example.notes", " Notes\n"),
    app("maps", "com.example.maps", "Maps"),       app("clock", "com.example.clock", "Clock"),
    app("books", "com.example.books", "Books"),    app("files", "com.example.files", "Files"),
    app("camera", "com.example.camera", "Camera"),
};
// Maps, Clock and Books tie at 4 and must come out in identifier order: books, clock, maps. They
// fill places three to five, so Files with 2 and Camera with 1 drop out.
const std::map<std::string, double> kSevenWeights = {
    {"com.example.mail", 9},  {"com.example.notes", 12}, {"com.example.maps", 4},   {"com.example.clock", 4},
    {"com.example.books", 4}, {"com.example.files", 2},  {"com.example.camera", 1},
};

TEST(MostOpenedApps, StatesAndEntriesForTheLayoutAndTheLoadedActivity) {
  struct Case {
    const char* name;
    std::optional<std::vector<model::App>> apps;           // none: no read layout
    std::optional<std::map<std::string, double>> weights;  // none: no analysis
    std::optional<std::string> selected;
    bool busy;
    MostOpenedAppsState expected;
  };
  const std::vector<model::App> mail = {app("mail", "com.example.mail", "Mail")};
  const std::map<std::string, double> mailWeight = {{"com.example.mail", 3}};
  // Busy wins even when a full list could be shown. A weight counts only as a positive whole
  // number that fits: 2.5 is skipped, not rounded, and 9.3e18 is just past the largest signed
  // 64-bit value, about 9.22e18. Apps sharing an identifier are both dropped, since the weight of
  // 50 cannot be given to either. Names are trimmed, so " Notes\n" is listed as "Notes".
  const std::vector<Case> cases = {
      {"busy, even with an older analysis and a layout", mail, mailWeight, "phone-a", true, {Kind::syncing, {}}},
      {"no analysis", mail, std::nullopt, "phone-a", false, {Kind::noActivity, {}}},
      {"no selected source", mail, mailWeight, std::nullopt, false, {Kind::noActivity, {}}},
      {"an analysis of another source", mail, mailWeight, "phone-b", false, {Kind::noActivity, {}}},
      {"no layout", std::nullopt, mailWeight, "phone-a", false, {Kind::noLayout, {}}},
      {"a weight of 3.0 counts 3",
       mail,
       mailWeight,
       "phone-a",
       false,
       {Kind::apps, {{"mail", "com.example.mail", "Mail", 3}}}},
      {"fractional, zero and negative weights are skipped",
       std::vector<model::App>{app("a", "com.a", "A"), app("b", "com.b", "B"), app("c", "com.c", "C"),
                               app("d", "com.d", "D")},
       std::map<std::string, double>{{"com.a", 2.5}, {"com.b", 0}, {"com.c", -4}, {"com.d", 1}},
       "phone-a",
       false,
       {Kind::apps, {{"d", "com.d", "D", 1}}}},
      {"weights too large for a count are skipped",
       std::vector<model::App>{app("a", "com.a", "A"), app("b", "com.b", "B")},
       std::map<std::string, double>{{"com.a", 9.3e18}, {"com.b", 1e300}},
       "phone-a",
       false,
       {Kind::noApps, {}}},
      {"a bundle identifier two apps share is never listed",
       std::vector<model::App>{app("a1", "com.a", "A"), app("a2", "com.a", "A too"), app("b", "com.b", "B")},
       std::map<std::string, double>{{"com.a", 50}, {"com.b", 2}},
       "phone-a",
       false,
       {Kind::apps, {{"b", "com.b", "B", 2}}}},
      {"apps without a name, or a blank one, are skipped even when counted most",
       std::vector<model::App>{app("a", "com.a", std::nullopt), app("b", "com.b", " \n "), app("c", "com.c", "C")},
       std::map<std::string, double>{{"com.a", 90}, {"com.b", 80}, {"com.c", 1}},
       "phone-a",
       false,
       {Kind::apps, {{"c", "com.c", "C", 1}}}},
      {"apps without a bundle identifier, or a blank one, take no part",
       std::vector<model::App>{app("a", std::nullopt, "A"), app("b", "  ", "B")},
       std::map<std::string, double>{{"  ", 5}},
       "phone-a",
       false,
       {Kind::noApps, {}}},
      {"activity of apps that are not in the layout",
       mail,
       std::map<std::string, double>{{"com.other", 5}},
       "phone-a",
       false,
       {Kind::noApps, {}}},
      {"seven apps: the five counted most, ties by bundle identifier",
       kSevenApps,
       kSevenWeights,
       "phone-a",
       false,
       {Kind::apps,
        {{"notes", "com.example.notes", "Notes", 12},
         {"mail", "com.example.mail", "Mail", 9},
         {"books", "com.example.books", "Books", 4},
         {"clock", "com.example.clock", "Clock", 4},
         {"maps", "com.example.maps", "Maps", 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals keep the values alive during the call; an absent one is passed as a null
    // pointer.
    const std::optional<model::Layout> layout = c.apps ? std::optional(layoutOf(*c.apps)) : std::nullopt;
    const std::optional<activity::UsageActivityAnalysis> analysis =
        c.weights ? std::optional(analysisOf(*c.weights)) : std::nullopt;
    EXPECT_EQ(mostOpenedApps(layout ? &*layout : nullptr, analysis ? &*analysis : nullptr, c.selected, c.busy),
              c.expected);
  }
}

TEST(MostOpenedApps, BundleIdentifiersCompareAsTextDoes) {
  // The composed and the decomposed form of one identifier are the same text: activity
  // under either finds the app, and the two forms in the layout make the key ambiguous.
  const std::string composed = "com.caf\u00e9";
  // A plain "e" followed by a combining accent: other bytes than the composed form, but
  // canonically equivalent Unicode text.
  const std::string decomposed = "com.cafe\u0301";
  const model::Layout layout = layoutOf({app("cafe", composed, "Caf\u00e9"), app("b", "com.b", "B")});
  // Both weights are 4, so the order of the two entries also tests the tie rule.
  const activity::UsageActivityAnalysis analysis = analysisOf({{decomposed, 4}, {"com.b", 4}});
  const MostOpenedAppsState state = mostOpenedApps(&layout, &analysis, "phone-a", false);
  // The layout holds the composed identifier, while the expected entry is written with the
  // decomposed one, as in the activity.
  EXPECT_EQ(state, (MostOpenedAppsState{Kind::apps, {{"b", "com.b", "B", 4}, {"cafe", decomposed, "Caf\u00e9", 4}}}));

  // com.b is not in this layout, so the list is empty only because the two spellings clash.
  const model::Layout twice = layoutOf({app("cafe", composed, "Caf\u00e9"), app("cafe2", decomposed, "Cafe")});
  EXPECT_EQ(mostOpenedApps(&twice, &analysis, "phone-a", false).kind, Kind::noApps);
}

TEST(MostOpenedApps, TheModelsSyncPhasesCountAsBusy) {
  testing::WorkspaceHarness harness;
  const auto model = harness.make();
  model::ImportedCustomization capture;
  capture.layout = layoutOf({app("mail", "com.example.mail", "Mail")});
  // Capture, activity and a matching source are all set first, so that in the loop nothing but the
  // phase decides between apps and syncing.
  model->readSession().capture.set(capture);
  model->analysis().analysisActivity.set(analysisOf({{"com.example.mail", 7}}));
  model->analysis().selectedActivitySourceID.set("phone-a");
  using workspace::PhoneSyncPhase;
  // A failed sync still lists the apps, because the activity loaded earlier remains usable.
  // Choosing a source counts as busy like the two working phases around it.
  const std::vector<std::pair<PhoneSyncPhase, Kind>> phases = {
      {PhoneSyncPhase::idle, Kind::apps},
      {PhoneSyncPhase::discovering, Kind::syncing},
      {PhoneSyncPhase::choosingSource, Kind::syncing},
      {PhoneSyncPhase::loading, Kind::syncing},
      {PhoneSyncPhase::loaded, Kind::apps},
      {PhoneSyncPhase::failed, Kind::apps},
  };
  for (const auto& [phase, kind] : phases) {
    model->analysis().phoneSyncPhase.set(phase);
    // The phase is printed as a number, since a scoped enum has no stream output of its own.
    EXPECT_EQ(mostOpenedApps(*model).kind, kind) << static_cast<int>(phase);
  }
  // The loop has shown that this phase alone lists the apps, so the syncing state below can come
  // only from the import flag.
  model->analysis().phoneSyncPhase.set(PhoneSyncPhase::loaded);
  model->analysis().activityImporting.set(true);
  EXPECT_EQ(mostOpenedApps(*model).kind, Kind::syncing);
}

TEST(MostOpenedApps, Texts) {
  // Wrapping in std::string compares the characters, even where a constant is a plain char
  // pointer.
  EXPECT_EQ(std::string(MostOpenedAppsText::title), "Most opened apps");
  EXPECT_EQ(std::string(MostOpenedAppsText::caption), "Last 30 days");
  EXPECT_EQ(std::string(MostOpenedAppsText::syncing), "Syncing activity\u2026");
  EXPECT_EQ(std::string(MostOpenedAppsText::empty), "\u2014");
  EXPECT_EQ(std::string(MostOpenedAppsText::emptyAccessibilityLabel), "No app activity value");
  // Counts are written without a thousands separator.
  EXPECT_EQ(MostOpenedAppsText::count(1234), "1234");
  EXPECT_EQ(MostOpenedAppsText::countAccessibilityLabel(3), "3 recorded focus-entry events");
}

}  // namespace
}  // namespace tessaloom::ui::analysis
