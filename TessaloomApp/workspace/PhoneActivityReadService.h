// Reads phone activity off the main executor.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::workspace {

// The phases of Sync Phone Data. A sync is active while discovering, choosing a source or
// loading.
enum class PhoneSyncPhase { idle, discovering, choosingSource, loading, loaded, failed };

// The one way the workspace reaches phone activity: it lists the phones whose activity this
// computer holds and reads the activity of one of them, through the reader it was built
// with. It keeps no state besides the reader.
//
// Reads run on the pool, one at a time: a read that arrives while another runs waits for it.
// Each checks its task's stop token before and after the reader call; a reader call already
// running is not interrupted, its result is dropped instead. The service must outlive the
// tasks it returned.
class PhoneActivityReadService {
 public:
  PhoneActivityReadService(std::shared_ptr<const activity::PhoneActivityReading> reader, exec::ThreadPool& pool);
  PhoneActivityReadService(const PhoneActivityReadService&) = delete;
  PhoneActivityReadService& operator=(const PhoneActivityReadService&) = delete;

  const activity::PhoneActivityReading& reader() const { return *reader_; }

  // Without a source id, discovers the sources (the store reader gives them without
  // records); with one, reads that source's activity. The snapshot is validated before it
  // is returned. Throws exec::Cancelled when the task was stopped before or during the
  // reader call (a stopped read is neither read nor validated), the reader's errors
  // unchanged (PhoneActivityReadError), or PhoneActivitySnapshot::ValidationError.
  exec::Task<activity::PhoneActivitySnapshot> read(std::optional<std::string> sourceID);

 private:
  // The read itself, on a pool thread.
  activity::PhoneActivitySnapshot readNow(const std::optional<std::string>& sourceID, const std::stop_token& stop);

  std::shared_ptr<const activity::PhoneActivityReading> reader_;
  exec::ThreadPool& pool_;
  // Held across the reader call, so that two reads never overlap.
  std::mutex serial_;
};

// The sentence the owner sees for a failed sync: for a malformed snapshot or an unsupported
// store while the Read's iPhone runs an iOS other than the supported one, the unsupported-iOS
// sentence; otherwise one sentence per read failure, one for a malformed snapshot and one for
// anything else (a cancellation included). Never fails.
std::string phoneActivityReadErrorMessage(const std::exception_ptr& error,
                                          const std::optional<std::string>& iPhoneOSVersion);

}  // namespace tessaloom::workspace
