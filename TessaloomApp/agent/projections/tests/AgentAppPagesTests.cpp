/*
 * Checks two agent replies about apps: a searchable, paged list of the apps in a layout with the
 * places each one occupies, and a report on the apps installed on the device. The list takes a
 * query, an offset and a limit, refuses numbers out of range with AgentDataProjectionError, then
 * matches and cuts the page. The inventory reply is built from a report made beforehand and
 * repeats its counts and lists, adding a list of the records that could not be settled. Small
 * evidence objects keep a real value apart from a missing or badly typed one.
 */
#include "TessaloomApp/agent/projections/AgentAppPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::agent {
namespace {

using model::App;
using model::InstalledAppInventoryDisposition;
using model::Item;

JSONValue json(std::string_view text) { return JSONValue::parse(text); }

// Needs a page reply in which each app has a text id, because both lookups are dereferenced
// unchecked. The order of the reply is kept, so callers can test order as well as content.
std::vector<std::string> ids(const JSONValue& page) {
  std::vector<std::string> out;
  for (const JSONValue& app : *page.member("apps").arrayValue()) out.push_back(*app.member("id").stringValue());
  return out;
}

// Ids run from app0 to one below count, so the app at a given offset carries that offset in its
// name. A count of zero gives no names.
model::Layout numberedApps(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("app" + std::to_string(i));
  return testing::LayoutBuilder().apps(names).build();
}

TEST(AgentAppsPage, RefusesOffsetAndLimitOutsideTheirRangesBeforeAnyOtherWork) {
  const model::Layout layout = numberedApps(3);
  struct Case {
    int64_t offset;
    int64_t limit;
    bool accepted;
  };
  // The limit must be 1 to 50 and the offset at least 0. The rows take both ends of the limit
  // range and the first value outside each.
  const Case cases[] = {{0, 0, false}, {0, 51, false}, {-1, 10, false}, {0, 50, true}, {0, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit));
    if (c.accepted) {
      EXPECT_NO_THROW(appsPageJSON(layout, std::nullopt, c.offset, c.limit));
    } else {
      // Both faults share one message that states both ranges, so the same text is expected
      // whichever argument is wrong.
      try {
        appsPageJSON(layout, std::nullopt, c.offset, c.limit);
        ADD_FAILURE() << "accepted";
      } catch (const AgentDataProjectionError& error) {
        EXPECT_STREQ(error.what(),
                     "The activity query arguments are invalid: get_apps offset must be nonnegative and limit must "
                     "be from 1 through 50");
      }
    }
  }
}

TEST(AgentAppsPage, QueryIgnoresSurroundingSpaceLetterCaseAndDiacritics) {
  model::Layout layout;
  // Each app lacks something different: a2 has no display name and B-Three has no bundle
  // identifier, so matching must cope with absent text. The accented letter is written as its
  // UTF-8 bytes. The space after it also ends the hex escape, which would otherwise swallow a
  // following hex digit.
  layout.apps = std::vector<App>{
      {"a1", "com.example.mail", "Caf\xC3\xA9 Latte", {}},  // Café
      {"a2", "org.sample.notes", std::nullopt, {}},
      {"B-Three", std::nullopt, "Weather", {}},
  };
  struct Case {
    std::optional<std::string_view> query;
    std::vector<std::string> matched;
  };
  // No query and a query of only white space both match everything. "EXAMPLE" finds a1 through its
  // bundle identifier, and "b-three" finds the third app through its id. Accents are ignored in
  // both directions: "cafe" finds the accented name, and so does an accented query in capitals.
  const Case cases[] = {
      {std::nullopt, {"a1", "a2", "B-Three"}},
      {" \n\t ", {"a1", "a2", "B-Three"}},
      {"cafe", {"a1"}},
      {"  CAF\xC3\x89 ", {"a1"}},
      {"EXAMPLE", {"a1"}},
      {"b-three", {"B-Three"}},
      {"ea", {"B-Three"}},  // the display name alone
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query.value_or("<none>")));
    const JSONValue page = appsPageJSON(layout, c.query, 0, 50);
    EXPECT_EQ(ids(page), c.matched);
    // The matched count follows the query while the total stays at 3, so a reader can tell an
    // empty match from an empty layout.
    EXPECT_EQ(page.member("matchedAppCount"), JSONValue(c.matched.size()));
    EXPECT_EQ(page.member("totalAppCount"), JSONValue(3));
  }
}

