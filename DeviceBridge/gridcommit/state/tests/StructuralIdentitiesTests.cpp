/*
 * Checks the functions that read identities out of a layout state: telling direct apps from other
 * records, splitting a container into apps, padding and the rest, validating the list of page
 * identities, and collecting app identifiers from the Dock or the pages. The later ones build on
 * the first rule, so a record that claims to be an app but has a bad identifier is refused through
 * them too. Several results are compared by address, because they refer to the caller's values and
 * hold no copies; the inputs must outlive them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Lets a row write a dictionary record as a bare list of entries, including incomplete records
// that the app builder cannot make.
Value record(std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); }

// The name can vary while the identifiers stay the same, which the duplicate test needs to show
// that the identity alone decides.
Value app(const std::string& id, const char* name = "App") {
  return record({{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}, {"displayName", Value(name)}});
}

constexpr const char* kContainerType = "A direct app record has a container type.";
constexpr const char* kInvalidIdentifier = "A direct app record has an invalid identifier.";

TEST(StructuralAppIdentifier, NamesDirectAppsAndRefusesRecordsThatClaimToBeApps) {
  // The library's constants are compared with literal texts first, so the rows below can use the
  // literals and still pin the wording.
  EXPECT_EQ(std::string(detail::DIRECT_APP_CONTAINER_TYPE_MESSAGE), kContainerType);
  EXPECT_EQ(std::string(detail::DIRECT_APP_INVALID_IDENTIFIER_MESSAGE), kInvalidIdentifier);
  EXPECT_EQ(std::string(detail::DIRECT_APP_INVALID_MESSAGE), "A direct app record is invalid.");
  // The longest identifier that is accepted. One more byte, 256 in all, is refused.
  const std::string at255(255, 'x');
  struct Case {
    Value node;
    // Empty together with a null message means the third outcome: the record is simply no direct
    // app, and the call returns nothing without an error.
    std::optional<std::string> identity;  // when accepted
    const char* message;                  // when refused
    const char* what;
  };
  // A record counts as an app when its iconType is "app", or when it has a displayIdentifier and
  // neither an iconType nor a listType. Only then is a bad identifier an error: an empty one is
  // refused on a bare record but ignored on a widget or a folder. For iconType "app" a container
  // type is reported before the identifier, as the row with both faults shows.
  const Case cases[] = {
      {app("com.a"), "com.a", nullptr, "plain app record"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value("com.a")}}), "com.a", nullptr, "icon type app"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value(at255)}}), at255, nullptr, "255 bytes"},
      {record({{"iconType", Value("app")}, {"displayIdentifier", Value(at255 + "x")}}), std::nullopt,
       kInvalidIdentifier, "256 bytes"},
      {record({{"iconType", Value("app")}, {"listType", Value("folder")}, {"displayIdentifier", Value("com.a")}}),
       std::nullopt, kContainerType, "app type with a container type"},
      {record({{"iconType", Value("app")}, {"listType", Value("folder")}, {"displayIdentifier", Value::integer(1)}}),
       std::nullopt, kContainerType, "container type before the identifier is looked at"},
      {record({{"displayIdentifier", Value("")}}), std::nullopt, kInvalidIdentifier, "empty identifier"},
      {record({{"displayIdentifier", Value::integer(7)}}), std::nullopt, kInvalidIdentifier, "integer identifier"},
      {record({{"displayIdentifier", Value(std::string("\xed\xa0\x80"))}}), std::nullopt, kInvalidIdentifier,
       "identifier not encodable"},
      {record({{"iconType", Value("app")}}), std::nullopt, kInvalidIdentifier, "app type without identifier"},
      {record({{"displayName", Value("x")}}), std::nullopt, nullptr, "no identifier key: other record"},
      {record({}), std::nullopt, nullptr, "empty dictionary"},
      {record({{"iconType", Value("custom")}, {"displayIdentifier", Value("com.w")}}), std::nullopt, nullptr, "widget"},
      {record({{"iconType", Value("custom")}, {"displayIdentifier", Value("")}}), std::nullopt, nullptr,
       "widget with an empty identifier"},
      {record({{"iconType", Value(false)}, {"displayIdentifier", Value("")}}), std::nullopt, nullptr,
       "icon type of another kind"},
      {record({{"listType", Value("folder")}, {"displayIdentifier", Value("")}}), std::nullopt, nullptr, "folder"},
      {record({{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", Value::integer(1)}}), std::nullopt,
       "A direct app record has an invalid bundle identifier.", "bad bundle identifier passes through"},
      {Value(false), std::nullopt, nullptr, "false"},
      {Value(true), std::nullopt, nullptr, "true"},
      {Value("com.a"), std::nullopt, nullptr, "string"},
      {Value::integer(0), std::nullopt, nullptr, "integer"},
      {Value(Array{app("com.a")}), std::nullopt, nullptr, "array"},
  };
  for (const Case& c : cases) {
    // A row with a message expects an error; the others compare the returned optional, whether it
    // holds an identity or is empty.
    if (c.message != nullptr) {
      EXPECT_EQ(errorOf([&] { (void)detail::structural_app_identifier(c.node); }), c.message) << c.what;
    } else {
      EXPECT_EQ(detail::structural_app_identifier(c.node), c.identity) << c.what;
    }
  }
}

TEST(SplitStructuralContainer, SplitsAppsPaddingAndOtherRecordsKeepingTheObjects) {
  const Value folder = record({{"listType", Value("folder")}, {"displayName", Value("F")}});
  // Apps stand at 0 and 4, padding at 1 and 3 and the folder at 2, so each group has to be picked
  // out of a mixed order.
  const Array page{app("com.a"), Value(false), folder, Value(false), app("com.b")};
  const detail::SplitContainer split = detail::split_structural_container(page, "baseline page");
  // A fatal check, because the next lines index the first two entries and must not run on a
  // shorter list.
  ASSERT_EQ(split.apps.size(), 2u);
  EXPECT_EQ(split.apps.entries()[0].identity, "com.a");
  EXPECT_EQ(split.apps.entries()[1].identity, "com.b");
  // The split points into the page. Equal addresses show that the original records are handed on,
  // so the page has to live as long as the split is used.
  EXPECT_EQ(split.apps.entries()[0].value, &page[0]);
  EXPECT_EQ(*split.apps.find("com.b"), &page[4]);
  EXPECT_EQ(split.false_padding, 2u);
  EXPECT_EQ(split.others, (std::vector<const Value*>{&page[2]}));

  // Passing a temporary works here because an empty container leaves no pointers behind.
  const detail::SplitContainer empty = detail::split_structural_container(Array{}, "requested Dock");
  EXPECT_TRUE(empty.apps.empty());
  EXPECT_EQ(empty.false_padding, 0u);
  EXPECT_TRUE(empty.others.empty());

  // Integer 0, true, an empty array and an empty string all land among the other records, in their
  // original order. Only the last entry counts as padding.
  const Array odd{Value::integer(0), Value(true), Value(Array{}), Value(""), Value(false)};
  const detail::SplitContainer others = detail::split_structural_container(odd, "requested page");
  EXPECT_EQ(others.false_padding, 1u) << "only false itself is padding";
  EXPECT_EQ(others.others, (std::vector<const Value*>{&odd[0], &odd[1], &odd[2], &odd[3]}));
}

TEST(SplitStructuralContainer, RefusesADuplicateDirectAppNamingTheSide) {
  EXPECT_EQ(std::string(detail::DUPLICATE_DIRECT_APP_SUFFIX), " has a duplicate direct app.");
  // The two records share an identifier but not a name, and padding stands between them. They are
  // still duplicates, so neither equal content nor adjacent slots are required.
  const Array twice{app("com.a", "One"), Value(false), app("com.a", "Other")};
  for (const char* side : {"baseline Dock", "requested Dock", "baseline page", "requested page"}) {
    EXPECT_EQ(errorOf([&] { (void)detail::split_structural_container(twice, side); }),
              "The " + std::string(side) + " has a duplicate direct app.");
  }
  // One bad record refuses the whole container, even after a valid app. The message is that of the
  // record and does not name the side.
  const Array bad{app("com.a"), record({{"displayIdentifier", Value("")}})};
  EXPECT_EQ(errorOf([&] { (void)detail::split_structural_container(bad, "baseline page"); }), kInvalidIdentifier);
}

// The index makes each identity different, so a list of any length is free of duplicates and can
// only be refused for its size or a wrong count.
Value idList(size_t count) {
  Array ids;
  for (size_t index = 0; index < count; ++index) ids.emplace_back("page-" + std::to_string(index));
  return Value(std::move(ids));
}

TEST(StructuralPageIds, ReturnsTheListItselfWhenEveryEntryIsAValidDistinctIdentity) {
  const Value sixtyFour = idList(64);
  // Comparing addresses proves that the argument itself comes back. 64 pages is the largest count
  // accepted; 65 is refused below.
  EXPECT_EQ(&detail::structural_page_ids(sixtyFour, 64, "baseline"), &sixtyFour);
  const Value one = idList(1);
  EXPECT_EQ(&detail::structural_page_ids(one, 1, "draft"), &one);
  const Value cases(Array{Value("Page"), Value("page"), Value(std::string(255, 'p'))});
  EXPECT_EQ(&detail::structural_page_ids(cases, 3, "draft"), &cases) << "letter case tells identities apart";

  EXPECT_EQ(std::string(detail::PAGE_IDENTITIES_INVALID_SUFFIX), " page identities are invalid.");
  struct Case {
    Value value;
    int64_t pageCount;
    const char* what;
  };
  // Where the content is at fault, the count agrees with the list, so that a mismatch cannot cause
  // the refusal: 65 entries come with 65, the empty list with 0, three entries with a repeat with
  // 3. Only the rows about the count itself disagree on purpose.
  const Case refused[] = {
      {idList(65), 65, "65 pages"},
      {idList(0), 0, "no page"},
      {idList(1), -1, "negative count"},
      {idList(2), 3, "too few entries"},
      {idList(3), 2, "too many entries"},
      {Value(Dictionary{{"0", Value("a")}}), 1, "not an array"},
      {Value("a"), 1, "a string"},
      {Value(Array{Value("a"), Value::integer(2)}), 2, "integer entry"},
      {Value(Array{Value("a"), Value("")}), 2, "empty entry"},
      {Value(Array{Value(std::string(256, 'p'))}), 1, "256 bytes"},
      {Value(Array{Value(std::string("\xff"))}), 1, "not UTF-8"},
      {Value(Array{Value("a"), Value("b"), Value("a")}), 3, "repeated entry"},
  };
  // The label goes into the message unchanged, so the refusals are run for both sides.
  for (const char* label : {"baseline", "draft"}) {
    for (const Case& c : refused) {
      EXPECT_EQ(errorOf([&] { (void)detail::structural_page_ids(c.value, c.pageCount, label); }),
                "The " + std::string(label) + " page identities are invalid.")
          << c.what;
    }
  }
}

TEST(StructuralAppIdentifiers, LeaveOutTheDockOnHomePagesAndFolderChildren) {
  // The child sits one level down, inside the folder's iconLists. It must not show up in the
  // result, since only records standing directly on a page are collected.
  const Value folder =
      record({{"listType", Value("folder")}, {"iconLists", Value(Array{Value(Array{app("com.example.child")})})}});
  // The first list is the Dock and the pages follow. One app stands on both pages and appears once
  // in the result, which is a set; no duplicate is reported across pages here.
  const Value state(Array{Value(Array{app("com.example.dock")}),
                          Value(Array{app("com.example.a"), folder, Value(false)}),
                          Value(Array{app("com.example.b"), app("com.example.a")})});
  EXPECT_EQ(detail::structural_home_app_identifiers(state), (NameSet{"com.example.a", "com.example.b"}));
  // This function takes a single container, so the Dock's own list yields the Dock app that the
  // home variant leaves out.
  EXPECT_EQ(detail::structural_app_identifiers(*(*state.asArray())[0].asArray()), (NameSet{"com.example.dock"}));
  // The Dock is empty, so the error must come from the page record that has the app type but no
  // identifier.
  const Value claimsToBeApp(Array{Value(Array{}), Value(Array{record({{"iconType", Value("app")}})})});
  EXPECT_EQ(errorOf([&] { (void)detail::structural_home_app_identifiers(claimsToBeApp); }), kInvalidIdentifier);
}

}  // namespace
}  // namespace tessaloom::gridcommit
