/*
 * Tests how widget records are read from a state: their footprint, their identity and the page
 * they sit on. Two listing functions are compared: custom_widget_records takes in custom widgets
 * of unknown size too and keeps the order per page, while structural_widget_records passes over
 * records without a known footprint before it looks at the identity. Both skip the Dock and number
 * the Home pages from 0. Their entries point at records inside the state passed in, so that state
 * must outlive the listing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using detail::Footprint;
using plist::Array;
using plist::Dictionary;
using plist::Value;

// The identity is a Value so that a case can supply an integer; widget() below wraps the usual
// string.
Value widgetOf(const Value& id, const Value& size = Value("small")) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", id}, {"gridSize", size}});
}
Value widget(const std::string& id, const Value& size = Value("small")) { return widgetOf(Value(id), size); }

Value explicitSize(Value rows, Value columns) {
  return Value(Dictionary{{"rows", std::move(rows)}, {"columns", std::move(columns)}});
}

// The record is taken by value, so the caller's stays unchanged. It must be a dictionary, because
// the result of asDictionary() is used without a check.
Value withKey(Value record, const char* key, Value value) {
  record.asDictionary()->set(key, std::move(value));
  return record;
}

const std::string unresolved = detail::UNRESOLVED_WIDGET_MESSAGE;

std::vector<std::string> identities(const detail::WidgetListing& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing.entries) out.push_back(entry.identity);
  return out;
}

TEST(WidgetFootprint, KnownSizesOnly) {
  const Value two = Value::integer(2);
  const Value four = Value::integer(4);
  struct Case {
    Value record;
    std::optional<Footprint> footprint;
    const char* what;
  };
  // A footprint is written columns first: rows 2 with columns 4 gives {4, 2}, the same as
  // "medium". The orientation counts, so rows 4 with columns 2 has no footprint. An explicit size
  // needs exactly the two keys with integer values; true and 2.0 do not count as integers.
  const Case cases[] = {
      {widget("w", Value("small")), Footprint{2, 2}, "small"},
      {widget("w", Value("medium")), Footprint{4, 2}, "medium"},
      {widget("w", Value("large")), Footprint{4, 4}, "large"},
      {widget("w", explicitSize(two, two)), Footprint{2, 2}, "rows 2, columns 2"},
      {widget("w", explicitSize(two, four)), Footprint{4, 2}, "rows 2, columns 4"},
      {widget("w", explicitSize(four, four)), Footprint{4, 4}, "rows 4, columns 4"},
      {widget("w", explicitSize(four, two)), std::nullopt, "rows 4, columns 2"},
      {widget("w", explicitSize(Value::integer(1), Value::integer(1))), std::nullopt, "rows 1, columns 1"},
      {widget("w", Value("Small")), std::nullopt, "other letter case"},
      {widget("w", Value("extraLarge")), std::nullopt, "another name"},
      {widget("w", explicitSize(Value(true), two)), std::nullopt, "a boolean for rows"},
      {widget("w", explicitSize(two, Value::real(2.0))), std::nullopt, "a real for columns"},
      {widget("w", Value(Dictionary{{"rows", two}})), std::nullopt, "columns missing"},
      {widget("w", withKey(explicitSize(two, two), "depth", two)), std::nullopt, "a third key"},
      {widget("w", Value::integer(2)), std::nullopt, "an integer size"},
      {Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}}), std::nullopt, "no size"},
      {withKey(widget("w"), "listType", Value("folder")), std::nullopt, "a custom record with a list type"},
      {Value(Dictionary{{"iconType", Value("app")}, {"gridSize", Value("small")}}), std::nullopt, "an app"},
      {Value(Dictionary{{"gridSize", Value("small")}}), std::nullopt, "no icon type"},
      {Value("com.a"), std::nullopt, "a bare app identifier"},
      {Value(false), std::nullopt, "false padding"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::known_widget_footprint(c.record), c.footprint) << c.what;
    // An empty optional never equals a footprint, so records of unknown size are expected to be
    // unsupported, as are medium and large ones.
    EXPECT_EQ(detail::is_supported_small_widget(c.record), (c.footprint == Footprint{2, 2})) << c.what;
  }
}

TEST(CustomWidgetRecords, ListsEveryWidgetOfTheHomePages) {
  const Value home = state({
      Array{widgetOf(Value::integer(1))},  // the Dock is never read
      Array{widget("w.small"), Value("com.a"), widget("w.odd", Value("huge")), Value(false)},
      Array{Value(Dictionary{{"displayIdentifier", Value("com.b")}})},
      Array{widget("w.large", Value("large"))},
  });
  const detail::CustomWidgetRecords records = detail::custom_widget_records(home);
  // The widget w.odd is listed although its size "huge" has no footprint. Entries follow page
  // order and then the order within the page.
  EXPECT_EQ(identities(records.listing), (std::vector<std::string>{"w.small", "w.odd", "w.large"}));
  // A page without widgets keeps an empty list, so the index into orders is the page number:
  // w.large is on page 2 and found at index 2.
  EXPECT_EQ(records.orders, (std::vector<std::vector<std::string>>{{"w.small", "w.odd"}, {}, {"w.large"}}));
  const Array& pages = *home.asArray();
  const auto* odd = records.listing.find("w.odd");
  ASSERT_NE(odd, nullptr);
  // Home page 0 is list 1 of the state because of the Dock, and w.odd is its third item. Comparing
  // addresses shows that the entry refers to the record itself and not to a copy.
  EXPECT_EQ(odd->record, &(*pages[1].asArray())[2]) << "the state's own record";
  EXPECT_EQ(odd->page, 0);
  ASSERT_NE(records.listing.find("w.large"), nullptr);
  EXPECT_EQ(records.listing.find("w.large")->page, 2);
  EXPECT_EQ(records.listing.find("com.a"), nullptr);
  EXPECT_EQ(records.listing.find("W.SMALL"), nullptr);

  // A state without lists and one with just a Dock both have no Home pages, so orders is empty
  // rather than holding an empty list.
  for (const Value& empty : {Value(Array{}), state({Array{widget("dock")}})}) {
    const detail::CustomWidgetRecords none = detail::custom_widget_records(empty);
    EXPECT_TRUE(none.listing.entries.empty());
    EXPECT_TRUE(none.orders.empty());
  }
}

TEST(CustomWidgetRecords, RefusesAnUntrustedIdentityOrType) {
  // Fixes the wording once; the comparisons below use the constant and would not notice a changed
  // text.
  EXPECT_EQ(unresolved, "A custom widget identity or type is unresolved or ambiguous.");
  const std::string twoByte = "\xc3\xa9";  // one character, two bytes
  // One byte plus 127 two-byte characters makes 255 bytes in 128 characters, and one more "x"
  // makes 256. The limit of 255 thus counts bytes: at256 has just 129 characters and is refused.
  std::string at255 = "x";
  for (int i = 0; i < 127; ++i) at255 += twoByte;
  const std::string at256 = at255 + "x";
  ASSERT_EQ(at255.size(), 255u);
  std::string twoByte128;
  for (int i = 0; i < 128; ++i) twoByte128 += twoByte;
  struct Case {
    std::vector<Array> pages;
    bool accepted;
    const char* what;
  };
  // Identities must be unique across all Home pages, not just within one, and the comparison is by
  // exact letter case, so "w" and "W" can coexist. The surrogate row encodes U+D800, which
  // well-formed UTF-8 excludes.
  const Case cases[] = {
      {{Array{widget(std::string(255, 'w'))}}, true, "255 bytes"},
      {{Array{widget(std::string(256, 'w'))}}, false, "256 bytes"},
      {{Array{widget(twoByte128)}}, false, "128 two-byte characters"},
      {{Array{widget(std::string("\xed\xa0\x80"))}}, false, "an encoded surrogate"},
      {{Array{widget(std::string("\xff"))}}, false, "bytes that are not UTF-8"},
      {{Array{widget(""), Value(false)}}, false, "an empty identity, whatever its size"},
      {{Array{widgetOf(Value::integer(7))}}, false, "an integer identity"},
      {{Array{Value(Dictionary{{"iconType", Value("custom")}})}}, false, "no identity"},
      {{Array{withKey(widget("w"), "listType", Value("stack"))}}, false, "a list type"},
      {{Array{widget("w", Value("small")), widget("w", Value("large"))}}, false, "a repeat on one page"},
      {{Array{widget("w")}, Array{}, Array{widget("w")}}, false, "a repeat on another page"},
      {{Array{widget("w")}, Array{widget("W")}}, true, "identities differ in letter case"},
  };
  for (const Case& c : cases) {
    // An empty Dock goes in front; without it the first page of a case would be taken for the Dock
    // and skipped.
    std::vector<Array> lists{Array{}};
    lists.insert(lists.end(), c.pages.begin(), c.pages.end());
    const Value home = state(lists);
    EXPECT_EQ(errorOf([&] { (void)detail::custom_widget_records(home); }), c.accepted ? "(accepted)" : unresolved)
        << c.what;
  }
  EXPECT_EQ(errorOf([&] {
              (void)detail::custom_widget_records(state({Array{}, Array{widget(at255)}}));
            }),
            "(accepted)");
  EXPECT_EQ(errorOf([&] { (void)detail::custom_widget_records(state({Array{}, Array{widget(at256)}})); }), unresolved);
}

TEST(StructuralWidgetRecords, ListsSizedWidgetsAndNamesTheState) {
  // Four records here have an identity that would be refused, and none causes an error: one is in
  // the Dock, two have an unknown size and one has a list type. The footprint is therefore tested
  // before the identity, whereas custom_widget_records refuses an empty identity whatever the
  // size.
  const Value home = state({
      Array{widget("")},
      Array{widget("", Value("huge")), withKey(widget(""), "listType", Value("folder")), widget("w.small")},
      Array{widget("w.medium", Value("medium")), widgetOf(Value::integer(1), Value("tiny"))},
  });
  const detail::WidgetListing listing = detail::structural_widget_records(home, "baseline");
  EXPECT_EQ(identities(listing), (std::vector<std::string>{"w.small", "w.medium"}));
  EXPECT_EQ(listing.find("w.medium")->page, 1);
  EXPECT_EQ(listing.find("w.small")->record, &(*home.asArray())[1].asArray()->back());

  struct Case {
    Array page;
    std::string message;
    const char* what;
  };
  // The row "empty, first" contains an empty identity and also a repeat. The invalid sentence wins
  // because records are checked in page order and the scan stops at the first refusal.
  const Case cases[] = {
      {Array{widget(std::string(255, 'w'))}, "(accepted)", "255 bytes"},
      {Array{widget(std::string(256, 'w'))}, "A requested widget identity is invalid.", "256 bytes"},
      {Array{widget(std::string("\xed\xa0\x80"))}, "A requested widget identity is invalid.", "not encodable"},
      {Array{widget(""), widget("w"), widget("w")}, "A requested widget identity is invalid.", "empty, first"},
      {Array{widgetOf(Value::integer(1))}, "A requested widget identity is invalid.", "an integer"},
      {Array{widget("w"), widget("w", Value("large"))}, "A requested widget identity is ambiguous.", "a repeat"},
  };
  for (const Case& c : cases) {
    const Value requested = state({Array{}, c.page});
    // The second argument names the state in the message: "requested" gives "A requested widget
    // identity is invalid."
    EXPECT_EQ(errorOf([&] { (void)detail::structural_widget_records(requested, "requested"); }), c.message) << c.what;
  }
}

TEST(WidgetListing, FindsEntriesSetByHand) {
  const Value record = widget("w");
  detail::WidgetListing listing;
  // Entries pushed directly, without add(), must still be found, so find() cannot depend on an
  // index that add() alone maintains. All entries share one record, which shows that the identity
  // string is the key.
  listing.entries.push_back({"a", &record, 0});
  listing.entries.push_back({"b", &record, 3});
  ASSERT_NE(listing.find("b"), nullptr);
  EXPECT_EQ(listing.find("b")->page, 3);
  EXPECT_EQ(listing.find("c"), nullptr);
  // Adding "a" again returns false and leaves the first entry alone: its page stays 0 although 1
  // was offered, as the last line checks.
  EXPECT_FALSE(listing.add({"a", &record, 1}));
  EXPECT_TRUE(listing.add({"c", &record, 2}));
  EXPECT_EQ(listing.find("c")->page, 2);
  EXPECT_EQ(listing.find("a")->page, 0);
}

}  // namespace
}  // namespace tessaloom::gridcommit
