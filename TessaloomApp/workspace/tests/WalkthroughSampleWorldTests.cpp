/*
 * Pins the made-up phone used by the walkthrough: its home screen layout, its widgets, its
 * activity history and the two readers that serve them. The layout tests find items through
 * whereIs, which turns a position into a short string that can be compared. The activity tests
 * build a snapshot for a fixed date and check its spacing, its app order and its totals against
 * the catalogue. The data is expected to be a pure function of the catalogue and the date, so the
 * same call is often made twice and the results compared.
 */
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/TaskRunning.h"
#include "test-support/ThrownError.h"

namespace tessaloom::workspace {
namespace {

using activity::PhoneActivityReadError;
using activity::PhoneActivitySnapshot;
using model::Item;

// The half second is exactly representable in a double of this size, so the fixed date itself adds
// no rounding to the comparisons below.
constexpr double kNow = 790'000'000.5;

// Where an item stands: page id and cell, "folder <id> <slot>" or "dock <index>".
std::optional<std::string> whereIs(const model::Layout& layout, const Item& item) {
  // Pages, folders and dock are searched in that order and the first match is returned. The pages
  // and the dock are dereferenced unchecked, so the layout must have both.
  for (const auto& page : *layout.pages) {
    for (const auto& placement : *page.placements) {
      if (placement.item == item) {
        const auto& c = placement.cells;
        // Column, row, width and height, as in "sample-home-one 2,2 2x2" for a widget whose top
        // left cell is column 2, row 2.
        return page.id + " " + std::to_string(c.column) + "," + std::to_string(c.row) + " " + std::to_string(c.width) +
               "x" + std::to_string(c.height);
      }
    }
  }
  for (const auto& folder : layout.folders) {
    for (const auto& page : folder.pages) {
      // The slot starts again at 0 on each page of the folder, and the page number is not part of
      // the answer.
      for (size_t slot = 0; slot < page.size(); ++slot) {
        // Folder pages hold bare ids, so the kind is checked separately; a widget or folder that
        // shared an app's id would otherwise match.
        if (page[slot] == item.id && item.kind == Item::Kind::app) {
          return "folder " + folder.id + " " + std::to_string(slot);
        }
      }
    }
  }
  for (size_t index = 0; index < layout.dock->size(); ++index) {
    if ((*layout.dock)[index] == item) return "dock " + std::to_string(index);
  }
  // Nowhere in the layout. Tests comparing with a position string then fail, since an empty
  // optional differs from any string.
  return std::nullopt;
}

// The validator is asked for a complete proposal and must return no issues. The remaining checks
// fix what validity alone would leave open, such as the page order and the empty bank.
TEST(WalkthroughSampleLayout, IsAValidFivePageHomeScreenWithEveryCatalogueAppPlacedOnce) {
  const model::Layout layout = makeWalkthroughSampleLayout();

  EXPECT_TRUE(editor::LayoutValidator::validateStructure(layout, editor::ValidationStage::completeProposal).empty());
  EXPECT_EQ(layout.grid, (model::Grid{4, 6}));
  EXPECT_EQ(layout.dockCapacity, 4);
  EXPECT_FALSE(layout.acquisition.has_value());
  EXPECT_TRUE(layout.bank->empty());
  EXPECT_TRUE(layout.unknownItems->empty());
  EXPECT_TRUE(layout.opaqueState.empty());

  std::vector<std::string> pageIDs;
  for (const auto& page : *layout.pages) {
    pageIDs.push_back(page.id);
    EXPECT_EQ(page.visibility, model::PageVisibility::visible);
    EXPECT_FALSE(page.customName.has_value());
    EXPECT_TRUE(page.unresolvedItems.empty());
  }
  EXPECT_EQ(pageIDs, (std::vector<std::string>{"sample-home-one", "sample-home-two", "sample-home-three",
                                               "sample-home-four", "sample-home-five"}));

  // Both lists are walked with one index below, so their sizes must agree first. The layout has to
  // keep the catalogue's order, not just its members.
  ASSERT_EQ(layout.apps->size(), walkthroughSampleCatalog().size());
  for (size_t index = 0; index < layout.apps->size(); ++index) {
    const auto& app = (*layout.apps)[index];
    const auto& entry = walkthroughSampleCatalog()[index];
    EXPECT_EQ(app.id, entry.id);
    EXPECT_EQ(app.displayName, std::string(entry.displayName));
    EXPECT_TRUE(app.opaqueState.empty());
    EXPECT_TRUE(whereIs(layout, Item::app(app.id)).has_value()) << app.id;
  }

  ASSERT_EQ(layout.folders.size(), 1u);
  EXPECT_EQ(layout.folders[0].id, "sample-tools");
  EXPECT_EQ(layout.folders[0].displayName, "Tools");
  EXPECT_TRUE(layout.folders[0].opaqueState.empty());
}

// The sample covers each form whereIs can return. On the 4 by 6 grid, the weather widget at 2,0
// with size 2x2 fills columns 2 and 3, so it ends at the right edge; "dock 3" is the last of four
// places.
TEST(WalkthroughSampleLayout, PlacesItemsWhereTheCatalogueSaysTheyStart) {
  const model::Layout layout = makeWalkthroughSampleLayout();
  const std::vector<std::pair<Item, std::string>> cases{
      {Item::app("sample-notes"), "sample-home-one 0,0 1x1"},
      {Item::folder("sample-tools"), "sample-home-one 2,0 1x1"},
      {Item::widget("sample-calendar-widget"), "sample-home-one 2,2 2x2"},
      {Item::app("sample-camera"), "sample-home-one 0,3 1x1"},
      {Item::widget("sample-weather-widget"), "sample-home-two 2,0 2x2"},
      {Item::app("sample-contacts"), "sample-home-two 3,3 1x1"},
      {Item::app("sample-app-store"), "sample-home-three 2,1 1x1"},
      {Item::app("sample-voice-memos"), "sample-home-four 0,3 1x1"},
      {Item::app("sample-notion"), "sample-home-five 3,2 1x1"},
      {Item::app("sample-maps"), "folder sample-tools 0"},
      {Item::app("sample-weather"), "folder sample-tools 1"},
      {Item::app("sample-phone"), "dock 0"},
      {Item::app("sample-calculator"), "dock 3"},
  };
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(whereIs(layout, item), expected) << item.id;
  }
}

// The leading "sample-" is removed and "com.tessaloom.sample." put in front, while later hyphens
// stay: "sample-app-store" becomes "com.tessaloom.sample.app-store".
TEST(WalkthroughSampleLayout, BundleIdentifiersDropTheSamplePrefix) {
  const model::Layout layout = makeWalkthroughSampleLayout();
  const std::map<std::string, std::string> cases{
      {"sample-app-store", "com.tessaloom.sample.app-store"},
      {"sample-notes", "com.tessaloom.sample.notes"},
      {"sample-voice-memos", "com.tessaloom.sample.voice-memos"},
  };
  for (const auto& app : *layout.apps) {
    const auto expected = cases.find(app.id);
    if (expected != cases.end()) {
      EXPECT_EQ(app.bundleIdentifier, expected->second);
    }
  }
}

TEST(WalkthroughSampleWidgets, CarryTheirElementDictionaryAsABinaryPropertyList) {
  // The loop variable is a std::string because the literals are plain character pointers, which
  // could not be joined with + below.
  for (const std::string name : {"calendar", "weather"}) {
    const model::PreservedItem widget = makeSampleWidget(name);
    EXPECT_EQ(widget.id, "sample-" + name + "-widget");
    EXPECT_EQ(widget.reportedSize, "small");
    // "bplist00" is the header of a binary property list. It is asserted first so that the decoder
    // is not run on data of another form.
    ASSERT_TRUE(widget.opaqueState.view().starts_with("bplist00")) << name;
    const plist::Value decoded = plist::readBinary(widget.opaqueState.span());
    const plist::Dictionary expected{
        {"iconType", plist::Value("custom")},
        {"elementType", plist::Value("widget")},
        {"containerBundleIdentifier", plist::Value("com.tessaloom.sample." + name)},
    };
    // Comparing decoded values instead of bytes leaves the encoder free to arrange the file in its
    // own way.
    EXPECT_EQ(decoded, plist::Value(expected)) << name;
  }
  const model::Layout layout = makeWalkthroughSampleLayout();
  EXPECT_EQ(*layout.widgets,
            (std::vector<model::PreservedItem>{makeSampleWidget("calendar"), makeSampleWidget("weather")}));
}

TEST(WalkthroughSampleCustomization, IsBuiltOnceAndReadAtOnceWithoutIconsOrInventory) {
  const model::ImportedCustomization& customization = walkthroughSampleCustomization();
  // Equal addresses show that both calls return the same object, not two equal copies.
  EXPECT_EQ(&customization, &walkthroughSampleCustomization());
  EXPECT_EQ(customization.layout, makeWalkthroughSampleLayout());
  EXPECT_TRUE(customization.icons.empty());
  EXPECT_FALSE(customization.inventory.has_value());

  exec::ManualExecutor executor;
  WorkspaceWalkthroughSampleReader reader;
  // The second pass shows that a read does not use up the sample.
  for (int read = 0; read < 2; ++read) {
    auto result = testing::runToEnd(executor, reader.read());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), customization);
  }
  // The executor's clock still equals that of a new one, so neither read waited for a delay.
  EXPECT_EQ(executor.now(), exec::ManualExecutor().now());
}