TEST(AgentAppsPage, PagesAtAndBeyondTheEnd) {
  const model::Layout layout = numberedApps(120);
  struct Case {
    int64_t offset;
    int64_t limit;
    int64_t returned;
    JSONValue nextOffset;
    std::string first;
  };
  // With 120 apps, offset 100 leaves 20 to return. Offset 70 with limit 50 ends exactly at 120, so
  // there is no next page although this one is full. INT64_MAX plus 50 does not fit in a signed
  // 64-bit integer, so the end of the page cannot be found by simply adding the two.
  const Case cases[] = {
      {0, 50, 50, 50, "app0"},         {100, 50, 20, nullptr, "app100"}, {70, 50, 50, nullptr, "app70"},
      {119, 1, 1, nullptr, "app119"},  {120, 50, 0, nullptr, ""},        {500, 1, 0, nullptr, ""},
      {INT64_MAX, 50, 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit));
    const JSONValue page = appsPageJSON(layout, std::nullopt, c.offset, c.limit);
    // Guards against members being added or lost: eleven are checked in this loop, and
    // totalAppCount in the query test is the twelfth.
    EXPECT_EQ(page.objectValue()->size(), 12u);
    EXPECT_EQ(page.member("available"), JSONValue(true));
    EXPECT_EQ(page.member("returnedAppCount"), JSONValue(c.returned));
    EXPECT_EQ(page.member("apps").arrayValue()->size(), static_cast<size_t>(c.returned));
    EXPECT_EQ(page.member("matchedAppCount"), JSONValue(120));
    // The offset is echoed as it was given, even past the end, and is not pulled back to the
    // number of apps.
    EXPECT_EQ(page.member("offset"), JSONValue(c.offset));
    EXPECT_EQ(page.member("limit"), JSONValue(c.limit));
    EXPECT_EQ(page.member("nextOffset"), c.nextOffset);
    // The three flags below say the same thing, that no page follows. They must change together
    // with nextOffset, and they are true for an empty page past the end too.
    const JSONValue last(c.nextOffset.isNull());
    EXPECT_EQ(page.member("lastBatch"), last);
    EXPECT_EQ(page.member("complete"), last);
    EXPECT_EQ(page.member("matchesComplete"), last);
    EXPECT_EQ(page.member("locationBasis"), JSONValue(kAppsPageLocationBasis));
    // front() on an empty vector is undefined, so pages past the end skip this check.
    if (c.returned > 0) {
      EXPECT_EQ(ids(page).front(), c.first);
    }
  }
}

TEST(AgentAppsPage, EntriesAreAppRecordsWithEveryLocation) {
  // One app sits in the dock and also in a folder, one is placed nowhere and one is directly on a
  // page. Together they cover several places, no place and one place.
  const model::Layout layout =
      testing::LayoutBuilder()
          .apps({"dockAndFolder", "nowhere", "onPage"})
          .folder("f1", "Tools", {{"dockAndFolder", std::nullopt}})
          .page("p1", {testing::at(Item::app("onPage"), 1, 2), testing::at(Item::folder("f1"), 0, 0)})
          .dock({Item::app("dockAndFolder")})
          .build();
  const JSONValue page = appsPageJSON(layout, std::nullopt, 0, 50);
  const JSONArray& apps = *page.member("apps").arrayValue();
  // An ASSERT and not an EXPECT, because the indexing below would run past the end if the count
  // were wrong.
  ASSERT_EQ(apps.size(), 3u);
  // The fixture builder forms the bundle identifier from the app name with a com.example prefix
  // and uses the plain name as display name.
  EXPECT_EQ(apps[0].member("bundleIdentifier"), JSONValue("com.example.dockAndFolder"));
  EXPECT_EQ(apps[0].member("displayName"), JSONValue("dockAndFolder"));
  EXPECT_EQ(apps[0].member("sourceEvidence"), json(R"({"available":false,"reason":"noEvidence"})"));
  // Both places are listed, with the dock first. The folder entry gives the folder's id but not
  // the page on which the folder lies.
  EXPECT_EQ(apps[0].member("locations"), json(R"([{"container":"dock","index":0},
                     {"container":"folder","folderID":"f1","childPage":0,"slot":0}])"));
  // An app with no place gets an empty list, not null, so readers can loop over it without a
  // special case.
  EXPECT_EQ(apps[1].member("locations"), json("[]"));
  const JSONArray& onPage = *apps[2].member("locations").arrayValue();
  ASSERT_EQ(onPage.size(), 1u);
  EXPECT_EQ(onPage[0].member("container"), JSONValue("page"));
  EXPECT_EQ(onPage[0].member("pageID"), JSONValue("p1"));
  // The 1, 2 passed to the builder is column then row, and a plain app covers one cell.
  EXPECT_EQ(onPage[0].member("placement").member("cells"), json(R"({"column":1,"row":2,"width":1,"height":1})"));
}

