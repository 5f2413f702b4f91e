/*
 * Checks the decisions that rest on the app inventory stored with a captured layout: whether a
 * capture is accepted for a given phone, which installed apps the Home Screen lacks, and which App
 * Bank contents a draft may have. Most tests start from one good Read, change a single thing in a
 * copy and expect a refusal. A refusal takes three forms: false from `reviewCaptureForDevice`, no
 * value from `parseRecords`, and a thrown encoder error with a particular case from
 * `appRecordsForLayout`. The inventory is stored as bytes, so the helpers build records, encode
 * them and put them into the layout.
 */
#include "TessaloomLayout/reading/CaptureInventoryReview.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/InventoryReadFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace {

namespace fx = tessaloom::testing;
namespace plist = tessaloom::plist;
namespace Review = tessaloom::reading::InstalledAppInventory;
namespace Reports = tessaloom::reading::InstalledAppInventoryReports;
using namespace tessaloom::model;
using tessaloom::reading::ReturnedOrderDraftEncoderError;
using EncoderCase = ReturnedOrderDraftEncoderError::Case;
using Strings = std::vector<std::string>;

// The small Read with its inventory, augmented as the encoder sees it: com.example.maps,
// installed only, waits in the App Bank.
Layout augmentedRead(const std::vector<plist::Value>& records = fx::smallInventoryRecords()) {
  // The import gives the layout and its inventory separately, and augmenting brings them together.
  // The fixture has to yield an inventory, since the optional is dereferenced unchecked.
  const ImportedCustomization read = fx::importInventoryRead(records);
  return Reports::augmentedLayout(*read.inventory, read.layout);
}

// Replaces only the stored inventory bytes in its own copy; pages, Dock, App Bank and the recorded
// inventory app ids stay as they were. This lets a test make the layout and its inventory
// disagree. The layout must already have an acquisition.
Layout withInventory(Layout layout, const std::vector<plist::Value>& records) {
  layout.acquisition->installedAppInventory = Bytes(fx::makeInventory(records));
  return layout;
}

plist::Value record(const std::string& bundleIdentifier) {
  return plist::Value(fx::makeInventoryRecord(bundleIdentifier));
}

plist::Value withKey(const std::string& bundleIdentifier, const std::string& key, const plist::Value& value) {
  return plist::Value(fx::withKey(fx::makeInventoryRecord(bundleIdentifier), key, value));
}

// An empty `CFBundlePrimaryIcon` dictionary is enough for the record to count as having a primary
// icon: its presence matters here, not its content.
plist::Value systemRecord(const std::string& bundleIdentifier, bool withIcons) {
  plist::Dictionary dictionary = fx::withKey(fx::makeInventoryRecord(bundleIdentifier), "ApplicationType", "System");
  if (withIcons) {
    dictionary.set("CFBundleIcons", plist::Dictionary{{"CFBundlePrimaryIcon", plist::Dictionary{}}});
  }
  return plist::Value(dictionary);
}

