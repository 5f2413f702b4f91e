/*
 * Checks how a baseline folder record is compared with a requested one: which differences are
 * refused, with which message, and which operation names lift the refusal. Small builders make app
 * and folder records, and a table of rows feeds pairs of them to the validator. The outcome of a
 * call is turned into text by errorOf, so that acceptance and refusal compare alike. The last test
 * covers the candidate check, which answers the question of a kept folder with a bool where the
 * validator refuses with an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/structural_folders.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Both identifiers get the same text and the display name is fixed, so two apps built from one id
// are equal records and two different ids differ in identity alone.
Value app(const std::string& id) {
  return Value(
      Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}, {"displayName", Value("App")}});
}

Value a() { return app("com.a"); }
Value b() { return app("com.b"); }
Value c() { return app("com.c"); }
Value d() { return app("com.d"); }

// A folder record of these child pages, with its name and any further shell entries.
Value folder(std::vector<Array> pages, Value name = Value("Folder"), std::vector<Dictionary::Entry> shell = {}) {
  Array lists;
  // The vector was taken by value, so its arrays can be moved from. Each becomes one child page of
  // iconLists, in the order given.
  for (Array& page : pages) lists.emplace_back(std::move(page));
  Dictionary record{{"listType", Value("folder")}, {"displayName", std::move(name)}, {"iconLists", Value(lists)}};
  // Shell entries go in beside the three standard keys. A row uses them to make two folders differ
  // outside name and children.
  for (auto& [key, value] : shell) record.set(key, value);
  return Value(std::move(record));
}

// Rebuilds the record entry by entry and skips the one key, so the caller's record stays whole.
// The value must hold a dictionary, because the result of asDictionary is dereferenced at once.
Value without(Value record, const char* key) {
  Dictionary out;
  for (const auto& [name, value] : *record.asDictionary()) {
    if (name != key) out.set(name, value);
  }
  return Value(std::move(out));
}

// Keeps the order in which the map is walked, so a comparison with a plain list checks the order
// of the children as well as their presence.
std::vector<std::string> identities(const detail::FolderChildMap& map) {
  std::vector<std::string> out;
  for (const auto& child : map) out.push_back(child.identity);
  return out;
}

// The text that errorOf gives when the call raises no error. With it, accepted and refused rows
// share one comparison.
constexpr const char* kAccepted = "(accepted)";
// The wording is spelled out here instead of being taken from the library's constants, so a
// changed message text makes a test fail.
constexpr const char* kContainerType = "A folder changed its container type.";
constexpr const char* kShell = "A retained folder shell changed.";
constexpr const char* kName = "A folder name change is not authorized or valid.";
constexpr const char* kMembership = "A folder membership change is not authorized.";
constexpr const char* kReorder = "A folder child reorder is not authorized.";
constexpr const char* kNotCompact = "Folder child edits require one compact page of direct apps.";

TEST(ValidateStructuralFolder, ReturnsBothChildMaps) {
  // Baseline and request are separate but equal records, so no grant is needed and the operations
  // can stay empty.
  const Value before = folder({{a(), b()}});
  const Value same = folder({{a(), b()}});
  const detail::FolderChildMaps maps = detail::validate_structural_folder(before, same, {});
  EXPECT_EQ(identities(maps.before), (std::vector<std::string>{"com.a", "com.b"}));
  EXPECT_EQ(identities(maps.after), (std::vector<std::string>{"com.a", "com.b"}));
  // The map points at the record inside the request instead of holding a copy: the address must be
  // that of slot 1 on page 0. The folder values therefore have to outlive the maps, which is why
  // they are named locals.
  EXPECT_EQ(maps.after.find("com.b")->record,
            &same.asDictionary()->find("iconLists")->asArray()->front().asArray()[0][1]);

  const Value swapped = folder({{b(), a()}});
  const detail::FolderChildMaps swap = detail::validate_structural_folder(before, swapped, {"folderChildOrder"});
  EXPECT_EQ(identities(swap.after), (std::vector<std::string>{"com.b", "com.a"}));
  // In the swapped folder com.a comes second on the only page, which gives page 0, slot 1.
  // Positions come from the request here, not from the baseline.
  EXPECT_EQ(swap.after.find("com.a")->position, (detail::ChildPosition{0, 1}));

  // A baseline that is no dictionary at all raises std::invalid_argument. The cast drops the
  // result, since only the error matters.
  EXPECT_THROW((void)detail::validate_structural_folder(Value("x"), same, {}), std::invalid_argument);
}

TEST(ValidateStructuralFolder, GrantsEachKindOfChangeSeparatelyInCheckOrder) {
  EXPECT_EQ(std::string(detail::FOLDER_CONTAINER_TYPE_CHANGED_MESSAGE), kContainerType);
  EXPECT_EQ(std::string(detail::RETAINED_FOLDER_SHELL_CHANGED_MESSAGE), kShell);
  EXPECT_EQ(std::string(detail::FOLDER_NAME_CHANGE_MESSAGE), kName);
  EXPECT_EQ(std::string(detail::FOLDER_MEMBERSHIP_CHANGE_MESSAGE), kMembership);
  EXPECT_EQ(std::string(detail::FOLDER_CHILD_REORDER_MESSAGE), kReorder);
  // Holds the three folder grants at once. A row that is refused with this set shows a difference
  // that none of the three can lift.
  const NameSet all{"folderName", "folderMembership", "folderChildOrder"};
  const Value ab = folder({{a(), b()}});
  const Value abc = folder({{a(), b(), c()}});
  // A copy of a proper folder with nothing but its listType replaced, so the refusal can come from
  // no other field.
  Dictionary appType = *ab.asDictionary();
  appType.set("listType", Value("app"));
  struct Case {
    Value before;
    Value after;
    NameSet operations;
    bool normalize;
    const char* message;
    const char* what;
  };
  // Rows with several differences fix the order of the checks: shell before name, membership
  // before child order. For example, from a, b, c to c, b the app a is gone and the shared pair b,
  // c is turned round. Without grants the membership message appears; with folderMembership alone
  // the reorder message takes over; both grants together are accepted. With normalisation the
  // children of all pages count as one run, so a, b, c split as a, b and c is unchanged, while a
  // and c, b is a reorder.
  const Case cases[] = {
      {Value(appType), ab, all, false, kContainerType, "baseline is no folder"},
      {ab, without(ab, "listType"), all, false, kContainerType, "requested lost its listType"},
      {ab, folder({{a(), b()}}, Value("Folder"), {{"extra", Value::integer(1)}}), all, true, kShell, "new shell key"},
      {folder({{a(), b()}}, Value("Folder"), {{"extra", Value::integer(1)}}),
       folder({{a(), b()}}, Value("Folder"), {{"extra", Value::real(1.0)}}), all, true, kShell, "kind change only"},
      {ab,
       folder({{a(), b()}}, Value("Other"), {{"extra", Value::integer(1)}}),
       {},
       false,
       kShell,
       "shell before name"},
      {ab, folder({{a(), b()}}, Value("Renamed")), {}, false, kName, "rename without grant"},
      {ab, folder({{a(), b()}}, Value("Renamed")), {"folderName"}, false, kAccepted, "rename with grant only"},
      {ab, folder({{a(), b()}}, Value(" \t\u3000")), all, false, kName, "blank name"},
      {ab, folder({{a(), b()}}, Value::integer(1)), all, false, kName, "name of another kind"},
      {ab, without(ab, "displayName"), all, false, kName, "name removed"},
      {without(ab, "displayName"), without(ab, "displayName"), {}, false, kAccepted, "no name on either side"},
      {ab, folder({{a(), Value(Array{})}}), all, false, "A folder child contains a nested container.",
       "requested child tree"},
      {folder({{a(), a()}}), ab, all, false, "The baseline folder has a duplicate child app.", "baseline duplicate"},
      {ab, folder({{a(), b()}, {a()}}), all, true, "The requested folder has a duplicate child app.",
       "requested duplicate"},
      {ab, folder({{a(), b(), Value(false)}}), all, false, kNotCompact, "trailing false without normalisation"},
      {ab, folder({{a(), b(), Value(false)}}), {}, true, kAccepted, "trailing false normalised"},
      {folder({{a(), b(), Value(false), Value(false)}}), ab, {}, true, kAccepted, "baseline normalised"},
      {ab, folder({{a()}, {b()}}), all, false, kNotCompact, "two pages without normalisation"},
      {abc, folder({{a(), b()}, {c()}}), {}, true, kAccepted, "packed move to a second page keeps the order"},
      {abc, folder({{a()}, {c(), b()}}), {"folderMembership"}, true, kReorder, "packed reorder"},
      {ab, folder({{a(), Value(false), b()}}), all, true,
       "An authored folder contains unsupported or duplicated children.", "gap refused by the packed shape"},
      {folder({{a(), Value(false), b()}}), ab, all, false, kNotCompact, "baseline gap without normalisation"},
      {ab, folder({{b(), a()}}), {}, false, kReorder, "swap without grant"},
      {ab, folder({{b(), a()}}), {"folderMembership"}, false, kReorder, "swap needs the order grant"},
      {ab, folder({{b(), a()}}), {"folderChildOrder"}, false, kAccepted, "swap with the order grant"},
      {ab, abc, {}, false, kMembership, "append without grant"},
      {ab, abc, {"folderChildOrder"}, false, kMembership, "append needs the membership grant"},
      {ab, abc, {"folderMembership"}, false, kAccepted, "append with the membership grant"},
      {ab, folder({{a(), c()}}), {"folderMembership"}, false, kAccepted, "exchange keeps the shared order"},
      {abc, folder({{c(), b()}}), {}, false, kMembership, "remove and reorder: membership first"},
      {abc, folder({{c(), b()}}), {"folderChildOrder"}, false, kMembership, "remove and reorder, order granted"},
      {abc, folder({{c(), b()}}), {"folderMembership"}, false, kReorder, "remove and reorder, membership granted"},
      {abc, folder({{c(), b()}}), {"folderMembership", "folderChildOrder"}, false, kAccepted, "both granted"},
      {ab, folder({{}}), all, false, kNotCompact, "emptied folder"},
      {ab, folder({{}}), all, true, "An authored folder child page is empty or too large.", "emptied packed folder"},
  };
  for (const Case& c : cases) {
    // Normalisation is set per row, since the same request can be refused without it and accepted
    // with it, as with a trailing false after a and b.
    const detail::StructuralFolderOptions options{.allow_trailing_false_normalization = c.normalize};
    EXPECT_EQ(errorOf([&] { (void)detail::validate_structural_folder(c.before, c.after, c.operations, options); }),
              c.message)
        << c.what;
  }
}

TEST(RetainedFolderMembershipCandidate, NeedsTheSameContainerShellNameAndSharedPositions) {
  // The fixed baseline of the table: a in slot 0, b in slot 1, c in slot 2. The rows vary only the
  // request and the container flag.
  const Value abc = folder({{a(), b(), c()}});
  struct Case {
    Value after;
    bool sameContainer;
    bool expected;
    const char* what;
  };
  // Children present on both sides must keep their slots, and at least one must be shared. In a,
  // false, c the false holds slot 1, so c stays in slot 2 and the answer is true. In b, c the app
  // b slides from slot 1 to 0 and the answer is false. A request of d alone moves nothing, but
  // shares no child either.
  const Case cases[] = {
      {folder({{a(), b()}}), true, true, "one child taken out"},
      {folder({{a(), b(), c(), d()}}), true, true, "one child added"},
      {folder({{a(), Value(false), c()}}), true, true, "gap left in place"},
      {folder({{b(), c()}}), true, false, "b moved from slot 1 to slot 0"},
      {folder({{a(), b()}}), false, false, "other container"},
      {folder({{d()}}), true, false, "no shared child"},
      {folder({{a(), Value(Array{})}}), true, false, "nested container gives false, not a refusal"},
      {folder({{a(), b()}}, Value("Renamed")), true, false, "renamed"},
      {without(folder({{a(), b()}}), "displayName"), true, false, "name removed"},
      {folder({{a(), b()}}, Value("Folder"), {{"extra", Value(true)}}), true, false, "shell changed"},
      {folder({{a(), b(), c()}}), true, true, "unchanged"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::retained_folder_membership_candidate(abc, c.after, c.sameContainer), c.expected) << c.what;
  }
  // A baseline that lists the same child twice gives false as well. An error raised here would
  // fail the test.
  EXPECT_FALSE(detail::retained_folder_membership_candidate(folder({{a(), a()}}), abc, true)) << "duplicate child";
}

}  // namespace
}  // namespace tessaloom::gridcommit
