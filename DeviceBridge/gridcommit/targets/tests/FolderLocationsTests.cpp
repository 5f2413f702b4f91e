/*
 * Tests validate_structural_folder_locations, which ties each folder of an expected state to one
 * location record giving its page, grid cell, UUID and serialised content. A Fixture holds a set
 * of arguments that passes; most tests alter one detail of a fresh Fixture and compare the
 * resulting message with the one expected. Several inputs break more than one rule, so the
 * expected message also fixes the order in which the checks run. The successful cases examine the
 * returned bindings, which follow the order of the location records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Value;

// U1 and U3 are also written in folders of the expected state, while U2 and U4 appear only in
// location records. All four contain letters, so an upper-case spelling is a different string for
// the same UUID.
constexpr const char* U1 = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr const char* U2 = "22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
constexpr const char* U3 = "33333333-cccc-4ccc-8ccc-cccccccccccc";
constexpr const char* U4 = "44444444-dddd-4ddd-8ddd-dddddddddddd";

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

// All children go on a single page, and without children that page is still there but empty. A
// null uuid leaves the key out altogether, which stands for a folder captured without a UUID.
Value folder(const std::string& name, const std::vector<std::string>& children = {}, const char* uuid = nullptr) {
  Array page;
  for (const std::string& child : children) page.push_back(app(child));
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(std::move(page))})}};
  if (uuid != nullptr) record.set("uniqueIdentifier", Value(uuid));
  return Value(std::move(record));
}

Value widget(const std::string& id) {
  return Value(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value("small")}});
}

// The location carries its folder as property list bytes, and these are matched by content against
// the folders of the page. A test that changes a folder in the state without changing these bytes
// therefore breaks the match.
Value raw(const Value& record) { return Value(common::plistlib::dumps(record, common::plistlib::Fmt::binary)); }

// These seven keys are exactly what the schema check accepts; one more or one fewer is refused.
Value location(const std::string& local, const std::string& uuid, const std::string& page, int64_t row, int64_t column,
               int64_t cell, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(local)},
                          {"uniqueIdentifier", Value(uuid)},
                          {"pageID", Value(page)},
                          {"row", Value::integer(row)},
                          {"column", Value::integer(column)},
                          {"cellIndex", Value::integer(cell)},
                          {"expectedRawRecord", raw(record)}});
}

// The Dock holds two apps and the folder "Dock" at position 2; page P0 an app, the folder
// "Work" (U1) at record 1, false, and the folder "Play" (no UUID) at record 3; page P1 a
// widget and the folder "Read" (U3). Each folder is bound to a cell of its page.
struct Fixture {
  Value expected = state({
      {app("com.example.phone"), app("com.example.mail"), folder("Dock", {"com.example.notes"})},
      {app("com.example.maps"), folder("Work", {"com.example.docs"}, U1), Value(false),
       folder("Play", {"com.example.game"})},
      {widget("com.example.weather"), folder("Read", {}, U3)},
  });
  // The order matters: a page's place in this list is its page index and selects the matching list
  // after the Dock in the expected state.
  Value draft_pages = Value(Array{Value("P0"), Value("P1")});
  Value rows = Value::integer(6);
  Value columns = Value::integer(4);
  // On a page the cell index is row * columns + column: with 4 columns, row 5 and column 3 give
  // 23, and row 2 and column 1 give 9. In the Dock the row is 0 and the column is the folder's
  // position, here 2.
  Array locations = {
      location("local-dock", U4, "dock", 0, 2, 2, folder("Dock", {"com.example.notes"})),
      location("local-work", U1, "P0", 1, 0, 4, folder("Work", {"com.example.docs"}, U1)),
      location("local-play", U2, "P0", 5, 3, 23, folder("Play", {"com.example.game"})),
      location("local-read", U3, "P1", 2, 1, 9, folder("Read", {}, U3)),
  };

  // Record n must still be a dictionary, so a test that replaces it with something else cannot use
  // the setters on it afterwards.
  Dictionary& at(size_t n) { return *locations[n].asDictionary(); }
  void set(size_t n, const char* key, Value value) { at(n).set(key, std::move(value)); }
  void cell(size_t n, int64_t row, int64_t column, int64_t cell_index) {
    set(n, "row", Value::integer(row));
    set(n, "column", Value::integer(column));
    set(n, "cellIndex", Value::integer(cell_index));
  }
  void drop(size_t n, std::string_view key) {
    // Copies the entries that stay into a new dictionary and replaces the record only after the
    // loop, since the loop is still iterating over the old one.
    Dictionary kept;
    for (const auto& [k, v] : at(n)) {
      if (k != key) kept.set(k, v);
    }
    locations[n] = Value(std::move(kept));
  }
  // Skips the Dock, which is the first list, so page(0) is P0.
  plist::Value& page(size_t n) { return (*expected.asArray())[n + 1]; }

  // The locations are wrapped in a copy, so one Fixture can be run repeatedly. They go in by
  // pointer because the argument may be absent, which a null pointer expresses.
  Array run() const {
    const Value value(locations);
    return detail::validate_structural_folder_locations(&value, expected, draft_pages, rows, columns);
  }
  std::string error() const {
    return errorOf([&] { run(); });
  }
};

TEST(StructuralFolderLocations, BindsEveryFolderOnce) {
  const Fixture f;
  const Array bindings = f.run();
  ASSERT_EQ(bindings.size(), 4U);

  const Dictionary& dock = *bindings[0].asDictionary();
  // Comparing a vector checks the order of the keys as well as their presence. Seven come from the
  // location record; normalizedUUID, pinKey, pageIndex, recordIndex and record are added by the
  // validation.
  std::vector<std::string> keys;
  for (const auto& [key, value] : dock) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"localFolderID", "uniqueIdentifier", "normalizedUUID", "pinKey", "pageID",
                                            "pageIndex", "row", "column", "cellIndex", "recordIndex", "record",
                                            "expectedRawRecord"}));
  EXPECT_EQ(*dock.find("pinKey"), Value(std::string("folder:") + U4));
  // The Dock has no place among the draft pages, so its index is -1 and P0 starts at 0.
  EXPECT_EQ(*dock.find("pageIndex"), Value::integer(-1));
  EXPECT_EQ(*dock.find("recordIndex"), Value::integer(2));
  EXPECT_TRUE(common::typed_equal(*dock.find("record"), (*f.expected.asArray()->at(0).asArray())[2]));
  EXPECT_EQ(*dock.find("expectedRawRecord"), *f.locations[0].asDictionary()->find("expectedRawRecord"));

  const Dictionary& play = *bindings[2].asDictionary();
  EXPECT_EQ(*play.find("pageIndex"), Value::integer(0));
  // The record index counts every entry of the list, padding included: an app, "Work" and false
  // come before "Play", so it is 3, independent of the grid cell 23.
  EXPECT_EQ(*play.find("recordIndex"), Value::integer(3));
  EXPECT_EQ(*play.find("cellIndex"), Value::integer(23));
  const Dictionary& read = *bindings[3].asDictionary();
  EXPECT_EQ(*read.find("pageIndex"), Value::integer(1));
  EXPECT_EQ(*read.find("recordIndex"), Value::integer(1));
}

TEST(StructuralFolderLocations, UpperCaseUuidIsKeptAsWrittenAndNormalised) {
  const std::string upper = "22222222-BBBB-4BBB-8BBB-BBBBBBBBBBBB";
  Fixture f;
  // "Play" has no captured UUID, so there is no earlier spelling to agree with and upper case is
  // accepted. Only normalizedUUID is lowered; the pin key keeps the spelling as written.
  f.set(2, "uniqueIdentifier", Value(upper));
  const Array bindings = f.run();
  const Dictionary& play = *bindings[2].asDictionary();
  EXPECT_EQ(*play.find("uniqueIdentifier"), Value(upper));
  EXPECT_EQ(*play.find("normalizedUUID"), Value(U2));
  EXPECT_EQ(*play.find("pinKey"), Value("folder:" + upper));
}

TEST(StructuralFolderLocations, NoRecordsPassOnlyWithoutFolders) {
  Fixture f;
  f.locations.clear();
  EXPECT_EQ(f.error(), detail::FOLDER_PIN_BINDING_REQUIRED_MESSAGE);
  const Value plain = state({{app("com.example.phone")}, {app("com.example.maps")}});
  const Value empty{Array{}};
  // A null pointer and an empty list mean the same: no records, which is fine only when the state
  // has no folder to bind. The cast gives both list elements one type, without which the loop
  // would not compile.
  for (const Value* value : {static_cast<const Value*>(nullptr), &empty}) {
    EXPECT_TRUE(detail::validate_structural_folder_locations(value, plain, Value(Array{Value("P0")}), f.rows, f.columns)
                    .empty());
  }
  // A Dock folder alone needs its record too.
  const Value dock_only = state({{folder("Dock")}, {app("com.example.maps")}});
  EXPECT_EQ(errorOf([&] {
              detail::validate_structural_folder_locations(nullptr, dock_only, Value(Array{Value("P0")}), f.rows,
                                                           f.columns);
            }),
            detail::FOLDER_PIN_BINDING_REQUIRED_MESSAGE);
}

// Sixteen pages of 256 folders on a 16-by-16 grid: the largest list that passes.
TEST(StructuralFolderLocations, AtMost4096Records) {
  // The Dock comes first and stays empty, so that all 4096 folders belong to the sixteen pages.
  std::vector<Array> lists = {Array{}};
  Array draft_pages;
  Array locations;
  for (int page = 0; page < 16; ++page) {
    Array items;
    const std::string page_id = "P" + std::to_string(page);
    draft_pages.push_back(Value(page_id));
    for (int cell = 0; cell < 256; ++cell) {
      // Every folder needs a name of its own, because two equal folders on one page could not be
      // told apart when a record is matched.
      const Value record = folder("F" + std::to_string(page) + "." + std::to_string(cell));
      // A UUID is 36 characters, plus the terminating zero. The running number fills the first
      // eight hex digits, so the last folder, 15 * 256 + 255 = 4095, gets 00000fff.
      char uuid[37];
      std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-000000000000", page * 256 + cell);
      // Splits the cell number back into its position on the 16-wide grid: cell 35 is row 2,
      // column 3.
      locations.push_back(
          location("L" + std::to_string(page * 256 + cell), uuid, page_id, cell / 16, cell % 16, cell, record));
      items.push_back(record);
    }
    lists.push_back(std::move(items));
  }
  const Value expected = state(std::move(lists));
  const Value sixteen = Value::integer(16);
  Value value(locations);
  EXPECT_EQ(detail::validate_structural_folder_locations(&value, expected, Value(draft_pages), sixteen, sixteen).size(),
            4096U);
  // The 4097th record is a copy of the last one, which also repeats its local ID, UUID and cell.
  // The message about the list as a whole shows that the length is tested before any record.
  value.asArray()->push_back(locations.back());
  EXPECT_EQ(errorOf([&] {
              detail::validate_structural_folder_locations(&value, expected, Value(draft_pages), sixteen, sixteen);
            }),
            detail::FOLDER_LOCATIONS_MALFORMED_MESSAGE);
}

// One altered Fixture and its outcome. The change is applied to a Fixture that would pass as it
// stands, so the altered detail alone accounts for the refusal.
struct Refusal {
  const char* what;
  std::function<void(Fixture&)> change;
  std::string sentence;  // empty: accepted
};

void expectAll(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    // Built anew for each case, so that changes do not add up from one case to the next.
    Fixture f;
    c.change(f);
    EXPECT_EQ(f.error(), c.sentence.empty() ? "(accepted)" : c.sentence) << c.what;
  }
}

TEST(StructuralFolderLocations, ArgumentsAndGrid) {
  const std::string metrics = detail::FOLDER_GRID_METRICS_MESSAGE;
  expectAll({
      {"draft pages too few", [](Fixture& f) { f.draft_pages = Value(Array{Value("P0")}); },
       "The draft page identities are invalid."},
      {"draft pages repeated",
       [](Fixture& f) {
         // A page identifier has to lead to a single page, so the list is refused before any
         // location is resolved through it.
         f.draft_pages = Value(Array{Value("P0"), Value("P0")});
       },
       "The draft page identities are invalid."},
      {"16 by 16",
       [](Fixture& f) {
         // The cell index depends on the column count, so the three page folders need new ones: 1
         // * 16 + 0 = 16, 5 * 16 + 3 = 83 and 2 * 16 + 1 = 33. The Dock folder sits in row 0 and
         // keeps cell 2.
         f.rows = f.columns = Value::integer(16);
         f.cell(1, 1, 0, 16);
         f.cell(2, 5, 3, 83);
         f.cell(3, 2, 1, 33);
       },
       ""},
      {"20 by 13",
       [](Fixture& f) {
         // 20 by 13 makes 260 cells, 4 more than the accepted 16 by 16. The case with 21 columns
         // has only 6 * 21 = 126 cells, so each side is limited as well as the product. The cell
         // indices are left unadjusted, and the message shows that the grid is judged before them.
         f.rows = Value::integer(20);
         f.columns = Value::integer(13);
       },
       metrics},
      {"no rows", [](Fixture& f) { f.rows = Value::integer(0); }, metrics},
      {"21 columns", [](Fixture& f) { f.columns = Value::integer(21); }, metrics},
      {"boolean rows", [](Fixture& f) { f.rows = Value(true); }, metrics},
      {"real columns", [](Fixture& f) { f.columns = Value::real(4.0); }, metrics},
  });
  const Fixture f;
  // An empty dictionary is not treated like an empty list: the kind is refused even though there
  // is nothing in it.
  const Value dictionary{Dictionary{}};
  EXPECT_EQ(errorOf([&] {
              detail::validate_structural_folder_locations(&dictionary, f.expected, f.draft_pages, f.rows, f.columns);
            }),
            detail::FOLDER_LOCATIONS_MALFORMED_MESSAGE);
}

TEST(StructuralFolderLocations, CapturedFolderUuids) {
  // Captured UUIDs are those already written in the expected state. Replacing "Read" also makes
  // its location record stale, yet the UUID message is the one expected, so these checks come
  // before any record is matched. Both the repeat and the app name are found despite a different
  // letter case, and an app or widget may take neither the bare UUID nor its "folder:" form.
  expectAll({
      {"captured UUIDs repeat in other case",
       [](Fixture& f) { f.page(1).asArray()->at(1) = folder("Read", {}, "11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA"); },
       detail::CAPTURED_FOLDER_UUIDS_DUPLICATED_MESSAGE},
      {"captured UUID not canonical",
       [](Fixture& f) { f.page(1).asArray()->at(1) = folder("Read", {}, "{33333333-cccc-4ccc-8ccc-cccccccccccc}"); },
       detail::FOLDER_UUID_NOT_CANONICAL_MESSAGE},
      {"captured UUID not text",
       [](Fixture& f) {
         // Set by hand because the folder builder can only write a UUID as text.
         Value record = folder("Read");
         record.asDictionary()->set("uniqueIdentifier", Value::integer(3));
         f.page(1).asArray()->at(1) = record;
       },
       detail::FOLDER_UUID_INVALID_MESSAGE},
      {"an app named after a captured UUID",
       [](Fixture& f) { f.page(0).asArray()->at(0) = app("folder:33333333-CCCC-4CCC-8CCC-CCCCCCCCCCCC"); },
       detail::CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE},
      {"a widget named after a captured UUID", [](Fixture& f) { f.page(1).asArray()->at(0) = widget(U1); },
       detail::CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE},
  });
}

TEST(StructuralFolderLocations, RecordSchemaAndIdentities) {
  const std::string local255(255, 'x');
  std::string three85;
  // 85 characters of three bytes each make exactly 255 bytes, while 86 make 258. The pair of cases
  // shows that the limit counts encoded bytes and not characters.
  for (int n = 0; n < 85; ++n) three85 += "\xE2\x82\xAC";
  // A local ID must be new among all identities in play: "local-dock" belongs to record 0,
  // "com.example.docs" is an app inside the folder "Work", and "com.example.weather" is a widget.
  // A UUID of 35 characters is invalid, whereas one in braces fails for not being canonical. UUIDs
  // of two records are compared without regard to case, so an upper-case U4 repeats the Dock
  // folder's. A folder's local ID, UUID and pin key must also differ from one another.
  expectAll({
      {"eighth key", [](Fixture& f) { f.set(1, "extra", Value(true)); }, detail::FOLDER_LOCATION_SCHEMA_MESSAGE},
      {"no cellIndex", [](Fixture& f) { f.drop(1, "cellIndex"); }, detail::FOLDER_LOCATION_SCHEMA_MESSAGE},
      {"not a dictionary", [](Fixture& f) { f.locations[1] = Value("x"); }, detail::FOLDER_LOCATION_SCHEMA_MESSAGE},
      {"255-byte local ID", [&](Fixture& f) { f.set(1, "localFolderID", Value(local255)); }, ""},
      {"256-byte local ID", [&](Fixture& f) { f.set(1, "localFolderID", Value(local255 + "x")); },
       detail::FOLDER_LOCAL_ID_INVALID_MESSAGE},
      {"85 three-byte characters", [&](Fixture& f) { f.set(1, "localFolderID", Value(three85)); }, ""},
      {"86 three-byte characters", [&](Fixture& f) { f.set(1, "localFolderID", Value(three85 + "\xE2\x82\xAC")); },
       detail::FOLDER_LOCAL_ID_INVALID_MESSAGE},
      {"empty local ID", [](Fixture& f) { f.set(1, "localFolderID", Value("")); },
       detail::FOLDER_LOCAL_ID_INVALID_MESSAGE},
      {"encoded surrogate", [](Fixture& f) { f.set(1, "localFolderID", Value("\xED\xA0\x80")); },
       detail::FOLDER_LOCAL_ID_INVALID_MESSAGE},
      {"integer local ID", [](Fixture& f) { f.set(1, "localFolderID", Value::integer(1)); },
       detail::FOLDER_LOCAL_ID_INVALID_MESSAGE},
      {"repeated local ID", [](Fixture& f) { f.set(1, "localFolderID", Value("local-dock")); },
       detail::FOLDER_LOCAL_ID_AMBIGUOUS_MESSAGE},
      {"local ID of a folder child app", [](Fixture& f) { f.set(1, "localFolderID", Value("com.example.docs")); },
       detail::FOLDER_LOCAL_ID_AMBIGUOUS_MESSAGE},
      {"local ID of a widget", [](Fixture& f) { f.set(1, "localFolderID", Value("com.example.weather")); },
       detail::FOLDER_LOCAL_ID_AMBIGUOUS_MESSAGE},
      {"UUID 35 characters", [](Fixture& f) { f.set(2, "uniqueIdentifier", Value(std::string(U2).substr(1))); },
       detail::FOLDER_UUID_INVALID_MESSAGE},
      {"UUID in braces", [](Fixture& f) { f.set(2, "uniqueIdentifier", Value("{" + std::string(U2) + "}")); },
       detail::FOLDER_UUID_NOT_CANONICAL_MESSAGE},
      {"UUIDs differing in case only",
       [](Fixture& f) { f.set(2, "uniqueIdentifier", Value("44444444-DDDD-4DDD-8DDD-DDDDDDDDDDDD")); },
       detail::TARGET_FOLDER_UUIDS_DUPLICATED_MESSAGE},
      {"UUID of an app", [](Fixture& f) { f.page(0).asArray()->at(0) = app(std::string("folder:") + U2); },
       detail::FOLDER_IDENTITY_COLLIDES_MESSAGE},
      {"local ID is its UUID", [](Fixture& f) { f.set(2, "localFolderID", Value(U2)); },
       detail::FOLDER_IDENTITY_COLLIDES_MESSAGE},
      {"local ID is its pin", [](Fixture& f) { f.set(2, "localFolderID", Value(std::string("folder:") + U2)); },
       detail::FOLDER_IDENTITY_COLLIDES_MESSAGE},
  });
}

TEST(StructuralFolderLocations, PagesCellsAndRecords) {
  const std::string cell = detail::FOLDER_CELL_INVALID_MESSAGE;
  // Row 6 with cell 24 and column -1 with cell 3 both satisfy row * 4 + column, so only the range
  // check can refuse them. Row 1, column 0 belongs to cell 4, not 1. A boolean row would equal 1
  // as a number but has the wrong kind. Two folders overlap only when page and cell both agree.
  // The bytes must match exactly one folder on the record's own page: none, as with a stale copy
  // or a folder of another page, and two are both ambiguous.
  expectAll({
      {"unknown page", [](Fixture& f) { f.set(1, "pageID", Value("P9")); }, detail::FOLDER_UNKNOWN_PAGE_MESSAGE},
      {"page not text", [](Fixture& f) { f.set(1, "pageID", Value::integer(0)); }, detail::FOLDER_UNKNOWN_PAGE_MESSAGE},
      {"row past the grid", [](Fixture& f) { f.cell(1, 6, 0, 24); }, cell},
      {"negative column", [](Fixture& f) { f.cell(1, 1, -1, 3); }, cell},
      {"cell not row-major", [](Fixture& f) { f.cell(1, 1, 0, 1); }, cell},
      {"boolean row", [](Fixture& f) { f.set(1, "row", Value(true)); }, cell},
      {"same cell twice", [](Fixture& f) { f.cell(2, 1, 0, 4); }, detail::TARGET_FOLDERS_OVERLAP_MESSAGE},
      {"same cell on another page", [](Fixture& f) { f.cell(3, 1, 0, 4); }, ""},
      {"record not data", [](Fixture& f) { f.set(1, "expectedRawRecord", Value("x")); },
       detail::MISSING_PAYLOAD_MESSAGE},
      {"record not a property list", [](Fixture& f) { f.set(1, "expectedRawRecord", Value(Data{'x'})); },
       detail::INVALID_PAYLOAD_MESSAGE},
      {"record not a folder", [](Fixture& f) { f.set(1, "expectedRawRecord", raw(app("com.example.maps"))); },
       detail::FOLDER_RECORD_INVALID_MESSAGE},
      {"record stale", [](Fixture& f) { f.set(1, "expectedRawRecord", raw(folder("Work", {}, U1))); },
       detail::FOLDER_RECORD_AMBIGUOUS_MESSAGE},
      {"record of another page", [](Fixture& f) { f.set(3, "expectedRawRecord", *f.at(2).find("expectedRawRecord")); },
       detail::FOLDER_RECORD_AMBIGUOUS_MESSAGE},
      {"two identical folders on the page",
       [](Fixture& f) { f.page(0).asArray()->at(2) = folder("Play", {"com.example.game"}); },
       detail::FOLDER_RECORD_AMBIGUOUS_MESSAGE},
      {"one folder bound twice",
       [](Fixture& f) {
         // Turns the Dock record into a second one for "Play". Its UUID and local ID remain
         // distinct and cell 0 is free, so no earlier check applies and the refusal comes from the
         // folder already being bound.
         f.set(0, "expectedRawRecord", raw(folder("Play", {"com.example.game"})));
         f.set(0, "pageID", Value("P0"));
         f.cell(0, 0, 0, 0);
       },
       detail::FOLDER_RECORD_BOUND_TWICE_MESSAGE},
  });
}

TEST(StructuralFolderLocations, DockSlots) {
  const int64_t columns = 4;
  // Cell 3 for row 0, column 2 fails the general cell formula first. Row 1, column 2 with cell 4 +
  // 2 = 6 satisfies that formula and is refused only by the rule for Dock slots, as is column 1,
  // because the folder stands at position 2.
  expectAll({
      {"Dock position 2", [](Fixture&) {}, ""},
      {"cell is not the column", [](Fixture& f) { f.cell(0, 0, 2, 3); }, detail::FOLDER_CELL_INVALID_MESSAGE},
      {"second row", [&](Fixture& f) { f.cell(0, 1, 2, columns + 2); }, detail::DOCK_FOLDER_SLOT_MESSAGE},
      {"another Dock position", [](Fixture& f) { f.cell(0, 0, 1, 1); }, detail::DOCK_FOLDER_SLOT_MESSAGE},
      {"a draft page named dock",
       [](Fixture& f) {
         // The page ID "dock" goes on meaning the Dock even when a draft page has that name, so
         // "Work" is searched for there and not found. P0 is gone from the list too, but record 1
         // is refused before record 2, which still names it, is reached.
         f.draft_pages = Value(Array{Value("dock"), Value("P1")});
         f.set(1, "pageID", Value("dock"));
       },
       detail::FOLDER_RECORD_AMBIGUOUS_MESSAGE},
  });
}

TEST(StructuralFolderLocations, UuidAgreementWithTheBoundFolder) {
  // A folder captured with a UUID must keep its exact spelling, so here a change of case alone is
  // a refusal. "Play" has no UUID of its own and may not borrow one captured for another folder.
  // U3 is also used by record 3, but record 2 is refused before that repeat is noticed.
  expectAll({
      {"captured lower, written upper",
       [](Fixture& f) { f.set(1, "uniqueIdentifier", Value("11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA")); },
       detail::TARGET_FOLDER_UUID_DIFFERS_MESSAGE},
      {"another captured folder's UUID for a folder without one",
       [](Fixture& f) { f.set(2, "uniqueIdentifier", Value(U3)); }, detail::TARGET_FOLDER_UUID_COLLIDES_MESSAGE},
  });
}

TEST(StructuralFolderLocations, LocalIdentitiesAgainstFolderUuidsAndPins) {
  // The first two local IDs clash with UUIDs written in the expected state, once bare and once as
  // a pin. In the last case U2 is captured nowhere and is supplied only by record 2, after record
  // 1 has used its pin as a local ID, so the clash can be seen only by comparing with the pins of
  // later records too.
  expectAll({
      {"local ID is another captured UUID", [](Fixture& f) { f.set(2, "localFolderID", Value(U3)); },
       detail::LOCAL_ID_COLLIDES_IDENTITY_MESSAGE},
      {"local ID is another captured pin",
       [](Fixture& f) { f.set(2, "localFolderID", Value(std::string("folder:") + U1)); },
       detail::LOCAL_ID_COLLIDES_IDENTITY_MESSAGE},
      {"local ID is another record's pin, folder without UUID",
       [](Fixture& f) { f.set(1, "localFolderID", Value(std::string("folder:") + U2)); },
       detail::LOCAL_ID_COLLIDES_PIN_MESSAGE},
  });
}

}  // namespace
}  // namespace tessaloom::gridcommit
