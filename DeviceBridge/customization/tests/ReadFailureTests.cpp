// The receipt line of every kind of failure, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/evidence/inventory_read.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::customization {
namespace {

// One row of the table. The error is built on demand and handed over as its base class, so the
// receipt has to be worked out from the object's dynamic type.
struct ReceiptCase {
  const char* name;
  std::function<std::unique_ptr<std::exception>()> error;
  std::string body;  // after the prefix
};

// Holds copies of the arguments and builds a new E from them on each call. The table spells out
// types such as std::optional and NativeCode because a braced list gives the parameter pack
// nothing to deduce from.
template <class E, class... Args>
std::function<std::unique_ptr<std::exception>()> make(Args... args) {
  return [=] { return std::make_unique<E>(args...); };
}

// Replays an inventory error being rethrown as a transport error with its message and stage. The
// stage then reaches the receipt, whereas the same inventory error left bare, in the table's last
// row, comes out as "unknown" with no stage.
std::unique_ptr<std::exception> wrappedInventoryError() {
  try {
    throw evidence::InventoryError("The inventory changed.", evidence::INVENTORY_CONSISTENCY_STAGE);
  } catch (const evidence::InventoryError& e) {
    return std::make_unique<transport::TransportError>(e.what(), e.stage());
  }
}

// Far longer than its receipt, whose expected body shows that the message text is left out.
const std::string LONG_MESSAGE(5000, 'x');

// The expected bodies keep their keys in alphabetical order, and a part that does not qualify is
// left out, not written as null. A native code must be an integer that fits 32 bits: -2147483648
// is the lowest and stays, 2147483648 is one past the highest and goes, and -3.0 goes although it
// is whole. An exit code is shown just for "worker_crashed", which itself falls back to "unknown"
// without one.
TEST(FailureReceipt, DescribesEachKindOfFailure) {
  const ReceiptCase cases[] = {
      {"probe", make<ProbeError>(std::string("explicit device required")),
       R"({"category": "configuration", "schemaVersion": 1})"},
      {"read failure with all parts",
       make<ReadFailure>(std::string("m"), std::string("timeout"), std::optional<std::string>("icon-state read"),
                         common::NativeCode{int64_t{-7}}, std::optional<int64_t>{}),
       R"({"category": "timeout", "nativeCode": -7, "schemaVersion": 1, "stage": "icon-state read"})"},
      {"5,000-byte message", make<ReadFailure>(LONG_MESSAGE, std::string("capture_storage")),
       R"({"category": "capture_storage", "schemaVersion": 1})"},
      {"unknown stage dropped",
       make<ReadFailure>(std::string("m"), std::string("transport"), std::optional<std::string>("Lockdown connection"),
                         common::NativeCode{int64_t{-17}}, std::optional<int64_t>{}),
       R"({"category": "transport", "nativeCode": -17, "schemaVersion": 1})"},
      {"transport error",
       make<transport::TransportError>(std::string("m"), std::string("lockdown connection"),
                                       common::NativeCode{int64_t{-17}}),
       R"({"category": "transport", "nativeCode": -17, "schemaVersion": 1, "stage": "lockdown connection"})"},
      {"64-bit code dropped",
       make<transport::TransportError>(std::string("m"), std::string("icon-state read"),
                                       common::NativeCode{int64_t{2147483648}}),
       R"({"category": "transport", "schemaVersion": 1, "stage": "icon-state read"})"},
      {"smallest 32-bit code kept",
       make<transport::TransportError>(std::string("m"), std::string("icon PNG read"),
                                       common::NativeCode{int64_t{-2147483648}}),
       R"({"category": "transport", "nativeCode": -2147483648, "schemaVersion": 1, "stage": "icon PNG read"})"},
      {"boolean code dropped",
       make<transport::TransportError>(std::string("m"), std::string("inventory Browse"), common::NativeCode{true}),
       R"({"category": "transport", "schemaVersion": 1, "stage": "inventory Browse"})"},
      {"real code dropped",
       make<transport::TransportError>(std::string("m"), std::string("inventory Browse"), common::NativeCode{-3.0}),
       R"({"category": "transport", "schemaVersion": 1, "stage": "inventory Browse"})"},
      {"inventory error passed on by transport", wrappedInventoryError,
       R"({"category": "transport", "schemaVersion": 1, "stage": "inventory consistency"})"},
      {"crashed worker",
       make<ReadFailure>(std::string("m"), std::string("worker_crashed"), std::optional<std::string>(),
                         common::NativeCode{}, std::optional<int64_t>{-9}),
       R"({"category": "worker_crashed", "exitCode": -9, "schemaVersion": 1})"},
      {"crash without an exit code", make<ReadFailure>(std::string("m"), std::string("worker_crashed")),
       R"({"category": "unknown", "schemaVersion": 1})"},
      {"exit code only for a crash",
       make<ReadFailure>(std::string("m"), std::string("timeout"), std::optional<std::string>(), common::NativeCode{},
                         std::optional<int64_t>{3}),
       R"({"category": "timeout", "schemaVersion": 1})"},
      {"category the application cannot map", make<ReadFailure>(std::string("m"), std::string("Timeout")),
       R"({"category": "unknown", "schemaVersion": 1})"},
      {"plain runtime error", make<std::runtime_error>(std::string("anything")),
       R"({"category": "unknown", "schemaVersion": 1})"},
      {"bare inventory error",
       make<evidence::InventoryError>(std::string("m"), std::string(evidence::INVENTORY_CONSISTENCY_STAGE)),
       R"({"category": "unknown", "schemaVersion": 1})"},
  };
  for (const ReceiptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The exception is a temporary that lives to the end of this statement, which is enough
    // because the receipt is a string of its own.
    std::string receipt = failure_receipt(*c.error());
    EXPECT_EQ(receipt, "TESSALOOM_READ_FAILURE " + c.body);
    EXPECT_LE(receipt.size(), RECEIPT_MAXIMUM_BYTES);
  }
  // The variant that takes no exception object gives the same line as a plain runtime error.
  EXPECT_EQ(failure_receipt_of_unknown(), R"(TESSALOOM_READ_FAILURE {"category": "unknown", "schemaVersion": 1})");
}

// Pins the list from both sides: each listed phrase passes into the receipt unchanged, and close
// variants are turned down.
TEST(FailureReceipt, KeepsEveryStagePhraseAndOnlyThose) {
  // The count and the two ends make an added, dropped or moved phrase show up here, so a change to
  // the list needs a matching change in this test.
  ASSERT_EQ(READ_STAGES.size(), 23u);
  EXPECT_EQ(READ_STAGES.front(), "plist serialization");
  EXPECT_EQ(READ_STAGES.back(), "read-only validation");
  for (std::string_view stage : READ_STAGES) {
    transport::TransportError error("m", std::string(stage));
    EXPECT_EQ(failure_receipt(error),
              R"(TESSALOOM_READ_FAILURE {"category": "transport", "schemaVersion": 1, "stage": ")" +
                  std::string(stage) + "\"}");
  }
  // Matching is exact: a different case, a trailing space and the empty string each fail.
  for (const char* near : {"inventory browse", "lockdown connection ", "", "device libraries"}) {
    EXPECT_FALSE(is_read_stage(near)) << near;
  }
}

}  // namespace
}  // namespace tessaloom::customization