TEST(AgentInventory, NoReportIsTheNotLoadedObject) {
  EXPECT_EQ(installedInventoryJSON(nullptr), json(R"({"available":false,"reason":"installedAppInventoryNotLoaded"})"));
}

// Gives each record a bundle identifier that ends in its index, so r2 can only be record 2.
// Evidence fields keep their defaults until a test sets them.
model::InstalledAppInventoryRecordReview review(int64_t index, InstalledAppInventoryDisposition disposition) {
  model::InstalledAppInventoryRecordReview r;
  r.index = index;
  r.bundleIdentifier = "com.example.r" + std::to_string(index);
  r.disposition = disposition;
  return r;
}

TEST(AgentInventory, ReportMembersRecordsAndUnknowns) {
  model::InstalledAppInventoryReport report;
  report.candidateApps = {App{"c1", "com.example.c1", std::nullopt, {}}};
  report.homeAbsentCandidateIDs = {"c1"};
  // c2 is not among the candidates, which shows that this list is passed on as it stands.
  report.requiresPlacementVerificationIDs = {"c2"};
  report.unknownUserAppCount = 1;
  // None of the records below is an unknown system app, yet the reply must say 2. The count
  // therefore comes from the report and is not worked out from the records.
  report.unknownSystemAppCount = 2;
  report.missingHomeInventoryIDs = {"m1", "m2"};
  report.rawInventory = model::Bytes::fromString(std::string(37, 'x'));
  // Two records that must end up among the unknowns alternate with two that must not, so choosing
  // by position would be noticed.
  report.records = {review(0, InstalledAppInventoryDisposition::candidate),
                    review(1, InstalledAppInventoryDisposition::unknownUser),
                    review(2, InstalledAppInventoryDisposition::homePresent),
                    review(3, InstalledAppInventoryDisposition::malformedIdentifier)};
  // A malformed identifier leaves no usable text, so the reply must write null here and give the
  // reason instead.
  report.records[3].bundleIdentifier.reset();
  report.records[3].reason = "no identifier";
  report.dispositionCounts = {{InstalledAppInventoryDisposition::candidate, 1},
                              {InstalledAppInventoryDisposition::unknownUser, 1},
                              {InstalledAppInventoryDisposition::homePresent, 1},
                              {InstalledAppInventoryDisposition::malformedIdentifier, 1}};

  const JSONValue reply = installedInventoryJSON(&report);
  // Catches a member that is added or dropped; each of the thirteen is checked by name below.
  EXPECT_EQ(reply.objectValue()->size(), 13u);
  EXPECT_EQ(reply.member("available"), JSONValue(true));
  EXPECT_EQ(reply.member("sourceCategory"), JSONValue("installation-proxy-browse"));
  EXPECT_EQ(reply.member("recordCount"), JSONValue(4));
  EXPECT_EQ(reply.member("candidateApps"), json(R"([{"id":"c1","bundleIdentifier":"com.example.c1","displayName":null,
                      "sourceEvidence":{"available":false,"reason":"noEvidence"}}])"));
  EXPECT_EQ(reply.member("homeAbsentCandidateIDs"), json(R"(["c1"])"));
  EXPECT_EQ(reply.member("requiresPlacementVerificationIDs"), json(R"(["c2"])"));
  EXPECT_EQ(reply.member("unknownUserAppCount"), JSONValue(1));
  EXPECT_EQ(reply.member("unknownSystemAppCount"), JSONValue(2));
  EXPECT_EQ(reply.member("missingHomeInventoryIDs"), json(R"(["m1","m2"])"));
  // The keys are the names of the dispositions, and those with no records do not appear.
  EXPECT_EQ(reply.member("dispositionCounts"),
            json(R"({"candidate":1,"unknownUser":1,"homePresent":1,"malformedIdentifier":1})"));
  // Only the size of the raw bytes is passed on. The 37 comes from the fixture string, and the
  // flags tell the reader that the content was held back.
  EXPECT_EQ(reply.member("rawInventory"),
            json(R"({"available":true,"byteCount":37,"rawForwarded":false,"withheldUnreviewedFields":true})"));
  ASSERT_EQ(reply.member("records").arrayValue()->size(), 4u);
  const JSONArray& unknowns = *reply.member("unknowns").arrayValue();
  // Records 1 and 3 qualify: an unknown user app and a malformed identifier. The candidate and the
  // app already on the home screen are left out.
  ASSERT_EQ(unknowns.size(), 2u);
  EXPECT_EQ(unknowns[0].member("index"), JSONValue(1));
  // An unknown is the complete record repeated, not a short form, so its index still points into
  // the records list.
  EXPECT_EQ(unknowns[1], reply.member("records").arrayValue()->at(3));
  EXPECT_EQ(unknowns[1].member("bundleIdentifier"), JSONValue());
  EXPECT_EQ(unknowns[1].member("reason"), JSONValue("no identifier"));
}