// Keeps the order and the repeats, one entry per record, because the rotation test depends on
// both.
std::vector<std::string> appsOf(const std::vector<PhoneActivitySnapshot::Record>& records) {
  std::vector<std::string> apps;
  for (const auto& record : records) apps.push_back(record.bundleIdentifier);
  return apps;
}

TEST(WalkthroughSampleActivity, IsTheSameEvenlySpacedSequenceForAGivenDate) {
  const PhoneActivitySnapshot snapshot = makeSampleActivitySnapshot(kNow);
  EXPECT_EQ(snapshot, makeSampleActivitySnapshot(kNow));
  EXPECT_NO_THROW(snapshot.validate());

  EXPECT_EQ(snapshot.schemaVersion, 1);
  EXPECT_EQ(snapshot.importedAt, kNow);
  ASSERT_EQ(snapshot.sources.size(), 1u);
  const auto& source = snapshot.sources[0];
  EXPECT_EQ(source.id, "tessaloom-sample-activity");
  EXPECT_EQ(source.displayName, "iPhone");
  EXPECT_EQ(source.lastSyncedAt, kNow);
  EXPECT_EQ(source.completeness, PhoneActivitySnapshot::Completeness::available);
  EXPECT_EQ(source.provenance, "Deterministic synthetic walkthrough activity; not read from a phone");

  // The loop and the first and last checks below need this exact count. Asserting inside the loop
  // stops at the first bad record instead of reporting up to 1186 of them.
  ASSERT_EQ(source.records.size(), 1186u);
  // 1186 events have 1185 gaps. They run from 2591940 s to 60 s before the date, a span of 2591880
  // s, so one gap is about 2187.24 s.
  const double step = 2591880.0 / 1185.0;
  for (size_t k = 0; k < source.records.size(); ++k) {
    const auto& record = source.records[k];
    ASSERT_EQ(record.eventID, "sample-activity-" + std::to_string(k));
    ASSERT_EQ(record.eventKind, PhoneActivitySnapshot::EventKind::gainedFocus);
    if (k > 0) {
      ASSERT_GT(record.timestamp, source.records[k - 1].timestamp);
      // Near 7.9e8 neighbouring doubles lie about 1.2e-7 apart, so a difference of two timestamps
      // cannot be exact; 1e-6 leaves room for that rounding.
      ASSERT_NEAR(record.timestamp - source.records[k - 1].timestamp, step, 1e-6) << k;
    }
  }
  EXPECT_DOUBLE_EQ(source.records.front().timestamp, kNow - 2591940.0);
  EXPECT_NEAR(source.records.back().timestamp, kNow - 60.0, 1e-6);
}

