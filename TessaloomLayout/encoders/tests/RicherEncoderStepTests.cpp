#include <gtest/gtest.h>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using plist::Array;
using plist::Value;
namespace Encoder = RicherLayoutDraftEncoder;
namespace sb = testing::springboard;

// --- Folder record packing ---

using Slots = std::vector<std::optional<std::string>>;

model::Folder folderOf(std::vector<Slots> pages) {
  model::Folder folder;
  folder.id = "folder.1";
  folder.displayName = "Work";
  folder.pages = std::move(pages);
  return folder;
}

plist::Dictionary recordOf(const std::vector<Array>& lists) {
  plist::Dictionary record = sb::folder(lists, "Work");
  record.set("uniqueIdentifier", Value("kept"));
  return record;
}

TEST(RicherFolderRecordPacking, PacksTheFolderAppsFromTheFirstSlotAndKeepsOtherKeys) {
  plist::Dictionary record = recordOf({Array{Value(sb::app("a")), sb::placeholder(), Value(sb::app("b"))}});
  Encoder::packFolderRecord(folderOf({{"a", "b", std::nullopt}}), record, false);
  EXPECT_EQ(*record.find("iconLists"), Value(Array{Value(Array{Value(sb::app("a")), Value(sb::app("b"))})}));
  EXPECT_EQ(*record.find("uniqueIdentifier"), Value("kept"));
  EXPECT_EQ(*record.find("displayName"), Value("Work"));
}

TEST(RicherFolderRecordPacking, AuthoredFoldersMayHaveSeveralPages) {
  const std::vector<Array> lists{Array{Value(sb::app("a")), sb::placeholder()}, Array{Value(sb::app("b"))}};
  plist::Dictionary record = recordOf(lists);
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
              Encoder::packFolderRecord(folderOf({{"a"}, {"b"}}), record, false);
            }),
            ErrorCase::invalidFolderIdentityBinding);
  EXPECT_EQ(record, recordOf(lists));
  Encoder::packFolderRecord(folderOf({{"a"}, {"b"}}), record, true);
  EXPECT_EQ(*record.find("iconLists"),
            Value(Array{Value(Array{Value(sb::app("a"))}), Value(Array{Value(sb::app("b"))})}));
}

TEST(RicherFolderRecordPacking, RefusalsLeaveTheRecordUnchanged) {
  const Array ab{Value(sb::app("a")), Value(sb::app("b"))};
  struct Case {
    const char* name;
    std::vector<Slots> pages;
    std::vector<Array> lists;
    bool authored;
    ErrorCase expected;
  };
  Array ten;
  Slots tenSlots;
  for (int i = 0; i < 10; ++i) {
    ten.push_back(Value(sb::app("x" + std::to_string(i))));
    tenSlots.push_back("x" + std::to_string(i));
  }
  const std::vector<Case> cases = {
      {"gap before an app", {{"a", std::nullopt, "b"}}, {ab}, false, ErrorCase::unsupportedSparseFolderSlots},
      {"another app at a position",
       {{"a", "c"}},
       {Array{Value(sb::app("a")), Value(sb::app("c2"))}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
      {"same apps in another order", {{"b", "a"}}, {ab}, false, ErrorCase::invalidFolderIdentityBinding},
      {"record holds an extra app", {{"a"}}, {ab}, false, ErrorCase::invalidFolderIdentityBinding},
      {"record entry without identifier",
       {{"a", "b"}},
       {Array{Value(sb::app("a")), Value(sb::widget("small"))}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
      {"page count differs", {{"a", "b"}}, {ab, ab}, true, ErrorCase::invalidFolderIdentityBinding},
      {"empty page", {{std::nullopt}}, {Array{sb::placeholder()}}, false, ErrorCase::invalidFolderIdentityBinding},
      {"no page", {}, {}, true, ErrorCase::invalidFolderIdentityBinding},
      {"app on two pages",
       {{"a"}, {"a"}},
       {Array{Value(sb::app("a"))}, Array{Value(sb::app("a"))}},
       true,
       ErrorCase::invalidFolderIdentityBinding},
      {"more than nine slots", {tenSlots}, {ten}, false, ErrorCase::invalidFolderIdentityBinding},
      {"legacy leaf that is no plain app",
       {{"a"}},
       {Array{Value(plist::Dictionary{{"displayIdentifier", Value("a")}, {"listType", Value("folder")}})}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plist::Dictionary record = recordOf(c.lists);
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                  [&] { Encoder::packFolderRecord(folderOf(c.pages), record, c.authored); }),
              c.expected);
    EXPECT_EQ(record, recordOf(c.lists));
  }
}

TEST(RicherFolderRecordPacking, RefusesRecordsWithoutIconLists) {
  for (plist::Dictionary record : {plist::Dictionary{}, plist::Dictionary{{"listType", Value("folder")}},
                                   plist::Dictionary{{"iconLists", Value(Array{Value("a")})}}}) {
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                  [&] { Encoder::packFolderRecord(folderOf({{"a"}}), record, false); }),
              ErrorCase::invalidFolderIdentityBinding);
  }
}

}  // namespace
}  // namespace tessaloom::encoders
