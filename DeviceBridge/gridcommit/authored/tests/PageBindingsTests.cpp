/*
 * Checks the chain that ties Home Screen pages to UUIDs and app positions. The first test covers
 * the profile's page lists and its page-to-UUID bindings, the second holds a payload's page UUIDs
 * against those bindings, and the third compares the fixed app cells in the page metadata with
 * pins computed from the expected state. The functions under test hand back views into their
 * inputs, which the last test passes from one to the next while showing that the inputs stay
 * unchanged. Refusals are compared by message, so the tables also fix which check speaks first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::gridcommit {
namespace {

using detail::SourcePins;
using testing::applyAppRecord;
using testing::applyExpectedState;
using testing::applyPageUUID;
using testing::makeModernPayload;
using testing::pageIdentityKeys;
using testing::plainPackedPins;
using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// What errorOf returns when nothing is thrown; the tables use it as the expected message of a
// valid row.
const std::string ok = "(accepted)";
const std::string baselineIDs = "The baseline page identities are invalid.";
const std::string draftIDs = "The draft page identities are invalid.";
const std::string order = detail::PROFILE_PAGE_ORDER_MESSAGE;
const std::string uuids = detail::PROFILE_PAGE_UUIDS_MESSAGE;

Value app(const std::string& id) { return applyAppRecord(id, id); }

// Has one empty page and no app of its own. On a page it takes up a cell but needs no pin.
Value folder() {
  return Value(Dictionary{
      {"listType", Value("folder")}, {"displayName", Value("Tools")}, {"iconLists", Value(Array{Value(Array{})})}});
}

// Covers two by two cells. At the start of a four-column page that is cells 0, 1, 4 and 5, so the
// next app lands in cell 2.
Value smallWidget() {
  return Value(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}, {"gridSize", Value("small")}});
}

// The first list is the Dock, so the result has one list more than the number of pages.
// Identifiers differ by page number, which keeps the apps distinct.
Value homeState(size_t pages) {
  std::vector<Array> lists{{app("x.dock")}};
  for (size_t page = 0; page < pages; ++page) lists.push_back({app("x.app" + std::to_string(page))});
  return state(std::move(lists));
}

Value texts(std::initializer_list<const char*> items) {
  Array out;
  for (const char* item : items) out.push_back(Value(item));
  return Value(std::move(out));
}

Value bindingsOf(std::initializer_list<std::pair<const char*, Value>> entries) {
  Dictionary out;
  for (const auto& [page, uuid] : entries) out.set(page, uuid);
  return Value(std::move(out));
}

// Checks run from the page lists to the bindings. Both lists must fit the page count of their
// state without repeats, the draft must equal the baseline in content and order, and the bindings
// must cover exactly those pages with text values. The distinct flag adds that UUIDs are non-empty
// and not shared.
TEST(UnchangedPageBindings, RequiresTheSamePagesEachBoundToAUUID) {
  const Value u0(applyPageUUID(0));
  struct Case {
    const char* name;
    const char* key;  // the profile key replaced; none for the profile as built
    Value value;
    bool distinct;
    std::string message;
    // The draft row with three identifiers needs a third page in the expected state. Its list is
    // then valid by itself and is refused for differing from the baseline, not for its count.
    size_t draftPages = 2;
  };
  // Several rows appear twice to show what distinct changes: a shared or empty UUID passes without
  // it and fails with it, while a binding that is not text fails either way.
  const std::vector<Case> cases{
      {"as built", nullptr, Value(), false, ok},
      {"as built, distinct", nullptr, Value(), true, ok},
      {"baseline one short", "baselinePageIDs", texts({"page-0"}), false, baselineIDs},
      {"draft repeats a page", "draftPageIDs", texts({"page-0", "page-0"}), false, draftIDs},
      {"draft in another order", "draftPageIDs", texts({"page-1", "page-0"}), false, order},
      {"draft renames a page", "draftPageIDs", texts({"page-0", "page-9"}), false, order},
      {"draft adds a page", "draftPageIDs", texts({"page-0", "page-1", "page-2"}), false, order, 3},
      {"bindings a list", "pageUUIDBindings", texts({"a", "b"}), false, uuids},
      {"binding missing", "pageUUIDBindings", bindingsOf({{"page-0", u0}}), false, uuids},
      {"binding extra", "pageUUIDBindings",
       bindingsOf({{"page-0", u0}, {"page-1", Value("b")}, {"page-2", Value("c")}}), false, uuids},
      {"binding not text", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", Value::integer(1)}}), false,
       uuids},
      {"binding not text, distinct", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", Value::integer(1)}}),
       true, uuids},
      {"shared UUID", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", u0}}), false, ok},
      {"shared UUID, distinct", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", u0}}), true, uuids},
      {"empty UUID", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", Value("")}}), false, ok},
      {"empty UUID, distinct", "pageUUIDBindings", bindingsOf({{"page-0", u0}, {"page-1", Value("")}}), true, uuids},
  };
  const Value baseline = homeState(2);
  for (const Case& c : cases) {
    // Built anew for each row, because the replaced key would otherwise carry over into the next
    // one.
    Dictionary profile = pageIdentityKeys(2);
    if (c.key != nullptr) profile.set(c.key, c.value);
    const Value expected = homeState(c.draftPages);
    EXPECT_EQ(errorOf([&] {
                const detail::PageBindings result =
                    detail::unchanged_page_bindings(profile, baseline, expected, c.distinct);
                // These two checks compare addresses, not contents: the result points into the
                // profile, so the profile must outlive it. They run only for accepted rows, since
                // a refusal leaves the lambda first.
                EXPECT_EQ(result.page_ids, profile.find("baselinePageIDs")->asArray()) << "the profile's own list";
                EXPECT_EQ(result.bindings, profile.find("pageUUIDBindings")->asDictionary());
              }),
              c.message)
        << c.name;
  }
}

// The payload's own check comes along with the binding check, as the row with an additional root
// key shows. After that, the UUID at each position must be the one bound to the page identifier at
// the same position.
TEST(BoundHostModernPages, RequiresThePayloadPagesToBeTheBoundUUIDsInOrder) {
  const Value expected = applyExpectedState();
  const Dictionary profile = pageIdentityKeys(2);
  // A reference into profile, which therefore has to stay alive for the whole test.
  const Array& pageIDs = *profile.find("baselinePageIDs")->asArray();
  const Dictionary modern = makeModernPayload(expected, plainPackedPins(expected));
  // The same pages under each other's UUIDs, their metadata moved along.
  Dictionary swapped = modern;
  // Refers to the metadata in modern, not in swapped, so both entries can still be read while
  // swapped is being rewritten.
  const Dictionary& metadata = *modern.find("listMetadata")->asDictionary();
  swapped.set("listUniqueIdentifiers", Value(Array{Value(applyPageUUID(1)), Value(applyPageUUID(0))}));
  // Moving the metadata with the UUIDs keeps the payload consistent in itself: the first page
  // still carries the first page's pins, now under the second UUID. Only the comparison with the
  // bindings can refuse it.
  swapped.set("listMetadata", Value(Dictionary{{applyPageUUID(1), *metadata.find(applyPageUUID(0))},
                                               {applyPageUUID(0), *metadata.find(applyPageUUID(1))}}));
  Dictionary extraRoot = modern;
  extraRoot.set("ignored", Value(Array{}));
  // Position 1 of the payload holds UUID 1 while this binds page-1 to UUID 0, so the mismatch
  // shows at the second page.
  const Value sharedBinding = bindingsOf({{"page-0", Value(applyPageUUID(0))}, {"page-1", Value(applyPageUUID(0))}});
  const Value otherBinding = bindingsOf({{"page-0", Value(applyPageUUID(0))}, {"page-1", Value(applyPageUUID(7))}});
  struct Case {
    const char* name;
    Dictionary modern;
    Value bindings;
    std::string message;
  };
  const std::vector<Case> cases{
      {"as built", modern, *profile.find("pageUUIDBindings"), ok},
      {"pages in another order", swapped, *profile.find("pageUUIDBindings"), detail::MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"two pages bound to one UUID", modern, sharedBinding, detail::MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"a page bound to another UUID", modern, otherBinding, detail::MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"payload check refusal", extraRoot, *profile.find("pageUUIDBindings"), detail::MODERN_ARCHIVE_SHAPE_MESSAGE},
  };
  for (const Case& c : cases) {
    // Declared outside the lambda because the function returns a reference into the payload, and
    // the check inside compares that address with the payload's own list.
    const Value payload(c.modern);
    EXPECT_EQ(errorOf([&] {
                const Array& result =
                    detail::require_bound_host_modern_pages(payload, expected, *c.bindings.asDictionary(), pageIDs);
                EXPECT_EQ(&result, payload.asDictionary()->find("listUniqueIdentifiers")->asArray());
              }),
              c.message)
        << c.name;
  }
}

// Page 0: apps A, B, a folder, padding and app C (cells 0, 1, 3); page 1: a folder, a
// small widget and padding, no direct app; page 2: a small widget and app D (cell 2).
struct ExactPinsFixture {
  Value expected = state({{app("x.dock")},
                          {app("x.a"), app("x.b"), folder(), Value(false), app("x.c")},
                          {folder(), smallWidget(), Value(false)},
                          {smallWidget(), app("x.d")}});
  // Copies the list out of a temporary dictionary, so the fixture owns its identifiers. There is
  // one per page; the Dock has none.
  Array pageIDs = *pageIdentityKeys(3).find("baselinePageIDs")->asArray();
  // Matched with the identifiers and the pages by position: page-1 is u1 and the second list after
  // the Dock.
  Array pageUUIDs{Value("u0"), Value("u1"), Value("u2")};
  // Computed from expected and pageIDs, so it must be declared after them. The arguments 6 and 4
  // are the grid's rows and columns, and check() passes the same pair.
  SourcePins pins = detail::normalized_source_control_pins(expected, pageIDs, 6, 4);

  std::string check(const Dictionary& metadata) const {
    return errorOf([&] { detail::require_exact_page_app_pins(metadata, expected, pageIDs, pageUUIDs, pins, 6, 4); });
  }
};

// Rows and columns are Values so that a row of the table can give a real or a boolean in place of
// the integer.
Value pageDetail(std::initializer_list<std::pair<const char*, Value>> cells, Value rows = Value::integer(6),
                 Value columns = Value::integer(4)) {
  Dictionary locations;
  for (const auto& [id, cell] : cells) locations.set(id, cell);
  return Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                          {"fixedLocationsGridRows", std::move(rows)},
                          {"fixedLocationsGridColumns", std::move(columns)}});
}

Value cell(int64_t index) { return Value::integer(index); }

// A page with direct apps needs metadata with exactly three keys, whose locations name those apps
// and no others; a page without them must have no metadata. Pages are checked in order and unknown
// UUIDs come last.
TEST(ExactPageAppPins, EachPageWithAppsCarriesExactlyItsNormalizedPins) {
  const ExactPinsFixture fixture;
  // A and B take cells 0 and 1 and the folder takes 2. The false padding takes none, so C is in
  // cell 3 although it is the fifth item.
  const Value page0 = pageDetail({{"x.a", cell(0)}, {"x.b", cell(1)}, {"x.c", cell(3)}});
  const Value page2 = pageDetail({{"x.d", cell(2)}});
  // Cell 4 is C's index in the icon list, the value that would result if the padding were counted.
  const Value wrong0 = pageDetail({{"x.a", cell(0)}, {"x.b", cell(1)}, {"x.c", cell(4)}});
  // Page 1 holds just a folder and a widget, so even a detail with no locations is refused for it.
  const Value unneeded = pageDetail({});
  Dictionary fourthKey = *page0.asDictionary();
  fourthKey.set("fixedLocationsGridPages", cell(1));
  Dictionary locationsList = *page0.asDictionary();
  locationsList.set("fixedLocations", Value(Array{}));
  const std::string differs = detail::HOME_APP_PIN_DIFFERS_MESSAGE;
  const std::string unknown = detail::UNKNOWN_PAGE_TARGET_MESSAGE;
  struct Case {
    const char* name;
    Dictionary metadata;
    std::string message;
  };
  // Numbers are compared with their type, so true and 1.0 do not stand for the integer 1, nor 6.0
  // for 6 rows. Where two faults meet, page order decides: a wrong u0 is reported before an
  // unneeded u1, and both kinds come before the unknown u9, even when u9 is written first.
  const std::vector<Case> cases{
      {"as built", {{"u0", page0}, {"u2", page2}}, ok},
      {"metadata for a page without apps",
       {{"u0", page0}, {"u1", unneeded}, {"u2", page2}},
       detail::UNNEEDED_PAGE_TARGET_MESSAGE},
      {"no metadata for a page with apps", {{"u2", page2}}, differs},
      {"detail not a dictionary", {{"u0", Value(Array{})}, {"u2", page2}}, differs},
      {"a fourth detail key", {{"u0", Value(fourthKey)}, {"u2", page2}}, differs},
      {"fixed locations not a dictionary", {{"u0", Value(locationsList)}, {"u2", page2}}, differs},
      {"an app unpinned", {{"u0", pageDetail({{"x.a", cell(0)}, {"x.b", cell(1)}})}, {"u2", page2}}, differs},
      {"an app of another page",
       {{"u0", pageDetail({{"x.a", cell(0)}, {"x.b", cell(1)}, {"x.c", cell(3)}, {"x.d", cell(2)}})}, {"u2", page2}},
       differs},
      {"another cell", {{"u0", wrong0}, {"u2", page2}}, differs},
      {"true for 1",
       {{"u0", pageDetail({{"x.a", cell(0)}, {"x.b", Value(true)}, {"x.c", cell(3)}})}, {"u2", page2}},
       differs},
      {"1.0 for 1",
       {{"u0", pageDetail({{"x.a", cell(0)}, {"x.b", Value::real(1.0)}, {"x.c", cell(3)}})}, {"u2", page2}},
       differs},
      {"grid swapped", {{"u0", page0}, {"u2", pageDetail({{"x.d", cell(2)}}, cell(4), cell(6))}}, differs},
      {"grid rows as a real", {{"u0", page0}, {"u2", pageDetail({{"x.d", cell(2)}}, Value::real(6.0))}}, differs},
      {"grid columns true", {{"u0", page0}, {"u2", pageDetail({{"x.d", cell(2)}}, cell(6), Value(true))}}, differs},
      {"unknown page", {{"u0", page0}, {"u2", page2}, {"u9", page2}}, unknown},
      {"unknown page after a page that differs", {{"u9", page2}, {"u0", wrong0}, {"u2", page2}}, differs},
      {"unknown page after an unneeded one",
       {{"u9", page2}, {"u0", page0}, {"u1", unneeded}, {"u2", page2}},
       detail::UNNEEDED_PAGE_TARGET_MESSAGE},
      {"the first failing page decides", {{"u0", wrong0}, {"u1", unneeded}}, differs},
  };
  for (const Case& c : cases) EXPECT_EQ(fixture.check(c.metadata), c.message) << c.name;

  ExactPinsFixture elsewhere;
  // The pin names a page that is not in pageIDs, so no page's expected locations include "x.z" and
  // the valid metadata still passes.
  elsewhere.pins.emplace("x.z", detail::SourcePin{"page-9", 5});
  EXPECT_EQ(elsewhere.check({{"u0", page0}, {"u2", page2}}), ok) << "pins of an unlisted page are not read";
}

TEST(PageBindings, LeaveTheirArgumentsUnchanged) {
  const Value expected = applyExpectedState();
  const Dictionary profile = pageIdentityKeys(2);
  const Value modern(makeModernPayload(expected, plainPackedPins(expected)));
  // These copies are taken before the first call, so that a change made by one of the later steps
  // would show in the comparisons at the end.
  const Value profileBefore(profile);
  const Value expectedBefore = expected;
  const Value modernBefore = modern;

  // The same state serves as baseline and expected, which satisfies the rule that the pages are
  // unchanged. The strict form with distinct UUIDs is used.
  const detail::PageBindings bindings = detail::unchanged_page_bindings(profile, expected, expected, true);
  // The bindings point into profile and the returned UUID list refers into modern, so a write
  // through either would alter an original that is compared below.
  const Array& pageUUIDs =
      detail::require_bound_host_modern_pages(modern, expected, *bindings.bindings, *bindings.page_ids);
  const SourcePins pins = detail::normalized_source_control_pins(expected, *bindings.page_ids, 6, 4);
  const SourcePins pinsBefore = pins;
  const Dictionary& metadata = *modern.asDictionary()->find("listMetadata")->asDictionary();
  // The whole chain has to succeed on one consistent set of inputs; an exception from one of these
  // calls would fail the test before the comparisons.
  detail::require_exact_page_app_pins(metadata, expected, *bindings.page_ids, pageUUIDs, pins, 6, 4);

  EXPECT_TRUE(common::typed_equal(Value(profile), profileBefore));
  EXPECT_TRUE(common::typed_equal(expected, expectedBefore));
  EXPECT_TRUE(common::typed_equal(modern, modernBefore));
  EXPECT_EQ(pins, pinsBefore);
}

}  // namespace
}  // namespace tessaloom::gridcommit
