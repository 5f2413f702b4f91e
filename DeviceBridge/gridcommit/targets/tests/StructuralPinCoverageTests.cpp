/*
 * Runs detail::validate_structural_modern_pin_coverage over hand-built Home states and setter
 * dictionaries. The expected state decides which identities need a pin on a page, while the
 * dictionary supplies the page identifiers and, keyed by them, the pins. The outcome helper turns
 * acceptance, a bridge error or a failed lookup into a string, so one table can compare all three.
 * The second test uses malformed icon records to show that errors raised while reading them reach
 * the caller with their own text.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/structural_pin_coverage.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// These strings serve both as entries of listUniqueIdentifiers and as keys of listMetadata; equal
// text is what ties a page's pins to its position.
constexpr const char* PAGE_0 = "9d0e7a44-51b2-4c3e-8f10-000000000000";
constexpr const char* PAGE_1 = "9d0e7a44-51b2-4c3e-8f10-000000000001";
constexpr const char* PAGE_2 = "9d0e7a44-51b2-4c3e-8f10-000000000002";

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

Value widget(const char* id, const char* size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
}

// Page 0: the app a1, a folder holding c1, the small widget S, the medium widget M, padding
// and an opaque string; page 1: the app b1 and the small widget T; page 2: empty. The Dock
// holds d1.
Value expectedState() {
  const Value folder(Dictionary{{"listType", Value("folder")},
                                {"displayName", Value("F")},
                                {"iconLists", Value(Array{Value(Array{app("c1")})})}});
  // The Dock comes first, so Home page n is list n + 1: these four lists need three page
  // identifiers.
  return Value(Array{
      Value(Array{app("d1")}),
      Value(Array{app("a1"), folder, widget("S", "small"), widget("M", "medium"), Value(false), Value("opaque")}),
      Value(Array{app("b1"), widget("T", "small")}),
      Value(Array{}),
  });
}

// A page's metadata pinning `identities`; the cells are not read, so they are all strings.
Value pins(std::initializer_list<const char*> identities) {
  Dictionary fixed;
  for (const char* identity : identities) fixed.set(identity, Value("not read"));
  return Value(Dictionary{{"fixedLocations", Value(std::move(fixed))}});
}

// The default names all three Home pages in order. A case passes a shorter list to leave the last
// page without an identifier.
Value modern(Dictionary metadata, Array page_ids = {Value(PAGE_0), Value(PAGE_1), Value(PAGE_2)}) {
  return Value(
      Dictionary{{"listUniqueIdentifiers", Value(std::move(page_ids))}, {"listMetadata", Value(std::move(metadata))}});
}

constexpr const char* ACCEPTED = "accepted";
constexpr const char* LOOKUP = "lookup failure";
constexpr const char* UNCOVERED = "Every structural target app and small widget must have one explicit pin.";

// A bridge error yields its own sentence, whereas std::out_of_range yields LOOKUP because its text
// depends on the library. Another exception type is not caught here and ends the test.
std::string outcome(const Value& modern_payload, const Value& expected = expectedState()) {
  try {
    detail::validate_structural_modern_pin_coverage(expected, modern_payload);
    return ACCEPTED;
  } catch (const ApplyBridgeError& error) {
    return error.what();
  } catch (const std::out_of_range&) {
    return LOOKUP;
  }
}

TEST(StructuralModernPinCoverage, PinsExactlyTheAppsAndSmallWidgetsOfEachPage) {
  const Value covered_0 = pins({"a1", "S"});
  // T is named before b1, the reverse of the page, since coverage must not depend on the order of
  // the pins.
  const Value covered_1 = pins({"T", "b1"});
  struct Case {
    const char* what;
    Value modern;
    const char* result;
  };
  // The accepted sets are {a1, S} for page 0, {b1, T} for page 1 and nothing for page 2. That is
  // why missing metadata passes on page 2 but gives UNCOVERED on page 0. In the row with two
  // faults, page 0 lacks S and page 1 lacks fixedLocations; UNCOVERED rather than LOOKUP shows
  // that pages are judged in order.
  const Case cases[] = {
      {"every page covered, the empty page without metadata", modern({{PAGE_0, covered_0}, {PAGE_1, covered_1}}),
       ACCEPTED},
      {"the empty page with an empty pin map", modern({{PAGE_0, covered_0}, {PAGE_1, covered_1}, {PAGE_2, pins({})}}),
       ACCEPTED},
      {"a folder child pinned", modern({{PAGE_0, pins({"a1", "S", "c1"})}, {PAGE_1, covered_1}}), UNCOVERED},
      {"a medium widget pinned", modern({{PAGE_0, pins({"a1", "S", "M"})}, {PAGE_1, covered_1}}), UNCOVERED},
      {"the Dock app pinned", modern({{PAGE_0, pins({"a1", "S", "d1"})}, {PAGE_1, covered_1}}), UNCOVERED},
      {"an app without a pin", modern({{PAGE_0, pins({"S"})}, {PAGE_1, covered_1}}), UNCOVERED},
      {"a small widget without a pin", modern({{PAGE_0, pins({"a1"})}, {PAGE_1, covered_1}}), UNCOVERED},
      {"page 0 without metadata", modern({{PAGE_1, covered_1}}), UNCOVERED},
      {"a widget of page 1 pinned on page 0", modern({{PAGE_0, pins({"a1", "S", "T"})}, {PAGE_1, pins({"b1"})}}),
       UNCOVERED},
      {"an app pinned on two pages", modern({{PAGE_0, covered_0}, {PAGE_1, pins({"b1", "T", "a1"})}}), UNCOVERED},
      {"an extra pin on the empty page", modern({{PAGE_0, covered_0}, {PAGE_1, covered_1}, {PAGE_2, pins({"x"})}}),
       UNCOVERED},
      {"the first failing page decides before a later malformed one",
       modern({{PAGE_0, pins({"a1"})}, {PAGE_1, Value(Dictionary{})}}), UNCOVERED},
      {"metadata without fixedLocations", modern({{PAGE_0, covered_0}, {PAGE_1, Value(Dictionary{})}}), LOOKUP},
      {"fewer identifiers than pages",
       modern({{PAGE_0, covered_0}, {PAGE_1, covered_1}}, {Value(PAGE_0), Value(PAGE_1)}), LOOKUP},
      {"no listMetadata", Value(Dictionary{{"listUniqueIdentifiers", Value(Array{})}}), LOOKUP},
      {"no listUniqueIdentifiers", Value(Dictionary{{"listMetadata", Value(Dictionary{})}}), LOOKUP},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.modern), c.result) << c.what;
}

TEST(StructuralModernPinCoverage, RefusalsOfTheRecordReadersPassUnchanged) {
  // The record is custom but also carries a listType. One identifier for the one Home page keeps a
  // failed page lookup from hiding the record's own error.
  const Value ambiguous_widget(Array{
      Value(Array{}),
      Value(Array{Value(
          Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("W")}, {"listType", Value("stack")}})}),
  });
  EXPECT_EQ(outcome(modern({}, {Value(PAGE_0)}), ambiguous_widget),
            "A custom widget identity or type is unresolved or ambiguous.");

  // The display identifier is a valid string, so the integer bundleIdentifier is what causes the
  // refusal.
  const Value bad_bundle(Array{
      Value(Array{}),
      Value(Array{Value(Dictionary{{"displayIdentifier", Value("a1")}, {"bundleIdentifier", Value::integer(1)}})}),
  });
  EXPECT_EQ(outcome(modern({}, {Value(PAGE_0)}), bad_bundle), "A direct app record has an invalid bundle identifier.");
}

}  // namespace
}  // namespace tessaloom::gridcommit
