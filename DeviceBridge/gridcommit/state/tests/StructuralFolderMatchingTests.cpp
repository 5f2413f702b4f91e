/*
 * Pins how the folders of a baseline are paired with those of a requested layout, and which
 * grants, bindings and options a pairing needs. `Side` turns a Dock and pages into a folder list,
 * `Request` joins two sides with the grants, `matched` runs the matcher, and `outcome` reduces a
 * run to its message. Explicit bindings pair first, then identical folders in one container, then
 * folders sharing a shell; what remains is a creation or a removal. Results are index pairs,
 * baseline index first, and a separate test covers the shape a new folder must have.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"
#include "DeviceBridge/gridcommit/state/structural_folders.h"

namespace tessaloom::gridcommit {
namespace {

using detail::ContainerId;
using detail::FolderBinding;
using detail::FolderList;
using detail::FolderMatching;
using detail::FolderMatchingOptions;
using detail::match_structural_folders;
using detail::validate_new_structural_folder;
using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

using Pairs = std::vector<std::pair<size_t, size_t>>;

// Held as std::string so that EXPECT_EQ against a literal compares the text; two char pointers
// would be compared by address.
const std::string kAmbiguous = detail::AMBIGUOUS_FOLDER_CHANGE_MESSAGE;
const std::string kMoveNeedsBinding = detail::FOLDER_MOVE_BINDING_MESSAGE;
const std::string kNewShape = detail::NEW_FOLDER_SHAPE_MESSAGE;

Value app(const std::string& id) {
  return Value(Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}});
}

Array apps(std::initializer_list<const char*> ids) {
  Array out;
  for (const char* id : ids) out.push_back(app(id));
  return out;
}

// A folder of one page of these apps, with any further entries.
Value folder(const char* name, std::initializer_list<const char*> children, Dictionary extra = {}) {
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(apps(children))})}};
  // Any new key here gives the record a fourth entry, which takes it out of the minimal shape
  // accepted for a new folder.
  for (const auto& [key, value] : extra) record.set(key, value);
  return Value(std::move(record));
}

// An entry of its own gives a folder a distinct shell. As the cases below show, the shell leaves
// out the name and the children but keeps an entry like this one.
Dictionary tagged(const char* uuid) { return Dictionary{{"uniqueIdentifier", Value(uuid)}}; }

// One side of a request: its Dock and pages, snapshotted once into its folder list. It
// stays where it was built, since the folder entries point into its pages.
class Side {
 public:
  // The snapshots are taken from the members and not from the moved-from parameters. The Dock goes
  // first and the pages follow in order, so a Dock folder gets index 0 and the page folders count
  // on from there.
  Side(Array dock, std::vector<std::pair<std::string, Array>> pages, const char* side)
      : dock_(std::move(dock)), pages_(std::move(pages)) {
    (void)detail::structural_snapshot(dock_, std::string(side) + " Dock", ContainerId::dock(), folders_);
    // Must bind by reference: a copied pair would end with its pass of the loop and leave the
    // folder entries pointing at nothing.
    for (const auto& [id, page] : pages_) {
      (void)detail::structural_snapshot(page, std::string(side) + " page", ContainerId::page(id), folders_);
    }
  }
  // Deleting the copy operations also leaves the class without implicit moves, so the tests pass a
  // Side by reference.
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  const FolderList& folders() const { return folders_; }

 private:
  Array dock_;
  std::vector<std::pair<std::string, Array>> pages_;
  // Declared last, so it is destroyed before the arrays its entries point into.
  FolderList folders_;
};

// The direct apps of the baseline Home pages; "e" stands in the Dock.
const NameSet kHomeApps{"a", "b", "c", "d"};

// An aggregate with defaults at the end, so a case names just what it needs: `{before, after, {}}`
// runs with no grants, no bindings and default options.
struct Request {
  const Side& before;
  const Side& after;
  NameSet operations;
  std::vector<FolderBinding> bindings = {};
  FolderMatchingOptions options = {};
};

FolderMatching matched(const Request& r) {
  // The same Home apps are passed for every request, whatever its sides hold. Letters a to d thus
  // count as direct Home apps, and "e" does not.
  return match_structural_folders(r.before.folders(), r.after.folders(), r.operations, kHomeApps, r.bindings,
                                  r.options);
}

// Drops the matching and keeps the message. A run that throws nothing reads "(accepted)", so one
// table can mix successes and failures.
std::string outcome(const Request& r) {
  return errorOf([&] { (void)matched(r); });
}

TEST(ValidateNewStructuralFolder, AcceptsTheMinimalShapeOnly) {
  EXPECT_EQ(kNewShape, "A new folder does not use the validated minimal folder shape.");
  // A valid page list, so that a row using it fails for the one entry it gets wrong.
  const Value pages(Array{Value(apps({"a"}))});
  const auto record = [](std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); };
  struct Case {
    Value record;
    std::string message;
    const char* what;
  };
  // Two checks run in order, and the message tells which one refused. The shape check wants
  // exactly three keys, the exact `listType`, a string name with more than white space, and a
  // non-empty list of arrays; white space includes U+3000 and U+00A0, so trimming ASCII alone
  // would not be enough. The compact check then refuses an empty page, an empty position and a
  // second page.
  const Case cases[] = {
      {folder("New", {"a", "b"}), "(accepted)", "minimal"},
      {Value(Array{}), kNewShape, "not a dictionary"},
      {record({{"listType", Value("folder")}, {"displayName", Value("New")}}), kNewShape, "no iconLists"},
      {folder("New", {"a"}, tagged("U")), kNewShape, "a fourth key"},
      {record({{"listType", Value("Folder")}, {"displayName", Value("New")}, {"iconLists", pages}}), kNewShape,
       "listType in another case"},
      {record({{"listType", Value("folder")}, {"displayName", Value::integer(1)}, {"iconLists", pages}}), kNewShape,
       "name not a string"},
      {folder(" \t\n\u3000\u00a0", {"a"}), kNewShape, "name of white space only"},
      {record({{"listType", Value("folder")}, {"displayName", Value("New")}, {"iconLists", Value(Dictionary{})}}),
       kNewShape, "pages not an array"},
      {record({{"listType", Value("folder")}, {"displayName", Value("New")}, {"iconLists", Value(Array{})}}), kNewShape,
       "no pages"},
      {record({{"listType", Value("folder")},
               {"displayName", Value("New")},
               {"iconLists", Value(Array{Value(apps({"a"})), Value("page")})}}),
       kNewShape, "a page that is not an array"},
      {record(
           {{"listType", Value("folder")}, {"displayName", Value("New")}, {"iconLists", Value(Array{Value(Array{})})}}),
       detail::NOT_COMPACT_FOLDER_MESSAGE, "one empty page passes the shape, not the compact check"},
      {record({{"listType", Value("folder")},
               {"displayName", Value("New")},
               {"iconLists", Value(Array{Value(Array{app("a"), Value(false)})})}}),
       detail::NOT_COMPACT_FOLDER_MESSAGE, "an empty position"},
      {record({{"listType", Value("folder")},
               {"displayName", Value("New")},
               {"iconLists", Value(Array{Value(apps({"a"})), Value(apps({"b"}))})}}),
       detail::NOT_COMPACT_FOLDER_MESSAGE, "two pages"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)validate_new_structural_folder(c.record); }), c.message) << c.what;
  }

  const Value twoPages(Dictionary{{"listType", Value("folder")},
                                  {"displayName", Value("New")},
                                  {"iconLists", Value(Array{Value(apps({"a"})), Value(apps({"b", "c"}))})}});
  // The same kind of record is refused by default, as the last table row shows. With several pages
  // allowed, the children come back in one list across the pages: a, b, c.
  const auto children = validate_new_structural_folder(twoPages, /*allow_multipage=*/true);
  // Guards the indexed reads below. Entry 1 is "b", the first child of the second page, hence
  // position {1, 0}.
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children.entries()[1].identity, "b");
  EXPECT_EQ(children.entries()[1].value.position, (detail::ChildPosition{1, 0}));
  const Value gap(Dictionary{{"listType", Value("folder")},
                             {"displayName", Value("New")},
                             {"iconLists", Value(Array{Value(apps({"a"})), Value(Array{})})}});
  // Allowing several pages does not allow an empty one: [a] followed by [] is refused with a
  // message of its own.
  EXPECT_EQ(errorOf([&] { (void)validate_new_structural_folder(gap, true); }),
            detail::AUTHORED_FOLDER_PAGE_SIZE_MESSAGE);
}

