// The one setter call: what each failing step leaves in the invocation record, when the
// parsed plist is freed, and what the setter receives.
#include "DeviceBridge/gridcommit/entry/single_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/typed_equal.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit::detail {
namespace {

using plist::Dictionary;
using plist::Value;
using tessaloom::testing::SimulatedPhone;
using tessaloom::testing::thrownError;

// A small payload with one app on one Home page and one in the dock, each given as a bare
// identifier. It serves both as input and as the value the setter should receive.
Value modernState() {
  return Value(Dictionary{{"iconLists", Value(plist::Array{Value(plist::Array{Value("com.example.mail")})})},
                          {"buttonBar", Value(plist::Array{Value("com.example.phone")})}});
}

// The phone is declared before the bridge because the bridge is made from it, and members are
// built in declaration order and destroyed in reverse. The record is shared by the writes of one
// test, so a test that needs a clean record per case builds its own objects.
class SingleWrite : public ::testing::Test {
 protected:
  SingleWrite() : native_(phone_.factory()({})) { springboard_.value = phone_.newHandle("springboard"); }

  // Runs the write; the sentence it failed with, or none.
  std::optional<std::string> write(const Value& modern = modernState()) {
    std::optional<std::string> message;
    try {
      // Only ApplyBridgeError becomes a sentence. An interruption or a lack of memory leaves this
      // helper as an exception and fails a test that did not expect it.
      write_modern_once(*native_, springboard_, modern, invocation_);
    } catch (const ApplyBridgeError& error) {
      message = error.what();
    }
    return message;
  }
  // Counts in the fixture's own phone only, by the exact name of the native function.
  int calls(const std::string& operation) const {
    return static_cast<int>(std::count(phone_.calls.begin(), phone_.calls.end(), operation));
  }

