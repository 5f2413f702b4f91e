#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value record(std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); }

Value app(const std::string& id) {
  return record({{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}, {"displayName", Value("App")}});
}

Value folderOf(Value pages) {
  return record({{"listType", Value("folder")}, {"displayName", Value("Folder")}, {"iconLists", std::move(pages)}});
}

// A folder of these child pages.
Value folder(std::vector<Array> pages) {
  Array lists;
  for (Array& page : pages) lists.emplace_back(std::move(page));
  return folderOf(Value(std::move(lists)));
}

Value widget() {
  return record({{"iconType", Value("custom")}, {"displayIdentifier", Value("com.w")}, {"gridSize", Value("small")}});
}

Array apps(int count, int first = 0) {
  Array page;
  for (int index = first; index < first + count; ++index) page.push_back(app("com.app" + std::to_string(index)));
  return page;
}

std::vector<std::pair<std::string, detail::ChildPosition>> listing(const detail::FolderChildMap& map) {
  std::vector<std::pair<std::string, detail::ChildPosition>> out;
  for (const auto& child : map) out.emplace_back(child.identity, child.value.position);
  return out;
}

constexpr const char* kInvalidTree = "A retained folder has an invalid child tree.";
constexpr const char* kNested = "A folder child contains a nested container.";
constexpr const char* kUnsupported = "A folder tree contains unsupported children.";
constexpr const char* kNotCompact = "Folder child edits require one compact page of direct apps.";

TEST(FolderChildApps, MapsEveryChildToItsRecordAndPosition) {
  const Value single = folder({{app("com.a"), Value(false), app("com.b")}});
  const detail::FolderChildMap map = detail::folder_child_apps(single, "baseline");
  using Listing = decltype(listing(map));
  EXPECT_EQ(listing(map), (Listing{{"com.a", {0, 0}}, {"com.b", {0, 2}}}));
  const Array& page = *single.asDictionary()->find("iconLists")->asArray()->front().asArray();
  EXPECT_EQ(map.find("com.b")->record, &page[2]) << "the very child record";

  const Value two = folder({{app("com.a")}, {Value(false), app("com.b")}});
  EXPECT_EQ(listing(detail::folder_child_apps(two, "requested")), (Listing{{"com.a", {0, 0}}, {"com.b", {1, 1}}}));
  EXPECT_EQ(errorOf([&] { (void)detail::compact_folder_child_apps(two, "requested"); }), kNotCompact);
  EXPECT_EQ(errorOf([&] { (void)detail::compact_folder_child_apps(single, "requested"); }), kNotCompact);

  for (const Value& empty : {folderOf(Value(Array{})), folder({{}}), folder({{Value(false)}, {}})}) {
    EXPECT_TRUE(detail::folder_child_apps(empty, "new").empty());
    EXPECT_EQ(errorOf([&] { (void)detail::compact_folder_child_apps(empty, "new"); }), kNotCompact);
  }

  const Value compact = folder({apps(9)});
  EXPECT_EQ(detail::compact_folder_child_apps(compact, "new").size(), 9u);
}

TEST(FolderChildApps, RefusesTreesItDoesNotUnderstandInCheckOrder) {
  EXPECT_EQ(std::string(detail::INVALID_CHILD_TREE_MESSAGE), kInvalidTree);
  EXPECT_EQ(std::string(detail::NESTED_CONTAINER_MESSAGE), kNested);
  EXPECT_EQ(std::string(detail::UNSUPPORTED_CHILDREN_MESSAGE), kUnsupported);
  EXPECT_EQ(std::string(detail::NOT_COMPACT_FOLDER_MESSAGE), kNotCompact);
  EXPECT_EQ(std::string(detail::DUPLICATE_CHILD_APP_SUFFIX), " folder has a duplicate child app.");
  const Value nestedFolder = record({{"listType", Value("folder")}, {"iconLists", Value(Array{})}});
  struct Case {
    Value folder;
    const char* message;
    const char* what;
  };
  const Case cases[] = {
      {record({{"listType", Value("folder")}}), kInvalidTree, "no iconLists"},
      {folderOf(Value(Dictionary{})), kInvalidTree, "iconLists a dictionary"},
      {folderOf(Value(Array{Value(Array{app("com.a")}), Value("page")})), kInvalidTree, "second page a string"},
      {folderOf(Value(Array{Value(Array{Value(Array{})}), Value("page")})), kInvalidTree,
       "the tree is checked before any child"},
      {folder({{app("com.a"), Value(Array{})}}), kNested, "array child"},
      {folder({{nestedFolder}}), kNested, "folder child"},
      {folder({{record({{"listType", Value::integer(0)}})}}), kNested, "any listType"},
      {folder(
           {{record({{"iconType", Value("app")}, {"listType", Value("folder")}, {"displayIdentifier", Value("a")}})}}),
       kNested, "app type with a listType is a nested container"},
      {folder({{widget()}}), kUnsupported, "widget child"},
      {folder({{Value(true)}}), kUnsupported, "true"},
      {folder({{Value("com.a")}}), kUnsupported, "string"},
      {folder({{record({{"displayName", Value("x")}})}}), kUnsupported, "dictionary that is no app"},
      {folder({{record({{"displayIdentifier", Value("")}})}}), "A direct app record has an invalid identifier.",
       "strict identity refusal passes"},
      {folder({{app("com.a")}, {app("com.a")}}), "The restored captured folder has a duplicate child app.",
       "same app on two pages"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)detail::folder_child_apps(c.folder, "restored captured"); }), c.message) << c.what;
    EXPECT_EQ(errorOf([&] { (void)detail::compact_folder_child_apps(c.folder, "restored captured"); }), c.message)
        << c.what << " (compact)";
  }
  for (const char* side : {"baseline", "requested", "new", "draft", "state"}) {
    EXPECT_EQ(errorOf([&] {
                (void)detail::folder_child_apps(folder({{app("com.a"), app("com.a")}}), side);
              }),
              "The " + std::string(side) + " folder has a duplicate child app.");
  }
  EXPECT_THROW((void)detail::folder_child_apps(Value("folder"), "state"), std::invalid_argument);
}

