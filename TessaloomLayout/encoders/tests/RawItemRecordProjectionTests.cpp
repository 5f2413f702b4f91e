/*
 * Checks how captured icon records are rewritten into the form that is sent back: a record is
 * passed on unchanged, reduced to a shorter form, or refused with an error case. The outcome
 * depends on the record's shape, on the set of known app ids and on a set of kept records that
 * bypass the id check. Folders apply the same rules to their children, so one bad child refuses
 * the whole folder. A last test covers the lookup of app cells by id.
 */
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"

#include <gtest/gtest.h>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

// The known apps for the tests below; app.x and app.gone are left out on purpose so that records
// naming them are refused.
const AppIDSet kApps{"app.d", "app.e"};

// Gives the error case of a projection, or no value if the record was accepted. Without a second
// argument no record is exempt from the checks.
std::optional<ErrorCase> refusal(const Value& record, const KeptRecordSet& kept = {}) {
  return testing::thrownErrorCase<editor::RicherLayoutDraftEncoderError>([&] { projectRawItem(record, kApps, kept); });
}

TEST(RawItemRecordProjection, ProjectsEachKindOfRecord) {
  // The extra key x must survive, which shows that a modern record is passed through whole and not
  // rebuilt from known keys.
  const Value modernApp(
      Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("app.d")}, {"x", Value("y")}});
  const Value widget(Dictionary{{"iconType", Value("custom")}, {"gridSize", Value("small")}});
  struct Case {
    const char* name;
    Value record;
    Value projected;
  };
  // Records without iconType are the legacy ones. They shrink to the bare id string when the
  // bundle id is absent or equal to the display id; when it differs, a modern record with exactly
  // three keys is built and other keys are dropped. Inside a folder, the legacy child becomes a
  // string while false keeps its position, so the children after it do not move up.
  const std::vector<Case> cases = {
      {"placeholder", Value(false), Value(false)},
      {"modern app record, unchanged", modernApp, modernApp},
      {"widget, unchanged", widget, widget},
      {"legacy leaf", Value(Dictionary{{"displayIdentifier", Value("app.d")}, {"displayName", Value("D")}}),
       Value("app.d")},
      {"legacy leaf with the same bundle id",
       Value(Dictionary{{"displayIdentifier", Value("app.d")}, {"bundleIdentifier", Value("app.d")}}), Value("app.d")},
      {"legacy leaf with another bundle id",
       Value(Dictionary{
           {"displayIdentifier", Value("app.d")}, {"bundleIdentifier", Value("com.b")}, {"other", Value("dropped")}}),
       Value(Dictionary{
           {"iconType", Value("app")}, {"displayIdentifier", Value("app.d")}, {"bundleIdentifier", Value("com.b")}})},
      {"folder page keeps its empty slot",
       Value(Dictionary{{"listType", Value("folder")},
                        {"displayName", Value("F")},
                        {"iconLists", Value(Array{Value(Array{Value(Dictionary{{"displayIdentifier", Value("app.d")}}),
                                                              Value(false), modernApp})})}}),
       Value(Dictionary{{"listType", Value("folder")},
                        {"displayName", Value("F")},
                        {"iconLists", Value(Array{Value(Array{Value("app.d"), Value(false), modernApp})})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectRawItem(c.record, kApps, {}), c.projected);
  }
  EXPECT_EQ(projectRawItemList(Value(Array{}), kApps, {}), Array{});
}

TEST(RawItemRecordProjection, RefusesWhatItCannotVouchFor) {
  EXPECT_EQ(refusal(Value(true)), ErrorCase::unsupportedLeafRecord);
  // A bare id is what a legacy leaf is projected to, but it is refused as input, so a projected
  // result cannot be projected a second time.
  EXPECT_EQ(refusal(Value("app.d")), ErrorCase::unsupportedLeafRecord);
  EXPECT_EQ(refusal(Value(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("app.x")}})),
            ErrorCase::unsupportedLeafRecord);
  EXPECT_EQ(refusal(Value(Dictionary{{"iconType", Value("mystery")}})), ErrorCase::unsupportedLeafRecord);
  // The known app id does not help here: a listType other than folder is refused before the record
  // could count as a legacy leaf.
  EXPECT_EQ(refusal(Value(Dictionary{{"listType", Value("stack")}, {"displayIdentifier", Value("app.d")}})),
            ErrorCase::unsupportedLeafRecord);
  EXPECT_EQ(refusal(Value(Dictionary{{"listType", Value("folder")}})), ErrorCase::unsupportedLeafRecord);
  EXPECT_EQ(refusal(Value(Dictionary{{"displayIdentifier", Value("app.d")}, {"bundleIdentifier", Value("")}})),
            ErrorCase::unsupportedLeafRecord);
  // A folder whose child is not among the apps fails as a whole.
  EXPECT_EQ(
      refusal(Value(Dictionary{
          {"listType", Value("folder")},
          {"iconLists", Value(Array{Value(Array{Value(Dictionary{{"displayIdentifier", Value("app.gone")}})})})}})),
      ErrorCase::unsupportedLeafRecord);
  // A folder without iconLists is an unsupported record, but one whose list holds something other
  // than an array is a malformed archive. The same case answers when the outermost value is no
  // array.
  EXPECT_EQ(refusal(Value(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Array{Value("page")})}})),
            ErrorCase::invalidArchive);
  EXPECT_EQ(testing::thrownErrorCase<editor::RicherLayoutDraftEncoderError>(
                [&] { projectRawItemList(Value(Dictionary{}), kApps, {}); }),
            ErrorCase::invalidArchive);
}

TEST(RawItemRecordProjection, AKeptRecordPassesWhateverItNames) {
  const Value foreign(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("app.x")}});
  // A record is kept by the canonical bytes of its whole content, not by its id. The same app.x
  // record is refused above with an empty kept set and passes unchanged here.
  const std::vector<uint8_t> form = model::encodeCanonicalPropertyList(foreign);
  EXPECT_EQ(projectRawItem(foreign, kApps, {std::string(form.begin(), form.end())}), foreign);
}

TEST(RawItemRecordProjection, HomeAppCellsKeepTheLaterPlacement) {
  using model::Item;
  const model::Layout layout = testing::LayoutBuilder()
                                   .apps({"a", "b"})
                                   .page("p0", {testing::at(Item::app("a"), 0, 0)})
                                   .page("p1", {testing::at(Item::app("a"), 2, 1), testing::at(Item::app("b"), 0, 0)})
                                   .dock({})
                                   .build();
  // App a stands on p0 at column 0, row 0 and on p1 at column 2, row 1. The map has one entry per
  // id, so the later page replaces the earlier one and two entries remain for three placements.
  const auto cells = homeAppCellsByID(layout);
  EXPECT_EQ(cells.at("a"), std::make_pair(std::string("p1"), model::CellRect{2, 1, 1, 1}));
  EXPECT_EQ(cells.size(), 2u);
}

}  // namespace
}  // namespace tessaloom::encoders
