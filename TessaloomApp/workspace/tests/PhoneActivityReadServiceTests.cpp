/*
 * Checks how a phone activity read travels from a scripted reader through the service to its
 * caller, and which sentence a failed read becomes. The fixture starts reads on a hand-driven
 * executor while the reader is called on a thread pool, so a test has to run the executor to see
 * an end. The tests that stop a running read depend on an order: hold the reader, start the read,
 * wait until the reader has been entered, then request the stop and release. The sentence tests
 * use no fixture; they pass an exception pointer and an optional iOS version and compare the text.
 */
#include "TessaloomApp/workspace/PhoneActivityReadService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/exec/Cancellation.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/WorkspaceActivityFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using activity::PhoneActivityReadError;
using activity::PhoneActivitySnapshot;
using ReadCase = PhoneActivityReadError::Case;
using ValidationCase = PhoneActivitySnapshot::ValidationError::Case;
using Reader = tt::ScriptedActivityReader;

// The two ids differ, which lets this snapshot pass the validation that duplicateSourceSnapshot
// fails.
PhoneActivitySnapshot twoPhones() {
  return tt::activitySnapshot({tt::activitySource("phone-a"), tt::activitySource("phone-b")});
}

// Two sources under one id: the validation refuses it.
PhoneActivitySnapshot duplicateSourceSnapshot() {
  return tt::activitySnapshot({tt::activitySource("phone-a"), tt::activitySource("phone-a")});
}

// GoogleTest builds a new fixture for each test, so scripted answers and recorded calls do not
// carry over from one test to the next.
class PhoneActivityReadServiceTest : public ::testing::Test {
 protected:
  // Starts a read and returns where its end will be.
  std::shared_ptr<std::optional<exec::Result<PhoneActivitySnapshot>>> start(std::optional<std::string> sourceID,
                                                                            std::stop_token stop = {}) {
    // The slot is shared by the caller and the callback, so it outlives this function and can be
    // filled later. It is empty until the read ends; after that it holds a result, which is either
    // a snapshot or an error.
    auto end = std::make_shared<std::optional<exec::Result<PhoneActivitySnapshot>>>();
    exec::spawn(executor, service.read(std::move(sourceID)), std::move(stop),
                [end](exec::Result<PhoneActivitySnapshot> result) { end->emplace(std::move(result)); });
    return end;
  }
  // Drives the executor until the slot is filled, for ten seconds at most, so a read that hangs
  // fails the test instead of blocking it. Assert the returned flag before reading the slot,
  // because value() on an empty optional throws.
  bool finish(const std::shared_ptr<std::optional<exec::Result<PhoneActivitySnapshot>>>& end) {
    return executor.runUntil([&] { return end->has_value(); }, std::chrono::seconds(10));
  }

  exec::ManualExecutor executor;
  // With two workers, two reads could be in the reader together, so a count of one at a time has
  // to come from the service and not from the pool.
  exec::ThreadPool pool{2};
  std::shared_ptr<Reader> reader = std::make_shared<Reader>();
  // Declared last because it is built from the reader and the pool. Members are destroyed in
  // reverse order, so the service also goes before them.
  PhoneActivityReadService service{reader, pool};
};

// Each id is scripted with a different snapshot, so a read that passed the wrong id on to the
// reader would return the wrong content.
TEST_F(PhoneActivityReadServiceTest, DiscoversWithoutAnIdAndReadsTheNamedSourceWithOne) {
  PhoneActivitySnapshot discovered = twoPhones();
  PhoneActivitySnapshot read = tt::activitySnapshot({tt::generatedActivitySource("phone-b", 3)});
  reader->script(std::nullopt, Reader::returning(discovered));
  reader->script("phone-b", Reader::returning(read));

  const auto discovery = start(std::nullopt);
  ASSERT_TRUE(finish(discovery));
  EXPECT_EQ(discovery->value().value(), discovered);
  const auto reading = start("phone-b");
  ASSERT_TRUE(finish(reading));
  EXPECT_EQ(reading->value().value(), read);
  // The missing id has to reach the reader as nullopt, not as an empty string, and each read makes
  // one call.
  EXPECT_EQ(reader->calls(), (std::vector<std::optional<std::string>>{std::nullopt, "phone-b"}));
}

