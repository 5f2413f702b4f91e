// The model's observation of the live-read coordinator: its changes are announced as the
// model's own, a read error is reported to analytics once per Read, and a capture is opened
// for editing and handed to the Read completion. Also the Read side's busy flag and whether
// another connected phone can be offered after a failed Read.
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::workspace {

namespace {

constexpr const char* kCaptureNotOpened = "The returned layout could not be opened. Your current draft was kept.";

// Keeps a subscription of any published type among the model's type-erased ones.
template <typename T>
std::shared_ptr<void> keep(typename exec::Published<T>::Subscription subscription) {
  return std::make_shared<typename exec::Published<T>::Subscription>(std::move(subscription));
}

}  // namespace

void WorkspaceModel::attachLiveCoordinator(std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator) {
  subscriptions_.clear();
  coordinator_ = std::move(coordinator);
  announceLiveReadChange();
  if (!coordinator_) return;

  const std::weak_ptr<WorkspaceModel> weak = weak_from_this();
  // Each subscription hears the current value at once; that is no change to announce.
  const auto attached = std::make_shared<bool>(false);
  auto announce = [weak, attached] {
    if (!*attached) return;
    if (const auto model = weak.lock()) model->announceLiveReadChange();
  };
  const reading::LiveCustomizationCoordinator& observed = *coordinator_;
  subscriptions_.push_back(keep<std::optional<model::ImportedCustomization>>(
      observed.capture().subscribe([announce](const std::optional<model::ImportedCustomization>&) { announce(); })));
  subscriptions_.push_back(keep<bool>(observed.isReading().subscribe([announce](const bool&) { announce(); })));
  subscriptions_.push_back(
      keep<std::string>(observed.status().subscribe([announce](const std::string&) { announce(); })));
  subscriptions_.push_back(keep<std::optional<reading::LiveCustomizationReadError>>(observed.lastError().subscribe(
      [announce](const std::optional<reading::LiveCustomizationReadError>&) { announce(); })));
  *attached = true;

  subscriptions_.push_back(keep<std::optional<reading::LiveCustomizationReadError>>(
      observed.lastError().subscribe([weak](const std::optional<reading::LiveCustomizationReadError>& error) {
        if (const auto model = weak.lock()) model->liveReadErrorDidChange(error);
      })));
  subscriptions_.push_back(keep<std::optional<model::ImportedCustomization>>(
      observed.capture().subscribe([weak](const std::optional<model::ImportedCustomization>& capture) {
        if (const auto model = weak.lock()) model->liveCaptureDidChange(capture);
      })));
}

void WorkspaceModel::liveReadErrorDidChange(const std::optional<reading::LiveCustomizationReadError>& error) {
  if (!error || !readAnalyticsOperationID_) return;
  if (productAnalytics_) {
    recordUnderConsent(
        *productAnalytics_, readAnalyticsConsent_,
        ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                               readErrorFailureCodeIndex(*error), *readAnalyticsOperationID_));
  }
  readAnalyticsOperationID_.reset();
}

void WorkspaceModel::liveCaptureDidChange(const std::optional<model::ImportedCustomization>& capture) {
  if (!capture) return;
  std::optional<editor::LayoutEditor> opened;
  try {
    opened.emplace(capture->layout);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    if (readAnalyticsOperationID_) {
      if (productAnalytics_) {
        recordUnderConsent(
            *productAnalytics_, readAnalyticsConsent_,
            ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::validation,
                                                   AnalyticsFailureCode::invalidData, *readAnalyticsOperationID_));
      }
      readAnalyticsOperationID_.reset();
    }
    editMessage.set(kCaptureNotOpened);
    return;
  }

  const crypto::Uuid generation = crypto::Uuid::random();
  setArtworkGeneration(generation);
  preparingArtwork.set(true);
  // The completion is not kept: the artwork generation tells it whether it is still current.
  exec::spawn(executor_,
              acceptRead(weak_from_this(), *capture, std::move(*opened), generation, readAnalyticsOperationID_,
                         readAnalyticsConsent_),
              {}, [](exec::Result<void>) {});
}

bool WorkspaceModel::isReading() const {
  return provisioningRead.get() || (coordinator_ && coordinator_->isReading().get()) || preparingArtwork.get() ||
         inventoryAugmentationInProgress.get();
}

exec::Task<void> WorkspaceModel::refreshDeviceChoiceAvailability() {
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  readFailureCanChooseIPhone.set(false);
  if (!customerProvisioning_ || isDeviceBusy()) co_return;
  try {
    auto discovering = customerProvisioning_->discoverDevices();
    const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
    // A Read may have started while the phones were being listed.
    readFailureCanChooseIPhone.set(!devices.empty() && !isDeviceBusy());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    readFailureCanChooseIPhone.set(false);
  }
}

}  // namespace tessaloom::workspace
