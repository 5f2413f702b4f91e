/*
 * Table-driven checks of the rules that decide which installed apps must stay in the App Library
 * when a Home Screen state changes. Small builders make Home states, inventories and captured
 * records, and the tables alter a valid setup and compare the outcome as text, which is either an
 * error message or a success value. The first two tests look at a single inventory record and then
 * at the Home-absent apps drawn from a whole inventory. The later ones share a Library value that
 * holds the inputs of the preservation check, with leaving() and arriving() as the two valid moves
 * from which the failure cases start.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/library_preservation.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::makeInventoryRecord;
using testing::withKey;
using testing::withoutKey;
using tests::errorOf;
using tests::state;

// The text errorOf gives when the callable finishes without an error, so success and failure can
// be compared as one string.
constexpr const char* ACCEPTED = "(accepted)";

// A captured-shape app record: only the five captured keys.
Value app(const std::string& id, Value version = Value("1.0")) {
  // The version is a Value rather than a string so that a test can store another type, such as the
  // integer 1, while the record keeps its five keys.
  return Value(Dictionary{{"displayIdentifier", Value(id)},
                          {"displayName", Value("Name")},
                          {"bundleIdentifier", Value(id)},
                          {"bundleVersion", std::move(version)}});
}

// The children form the folder's single page: iconLists is a list of pages, hence the second Array
// around them.
Value folder(Array children) {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value("Folder")},
                          {"iconLists", Value(Array{Value(std::move(children))})}});
}

Value inventory(const std::vector<Dictionary>& records) {
  Array out;
  for (const Dictionary& record : records) out.emplace_back(record);
  return Value(std::move(out));
}

Dictionary systemRecord(const std::string& id) { return withKey(makeInventoryRecord(id), "ApplicationType", "System"); }

// The count covers repeats: 512 copies of "t" are within the limit and 513 are over it, although
// both hold one distinct tag. The parentheses matter, since Array(count, value) repeats the value.
Value tags(size_t count, const std::string& tag) { return Value(Array(count, Value(tag))); }

// A row starts from a record that passes and alters a field, so a wrong result points at the rule
// named in that row. Flags must be real booleans: the integer 0 is refused for IsAppClip and
// IsHidden. IsHidden and IsPlaceholder may be absent, but IsAppClip may not.
TEST(NormalLibraryRecord, EveryFieldTakesPart) {
  const Dictionary base = makeInventoryRecord("com.example.app");
  struct Case {
    const char* name;
    Dictionary record;
    bool normal;
  };
  // The display name comes from CFBundleDisplayName, then CFBundleName, then Name, passing over
  // blank or non-string values; U+3000 and U+00A0 count as blank. Length is taken in bytes before
  // any trimming, so one space plus 1024 letters makes 1025 and fails. The bytes ED A0 80 spell a
  // lone surrogate, which is not valid UTF-8, so that tag is refused.
  const std::vector<Case> cases = {
      {"the fixture's user app", base, true},
      {"a system app", withKey(base, "ApplicationType", "System"), true},
      {"another application type", withKey(base, "ApplicationType", "Internal"), false},
      {"no application type", withoutKey(base, "ApplicationType"), false},
      {"not an app package", withKey(base, "CFBundlePackageType", "FMWK"), false},
      {"no IsAppClip", withoutKey(base, "IsAppClip"), false},
      {"IsAppClip 0", withKey(base, "IsAppClip", Value::integer(0)), false},
      {"an app clip", withKey(base, "IsAppClip", true), false},
      {"no IsHidden or IsPlaceholder", withoutKey(withoutKey(base, "IsHidden"), "IsPlaceholder"), true},
      {"IsHidden 0", withKey(base, "IsHidden", Value::integer(0)), false},
      {"a placeholder", withKey(base, "IsPlaceholder", true), false},
      {"no tags", withoutKey(base, "SBAppTags"), true},
      {"512 tags", withKey(base, "SBAppTags", tags(512, "t")), true},
      {"513 tags", withKey(base, "SBAppTags", tags(513, "t")), false},
      {"tags not a list", withKey(base, "SBAppTags", "t"), false},
      {"a tag of 128 bytes", withKey(base, "SBAppTags", tags(1, std::string(128, 't'))), true},
      {"a tag of 129 bytes", withKey(base, "SBAppTags", tags(1, std::string(129, 't'))), false},
      {"a tag that is no string", withKey(base, "SBAppTags", Value(Array{Value::integer(1)})), false},
      {"a tag folding to hidden", withKey(base, "SBAppTags", tags(1, "HIDDEN")), false},
      {"a tag that cannot be encoded", withKey(base, "SBAppTags", tags(1, "\xED\xA0\x80")), false},
      {"only Name", withoutKey(withoutKey(base, "CFBundleDisplayName"), "CFBundleName"), false},
      {"Name as the display name",
       withKey(withoutKey(withoutKey(base, "CFBundleDisplayName"), "CFBundleName"), "Name", "N"), true},
      {"a blank display name falls back", withKey(base, "CFBundleDisplayName", " \t"), true},
      {"every name blank or no string",
       withKey(withKey(withKey(base, "CFBundleDisplayName", "\xE3\x80\x80"), "CFBundleName", Value::integer(1)), "Name",
               "\xC2\xA0"),
       false},
      {"a display name of 1024 bytes", withKey(base, "CFBundleDisplayName", std::string(1024, 'n')), true},
      {"a display name of 1025 bytes", withKey(base, "CFBundleDisplayName", std::string(1025, 'n')), false},
      {"a display name kept as stored, 1025 bytes with its blanks",
       withKey(base, "CFBundleDisplayName", " " + std::string(1024, 'n')), false},
      {"no executable", withoutKey(base, "CFBundleExecutable"), false},
      {"a blank executable", withKey(base, "CFBundleExecutable", "  "), false},
      {"an executable of 1024 bytes", withKey(base, "CFBundleExecutable", std::string(1024, 'x')), true},
      {"an executable of 1025 bytes", withKey(base, "CFBundleExecutable", std::string(1025, 'x')), false},
      {"the empty record", Dictionary{}, false},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each failing row by its name.
  for (const Case& c : cases) EXPECT_EQ(detail::normal_library_record(c.record), c.normal) << c.name;
}

// The baseline: "dock.app" in the Dock, "page.app" on the page and "kid.app" in a folder.
Value homeState() { return state({{app("dock.app")}, {app("page.app"), folder({app("kid.app")})}}); }

// Brackets keep the identifiers apart and in the order returned, so "[a.app][off.app]" checks
// content and sorting together. An accepted source with nothing to preserve gives an empty string,
// which cannot be confused with an error message.
std::string sourceOutcome(const std::vector<Dictionary>& records, const Value& baseline = homeState()) {
  std::string joined;
  const std::string error = errorOf([&] {
    for (const std::string& id :
         detail::validate_ordinary_authored_target_source(Dictionary{}, baseline, inventory(records))) {
      joined += "[" + id + "]";
    }
  });
  return error == ACCEPTED ? joined : error;
}

// A Home-absent app ends in one of three ways: it is listed for preservation, it is left out
// because it is hidden, a placeholder or an app clip, or the whole source is refused. Refusal is
// the result when a record is neither excluded nor normal, so an unclear app is not silently
// dropped.
TEST(OrdinaryAuthoredTargetSource, PreservesTheRepresentableHomeAbsentApps) {
  const Dictionary off = makeInventoryRecord("off.app");
  // An empty dictionary is enough as the primary icon: its type is checked here, not its contents.
  const Dictionary icons{{"CFBundlePrimaryIcon", Value(Dictionary{})}};
  const char* refused = detail::HOME_ABSENT_NOT_REPRESENTABLE_MESSAGE;
  struct Case {
    const char* name;
    std::vector<Dictionary> records;
    std::string outcome;
  };
  // Exclusion needs the boolean true, so IsHidden 1 does not exclude and, not being normal either,
  // is refused. A tag list over 512 entries is refused even though its tags say "hidden". The
  // bytes C4 B0 are a dotted capital I, which does not fold to a plain "i", so that app is kept.
  // "com.apple.webapp" is left out without icons as a system app, but as a user app it follows the
  // ordinary rules.
  const std::vector<Case> cases = {
      {"an empty inventory", {}, ""},
      {"every app on the Home Screen",
       {makeInventoryRecord("dock.app"), makeInventoryRecord("page.app"), makeInventoryRecord("kid.app")},
       ""},
      {"a user app off the Home Screen", {off}, "[off.app]"},
      {"sorted, whatever the inventory order",
       {makeInventoryRecord("z.app"), off, makeInventoryRecord("a.app")},
       "[a.app][off.app][z.app]"},
      {"a system app without icons", {systemRecord("off.app")}, refused},
      {"a system app with its primary icon", {withKey(systemRecord("off.app"), "CFBundleIcons", icons)}, "[off.app]"},
      {"a system app whose primary icon is no dictionary",
       {withKey(systemRecord("off.app"), "CFBundleIcons", Dictionary{{"CFBundlePrimaryIcon", Value("icon")}})},
       refused},
      {"a system app whose icons are no dictionary",
       {withKey(systemRecord("off.app"), "CFBundleIcons", "icons")},
       refused},
      {"no IsAppClip", {withoutKey(off, "IsAppClip")}, refused},
      {"no IsHidden or IsPlaceholder", {withoutKey(withoutKey(off, "IsHidden"), "IsPlaceholder")}, "[off.app]"},
      {"hidden", {withKey(off, "IsHidden", true)}, ""},
      {"a placeholder", {withKey(off, "IsPlaceholder", true)}, ""},
      {"an app clip", {withKey(off, "IsAppClip", true)}, ""},
      {"IsHidden 1 excludes nothing", {withKey(off, "IsHidden", Value::integer(1))}, refused},
      {"tagged Hidden", {withKey(off, "SBAppTags", Value(Array{Value("x"), Value("Hidden")}))}, ""},
      {"513 tags, one of them hidden", {withKey(off, "SBAppTags", tags(513, "hidden"))}, refused},
      {"a tag that only looks hidden",
       {withKey(off, "SBAppTags",
                tags(1,
                     "H\xC4\xB0"
                     "DDEN"))},
       "[off.app]"},
      {"a listed hidden system app", {systemRecord("com.apple.webapp")}, ""},
      {"a listed identifier as a user app", {makeInventoryRecord("com.apple.webapp")}, "[com.apple.webapp]"},
      {"a listed identifier as a user app that is not normal",
       {withoutKey(makeInventoryRecord("com.apple.webapp"), "CFBundleExecutable")},
       refused},
      {"a malformed inventory record",
       {off, Dictionary{{"CFBundleIdentifier", Value("bad")}}},
       detail::INVENTORY_INVALID_IDENTIFIER_MESSAGE},
  };
  for (const Case& c : cases) EXPECT_EQ(sourceOutcome(c.records), c.outcome) << c.name;
  // The baseline's folder tree is walked with its limits.
  const Value brokenFolder = state({{}, {Value(Dictionary{{"listType", Value("folder")}})}});
  // The folder has a listType but no iconLists. The error replaces the "[off.app]" that this
  // inventory gives with the default baseline.
  EXPECT_EQ(sourceOutcome({off}, brokenFolder), detail::FOLDER_PAGE_TREE_MESSAGE);
}

// The Library check. The baseline holds "dock.app", "page.app", "move.app" and, in a folder,
// "kid.app"; "lib.app" is installed and Home-absent, so it is preserved.
struct Library {
  Value baseline = state({{app("dock.app")}, {app("page.app"), app("move.app"), folder({app("kid.app")})}});
  // Starts as a copy of the baseline, so a plain Library has no app moving in either direction.
  // Declaration order matters, because baseline must be initialized first. A later change to
  // baseline does not reach this copy.
  Value expected = baseline;
  // The order is relied on below: index 2 is "move.app", and the last entry is "lib.app", which
  // pop_back removes to leave nothing Home-absent.
  std::vector<Dictionary> records = {makeInventoryRecord("dock.app"), makeInventoryRecord("page.app"),
                                     makeInventoryRecord("move.app"), makeInventoryRecord("kid.app"),
                                     makeInventoryRecord("lib.app")};
  std::optional<Value> ignored = Value(Array{Value("lib.app")});  // none: no "ignored" key
  // When empty, the check receives a null pointer. Otherwise it should hold binary property list
  // data, as capture() writes it; tests assign it directly to supply something else.
  std::optional<Value> captured;
  // Apps may cross between Home and the Library only when this set holds "appLibraryMembership";
  // one case below swaps it for another operation.
  NameSet operations = {"appLibraryMembership"};

  // The captured Home state as data.
  void capture(const Value& home) { captured = Value(plist::writeBinary(home)); }

  // Builds the payload from the current fields at each call and changes none of them, so a Library
  // can be adjusted first and checked afterwards, even through a const reference.
  std::string outcome() const {
    Dictionary modern{{"iconLists", Value(Array{})}};
    // The key is left out entirely when there is no list, because an absent list and an empty one
    // are separate inputs.
    if (ignored) modern.set("ignored", *ignored);
    return errorOf([&] {
      detail::validate_library_preservation(Dictionary{}, baseline, expected, inventory(records), Value(modern),
                                            captured ? &*captured : nullptr, operations);
    });
  }
};

// "move.app" leaves its page for the Library.
Library leaving() {
  // Three inputs must agree for this move: "move.app" is gone from the expected Home, is added to
  // the ignored list in ascending order, and has a captured record equal to its baseline one. The
  // failure cases disturb one of these or the inventory.
  Library l;
  l.expected = state({{app("dock.app")}, {app("page.app"), folder({app("kid.app")})}});
  l.ignored = Value(Array{Value("lib.app"), Value("move.app")});
  l.capture(state({{}, {app("move.app")}}));
  return l;
}

// "lib.app" arrives from the Library into the folder.
Library arriving() {
  // The mirror of leaving(): "lib.app" appears in the expected Home and drops out of the ignored
  // list, which becomes empty since no other app is Home-absent. The captured record sits in a
  // folder too, so finding it requires a walk into folders.
  Library l;
  l.expected = state({{app("dock.app")}, {app("page.app"), app("move.app"), folder({app("kid.app"), app("lib.app")})}});
  l.ignored = Value(Array{});
  l.capture(state({{}, {folder({app("lib.app")})}}));
  return l;
}

// Two kinds of refusal are kept apart. A list is invalid when its form is wrong: not an array, a
// non-string entry, entries not strictly ascending, or more than 4096 of them. A well-formed list
// is unconserved when it names other apps than those that should be in the Library.
TEST(LibraryPreservation, IgnoredListsExactlyTheConservedApps) {
  const char* invalid = detail::IGNORED_INVALID_MESSAGE;
  const char* unconserved = detail::IGNORED_NOT_CONSERVED_MESSAGE;
  Array many;
  for (int n = 0; n < 4097; ++n) {
    char id[16];
    // Zero padding makes text order equal number order, from "a00000.app" to "a04096.app", so the
    // long lists are not refused for their sorting. An identifier takes 10 characters plus the
    // terminator, which fits in 16 bytes.
    std::snprintf(id, sizeof id, "a%05d.app", n);
    many.emplace_back(id);
  }
  struct Case {
    const char* name;
    std::optional<Value> ignored;  // none: no "ignored" key
    std::string outcome;
  };
  // The last two rows fix the limit: 4096 entries pass the form check and fail because the apps
  // are unknown, while 4097 fail on form.
  const std::vector<Case> cases = {
      {"the preserved app", Value(Array{Value("lib.app")}), ACCEPTED},
      {"no list while an app is preserved", std::nullopt, unconserved},
      {"an empty list while an app is preserved", Value(Array{}), unconserved},
      {"not a list", Value("lib.app"), invalid},
      {"out of order", Value(Array{Value("lib.app"), Value("a.app")}), invalid},
      {"repeated", Value(Array{Value("lib.app"), Value("lib.app")}), invalid},
      {"an entry that is no string", Value(Array{Value("lib.app"), Value::integer(1)}), invalid},
      {"a Home app listed too", Value(Array{Value("kid.app"), Value("lib.app")}), unconserved},
      {"an app nobody knows", Value(Array{Value("lib.app"), Value("other.app")}), unconserved},
      {"4096 entries", Value(Array(many.begin(), many.begin() + 4096)), unconserved},
      {"4097 entries", Value(many), invalid},
  };
  for (const Case& c : cases) {
    // A fresh Library for each row keeps one row's list from affecting the next.
    Library l;
    l.ignored = c.ignored;
    EXPECT_EQ(l.outcome(), c.outcome) << c.name;
  }
  // With nothing to preserve, an empty list and no list both conserve the source.
  Library nothingPreserved;
  nothingPreserved.records.pop_back();
  nothingPreserved.ignored = Value(Array{});
  EXPECT_EQ(nothingPreserved.outcome(), ACCEPTED);
  nothingPreserved.ignored.reset();
  EXPECT_EQ(nothingPreserved.outcome(), ACCEPTED);
}

// For an app that moves, the Home record must equal the captured one. A leaving app is compared
// through its baseline record and an arriving app through its expected record. Before that
// comparison, the captured state must decode and have a valid structure, and the app must be
// normal in both the capture and the inventory.
TEST(LibraryPreservation, AppsMovingBetweenHomeAndLibraryKeepTheirCapturedRecord) {
  struct Case {
    const char* name;
    Library library;
    std::string outcome;
  };
  std::vector<Case> cases;
  // Takes the Library by value, so the blocks below can pass their local one and the stored case
  // owns its own copy.
  const auto add = [&](const char* name, Library l, std::string outcome) {
    cases.push_back({name, std::move(l), std::move(outcome)});
  };
  add("an app leaving", leaving(), ACCEPTED);
  add("an app arriving into a folder", arriving(), ACCEPTED);
  {
    Library l = leaving();
    l.operations = {"folderMembership"};
    add("leaving without Library membership", l, detail::LIBRARY_MEMBERSHIP_CONTEXT_MESSAGE);
  }
  {
    Library l = arriving();
    // "lib.app" would now be both on the Home Screen and in the Library; the correct list after
    // its arrival is empty.
    l.ignored = Value(Array{Value("lib.app")});
    add("arriving but still ignored", l, detail::IGNORED_NOT_CONSERVED_MESSAGE);
  }
  {
    Library l = leaving();
    // After the move the Library should hold "lib.app" and "move.app", so listing one of them
    // loses the other.
    l.ignored = Value(Array{Value("lib.app")});
    add("leaving but not ignored", l, detail::IGNORED_NOT_CONSERVED_MESSAGE);
  }
  {
    Library l = leaving();
    l.captured.reset();
    add("no captured state", l, detail::MISSING_PAYLOAD_MESSAGE);
  }
  {
    Library l = leaving();
    // A value of the wrong type counts the same as no captured state. Data that cannot be decoded
    // has its own message in the next case.
    l.captured = Value("not data");
    add("a captured state that is not data", l, detail::MISSING_PAYLOAD_MESSAGE);
  }
  {
    Library l = leaving();
    l.captured = Value(plist::Data{'x', 'y'});
    add("a captured state that does not decode", l, detail::INVALID_PAYLOAD_MESSAGE);
  }
  {
    Library l = leaving();
    // This is a well-formed property list, so decoding succeeds and the refusal comes from the
    // root not being a list of icon lists.
    l.capture(Value(Dictionary{}));
    add("a captured dictionary", l, detail::CAPTURED_RECORDS_INVALID_MESSAGE);
  }
  {
    Library l = leaving();
    // One list is the Dock alone; at least one page must follow it.
    l.capture(state({{}}));
    add("a captured state without pages", l, detail::CAPTURED_RECORDS_INVALID_MESSAGE);
  }
  {
    Library l = leaving();
    // "move.app" itself is captured correctly here. The broken folder beside it still refuses the
    // state, so the structure is checked beyond the app that moves.
    l.capture(
        state({{}, {app("move.app"), Value(Dictionary{{"listType", Value("folder")}, {"iconLists", Value("x")}})}}));
    add("a captured folder whose pages are not lists", l, detail::CAPTURED_RECORDS_INVALID_MESSAGE);
  }
  {
    Library l = leaving();
    // One copy is on the page and one in a folder, so identities are counted across both levels.
    l.capture(state({{}, {app("move.app"), folder({app("move.app")})}}));
    add("captured twice", l, detail::CAPTURED_IDENTITY_DUPLICATED_MESSAGE);
  }
  {
    Library l = leaving();
    // The repeated app is "dock.app", which does not move: uniqueness holds for the whole
    // baseline, not just for the apps in transition. The expected state stays as leaving() set it.
    l.baseline =
        state({{app("dock.app")}, {app("page.app"), app("move.app"), folder({app("kid.app")})}, {app("dock.app")}});
    add("twice in the baseline", l, detail::CAPTURED_IDENTITY_DUPLICATED_MESSAGE);
  }
  {
    Library l = leaving();
    l.capture(state({{}, {app("other.app")}}));
    add("missing from the captured state", l, detail::LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
  }
  {
    Library l = leaving();
    Dictionary record = *app("move.app").asDictionary();
    // A record is normal for a transition only with exactly the five captured keys, so an
    // additional one is refused even though the other five are right.
    record.set("iconType", Value("app"));
    l.capture(state({{}, {Value(record)}}));
    add("a captured record with a sixth key", l, detail::LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
  }
  {
    Library l = leaving();
    Dictionary record = *app("move.app").asDictionary();
    // displayIdentifier still says "move.app", so the record belongs to the moving app, but its
    // two identifiers no longer agree.
    record.set("bundleIdentifier", Value("other.app"));
    l.capture(state({{}, {Value(record)}}));
    add("a captured record of another bundle", l, detail::LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
  }
  {
    Library l = leaving();
    // Index 2 is "move.app". Without IsAppClip its record fails the same rule that
    // normal_library_record applies to other apps.
    l.records[2] = withoutKey(l.records[2], "IsAppClip");
    add("an inventory record that is not normal", l, detail::LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
  }
  {
    Library l = leaving();
    l.records.erase(l.records.begin() + 2);
    add("no inventory record", l, detail::LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
  }
  {
    Library l = leaving();
    // Still five keys with matching identifiers, so the record counts as normal and the difference
    // shows only in the comparison: the integer 1 against the text "1.0".
    l.capture(state({{}, {app("move.app", Value::integer(1))}}));
    add("a captured value of another type", l, detail::LIBRARY_TRANSITION_CHANGED_MESSAGE);
  }
  {
    Library l = leaving();
    l.capture(state({{}, {app("move.app", Value("2.0"))}}));
    add("a captured value that differs", l, detail::LIBRARY_TRANSITION_CHANGED_MESSAGE);
  }
  {
    Library l = arriving();
    // Here "lib.app" is placed with the integer version 1 while the capture holds "1.0", so an
    // arriving app cannot take a new record on its way to the Home Screen.
    l.expected =
        state({{app("dock.app")},
               {app("page.app"), app("move.app"), folder({app("kid.app")}), app("lib.app", Value::integer(1))}});
    add("arriving with another record", l, detail::LIBRARY_TRANSITION_CHANGED_MESSAGE);
  }
  for (const Case& c : cases) EXPECT_EQ(c.library.outcome(), c.outcome) << c.name;
}

// Expected equals the baseline here, so no app moves. The same two unusable captured values that
// are refused for leaving() are then accepted.
TEST(LibraryPreservation, TheCapturedStateIsReadOnlyForTransitions) {
  Library l;
  l.captured = Value(plist::Data{'x', 'y'});
  EXPECT_EQ(l.outcome(), ACCEPTED);
  l.captured = Value("not data");
  EXPECT_EQ(l.outcome(), ACCEPTED);
}

}  // namespace
}  // namespace tessaloom::gridcommit
