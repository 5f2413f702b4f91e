/*
 * Checks how InstalledAppInventory imports a property list of installed apps, classifies its
 * records against a Layout, and reports candidates, missing home apps and import errors. Many
 * tests alter a fixture record with withKey or withoutKey, encode it with makeInventory and run
 * makeReport, which covers the way from bytes to result. Others call readEvidence, checkTree,
 * classifyEntry or homeAppIDs directly to pin one step. The layout from sampleLayout is shared,
 * and records match it by identifier, so a change there moves results in several tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using namespace tessaloom::model;
using model::App;
using model::Bytes;
using model::CellRect;
using model::Folder;
using model::Item;
using model::Layout;
using model::Page;
using model::PageVisibility;
using model::Placement;
using tessaloom::testing::makeInventory;
using tessaloom::testing::makeInventoryEnvelope;
using tessaloom::testing::makeInventoryRecord;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::withKey;
using tessaloom::testing::withoutKey;
using Disposition = InstalledAppInventoryDisposition;
using ErrorCase = InstalledAppInventoryImportError::Case;
using StringCase = InstalledAppStringEvidence::Case;
using BooleanCase = InstalledAppBooleanEvidence::Case;
using TagsCase = InstalledAppTagsEvidence::Case;

namespace {

// The id and the bundle identifier are separate, so a layout app can have an id unlike its bundle
// identifier or no bundle identifier at all.
App app(const std::string& id, std::optional<std::string> bundleIdentifier) {
  return App{id, std::move(bundleIdentifier), std::nullopt, {}};
}

// Only the column varies between placements; the rest of the rectangle is fixed.
Placement at(Item item, int64_t column) { return Placement{std::move(item), CellRect{column, 0, 1, 1}}; }

// Apps in every place the classification distinguishes:
//   Home Screen: a page placement, an unresolved item, a hidden page, the Dock, a
//     folder on a page, and an app whose id differs from its bundle identifier;
//   App Bank: an app, a folder in the bank, a folder both on a page and in the bank;
//   elsewhere: an app defined but placed nowhere, and one without a bundle identifier.
Layout sampleLayout() {
  // Three apps are there for their odd identifiers. custom-id must be found through
  // com.example.aliased, home-invalid is on a page with a bundle identifier that fails validation,
  // and com.example.collide has no bundle identifier, so a record can meet it only through its id.
  // In folder-both an empty slot comes before the app, so a search must go on past it.
  return Layout(
      model::Grid{4, 6}, 4,
      {app("com.example.home", "com.example.home"), app("com.example.docked", "com.example.docked"),
       app("com.example.unresolved", "com.example.unresolved"), app("com.example.hiddenpage", "com.example.hiddenpage"),
       app("com.example.infolder", "com.example.infolder"), app("custom-id", "com.example.aliased"),
       app("home-invalid", "bad_bundle"), app("com.example.banked", "com.example.banked"),
       app("com.example.inbankfolder", "com.example.inbankfolder"),
       app("com.example.bothfolder", "com.example.bothfolder"), app("com.example.defined", "com.example.defined"),
       app("com.example.collide", std::nullopt)},
      {Folder{"folder-page", std::nullopt, {{"com.example.infolder", std::nullopt}}, {}},
       Folder{"folder-bank", std::nullopt, {{"com.example.inbankfolder"}}, {}},
       Folder{"folder-both", std::nullopt, {{std::nullopt}, {"com.example.bothfolder"}}, {}}},
      {}, {},
      {Page("page-1", PageVisibility::visible,
            {at(Item::app("com.example.home"), 0), at(Item::folder("folder-page"), 1),
             at(Item::folder("folder-both"), 2), at(Item::app("home-invalid"), 3), at(Item::app("custom-id"), 0)},
            {Item::app("com.example.unresolved")}, {}),
       Page("page-2", PageVisibility::hidden, {at(Item::app("com.example.hiddenpage"), 0)}, {})},
      {Item::app("com.example.docked")},
      {Item::app("com.example.banked"), Item::folder("folder-bank"), Item::folder("folder-both")}, {}, std::nullopt);
}

// Encodes the records and imports them again, so even a one-row test passes through the parser and
// the limit checks before classification.
InstalledAppInventoryReport reportFor(const std::vector<plist::Value>& records, const Layout& layout = sampleLayout()) {
  return InstalledAppInventory::makeReport(Bytes(makeInventory(records)), layout);
}

// The unaltered fixture classifies as a candidate when its identifier is valid and not in the
// layout. Tests rely on this: a row changes one or two keys, and the result then shows what that
// change does.
plist::Dictionary record(const std::string& bundleIdentifier) { return makeInventoryRecord(bundleIdentifier); }

plist::Dictionary typed(const std::string& bundleIdentifier, const std::string& type) {
  return withKey(record(bundleIdentifier), "ApplicationType", type);
}

std::string repeated(char c, size_t count) { return std::string(count, c); }

// A valid identifier of exactly `size` bytes.
std::string identifierOfSize(size_t size) { return "com." + repeated('a', size - 4); }

// Runs the whole import and expects it to throw. When nothing is thrown, error is empty; the
// comparison then fails, and the message says "no error" instead of reading the empty optional.
void expectImportError(const std::vector<uint8_t>& bytes, ErrorCase expected) {
  const auto error = thrownErrorCase<InstalledAppInventoryImportError>(
      [&] { InstalledAppInventory::makeReport(Bytes(bytes), sampleLayout()); });
  EXPECT_EQ(error, expected) << (error ? caseName(*error) : "no error") << ", expected " << caseName(expected);
}

// Short text elements for tests where only the number of values or records matters.
std::vector<plist::Value> strings(size_t count) { return std::vector<plist::Value>(count, plist::Value("x")); }

}  // namespace

// Rows with two pieces of evidence fix the order of the rules. A home placement wins over a hidden
// flag, hidden wins over placeholder, and placeholder wins over app clip. For System and Internal
// apps these flags also win over the result that the type alone would give: an Internal app is
// systemOrInternal, but with a hidden tag it becomes explicitlyHidden. A folder that is on a page
// and in the bank counts as banked, not as home.
TEST(InstalledAppInventoryClassification, EachRuleOfTheTable) {
  struct Case {
    const char* name;
    plist::Value record;
    Disposition disposition;
    // Empty for homePresent, alreadyBanked and candidate; the other dispositions in the table come
    // with a reason text.
    std::optional<std::string> reason;
  };
  // Doubtful evidence weighs differently by key. For a User app, a hidden or placeholder flag that
  // is absent, or a hidden flag holding the number 1, still gives a candidate, but one that needs
  // verification. An app clip flag that is absent or holds the number 0 gives unknownUser instead.
  // Missing tags raise no doubt, while tags that are not an array do, so the bare string "hidden"
  // does not mark the app as hidden. identifierOfSize(255) is "com." plus 251 letters and is the
  // longest identifier accepted.
  const std::vector<Case> cases = {
      {"string element", plist::Value("com.example.app"), Disposition::unclassified, "record-not-dictionary"},
      {"array element", plist::Value(plist::Array{}), Disposition::unclassified, "record-not-dictionary"},
      {"no bundle identifier", withoutKey(record("a.b"), "CFBundleIdentifier"), Disposition::malformedIdentifier,
       "invalid-bundle-identifier"},
      {"bundle identifier not a string", withKey(record("a.b"), "CFBundleIdentifier", plist::Value::integer(7)),
       Disposition::malformedIdentifier, "invalid-bundle-identifier"},
      {"two dots in a row", record("com..example"), Disposition::malformedIdentifier, "invalid-bundle-identifier"},
      {"no dot", record("comexample"), Disposition::malformedIdentifier, "invalid-bundle-identifier"},
      {"underscore", record("com.ex_ample"), Disposition::malformedIdentifier, "invalid-bundle-identifier"},
      {"256 bytes", record(identifierOfSize(256)), Disposition::malformedIdentifier, "invalid-bundle-identifier"},
      {"255 bytes", record(identifierOfSize(255)), Disposition::candidate, std::nullopt},
      {"two letter-only pieces", record("a.b"), Disposition::candidate, std::nullopt},
      {"page placement", record("com.example.home"), Disposition::homePresent, std::nullopt},
      {"unresolved page item", record("com.example.unresolved"), Disposition::homePresent, std::nullopt},
      {"hidden page", record("com.example.hiddenpage"), Disposition::homePresent, std::nullopt},
      {"Dock", record("com.example.docked"), Disposition::homePresent, std::nullopt},
      {"folder on a page", record("com.example.infolder"), Disposition::homePresent, std::nullopt},
      {"bundle identifier of an app with another id", record("com.example.aliased"), Disposition::homePresent,
       std::nullopt},
      {"home wins over the record's own evidence", withKey(record("com.example.home"), "IsHidden", true),
       Disposition::homePresent, std::nullopt},
      {"bank app", record("com.example.banked"), Disposition::alreadyBanked, std::nullopt},
      {"bank folder", record("com.example.inbankfolder"), Disposition::alreadyBanked, std::nullopt},
      {"folder on a page and in the bank", record("com.example.bothfolder"), Disposition::alreadyBanked, std::nullopt},
      {"defined outside home and bank", record("com.example.defined"), Disposition::existingDefinition,
       "existing-app-definition-not-in-home-or-bank"},
      {"collides with an app id", record("com.example.collide"), Disposition::existingDefinition,
       "identifier-collides-with-existing-app-id"},
      {"no application type", withoutKey(record("a.b"), "ApplicationType"), Disposition::unclassified,
       "application-type-unknown"},
      {"application type not a string", withKey(record("a.b"), "ApplicationType", true), Disposition::unclassified,
       "application-type-unknown"},
      {"application type over 128 bytes", typed("a.b", repeated('U', 129)), Disposition::unclassified,
       "application-type-unknown"},
      {"type names compare case-sensitively", typed("a.b", "user"), Disposition::unclassified,
       "unsupported-application-type"},
      {"other type", typed("a.b", "PluginKitPlugin"), Disposition::unclassified, "unsupported-application-type"},
      {"User hidden", withKey(record("a.b"), "IsHidden", true), Disposition::explicitlyHidden,
       "explicit-hidden-evidence"},
      {"User tag hidden in any case", withKey(record("a.b"), "SBAppTags", plist::Array{"x", "HiDDen"}),
       Disposition::explicitlyHidden, "explicit-hidden-evidence"},
      {"hidden before placeholder", withKey(withKey(record("a.b"), "IsHidden", true), "IsPlaceholder", true),
       Disposition::explicitlyHidden, "explicit-hidden-evidence"},
      {"User placeholder", withKey(record("a.b"), "IsPlaceholder", true), Disposition::placeholder,
       "explicit-placeholder-evidence"},
      {"placeholder before app clip", withKey(withKey(record("a.b"), "IsPlaceholder", true), "IsAppClip", true),
       Disposition::placeholder, "explicit-placeholder-evidence"},
      {"User app clip", withKey(record("a.b"), "IsAppClip", true), Disposition::appClip, "explicit-app-clip-evidence"},
      {"User candidate", record("a.b"), Disposition::candidate, std::nullopt},
      {"placeholder flag absent", withoutKey(record("a.b"), "IsPlaceholder"),
       Disposition::candidateRequiresVerification, "visibility-or-placeholder-status-unverified"},
      {"hidden flag absent", withoutKey(record("a.b"), "IsHidden"), Disposition::candidateRequiresVerification,
       "visibility-or-placeholder-status-unverified"},
      {"hidden flag the number 1 is not hidden", withKey(record("a.b"), "IsHidden", plist::Value::integer(1)),
       Disposition::candidateRequiresVerification, "visibility-or-placeholder-status-unverified"},
      {"tags not an array", withKey(record("a.b"), "SBAppTags", "hidden"), Disposition::candidateRequiresVerification,
       "visibility-or-placeholder-status-unverified"},
      {"tags absent need no verification", withoutKey(record("a.b"), "SBAppTags"), Disposition::candidate,
       std::nullopt},
      {"app clip flag absent", withoutKey(record("a.b"), "IsAppClip"), Disposition::unknownUser,
       "required-user-app-metadata-unavailable"},
      {"app clip flag the number 0", withKey(record("a.b"), "IsAppClip", plist::Value::integer(0)),
       Disposition::unknownUser, "required-user-app-metadata-unavailable"},
      {"package type not APPL", withKey(record("a.b"), "CFBundlePackageType", "FMWK"), Disposition::unknownUser,
       "required-user-app-metadata-unavailable"},
      {"executable blank", withKey(record("a.b"), "CFBundleExecutable", " \t\n"), Disposition::unknownUser,
       "required-user-app-metadata-unavailable"},
      {"executable absent", withoutKey(record("a.b"), "CFBundleExecutable"), Disposition::unknownUser,
       "required-user-app-metadata-unavailable"},
      {"every name blank",
       withKey(withKey(withKey(record("a.b"), "CFBundleDisplayName", " "), "CFBundleName", ""), "Name", "\n"),
       Disposition::unknownUser, "required-user-app-metadata-unavailable"},
      {"System", typed("a.b", "System"), Disposition::unknownSystem, "system-app-launchability-unverified"},
      {"System hidden", withKey(typed("a.b", "System"), "IsHidden", true), Disposition::explicitlyHidden,
       "explicit-hidden-evidence"},
      {"System placeholder", withKey(typed("a.b", "System"), "IsPlaceholder", true), Disposition::placeholder,
       "explicit-placeholder-evidence"},
      {"System app clip", withKey(typed("a.b", "System"), "IsAppClip", true), Disposition::appClip,
       "explicit-app-clip-evidence"},
      {"Internal", typed("a.b", "Internal"), Disposition::systemOrInternal, "internal-application-type-excluded"},
      {"Internal hidden tag", withKey(typed("a.b", "Internal"), "SBAppTags", plist::Array{"hidden"}),
       Disposition::explicitlyHidden, "explicit-hidden-evidence"},
      {"Internal placeholder", withKey(typed("a.b", "Internal"), "IsPlaceholder", true), Disposition::placeholder,
       "explicit-placeholder-evidence"},
      {"Internal app clip", withKey(typed("a.b", "Internal"), "IsAppClip", true), Disposition::appClip,
       "explicit-app-clip-evidence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstalledAppInventoryReport report = reportFor({c.record});
    // ASSERT ends the test here when the count is wrong, so records[0] is not read from an empty
    // list.
    ASSERT_EQ(report.records.size(), 1u);
    const InstalledAppInventoryRecordReview& review = report.records[0];
    EXPECT_EQ(review.index, 0);
    // Compared as raw text, so a mismatch prints the names of the two dispositions.
    EXPECT_EQ(rawValue(review.disposition), std::string(rawValue(c.disposition)));
    EXPECT_EQ(review.reason, c.reason);
    // Both candidate dispositions put the app into candidateApps; the other dispositions leave
    // that list empty.
    const bool isCandidate =
        c.disposition == Disposition::candidate || c.disposition == Disposition::candidateRequiresVerification;
    EXPECT_EQ(report.candidateApps.size(), isCandidate ? 1u : 0u);
    // Comparing the whole map also shows that dispositions with no record have no entry, not an
    // entry of zero.
    EXPECT_EQ(report.dispositionCounts, (std::map<Disposition, int64_t>{{c.disposition, 1}}));
  }
}

TEST(InstalledAppInventoryClassification, NonDictionaryRecordHasIndexAndNoEvidence) {
  // The text element stands between two good records. It keeps index 1 and the record after it
  // keeps index 2, so an index is the position in the inventory and does not skip unusable
  // elements.
  const InstalledAppInventoryReport report = reportFor({record("a.b"), plist::Value("text"), record("c.d")});
  ASSERT_EQ(report.records.size(), 3u);
  // Filled in only with index, disposition and reason. Comparing the whole review then shows that
  // its evidence fields still hold their defaults, as there was no dictionary to read.
  InstalledAppInventoryRecordReview expected;
  expected.index = 1;
  expected.disposition = Disposition::unclassified;
  expected.reason = "record-not-dictionary";
  EXPECT_EQ(report.records[1], expected);
  EXPECT_EQ(report.records[2].index, 2);
  EXPECT_EQ(report.records[2].disposition, Disposition::candidate);
}

TEST(InstalledAppInventoryClassification, ReviewCarriesTheEvidenceRead) {
  // IsHidden holds a number, and the review must say invalidType rather than missing or true, so
  // that the report keeps the cause of the doubt.
  const plist::Dictionary input = withKey(withKey(record("com.example.new"), "IsHidden", plist::Value::integer(1)),
                                          "SBAppTags", plist::Array{"alpha"});
  const InstalledAppInventoryReport report = reportFor({input});
  // Evidence read straight from the dictionary, without encoding or import. The report's review
  // must carry the same values, which ties makeReport to readEvidence.
  const InstalledAppInventory::Evidence evidence = InstalledAppInventory::readEvidence(input);
  const InstalledAppInventoryRecordReview& review = report.records.at(0);
  EXPECT_EQ(review.bundleIdentifier, evidence.bundleIdentifier);
  EXPECT_EQ(review.applicationType, evidence.applicationType);
  EXPECT_EQ(review.isAppClip, evidence.isAppClip);
  EXPECT_EQ(review.isHidden, InstalledAppBooleanEvidence::invalidType());
  EXPECT_EQ(review.isPlaceholder, evidence.isPlaceholder);
  EXPECT_EQ(review.appTags, InstalledAppTagsEvidence::ofValues({"alpha"}));
  EXPECT_EQ(review.packageType, evidence.packageType);
  EXPECT_EQ(review.executable, evidence.executable);
  EXPECT_EQ(review.bundleName, evidence.bundleName);
  EXPECT_EQ(review.displayName, evidence.displayName);
}

TEST(InstalledAppInventoryReport, AssemblesCandidatesCountsAndMissingHomeApps) {
  // The spaces and the line feed are part of the test: a display name is checked for being blank
  // but passed on untrimmed.
  const plist::Dictionary candidate = withKey(record("com.example.new"), "CFBundleDisplayName", "  Spaced Name\n");
  const plist::Dictionary unverified = withoutKey(record("com.example.unverified"), "IsPlaceholder");
  // The user count of 3 comes from records 3, 4 and 6: an unknownUser, a malformed identifier of
  // type User and a clash with an app id. Record 7 is also an existing definition but matches a
  // bundle identifier and is not counted. The system count of 2 comes from records 8 and 9, while
  // the malformed System record 5 is left out.
  const std::vector<plist::Value> records = {
      record("com.example.home"),                              // 0 homePresent
      candidate,                                               // 1 candidate
      unverified,                                              // 2 candidateRequiresVerification
      withoutKey(record("com.example.unknown"), "IsAppClip"),  // 3 unknownUser: counted
      record("not_valid"),                                     // 4 malformed User: counted
      typed("also_not_valid", "System"),                       // 5 malformed System: not counted
      record("com.example.collide"),                           // 6 id collision, User: counted
      record("com.example.defined"),                           // 7 existing definition: not counted
      typed("com.example.system", "System"),                   // 8 unknownSystem
      typed("com.example.system2", "System"),                  // 9 unknownSystem
      candidate,                                               // 10 identicalDuplicate
      record("com.example.banked"),                            // 11 alreadyBanked
  };
  // The layout has seven home apps. com.example.home is in the inventory and home-invalid is
  // skipped, which leaves five missing ones. They are listed in alphabetical order and by bundle
  // identifier, so custom-id shows up as com.example.aliased.
  const Layout layout = sampleLayout();
  const std::vector<uint8_t> bytes = makeInventory(records);
  const InstalledAppInventoryReport report = InstalledAppInventory::makeReport(Bytes(bytes), layout);

  // The two equal records 1 and 10 give one candidate, and the unverified record 2 gives the
  // other, in inventory order.
  ASSERT_EQ(report.candidateApps.size(), 2u);
  EXPECT_EQ(report.candidateApps[0].id, "com.example.new");
  EXPECT_EQ(report.candidateApps[0].bundleIdentifier, "com.example.new");
  EXPECT_EQ(report.candidateApps[0].displayName, "  Spaced Name\n");
  // opaqueState holds the entire record as a binary property list, so keys that the classification
  // does not use are kept as well. Reading it back must give an equal record.
  EXPECT_EQ(report.candidateApps[0].opaqueState.vector(), plist::writeBinary(plist::Value(candidate)));
  EXPECT_EQ(plist::read(report.candidateApps[0].opaqueState.span()), plist::Value(candidate));
  EXPECT_EQ(report.candidateApps[1].id, "com.example.unverified");
  // Both candidates are absent from the home screen, but only the one without a placeholder flag
  // also needs its placement verified.
  EXPECT_EQ(report.homeAbsentCandidateIDs, (std::vector<std::string>{"com.example.new", "com.example.unverified"}));
  EXPECT_EQ(report.requiresPlacementVerificationIDs, (std::vector<std::string>{"com.example.unverified"}));
  EXPECT_EQ(report.unknownUserAppCount, 3);
  EXPECT_EQ(report.unknownSystemAppCount, 2);
  // The home app with an invalid bundle identifier is never reported missing.
  EXPECT_EQ(report.missingHomeInventoryIDs,
            (std::vector<std::string>{"com.example.aliased", "com.example.docked", "com.example.hiddenpage",
                                      "com.example.infolder", "com.example.unresolved"}));
  // The report keeps the exact input bytes and the layout it was matched against, not just the
  // results drawn from them.
  EXPECT_EQ(report.rawInventory.vector(), bytes);
  EXPECT_EQ(report.matchingLayout, layout);
  // The counts add up to 12, one for each record, so a duplicate is counted under its own
  // disposition and not dropped.
  EXPECT_EQ(report.dispositionCounts, (std::map<Disposition, int64_t>{
                                          {Disposition::homePresent, 1},
                                          {Disposition::alreadyBanked, 1},
                                          {Disposition::candidate, 1},
                                          {Disposition::candidateRequiresVerification, 1},
                                          {Disposition::unknownSystem, 2},
                                          {Disposition::unknownUser, 1},
                                          {Disposition::malformedIdentifier, 2},
                                          {Disposition::existingDefinition, 2},
                                          {Disposition::identicalDuplicate, 1},
                                      }));
  // Unresolved here means unknownUser, malformedIdentifier or unknownSystem. The existing
  // definitions at 6 and 7 and the candidate that needs verification at 2 are not among them.
  std::vector<int64_t> unresolved;
  for (const auto& review : report.unresolvedRecords()) unresolved.push_back(review.index);
  EXPECT_EQ(unresolved, (std::vector<int64_t>{3, 4, 5, 8, 9}));
}

// An inventory may be a bare array of records or a dictionary with the array under CurrentList.
// Both must lead to the same report.
TEST(InstalledAppInventoryReport, CurrentListEnvelopeEqualsTopLevelArray) {
  const std::vector<plist::Value> records = {record("com.example.home"), record("a.b"), plist::Value("x")};
  const Bytes array(makeInventory(records));
  const Bytes envelope(makeInventoryEnvelope(records, tessaloom::testing::InventoryFormat::binary));
  const Layout layout = sampleLayout();
  InstalledAppInventoryReport fromArray = InstalledAppInventory::makeReport(array, layout);
  const InstalledAppInventoryReport fromEnvelope = InstalledAppInventory::makeReport(envelope, layout);
  EXPECT_EQ(fromEnvelope.rawInventory, envelope);
  // rawInventory necessarily differs, since each report keeps its own input. Replacing it lets one
  // comparison cover all the other fields, and it must come after the check of the envelope's own
  // bytes.
  fromArray.rawInventory = envelope;
  EXPECT_EQ(fromArray, fromEnvelope);
}

TEST(InstalledAppInventoryReport, DuplicateRecords) {
  plist::Dictionary reordered;
  const plist::Dictionary original = withKey(record("com.example.new"), "Extra", plist::Value::integer(1));
  // Walks the entries from last to first, so the copy has the same content with its keys in the
  // opposite order.
  for (auto it = original.entries().rbegin(); it != original.entries().rend(); ++it)
    reordered.set(it->first, it->second);

  // Same content in another key order and another file format is an identical duplicate.
  for (auto format : {tessaloom::testing::InventoryFormat::xml, tessaloom::testing::InventoryFormat::binary}) {
    // The first of the two records is classified as usual and only the later one becomes the
    // duplicate, so the app is offered once.
    const InstalledAppInventoryReport report =
        InstalledAppInventory::makeReport(Bytes(makeInventory({original, reordered}, format)), sampleLayout());
    ASSERT_EQ(report.records.size(), 2u);
    EXPECT_EQ(report.records[0].disposition, Disposition::candidate);
    EXPECT_EQ(report.records[1].disposition, Disposition::identicalDuplicate);
    EXPECT_EQ(report.records[1].reason, "identical-duplicate");
    EXPECT_EQ(report.candidateApps.size(), 1u);
  }

  // Records that differ in content, even only in a value's kind, conflict.
  struct Case {
    const char* name;
    plist::Value extra;
  };
  // The original has the integer 1 under Extra. The real 1.0 and the boolean true conflict with it
  // just as the integer 2 does, so equality by numeric value is not enough.
  const Case conflicts[] = {
      {"integer and real", plist::Value::real(1.0)},
      {"integer and boolean", plist::Value(true)},
      {"other integer", plist::Value::integer(2)},
  };
  for (const Case& c : conflicts) {
    SCOPED_TRACE(c.name);
    // A conflict fails the entire import with an error; it is not recorded against the single
    // record.
    expectImportError(makeInventory({original, withKey(original, "Extra", c.extra)}),
                      ErrorCase::conflictingDuplicateBundleIdentifier);
  }

  // Any string a binary property list can carry is compared, control characters included.
  const plist::Dictionary control = withKey(record("com.example.control"), "CFBundleDisplayName", "Bell\x07");
  const InstalledAppInventoryReport controlReport = InstalledAppInventory::makeReport(
      Bytes(makeInventory({control, control}, tessaloom::testing::InventoryFormat::binary)), sampleLayout());
  EXPECT_EQ(controlReport.records[0].disposition, Disposition::candidate);
  EXPECT_EQ(controlReport.records[1].disposition, Disposition::identicalDuplicate);

  // Records with one invalid identifier are never compared.
  const InstalledAppInventoryReport malformed =
      reportFor({record("bad_id"), withKey(record("bad_id"), "Extra", plist::Value::integer(3))});
  // The two records differ in Extra, which would be a conflict under a valid identifier. With an
  // invalid one the import succeeds and the second record is malformed in its own right.
  EXPECT_EQ(malformed.records[1].disposition, Disposition::malformedIdentifier);
}

TEST(InstalledAppInventoryImport, RefusesWhatItCannotImport) {
  plist::Dictionary withUid = record("a.b");
  // A uid is a property list value of its own kind, and one anywhere in the tree refuses the
  // import, even under a key that the classification does not use.
  withUid.set("Reference", plist::Value(plist::Uid{1}));
  // A list in the old text syntax for property lists. It must be refused as malformed although it
  // follows a real property list notation.
  const std::string oldText = "(\"a\", \"b\")";

  struct Case {
    const char* name;
    // A function, so the bytes are built only when the row runs and the 8 MB input is not held
    // along with the others. The rows that capture by reference need withUid and oldText to
    // outlive the loop.
    std::function<std::vector<uint8_t>()> bytes;
    ErrorCase expected;
  };
  // The inputs go just past a limit where there is one. 8,388,609 bytes is one more than 8 times
  // 1024 times 1024, and an empty input gives the same dataTooLarge error. In the Bulk row the
  // root, CurrentList and Bulk are three values and the 99,998 strings bring the total to 100,001;
  // dictionary keys are not counted as values.
  const std::vector<Case> cases = {
      {"empty", [] { return std::vector<uint8_t>{}; }, ErrorCase::dataTooLarge},
      {"8,388,609 bytes", [] { return tessaloom::testing::makeInventoryOfSize({record("a.b")}, 8'388'609); },
       ErrorCase::dataTooLarge},
      {"not a property list",
       [] {
         return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'};
       },
       ErrorCase::malformedPropertyList},
      {"truncated XML",
       [] {
         std::vector<uint8_t> bytes = makeInventory({record("a.b")});
         // Half of the XML leaves its elements unclosed, so the parser has to fail rather than
         // return the part it has read.
         bytes.resize(bytes.size() / 2);
         return bytes;
       },
       ErrorCase::malformedPropertyList},
      {"old text format", [&] { return std::vector<uint8_t>(oldText.begin(), oldText.end()); },
       ErrorCase::malformedPropertyList},
      {"keyed-archive reference", [&] { return makeInventory({withUid}, tessaloom::testing::InventoryFormat::binary); },
       ErrorCase::malformedPropertyList},
      {"33 levels below the root", [] { return plist::writeXml(tessaloom::testing::makeNestedArrays(33)); },
       ErrorCase::excessiveTree},
      {"key of 1025 bytes", [] { return makeInventory({withKey(record("a.b"), repeated('k', 1025), true)}); },
       ErrorCase::excessiveTree},
      {"100,001 values",
       [] {
         // root, "CurrentList", "Bulk" and the elements of "Bulk"
         return plist::writeBinary(
             plist::Value(plist::Dictionary{{"CurrentList", plist::Array{}}, {"Bulk", plist::Array(strings(99'998))}}));
       },
       ErrorCase::excessiveTree},
      {"top-level string", [] { return plist::writeXml(plist::Value("records")); }, ErrorCase::unsupportedEnvelope},
      {"dictionary without CurrentList",
       [] {
         return plist::writeXml(plist::Value(plist::Dictionary{{"Other", plist::Array{}}}));
       },
       ErrorCase::unsupportedEnvelope},
      {"CurrentList not an array",
       [] {
         // The key is there but holds a dictionary, which gives the same error as a missing key:
         // only an array under CurrentList makes an envelope.
         return plist::writeXml(plist::Value(plist::Dictionary{{"CurrentList", plist::Dictionary{}}}));
       },
       ErrorCase::unsupportedEnvelope},
      {"4097 records", [] { return makeInventory(strings(4097)); }, ErrorCase::tooManyRecords},
      {"conflicting duplicates",
       [] {
         return makeInventory({record("a.b"), withKey(record("a.b"), "CFBundleExecutable", "Other")});
       },
       ErrorCase::conflictingDuplicateBundleIdentifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectImportError(c.bytes(), c.expected);
  }
}

// The counterpart of the refusals: the same kinds of input, each exactly at the largest accepted
// size. Together the two tests fix a limit from both sides, so a change to one of them has to be
// made in both.
TEST(InstalledAppInventoryImport, AcceptsWhatIsExactlyAtTheLimits) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    // The expected number of records. Nested arrays give 1, because the root array holds a single
    // element, which counts as a record even though it is not a dictionary.
    size_t records;
  };
  // The 1024-byte limit applies to keys only, as the 100,000-byte string under "Long" is accepted
  // as a value. The 4096 records are plain strings; each one counts toward the record limit
  // although none is a dictionary.
  const std::vector<Case> cases = {
      {"8,388,608 bytes", [] { return tessaloom::testing::makeInventoryOfSize({record("a.b")}, 8'388'608); }, 1},
      {"32 levels below the root", [] { return plist::writeXml(tessaloom::testing::makeNestedArrays(32)); }, 1},
      {"key of 1024 bytes", [] { return makeInventory({withKey(record("a.b"), repeated('k', 1024), true)}); }, 1},
      {"100,000 values",
       [] {
         // Root, CurrentList and Bulk plus 99,997 strings make exactly 100,000 values. The
         // expected record count is 0, since the elements of Bulk count toward the tree limit but
         // are not records.
         return plist::writeBinary(
             plist::Value(plist::Dictionary{{"CurrentList", plist::Array{}}, {"Bulk", plist::Array(strings(99'997))}}));
       },
       0},
      {"string of 100,000 bytes",
       [] { return makeInventory({withKey(record("a.b"), "Long", repeated('s', 100'000))}); }, 1},
      {"4096 records", [] { return makeInventory(strings(4096)); }, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstalledAppInventoryReport report = InstalledAppInventory::makeReport(Bytes(c.bytes()), sampleLayout());
    EXPECT_EQ(report.records.size(), c.records);
  }
}

// Calls checkTree on values built in memory, so these results come from its own count and depth
// and not from a refusal by the parser.
TEST(InstalledAppInventoryImport, TreeCheckCountsAndDepthsWithoutTheParser) {
  // An empty result means that the tree was accepted.
  const auto errorOf = [](const plist::Value& root) {
    return thrownErrorCase<InstalledAppInventoryImportError>([&] { InstalledAppInventory::checkTree(root); });
  };
  EXPECT_EQ(errorOf(tessaloom::testing::makeNestedArrays(32)), std::nullopt);
  EXPECT_EQ(errorOf(tessaloom::testing::makeNestedArrays(33)), ErrorCase::excessiveTree);
  // The root counts as a value too: 99,999 elements make 100,000 and pass, and one more makes
  // 100,001 and is refused.
  EXPECT_EQ(errorOf(plist::Value(plist::Array(strings(99'999)))), std::nullopt);
  EXPECT_EQ(errorOf(plist::Value(plist::Array(strings(100'000)))), ErrorCase::excessiveTree);
  EXPECT_EQ(errorOf(plist::Value(plist::Dictionary{{repeated('k', 1024), "v"}})), std::nullopt);
  EXPECT_EQ(errorOf(plist::Value(plist::Dictionary{{repeated('k', 1025), "v"}})), ErrorCase::excessiveTree);
  // One value each of date, data, real, integer and boolean, to show that the check lets these
  // kinds through.
  EXPECT_EQ(errorOf(plist::Value(plist::Array{plist::Value::date(1.0), plist::Value(plist::Data{1}),
                                              plist::Value::real(0.5), plist::Value::integer(1), true})),
            std::nullopt);
  // A uid is reported as malformed and not as an excessive tree, the same error that the full
  // import gives for it.
  EXPECT_EQ(errorOf(plist::Value(plist::Array{plist::Value(plist::Uid{3})})), ErrorCase::malformedPropertyList);
}

// Absent, wrong kind and too long are kept apart in the evidence as missing, invalidType and
// invalidValue. Classification and display name choice build on that evidence, so the rows here
// are the place to see what a single key yields.
TEST(InstalledAppInventoryEvidence, StringBooleanAndTagKeys) {
  struct Case {
    const char* name;
    plist::Dictionary record;
    // A predicate instead of an expected value, because the rows look at fields of different
    // types: an optional string, string evidence, boolean evidence and tags evidence.
    std::function<bool(const InstalledAppInventory::Evidence&)> holds;
  };
  using Evidence = InstalledAppInventory::Evidence;
  // A short name for the factory that wraps accepted text. The lambdas that use it, or tags512,
  // capture by reference, so both must live until the loop has run.
  const auto string = InstalledAppStringEvidence::ofValue;
  // Both tag limits at once: 512 tags of 128 bytes each, the most that is accepted.
  const std::vector<std::string> tags512(512, repeated('t', 128));
  std::vector<plist::Value> tagValues(tags512.begin(), tags512.end());
  // The same tags plus one short one. Only the count is over the limit, and the result is
  // invalidType for the whole list, not a list cut to 512.
  std::vector<plist::Value> tagValues513 = tagValues;
  tagValues513.emplace_back("x");

  // Limits are inclusive: 128 bytes pass for a type, 32 for a package type and 1024 for an
  // executable, and one byte more gives invalidValue. The bundle identifier works differently, as
  // it is dropped beyond 255 bytes but kept when its form is invalid, so that a review can still
  // show it. Tags have a single failure result: one tag that is too long or not a string turns the
  // list into invalidType. Empty text and an empty tag list are values, not missing evidence.
  const std::vector<Case> cases = {
      {"identifier of 255 bytes",
       {{"CFBundleIdentifier", identifierOfSize(255)}},
       [](const Evidence& e) { return e.bundleIdentifier == identifierOfSize(255); }},
      {"identifier of 256 bytes",
       {{"CFBundleIdentifier", identifierOfSize(256)}},
       [](const Evidence& e) { return !e.bundleIdentifier; }},
      {"identifier kept though invalid",
       {{"CFBundleIdentifier", "not valid"}},
       [](const Evidence& e) { return e.bundleIdentifier == "not valid"; }},
      {"type of 128 bytes",
       {{"ApplicationType", repeated('T', 128)}},
       [&](const Evidence& e) { return e.applicationType == string(repeated('T', 128)); }},
      {"type of 129 bytes",
       {{"ApplicationType", repeated('T', 129)}},
       [](const Evidence& e) { return e.applicationType == InstalledAppStringEvidence::invalidValue(); }},
      {"type a number",
       {{"ApplicationType", plist::Value::integer(1)}},
       [](const Evidence& e) { return e.applicationType == InstalledAppStringEvidence::invalidType(); }},
      {"type absent", {}, [](const Evidence& e) { return e.applicationType == InstalledAppStringEvidence::missing(); }},
      {"empty type is a value",
       {{"ApplicationType", ""}},
       [&](const Evidence& e) { return e.applicationType == string(""); }},
      {"package type of 32 bytes",
       {{"CFBundlePackageType", repeated('P', 32)}},
       [&](const Evidence& e) { return e.packageType == string(repeated('P', 32)); }},
      {"package type of 33 bytes",
       {{"CFBundlePackageType", repeated('P', 33)}},
       [](const Evidence& e) { return e.packageType == InstalledAppStringEvidence::invalidValue(); }},
      {"executable of 1024 bytes",
       {{"CFBundleExecutable", repeated('e', 1024)}},
       [&](const Evidence& e) { return e.executable == string(repeated('e', 1024)); }},
      {"executable of 1025 bytes",
       {{"CFBundleExecutable", repeated('e', 1025)}},
       [](const Evidence& e) { return e.executable == InstalledAppStringEvidence::invalidValue(); }},
      {"bundle name of 1025 bytes",
       {{"CFBundleName", repeated('n', 1025)}},
       [](const Evidence& e) { return e.bundleName == InstalledAppStringEvidence::invalidValue(); }},
      // 24 scalars, 33 bytes
      {"limit counts UTF-8 bytes",
       {{"CFBundlePackageType", repeated('x', 15) + "Ã©Ã©Ã©Ã©Ã©"
                                                    "Ã©Ã©Ã©Ã©"}},
       [](const Evidence& e) { return e.packageType == InstalledAppStringEvidence::invalidValue(); }},
      {"boolean true",
       {{"IsHidden", true}},
       [](const Evidence& e) { return e.isHidden == InstalledAppBooleanEvidence::ofValue(true); }},
      {"boolean false",
       {{"IsAppClip", false}},
       [](const Evidence& e) { return e.isAppClip == InstalledAppBooleanEvidence::ofValue(false); }},
      {"number 1 is not a boolean",
       {{"IsHidden", plist::Value::integer(1)}},
       [](const Evidence& e) { return e.isHidden == InstalledAppBooleanEvidence::invalidType(); }},
      {"string is not a boolean",
       {{"IsPlaceholder", "true"}},
       [](const Evidence& e) { return e.isPlaceholder == InstalledAppBooleanEvidence::invalidType(); }},
      {"boolean absent",
       {},
       [](const Evidence& e) { return e.isPlaceholder == InstalledAppBooleanEvidence::missing(); }},
      {"512 tags of 128 bytes",
       {{"SBAppTags", plist::Array(tagValues)}},
       [&](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::ofValues(tags512); }},
      {"513 tags",
       {{"SBAppTags", plist::Array(tagValues513)}},
       [](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::invalidType(); }},
      {"tag of 129 bytes",
       {{"SBAppTags", plist::Array{repeated('t', 129)}}},
       [](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::invalidType(); }},
      {"tag not a string",
       {{"SBAppTags", plist::Array{"a", true}}},
       [](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::invalidType(); }},
      {"tags not an array",
       {{"SBAppTags", "hidden"}},
       [](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::invalidType(); }},
      {"tags empty",
       {{"SBAppTags", plist::Array{}}},
       [](const Evidence& e) { return e.appTags == InstalledAppTagsEvidence::ofValues({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.holds(InstalledAppInventory::readEvidence(c.record)));
  }
}

// The choice takes two rounds. The first looks for a usable name in the order CFBundleDisplayName,
// CFBundleName, Name and passes over blank, wrongly typed and overlong ones. If none is usable,
// the second takes the evidence of the first key that is present, in the same order.
TEST(InstalledAppInventoryEvidence, DisplayNameChoice) {
  struct Case {
    const char* name;
    plist::Dictionary record;
    InstalledAppStringEvidence expected;
  };
  const auto value = InstalledAppStringEvidence::ofValue;
  // Stands for a name of the wrong kind. Whether it is passed over or shown as invalidType depends
  // on the other names in the row.
  const plist::Value number = plist::Value::integer(5);
  // Two rows traced: display name " " with bundle name "B" gives "B", because a usable name
  // exists. Display name " " with bundle name "" gives " ", because neither is usable and the
  // display name comes first. In the same way a number as display name beats a blank Name and is
  // shown as invalidType.
  const std::vector<Case> cases = {
      {"all absent", {}, InstalledAppStringEvidence::missing()},
      {"display name kept untrimmed", {{"CFBundleDisplayName", " Maps "}, {"CFBundleName", "B"}}, value(" Maps ")},
      {"blank display name gives way", {{"CFBundleDisplayName", " "}, {"CFBundleName", "B"}}, value("B")},
      {"invalid display name gives way", {{"CFBundleDisplayName", number}, {"CFBundleName", "B"}}, value("B")},
      {"too long display name gives way", {{"CFBundleDisplayName", repeated('d', 1025)}, {"Name", "N"}}, value("N")},
      {"Name last", {{"CFBundleName", "\n"}, {"Name", "N"}}, value("N")},
      {"blank display name shown as it is", {{"CFBundleDisplayName", " "}, {"CFBundleName", ""}}, value(" ")},
      {"invalid display name shown",
       {{"CFBundleDisplayName", number}, {"Name", " "}},
       InstalledAppStringEvidence::invalidType()},
      {"then the bundle name", {{"CFBundleName", number}, {"Name", ""}}, InstalledAppStringEvidence::invalidType()},
      {"then Name", {{"Name", repeated('n', 1025)}}, InstalledAppStringEvidence::invalidValue()},
      {"Name of 1024 bytes", {{"Name", repeated('n', 1024)}}, value(repeated('n', 1024))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InstalledAppInventory::readEvidence(c.record).displayName, c.expected);
  }
}

TEST(InstalledAppInventoryRules, ValidBundleIdentifier) {
  struct Case {
    std::string identifier;
    bool valid;
  };
  // A valid identifier has at least two pieces separated by dots, none of them empty, made up of
  // ASCII letters, digits and hyphens, with at most 255 bytes in total. A leading or trailing dot
  // fails because it leaves an empty piece, and the letter ä fails because it is outside ASCII.
  const Case cases[] = {
      {"a.b", true},
      {"com.example.My-App2", true},
      {identifierOfSize(255), true},
      {identifierOfSize(256), false},
      {"", false},
      {"comexample", false},
      {"com..example", false},
      {".com.example", false},
      {"com.example.", false},
      {"com.ex_ample", false},
      {"com.ex ample", false},
      {"com.exämple", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstalledAppInventory::isValidBundleIdentifier(c.identifier), c.valid) << c.identifier;
  }
}

// classifyEntry answers yes or no from the record alone, without a layout. It does not look at the
// identifier, so a caller has to validate that separately.
TEST(InstalledAppInventoryRules, PlaceableApp) {
  struct Case {
    const char* name;
    plist::Dictionary record;
    bool placeable;
  };
  // Absent and unusable evidence differ here. A hidden flag, placeholder flag or tag list that is
  // absent does not stop an app, but a hidden flag holding the number 0 or a tag that is not a
  // string does. The app clip flag has to be present and false. System apps are placeable here,
  // although makeReport lists them as unknownSystem, and Internal ones are not.
  const std::vector<Case> cases = {
      {"user app", record("a.b"), true},
      {"system app", typed("a.b", "System"), true},
      {"internal app", typed("a.b", "Internal"), false},
      {"no type", withoutKey(record("a.b"), "ApplicationType"), false},
      {"not APPL", withKey(record("a.b"), "CFBundlePackageType", "XPC!"), false},
      {"app clip flag absent", withoutKey(record("a.b"), "IsAppClip"), false},
      {"app clip", withKey(record("a.b"), "IsAppClip", true), false},
      {"hidden flag absent", withoutKey(record("a.b"), "IsHidden"), true},
      {"hidden", withKey(record("a.b"), "IsHidden", true), false},
      {"hidden flag a number", withKey(record("a.b"), "IsHidden", plist::Value::integer(0)), false},
      {"placeholder flag absent", withoutKey(record("a.b"), "IsPlaceholder"), true},
      {"placeholder", withKey(record("a.b"), "IsPlaceholder", true), false},
      {"tags absent", withoutKey(record("a.b"), "SBAppTags"), true},
      {"tags invalid", withKey(record("a.b"), "SBAppTags", plist::Array{plist::Value::integer(1)}), false},
      {"hidden tag", withKey(record("a.b"), "SBAppTags", plist::Array{"Hidden"}), false},
      {"blank executable", withKey(record("a.b"), "CFBundleExecutable", "  "), false},
      {"no name", withoutKey(withoutKey(record("a.b"), "CFBundleDisplayName"), "CFBundleName"), false},
      {"identifier not needed", withoutKey(record("a.b"), "CFBundleIdentifier"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstalledAppInventory::classifyEntry(c.record), c.placeable) << c.name;
  }
}

TEST(InstalledAppInventoryRules, HomeAppIDsLeaveOutBankFolders) {
  // The set holds app ids, not bundle identifiers, so custom-id appears instead of
  // com.example.aliased, and home-invalid is included despite its bundle identifier. Apps on
  // hidden pages and in the Dock count as home. com.example.bothfolder is left out because its
  // folder is also in the bank, even though the folder is on a page.
  const InstalledAppInventory::AppIDSet expected = {
      "com.example.home",   "com.example.unresolved", "com.example.hiddenpage",
      "com.example.docked", "com.example.infolder",   "custom-id",
      "home-invalid"};
  EXPECT_EQ(InstalledAppInventory::homeAppIDs(sampleLayout()), expected);
}

TEST(InstalledAppInventoryTypes, DispositionRawValues) {
  // The pairs are written out rather than derived, so renaming a raw value or swapping two of them
  // fails here. A new disposition needs a row of its own to be covered.
  const std::vector<std::pair<Disposition, std::string>> all = {
      {Disposition::homePresent, "homePresent"},
      {Disposition::alreadyBanked, "alreadyBanked"},
      {Disposition::candidate, "candidate"},
      {Disposition::candidateRequiresVerification, "candidateRequiresVerification"},
      {Disposition::explicitlyHidden, "explicitlyHidden"},
      {Disposition::appClip, "appClip"},
      {Disposition::placeholder, "placeholder"},
      {Disposition::systemOrInternal, "systemOrInternal"},
      {Disposition::unknownSystem, "unknownSystem"},
      {Disposition::unknownUser, "unknownUser"},
      {Disposition::unclassified, "unclassified"},
      {Disposition::malformedIdentifier, "malformedIdentifier"},
      {Disposition::existingDefinition, "existingDefinition"},
      {Disposition::identicalDuplicate, "identicalDuplicate"},
  };
  for (const auto& [disposition, raw] : all) {
    EXPECT_EQ(rawValue(disposition), raw);
    // The same text has to lead back to the disposition, so no two dispositions may share a raw
    // value.
    EXPECT_EQ(installedAppInventoryDispositionFromRaw(raw), disposition);
  }
  // The lookup is exact: another letter case, a trailing space, empty text or a word that is no
  // raw value gives nullopt instead of the nearest match.
  for (const char* other : {"", "Candidate", "candidate ", "unknown"}) {
    EXPECT_EQ(installedAppInventoryDispositionFromRaw(other), std::nullopt) << other;
  }
}

TEST(InstalledAppInventoryTypes, ErrorDescriptions) {
  // The full texts are fixed here, so a change of wording in the error type must be repeated in
  // this table.
  const std::vector<std::pair<ErrorCase, std::string>> all = {
      {ErrorCase::dataTooLarge, "The installed-app inventory exceeds safe import limits."},
      {ErrorCase::malformedPropertyList, "The installed-app inventory is malformed."},
      {ErrorCase::unsupportedEnvelope, "The installed-app inventory has an unsupported structure."},
      {ErrorCase::excessiveTree, "The installed-app inventory exceeds safe structure limits."},
      {ErrorCase::tooManyRecords, "The installed-app inventory contains too many records."},
      {ErrorCase::conflictingDuplicateBundleIdentifier,
       "The installed-app inventory contains conflicting records for one bundle identifier."},
      {ErrorCase::augmentationConflict, "The installed-app inventory conflicts with an existing app definition."},
      {ErrorCase::foreignLayout, "The installed-app inventory report belongs to a different captured layout."},
  };
  for (const auto& [errorCase, text] : all) {
    const InstalledAppInventoryImportError error(errorCase);
    EXPECT_EQ(error.description(), text);
    // what() must agree with description(), so code that catches the error as a std::exception
    // gets the same text.
    EXPECT_EQ(std::string(error.what()), text);
  }
  // caseName gives the bare name of the case, which expectImportError prints when a test gets
  // another error than the one it expects.
  EXPECT_EQ(caseName(ErrorCase::foreignLayout), "foreignLayout");
}