TEST(CompactTrailingFalseFolderPages, DropsOnlyTrailingEmptyPositionsOfACopy) {
  const auto pages = [](std::vector<Array> lists) {
    Array out;
    for (Array& list : lists) out.emplace_back(std::move(list));
    return Value(std::move(out));
  };
  Array nineWithFalse = apps(7);
  nineWithFalse.push_back(Value(false));
  nineWithFalse.push_back(Value(false));
  struct Case {
    Value input;
    Value expected;
  };
  const Case cases[] = {
      {pages({{app("com.a"), app("com.b"), Value(false), Value(false)}}), pages({{app("com.a"), app("com.b")}})},
      {pages({{Value(false), app("com.a")}}), pages({{Value(false), app("com.a")}})},
      {pages({{app("com.a"), Value(false), app("com.b"), Value(false)}}),
       pages({{app("com.a"), Value(false), app("com.b")}})},
      {pages({{Value(false), Value(false)}}), pages({{}})},
      {pages({{}}), pages({{}})},
      {pages({nineWithFalse}), pages({apps(7)})},
      {pages({{Value("not examined"), Value(false)}}), pages({{Value("not examined")}})},
  };
  for (const Case& c : cases) {
    const Value before = c.input;
    EXPECT_TRUE(common::typed_equal(detail::compact_trailing_false_folder_pages(c.input), c.expected));
    EXPECT_TRUE(common::typed_equal(c.input, before)) << "the argument stays as it was";
  }

  EXPECT_EQ(std::string(detail::FOLDER_NOT_NORMALIZABLE_MESSAGE), "A folder observation cannot be normalized safely.");
  const Value refused[] = {
      pages({apps(10)}), pages({apps(1), apps(1, 1)}), pages({}), Value(Array{Value("page")}), Value(Dictionary{}),
  };
  for (const Value& input : refused) {
    EXPECT_EQ(errorOf([&] { (void)detail::compact_trailing_false_folder_pages(input); }),
              detail::FOLDER_NOT_NORMALIZABLE_MESSAGE);
  }
}

TEST(PackedFolderChildren, AcceptsPagesOfOneToNineDistinctDirectAppsOnly) {
  constexpr const char* kNotOrdinary = "An authored folder is not an ordinary folder.";
  constexpr const char* kNoPages = "An authored folder has no child pages.";
  constexpr const char* kPageSize = "An authored folder child page is empty or too large.";
  constexpr const char* kChildren = "An authored folder contains unsupported or duplicated children.";
  EXPECT_EQ(std::string(detail::AUTHORED_FOLDER_NOT_ORDINARY_MESSAGE), kNotOrdinary);
  EXPECT_EQ(std::string(detail::AUTHORED_FOLDER_NO_PAGES_MESSAGE), kNoPages);
  EXPECT_EQ(std::string(detail::AUTHORED_FOLDER_PAGE_SIZE_MESSAGE), kPageSize);
  EXPECT_EQ(std::string(detail::AUTHORED_FOLDER_CHILDREN_MESSAGE), kChildren);

  const char* accepted = "(accepted)";
  Array duplicateFirst{app("com.a"), app("com.a")};
  struct Case {
    Value folder;
    const char* message;
    const char* what;
  };
  const Case cases[] = {
      {folder({apps(9)}), accepted, "one page of nine"},
      {folder({apps(9), apps(1, 9)}), accepted, "two pages"},
      {Value(Array{}), kNotOrdinary, "not a dictionary"},
      {record({{"iconLists", Value(Array{Value(apps(1))})}}), kNotOrdinary, "no listType"},
      {record({{"listType", Value("Folder")}, {"iconLists", Value(Array{Value(apps(1))})}}), kNotOrdinary,
       "listType in other case"},
      {record({{"listType", Value("folder")}}), kNoPages, "no iconLists"},
      {folderOf(Value(Array{})), kNoPages, "no pages"},
      {folderOf(Value(Dictionary{})), kNoPages, "iconLists a dictionary"},
      {folder({{}}), kPageSize, "empty page"},
      {folder({apps(10)}), kPageSize, "ten children"},
      {folderOf(Value(Array{Value(apps(1)), Value("page")})), kPageSize, "page that is a string"},
      {folder({{app("com.a"), Value(false)}}), kChildren, "empty position"},
      {folder({{widget()}}), kChildren, "widget"},
      {folder({{folder({apps(1)})}}), kChildren, "nested folder"},
      {folder({apps(2), apps(1, 1)}), kChildren, "same app on two pages"},
      {folder({duplicateFirst, {}}), kChildren, "duplicate reported before a later empty page"},
      {folder({{record({{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", Value("")}})}}),
       "A direct app record has an invalid bundle identifier.", "bad bundle identifier passes through"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { detail::packed_folder_children(c.folder); }), c.message) << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
