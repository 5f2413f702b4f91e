// The model's observation of the live-read coordinator: its changes are announced as the
// model's own, a read error is reported to analytics once per Read, and a capture is opened
// for editing and handed to the Read completion. Also the Read side's busy flag and whether
// another connected phone can be offered after a failed Read.
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kCaptureNotOpened = "The returned layout could not be opened. Your current draft was kept.";

// Keeps a subscription of any published type among the model's type-erased ones.
template <typename T>
std::shared_ptr<void> keep(typename exec::Published<T>::Subscription subscription) {
  return std::make_shared<typename exec::Published<T>::Subscription>(std::move(subscription));
}

}  // namespace

void WorkspaceReadSession::attachLiveCoordinator(std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator) {
  d_->subscriptions_.clear();
  model_.coordinator_ = std::move(coordinator);
  d_->announceLiveReadChange();
  if (!model_.coordinator_) return;

  const std::weak_ptr<WorkspaceModel> weak = model_.weak_from_this();
  // Each subscription hears the current value at once; that is no change to announce.
  const auto attached = std::make_shared<bool>(false);
  auto announce = [weak, attached] {
    if (!*attached) return;
    if (const auto model = weak.lock()) model->readSession().d_->announceLiveReadChange();
  };
  const reading::LiveCustomizationCoordinator& observed = *model_.coordinator_;
  d_->subscriptions_.push_back(keep<std::optional<model::ImportedCustomization>>(
      observed.capture().subscribe([announce](const std::optional<model::ImportedCustomization>&) { announce(); })));
  d_->subscriptions_.push_back(keep<bool>(observed.isReading().subscribe([announce](const bool&) { announce(); })));
  d_->subscriptions_.push_back(
      keep<std::string>(observed.status().subscribe([announce](const std::string&) { announce(); })));
  d_->subscriptions_.push_back(keep<std::optional<reading::LiveCustomizationReadError>>(observed.lastError().subscribe(
      [announce](const std::optional<reading::LiveCustomizationReadError>&) { announce(); })));
  *attached = true;

  d_->subscriptions_.push_back(keep<std::optional<reading::LiveCustomizationReadError>>(
      observed.lastError().subscribe([weak](const std::optional<reading::LiveCustomizationReadError>& error) {
        if (const auto model = weak.lock()) model->readSession().d_->liveReadErrorDidChange(error);
      })));
  d_->subscriptions_.push_back(keep<std::optional<model::ImportedCustomization>>(
      observed.capture().subscribe([weak](const std::optional<model::ImportedCustomization>& capture) {
        if (const auto model = weak.lock()) model->readSession().d_->liveCaptureDidChange(capture);
      })));
}

void WorkspaceReadSession::Private::liveReadErrorDidChange(
    const std::optional<reading::LiveCustomizationReadError>& error) {
  if (!error || !readAnalyticsOperationID_) return;
  if (model_.productAnalytics_) {
    recordUnderConsent(
        *model_.productAnalytics_, readAnalyticsConsent_,
        ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                               readErrorFailureCodeIndex(*error), *readAnalyticsOperationID_));
  }
  readAnalyticsOperationID_.reset();
}

void WorkspaceReadSession::Private::liveCaptureDidChange(const std::optional<model::ImportedCustomization>& capture) {
  if (!capture) return;
  std::optional<editor::LayoutEditor> opened;
  try {
    opened.emplace(capture->layout);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    if (readAnalyticsOperationID_) {
      if (model_.productAnalytics_) {
        recordUnderConsent(
            *model_.productAnalytics_, readAnalyticsConsent_,
            ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::validation,
                                                   AnalyticsFailureCode::invalidData, *readAnalyticsOperationID_));
      }
      readAnalyticsOperationID_.reset();
    }
    model_.draft().editMessage.set(kCaptureNotOpened);
    return;
  }

  const crypto::Uuid generation = crypto::Uuid::random();
  model_.readSession().setArtworkGeneration(generation);
  model_.readSession().preparingArtwork.set(true);
  // The completion is not kept: the artwork generation tells it whether it is still current.
  exec::spawn(model_.executor_,
              acceptRead(model_.weak_from_this(), *capture, std::move(*opened), generation, readAnalyticsOperationID_,
                         readAnalyticsConsent_),
              {}, [](exec::Result<void>) {});
}

void WorkspaceReadSession::Private::announceLiveReadChange() {
  exec::Published<uint64_t>& changes = model_.readSession().liveReadChanges;
  changes.set(changes.get() + 1);
}

bool WorkspaceReadSession::isReading() const {
  return provisioningRead.get() || (model_.coordinator_ && model_.coordinator_->isReading().get()) ||
         preparingArtwork.get() || model_.inventoryAugmentationInProgress.get();
}

exec::Task<void> WorkspaceReadSession::refreshDeviceChoiceAvailability() {
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
  readFailureCanChooseIPhone.set(false);
  if (!model_.customerProvisioning_ || model_.isDeviceBusy()) co_return;
  try {
    auto discovering = model_.customerProvisioning_->discoverDevices();
    const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
    // A Read may have started while the phones were being listed.
    readFailureCanChooseIPhone.set(!devices.empty() && !model_.isDeviceBusy());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    readFailureCanChooseIPhone.set(false);
  }
}

}  // namespace tessaloom::workspace
