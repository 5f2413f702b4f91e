// The inventory read twice and compared.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/evidence/inventory_read.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::evidence {
namespace {

using testing::thrownError;

// Runs read_installed_inventory against scripted browses instead of a device. The record and
// answering helpers build the property lists and hand them out one per call, while a counter owned
// by each test shows how far the read got. The cases cover agreement, a malformed answer in either
// position, two valid answers that differ, and a browse that throws, telling refusals apart by the
// stage the error carries.
plist::Value record(const std::string& id) {
  return plist::Value(plist::Dictionary{{"CFBundleIdentifier", plist::Value(id)}, {"ApplicationType", "User"}});
}

// A browse that answers `answers` in turn and counts its calls.
std::function<plist::Value()> answering(std::vector<plist::Value> answers, int& calls) {
  // The counter is held by reference, so the caller's int must outlive the returned function. A
  // call beyond the scripted answers makes at() throw std::out_of_range.
  return [answers = std::move(answers), &calls] { return answers.at(static_cast<size_t>(calls++)); };
}

TEST(InventoryRead, TwoEqualAnswersGiveTheRecordsEncoded) {
  plist::Value answer(plist::Array{record("com.example.a"), record("com.example.b")});
  int calls = 0;
  // The limit equals the number of records, so this also shows that a full inventory is still
  // accepted.
  InventoryEvidence evidence = read_installed_inventory(answering({answer, answer}, calls), 2);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(evidence.repeat_equal);
  EXPECT_EQ(plist::Value(evidence.records), answer);
  EXPECT_EQ(plist::read(evidence.encoded), answer);
}

TEST(InventoryRead, RefusesAnswersOfTheWrongShapeAtValidation) {
  plist::Value good(plist::Array{record("com.example.a")});
  const plist::Value bad[] = {
      plist::Value(plist::Dictionary{}),
      plist::Value(plist::Array{plist::Value("com.example.a")}),
      plist::Value(plist::Array{plist::Value(plist::Dictionary{{"CFBundleName", "A"}})}),
      plist::Value(plist::Array{plist::Value(plist::Dictionary{{"CFBundleIdentifier", plist::Value::integer(1)}})}),
      plist::Value(plist::Array{plist::Value(plist::Dictionary{{"CFBundleIdentifier", ""}})}),
      plist::Value(plist::Array{record("com.example.a"), record("com.example.b")}),  // over the limit of 1
  };
  for (const plist::Value& answer : bad) {
    // Each bad answer is tried in both positions. When it comes second, a count of 2 also proves
    // that the good answer passed validation.
    for (bool second : {false, true}) {
      int calls = 0;
      auto error = thrownError<InventoryError>([&] {
        read_installed_inventory(answering(second ? std::vector{good, answer} : std::vector{answer, good}, calls), 1);
      });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->stage(), INVENTORY_VALIDATION_STAGE);
      EXPECT_EQ(calls, second ? 2 : 1) << "a bad first answer ends the read";
    }
  }
}

TEST(InventoryRead, AnyDifferenceBetweenTheTwoAnswersIsAConsistencyFailure) {
  plist::Value first(plist::Array{record("com.example.a"), record("com.example.b")});
  plist::Value typed(plist::Array{
      record("com.example.a"),
      plist::Value(plist::Dictionary{
          {"CFBundleIdentifier", "com.example.b"}, {"ApplicationType", "User"}, {"Size", plist::Value::integer(1)}})});
  // Each of these is well formed and under the limit of 10, so only the comparison with the first
  // answer can refuse it.
  const plist::Value seconds[] = {
      plist::Value(plist::Array{record("com.example.b"), record("com.example.a")}),  // order
      plist::Value(plist::Array{record("com.example.a")}),                           // one gone
      typed,                                                                         // a key added
  };
  for (const plist::Value& second : seconds) {
    int calls = 0;
    auto error = thrownError<InventoryError>([&] { read_installed_inventory(answering({first, second}, calls), 10); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), INVENTORY_CONSISTENCY_STAGE);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(error->native_code()));
  }
}

TEST(InventoryRead, AFailingBrowsePassesUnchanged) {
  int calls = 0;
  auto browse = [&calls]() -> plist::Value {
    // The first call sees 0 and returns an empty array, which the read must accept to go on; the
    // second sees 1 and throws.
    if (calls++ == 1) throw std::out_of_range("browse failed");
    return plist::Value(plist::Array{});
  };
  auto error = thrownError<std::out_of_range>([&] { read_installed_inventory(browse, 10); });
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "browse failed");
}

}  // namespace
}  // namespace tessaloom::evidence
