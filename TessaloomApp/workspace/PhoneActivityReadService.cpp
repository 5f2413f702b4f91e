/*
 * Runs phone activity reads on a pool, one after another, and turns a failed read into a sentence
 * for the owner. `read` hands the call to the pool, where `readNow` does the work under the
 * service's mutex. Failures travel as exceptions, which `phoneActivityReadErrorMessage` sorts by
 * type, bringing in the iOS version where that explains the failure better.
 */
#include "TessaloomApp/workspace/PhoneActivityReadService.h"

#include <utility>

#include "TessaloomLayout/model/PlatformSupport.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

using activity::PhoneActivityReadError;
using activity::PhoneActivitySnapshot;

PhoneActivityReadService::PhoneActivityReadService(std::shared_ptr<const activity::PhoneActivityReading> reader,
                                                   exec::ThreadPool& pool)
    : reader_(std::move(reader)), pool_(pool) {}

exec::Task<PhoneActivitySnapshot> PhoneActivityReadService::read(std::optional<std::string> sourceID) {
  // The reference to `sourceID` holds because the parameter lives in the coroutine's own frame and
  // is still there while the task waits for the pool. The captured `this` is why the service must
  // outlive its tasks.
  auto work = [this, &sourceID](std::stop_token stop) { return readNow(sourceID, stop); };
  co_return co_await exec::onPool(pool_, work);
}

PhoneActivitySnapshot PhoneActivityReadService::readNow(const std::optional<std::string>& sourceID,
                                                        const std::stop_token& stop) {
  // Taken on the pool thread, so a read that waits its turn occupies a thread of the pool. The
  // lock covers validation as well and is released when anything below throws.
  const std::lock_guard<std::mutex> guard(serial_);
  // Checked once the earlier read has ended, so a read stopped while it waited never starts.
  if (stop.stop_requested()) throw exec::Cancelled();
  PhoneActivitySnapshot snapshot = sourceID ? reader_->readSnapshot(*sourceID) : reader_->discoverSources();
  // A stop during the reader call is first noticed here. Throwing before validation keeps a
  // cancelled read from being reported as malformed.
  if (stop.stop_requested()) throw exec::Cancelled();
  snapshot.validate();
  return snapshot;
}

namespace {

const char* readErrorSentence(PhoneActivityReadError::Case errorCase) {
  using Case = PhoneActivityReadError::Case;
  switch (errorCase) {
    case Case::permissionRequired:
      return "Tessaloom cannot read the phone activity in ~/Library/Biome. Give your user account read access to "
             "that folder and everything in it, then click Sync Phone Data again.";
    case Case::sourceUnavailable:
      return "No phone activity is available on this computer. On your iPhone and computer, check Screen Time → Share "
             "Across Devices and that both use the same Apple Account. Allow Apple time to sync activity, then click "
             "Sync Phone Data again. Tessaloom cannot force Apple's sync. Missing activity is unknown, not zero.";
    case Case::invalidSource:
      return "The selected phone source is no longer available. Click Sync Phone Data again and select an available "
             "source.";
    case Case::sourceChanged:
      return "Apple's local activity changed during the read. Click Sync Phone Data again to try the new data.";
    case Case::unsupportedSource:
      return "This computer's local activity format cannot be read by this version of Tessaloom. Check for a Tessaloom "
             "update or contact support. Retrying will not fix an unsupported format.";
    case Case::resourceLimit:
      return "The local activity exceeds Tessaloom's safe read limit. Contact Tessaloom support for a supported "
             "reader update. No activity was loaded.";
    // Leaves the switch for the general sentence below. With no default label, a compiler can warn
    // when a new case is not handled.
    case Case::readFailed: break;
  }
  return "The local phone activity could not be read. Quit and reopen Tessaloom, then click Sync Phone Data again. "
         "If it still fails, contact Tessaloom support.";
}

constexpr const char* kMalformedActivitySentence =
    "The local phone activity is malformed or unsupported. Check for a Tessaloom update or contact support. No "
    "usable activity was loaded.";
constexpr const char* kOtherFailureSentence =
    "Phone data could not be loaded. Quit and reopen Tessaloom, then click Sync Phone Data again. If this continues, "
    "contact Tessaloom support; this local data may not be supported.";

// An empty result means that the iOS version does not explain the failure, and the caller falls
// back to its own sentence.
std::optional<std::string> unsupportedOSSentence(const std::optional<std::string>& iPhoneOSVersion) {
  if (!iPhoneOSVersion) return std::nullopt;
  return model::PlatformSupport::unsupportedOSMessage(model::PlatformSupport::Operation::sync, *iPhoneOSVersion);
}

}  // namespace

std::string phoneActivityReadErrorMessage(const std::exception_ptr& error,
                                          const std::optional<std::string>& iPhoneOSVersion) {
  // `rethrow_exception` must not be given a null pointer.
  if (!error) return kOtherFailureSentence;
  try {
    // Rethrowing recovers the type behind the pointer. A cancellation matches neither typed
    // handler and ends at the last return.
    std::rethrow_exception(error);
  } catch (const PhoneActivitySnapshot::ValidationError&) {
    if (auto sentence = unsupportedOSSentence(iPhoneOSVersion)) return std::move(*sentence);
    return kMalformedActivitySentence;
  } catch (const PhoneActivityReadError& readError) {
    // Other failures, such as a missing permission, keep their own sentence whatever the iOS
    // version.
    if (readError.errorCase() == PhoneActivityReadError::Case::unsupportedSource) {
      if (auto sentence = unsupportedOSSentence(iPhoneOSVersion)) return std::move(*sentence);
    }
    return readErrorSentence(readError.errorCase());
  } catch (...) {
  }
  return kOtherFailureSentence;
}

}  // namespace tessaloom::workspace
