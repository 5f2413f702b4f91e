// Recent Reads: every accepted Read is saved in the background, one save after another, and
// afterwards the Apply coordinator forgets the initial-Read snapshots of Reads no longer
// kept; the owner can choose an earlier Read to lay over the current one.
#include <chrono>
#include <coroutine>
#include <ctime>
#include <set>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kDetailSeparator = " \u00B7 ";
// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kReferenceDateOffset = 978307200;

// The date in the current locale's abbreviated form with a short time, e.g.
// "Jan 5, 2025 at 3:04 PM", in local time.
std::string readDateTitle(double readAt) {
  const double since1970 = readAt + kReferenceDateOffset;
  // Beyond the year 9999 either way is no date a Read can carry.
  if (!(since1970 > -62135596800.0 && since1970 < 253402300800.0)) return {};
  const auto seconds = static_cast<std::time_t>(since1970);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[128];
  const size_t length = std::strftime(text, sizeof text, "%b %-d, %Y at %-I:%M %p", &local);
  return std::string(text, length);
}

double secondsSinceReferenceDate() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

}  // namespace

// The end of one save. Only the main executor touches it.
struct WorkspaceReadSession::Private::RecentReadSaveEnd {
  exec::MainExecutor* executor = nullptr;
  bool ended = false;
  std::vector<std::coroutine_handle<>> waiters;

  void finish() {
    ended = true;
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) {
      executor->post([waiter] { waiter.resume(); });
    }
  }

  // Holds a pointer only: the awaiting task keeps the end alive.
  class Awaiter {
   public:
    explicit Awaiter(RecentReadSaveEnd* end) : end_(end) {}
    bool await_ready() const noexcept { return end_->ended; }
    void await_suspend(std::coroutine_handle<> waiting) const { end_->waiters.push_back(waiting); }
    void await_resume() const noexcept {}

   private:
    RecentReadSaveEnd* end_;
  };
  Awaiter wait() { return Awaiter(this); }
};

void WorkspaceReadSession::saveRecentRead(const model::Layout& layout) {
  if (model_.isPracticeSession_ || !model_.recentReadStore_) return;
  std::shared_ptr<Private::RecentReadSaveEnd> previous = d_->recentReadSaveEnd_;
  auto end = std::make_shared<Private::RecentReadSaveEnd>();
  end->executor = &model_.executor_;
  d_->recentReadSaveEnd_ = end;
  const TaskHandle handle;
  d_->recentReadSave_ = handle;
  exec::spawn(model_.executor_,
              Private::runRecentReadSave(model_.weak_from_this(), std::move(previous), model_.recentReadStore_, layout),
              handle.stopToken(), [end, handle](exec::Result<void>) {
                handle.markEnded();
                end->finish();
              });
}

exec::Task<void> WorkspaceReadSession::Private::runRecentReadSave(std::weak_ptr<WorkspaceModel> weakModel,
                                                                  std::shared_ptr<RecentReadSaveEnd> previous,
                                                                  std::shared_ptr<stores::FileRecentReadStore> store,
                                                                  model::Layout layout) {
  // Saves end in the order they were asked for.
  if (previous) co_await previous->wait();

  exec::ThreadPool* pool = nullptr;
  double now = 0;
  {
    const std::shared_ptr<WorkspaceModel> self = weakModel.lock();
    if (!self) co_return;
    pool = &self->pool_;
    now = self->dependencies_.wallClock ? self->dependencies_.wallClock() : secondsSinceReferenceDate();
  }
  auto save = [&store, &layout, now](std::stop_token) -> std::optional<std::vector<stores::RecentRead>> {
    try {
      return store->save(layout, now);
    } catch (...) {
      return std::nullopt;
    }
  };
  const std::optional<std::vector<stores::RecentRead>> kept = co_await exec::onPool(*pool, save);

  const std::shared_ptr<WorkspaceModel> self = weakModel.lock();
  if (!self || !kept || !self->applyCoordinator_) co_return;
  apply::ApplyRecoveryCoordinator& coordinator = *self->applyCoordinator_;
  const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(layout);
  if (!state) co_return;
  try {
    (void)WorkspaceModel::initialReadRecoverySnapshot(layout, coordinator);
  } catch (...) {
    co_return;
  }

  // Keep the initial Read of every kept Read, of the Read loaded now and of this one.
  std::set<std::string> keptCaptureIDs;
  for (const stores::RecentRead& read : *kept) keptCaptureIDs.insert(read.captureID);
  if (const auto& loaded = self->readSession().capture.get(); loaded && loaded->layout.acquisition) {
    keptCaptureIDs.insert(loaded->layout.acquisition->captureID);
  }
  if (layout.acquisition) keptCaptureIDs.insert(layout.acquisition->captureID);
  try {
    coordinator.pruneInitialReads(state->identity, keptCaptureIDs);
  } catch (...) {
  }
}

exec::Task<void> WorkspaceReadSession::awaitRecentReadSave() {
  const std::shared_ptr<Private::RecentReadSaveEnd> end = d_->recentReadSaveEnd_;
  if (!end) co_return;
  co_await end->wait();
}

bool WorkspaceReadSession::hasRecentReadSave() const { return d_->recentReadSaveEnd_ != nullptr; }

exec::Task<bool> WorkspaceReadSession::chooseSavedRead() {
  if (!canRestoreSavedRead()) co_return false;
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();

  std::optional<std::string> phoneIdentifier;
  std::optional<std::string> captureID;
  if (const auto& loaded = capture.get()) {
    if (const auto state = model::tryCapturedDeviceLayoutState(loaded->layout)) {
      phoneIdentifier = state->identity.identifier;
    }
    if (loaded->layout.acquisition) captureID = loaded->layout.acquisition->captureID;
  }
  std::vector<WorkspaceRestoreReadDialog::Row> rows;
  for (const stores::RecentRead& read : recentReads()) {
    rows.push_back(restoreReadDialogRow(read, phoneIdentifier, captureID));
  }

  std::optional<std::string> chosen;
  if (model_.dialogs_.chooseRecentRead) {
    try {
      exec::Task<std::optional<std::string>> choosing = model_.dialogs_.chooseRecentRead(std::move(rows));
      chosen = co_await std::move(choosing);
    } catch (...) {
      chosen.reset();
    }
  }
  // The restore checks the model's state again: it may have changed while the chooser was open.
  if (chosen) restoreSavedRead(*chosen);
  co_return true;
}

WorkspaceRestoreReadDialog::Row WorkspaceReadSession::restoreReadDialogRow(
    const stores::RecentRead& read, const std::optional<std::string>& phoneIdentifier,
    const std::optional<std::string>& captureID) {
  const bool samePhone = phoneIdentifier && *phoneIdentifier == read.identity.identifier;
  std::string detail = read.deviceName ? *read.deviceName : "iPhone";
  if (!samePhone) detail += std::string(kDetailSeparator) + "Another iPhone";
  if (captureID && *captureID == read.captureID) detail += std::string(kDetailSeparator) + "Latest Read";
  return {read.id, readDateTitle(read.readAt), std::move(detail), samePhone};
}

}  // namespace tessaloom::workspace
