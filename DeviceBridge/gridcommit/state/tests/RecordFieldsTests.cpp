#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

const uint64_t ABOVE_INT64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;

Value unsignedInteger(uint64_t v) { return Value(plist::Integer::fromUnsigned(v)); }

Dictionary keyed(const std::vector<std::string>& keys) {
  Dictionary out;
  for (const std::string& key : keys) out.set(key, Value(true));
  return out;
}

TEST(RecordFields, KeySetsAreExact) {
  const NameSet keys = {"a", "b"};
  EXPECT_TRUE(has_exact_keys(keyed({"b", "a"}), keys));
  EXPECT_FALSE(has_exact_keys(keyed({"a"}), keys));
  EXPECT_FALSE(has_exact_keys(keyed({"a", "b", "c"}), keys));
  EXPECT_FALSE(has_exact_keys(keyed({"a", "c"}), keys));

  // The optional key may stand beside the required ones, never in place of one.
  EXPECT_TRUE(has_exact_keys(keyed({"a", "b"}), keys, "c"));
  EXPECT_TRUE(has_exact_keys(keyed({"a", "b", "c"}), keys, "c"));
  EXPECT_FALSE(has_exact_keys(keyed({"a", "c"}), keys, "c"));
  EXPECT_FALSE(has_exact_keys(keyed({"a", "b", "c", "d"}), keys, "c"));
  EXPECT_TRUE(has_exact_keys(keyed({"a", "b"}), keys, "a"));
  EXPECT_FALSE(has_exact_keys(keyed({"a"}), keys, "a"));
}

TEST(RecordFields, TextAndTextListsAreExactStrings) {
  const Value text("folder");
  EXPECT_TRUE(is_text(&text, "folder"));
  EXPECT_FALSE(is_text(&text, "Folder"));
  EXPECT_FALSE(is_text(nullptr, "folder"));
  const Value data(plist::Data{'f', 'o', 'l', 'd', 'e', 'r'});
  EXPECT_FALSE(is_text(&data, "folder"));

  const Value list(Array{Value("a"), Value("b")});
  EXPECT_TRUE(is_text_list(&list, {"a", "b"}));
  EXPECT_FALSE(is_text_list(&list, {"b", "a"}));
  EXPECT_FALSE(is_text_list(&list, {"a"}));
  EXPECT_FALSE(is_text_list(nullptr, {}));
  const Value nested(Array{Value(Array{Value("a")})});
  EXPECT_FALSE(is_text_list(&nested, {"a"}));
  const Value empty{Array{}};
  EXPECT_TRUE(is_text_list(&empty, {}));
}

TEST(RecordFields, AFolderRecordHasTheTextFolderAsItsListType) {
  EXPECT_TRUE(is_folder_record(Value(Dictionary{{"listType", Value("folder")}})));
  EXPECT_FALSE(is_folder_record(Value(Dictionary{{"listType", Value("Folder")}})));
  EXPECT_FALSE(is_folder_record(Value(Dictionary{{"listType", Value(Array{Value("folder")})}})));
  EXPECT_FALSE(is_folder_record(Value(Dictionary{{"iconType", Value("folder")}})));
  EXPECT_FALSE(is_folder_record(Value("folder")));
}

TEST(RecordFields, IntegersKeepTheirExactKinds) {
  const Dictionary metrics{{"rows", Value::integer(6)},
                           {"flag", Value(true)},
                           {"real", Value::real(6.0)},
                           {"huge", unsignedInteger(ABOVE_INT64)},
                           {"negative", Value::integer(-1)}};
  EXPECT_EQ(exact_integer_field(metrics, "rows"), 6);
  EXPECT_EQ(exact_integer_field(metrics, "flag"), std::nullopt);
  EXPECT_EQ(exact_integer_field(metrics, "real"), std::nullopt);
  EXPECT_EQ(exact_integer_field(metrics, "huge"), std::nullopt);
  EXPECT_EQ(exact_integer_field(metrics, "missing"), std::nullopt);

  EXPECT_EQ(non_negative_integer(metrics.find("rows")), 6u);
  EXPECT_EQ(non_negative_integer(metrics.find("huge")), ABOVE_INT64);
  EXPECT_EQ(non_negative_integer(metrics.find("negative")), std::nullopt);
  EXPECT_EQ(non_negative_integer(metrics.find("flag")), std::nullopt);
  EXPECT_EQ(non_negative_integer(nullptr), std::nullopt);
}

Value appRecord(const std::string& display, const std::string& bundle, Value version) {
  return Value(Dictionary{{"displayIdentifier", Value(display)},
                          {"bundleIdentifier", Value(bundle)},
                          {"bundleVersion", std::move(version)}});
}

TEST(RecordFields, ACompleteAppRecordNamesItsIdentityTwiceAndHasAVersion) {
  const std::string id = "com.example.notes";
  const Value complete = appRecord(id, id, Value("7"));
  const std::string* version = complete_app_version(complete, id);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(*version, "7");
  EXPECT_EQ(complete_app_version(appRecord(id, id, Value("")), id), nullptr);
  EXPECT_EQ(complete_app_version(appRecord(id, id, Value::integer(7)), id), nullptr);
  EXPECT_EQ(complete_app_version(appRecord(id, "com.example.other", Value("7")), id), nullptr);
  EXPECT_EQ(complete_app_version(appRecord("com.example.other", id, Value("7")), id), nullptr);
  EXPECT_EQ(complete_app_version(Value(id), id), nullptr);
}

TEST(RecordFields, AMinimalFolderHoldsExactlyOneChildPage) {
  const Array children{Value("child")};
  const auto folder = [&](Value pages) {
    return Dictionary{{"listType", Value("folder")}, {"displayName", Value("Tools")}, {"iconLists", std::move(pages)}};
  };
  const Value minimal(folder(Value(Array{Value(children)})));
  const Array* page = minimal_folder_page(minimal, "Tools");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(*page, children);

  EXPECT_EQ(minimal_folder_page(minimal, "Tool"), nullptr);
  EXPECT_EQ(minimal_folder_page(Value(folder(Value(Array{Value(children), Value(children)}))), "Tools"), nullptr);
  EXPECT_EQ(minimal_folder_page(Value(folder(Value(Array{Value("child")}))), "Tools"), nullptr);
  EXPECT_EQ(minimal_folder_page(Value(folder(Value(children))), "Tools"), nullptr);
  Dictionary extra = folder(Value(Array{Value(children)}));
  extra.set("iconType", Value("folder"));
  EXPECT_EQ(minimal_folder_page(Value(extra), "Tools"), nullptr);
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