TEST(MatchStructuralFolders, IdenticalFoldersMatchWithoutGrants) {
  const Side empty({}, {{"P1", apps({"a"})}}, "baseline");
  // With no folder on either side an unused grant is harmless, and all four results stay empty.
  const FolderMatching none = matched({empty, empty, {"folderCreationOrRemoval"}});
  EXPECT_TRUE(none.old_to_new.empty() && none.new_to_old.empty());
  EXPECT_TRUE(none.baseline_moved.empty() && none.requested_moved.empty());

  // Two identical folders in one container pair in order; the Dock folder stays.
  const Side before({folder("Dock", {"e"})}, {{"P1", {folder("Same", {"a"}), app("b"), folder("Same", {"a"})}}},
                    "baseline");
  const Side after({folder("Dock", {"e"})}, {{"P1", {app("b"), folder("Same", {"a"}), folder("Same", {"a"})}}},
                   "requested");
  const FolderMatching result = matched({before, after, {}});
  // Index 0 is the Dock folder; the two equal folders on P1 are 1 and 2. The first pairs with the
  // first even though app "b" now stands before both.
  EXPECT_EQ(result.old_to_new.pairs(), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(result.new_to_old.pairs(), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(result.new_to_old.find(2), 2u);
  // The requested side has three folders, 0 to 2, so index 3 finds nothing.
  EXPECT_FALSE(result.new_to_old.find(3));
}

TEST(MatchStructuralFolders, AMoveNeedsABindingAndABoundMoveItsGrant) {
  const Value work = folder("Work", {"a", "b"}, tagged("U-1"));
  const Side before({}, {{"P1", {work}}, {"P2", apps({"c"})}}, "baseline");
  const Side moved({}, {{"P1", apps({"c"})}, {"P2", {work}}}, "requested");

  // The record is unchanged, but its container went from P1 to P2, so it does not pair as
  // identical. Even with placement and creation both granted, the matcher neither assumes a move
  // nor splits it into a removal and a creation.
  EXPECT_EQ(outcome({before, moved, {"existingFolderPlacement", "folderCreationOrRemoval"}}), kMoveNeedsBinding)
      << "no binding";

  // A binding gives the baseline index, the requested index and whether the folder moved. The
  // binding settles identity; the move still needs its grant.
  EXPECT_EQ(outcome({before, moved, {}, {{0, 0, true}}}),
            "A retained folder move requires its explicit placement trial grant.");
  const FolderMatching bound = matched({before, moved, {"existingFolderPlacement"}, {{0, 0, true}}});
  EXPECT_EQ(bound.old_to_new.pairs(), (Pairs{{0, 0}}));
  // Each set holds indexes into its own side's list. They are both 0 here because each side has a
  // single folder.
  EXPECT_EQ(bound.baseline_moved, (std::set<size_t>{0}));
  EXPECT_EQ(bound.requested_moved, (std::set<size_t>{0}));

  // The moved sets follow the binding's flag and not a comparison of containers. With false, the
  // same two sides pair without a grant and are not listed as moved.
  const FolderMatching unmoved = matched({before, moved, {}, {{0, 0, false}}});
  EXPECT_EQ(unmoved.old_to_new.pairs(), (Pairs{{0, 0}}));
  EXPECT_TRUE(unmoved.baseline_moved.empty() && unmoved.requested_moved.empty());

  // A bound pair still passes the folder pair check.
  const Side renamedAway({}, {{"P1", apps({"c"})}, {"P2", {folder("Play", {"a", "b"}, tagged("U-1"))}}}, "requested");
  // Placement is granted but the name went from Work to Play, so the missing name grant decides. A
  // binding does not excuse other changes.
  EXPECT_EQ(outcome({before, renamedAway, {"existingFolderPlacement"}, {{0, 0, true}}}),
            detail::FOLDER_NAME_CHANGE_MESSAGE);

  // Bindings are made first, in their order, before identical folders pair.
  const Side two({}, {{"P1", {work, folder("Other", {"c"})}}}, "baseline");
  const Side twoAfter({}, {{"P1", {work, folder("Other", {"c"})}}}, "requested");
  // The pairs keep the order in which they were made: the bound {1, 1} comes before the identical
  // {0, 0}. A sorted result would fail here.
  EXPECT_EQ(matched({two, twoAfter, {}, {{1, 1, false}}}).old_to_new.pairs(), (Pairs{{1, 1}, {0, 0}}));

  const std::string duplicated = detail::DUPLICATED_FOLDER_BINDING_MESSAGE;
  EXPECT_EQ(duplicated, "A native folder placement binding is duplicated.");
  // Each side has two folders, so 2 is the first index past the list. An index out of range gets
  // the same message as one used twice.
  EXPECT_EQ(outcome({two, twoAfter, {}, {{0, 0, false}, {0, 1, false}}}), duplicated) << "baseline bound twice";
  EXPECT_EQ(outcome({two, twoAfter, {}, {{0, 0, false}, {1, 0, false}}}), duplicated) << "requested bound twice";
  EXPECT_EQ(outcome({two, twoAfter, {}, {{0, 2, false}}}), duplicated) << "requested index past the list";
  EXPECT_EQ(outcome({two, twoAfter, {}, {{2, 0, false}}}), duplicated) << "baseline index past the list";
}

TEST(MatchStructuralFolders, ShellGroupsDecideRenamesByTheirShape) {
  // A folder with an entry of its own is paired through its shell; the pair check decides.
  const Side tagged1({}, {{"P1", {folder("Work", {"a"}, tagged("U-1"))}}}, "baseline");
  const Side tagged1Renamed({}, {{"P1", {folder("Play", {"a"}, tagged("U-1"))}}}, "requested");
  // Creation is granted, yet the rename is not read as a removal and a creation. The shared entry
  // ties the two records together, so the missing name grant is what gets reported.
  EXPECT_EQ(outcome({tagged1, tagged1Renamed, {"folderCreationOrRemoval"}}), detail::FOLDER_NAME_CHANGE_MESSAGE);
  EXPECT_EQ(matched({tagged1, tagged1Renamed, {"folderName", "folderCreationOrRemoval"}}).old_to_new.pairs(),
            (Pairs{{0, 0}}));

  // A plain folder renamed in place: matched, unless creation and removal are granted.
  const Side plain({}, {{"P1", {folder("Work", {"a"})}}}, "baseline");
  const Side plainRenamed({}, {{"P1", {folder("Play", {"a"})}}}, "requested");
  EXPECT_EQ(matched({plain, plainRenamed, {"folderName"}}).old_to_new.pairs(), (Pairs{{0, 0}}));
  // With both grants the request could also mean that Work was removed and Play was created.
  // Nothing in the plain records tells the two readings apart, so it is refused.
  EXPECT_EQ(outcome({plain, plainRenamed, {"folderName", "folderCreationOrRemoval"}}), kAmbiguous);

  // Two plain folders that both changed share one shell: ambiguous whatever is granted.
  EXPECT_EQ(kAmbiguous, "The folder change cannot be matched safely because its identity is ambiguous.");
  const Side twoPlain({}, {{"P1", {folder("Work", {"a"}), folder("Play", {"b"})}}}, "baseline");
  // Work gains "c" and Play gets a new name, so neither is identical to its old record and two
  // folders face two within one shell.
  const Side twoPlainChanged({}, {{"P1", {folder("Work", {"a", "c"}), folder("Play!", {"b"})}}}, "requested");
  EXPECT_EQ(outcome({twoPlain, twoPlainChanged, {"folderName", "folderMembership"}}), kAmbiguous);
  const Side onePlainLeft({}, {{"P1", {folder("Work", {"a", "b"})}}}, "requested");
  // Two baseline folders face one requested folder. Even the matching name Work does not settle
  // which of them survived.
  EXPECT_EQ(outcome({twoPlain, onePlainLeft, {"folderMembership", "folderCreationOrRemoval"}}), kAmbiguous);
}

TEST(MatchStructuralFolders, RemoveAndAddOnOnePageFormOneGroup) {
  const Side before({}, {{"P1", {folder("Old", {"a", "b"}), app("c")}}, {"P2", apps({"d"})}}, "baseline");
  // On P1 the folder Old with a and b gives way to New with c. Neither record has an entry of its
  // own, so they share a shell and a container and form one group.
  const Side samePage({}, {{"P1", {folder("New", {"c"}), app("a"), app("b")}}, {"P2", apps({"d"})}}, "requested");
  const Side otherPage({}, {{"P1", apps({"a", "b", "c"})}, {"P2", {app("d"), folder("New", {"c"})}}}, "requested");

  struct Case {
    const Side& after;
    NameSet operations;
    std::string message;
    const char* what;
  };
  // Without the creation grant the pair is judged as one retained folder, so the first two rows
  // each report the grant they lack and the third passes. With the creation grant added, the same
  // change has a second reading and becomes ambiguous. On different pages a binding is required
  // whatever else is granted.
  const Case cases[] = {
      {samePage, {"folderName"}, detail::FOLDER_MEMBERSHIP_CHANGE_MESSAGE, "judged as one retained folder"},
      {samePage, {"folderMembership"}, detail::FOLDER_NAME_CHANGE_MESSAGE, "its rename needs the grant"},
      {samePage, {"folderName", "folderMembership"}, "(accepted)", "one folder renamed with new members"},
      {samePage,
       {"folderName", "folderMembership", "folderCreationOrRemoval"},
       kAmbiguous,
       "with creation granted the pair must be identical"},
      {otherPage, {"folderName", "folderMembership"}, kMoveNeedsBinding, "on different pages"},
      {otherPage,
       {"folderName", "folderMembership", "folderCreationOrRemoval"},
       kMoveNeedsBinding,
       "on different pages, creation granted"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome({before, c.after, c.operations}), c.message) << c.what;
  // An accepted run alone would not tell a pairing from a removal plus a creation, so the pair
  // itself is checked.
  EXPECT_EQ(matched({before, samePage, {"folderName", "folderMembership"}}).old_to_new.pairs(), (Pairs{{0, 0}}));
}

TEST(MatchStructuralFolders, CreationsAndRemovalsNeedTheirGrant) {
  const Side none({app("e")}, {{"P1", apps({"a", "b", "c"})}}, "baseline");
  const Side added({app("e")}, {{"P1", {folder("New", {"a", "b"}), app("c")}}}, "requested");
  // "e" comes from the Dock and is missing from `kHomeApps`, which makes it a foreign app for a
  // new folder.
  const Side takesDockApp({}, {{"P1", {folder("New", {"a", "e"}), app("b"), app("c")}}}, "requested");
  const Side blankName({app("e")}, {{"P1", {folder("  ", {"a", "b"}), app("c")}}}, "requested");
  const Side twoPages({app("e")},
                      {{"P1",
                        {Value(Dictionary{{"listType", Value("folder")},
                                          {"displayName", Value("New")},
                                          {"iconLists", Value(Array{Value(apps({"a"})), Value(apps({"b"}))})}}),
                         app("c")}}},
                      "requested");
  const NameSet create{"folderCreationOrRemoval"};

  EXPECT_EQ(outcome({none, added, {}}), "A new folder was added without its trial grant.");
  const FolderMatching created = matched({none, added, create});
  // A creation shows up as a requested index with no pair, and not as an entry in the result.
  EXPECT_TRUE(created.old_to_new.empty() && created.new_to_old.empty()) << "a creation stays unmatched";
  EXPECT_EQ(outcome({none, takesDockApp, create}), "A new folder contains an app that was not a direct Home-page app.");
  EXPECT_EQ(outcome({none, blankName, create}), kNewShape);
  EXPECT_EQ(outcome({none, twoPages, create}), detail::NOT_COMPACT_FOLDER_MESSAGE);
  // The option is the one thing that differs from the call before: it lets a new folder have more
  // than one page.
  EXPECT_EQ(outcome({none, twoPages, create, {}, {.allow_trailing_false_normalization = true}}), "(accepted)");

  // A restored captured folder is judged by its children only.
  detail::SerializedRecordSet restored{detail::structural_plist_bytes(folder("  ", {"a", "b"}))};
  // The set holds the serialized bytes of the whole record. An exact match skips the shape check,
  // so the blank name refused above now passes.
  EXPECT_EQ(outcome({none, blankName, create, {}, {.restored_captured_folder_records = &restored}}), "(accepted)");
  const Side restoredWithDockApp({}, {{"P1", {folder("  ", {"a", "e"}), app("b"), app("c")}}}, "requested");
  // Inserted on its own, since a record with other children has other bytes. It then passes as
  // restored, and the check on its children is what refuses "e". The options hold a pointer to the
  // set, so the next call sees the addition.
  restored.insert(detail::structural_plist_bytes(folder("  ", {"a", "e"})));
  EXPECT_EQ(outcome({none, restoredWithDockApp, create, {}, {.restored_captured_folder_records = &restored}}),
            detail::NEW_FOLDER_FOREIGN_APP_MESSAGE);

  EXPECT_EQ(outcome({added, none, {}}), "A folder was removed without its trial grant.");
  // The sides are swapped here, so the folder is now the one that goes away. As with a creation,
  // the sign of a removal is an index without a pair.
  EXPECT_TRUE(matched({added, none, create}).old_to_new.empty()) << "a removal stays unmatched";
}

TEST(MatchStructuralFolders, TheFirstShellInByteOrderGivesTheMessage) {
  // The shells differ only in one letter, so "U-A" sorts first.
  const Side withA({}, {{"P1", {folder("F", {"a"}, tagged("U-A")), app("b")}}}, "side");
  const Side withB({}, {{"P1", {app("a"), folder("F", {"b"}, tagged("U-B"))}}}, "side");
  // Each request holds one addition and one removal, both without a grant, and the shell handled
  // first decides the message. Here U-A is on the requested side, so the addition is reported;
  // with the sides swapped below, U-A is the removed one.
  EXPECT_EQ(outcome({withB, withA, {}}), detail::FOLDER_ADDED_WITHOUT_GRANT_MESSAGE) << "added U-A first";
  EXPECT_EQ(outcome({withA, withB, {}}), detail::FOLDER_REMOVED_WITHOUT_GRANT_MESSAGE) << "removed U-A first";
}

TEST(MatchStructuralFolders, RetainedMembershipDuringRemoval) {
  // Both grants are needed along with the option. Leaving out the creation grant or the option
  // brings back the general ambiguity message, as the two checks further down show.
  const NameSet grants{"folderCreationOrRemoval", "folderMembership"};
  const FolderMatchingOptions phase3{.allow_retained_folder_membership_during_removal = true};

  // One baseline folder keeps its place and loses an app while another folder of the same
  // shell goes away: only the retained-membership phase can tell them apart.
  const Side before({}, {{"P1", {folder("Work", {"a", "b", "c"}), folder("Play", {"d"})}}}, "baseline");
  const Side after({}, {{"P1", {folder("Work", {"a", "b"}), app("c"), app("d")}}}, "requested");
  const FolderMatching result = matched({before, after, grants, {}, phase3});
  // The requested folder holds a and b. Work held a, b and c and lost one app, while Play held
  // only d and shares nothing with it. Baseline folder 0 is therefore the retained one, and folder
  // 1 is the removal.
  EXPECT_EQ(result.old_to_new.pairs(), (Pairs{{0, 0}}));
  EXPECT_EQ(outcome({before, after, grants}), kAmbiguous) << "the phase is off";
  EXPECT_EQ(outcome({before, after, {"folderMembership"}, {}, phase3}), kAmbiguous) << "a grant is missing";

  // Apps may leave and join the retained folder around the children it keeps in place.
  const Side reordered({}, {{"P1", {folder("Work", {"a", "b", "d"}), app("c")}}}, "requested");
  // Here c leaves Work and d joins it from the removed Play, while a and b keep their order. The
  // kept children identify the folder, so the newcomer does not stop the match.
  EXPECT_EQ(outcome({before, reordered, grants, {}, phase3}), "(accepted)");

  // Two baseline folders that could both have become the requested one.
  const Side twins({}, {{"P1", {folder("Work", {"a", "b", "c"}), folder("Work", {"a", "b", "d"})}}}, "baseline");
  // Either twin could have become [a, b] by losing its third app, c or d. More than one candidate
  // has its own message, distinct from the general one.
  EXPECT_EQ(outcome({twins, after, grants, {}, phase3}),
            "The retained folder identity remains ambiguous after folder removal.");
  // A candidate must stand in the same container.
  const Side elsewhere({}, {{"P1", apps({"c", "d"})}, {"P2", {folder("Work", {"a", "b"})}}}, "requested");
  // Has an empty P2, so both sides have the same pages and the folder's container is what differs.
  const Side beforeTwoPages({}, {{"P1", {folder("Work", {"a", "b", "c"}), folder("Play", {"d"})}}, {"P2", {}}},
                            "baseline");
  // Work keeps a and b but now stands on P2, and both baseline folders are on P1. That leaves no
  // candidate, so the general ambiguity message returns.
  EXPECT_EQ(outcome({beforeTwoPages, elsewhere, grants, {}, phase3}), kAmbiguous);
}

}  // namespace
}  // namespace tessaloom::gridcommit
