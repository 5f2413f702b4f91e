/*
 * Exercises structural_plist_bytes and structural_snapshot on small Dock and page lists built in
 * memory. The first tests pin the byte form: it ignores key order, keeps kinds apart and refuses
 * some values with one fixed message. The snapshot tests then use that byte form to compute the
 * bytes they expect. The caller owns the FolderList, and each snapshot call appends to it, so
 * folder indexes depend on the order of the calls before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::gridcommit {
namespace {

using detail::ContainerId;
using detail::FolderList;
using detail::SerializedRecord;
using detail::structural_plist_bytes;
using detail::structural_snapshot;
using detail::StructuralToken;
using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Held as std::string, so EXPECT_EQ compares characters rather than pointers.
const std::string kUncomparable = detail::STRUCTURAL_RECORD_UNCOMPARABLE_MESSAGE;

// Both identifier entries carry the same id, so an expected identity does not depend on which of
// the two is read.
Value app(const std::string& id) {
  return Value(Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}});
}

// All children go on one page: "iconLists" becomes a list holding one list, and with no children
// it still holds one empty page.
Value folder(const char* name, Array children, Dictionary extra = {}) {
  Dictionary record{{"listType", Value("folder")},
                    {"displayName", Value(name)},
                    {"iconLists", Value(Array{Value(std::move(children))})}};
  for (const auto& [key, value] : extra) record.set(key, value);
  return Value(std::move(record));
}

// Only "iconType" is fixed. Size and identity come from the caller, so a test can leave them out
// or give them an odd kind.
Value widget(Dictionary entries) {
  Dictionary record{{"iconType", Value("custom")}};
  for (const auto& [key, value] : entries) record.set(key, value);
  return Value(std::move(record));
}

TEST(StructuralPlistBytes, IgnoresKeyOrderAtEveryDepthAndWritesSortedKeys) {
  const Value inner(Dictionary{{"z", Value::integer(1)}, {"a", Value("x")}});
  const Value innerReversed(Dictionary{{"a", Value("x")}, {"z", Value::integer(1)}});
  // The two values differ in key order at both levels: "b" before "a" outside and "z" before "a"
  // inside, the inner one also within a list.
  const Value forward(Dictionary{{"b", Value(Array{inner})}, {"a", inner}});
  const Value backward(Dictionary{{"a", innerReversed}, {"b", Value(Array{innerReversed})}});
  const SerializedRecord bytes = structural_plist_bytes(forward);
  EXPECT_EQ(bytes, structural_plist_bytes(backward));
  EXPECT_EQ(bytes, structural_plist_bytes(forward)) << "deterministic";

  // A real binary property list of the same value, its keys written in ascending order.
  ASSERT_EQ(plist::detectFormat(bytes), plist::Format::Binary);
  const Value read = plist::readBinary(bytes);
  EXPECT_EQ(read, Value(Dictionary{{"a", innerReversed}, {"b", Value(Array{innerReversed})}}));
}

TEST(StructuralPlistBytes, KeepsKindsApart) {
  // Every value sits under the same key, so two results can differ only through the value itself.
  const auto inDictionary = [](Value value) {
    return structural_plist_bytes(Value(Dictionary{{"k", std::move(value)}}));
  };
  // Holds values that a loose comparison would merge: integer 1, true and 1.0; integer 0 and
  // false; text and data made of the same two bytes; an empty list and an empty dictionary.
  const std::vector<SerializedRecord> distinct = {
      inDictionary(Value::integer(1)),
      inDictionary(Value(true)),
      inDictionary(Value::real(1.0)),
      inDictionary(Value("ab")),
      inDictionary(Value(plist::Data{'a', 'b'})),
      inDictionary(Value::integer(0)),
      inDictionary(Value(false)),
      inDictionary(Value(Array{})),
      inDictionary(Value(Dictionary{})),
  };
  // Starting j at i + 1 compares each pair once and never a value with itself: 9 values give 36
  // pairs.
  for (size_t i = 0; i < distinct.size(); ++i) {
    for (size_t j = i + 1; j < distinct.size(); ++j) EXPECT_NE(distinct[i], distinct[j]) << i << " and " << j;
  }
}

TEST(StructuralPlistBytes, RefusesRecordsWithoutABinaryForm) {
  // The byte 0xff never occurs in valid UTF-8.
  const Value badText(std::string("\xff"));
  const Value farDate = Value::date(1e15);
  Value deep = Value(Array{});
  // Wrapping an empty list 600 times gives 601 nested lists with no bad leaf, so only the nesting
  // can cause the refusal.
  for (int i = 0; i < 600; ++i) deep = Value(Array{deep});
  // The bad text appears alone and again inside a dictionary, a list and another dictionary, so a
  // check of the top value alone would not pass.
  const Value cases[] = {
      badText,
      Value(Dictionary{{"a", Value(Array{Value(Dictionary{{"b", badText}})})}}),
      Value(Dictionary{{"when", farDate}}),
      deep,
  };
  // Pins the literal wording once. The other expectations use the constant and would not notice a
  // changed text.
  EXPECT_EQ(kUncomparable, "A structural property-list record could not be compared safely.");
  for (const Value& record : cases) EXPECT_EQ(errorOf([&] { (void)structural_plist_bytes(record); }), kUncomparable);
}

TEST(StructuralSnapshot, SplitsAPageIntoAppsPaddingAndTokens) {
  const Value a = app("com.a");
  const Value f = folder("Work", {app("com.b")});
  const Value w = widget({{"gridSize", Value("small")}, {"displayIdentifier", Value("w1")}});
  const Array page{a, f, Value(false), w, Value("text")};
  FolderList folders;
  // Fills the list with one folder first. The folder on the next page must then get index 1, where
  // numbering afresh for each page would give 0.
  const Array earlier{folder("Old", {app("com.c")})};
  (void)structural_snapshot(earlier, "baseline page", ContainerId::page("P0"), folders);
  ASSERT_EQ(folders.size(), 1u);

  const auto snapshot = structural_snapshot(page, "baseline page", ContainerId::page("P1"), folders);
  ASSERT_EQ(snapshot.direct_apps.size(), 1u);
  EXPECT_EQ(snapshot.direct_apps.entries()[0].identity, "com.a");
  // Compares addresses: the snapshot points into the page, so the page must outlive it.
  EXPECT_EQ(snapshot.direct_apps.entries()[0].value, &page[0]) << "the record in the page itself";
  EXPECT_EQ(snapshot.false_padding, 1u);

  // Of five items, the app and the false padding leave no token, and the other three keep their
  // page order.
  ASSERT_EQ(snapshot.tokens.size(), 3u);
  EXPECT_EQ(snapshot.tokens[0].kind, StructuralToken::Kind::folder);
  EXPECT_EQ(snapshot.tokens[0].folder_index, 1u);
  EXPECT_EQ(snapshot.tokens[1].kind, StructuralToken::Kind::widget);
  EXPECT_EQ(snapshot.tokens[1].widget_identity, Value("w1"));
  EXPECT_EQ(snapshot.tokens[1].serialized, structural_plist_bytes(w));
  EXPECT_EQ(snapshot.tokens[2].kind, StructuralToken::Kind::record);
  EXPECT_EQ(snapshot.tokens[2].serialized, structural_plist_bytes(Value("text")));

  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1].container, ContainerId::page("P1"));
  // The folder entry points into the page as well, so the shared list must not be used for its
  // records once the page is gone.
  EXPECT_EQ(folders[1].record, &page[1]);
  EXPECT_EQ(folders[1].serialized_record, structural_plist_bytes(f));
  // Of the folder's three entries, the shell drops "displayName" and "iconLists", which leaves
  // "listType".
  EXPECT_EQ(folders[1].serialized_shell, structural_plist_bytes(Value(Dictionary{{"listType", Value("folder")}})));
}

TEST(StructuralSnapshot, NumbersFoldersAcrossContainersAndSharesShellsOfPlainFolders) {
  const Array dock{folder("Dock", {app("com.d")})};
  // The app between the folders takes no folder number: Dock is 0, A is 1, B is 2 and C, on the
  // next page, is 3.
  const Array first{folder("A", {app("com.a")}), app("com.x"), folder("B", {})};
  const Array second{folder("C", {app("com.c"), app("com.e")}, {{"uniqueIdentifier", Value("U-1")}})};
  FolderList folders;
  (void)structural_snapshot(dock, "baseline Dock", ContainerId::dock(), folders);
  (void)structural_snapshot(first, "baseline page", ContainerId::page("P1"), folders);
  const auto snapshot = structural_snapshot(second, "baseline page", ContainerId::page("P2"), folders);
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(snapshot.tokens.at(0).folder_index, 3u);
  EXPECT_EQ(folders[0].container, ContainerId::dock());
  EXPECT_EQ(folders[2].container, ContainerId::page("P1"));
  // A page with an empty name must still differ from the Dock, so the name alone cannot decide
  // equality.
  EXPECT_NE(ContainerId::dock(), ContainerId::page(""));

  // Name and children are not part of the shell; any other entry is.
  EXPECT_EQ(folders[0].serialized_shell, folders[1].serialized_shell);
  EXPECT_EQ(folders[1].serialized_shell, folders[2].serialized_shell);
  // The whole records still differ, by name and children, although their shells are equal.
  EXPECT_NE(folders[1].serialized_record, folders[2].serialized_record);
  EXPECT_NE(folders[2].serialized_shell, folders[3].serialized_shell);
  // The expected dictionary lists its keys in another order than folder() does, which the byte
  // form ignores.
  EXPECT_EQ(
      folders[3].serialized_shell,
      structural_plist_bytes(Value(Dictionary{{"uniqueIdentifier", Value("U-1")}, {"listType", Value("folder")}})));
}

TEST(StructuralSnapshot, TokensOfRecordsThatAreNotPlainFoldersOrKnownWidgets) {
  struct Case {
    Value record;
    StructuralToken::Kind kind;
    std::optional<Value> identity;
    const char* what;
  };
  // Near misses of the special cases. Only boolean false is padding, so true and integer 0 become
  // records, and an app inside a nested list stays part of one record token.
  const Case cases[] = {
      {Value(Dictionary{{"listType", Value("Folder")}, {"iconLists", Value(Array{})}}), StructuralToken::Kind::record,
       std::nullopt, "listType in another letter case"},
      {Value(Dictionary{{"listType", Value::integer(1)}}), StructuralToken::Kind::record, std::nullopt,
       "listType of another kind"},
      {widget({{"gridSize", Value("extraLarge")}, {"displayIdentifier", Value("w")}}), StructuralToken::Kind::record,
       std::nullopt, "custom widget of an unknown size"},
      {widget({{"gridSize", Value("medium")}}), StructuralToken::Kind::widget, std::nullopt,
       "known widget without identity"},
      {widget({{"gridSize", Value(Dictionary{{"rows", Value::integer(4)}, {"columns", Value::integer(4)}})},
               {"displayIdentifier", Value::integer(7)}}),
       StructuralToken::Kind::widget, Value::integer(7), "known widget, identity kept as it stands"},
      {Value(true), StructuralToken::Kind::record, std::nullopt, "true"},
      {Value::integer(0), StructuralToken::Kind::record, std::nullopt, "integer 0"},
      {Value(Array{app("com.a")}), StructuralToken::Kind::record, std::nullopt, "a nested array"},
  };
  for (const Case& c : cases) {
    const Array page{c.record};
    // A fresh list for each case, so the emptiness check below shows that this record was not
    // entered as a folder.
    FolderList folders;
    const auto snapshot = structural_snapshot(page, "requested page", ContainerId::page("P"), folders);
    EXPECT_TRUE(folders.empty()) << c.what;
    ASSERT_EQ(snapshot.tokens.size(), 1u) << c.what;
    EXPECT_EQ(snapshot.tokens[0].kind, c.kind) << c.what;
    // Compares kind as well as content: the integer identity 7 must not turn into text, and a
    // missing one stays nullopt.
    EXPECT_EQ(snapshot.tokens[0].widget_identity, c.identity) << c.what;
    EXPECT_EQ(snapshot.tokens[0].serialized, structural_plist_bytes(c.record)) << c.what;
  }
}

TEST(StructuralSnapshot, EmptyContainerAndRefusals) {
  FolderList folders;
  // A temporary list will do here because an empty container leaves no record pointers behind.
  const auto empty = structural_snapshot(Array{}, "requested Dock", ContainerId::dock(), folders);
  EXPECT_TRUE(empty.direct_apps.empty());
  EXPECT_EQ(empty.false_padding, 0u);
  EXPECT_TRUE(empty.tokens.empty());
  EXPECT_TRUE(folders.empty());

  // The padding between the two equal apps shows that duplicates need not be neighbours. The label
  // passed below reappears in the message.
  const Array duplicate{app("com.a"), Value(false), app("com.a")};
  EXPECT_EQ(errorOf([&] { (void)structural_snapshot(duplicate, "baseline Dock", ContainerId::dock(), folders); }),
            "The baseline Dock has a duplicate direct app.");

  const Value badText(std::string("\xff"));
  // Bad text in an extra folder entry, a folder name, a widget identity and a nested list. The
  // name is not part of a shell, so that case depends on the whole record being serialised.
  const Array unserialisable[] = {
      {folder("Work", {app("com.a")}, {{"note", badText}})},
      {Value(Dictionary{{"listType", Value("folder")}, {"displayName", badText}})},
      {widget({{"gridSize", Value("small")}, {"displayIdentifier", badText}})},
      {Value(Array{badText})},
  };
  for (const Array& page : unserialisable) {
    EXPECT_EQ(errorOf([&] { (void)structural_snapshot(page, "requested page", ContainerId::page("P"), folders); }),
              kUncomparable);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