// Covers both origins of an error: two are thrown by the reader, while the third arises after the
// reader has returned normally, when its snapshot is validated.
TEST_F(PhoneActivityReadServiceTest, ReaderAndValidationErrorsReachTheCallerUnchanged) {
  reader->script(std::nullopt, Reader::throwing(PhoneActivityReadError(ReadCase::permissionRequired)));
  reader->script("moved", Reader::throwing(PhoneActivityReadError(ReadCase::sourceChanged)));
  reader->script("broken", Reader::returning(duplicateSourceSnapshot()));
  // Each row sets one of the two expected cases and leaves the other empty. The empty one matters
  // too: it makes an error of the wrong type fail the comparison.
  struct Row {
    std::optional<std::string> sourceID;
    std::optional<ReadCase> readError;
    std::optional<ValidationCase> validationError;
  };
  const std::vector<Row> rows = {
      {std::nullopt, ReadCase::permissionRequired, std::nullopt},
      {"moved", ReadCase::sourceChanged, std::nullopt},
      {"broken", std::nullopt, ValidationCase::duplicateSourceID},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sourceID.value_or("discovery"));
    const auto end = start(row.sourceID);
    ASSERT_TRUE(finish(end));
    ASSERT_FALSE(end->value().ok());
    // Rethrowing is how the concrete type behind the exception pointer is recovered. For "broken",
    // a read error would land in the first handler and be compared with nullopt, which fails. An
    // error of any third type leaves the test body, and GoogleTest reports that as a failure.
    try {
      std::rethrow_exception(end->value().error());
    } catch (const PhoneActivityReadError& error) {
      EXPECT_EQ(std::optional(error.errorCase()), row.readError);
    } catch (const PhoneActivitySnapshot::ValidationError& error) {
      EXPECT_EQ(std::optional(error.errorCase()), row.validationError);
    }
  }
}

// The reader has a good answer ready, so a read that ignored the stop would succeed and leave a
// recorded call.
TEST_F(PhoneActivityReadServiceTest, AReadStoppedBeforeItStartsNeverReachesTheReader) {
  reader->script(std::nullopt, Reader::returning(twoPhones()));
  std::stop_source stop;
  // Requested before start, so the token is already stopped when the service first sees it.
  stop.request_stop();
  const auto end = start(std::nullopt, stop.get_token());
  ASSERT_TRUE(finish(end));
  EXPECT_TRUE(exec::isCancellation(end->value().error()));
  EXPECT_TRUE(reader->calls().empty());
}

TEST_F(PhoneActivityReadServiceTest, AReadStoppedWhileTheReaderRunsIsDroppedUnvalidated) {
  // Were the snapshot validated, the read would end with a validation error.
  reader->script("broken", Reader::returning(duplicateSourceSnapshot()));
  // Holding has to come before the start; otherwise the reader could answer before the stop is
  // requested.
  reader->hold();
  std::stop_source stop;
  const auto end = start("broken", stop.get_token());
  executor.runUntilIdle();
  // Waits until the reader has been entered. A stop requested earlier could end the read before
  // the call, which is the case of the previous test.
  ASSERT_TRUE(reader->waitForCalls(1));
  stop.request_stop();
  reader->release();
  ASSERT_TRUE(finish(end));
  EXPECT_TRUE(exec::isCancellation(end->value().error()));
}

// Three reads overlap: the first is held inside the reader, the second is stopped while it waits,
// and the third waits its turn and still succeeds.
TEST_F(PhoneActivityReadServiceTest, ReadsRunOneAtATimeAndAWaitingReadCanBeStopped) {
  reader->script(std::nullopt, Reader::returning(twoPhones()));
  reader->script("phone-a", Reader::returning(twoPhones()));
  reader->hold();
  const auto first = start(std::nullopt);
  executor.runUntilIdle();
  ASSERT_TRUE(reader->waitForCalls(1));
  std::stop_source stopWaiting;
  const auto waiting = start("phone-a", stopWaiting.get_token());
  const auto second = start("phone-a");
  executor.runUntilIdle();
  // The reader is still held here, so the stop reaches a read that has not got its turn yet.
  stopWaiting.request_stop();
  reader->release();
  ASSERT_TRUE(finish(first));
  ASSERT_TRUE(finish(waiting));
  ASSERT_TRUE(finish(second));

  EXPECT_TRUE(first->value().ok());
  EXPECT_TRUE(exec::isCancellation(waiting->value().error()));
  EXPECT_TRUE(second->value().ok());
  // Three reads leave two calls: the discovery and one for "phone-a". A third entry would mean
  // that the stopped read had reached the reader.
  EXPECT_EQ(reader->calls(), (std::vector<std::optional<std::string>>{std::nullopt, "phone-a"}));
  EXPECT_EQ(reader->mostAtOnce(), 1u);
}

// ---- The sentence of a failed sync ------------------------------------------------------

constexpr const char* kOlderIOSSentence =
    "Tessaloom couldn't sync activity from this iPhone on iOS 26.4. Update your iPhone to iOS 27.0.1 or later, then "
    "try again.";