TEST(CaptureInventoryReviewTest, ReviewAcceptsOnlyAFullyEvidencedReadOfThisPhone) {
  const Layout read = augmentedRead();
  const DeviceLayoutIdentity identity = capturedDeviceLayoutState(read).identity;
  // The unchanged Read has to pass first. Otherwise the refusals below could come from something
  // other than the one change in each row.
  EXPECT_TRUE(Review::reviewCaptureForDevice(read, identity));

  // A change may touch either side: the layout, or the identity it is compared with. Each row
  // leaves everything else matching.
  const struct {
    const char* name;
    std::function<void(Layout&, DeviceLayoutIdentity&)> change;
  } refusals[] = {
      {"4 x 5 grid",
       [](Layout& l, DeviceLayoutIdentity&) {
         l.grid = Grid{4, 5};
       }},
      {"another reader", [](Layout& l, DeviceLayoutIdentity&) { l.acquisition->source = "OtherReader"; }},
      {"another OS build", [](Layout&, DeviceLayoutIdentity& i) { i.osBuild = "21F80"; }},
      {"another iPhone", [](Layout&, DeviceLayoutIdentity& i) { i.identifier = "00008110-OTHER"; }},
      {"no stored inventory", [](Layout& l, DeviceLayoutIdentity&) { l.acquisition->installedAppInventory.reset(); }},
      {"metadata without BuildVersion",
       [](Layout& l, DeviceLayoutIdentity&) {
         // Decodes the metadata, drops the one key and encodes it again, so the refusal cannot
         // come from unreadable metadata.
         plist::Dictionary metadata = *plist::read(l.acquisition->captureMetadata.span()).asDictionary();
         l.acquisition->captureMetadata =
             Bytes(plist::writeBinary(plist::Value(fx::without(metadata, "BuildVersion"))));
       }},
      {"bank app the inventory did not add",
       [](Layout& l, DeviceLayoutIdentity&) { l.bank.edit().push_back(Item::app("com.example.mail")); }},
      {"inventory with a record that is not a dictionary",
       [](Layout& l, DeviceLayoutIdentity&) {
         // The good records stay in the list, so this shows that one entry of the wrong kind
         // refuses the inventory as a whole.
         std::vector<plist::Value> records = fx::smallInventoryRecords();
         records.push_back(plist::Value("not a record"));
         l = withInventory(l, records);
       }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each row, so that one row's change does not reach the next.
    Layout layout = read;
    DeviceLayoutIdentity expected = identity;
    c.change(layout, expected);
    EXPECT_FALSE(Review::reviewCaptureForDevice(layout, expected));
  }
}

TEST(CaptureInventoryReviewTest, ParseRecordsListsPlaceableHomeAbsentAppsOrNothing) {
  // A plain import without a stored inventory, which the first expectation below relies on.
  const Layout read = fx::importRead().layout;
  // Records that add nothing to the answer by themselves, as `parse({})` shows. Whatever a case
  // lists therefore comes from its extra record.
  const std::vector<plist::Value> home = {record("com.example.dock"), record("com.example.mail"),
                                          record("com.example.notes")};
  const auto parse = [&](std::vector<plist::Value> extra) {
    std::vector<plist::Value> records = home;
    records.insert(records.end(), extra.begin(), extra.end());
    return Review::parseRecords(withInventory(read, records));
  };

  // No value means that the inventory gives no answer. The empty list on the next check is an
  // answer: no installed app is missing from the Home Screen.
  EXPECT_EQ(Review::parseRecords(read), std::nullopt) << "no stored inventory";
  EXPECT_EQ(parse({}), Strings{});
  // The records arrive as zoo, maps and are listed as maps, zoo, so the result does not follow the
  // order of the records.
  EXPECT_EQ(parse({record("com.example.zoo"), record("com.example.maps")}),
            (Strings{"com.example.maps", "com.example.zoo"}));

  // An empty list means the record was skipped; no value means that it spoiled the whole
  // inventory. Skipping a system service takes both identifier and type: `com.apple.sidecar` typed
  // System is skipped, the same identifier typed User is listed, and `com.example.clock` typed
  // System without icons is refused.
  const struct {
    const char* name;
    plist::Value extra;
    std::optional<Strings> expected;
  } cases[] = {
      {"hidden record skipped", withKey("com.example.maps", "IsHidden", true), Strings{}},
      {"hidden tag skipped", withKey("com.example.maps", "SBAppTags", plist::Array{plist::Value("HIDDEN")}), Strings{}},
      {"App Clip skipped", withKey("com.example.maps", "IsAppClip", true), Strings{}},
      {"unoffered system service skipped", systemRecord("com.apple.sidecar", false), Strings{}},
      {"the same identifier typed User is judged as any other", record("com.apple.sidecar"),
       Strings{"com.apple.sidecar"}},
      {"system app with a primary icon", systemRecord("com.example.clock", true), Strings{"com.example.clock"}},
      {"system app without icons", systemRecord("com.example.clock", false), std::nullopt},
      {"record that is a string", plist::Value("com.example.maps"), std::nullopt},
      {"invalid bundle identifier", record("com.example..maps"), std::nullopt},
      {"not placeable", withKey("com.example.maps", "CFBundlePackageType", "FMWK"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse({c.extra}), c.expected);
  }
  // Two records claim the same bundle identifier with different content.
  EXPECT_EQ(Review::parseRecords(withInventory(
                read, {record("com.example.maps"), withKey("com.example.maps", "CFBundleName", "Other")})),
            std::nullopt)
      << "an inventory that does not import";
}

TEST(CaptureInventoryReviewTest, AppRecordsKeepInstalledOnlyAppsOffTheHomeScreen) {
  const Layout read = augmentedRead();
  // The expected lists below contain this app because it starts in the App Bank, so the test stops
  // here if the fixture changes.
  ASSERT_EQ(read.bank.get(), std::vector<Item>{Item::app("com.example.maps")});
  EXPECT_EQ(Review::appRecordsForLayout(read, read), Strings{"com.example.maps"});

  Layout movedToBank = read;
  // Erases the first placement before the same item joins the App Bank, so that it never counts
  // twice. The item is then taken from `read`, where the placement still exists.
  movedToBank.pages.edit()[0].placements.edit().erase(movedToBank.pages.edit()[0].placements.edit().begin());
  const Item moved = read.pages.get()[0].placements.get()[0].item;
  movedToBank.bank.edit().push_back(moved);
  // The bank holds maps first and the moved app after it, while the expected list has them the
  // other way round; the result is not simply the bank's order.
  EXPECT_EQ(Review::appRecordsForLayout(read, movedToBank), (Strings{moved.id, "com.example.maps"}));
}

TEST(CaptureInventoryReviewTest, AppRecordsRefuseDraftsTheInventoryCannotVouchFor) {
  const Layout read = augmentedRead();
  // The case tells the two kinds of refusal apart. `inventoryRequiresValidation` is expected when
  // an installed-only app leaves the App Bank or the baseline's bank differs from its recorded
  // inventory apps. `bankNotEmpty` is expected for a folder in the bank, a changed app definition,
  // an invalid draft or a baseline without an inventory.
  const struct {
    const char* name;
    std::function<void(Layout& baseline, Layout& draft)> change;
    EncoderCase expected;
  } cases[] = {
      {"installed-only app placed on a page",
       [](Layout&, Layout& d) {
         // The App Bank is emptied first, so the app is in one place only and its new position on
         // the page is what gets refused.
         d.bank = std::vector<Item>{};
         d.pages.edit()[0].placements.edit().push_back(fx::at(Item::app("com.example.maps"), 3, 3));
       },
       EncoderCase::inventoryRequiresValidation},
      {"installed-only app placed in the Dock",
       [](Layout&, Layout& d) {
         // As on the page, the app leaves the bank before it enters the Dock.
         d.bank = std::vector<Item>{};
         d.dock.edit().push_back(Item::app("com.example.maps"));
       },
       EncoderCase::inventoryRequiresValidation},
      {"folder in the App Bank",
       [](Layout&, Layout& d) {
         // The folder is defined before the bank refers to it, so the item does not point at a
         // missing folder.
         d.folders.edit().push_back(Folder{"F", "Tools", {{}}, {}});
         d.bank.edit().push_back(Item::folder("F"));
       },
       EncoderCase::bankNotEmpty},
      {"app definition changed", [](Layout&, Layout& d) { d.apps.edit()[0].displayName = "Renamed"; },
       EncoderCase::bankNotEmpty},
      {"structurally invalid draft", [](Layout&, Layout& d) { d.dock.edit().push_back(Item::app("com.example.mail")); },
       EncoderCase::bankNotEmpty},
      {"baseline without stored inventory", [](Layout& b, Layout&) { b.acquisition->installedAppInventory.reset(); },
       EncoderCase::bankNotEmpty},
      {"baseline App Bank not the inventory's apps",
       [](Layout& b, Layout&) { b.acquisition->inventoryAppIDs = std::vector<std::string>{}; },
       EncoderCase::inventoryRequiresValidation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout baseline = read;
    Layout draft = read;
    c.change(baseline, draft);
    EXPECT_EQ(
        fx::thrownErrorCase<ReturnedOrderDraftEncoderError>([&] { Review::appRecordsForLayout(baseline, draft); }),
        c.expected);
  }
}

TEST(CaptureInventoryReviewTest, AppMovedIntoTheBankNeedsOneRecordAndAPlainHomeScreenRecord) {
  // Takes the app off the page before adding it to the bank. An app present in both places would
  // change which error the draft produces, and the expected case would no longer show what this
  // test is about.
  const auto moveMailToBank = [](const Layout& layout) {
    Layout draft = layout;
    auto& placements = draft.pages.edit()[0].placements.edit();
    std::erase_if(placements, [](const Placement& p) { return p.item == Item::app("com.example.mail"); });
    draft.bank.edit().push_back(Item::app("com.example.mail"));
    return draft;
  };

  {
    SCOPED_TRACE("the inventory has no record of it");
    std::vector<plist::Value> records = fx::smallInventoryRecords();
    // Removes by position: the second fixture record has to be the one for mail. If the fixture's
    // order changes, this index must change with it.
    records.erase(records.begin() + 1);
    const Layout read = augmentedRead(records);
    EXPECT_EQ(fx::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                  [&] { Review::appRecordsForLayout(read, moveMailToBank(read)); }),
              EncoderCase::inventoryRequiresValidation);
  }
  {
    SCOPED_TRACE("its Home Screen record carries a key beyond the plain ones");
    // The key is added to the Read before the draft is derived from it. Both then hold the same
    // app definition, so the refusal cannot be the `bankNotEmpty` one for a changed definition.
    Layout read = augmentedRead();
    for (App& app : read.apps.edit()) {
      if (app.id != "com.example.mail") continue;
      // The state is an encoded property list, so it is decoded, given the additional key and
      // encoded again; its other keys keep their values.
      plist::Dictionary dictionary = *plist::read(app.opaqueState.span()).asDictionary();
      dictionary.set("badge", plist::Value::integer(3));
      app.opaqueState = Bytes(plist::writeBinary(plist::Value(dictionary)));
    }
    EXPECT_EQ(fx::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                  [&] { Review::appRecordsForLayout(read, moveMailToBank(read)); }),
              EncoderCase::inventoryRequiresValidation);
  }
}

}  // namespace
