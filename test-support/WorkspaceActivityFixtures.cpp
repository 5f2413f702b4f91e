/*
 * Plays scripted phone activity to reader threads and writes activity store files under a home
 * folder. One mutex guards the script, the hold flag and the call records, and one condition
 * variable serves both directions: it tells the test that a call has started and tells held calls
 * that they may go on.
 */
#include "test-support/WorkspaceActivityFixtures.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "test-support/ActivityStoreFixtures.h"
#include "test-support/SyncDatabaseFixtures.h"

namespace tessaloom::testing {

void ScriptedActivityReader::script(std::optional<std::string> sourceID, Answer answer) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Scripting an id again replaces its earlier answer.
  script_[std::move(sourceID)] = std::move(answer);
}

void ScriptedActivityReader::hold() {
  const std::lock_guard<std::mutex> guard(mutex_);
  held_ = true;
}

void ScriptedActivityReader::release() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool ScriptedActivityReader::waitForCalls(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
}

std::vector<std::optional<std::string>> ScriptedActivityReader::calls() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

size_t ScriptedActivityReader::mostAtOnce() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return mostAtOnce_;
}

activity::PhoneActivitySnapshot ScriptedActivityReader::answer(const std::optional<std::string>& sourceID) const {
  Answer scripted;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(sourceID);
    // Counted before the wait below, so held calls overlap: two callers held together raise
    // running_ to 2 and mostAtOnce_ to 2.
    mostAtOnce_ = std::max(mostAtOnce_, ++running_);
    // Wakes all waiters because held readers share this condition variable with waitForCalls; a
    // single wake-up could go to a reader and leave the test waiting.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --running_;
    // Looked up after the hold ends, so a test may still script or change the answer while the
    // call is held.
    const auto found = script_.find(sourceID);
    if (found == script_.end()) {
      throw activity::PhoneActivityReadError(activity::PhoneActivityReadError::Case::readFailed);
    }
    scripted = found->second;
  }
  // An error takes precedence; an answer without one must carry a snapshot.
  if (scripted.error) std::rethrow_exception(scripted.error);
  return *scripted.snapshot;
}

void writeActivityStore(const std::filesystem::path& home, const std::vector<ActivityStorePeer>& peers) {
  SyncDatabaseContents contents;
  for (const ActivityStorePeer& peer : peers) {
    contents.peers.push_back({peer.token, 2});
    if (peer.label) contents.metadata.push_back({peer.token, 1, deviceLabelArchive(*peer.label)});
  }
  writeSyncDatabase(makeSyncFolder(home) / "sync.db", contents);
}

void writeFocusSegment(const std::filesystem::path& home, const std::string& token,
                       const std::vector<std::string>& bundleIdentifiers, double lastEventAt) {
  std::vector<SegbRecord> records;
  for (size_t i = 0; i < bundleIdentifiers.size(); ++i) {
    FocusPayload payload;
    payload.bundle = bundleIdentifiers[i];
    // Counts back from the last event: three apps with lastEventAt 600 get 480, 540 and 600. The
    // unsigned subtraction cannot wrap, since i stays below the size.
    payload.time = lastEventAt - 60.0 * double(bundleIdentifiers.size() - 1 - i);
    SegbRecord record = focusRecord(payload);
    record.timestamp = *payload.time;
    records.push_back(std::move(record));
  }
  writeSegment(home, token, "1", newerSegb(records).bytes());
}

}  // namespace tessaloom::testing