  SimulatedPhone phone_;
  std::unique_ptr<transport::NativeBridge> native_;
  transport::detail::VoidCell springboard_;
  Invocation invocation_;
};

TEST_F(SingleWrite, SetterResultIsRecordedAndThePlistFreedOnce) {
  EXPECT_EQ(write(), std::nullopt);
  EXPECT_EQ(invocation_, (Invocation{true, 0}));
  // The full order matters: both functions are bound before anything is parsed, so a failed
  // binding leaves nothing to free, and the plist is freed only after the setter has used it.
  EXPECT_EQ(phone_.calls, (std::vector<std::string>{"_Native", "_bind", "_bind", "plist_from_bin",
                                                    "sbservices_set_icon_state", "plist_free"}));
  ASSERT_EQ(phone_.writtenStates.size(), 1u);
  EXPECT_TRUE(common::typed_equal(phone_.writtenStates[0], modernState()));
  EXPECT_TRUE(phone_.misuse.empty());
}

// Each row: the phone's fault, the sentence, and the record and native calls afterwards.
struct FailureCase {
  const char* name;
  std::function<void(SimulatedPhone&)> script;
  // None means the write returned normally. That includes a setter that returned -1: a refusal
  // with a known code is reported through the record, not by an exception.
  std::optional<std::string> message;
  // Whether the setter was invoked, then its code. {true, none} means that the call was made and
  // its result is not known, which callers must not treat as "nothing written".
  Invocation invocation;
  int setterCalls;
  // Counts attempts, so a free that throws still counts as one. It is 1 exactly in the rows where
  // the parser left a plist behind, even if it reported failure.
  int frees;
};

// The record must be marked before the setter is called: a setter that raises still leaves
// write_invoked true, while a failure in binding or parsing leaves it false. No row shows a second
// setter call, whatever went wrong in the first.
TEST_F(SingleWrite, EachStepLeavesTheRecordItsOutcomeAllows) {
  const std::vector<FailureCase> cases = {
      {"setter returns -1",
       [](SimulatedPhone& p) { p.on("sbservices_set_icon_state").returns(int64_t{-1}); },
       std::nullopt,
       {true, -1},
       1,
       1},
      {"a function cannot be bound",
       [](SimulatedPhone& p) { p.on("_bind", 2).throwsError(std::runtime_error("x")); },
       MODERN_PREPARE_FAILED_MESSAGE,
       {false, std::nullopt},
       0,
       0},
      {"parser reports failure after making a plist",
       [](SimulatedPhone& p) { p.on("plist_from_bin").returns(int64_t{-1}); },
       MODERN_PARSE_FAILED_MESSAGE,
       {false, std::nullopt},
       0,
       1},
      {"parser reports something other than an integer",
       [](SimulatedPhone& p) { p.on("plist_from_bin").returns(std::string("ok")); },
       MODERN_PARSE_FAILED_MESSAGE,
       {false, std::nullopt},
       0,
       1},
      {"parser raises",
       [](SimulatedPhone& p) { p.on("plist_from_bin").throwsError(std::runtime_error("x")); },
       MODERN_PARSE_FAILED_MESSAGE,
       {false, std::nullopt},
       0,
       0},
      {"parser succeeds without a plist",
       [](SimulatedPhone& p) { p.on("plist_from_bin").leavesEmpty(); },
       MODERN_NO_PLIST_MESSAGE,
       {false, std::nullopt},
       0,
       0},
      {"setter raises",
       [](SimulatedPhone& p) { p.on("sbservices_set_icon_state").throwsError(std::runtime_error("x")); },
       SETTER_OUTCOME_UNKNOWN_MESSAGE,
       {true, std::nullopt},
       1,
       1},
      {"setter interrupted",
       [](SimulatedPhone& p) { p.on("sbservices_set_icon_state").throwsError(common::Interruption(130)); },
       SETTER_OUTCOME_UNKNOWN_MESSAGE,
       {true, std::nullopt},
       1,
       1},
      {"setter returns a boolean",
       [](SimulatedPhone& p) { p.on("sbservices_set_icon_state").returns(false); },
       SETTER_RESULT_UNKNOWN_MESSAGE,
       {true, std::nullopt},
       1,
       1},
      {"setter returns a real",
       [](SimulatedPhone& p) { p.on("sbservices_set_icon_state").returns(0.0); },
       SETTER_RESULT_UNKNOWN_MESSAGE,
       {true, std::nullopt},
       1,
       1},
      {"free fails after the setter returned 0",
       [](SimulatedPhone& p) { p.on("plist_free").throwsError(std::runtime_error("x")); },
       SETTER_CLEANUP_UNCERTAIN_MESSAGE,
       {true, 0},
       1,
       1},
      {"free interrupted after the setter raised",
       [](SimulatedPhone& p) {
         // Two faults at once: the cleanup sentence replaces the one for the raised setter, but
         // the record still says that the call was made without a known result.
         p.on("sbservices_set_icon_state").throwsError(std::runtime_error("x"));
         p.on("plist_free").throwsError(common::Interruption(130));
       },
       SETTER_CLEANUP_UNCERTAIN_MESSAGE,
       {true, std::nullopt},
       1,
       1},
      {"free fails after a failed parse",
       [](SimulatedPhone& p) {
         // As above, the cleanup sentence wins over the parse sentence. The record stays unmarked
         // because the setter was never reached.
         p.on("plist_from_bin").returns(int64_t{-1});
         p.on("plist_free").throwsError(std::runtime_error("x"));
       },
       MODERN_CLEANUP_FAILED_MESSAGE,
       {false, std::nullopt},
       0,
       1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new phone for each row: the call log, the scripted faults and the record would otherwise
    // carry over and spoil the counts.
    SimulatedPhone phone;
    c.script(phone);
    const std::unique_ptr<transport::NativeBridge> native = phone.factory()({});
    transport::detail::VoidCell springboard{phone.newHandle("springboard")};
    Invocation invocation;
    std::optional<std::string> message;
    try {
      write_modern_once(*native, springboard, modernState(), invocation);
    } catch (const ApplyBridgeError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(invocation, c.invocation);
    EXPECT_EQ(std::count(phone.calls.begin(), phone.calls.end(), "sbservices_set_icon_state"), c.setterCalls);
    EXPECT_EQ(std::count(phone.calls.begin(), phone.calls.end(), "plist_free"), c.frees);
  }
}

// Running out of memory in the setter or in the free is no refusal of the worker's: it
// passes as it is, after the plist was freed.
TEST_F(SingleWrite, OutOfMemoryPassesAsItIs) {
  for (const char* operation : {"sbservices_set_icon_state", "plist_free"}) {
    SCOPED_TRACE(operation);
    SimulatedPhone phone;
    phone.on(operation).throwsError(std::bad_alloc());
    const std::unique_ptr<transport::NativeBridge> native = phone.factory()({});
    transport::detail::VoidCell springboard{phone.newHandle("springboard")};
    Invocation invocation;
    EXPECT_THROW(write_modern_once(*native, springboard, modernState(), invocation), std::bad_alloc);
    // Both faults strike after the record was marked, so it has to say so even though the
    // exception is passed on.
    EXPECT_TRUE(invocation.write_invoked);
    EXPECT_EQ(std::count(phone.calls.begin(), phone.calls.end(), "plist_free"), 1);
  }
}

// A name the phone gave may hold characters XML cannot carry (most C0 controls): the
// binary form the setter gets carries it byte for byte.
TEST_F(SingleWrite, TextXmlCannotCarryIsWrittenByteForByte) {
  // The pieces are joined at run time for a reason: in a single literal "\x01b" would be read as
  // one hexadecimal escape, 0x1b, and the letter would be lost.
  const std::string name = std::string("Tools\a") + "\x01" + "b";
  // The dock is plain text here instead of a list, and the write is still expected to succeed:
  // this step passes on the payload without checking its shape.
  const Value modern(Dictionary{{"iconLists", Value(plist::Array{})}, {"buttonBar", Value(name)}});
  ASSERT_EQ(write(modern), std::nullopt);
  ASSERT_EQ(phone_.writtenStates.size(), 1u);
  EXPECT_EQ(*phone_.writtenStates[0].asDictionary()->find("buttonBar")->asString(), name);
}

// Before the setter an interruption can pass unchanged because nothing was written. Once the
// setter has been called, the same interruption becomes the "outcome unknown" sentence instead.
TEST_F(SingleWrite, AnInterruptedParsePassesUnchanged) {
  phone_.on("plist_from_bin").throwsError(common::Interruption(130));
  EXPECT_THROW(write_modern_once(*native_, springboard_, modernState(), invocation_), common::Interruption);
  EXPECT_EQ(invocation_, Invocation{});
  EXPECT_EQ(calls("sbservices_set_icon_state"), 0);
}

// The keys go in unsorted, at the root and in the nested dictionary, so the order seen afterwards
// can only come from the writer.
TEST_F(SingleWrite, PayloadListsKeysSortedAtEveryLevelAndDatesInWholeSeconds) {
  // The simulated parser keeps the property list's key order, so the written dictionary shows it.
  const Value modern(Dictionary{
      {"iconLists",
       Value(plist::Array{Value(Dictionary{{"zeta", Value("z")}, {"Alpha", Value("a")}, {"mid", Value("m")}})})},
      {"buttonBar", Value(plist::Array{})},
      {"lastChange", Value(plist::Date{700000000.75})},
  });
  ASSERT_EQ(write(modern), std::nullopt);
  ASSERT_EQ(phone_.writtenStates.size(), 1u);
  const Dictionary& written = *phone_.writtenStates[0].asDictionary();
  // Collects the keys in iteration order; the order is the point here, so they are compared as
  // lists.
  auto keys = [](const Dictionary& d) {
    std::vector<std::string> out;
    for (const auto& [key, value] : d) out.push_back(key);
    return out;
  };
  EXPECT_EQ(keys(written), (std::vector<std::string>{"buttonBar", "iconLists", "lastChange"}));
  const Value& folder = (*written.find("iconLists")->asArray())[0];
  // Sorting is by character code, not by alphabet regardless of case: "A" is 0x41 and comes before
  // "m" and "z".
  EXPECT_EQ(keys(*folder.asDictionary()), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  // The fraction is dropped, not rounded: 700000000.75 would round to 700000001.
  EXPECT_EQ(written.find("lastChange")->asDate()->secondsSince2001, 700000000.0);
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
