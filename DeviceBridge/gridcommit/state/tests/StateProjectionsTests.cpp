/*
 * Pins the comparison that treats two states as equal once tolerated differences are projected
 * away. Icon dates on plain legacy app records are tolerated when the caller's flag allows it;
 * non-empty selections of custom widgets are tolerated with or without the flag. The helpers build
 * single records, and `stateWith` places one into a whole state, so a table row spells out just
 * the element that differs. The later tests call the projections directly and check the separate
 * search for the date key.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "DeviceBridge/gridcommit/state/state_projections.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Four non-empty text entries form the record whose date may be ignored. The rows below show that
// a fifth text key, an empty display name or an integer version each makes the date count again.
Value legacyApp(const std::string& id) {
  return Value(Dictionary{{"displayIdentifier", Value(id)},
                          {"displayName", Value("Name " + id)},
                          {"bundleIdentifier", Value(id)},
                          {"bundleVersion", Value("1.0")}});
}

// Works on a copy, so the given record stays as it was and calls can be nested to set several
// keys. The record must be a dictionary, because the pointer is dereferenced unchecked.
Value with(const Value& record, const std::string& key, const Value& value) {
  Dictionary copy = *record.asDictionary();
  copy.set(key, value);
  return Value(copy);
}

// A folder whose pages are the given values (arrays, or other values for malformed pages).
Value folder(std::initializer_list<Value> pages) {
  return Value(
      Dictionary{{"listType", Value("folder")}, {"displayName", Value("F")}, {"iconLists", Value(Array(pages))}});
}

// The selection is a Value and not text, so that a row can put an integer there.
Value widget(const char* type, const Value& selection) {
  return Value(Dictionary{
      {"iconType", Value(type)}, {"elementIdentifier", Value("w")}, {"userSelectedElementIdentifier", selection}});
}

// A state of a Dock and one Home page holding `element` after a plain app.
Value stateWith(const Value& element) {
  // The plain app in front puts the element at index 1 of page 1, which the projection test
  // further down relies on when it reads the element back.
  return Value(Array{Value(Array{legacyApp("dock.app")}), Value(Array{legacyApp("com.plain"), element})});
}

TEST(ApplyStateEqual, IgnoresRemovableLegacyIconDatesOnlyWhenAllowed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Value app = legacyApp("com.a");
  struct Case {
    Value left, right;
    bool equalWhenAllowed;
    const char* what;
  };
  // A finite number of any kind counts as a date, including 1 << 63, which is one more than a
  // signed 64-bit integer can hold. Text, booleans, NaN and infinities do not, so they stay in the
  // record and make it differ. Folders are searched at any depth shown here, but one page that is
  // not an array leaves the dates in that folder's other pages in place, and a date on the folder
  // itself still counts.
  const Case cases[] = {
      {with(app, "iconModDate", Value::date(1000.5)), app, true, "a date on one side"},
      {with(app, "iconModDate", Value::date(1)), with(app, "iconModDate", Value::date(2)), true, "two dates"},
      {with(app, "iconModDate", Value::integer(5)), app, true, "an integer date"},
      {with(app, "iconModDate", Value::unsignedInteger(1ULL << 63)), app, true, "a large unsigned integer date"},
      {with(app, "iconModDate", Value::real(5.5)), app, true, "a finite real date"},
      {folder({Array{with(app, "iconModDate", Value::date(1))}}), folder({Array{app}}), true, "a folder child's date"},
      {folder({Array{}, Array{folder({Array{with(app, "iconModDate", Value::date(1))}})}}),
       folder({Array{}, Array{folder({Array{app}})}}), true, "a date two folders deep"},
      {with(app, "iconModDate", Value("2020")), app, false, "a string date"},
      {with(app, "iconModDate", Value(true)), app, false, "a boolean date"},
      {with(app, "iconModDate", Value::real(nan)), app, false, "a NaN date"},
      {with(app, "iconModDate", Value::real(-inf)), app, false, "an infinite date"},
      {with(with(app, "iconModDate", Value::date(1)), "extra", Value("x")), with(app, "extra", Value("x")), false,
       "an app with a fifth text key"},
      {with(with(app, "displayName", Value("")), "iconModDate", Value::date(1)), with(app, "displayName", Value("")),
       false, "an empty display name"},
      {with(with(app, "bundleVersion", Value::integer(1)), "iconModDate", Value::date(1)),
       with(app, "bundleVersion", Value::integer(1)), false, "an integer bundle version"},
      {folder({Array{with(app, "iconModDate", Value::date(1))}, Value("not a page")}),
       folder({Array{app}, Value("not a page")}), false, "a folder with a page that is not an array"},
      {Value(Dictionary{{"listType", Value("folder")},
                        {"iconLists", Value(Array{Value(Array{with(app, "iconModDate", Value::date(1))})})},
                        {"iconModDate", Value::date(3)}}),
       Value(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Array{Value(Array{app})})}}), false,
       "a folder's own date"},
  };
  for (const Case& c : cases) {
    const Value left = stateWith(c.left);
    const Value right = stateWith(c.right);
    // With the flag left out the comparison must act as with false: the date then counts, so each
    // row differs, even those that are equal when allowed.
    EXPECT_FALSE(detail::apply_state_equal(left, right)) << c.what;
    EXPECT_FALSE(detail::apply_state_equal(left, right, false)) << c.what;
    EXPECT_EQ(detail::apply_state_equal(left, right, true), c.equalWhenAllowed) << c.what;
    // Many rows have the date on the left side only. Swapping the sides shows that both are
    // projected, not just the first.
    EXPECT_EQ(detail::apply_state_equal(right, left, true), c.equalWhenAllowed) << c.what << " (swapped)";
  }
}

TEST(ApplyStateEqual, IgnoresNonEmptyCustomWidgetSelectionsAlways) {
  // The record `widget` builds, less its selection key. It equals a custom widget once a non-empty
  // selection has been removed from that widget.
  const Value noSelection(Dictionary{{"iconType", Value("custom")}, {"elementIdentifier", Value("w")}});
  struct Case {
    Value left, right;
    bool equal;
    const char* what;
  };
  // Equality comes from removing the key on both sides, so "a" against "b" and "a" against no key
  // both match. An empty or non-string selection is kept and therefore differs from a missing key.
  // As with dates, a folder with a malformed page is left as it is, so selections inside it still
  // count.
  const Case cases[] = {
      {widget("custom", Value("a")), widget("custom", Value("b")), true, "two selections"},
      {widget("custom", Value("a")), noSelection, true, "a selection on one side"},
      {folder({Array{widget("custom", Value("a"))}}), folder({Array{widget("custom", Value("b"))}}), true,
       "selections inside a folder"},
      {widget("custom", Value("")), noSelection, false, "an empty selection"},
      {widget("custom", Value::integer(1)), noSelection, false, "a selection that is not a string"},
      {widget("app", Value("a")), widget("app", Value("b")), false, "a selection on another icon type"},
      {folder({Array{widget("custom", Value("a"))}, Value::integer(0)}),
       folder({Array{widget("custom", Value("b"))}, Value::integer(0)}), false,
       "selections inside a folder with a page that is not an array"},
      {widget("custom", Value("a")), widget("custom", Value("a")), true, "the same selection"},
  };
  for (const Case& c : cases) {
    // The flag governs dates alone, so both settings must give the same answer.
    for (bool allow : {false, true}) {
      EXPECT_EQ(detail::apply_state_equal(stateWith(c.left), stateWith(c.right), allow), c.equal)
          << c.what << " allow=" << allow;
    }
  }
}

TEST(ApplyStateEqual, StillComparesOrderAndEverythingElse) {
  const Value a = legacyApp("com.a");
  const Value b = legacyApp("com.b");
  const Value ab(Array{Value(Array{}), Value(Array{a, b})});
  const Value ba(Array{Value(Array{}), Value(Array{b, a})});
  // Holds the same apps in the same sequence as `ab`, but over two pages. A comparison that
  // flattened the pages would miss the difference.
  const Value split(Array{Value(Array{}), Value(Array{a}), Value(Array{b})});
  for (bool allow : {false, true}) {
    EXPECT_TRUE(detail::apply_state_equal(ab, ab, allow));
    EXPECT_FALSE(detail::apply_state_equal(ab, ba, allow));
    EXPECT_FALSE(detail::apply_state_equal(ab, split, allow));
  }
}

TEST(ApplyStateEqual, LeavesItsInputsUnchanged) {
  const Value left = stateWith(
      folder({Array{with(legacyApp("com.a"), "iconModDate", Value::date(1)), widget("custom", Value("sel"))}}));
  const Value right = stateWith(folder({Array{legacyApp("com.a"), widget("custom", Value("other"))}}));
  const Value leftBefore = left;
  const Value rightBefore = right;
  // The folder differs by a date and by a selection, so a true result shows that both projections
  // ran. Without that, the unchanged inputs below would prove little.
  EXPECT_TRUE(detail::apply_state_equal(left, right, true));
  EXPECT_EQ(left, leftBefore);
  EXPECT_EQ(right, rightBefore);
}

TEST(Projections, ReturnNewValuesOrTheStateAsGiven) {
  const Value dictionary(Dictionary{{"a", Value::integer(1)}});
  const Value mixed(Array{Value(Array{}), Value::integer(1)});
  // A value that is not an array of arrays comes back as given, with no error: here a dictionary,
  // then an array whose second element is an integer.
  EXPECT_EQ(detail::without_widget_selections(dictionary), dictionary);
  EXPECT_EQ(detail::without_widget_selections(mixed), mixed);

  const Value state = stateWith(widget("custom", Value("sel")));
  // Has to be a named value, because the reference taken next points into it. Index 1 is the page,
  // and index 1 within it is the widget after the plain app.
  const Value projected = detail::without_widget_selections(state);
  const Dictionary& projectedWidget = *projected.asArray()->at(1).asArray()->at(1).asDictionary();
  EXPECT_FALSE(projectedWidget.contains("userSelectedElementIdentifier"));
  // Removing the selection must leave the other entries in order, so the icon type is still first.
  EXPECT_EQ(projectedWidget.entries().front().first, "iconType");

  const Value dated = stateWith(with(legacyApp("com.a"), "iconModDate", Value::date(1)));
  const Value undated = detail::legacy_app_icon_date_projection(dated);
  EXPECT_EQ(undated, stateWith(legacyApp("com.a")));
  // Keys keep their order when the date is removed.
  EXPECT_EQ(*undated.asArray()->at(1).asArray()->at(1).asDictionary(), *legacyApp("com.a").asDictionary());
}

TEST(ContainsIconModDate, FindsTheKeyAtAnyDepth) {
  struct Case {
    Value value;
    bool contains;
    const char* what;
  };
  // The search looks at keys alone. Unlike the projection it accepts any kind of value under the
  // key, even an empty string or false, and any surrounding record. The same text as a value, or a
  // date under another key, does not count.
  const Case cases[] = {
      {Value(Dictionary{{"iconModDate", Value("")}}), true, "an empty string value"},
      {Value(Dictionary{{"iconModDate", Value(false)}}), true, "a non-date value"},
      {Value(Array{Value(Array{Value(Dictionary{{"x", Value(Dictionary{{"iconModDate", Value::date(0)}})}})})}), true,
       "deep inside arrays and dictionaries"},
      {stateWith(folder({Array{with(legacyApp("com.a"), "iconModDate", Value::date(1))}})), true, "a folder child"},
      {Value("iconModDate"), false, "a string that reads the key"},
      {Value(Dictionary{{"key", Value("iconModDate")}}), false, "the key's name as a value"},
      {Value(Dictionary{{"modified", Value::date(1)}}), false, "a date under another key"},
      {stateWith(legacyApp("com.a")), false, "a state without dates"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::contains_icon_mod_date(c.value), c.contains) << c.what;
}

}  // namespace
}  // namespace tessaloom::gridcommit
