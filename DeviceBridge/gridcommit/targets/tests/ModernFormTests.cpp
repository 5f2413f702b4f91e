/*
 * Exercises the conversion of retained Home entries to their modern form, entry by entry through
 * detail::modernize_node and for a whole state through detail::modernize_expected_state. Inputs
 * come from small record helpers, and errorOf turns a call into either "(accepted)" or its refusal
 * sentence, which is then compared. Two tests probe the limits on the number and the depth of
 * entries. The last one fixes which refusal is reported when a state holds more than one bad
 * entry.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/targets/modern_form.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value record(std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); }

// With neither an icon type nor a list type, this is the form that converts to a bare string:
// {"displayIdentifier": "com.a"} becomes "com.a".
Value plainApp(const std::string& id) { return record({{"displayIdentifier", Value(id)}}); }

// Pages go in unchecked, so a case can put a dictionary where a page list belongs. The same helper
// builds expected results, since a folder keeps its keys and only its children change.
Value folder(Array pages) {
  return record({{"listType", Value("folder")}, {"displayName", Value("F")}, {"iconLists", Value(std::move(pages))}});
}

const std::string limits = detail::TREE_LIMITS_MESSAGE;
const std::string folderTree = detail::FOLDER_PAGE_TREE_MESSAGE;
const std::string leaf = detail::UNSUPPORTED_LEAF_MESSAGE;
const std::string unknownApp = detail::UNKNOWN_MODERN_APP_MESSAGE;
const std::string noApps = detail::NO_DIRECT_APPS_MESSAGE;

// The other tests compare against the constants and would follow a changed wording; here three of
// the sentences are tied to their literal text.
TEST(ModernizeNode, SentencesAreExact) {
  EXPECT_EQ(leaf, "A retained page leaf has no supported modern projection.");
  EXPECT_EQ(unknownApp, "A modern app record is not part of the retained Home state.");
  EXPECT_EQ(noApps, "The modern app placement request contains no direct apps.");
}

// Every kind of entry, in the order the kinds are told apart. Results are compared with
// key order included.
TEST(ModernizeNode, ConvertsEachKindOfEntry) {
  const NameSet known{"com.a", "com.b"};
  // displayName is not needed to recognise the app. It shows that an app dictionary passes through
  // whole, where a plain app record is reduced.
  const Value appDictionary =
      record({{"iconType", Value("app")}, {"displayIdentifier", Value("com.a")}, {"displayName", Value("A")}});
  // The page holds true, a value refused as a leaf. Acceptance therefore shows that the app icon
  // type is decided before the folder list type and that the pages are not entered.
  const Value appAsFolder = record({{"iconType", Value("app")},
                                    {"listType", Value("folder")},
                                    {"displayIdentifier", Value("com.a")},
                                    {"iconLists", Value(Array{Value(Array{Value(true)})})}});
  const Value widgetAsStack = record({{"iconType", Value("custom")}, {"listType", Value("stack")}});
  // The child tells the two readings apart: as a folder the record comes back with "com.b" as a
  // string, as a widget it would come back with the child's dictionary untouched.
  const Value customFolder = record({{"iconType", Value("custom")},
                                     {"listType", Value("folder")},
                                     {"iconLists", Value(Array{Value(Array{plainApp("com.b")})})}});
  // iconLists sits between other keys, so a conversion that rebuilt the dictionary and appended
  // the pages last would fail the comparison.
  const Value mixedFolder =
      record({{"listType", Value("folder")},
              {"displayName", Value("Tools")},
              {"iconLists", Value(Array{Value(Array{plainApp("com.a"), Value(false)}), Value(Array{})})},
              {"uniqueIdentifier", Value("F-1")}});
  // A case either sets modern and leaves message empty, or sets message alone; the loop picks its
  // check by whether modern holds a value.
  struct Case {
    Value entry;
    std::optional<Value> modern;  // none: refused with `message`
    std::string message;
    const char* what;
  };
  // Some rows pair two faults. In the row about checking every page, the first page holds true and
  // the second is a dictionary: converting along the way would report the leaf, so the folder tree
  // sentence shows that the pages are checked first. The integer 0 is refused although false is
  // accepted, so padding is matched by type.
  const Case cases[] = {
      {Value(false), Value(false), "", "false padding"},
      {Value(true), std::nullopt, leaf, "true"},
      {Value::integer(0), std::nullopt, leaf, "the integer 0"},
      {Value("com.a"), std::nullopt, leaf, "a string entry"},
      {Value(Array{}), std::nullopt, leaf, "a nested list"},
      {Value(plist::Data{1}), std::nullopt, leaf, "data"},
      {appDictionary, appDictionary, "", "a known app dictionary, every key kept"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value("com.z")}}), std::nullopt, unknownApp,
       "an unknown app dictionary"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value("")}}), std::nullopt, unknownApp,
       "an app dictionary with an empty identity"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value::integer(1)}}), std::nullopt, unknownApp,
       "an app dictionary with an integer identity"},
      {record({{"iconType", Value("app")}}), std::nullopt, unknownApp, "an app dictionary without identity"},
      {appAsFolder, appAsFolder, "", "an app dictionary with a folder list type stays an app"},
      {mixedFolder,
       record({{"listType", Value("folder")},
               {"displayName", Value("Tools")},
               {"iconLists", Value(Array{Value(Array{Value("com.a"), Value(false)}), Value(Array{})})},
               {"uniqueIdentifier", Value("F-1")}}),
       "", "a folder: keys in order, children converted, the empty page kept"},
      {customFolder,
       record({{"iconType", Value("custom")},
               {"listType", Value("folder")},
               {"iconLists", Value(Array{Value(Array{Value("com.b")})})}}),
       "", "a custom record with a folder list type is a folder"},
      {record({{"listType", Value("folder")}, {"iconLists", Value(Dictionary{})}}), std::nullopt, folderTree,
       "folder pages a dictionary"},
      {record({{"listType", Value("folder")}}), std::nullopt, folderTree, "folder without pages"},
      {folder(Array{Value(Array{Value(true)}), Value(Dictionary{})}), std::nullopt, folderTree,
       "every page checked before the first child"},
      {folder(Array{Value(Array{Value(true)})}), std::nullopt, leaf, "a folder child is converted"},
      {widgetAsStack, widgetAsStack, "", "a custom widget, whatever its list type"},
      {plainApp("com.a"), Value("com.a"), "", "a plain app without bundle identifier"},
      {record(
           {{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", Value("com.a")}, {"displayName", Value("A")}}),
       Value("com.a"), "", "a plain app whose bundle identifier is its identity"},
      {record({{"displayName", Value("A")},
               {"bundleIdentifier", Value("com.other")},
               {"displayIdentifier", Value("com.a")},
               {"iconModDate", Value::date(5)}}),
       record({{"iconType", Value("app")},
               {"displayIdentifier", Value("com.a")},
               {"bundleIdentifier", Value("com.other")}}),
       "", "a plain app whose bundle identifier differs: three keys, in order"},
      {plainApp("com.z"), std::nullopt, leaf, "a plain app that is not known"},
      {plainApp(""), std::nullopt, leaf, "a plain app without usable identity"},
      {record({{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", Value::integer(1)}}), std::nullopt,
       detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE, "an invalid bundle identifier"},
      {record({{"displayIdentifier", Value("com.a")}, {"iconType", Value("webClip")}}), std::nullopt, leaf,
       "another icon type"},
      {record({{"displayIdentifier", Value("com.a")}, {"iconType", Value::integer(1)}}), std::nullopt, leaf,
       "an icon type that is no string"},
      {record({{"displayIdentifier", Value("com.a")}, {"listType", Value("stack")}}), std::nullopt, leaf,
       "another list type"},
      {record({}), std::nullopt, leaf, "an empty dictionary"},
  };
  for (const Case& c : cases) {
    std::optional<Value> modern;
    const std::string outcome = errorOf([&] { modern = detail::modernize_node(c.entry, known); });
    if (c.modern) {
      EXPECT_EQ(outcome, "(accepted)") << c.what;
      // The test for a value comes first, so that an unexpected refusal is reported as a failed
      // case instead of dereferencing an empty optional.
      EXPECT_TRUE(modern && *modern == *c.modern && common::typed_equal(*modern, *c.modern)) << c.what;
    } else {
      EXPECT_EQ(outcome, c.message) << c.what;
    }
  }
}

TEST(ModernizeNode, CountsOneHundredThousandValuesPerEntry) {
  // The folder and its children count; the folder page does not.
  for (const size_t children : {size_t{99'999}, size_t{100'000}}) {
    // Parentheses select the constructor that repeats one child. With 99,999 children the folder
    // brings the count to 100,000, which is accepted; with 100,000 children it is 100,001, which
    // is refused.
    const Value entry = folder(Array{Value(Array(children, plainApp("com.a")))});
    // Declared inside the loop because the count remains in it after the call and would otherwise
    // carry over to the next size.
    detail::WalkBudget budget;
    std::optional<Value> modern;
    const std::string outcome = errorOf([&] { modern = detail::modernize_node(entry, NameSet{"com.a"}, 0, &budget); });
    EXPECT_EQ(outcome, children == 99'999 ? "(accepted)" : limits) << children;
    if (children == 99'999) {
      EXPECT_EQ(budget.visited, 100'000);
      ASSERT_TRUE(modern.has_value());
      const Value& page = modern->asDictionary()->find("iconLists")->asArray()->front();
      EXPECT_EQ(page.asArray()->size(), children);
      EXPECT_EQ(page.asArray()->back(), Value("com.a"));
    }
  }
}

TEST(ModernizeNode, ChildrenDeeperThanThirtyTwoAreRefused) {
  // A folder's children are two levels below it; called directly, the outer folder is at 0.
  const auto nested = [](int levels, Array innermostPage) {
    Value inner = folder(Array{Value(std::move(innermostPage))});
    // Each pass wraps the folder once more and adds two to the depth: with n levels the innermost
    // folder sits at 2(n - 1) and its children at 2n. So 16 levels put the app at 32, while 17 put
    // the innermost folder at 32 and a child at 34.
    for (int level = 1; level < levels; ++level) inner = folder(Array{Value(Array{inner})});
    return inner;
  };
  const NameSet known{"com.a"};
  EXPECT_EQ(errorOf([&] { (void)detail::modernize_node(nested(16, Array{plainApp("com.a")}), known); }), "(accepted)")
      << "a child at depth 32";
  // An empty page adds no child, so nothing lies below depth 32 and the extra level is still
  // accepted.
  EXPECT_EQ(errorOf([&] { (void)detail::modernize_node(nested(17, Array{}), known); }), "(accepted)")
      << "a folder at depth 32 with an empty page";
  // On its own, false would convert, so the refusal comes from the depth alone: padding counts as
  // a child too.
  EXPECT_EQ(errorOf([&] { (void)detail::modernize_node(nested(17, Array{Value(false)}), known); }), limits)
      << "a child at depth 34";
}

TEST(ModernizeExpectedState, ProjectsTheDockAndEveryPage) {
  const Value widget = record({{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}});
  const Value expected = state({
      Array{plainApp("dock.a"), plainApp("dock.b")},
      Array{plainApp("page.a"), Value(false), widget},
      Array{},
      Array{folder(Array{Value(Array{plainApp("child.a")})})},
  });
  const Dictionary modern = detail::modernize_expected_state(expected);
  const Dictionary wanted{
      {"buttonBar", Value(Array{Value("dock.a"), Value("dock.b")})},
      {"iconLists", Value(Array{Value(Array{Value("page.a"), Value(false), widget}), Value(Array{}),
                                Value(Array{folder(Array{Value(Array{Value("child.a")})})})})},
  };
  EXPECT_TRUE(modern == wanted && common::typed_equal(Value(modern), Value(wanted)));

  // No app lies directly in the Dock or on a page here; one inside a folder is enough to avoid the
  // refusal for a request without apps.
  const Value onlyFolders = state({Array{}, Array{folder(Array{Value(Array{plainApp("child.a")})})}});
  EXPECT_EQ(detail::modernize_expected_state(onlyFolders).find("iconLists")->asArray()->front(),
            Value(Array{folder(Array{Value(Array{Value("child.a")})})}));

  // One Dock app suffices, and the two empty pages come back as two empty lists instead of being
  // dropped.
  const Value emptyPages = state({Array{plainApp("dock.a")}, Array{}, Array{}});
  EXPECT_EQ(Value(detail::modernize_expected_state(emptyPages)),
            Value(Dictionary{{"buttonBar", Value(Array{Value("dock.a")})},
                             {"iconLists", Value(Array{Value(Array{}), Value(Array{})})}}));
}

TEST(ModernizeExpectedState, RefusesWithTheFirstFailingEntry) {
  const Value widget = record({{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}});
  // An app dictionary whose identity is too long to be a known app.
  const Value unknown = record({{"iconType", Value("app")}, {"displayIdentifier", Value(std::string(256, 'z'))}});
  struct Case {
    Value expected;
    std::string message;
    const char* what;
  };
  // The entries of the first row are acceptable by themselves; what is missing is an app. The
  // other rows hold two faults and show which is met first: true in the Dock before the unknown
  // app on a page, then the unknown app before true on a later page. In the last row true comes
  // earlier, yet the folder without pages is reported.
  const Case cases[] = {
      {state({Array{widget, Value(false)}, Array{folder(Array{Value(Array{})}), widget}}), noApps,
       "widgets, padding and app-less folders"},
      {state({Array{Value(true)}, Array{plainApp("a"), unknown}}), leaf, "the Dock before the pages"},
      {state({Array{plainApp("a")}, Array{unknown}, Array{Value(true)}}), unknownApp, "page order"},
      {state({Array{plainApp("a")}, Array{Value(true), record({{"listType", Value("folder")}})}}), folderTree,
       "the whole state is walked before any entry is converted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)detail::modernize_expected_state(c.expected); }), c.message) << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