// Expected for a validation error when the iOS version is unknown or is the supported 27.0.1.
constexpr const char* kMalformedSentence =
    "The local phone activity is malformed or unsupported. Check for a Tessaloom update or contact support. No "
    "usable activity was loaded.";
// The fallback for a cancellation, an unrelated exception and a null pointer.
constexpr const char* kOtherSentence =
    "Phone data could not be loaded. Quit and reopen Tessaloom, then click Sync Phone Data again. If this continues, "
    "contact Tessaloom support; this local data may not be supported.";
constexpr const char* kUnsupportedSentence =
    "This computer's local activity format cannot be read by this version of Tessaloom. Check for a Tessaloom update "
    "or contact support. Retrying will not fix an unsupported format.";
constexpr const char* kPermissionSentence =
    "Tessaloom cannot read the phone activity in ~/Library/Biome. Give your user account read access to that "
    "folder and everything in it, then click Sync Phone Data again.";

// Wraps the error in an exception pointer, the form in which the message function takes a failure.
std::exception_ptr readError(ReadCase errorCase) { return std::make_exception_ptr(PhoneActivityReadError(errorCase)); }

// No iOS version is passed, so each row shows the sentence that depends on the error alone. A null
// pointer has its own row because it holds nothing that could be rethrown.
TEST(PhoneActivityReadErrorMessage, OneSentencePerFailure) {
  struct Row {
    const char* name;
    std::exception_ptr error;
    const char* sentence;
  };
  const std::vector<Row> rows = {
      {"permissionRequired", readError(ReadCase::permissionRequired), kPermissionSentence},
      {"sourceUnavailable", readError(ReadCase::sourceUnavailable),
       "No phone activity is available on this computer. On your iPhone and computer, check Screen Time → Share Across "
       "Devices and that both use the same Apple Account. Allow Apple time to sync activity, then click Sync Phone "
       "Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero."},
      {"invalidSource", readError(ReadCase::invalidSource),
       "The selected phone source is no longer available. Click Sync Phone Data again and select an available "
       "source."},
      {"sourceChanged", readError(ReadCase::sourceChanged),
       "Apple's local activity changed during the read. Click Sync Phone Data again to try the new data."},
      {"unsupportedSource", readError(ReadCase::unsupportedSource), kUnsupportedSentence},
      {"resourceLimit", readError(ReadCase::resourceLimit),
       "The local activity exceeds Tessaloom's safe read limit. Contact Tessaloom support for a supported reader "
       "update. No activity was loaded."},
      {"readFailed", readError(ReadCase::readFailed),
       "The local phone activity could not be read. Quit and reopen Tessaloom, then click Sync Phone Data again. If "
       "it still fails, contact Tessaloom support."},
      {"validation", std::make_exception_ptr(PhoneActivitySnapshot::ValidationError(ValidationCase::invalidRecord)),
       kMalformedSentence},
      {"cancellation", std::make_exception_ptr(exec::Cancelled()), kOtherSentence},
      {"anything else", std::make_exception_ptr(std::runtime_error("disk")), kOtherSentence},
      {"no error", nullptr, kOtherSentence},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(phoneActivityReadErrorMessage(row.error, std::nullopt), row.sentence) << row.name;
  }
}

// The version counts for two failures, validation and unsupportedSource. With 26.4 they ask for an
// iPhone update, with 28.0 validation asks for a Tessaloom update, and with 27.0.1 both keep their
// general sentence. Permission and cancellation keep theirs even with 26.4.
TEST(PhoneActivityReadErrorMessage, TheIPhonesIOSVersionComesFirstOnlyForFormatFailures) {
  const auto validation =
      std::make_exception_ptr(PhoneActivitySnapshot::ValidationError(ValidationCase::unsupportedSchemaVersion));
  struct Row {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> version;
    const char* sentence;
  };
  const std::vector<Row> rows = {
      {"validation, older iOS", validation, "26.4", kOlderIOSSentence},
      {"unsupported store, older iOS", readError(ReadCase::unsupportedSource), "26.4", kOlderIOSSentence},
      {"validation, newer iOS", validation, "28.0",
       "Tessaloom doesn't support iOS 28.0 yet. Check for a Tessaloom update."},
      {"validation, the supported iOS", validation, "27.0.1", kMalformedSentence},
      {"unsupported store, the supported iOS", readError(ReadCase::unsupportedSource), "27.0.1", kUnsupportedSentence},
      {"permission, older iOS", readError(ReadCase::permissionRequired), "26.4", kPermissionSentence},
      {"cancellation, older iOS", std::make_exception_ptr(exec::Cancelled()), "26.4", kOtherSentence},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(phoneActivityReadErrorMessage(row.error, row.version), row.sentence) << row.name;
  }
}

}  // namespace
}  // namespace tessaloom::workspace
