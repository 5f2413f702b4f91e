/*
 * Checks two readings of a home state, the listing of direct apps by identity and the test whether
 * one page is ordinary. A state is a list whose element 0 is the Dock and whose later elements are
 * the home pages, so home page 0 is element 1. Both functions look past the Dock, and both throw
 * on an app record with a bad bundle identifier if they get as far as reading it. The listing
 * points into the state it was given, so that state has to stay alive while the records are used.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/host_pages.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::ACCEPTED;
using tests::errorOf;
using tests::state;

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }
// Builds an app with a valid identity plus one extra key, so a refusal can only be due to that
// key.
Value appWith(const char* key, Value value) {
  return Value(Dictionary{{"displayIdentifier", Value("x1")}, {key, std::move(value)}});
}
Value widget(const char* id, const char* size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
}
Value folder(Array children) {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value("F")},
                          {"iconLists", Value(Array{Value(std::move(children))})}});
}

const char* const BAD_BUNDLE = "A direct app record has an invalid bundle identifier.";

// Identity, page and record of every listed app, in the listing's order.
std::string listed(const detail::DirectAppRecords& records) {
  std::string out;
  for (const auto& entry : records) out += entry.identity + "@" + std::to_string(entry.value.page) + " ";
  return out;
}

// Identities must be unique across all home pages together, but a Dock app may appear again on a
// page. Empty pages still count: c1 stands in the fourth home page's place among the inputs only
// after an empty one, so with pages of a2 and a1, nothing, and c1 it is listed at 2. A bad display
// identifier just drops the record from the listing, while a bad bundle identifier refuses the
// whole state.
TEST(DirectAppRecords, ListsTheDirectAppsOfTheHomePagesOnce) {
  struct Case {
    const char* what;
    Value state;
    const char* label;
    std::string result;  // the listing, or the sentence
  };
  const Case cases[] = {
      {"only the Dock", state({{app("d1"), app("d1")}}), "baseline", ""},
      {"a Dock app again on a page", state({{app("d1")}, {app("d1")}}), "baseline", "d1@0 "},
      {"page order, then item order", state({{}, {app("a2"), Value(false), app("a1")}, {}, {app("c1")}}), "baseline",
       "a2@0 a1@0 c1@2 "},
      {"folder children, widgets, padding and other records give none",
       state({{}, {folder({app("f1")}), widget("w1", "small"), Value(false), Value("a1"), Value::integer(0)}}),
       "baseline", ""},
      {"an invalid display identifier is passed over",
       state({{}, {Value(Dictionary{{"displayIdentifier", Value("")}}), app("a1")}}), "baseline", "a1@0 "},
      {"one identity twice on a page", state({{}, {app("a1"), app("a1")}}), "baseline",
       "The baseline has an ambiguous direct app placement."},
      {"one identity on two pages", state({{}, {app("a1")}, {app("a1")}}), "requested state",
       "The requested state has an ambiguous direct app placement."},
      {"an invalid bundle identifier", state({{}, {appWith("bundleIdentifier", Value::integer(1))}}), "baseline",
       BAD_BUNDLE},
  };
  for (const Case& c : cases) {
    std::string result;
    const std::string error = errorOf([&] { result = listed(detail::direct_app_records(c.state, c.label)); });
    // When nothing was thrown the listing is compared, otherwise the message, so each case states
    // just one result.
    EXPECT_EQ(error == ACCEPTED ? result : error, c.result) << c.what;
  }
}

TEST(DirectAppRecords, RecordsAreTheStatesOwn) {
  // The state is kept in a named variable because the listing holds pointers to its records. Built
  // from a temporary, those pointers would dangle.
  const Value home = state({{}, {Value(false), app("a1")}, {app("b1")}});
  const detail::DirectAppRecords records = detail::direct_app_records(home, "baseline");
  ASSERT_EQ(records.size(), 2U);
  // Compares addresses, not contents, so a copied record would fail. Home page 0 is element 1 of
  // the state, and the padding before a1 puts the app at index 1.
  EXPECT_EQ(records.find("a1")->record, &(*(*home.asArray())[1].asArray())[1]);
  EXPECT_EQ(records.find("b1")->record, &(*(*home.asArray())[2].asArray())[0]);
}

TEST(HostPageIsOrdinary, OnlyDirectAppsPaddingAndSupportedSmallWidgets) {
  const NameSet keys{"S", "L", "K"};
  // K is among the supported keys, so the refusal of this record is not due to its identity.
  const Value keyedStack(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("K")}, {"listType", Value("stack")}});
  struct Case {
    const char* what;
    Array page;
    bool ordinary;
  };
  // S and L are supported keys too, so the medium and large rows fail on size alone, while T has
  // the right size and fails on its key. In the last row the folder settles the answer as false
  // before the bad bundle behind it is read, so nothing is thrown.
  const Case cases[] = {
      {"an empty page", {}, true},
      {"only false padding", {Value(false), Value(false)}, true},
      {"apps, padding and a supported small widget", {app("a1"), Value(false), widget("S", "small"), app("a2")}, true},
      {"a folder", {app("a1"), folder({app("f1")})}, false},
      {"a medium widget", {widget("S", "medium")}, false},
      {"a large widget", {widget("L", "large")}, false},
      {"a custom record with a listType key", {keyedStack}, false},
      {"a small widget outside the keys", {widget("T", "small")}, false},
      {"an app without a valid identity", {Value(Dictionary{{"displayIdentifier", Value::integer(7)}})}, false},
      {"the integer 0 is not padding", {Value::integer(0)}, false},
      {"a bare identity string", {Value("a1")}, false},
      {"the first other record decides before a later bad bundle",
       {folder({}), appWith("bundleIdentifier", Value(""))},
       false},
  };
  for (const Case& c : cases) {
    // The Dock holds a folder in every case, so a check that read the Dock as page 0 would call
    // even the empty page not ordinary.
    const Value home = state({{folder({})}, c.page});
    EXPECT_EQ(detail::host_page_is_ordinary(home, 0, keys), c.ordinary) << c.what;
  }
}

TEST(HostPageIsOrdinary, LooksOnlyAtTheNamedHomePage) {
  const NameSet keys{"S"};
  // The Dock holds a folder and page 1 a medium widget; page 0 is ordinary.
  const Value home = state({{folder({})}, {app("a1"), widget("S", "small")}, {widget("M", "medium")}});
  EXPECT_TRUE(detail::host_page_is_ordinary(home, 0, keys));
  EXPECT_FALSE(detail::host_page_is_ordinary(home, 1, keys));
  // There are two home pages, so 2 is one past the end. -1 must throw as well and not slip back to
  // the Dock, which sits just before page 0 in the state.
  EXPECT_THROW((void)detail::host_page_is_ordinary(home, 2, keys), std::out_of_range);
  EXPECT_THROW((void)detail::host_page_is_ordinary(home, -1, keys), std::out_of_range);

  // Here the bad record comes first on the page, so it is reached and throws, unlike the case
  // where a folder stands before it.
  const Value badBundle = state({{}, {appWith("bundleIdentifier", Value::integer(1))}});
  EXPECT_EQ(errorOf([&] { (void)detail::host_page_is_ordinary(badBundle, 0, keys); }), BAD_BUNDLE);
}

}  // namespace
}  // namespace tessaloom::gridcommit