TEST(WalkthroughSampleActivity, RotatesThroughTheAppsAndEndsOnTheBusiest) {
  const auto records = makeSampleActivitySnapshot(kNow).sources.at(0).records;
  const auto apps = appsOf(records);

  const std::vector<std::string> firstTen{"notes",    "mail",  "facetime",  "youtube", "zoom",
                                          "messages", "files", "shortcuts", "spotify", "gmail"};
  for (size_t index = 0; index < firstTen.size(); ++index) {
    EXPECT_EQ(apps.at(index), "com.tessaloom.sample." + firstTen[index]) << index;
  }
  // Messages, the second busiest, stops after its 173rd event; Notes alone is left.
  const auto lastMessages = std::find(apps.rbegin(), apps.rend(), "com.tessaloom.sample.messages");
  // Without a match the reverse range below would cover the whole list, and the distance would
  // mean nothing.
  ASSERT_NE(lastMessages, apps.rend());
  EXPECT_TRUE(std::all_of(apps.rbegin(), lastMessages,
                          [](const std::string& app) { return app == "com.tessaloom.sample.notes"; }));
  // Counts the events after the last Messages event: Notes has 230 in all and Messages 173, which
  // leaves 57 for Notes alone.
  EXPECT_EQ(lastMessages - apps.rbegin(), 230 - 173);

  std::map<std::string, int64_t> perApp;
  for (const auto& app : apps) ++perApp[app];
  for (const auto& entry : walkthroughSampleCatalog()) {
    const auto found = perApp.find(walkthroughSampleBundleIdentifier(entry.id));
    // An app without events has no entry in the map, which counts as zero launches.
    const int64_t emitted = found == perApp.end() ? 0 : found->second;
    EXPECT_EQ(emitted, entry.launches) << entry.id;
  }
  for (const char* quiet : {"tips", "measure", "signal", "github", "notion"}) {
    EXPECT_EQ(perApp.count(std::string("com.tessaloom.sample.") + quiet), 0u) << quiet;
  }
}

