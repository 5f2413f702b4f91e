/*
 * Checks the rules for the child pages of an authored folder by passing one folder, its captured
 * source bindings, the operations and the device metrics to the validator. The operations decide
 * whether anything is read at all. A folder identical to its capture is then exempt; any other has
 * its pages, children and capacity checked. Each case expects either acceptance or the sentence of
 * the first rule that fails, so the tables also fix the order of the rules.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/folder_compaction.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

// Numbers the apps from 0 after the prefix. Pages built with different prefixes share no app,
// which keeps the duplicate rule out of the capacity cases.
Array apps(const std::string& prefix, int count) {
  Array page;
  for (int at = 0; at < count; ++at) page.push_back(app(prefix + std::to_string(at)));
  return page;
}

// Each array becomes one child page, so {{}} gives a folder with one empty page, not a folder
// without pages. The two raise different sentences.
Value folderOf(std::vector<Array> pages) {
  Array lists;
  for (Array& page : pages) lists.emplace_back(std::move(page));
  return Value(Dictionary{
      {"listType", Value("folder")}, {"displayName", Value("Work")}, {"iconLists", Value(std::move(lists))}});
}

// The captured record is stored as binary property-list data, so the validator has to decode it
// before it can compare it with the target.
Value binding(const std::string& local, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(local)}, {"rawRecord", Value(plist::writeBinary(record))}});
}

// A location record as the folder location check builds it; only two keys are read here.
Value location(const std::string& local, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(local)}, {"record", record}});
}

// An empty optional leaves its key out. The Home Screen row count is always present and differs
// from the folder's 3, so it cannot stand in for a missing folder row count unnoticed.
Value metricsOf(std::optional<Value> maxPages, std::optional<Value> rows, std::optional<Value> columns) {
  Dictionary metrics{{"homeScreenIconRows", Value::integer(6)}};
  if (maxPages) metrics.set("homeScreenIconFolderMaxPages", *maxPages);
  if (rows) metrics.set("homeScreenIconFolderRows", *rows);
  if (columns) metrics.set("homeScreenIconFolderColumns", *columns);
  return Value(std::move(metrics));
}

const Value THREE = Value::integer(3);
// Two child pages of 3 by 3. It must stay below THREE, because constants in one file are
// initialised in the order they are written.
const Value REPORTED = metricsOf(Value::integer(2), THREE, THREE);
const Array FOLDER_OPERATIONS{Value("folderMembership")};

const std::string ok = "(accepted)";
const std::string capacity = detail::FOLDER_CHILD_CAPACITY_MESSAGE;
const std::string pageSize = "An authored folder child page is empty or too large.";
const std::string children = "An authored folder contains unsupported or duplicated children.";

// The folder always has the local ID "L1", so a binding under another ID must have no effect.
std::string compaction(const Value& target, const Value& metrics, const Array& bindings = {},
                       const Array& operations = FOLDER_OPERATIONS) {
  return errorOf([&] {
    detail::validate_ordinary_authored_folder_compaction(Value(bindings), Array{location("L1", target)}, operations,
                                                         metrics);
  });
}

TEST(AuthoredFolderCompaction, WithoutFolderOperationsNothingIsRead) {
  // The locations, the bindings and the metrics are all of the wrong kind. Reading any of them
  // could not end in acceptance, so acceptance shows that the operations are looked at first.
  const Array unreadable{Value(false), Value("not a location")};
  for (const Array& operations :
       {Array{}, Array{Value("appPlacement"), Value("folderName"), Value("widgetPlacement")}}) {
    EXPECT_EQ(errorOf([&] {
                detail::validate_ordinary_authored_folder_compaction(Value("junk"), unreadable, operations,
                                                                     Value::integer(0));
              }),
              ok);
  }
  // Each of the three folder operations calls for the check.
  for (const char* operation : {"folderMembership", "folderChildOrder", "folderCreationOrRemoval"}) {
    // The empty child page is there to be refused: the sentence proves that the check ran. The
    // folder operation comes second in the list, so the whole list must be searched.
    EXPECT_EQ(compaction(folderOf({{}}), Value(Dictionary{}), {}, Array{Value("dockOrder"), Value(operation)}),
              pageSize)
        << operation;
  }
}

TEST(AuthoredFolderCompaction, ShapesAndCapacity) {
  const Value nested = folderOf({{app("a")}});
  const Value widget = Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}});
  const Value none = Value(Dictionary{});
  struct Case {
    Value target;
    Value metrics;
    std::string expected;
    const char* what;
  };
  // A page holds one to nine apps, and an app may appear once in the whole folder. Only a folder
  // with several pages needs the metrics: an integer page limit no lower than its page count, and
  // a 3 by 3 grid. The types are treated differently: 3.0 is accepted for the grid, but 2.0 is
  // refused as a page limit. UINT64_MAX must stay a large limit and not turn negative. A duplicate
  // on page one is reported before an empty page two, so pages are checked in turn.
  const Case cases[] = {
      {folderOf({apps("a", 9)}), none, ok, "one page of nine apps needs no metrics"},
      {folderOf({apps("a", 10)}), REPORTED, pageSize, "ten apps on a page"},
      {folderOf({{}}), REPORTED, pageSize, "an empty child page"},
      {folderOf({apps("a", 1), {}}), REPORTED, pageSize, "an empty second page"},
      {folderOf({apps("a", 2), apps("b", 9)}), REPORTED, ok, "two pages within the reported capacity"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value(true), THREE, THREE), capacity, "page limit true"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::integer(1), THREE, THREE), capacity,
       "page limit below the page count"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::real(2.0), THREE, THREE), capacity,
       "a real page limit"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(std::nullopt, THREE, THREE), capacity, "no page limit"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::unsignedInteger(UINT64_MAX), THREE, THREE), ok,
       "a page limit above the signed range"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::integer(2), Value::real(3.0), Value::real(3.0)), ok,
       "a 3.0 grid counts as 3"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::integer(2), std::nullopt, THREE), capacity, "no rows"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::integer(2), Value(true), THREE), capacity, "rows true"},
      {folderOf({apps("a", 2), apps("b", 1)}), metricsOf(Value::integer(2), THREE, Value::integer(4)), capacity,
       "four columns"},
      {folderOf({{app("a"), app("b")}, {app("a")}}), REPORTED, children, "one app on two child pages"},
      {folderOf({{app("a"), nested}}), REPORTED, children, "a nested folder"},
      {folderOf({{app("a"), widget}}), REPORTED, children, "a widget"},
      {folderOf({{app("a"), Value(false)}}), REPORTED, children, "false padding"},
      {folderOf({{app("a"), app("a")}, {}}), REPORTED, children, "a duplicate before an empty page"},
      {Value(Dictionary{{"iconLists", Value(Array{Value(apps("a", 1))})}}), REPORTED,
       "An authored folder is not an ordinary folder.", "no list type"},
      {Value(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Array{})}}), REPORTED,
       "An authored folder has no child pages.", "no child pages"},
  };
  for (const Case& c : cases) EXPECT_EQ(compaction(c.target, c.metrics), c.expected) << c.what;
}

TEST(AuthoredFolderCompaction, AFolderLeftAsCapturedIsNotCheckedAgain) {
  // Out of shape (a nested folder, more pages than reported) but exactly as captured.
  const Value captured = folderOf({{app("a"), folderOf({{app("n")}})}, {app("b")}, {app("c")}});
  // The same folder is refused below as soon as the binding does not match, so only the comparison
  // with the capture admits it.
  EXPECT_EQ(compaction(captured, REPORTED, {binding("L1", captured)}), ok);
  // Another local ID's capture does not count.
  EXPECT_EQ(compaction(captured, REPORTED, {binding("L2", captured)}), children);
  // One child moved: checked in full.
  const Value moved = folderOf({{folderOf({{app("n")}}), app("a")}, {app("b")}, {app("c")}});
  // The first page holds the same two items in the other order. Order is part of the comparison,
  // so the exemption is lost and the nested folder is refused.
  EXPECT_EQ(compaction(moved, REPORTED, {binding("L1", captured)}), children);
  // The same values with a real in place of an integer, either way round, are not the same.
  const Value withInteger = folderOf({{app("a")}, {app("b")}, {app("c")}});
  Value withReal = withInteger;
  withReal.asDictionary()->set("badgeCount", Value::real(1.0));
  Value withOne = withInteger;
  withOne.asDictionary()->set("badgeCount", Value::integer(1));
  // The three pages hold plain, distinct apps, so the only fault is the reported limit of two. The
  // capacity sentence therefore shows that 1.0 and 1 were not taken as equal and the exemption was
  // not given.
  EXPECT_EQ(compaction(withReal, REPORTED, {binding("L1", withOne)}), capacity);
  EXPECT_EQ(compaction(withOne, REPORTED, {binding("L1", withReal)}), capacity);
  // A later binding of the same local ID replaces the earlier one.
  EXPECT_EQ(compaction(captured, REPORTED, {binding("L1", captured), binding("L1", moved)}), children);
  EXPECT_EQ(compaction(captured, REPORTED, {binding("L1", moved), binding("L1", captured)}), ok);
}

TEST(AuthoredFolderCompaction, RefusalsOfTheCalledChecksPassThrough) {
  const Value badBundle =
      Value(Dictionary{{"displayIdentifier", Value("com.a")}, {"bundleIdentifier", Value::integer(1)}});
  // The specific sentence must reach the caller and not be replaced by the general one about
  // unsupported children.
  EXPECT_EQ(compaction(folderOf({{badBundle}}), REPORTED), detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE);
  // The folder itself is valid, so the refusal comes from decoding the empty record. A broken
  // capture is not treated as a missing one.
  const Value badRaw = Value(Dictionary{{"localFolderID", Value("L1")}, {"rawRecord", Value(plist::Data{})}});
  EXPECT_EQ(compaction(folderOf({{app("a")}}), REPORTED, {badRaw}), "A bounded property-list payload is missing.");
}

TEST(AuthoredFolderCompaction, AnIncompleteRecordIsNeverAdmitted) {
  const Array operations = FOLDER_OPERATIONS;
  const Value folder = folderOf({{app("a")}});
  // The bindings and locations are copied into the returned function because it is called after
  // run has returned, when its reference parameters are gone.
  const auto run = [&](const Array& bindings, const Array& locations) {
    return [&, bindings, locations] {
      detail::validate_ordinary_authored_folder_compaction(Value(bindings), locations, operations, REPORTED);
    };
  };
  // The binding has no raw record, and the location in the next case has no record. Both end in
  // std::out_of_range rather than in a refusal sentence, and neither is skipped as if there were
  // nothing to compare.
  EXPECT_TRUE(testing::thrownError<std::out_of_range>(
      run({Value(Dictionary{{"localFolderID", Value("L1")}})}, {location("L1", folder)})));
  EXPECT_TRUE(testing::thrownError<std::out_of_range>(run({}, {Value(Dictionary{{"localFolderID", Value("L1")}})})));
}

}  // namespace
}  // namespace tessaloom::gridcommit
