// The folder intake vocabulary: which raw entries count as app records and plain folder
// records, the trailing-placeholder rule of folder pages, and the profile's values.
#include <gtest/gtest.h>

#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::projections {
namespace {

namespace Intake = FolderIntakeOnlyProjection;
namespace sb = testing::springboard;
using plist::Array;
using plist::Dictionary;
using plist::Value;

// The record is taken by value, so the caller's dictionary keeps its content. That lets one base
// record serve many cases and lets calls nest when two keys must change together.
Dictionary with(Dictionary record, const std::string& key, Value value) {
  record.set(key, std::move(value));
  return record;
}

// Each row starts from the same valid record and departs from it in one respect. A refusal is
// nullopt, so a wrong shape is told apart from an identifier without throwing.
TEST(FolderIntakeRecords, AnAppRecordNeedsMatchingIdentifiersAVersionAndNoOtherIconType) {
  const Dictionary app = testing::intakeApp("app.one");
  Dictionary withoutVersion = sb::app("app.one");
  struct Case {
    const char* name;
    Value record;
    std::optional<std::string> identifier;
  };
  // The length limit sits between 255 and 256 bytes. Those rows, like the empty one, change both
  // identifier keys together; with only one changed, the mismatch alone would explain the refusal.
  // An iconType of "app" is accepted, while a listType of "app" is refused.
  const std::vector<Case> cases = {
      {"plain app record", Value(app), "app.one"},
      {"iconType app", Value(with(app, "iconType", Value("app"))), "app.one"},
      {"255-byte identifier",
       Value(with(with(app, "displayIdentifier", Value(std::string(255, 'a'))), "bundleIdentifier",
                  Value(std::string(255, 'a')))),
       std::string(255, 'a')},
      {"iconType custom", Value(with(app, "iconType", Value("custom"))), std::nullopt},
      {"iconType not a string", Value(with(app, "iconType", Value::integer(1))), std::nullopt},
      {"bundle identifier differs", Value(with(app, "bundleIdentifier", Value("app.two"))), std::nullopt},
      {"empty bundle version", Value(with(app, "bundleVersion", Value(""))), std::nullopt},
      {"no bundle version", Value(withoutVersion), std::nullopt},
      {"a listType", Value(with(app, "listType", Value("app"))), std::nullopt},
      {"256-byte identifier",
       Value(with(with(app, "displayIdentifier", Value(std::string(256, 'a'))), "bundleIdentifier",
                  Value(std::string(256, 'a')))),
       std::nullopt},
      {"empty identifier", Value(with(with(app, "displayIdentifier", Value("")), "bundleIdentifier", Value(""))),
       std::nullopt},
      {"not a dictionary", Value("app.one"), std::nullopt},
  };
  // The expectation does not stop the loop, so one run reports each failing row by its name.
  for (const Case& c : cases) EXPECT_EQ(Intake::rawAppIdentifier(c.record), c.identifier) << c.name;
}

// The check works in both directions: one key too many is refused, and so is a missing display
// name.
TEST(FolderIntakeRecords, APlainFolderRecordHoldsExactlyItsThreeKeys) {
  const Dictionary folder = sb::folder({Array{Value(testing::intakeApp("app.one"))}}, "Tools");
  EXPECT_TRUE(Intake::isPlainFolderRecord(folder));
  EXPECT_FALSE(Intake::isPlainFolderRecord(with(folder, "uniqueIdentifier", Value("A-UUID"))));
  EXPECT_FALSE(Intake::isPlainFolderRecord(with(folder, "listType", Value("stack"))));
  EXPECT_FALSE(Intake::isPlainFolderRecord(sb::folder({Array{}})));  // no display name
}

TEST(FolderIntakeRecords, TrailingPlaceholdersAreDroppedOnlyWhenAsked) {
  const Value one(testing::intakeApp("app.one"));
  const Value two(testing::intakeApp("app.two"));
  // The two false values at the end stand for empty slots, after two real app records.
  const Array page{one, two, Value(false), Value(false)};
  EXPECT_EQ(Intake::appChildren(page, true), (Array{one, two}));
  // Without dropping, a placeholder makes the whole page unusable: the result is nullopt, not the
  // two apps that could be read.
  EXPECT_EQ(Intake::appChildren(page, false), std::nullopt);
  // Dropping the only entry leaves nothing, and that counts as a refusal rather than an empty
  // list, just as an empty page does.
  EXPECT_EQ(Intake::appChildren(Array{Value(false)}, true), std::nullopt);
  EXPECT_EQ(Intake::appChildren(Array{}, false), std::nullopt);
  // A placeholder before an app is never dropped.
  EXPECT_EQ(Intake::appChildren(Array{one, Value(false), two}, true), std::nullopt);
}

TEST(FolderIntakeValues, DirectionsReadAndWriteTheirCaseNames) {
  for (Intake::Direction d : {Intake::Direction::homeToFolder, Intake::Direction::folderToHome}) {
    EXPECT_EQ(Intake::directionFromRaw(Intake::rawValue(d)), d);
  }
  EXPECT_STREQ(Intake::rawValue(Intake::Direction::homeToFolder), "homeToFolder");
  EXPECT_STREQ(Intake::rawValue(Intake::Direction::folderToHome), "folderToHome");
  // Reading is an exact match: neither a different case nor a trailing space is forgiven.
  EXPECT_EQ(Intake::directionFromRaw("HomeToFolder"), std::nullopt);
  EXPECT_EQ(Intake::directionFromRaw("homeToFolder "), std::nullopt);
}

TEST(FolderIntakeValues, ProfilesDifferInAnyOfTheirFields) {
  const Intake::Profile profile{Intake::Direction::homeToFolder, "page", 2, 3, "app.x", 1, 0, 8, "Tools"};
  // A profile built separately from the same values is equal; any one field changed is not.
  const Intake::Profile same{Intake::Direction::homeToFolder, "page", 2, 3, "app.x", 1, 0, 8, "Tools"};
  EXPECT_EQ(same, profile);
  using P = Intake::Profile;
  // Each change must really alter its value, as with homePageArrayIndex going from 2 to 1. A field
  // added to the profile needs a row here, or an equality that leaves it out would go unnoticed.
  const std::vector<std::pair<const char*, std::function<void(P&)>>> changes = {
      {"direction", [](P& p) { p.direction = Intake::Direction::folderToHome; }},
      {"homePageID", [](P& p) { p.homePageID += "x"; }},
      {"homePageArrayIndex", [](P& p) { p.homePageArrayIndex = 1; }},
      {"sourceRawIndex", [](P& p) { ++p.sourceRawIndex; }},
      {"appBundleIdentifier", [](P& p) { p.appBundleIdentifier += "x"; }},
      {"folderRawIndex", [](P& p) { ++p.folderRawIndex; }},
      {"folderChildPageIndex", [](P& p) { ++p.folderChildPageIndex; }},
      {"folderChildSlotIndex", [](P& p) { ++p.folderChildSlotIndex; }},
      {"folderDisplayName", [](P& p) { p.folderDisplayName += " "; }},
  };
  for (const auto& [name, change] : changes) {
    // A new copy for each row keeps the changes from adding up; otherwise the first difference
    // would make the later rows pass too.
    P other = profile;
    change(other);
    EXPECT_NE(other, profile) << name;
  }
}

}  // namespace
}  // namespace tessaloom::projections
