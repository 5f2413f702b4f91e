/*
 * Checks how app identifiers are read from lists and records, and which layout changes count as
 * moving apps only. Small builders make app, folder and widget records, and `state` joins a Dock
 * array and the page arrays into one layout, the Dock first. Most tests walk a table of cases and
 * compare the text from `errorOf`, which is the refusal's message or "(accepted)", so both the
 * outcome and the exact wording are pinned.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The same text serves as display and bundle identifier, so `id` must be valid as both. A
// different `name` gives another record with the same identity, which the retained-record case
// relies on.
Value app(const std::string& id, const char* name = "App") {
  return Value(
      Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}, {"displayName", Value(name)}});
}

// The "listType" entry keeps this record from being a direct app, so the projection treats it as
// opaque.
Value folder(const char* name) {
  return Value(Dictionary{{"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{})}});
}

// An icon type of "custom" and no display identifier: the record is opaque to the projection, and
// `id` only tells one widget from another.
Value widget(const char* id) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"elementIdentifier", Value(id)}});
}

TEST(UniqueUnavailableIds, AcceptsDistinctValidIdentifiersOnly) {
  // The identifiers go in as b, a and are expected as a, b, so the order of the list must not
  // matter to the result.
  const Value list(Array{Value("com.b.app"), Value("com.a.app")});
  EXPECT_EQ(detail::unique_unavailable_ids(&list), (detail::UnavailableSet{"com.a.app", "com.b.app"}));
  // An empty list is valid and gives an empty set, unlike the missing list below, which is
  // refused.
  const Value empty(Array{});
  EXPECT_TRUE(detail::unique_unavailable_ids(&empty).empty());

  const std::string malformed = detail::UNAVAILABLE_LIST_MALFORMED_MESSAGE;
  // The literal pins the wording; the later checks use the constant and would not notice a changed
  // text by themselves.
  EXPECT_EQ(malformed, "The unavailable-app list is malformed.");
  EXPECT_EQ(errorOf([] { (void)detail::unique_unavailable_ids(nullptr); }), malformed) << "a missing list";
  // In order: a duplicate, an identifier without a dot, an element that is not a string, and two
  // values that are not arrays. The last is a valid identifier by itself, but it is not wrapped in
  // a list.
  const Value faulty[] = {
      Value(Array{Value("com.a.app"), Value("com.a.app")}),
      Value(Array{Value("noDot")}),
      Value(Array{Value::integer(1)}),
      Value(Dictionary{}),
      Value("com.a.app"),
  };
  for (const Value& value : faulty) {
    EXPECT_EQ(errorOf([&] { (void)detail::unique_unavailable_ids(&value); }), malformed);
  }
}

TEST(DirectAppIdentifier, NamesDirectAppsByDisplayIdentifier) {
  // The longest accepted identifier; one more byte gives 256 and no identity. It has no dot, since
  // display identifiers need not follow the pattern asked of unavailable ids.
  const std::string at255(255, 'x');
  const auto record = [](std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); };
  struct Case {
    Value element;
    std::optional<std::string> identity;
    const char* what;
  };
  // A record that is no direct app yields nullopt rather than an error. The bytes ed a0 80 would
  // encode the surrogate U+D800, which is not valid UTF-8. The record with both identifiers empty
  // shows that the display identifier decides first: the bad bundle identifier is not reported,
  // because the record is no app.
  const Case cases[] = {
      {record({{"displayIdentifier", Value("com.a")}}), "com.a", "display identifier only"},
      {record({{"displayIdentifier", Value("any text")}, {"bundleIdentifier", Value("other")}}), "any text",
       "identity is the display identifier, no pattern"},
      {record({{"displayIdentifier", Value("com.a")}, {"iconType", Value("app")}}), "com.a", "icon type app"},
      {record({{"displayIdentifier", Value(at255)}}), at255, "255 bytes"},
      {record({{"displayIdentifier", Value(at255 + "x")}}), std::nullopt, "256 bytes"},
      {record({{"displayIdentifier", Value("")}}), std::nullopt, "empty display identifier"},
      {record({{"displayIdentifier", Value::integer(1)}}), std::nullopt, "integer display identifier"},
      {record({{"displayIdentifier", Value(std::string("\xed\xa0\x80"))}}), std::nullopt, "encoded surrogate"},
      {record({{"displayIdentifier", Value("com.a")}, {"listType", Value::integer(0)}}), std::nullopt, "any listType"},
      {record({{"displayIdentifier", Value("com.a")}, {"iconType", Value("custom")}}), std::nullopt, "custom"},
      {record({{"displayIdentifier", Value("com.a")}, {"iconType", Value(false)}}), std::nullopt, "boolean icon type"},
      {record({{"displayIdentifier", Value("")}, {"bundleIdentifier", Value("")}}), std::nullopt,
       "a bad bundle identifier on a record that is no app"},
      {Value(false), std::nullopt, "false padding"},
      {Value("com.a"), std::nullopt, "a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::direct_app_identifier(c.element), c.identity) << c.what;
}

TEST(DirectAppIdentifier, RefusesABadBundleIdentifierOnAnApp) {
  const std::string message = detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE;
  EXPECT_EQ(message, "A direct app record has an invalid bundle identifier.");
  // Empty, not a string, 256 bytes long, the overlong form c0 80 that UTF-8 forbids, and data in
  // place of a string. Data holding the byte of "a" is still refused, so the kind of the value
  // counts and not just its bytes.
  const Value bad[] = {Value(""), Value::integer(1), Value(std::string(256, 'b')), Value(std::string("\xc0\x80")),
                       Value(plist::Data{'a'})};
  for (const Value& bundle : bad) {
    // The display identifier is valid, so the record counts as an app and its bundle identifier
    // must be valid too; otherwise the result would be nullopt and nothing would be thrown.
    const Value element(Dictionary{{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", bundle}});
    EXPECT_EQ(errorOf([&] { (void)detail::direct_app_identifier(element); }), message);
  }
}

TEST(ValidateAppOnlyProjection, AllowsDirectAppsToMove) {
  const Value dock = Value(Array{app("dock.a")});
  // Four pages: a mixed one, one with a single app, one with only a widget, and an empty one that
  // can receive an app without any change of page count.
  const Value baseline = state({*dock.asArray(), Array{app("a"), folder("F"), app("b"), Value(false)}, Array{app("c")},
                                Array{widget("w")}, Array{}});
  struct Case {
    Value requested;
    const char* what;
  };
  // Each request leaves every page's opaque sequence and padding count alone. Page one goes from
  // a, F, b, false to F, a, b, false, for example: its opaque sequence is F and its padding count
  // 1 both times, so the positions of apps and padding relative to the folder are free.
  const Case cases[] = {
      {baseline, "the same state"},
      {state({*dock.asArray(), Array{app("b"), folder("F"), app("a"), Value(false)}, Array{app("c")},
              Array{widget("w")}, Array{}}),
       "two apps swapped on a page"},
      {state({*dock.asArray(), Array{app("a"), folder("F"), app("b"), Value(false)}, Array{}, Array{widget("w")},
              Array{app("c")}}),
       "an app moved from the second to the fourth page"},
      {state({*dock.asArray(), Array{folder("F"), app("a"), app("b"), Value(false)}, Array{app("c")},
              Array{widget("w")}, Array{}}),
       "an app moved past a folder"},
      {state({*dock.asArray(), Array{Value(false), app("a"), folder("F"), app("b")}, Array{app("c")},
              Array{widget("w")}, Array{}}),
       "a false padding moved within its page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { detail::validate_app_only_projection(baseline, c.requested); }), "(accepted)") << c.what;
  }
}

// The checks run in a fixed order: page topology, Dock, opaque records and padding, ambiguous
// placement, then membership and retained records. Some cases break two rules at once to show
// which is reported, so reordering the checks changes the message a caller sees.
TEST(ValidateAppOnlyProjection, RefusesWithTheFirstFailingCheck) {
  const Array dock{app("dock.a"), app("dock.b")};
  // Page one has two folders so that they can trade places, and page two has a widget so that
  // opaque records can also cross between pages.
  const Value baseline =
      state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false)}, Array{app("c"), widget("w")}});
  const std::string topology = detail::APP_ONLY_TOPOLOGY_MESSAGE;
  const std::string dockChanged = detail::APP_ONLY_DOCK_MESSAGE;
  const std::string opaque = detail::APP_ONLY_OPAQUE_MESSAGE;
  const std::string membership = detail::APP_ONLY_MEMBERSHIP_MESSAGE;
  const std::string retained = detail::APP_ONLY_RETAINED_RECORD_MESSAGE;
  const std::string badBundle = detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE;
  EXPECT_EQ(topology, "The returned-order projection changed page topology.");
  EXPECT_EQ(dockChanged, "A direct-page app placement request changed the Dock.");
  EXPECT_EQ(opaque, "A page's opaque record sequence or false-padding count changed.");
  EXPECT_EQ(membership, "The direct Home-page app membership changed.");
  EXPECT_EQ(retained, "A retained direct app record changed.");

  Value dated = app("a");
  // The extra date leaves the identity "a" unchanged, so the membership check passes and only the
  // comparison of whole records can refuse it.
  dated.asDictionary()->set("iconModDate", Value::date(1));
  Value emptyBundle = app("c");
  // The display identifier stays "c", so this is still a direct app and its empty bundle
  // identifier is an error.
  emptyBundle.asDictionary()->set("bundleIdentifier", Value(""));
  struct Case {
    // Each case brings its own baseline because some faults, such as an app placed twice, have to
    // be in the baseline itself.
    Value baseline, requested;
    std::string message;
    const char* what;
  };
  // Opaque records and padding are compared page by page, not in total. Moving the false padding
  // from page one to page two keeps the sum at 1, but the counts go from 1, 0 to 0, 1 and the
  // request is refused. The reordered Dock also comes with a lost padding, yet the Dock is
  // reported. In the last case both sides are equal and the bad bundle identifier is still
  // refused, so equality must not skip reading the records.
  const Case cases[] = {
      {baseline,
       state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false)}, Array{app("c"), widget("w")},
              Array{}}),
       topology, "one more Home page"},
      {state({dock}), baseline, topology, "a baseline without Home pages"},
      {Value(Array{Value(dock), Value(Array{}), Value::integer(1)}), baseline, topology, "a baseline of bad shape"},
      {baseline,
       state({Array{app("dock.b"), app("dock.a")}, Array{app("b"), folder("F"), folder("G"), app("a")},
              Array{app("c"), widget("w")}}),
       dockChanged, "a reordered Dock, before the pages"},
      {baseline,
       state({dock, Array{app("a"), folder("G"), folder("F"), app("b"), Value(false)}, Array{app("c"), widget("w")}}),
       opaque, "two folders swapped"},
      {baseline,
       state({dock, Array{app("a"), folder("G"), app("b"), Value(false)}, Array{app("c"), folder("F"), widget("w")}}),
       opaque, "a folder moved to another page"},
      {baseline,
       state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false), widget("w")}, Array{app("c")}}),
       opaque, "a widget moved to another page"},
      {baseline,
       state({dock, Array{app("a"), folder("F"), folder("G"), app("b")}, Array{app("c"), widget("w"), Value(false)}}),
       opaque, "a false padding moved to another page"},
      {baseline,
       state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false), Value(false)},
              Array{app("c"), widget("w")}}),
       opaque, "a false padding added"},
      {baseline, state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false)}, Array{widget("w")}}),
       membership, "an app removed"},
      {baseline,
       state({dock, Array{app("a"), folder("F"), folder("G"), app("b"), Value(false)},
              Array{app("c"), widget("w"), app("d")}}),
       membership, "an app added"},
      {baseline,
       state({dock, Array{app("a", "Renamed"), folder("F"), folder("G"), app("b"), Value(false)},
              Array{app("c"), widget("w")}}),
       retained, "a display name changed"},
      {baseline,
       state({dock, Array{dated, folder("F"), folder("G"), app("b"), Value(false)}, Array{app("c"), widget("w")}}),
       retained, "an icon date added"},
      {state({dock, Array{app("a")}, Array{}, Array{app("a")}}), state({dock, Array{app("a")}, Array{}, Array{}}),
       "The baseline has an ambiguous direct app placement.", "a baseline app on the first and third page"},
      {state({dock, Array{app("a")}, Array{folder("F")}, Array{app("a")}}),
       state({dock, Array{app("a")}, Array{}, Array{}}), opaque, "an opaque fault before the ambiguity"},
      {state({dock, Array{app("a")}, Array{}}), state({dock, Array{app("a")}, Array{app("a")}}),
       "The requested has an ambiguous direct app placement.", "a requested app placed twice"},
      {state({dock, Array{app("a"), emptyBundle}}), state({dock, Array{app("a"), emptyBundle}}), badBundle,
       "an app with an empty bundle identifier"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { detail::validate_app_only_projection(c.baseline, c.requested); }), c.message) << c.what;
  }
}

TEST(ValidateAppOnlyProjection, KeepsOpaqueRecordsInPlace) {
  // Records that are not direct apps are opaque: they may not trade places with each other.
  const Array dock{};
  // Three records that fail to be direct apps for different reasons: an empty display identifier,
  // a "listType" entry, and a custom icon type.
  const Value noIdentity(Dictionary{{"displayIdentifier", Value("")}});
  const Value listed(Dictionary{{"displayIdentifier", Value("x")}, {"listType", Value("x")}});
  const Value custom(Dictionary{{"displayIdentifier", Value("y")}, {"iconType", Value("custom")}});
  // A missing bundle identifier is allowed, unlike an invalid one, so this record is a direct app
  // and may move.
  const Value noBundle(Dictionary{{"displayIdentifier", Value("z")}});
  EXPECT_EQ(errorOf([&] {
              // `noBundle` goes from last to first while the other three keep their order, so the
              // opaque sequence is the same on both sides.
              detail::validate_app_only_projection(state({dock, Array{noIdentity, listed, custom, noBundle}}),
                                                   state({dock, Array{noBundle, noIdentity, listed, custom}}));
            }),
            "(accepted)");
  EXPECT_EQ(errorOf([&] {
              // The same three records are present, but the first two have traded places. The
              // sequence is compared in order, so having the same set of records is not enough.
              detail::validate_app_only_projection(state({dock, Array{noIdentity, listed, custom}}),
                                                   state({dock, Array{listed, noIdentity, custom}}));
            }),
            detail::APP_ONLY_OPAQUE_MESSAGE);
}

}  // namespace
}  // namespace tessaloom::gridcommit
