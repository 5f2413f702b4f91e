/*
 * Tests two ways of collecting app identifiers: known_app_ids, which walks a whole state including
 * folder contents, and modern_direct_app_ids, which reads the direct entries of a single page.
 * Small builders make the records, and errorOf turns each call into a string, either the message
 * thrown or "(accepted)", so that passing and refused inputs are checked alike. The walk skips
 * entries it cannot identify but stops on broken folders, invalid bundle identifiers and its size
 * and depth limits. The page reader is stricter and refuses an app entry whose identifier is
 * missing, empty or repeated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

Value folder(Array pages) {
  return Value(Dictionary{{"listType", Value("folder")}, {"displayName", Value("F")}, {"iconLists", Value(pages)}});
}

// Differs from an app record only by the "custom" iconType, which is enough for both collectors to
// pass over its identifier.
Value widget(const std::string& id) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}});
}

// `levels` folders, each the only child of the one above, the innermost holding `pages`.
// Placed on a Home page, the outermost folder is at depth 2 and folder k at depth 2k.
Value nestedFolders(int levels, Array pages) {
  Value inner = folder(std::move(pages));
  // Starts at 1 because the innermost folder already exists: 3 levels wrap it twice. Each wrap
  // adds one page and one folder, hence two levels of depth.
  for (int level = 1; level < levels; ++level) inner = folder(Array{Value(Array{inner})});
  return inner;
}

const std::string limits = detail::TREE_LIMITS_MESSAGE;
const std::string folderTree = detail::FOLDER_PAGE_TREE_MESSAGE;
const std::string ambiguous = detail::AMBIGUOUS_MODERN_APP_MESSAGE;

// The other tests compare with the same constants the code throws, so a changed wording would pass
// them unnoticed; only the literals here pin the text.
TEST(KnownAppIds, SentencesAreExact) {
  EXPECT_EQ(limits, "The Home Screen tree exceeds structural limits.");
  EXPECT_EQ(folderTree, "A retained folder has an invalid page tree.");
  EXPECT_EQ(ambiguous, "A modern page has an ambiguous app identifier.");
}

TEST(KnownAppIds, CollectsEveryAppOnceAtAnyDepth) {
  // "shared" stands in the Dock, directly on a page and three folders deep, yet is expected once.
  // The false padding, the empty folder page and the widget contribute nothing.
  const Value home = state({
      Array{app("dock.a"), app("shared")},
      Array{app("page.a"), folder(Array{Value(Array{app("child.a"), Value(false)}), Value(Array{})}), widget("w")},
      Array{nestedFolders(3, Array{Value(Array{app("deep"), app("shared")})}), app("shared")},
  });
  EXPECT_EQ(detail::known_app_ids(home), (NameSet{"child.a", "deep", "dock.a", "page.a", "shared"}));

  const Value onlyInFolders = state({Array{}, Array{folder(Array{Value(Array{app("in.folder")})})}});
  EXPECT_EQ(detail::known_app_ids(onlyInFolders), NameSet{"in.folder"});
}

TEST(KnownAppIds, EntriesWithoutIdentityAddNothing) {
  Value otherContainer = folder(Array{Value(Array{app("hidden")})});
  // With a listType other than "folder" the record is not descended into, so "hidden" must stay
  // out of the result.
  otherContainer.asDictionary()->set("listType", Value("stack"));
  // The 256-character identifier and the bytes ED A0 80, an encoded surrogate that is not valid
  // UTF-8, are passed over silently rather than refused.
  const Value entries[] = {
      app(""),
      Value(Dictionary{{"displayIdentifier", Value::integer(1)}}),
      app(std::string(256, 'x')),
      app(std::string("\xed\xa0\x80")),
      widget("com.widget"),
      otherContainer,
      Value(Dictionary{{"displayIdentifier", Value("x")}, {"iconType", Value("webClip")}}),
      Value(false),
      Value::integer(0),
      Value("bare.string"),
  };
  // Each entry gets a state of its own, so one that did yield an identifier could not hide behind
  // the others. The inner check wants an empty set, the outer one that nothing was thrown.
  for (const Value& entry : entries) {
    EXPECT_EQ(errorOf([&] {
                EXPECT_TRUE(detail::known_app_ids(state({Array{}, Array{entry}})).empty());
              }),
              "(accepted)");
  }
  // A value that is not a list is read as an entry.
  EXPECT_EQ(detail::known_app_ids(app("alone")), NameSet{"alone"});
  EXPECT_TRUE(detail::known_app_ids(Value("alone")).empty());
}

TEST(KnownAppIds, RefusesBadFolderPagesAndBundleIdentifiers) {
  struct Case {
    Value entry;
    std::string message;
    const char* what;
  };
  const Value noPages(Dictionary{{"listType", Value("folder")}, {"displayName", Value("F")}});
  // A valid page ahead of a bad one does not save the folder: "fine" is collected from nowhere
  // because the whole call throws. An empty bundleIdentifier is an error, unlike an empty
  // displayIdentifier, which merely leaves the entry without an identity.
  const Case cases[] = {
      {noPages, folderTree, "no iconLists"},
      {Value(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Dictionary{})}}), folderTree,
       "iconLists a dictionary"},
      {folder(Array{Value(Array{}), Value(Dictionary{})}), folderTree, "a page that is a dictionary"},
      {folder(Array{Value(Array{app("fine")}), Value("page")}), folderTree, "a page that is a string"},
      {Value(Dictionary{{"displayIdentifier", Value("a")}, {"bundleIdentifier", Value::integer(1)}}),
       detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE, "an invalid bundle identifier"},
      {folder(
           Array{Value(Array{Value(Dictionary{{"displayIdentifier", Value("a")}, {"bundleIdentifier", Value("")}})})}),
       detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE, "an invalid bundle identifier in a folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)detail::known_app_ids(state({Array{}, Array{c.entry}})); }), c.message) << c.what;
  }
}

TEST(KnownAppIds, OneWalkVisitsAtMostOneHundredThousandValues) {
  // The state, the Dock, the page and the entries: 99,997 entries make 100,000 values.
  for (const size_t entries : {size_t{99'997}, size_t{99'998}}) {
    // The app takes the last place, so finding it shows that the walk got through all the padding
    // before it.
    Array page(entries - 1, Value(false));
    page.push_back(app("last"));
    const Value home = state({Array{}, std::move(page)});
    // The budget lives outside the call so that its count can still be read after a throw. A
    // refused walk leaves 100,001, which means the value that breaks the limit is counted before
    // the limit is tested.
    detail::WalkBudget budget;
    const std::string outcome = errorOf([&] { EXPECT_EQ(detail::known_app_ids(home, 0, &budget), NameSet{"last"}); });
    EXPECT_EQ(outcome, entries == 99'997 ? "(accepted)" : limits) << entries;
    EXPECT_EQ(budget.visited, static_cast<int64_t>(entries == 99'997 ? 100'000 : 100'001));
  }
  // The count is shared by every branch: folder children count with the page entries.
  Array page(50'000, Value(false));
  // State, Dock, page, 50,000 padding values, folder, folder page and 50,000 more make 100,005.
  // Neither half would reach the limit if each branch had its own count.
  page.push_back(folder(Array{Value(Array(50'000, Value(false)))}));
  EXPECT_EQ(errorOf([&] { (void)detail::known_app_ids(state({Array{}, page})); }), limits);
}

TEST(KnownAppIds, ValuesDeeperThanThirtyTwoStopTheWalk) {
  struct Case {
    Value entry;
    bool accepted;
    const char* what;
  };
  // With 15 levels the innermost folder is at depth 30, its page at 31 and the app at 32, the last
  // depth allowed. With 16 the folder itself is at 32, so even an empty page inside it is one too
  // deep.
  const Case cases[] = {
      {nestedFolders(15, Array{Value(Array{app("at.32")})}), true, "an app at depth 32"},
      {nestedFolders(16, Array{}), true, "a folder at depth 32 without pages"},
      {nestedFolders(16, Array{Value(Array{})}), false, "a folder at depth 32 with an empty page at 33"},
      {nestedFolders(16, Array{Value(Array{app("at.34")})}), false, "an app below depth 33"},
  };
  for (const Case& c : cases) {
    const Value home = state({Array{}, Array{c.entry}});
    EXPECT_EQ(errorOf([&] { (void)detail::known_app_ids(home); }), c.accepted ? "(accepted)" : limits) << c.what;
  }
  EXPECT_EQ(detail::known_app_ids(state({Array{}, Array{cases[0].entry}})), NameSet{"at.32"});
  // The second argument is the starting depth. It is tested before the value is looked at, so even
  // padding is refused at 33.
  EXPECT_EQ(errorOf([] { (void)detail::known_app_ids(Value(false), 33); }), limits) << "a start below the limit";
}

TEST(ModernDirectAppIds, ListsDirectAppsOfOnePage) {
  const Value appDictionary(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("com.dict")}});
  const Value folderWithSameChild = folder(Array{Value(Array{Value("com.dict")})});
  struct Case {
    Array page;
    NameSet ids;
    const char* what;
  };
  // A bare string counts as an app here, whereas known_app_ids ignores one. The folder case holds
  // "com.dict" both inside the folder and beside it and is still not ambiguous, because folder
  // children are not read.
  const Case cases[] = {
      {Array{}, {}, "an empty page"},
      {Array{Value("com.a"), appDictionary, widget("com.w"), Value(false), Value::integer(1)},
       {"com.a", "com.dict"},
       "strings and app dictionaries; widgets, padding and others skipped"},
      {Array{folderWithSameChild, appDictionary}, {"com.dict"}, "a folder child is no direct app"},
      {Array{Value(std::string(300, 'l'))}, {std::string(300, 'l')}, "no length limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::modern_direct_app_ids(Value(c.page)), c.ids) << c.what;
}

TEST(ModernDirectAppIds, RefusesAnAmbiguousAppEntry) {
  const Value appDictionary(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("com.a")}});
  // The first page names the same app once as a string and once as a dictionary, so repeats are
  // found across both forms. A dictionary that declares itself an app but has no usable identifier
  // is refused, not skipped.
  const Array pages[] = {
      Array{Value("com.a"), appDictionary},
      Array{Value("com.a"), Value("com.a")},
      Array{Value("")},
      Array{Value(Dictionary{{"iconType", Value("app")}})},
      Array{Value(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value::integer(1)}})},
      Array{Value(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("")}})},
  };
  for (const Array& page : pages) {
    EXPECT_EQ(errorOf([&] { (void)detail::modern_direct_app_ids(Value(page)); }), ambiguous);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