TEST(AgentInventory, RecordReviewCarriesEveryEvidence) {
  // Spreads the four evidence states over the fields, so a field that reads its neighbour's
  // evidence gives a different object.
  model::InstalledAppInventoryRecordReview r = review(7, InstalledAppInventoryDisposition::explicitlyHidden);
  r.applicationType = model::InstalledAppStringEvidence::ofValue("User");
  r.isAppClip = model::InstalledAppBooleanEvidence::ofValue(false);
  r.isHidden = model::InstalledAppBooleanEvidence::missing();
  r.isPlaceholder = model::InstalledAppBooleanEvidence::invalidType();
  r.appTags = model::InstalledAppTagsEvidence::ofValues({"hidden"});
  r.packageType = model::InstalledAppStringEvidence::invalidValue();
  r.executable = model::InstalledAppStringEvidence::invalidType();
  r.bundleName = model::InstalledAppStringEvidence::missing();
  r.displayName = model::InstalledAppStringEvidence::ofValue("Seven");
  // A value member appears only with the state "value". isAppClip shows why the state is needed: a
  // false that was read is not the same as a flag that was missing. The absent reason is still
  // written, as null.
  EXPECT_EQ(inventoryRecordReviewJSON(r), json(R"({
      "index":7,"bundleIdentifier":"com.example.r7",
      "applicationType":{"state":"value","value":"User"},
      "isAppClip":{"state":"value","value":false},
      "isHidden":{"state":"missing"},
      "isPlaceholder":{"state":"invalidType"},
      "appTags":{"state":"value","value":["hidden"]},
      "packageType":{"state":"invalidValue"},
      "executable":{"state":"invalidType"},
      "bundleName":{"state":"missing"},
      "displayName":{"state":"value","value":"Seven"},
      "disposition":"explicitlyHidden","reason":null})"));
}

TEST(AgentInventory, EvidenceObjects) {
  using S = model::InstalledAppStringEvidence;
  using B = model::InstalledAppBooleanEvidence;
  using T = model::InstalledAppTagsEvidence;
  // An empty string and an empty tag list are values, not missing data. Tags keep the order they
  // were given in: b stays before a. The other states carry no value member at all.
  const std::pair<JSONValue, std::string_view> cases[] = {
      {stringEvidenceJSON(S::ofValue("")), R"({"state":"value","value":""})"},
      {stringEvidenceJSON(S::invalidValue()), R"({"state":"invalidValue"})"},
      {booleanEvidenceJSON(B::ofValue(true)), R"({"state":"value","value":true})"},
      {booleanEvidenceJSON(B::missing()), R"({"state":"missing"})"},
      {tagsEvidenceJSON(T::ofValues({})), R"({"state":"value","value":[]})"},
      {tagsEvidenceJSON(T::ofValues({"b", "a"})), R"({"state":"value","value":["b","a"]})"},
      {tagsEvidenceJSON(T::missing()), R"({"state":"missing"})"},
      {tagsEvidenceJSON(T::invalidType()), R"({"state":"invalidType"})"},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, json(expected)) << expected;
}

}  // namespace
}  // namespace tessaloom::agent
