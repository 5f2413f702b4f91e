// The usage analytics service: sends the events the workspace model records, one HTTP POST
// each, only while the owner's switch is on and the build is configured, with at most
// eight sends in flight. Withdrawing consent (or deleting local data) moves the consent
// generation on, cancels every queued send and forgets the installation identifier, so
// nothing begun before reaches the network afterwards. Everything here runs on the main
// executor; only the network wait happens elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

#include "TessaloomApp/analytics/HttpTransfer.h"
#include "TessaloomApp/analytics/ProductAnalytics.h"
#include "TessaloomApp/analytics/ProductAnalyticsConfiguration.h"
#include "TessaloomApp/analytics/ProductAnalyticsTransport.h"
#include "platform/crypto/Uuid.h"
#include "platform/defaults/UserDefaultsStore.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Task.h"

namespace tessaloom::analytics {

// The owner's switch: on only when it holds the Bool true (missing counts as off).
inline constexpr const char* kShareAnalyticsDefaultsKey = "com.tessaloom.shareAnonymousUsageAnalytics";
// The installation identifier, a lower-case UUID string, made by the first send.
inline constexpr const char* kInstallationIDDefaultsKey = "com.tessaloom.productAnalyticsInstallationID";
inline constexpr size_t kMaxPendingAnalyticsSends = 8;

class ProductAnalyticsService final : public ProductAnalytics,
                                      public std::enable_shared_from_this<ProductAnalyticsService> {
 public:
  // Without a configuration the service keeps no transport and sends nothing; with one and
  // no transport it sends through a PostHogAnalyticsTransport. `store` holds the switch and
  // the identifier; `executor` runs the sends and must outlive them.
  static std::shared_ptr<ProductAnalyticsService> make(exec::MainExecutor& executor,
                                                       std::shared_ptr<defaults::UserDefaultsStore> store,
                                                       std::optional<ProductAnalyticsConfiguration> configuration,
                                                       std::shared_ptr<ProductAnalyticsTransport> transport = nullptr);
  // Cancels the sends still in flight.
  ~ProductAnalyticsService() override;
  ProductAnalyticsService(const ProductAnalyticsService&) = delete;
  ProductAnalyticsService& operator=(const ProductAnalyticsService&) = delete;

  using ProductAnalytics::record;

  bool hasConsent() const override;
  bool isConfigured() const override { return configuration_.has_value(); }
  int64_t consentGeneration() const override { return consentGeneration_; }
  // Queues one send and returns at once. Nothing is queued without consent, configuration
  // or transport, for a signal that is not the event's, or while eight sends are in flight.
  void record(ProductAnalyticsEvent event, const std::optional<ProductAnalyticsSignal>& signal) override;
  void revokeConsent() override;
  void setConsent(bool consent) override;

  // The stored identifier when it is a UUID; otherwise a new one, stored (in lower case) first.
  crypto::Uuid installationID();
  const std::optional<ProductAnalyticsConfiguration>& configuration() const { return configuration_; }
  // Sends queued or in flight.
  size_t pendingCount() const { return pending_.size(); }

 private:
  ProductAnalyticsService(exec::MainExecutor& executor, std::shared_ptr<defaults::UserDefaultsStore> store,
                          std::optional<ProductAnalyticsConfiguration> configuration,
                          std::shared_ptr<ProductAnalyticsTransport> transport);

  // One queued send: checks consent and generation again on the main executor, then builds
  // the request and hands it to the transport.
  static exec::Task<void> send(std::weak_ptr<ProductAnalyticsService> service, crypto::Uuid sendID, int64_t generation,
                               ProductAnalyticsEvent event, std::optional<ProductAnalyticsSignal> signal);
  // The POST of one event; none when its body cannot be encoded.
  std::optional<HttpRequest> request(ProductAnalyticsEvent event, const std::optional<ProductAnalyticsSignal>& signal);

  exec::MainExecutor& executor_;
  std::shared_ptr<defaults::UserDefaultsStore> store_;
  std::optional<ProductAnalyticsConfiguration> configuration_;
  std::shared_ptr<ProductAnalyticsTransport> transport_;
  int64_t consentGeneration_ = 0;
  // Sends in flight by send identifier; each removes itself when it ends.
  std::map<crypto::Uuid, std::stop_source> pending_;
};

}  // namespace tessaloom::analytics