// A usable sample must pass the same analysis as real activity, measured at the date it was made
// for.
TEST(WalkthroughSampleActivity, GivesEnoughActivityForAnAnalysisAtItsDate) {
  const PhoneActivitySnapshot snapshot = makeSampleActivitySnapshot(kNow);
  EXPECT_NO_THROW(snapshot.provisionalAnalysis("tessaloom-sample-activity", kNow));
}

// The clock captures the variable by reference, so moving it by an hour shows that the reader asks
// for the time on each call and does not keep the time of its construction.
TEST(WalkthroughSampleActivityReader, BuildsTheSnapshotAtTheClocksCurrentDate) {
  double now = kNow;
  const WorkspaceWalkthroughSampleActivityReader reader([&now] { return now; });

  EXPECT_EQ(reader.discoverSources(), makeSampleActivitySnapshot(kNow));
  now = kNow + 3600;
  EXPECT_EQ(reader.readSnapshot("tessaloom-sample-activity"), makeSampleActivitySnapshot(kNow + 3600));
}

// The ids are near misses: empty, a different first letter case, a trailing space and an unrelated
// form. Only an exact match may pass, so nothing is trimmed or folded.
TEST(WalkthroughSampleActivityReader, RefusesEveryOtherSource) {
  const WorkspaceWalkthroughSampleActivityReader reader([] { return kNow; });
  for (const std::string id : {"", "Tessaloom-sample-activity", "tessaloom-sample-activity ", "biome-peer:abc"}) {
    EXPECT_EQ(testing::thrownErrorCase<PhoneActivityReadError>([&] { (void)reader.readSnapshot(id); }),
              PhoneActivityReadError::Case::invalidSource)
        << '"' << id << '"';
  }
}

}  // namespace
}  // namespace tessaloom::workspace
