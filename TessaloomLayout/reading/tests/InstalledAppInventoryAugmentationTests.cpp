/*
 * Checks how an installed-app inventory is tied to a Home Screen layout that was read earlier. A
 * report is made from raw inventory bytes and a layout; applying it either stores the bytes alone
 * or also adds the candidate apps to the definitions and the App Bank. The tests build matching
 * input from shared fixtures, usually change one thing, and expect an exact layout or a particular
 * error. Merging two Reads and applying a report fail with different error types, so the type is
 * checked along with the case.
 */
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/InventoryReadFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace {

namespace fx = tessaloom::testing;
namespace sb = tessaloom::testing::springboard;
namespace plist = tessaloom::plist;
namespace Reports = tessaloom::reading::InstalledAppInventoryReports;
namespace Augmentation = tessaloom::reading::InstalledAppInventoryAugmentation;
using namespace tessaloom::model;
using tessaloom::reading::InstalledAppInventoryAugmentationError;
using AugmentationCase = InstalledAppInventoryAugmentationError::Case;
using ImportCase = InstalledAppInventoryImportError::Case;

// The report of the small inventory against the small Read without inventory: one
// candidate, com.example.maps.
struct ReportFixture {
  // Declared before `report` because members are initialized in declaration order and the report
  // is made from this layout.
  Layout layout = fx::importRead().layout;
  InstalledAppInventoryReport report =
      InstalledAppInventory::makeReport(Bytes(fx::makeInventory(fx::smallInventoryRecords())), layout);
};

TEST(InstalledAppInventoryAugmentationErrorTest, EachCaseShowsItsSentence) {
  const struct {
    AugmentationCase errorCase;
    const char* description;
  } cases[] = {
      {AugmentationCase::missingCaptureIdentity, "The accepted Read has no capture identity."},
      {AugmentationCase::missingDeviceIdentity, "The accepted Read has no complete iPhone identity."},
      {AugmentationCase::deviceMismatch, "The inventory read came from a different iPhone."},
      {AugmentationCase::captureChanged, "The Home Screen changed while inventory was being read."},
      {AugmentationCase::missingInventory, "The inventory read did not return installed-app evidence."},
      {AugmentationCase::invalidInventory,
       "The installed-app evidence could not be validated against the accepted Read."},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(InstalledAppInventoryAugmentationError(c.errorCase).what(), c.description);
  }
}

// Applying a report is idempotent: the first call adds the candidate, and a second call on the
// result returns an equal layout instead of adding it again. `augmentedLayout` and `augment` agree
// on both inputs, and `isAppliedTo` tells the two states apart.
TEST(InstalledAppInventoryReportsTest, AugmentationAddsTheCandidatesOnceAndIsRecognised) {
  const ReportFixture fixture;
  ASSERT_EQ(fixture.report.homeAbsentCandidateIDs, std::vector<std::string>{"com.example.maps"});

  const Layout augmented = Reports::augmentedLayout(fixture.report, fixture.layout);
  ASSERT_EQ(augmented.apps.size(), fixture.layout.apps.size() + 1);
  EXPECT_EQ(augmented.apps->back(), fixture.report.candidateApps[0]);
  EXPECT_EQ(augmented.bank.get(), std::vector<Item>{Item::app("com.example.maps")});
  EXPECT_EQ(augmented.acquisition->installedAppInventory, fixture.report.rawInventory);
  EXPECT_EQ(augmented.acquisition->inventoryAppIDs.get(), std::vector<std::string>{"com.example.maps"});
  EXPECT_EQ(augmented.pages, fixture.layout.pages);

  EXPECT_TRUE(Reports::isAppliedTo(fixture.report, augmented));
  EXPECT_FALSE(Reports::isAppliedTo(fixture.report, fixture.layout));
  EXPECT_EQ(Reports::augmentedLayout(fixture.report, augmented), augmented);
  EXPECT_EQ(Reports::augment(fixture.report, fixture.layout), augmented);
  EXPECT_EQ(Reports::augment(fixture.report, augmented), augmented);

  // The app definition, the raw bytes and the recorded id are still there; the App Bank entry
  // alone is gone. That is enough to count as not applied, and `augment` then refuses the layout
  // as foreign instead of putting the entry back.
  Layout moved = augmented;
  moved.bank = std::vector<Item>{};
  EXPECT_FALSE(Reports::isAppliedTo(fixture.report, moved)) << "the candidate left the App Bank";
  EXPECT_EQ(fx::thrownErrorCase<InstalledAppInventoryImportError>([&] { Reports::augment(fixture.report, moved); }),
            ImportCase::foreignLayout);
}

TEST(InstalledAppInventoryReportsTest, ReportWithoutCandidatesOnlyRecordsTheInventory) {
  const Layout layout = fx::importRead().layout;
  std::vector<plist::Value> homeOnly = fx::smallInventoryRecords();
  // The last record is the one that yields com.example.maps, so dropping it leaves an inventory
  // without a candidate.
  homeOnly.pop_back();
  const InstalledAppInventoryReport report =
      InstalledAppInventory::makeReport(Bytes(fx::makeInventory(homeOnly)), layout);
  ASSERT_TRUE(report.candidateApps.empty());

  const Layout augmented = Reports::augmentedLayout(report, layout);
  // Comparing whole layouts also shows that `inventoryAppIDs`, the App Bank and the app list stay
  // as they were when there is nothing to add.
  Layout expected = layout;
  expected.acquisition->installedAppInventory = report.rawInventory;
  EXPECT_EQ(augmented, expected);
  EXPECT_TRUE(Reports::isAppliedTo(report, augmented));
}

// What the layout already says about the candidate decides the outcome. Another definition under
// the same id or bundle identifier, or a place in the Dock, is a conflict; the same definition
// already in the App Bank is not, as the last part shows.
TEST(InstalledAppInventoryReportsTest, ConflictingDefinitionsRefuseTheAugmentation) {
  const ReportFixture fixture;
  const App& maps = fixture.report.candidateApps[0];
  const struct {
    const char* name;
    std::function<void(Layout&, InstalledAppInventoryReport&)> change;
  } cases[] = {
      {"another app has the candidate's bundle identifier",
       [](Layout& l, InstalledAppInventoryReport&) {
         // The id is new, so a check on ids alone would let this through; the clash is in the
         // bundle identifier.
         l.apps.edit().push_back(App{"maps-copy", "com.example.maps", "Maps", {}});
       }},
      {"the candidate's id is defined differently",
       [&](Layout& l, InstalledAppInventoryReport&) {
         // Placed in the App Bank like the accepted case at the end, so the changed display name
         // is what causes the refusal.
         App renamed = maps;
         renamed.displayName = "Atlas";
         l.apps.edit().push_back(renamed);
         l.bank = std::vector<Item>{Item::app(maps.id)};
       }},
      {"the candidate is already on the Home Screen",
       [&](Layout& l, InstalledAppInventoryReport&) {
         l.apps.edit().push_back(maps);
         l.dock.edit().push_back(Item::app(maps.id));
       }},
      {"the candidate has no bundle identifier",
       [](Layout&, InstalledAppInventoryReport& r) { r.candidateApps[0].bundleIdentifier.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies keep a change from reaching the next case. `maps` refers to the fixture's
    // report, so resetting the bundle identifier in this copy leaves it intact.
    Layout layout = fixture.layout;
    InstalledAppInventoryReport report = fixture.report;
    c.change(layout, report);
    EXPECT_EQ(fx::thrownErrorCase<InstalledAppInventoryImportError>([&] { Reports::augmentedLayout(report, layout); }),
              ImportCase::augmentationConflict);
  }

  Layout banked = fixture.layout;
  banked.apps.edit().push_back(maps);
  banked.bank = std::vector<Item>{Item::app(maps.id)};
  const Layout augmented = Reports::augmentedLayout(fixture.report, banked);
  EXPECT_EQ(augmented.apps, banked.apps) << "an identical banked definition is kept";
  EXPECT_EQ(augmented.bank, banked.bank);
}

TEST(InstalledAppInventoryReportsTest, AttachRawInventoryOnlyToTheMatchingLayout) {
  const ReportFixture fixture;
  const Layout attached = Reports::attachRawInventory(fixture.report, fixture.layout);
  Layout expected = fixture.layout;
  expected.acquisition->installedAppInventory = fixture.report.rawInventory;
  EXPECT_EQ(attached, expected);

  // This layout is not the one the report was made for, so the bytes are refused even though
  // attaching them would add no app.
  EXPECT_EQ(fx::thrownErrorCase<InstalledAppInventoryImportError>(
                [&] { Reports::attachRawInventory(fixture.report, fx::LayoutBuilder().build()); }),
            ImportCase::foreignLayout);
}

// An inventory is needed when an app moves from a page into a folder or the App Bank and the Read
// has an acquisition without inventory bytes. Renaming a folder or swapping positions moves no app
// in or out. Without an acquisition, or with bytes already present, the same folder move needs
// none; bytes made from zero records count as present.
TEST(InstalledAppInventoryAugmentationTest, RequiredOnlyForFolderAndAppBankChangesOfAReadWithoutInventory) {
  const Layout read =
      fx::LayoutBuilder()
          .apps({"a", "b", "c"})
          .folder("F", "Tools", {{"c"}})
          .page("p1", {fx::at(Item::app("a"), 0, 0), fx::at(Item::app("b"), 1, 0), fx::at(Item::folder("F"), 2, 0)})
          .captured();
  ASSERT_FALSE(read.acquisition->installedAppInventory);
  // Puts b after c in folder F, then erases the second placement, which is b's own, so that b does
  // not end up in two places. The page keeps a and the folder.
  const auto intoFolder = [](Layout& l) {
    l.folders.edit()[0].pages = {{"c", "b"}};
    auto& placements = l.pages.edit()[0].placements.edit();
    placements.erase(placements.begin() + 1);
  };
  const struct {
    const char* name;
    std::function<void(Layout&)> prepareRead;
    std::function<void(Layout&)> change;
    bool required;
  } cases[] = {
      {"folder renamed", nullptr, [](Layout& l) { l.folders.edit()[0].displayName = "Work"; }, false},
      {"apps reordered", nullptr,
       [](Layout& l) {
         std::swap(l.pages.edit()[0].placements.edit()[0].cells.column,
                   l.pages.edit()[0].placements.edit()[1].cells.column);
       },
       false},
      {"app moved into a folder", nullptr, intoFolder, true},
      {"app moved into the App Bank", nullptr,
       [](Layout& l) {
         l.pages.edit()[0].placements.edit().erase(l.pages.edit()[0].placements.edit().begin());
         l.bank = std::vector<Item>{Item::app("a")};
       },
       true},
      {"read without acquisition", [](Layout& l) { l.acquisition.reset(); }, intoFolder, false},
      {"read already holding inventory bytes",
       [](Layout& l) { l.acquisition->installedAppInventory = Bytes(fx::makeInventory({})); }, intoFolder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout baseline = read;
    // A null `prepareRead` becomes an empty std::function, and calling one throws. The draft is
    // copied after this step, so baseline and draft differ by `change` alone.
    if (c.prepareRead) c.prepareRead(baseline);
    Layout draft = baseline;
    c.change(draft);
    EXPECT_EQ(Augmentation::isRequired(baseline, draft), c.required);
  }
}

TEST(InstalledAppInventoryReportsTest, MakeAttachesTheInventoryOfASecondReadOfTheSamePhone) {
  const ImportedCustomization accepted = fx::importRead();
  const ImportedCustomization inventoryRead = fx::importInventoryRead();
  ASSERT_TRUE(inventoryRead.inventory);

  const ImportedCustomization result = Reports::make(accepted, inventoryRead);
  Layout expected = accepted.layout;
  expected.acquisition->installedAppInventory = inventoryRead.inventory->rawInventory;
  EXPECT_EQ(result.layout, expected) << "only the inventory bytes change; the layout is not augmented";
  EXPECT_EQ(result.icons, accepted.icons);
  ASSERT_TRUE(result.inventory);
  // The bytes come from the second Read and the layout from the first; the expected report is
  // built from that pair, since the result carries the accepted layout.
  EXPECT_EQ(*result.inventory,
            InstalledAppInventory::makeReport(inventoryRead.inventory->rawInventory, accepted.layout));
}

// Each case breaks one requirement, so the error tells which one failed. A missing capture
// identity gives the same error whether the accepted or the inventory Read lacks it, and an id of
// nothing but whitespace counts as missing.
TEST(InstalledAppInventoryReportsTest, MakeRefusesReadsThatDoNotProveOneUnchangedPhone) {
  const ImportedCustomization accepted = fx::importRead();
  const auto inventoryReadWith = [](const std::function<void(fx::CaptureEnvelopeParts&)>& change) {
    fx::CaptureEnvelopeParts parts;
    change(parts);
    return fx::importInventoryRead(fx::smallInventoryRecords(), parts);
  };

  const struct {
    const char* name;
    std::function<void(ImportedCustomization& accepted, ImportedCustomization& inventoryRead)> change;
    AugmentationCase expected;
  } cases[] = {
      {"accepted Read without capture id",
       [](ImportedCustomization& a, ImportedCustomization&) { a.layout.acquisition->captureID = " \n"; },
       AugmentationCase::missingCaptureIdentity},
      {"inventory Read without acquisition",
       [](ImportedCustomization&, ImportedCustomization& i) { i.layout.acquisition.reset(); },
       AugmentationCase::missingCaptureIdentity},
      {"accepted Read without a device model",
       [](ImportedCustomization& a, ImportedCustomization&) { a.layout.acquisition->deviceModel.reset(); },
       AugmentationCase::missingDeviceIdentity},
      {"another iPhone",
       [&](ImportedCustomization&, ImportedCustomization& i) {
         i = inventoryReadWith([](fx::CaptureEnvelopeParts& p) { p.metadata.set("UniqueDeviceID", "00008110-OTHER"); });
       },
       AugmentationCase::deviceMismatch},
      {"one icon moved between the Reads",
       [&](ImportedCustomization&, ImportedCustomization& i) {
         // The icon state alone is replaced, with one app in the Dock and Notes before Mail on the
         // single page; the device stays the same, so this is not a mismatch.
         i = inventoryReadWith([](fx::CaptureEnvelopeParts& p) {
           p.iconState = sb::binary(sb::iconState({plist::Value(sb::app("com.example.dock", "Dock"))},
                                                  {{plist::Value(sb::app("com.example.notes", "Notes")),
                                                    plist::Value(sb::app("com.example.mail", "Mail"))}}));
         });
       },
       AugmentationCase::captureChanged},
      {"the metrics changed between the Reads",
       [&](ImportedCustomization&, ImportedCustomization& i) {
         // The icons are left alone here, which shows that the comparison of the two Reads covers
         // the metrics too.
         i = inventoryReadWith(
             [](fx::CaptureEnvelopeParts& p) { p.metrics = sb::binary(plist::Value(sb::metrics(4, 6, 4, 3, 3))); });
       },
       AugmentationCase::captureChanged},
      {"inventory Read without inventory",
       [](ImportedCustomization&, ImportedCustomization& i) { i = fx::importRead(); },
       AugmentationCase::missingInventory},
      {"inventory bytes that do not import",
       [](ImportedCustomization&, ImportedCustomization& i) {
         // The report parsed from the original bytes stays in place, so the refusal has to come
         // from reading the raw bytes again.
         i.inventory->rawInventory = Bytes::fromString("not a property list");
       },
       AugmentationCase::invalidInventory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedCustomization acceptedRead = accepted;
    ImportedCustomization inventoryRead = fx::importInventoryRead();
    c.change(acceptedRead, inventoryRead);
    const auto error =
        fx::thrownError<InstalledAppInventoryAugmentationError>([&] { Reports::make(acceptedRead, inventoryRead); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), c.expected);
    EXPECT_STREQ(error->what(), InstalledAppInventoryAugmentationError::description(c.expected));
  }
}

}  // namespace
