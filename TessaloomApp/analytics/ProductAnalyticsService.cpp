/*
 * Turns a recorded event into one background POST and ties each send to the consent it was made
 * under. record does the early checks, enters a stop source in pending_ and spawns send, which
 * checks consent again when it runs, has request build the POST and hands it to the transport.
 * record passes the current consentGeneration_ along and revokeConsent raises it, so a send from
 * before a withdrawal finds itself stale. The service has to be owned by a shared_ptr, since sends
 * refer back to it weakly.
 */
#include "TessaloomApp/analytics/ProductAnalyticsService.h"

#include <chrono>
#include <string>
#include <utility>

#include "TessaloomApp/analytics/AnalyticsEventBody.h"

namespace tessaloom::analytics {

namespace {

constexpr std::chrono::seconds kSendTimeout{10};
// The capture endpoint answers with a few bytes of JSON.
constexpr size_t kMaxResponseBytes = 64 * 1024;

}  // namespace

std::shared_ptr<ProductAnalyticsService> ProductAnalyticsService::make(
    exec::MainExecutor& executor, std::shared_ptr<defaults::UserDefaultsStore> store,
    std::optional<ProductAnalyticsConfiguration> configuration, std::shared_ptr<ProductAnalyticsTransport> transport) {
  return std::shared_ptr<ProductAnalyticsService>(
      new ProductAnalyticsService(executor, std::move(store), std::move(configuration), std::move(transport)));
}

ProductAnalyticsService::ProductAnalyticsService(exec::MainExecutor& executor,
                                                 std::shared_ptr<defaults::UserDefaultsStore> store,
                                                 std::optional<ProductAnalyticsConfiguration> configuration,
                                                 std::shared_ptr<ProductAnalyticsTransport> transport)
    : executor_(executor), store_(std::move(store)), configuration_(std::move(configuration)) {
  if (!store_) store_ = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  // A transport passed without a configuration is dropped, which leaves transport_ null and makes
  // record return early.
  if (configuration_) transport_ = transport ? std::move(transport) : std::make_shared<PostHogAnalyticsTransport>();
}

ProductAnalyticsService::~ProductAnalyticsService() {
  for (auto& [id, stop] : pending_) stop.request_stop();
}

bool ProductAnalyticsService::hasConsent() const { return store_->boolValue(kShareAnalyticsDefaultsKey, false); }

void ProductAnalyticsService::setConsent(bool consent) {
  store_->setBool(kShareAnalyticsDefaultsKey, consent);
  if (!consent) revokeConsent();
}

void ProductAnalyticsService::revokeConsent() {
  // Raising the generation covers consent withdrawn and given again before a queued send runs: the
  // switch reads true by then, but the send carries 0 against 1. Entries stay in pending_ until
  // their sends end, so they still count towards the limit.
  ++consentGeneration_;
  for (auto& [id, stop] : pending_) stop.request_stop();
  store_->remove(kInstallationIDDefaultsKey);
}

crypto::Uuid ProductAnalyticsService::installationID() {
  if (const std::optional<std::string> stored = store_->stringValue(kInstallationIDDefaultsKey)) {
    if (const std::optional<crypto::Uuid> id = crypto::Uuid::parse(*stored)) return *id;
  }
  const crypto::Uuid id = crypto::Uuid::random();
  store_->setString(kInstallationIDDefaultsKey, lowerCaseText(id));
  return id;
}

void ProductAnalyticsService::record(ProductAnalyticsEvent event, const std::optional<ProductAnalyticsSignal>& signal) {
  if (!hasConsent() || !configuration_ || !transport_) return;
  if (signal ? signal->eventKind() != event : !isSignalFree(event)) return;
  if (pending_.size() >= kMaxPendingAnalyticsSends) return;
  crypto::Uuid sendID;
  try {
    sendID = crypto::Uuid::random();
  } catch (...) {
    return;  // no randomness, no send
  }
  std::stop_source stop;
  // Copies of a stop_source share one stop state, so stopping the map's copy reaches the token
  // given to spawn. The entry goes in before the spawn because send erases it by sendID.
  pending_.emplace(sendID, stop);
  exec::spawn(executor_, send(weak_from_this(), sendID, consentGeneration_, event, signal), stop.get_token(),
              [](exec::Result<void>) {});
}

std::optional<HttpRequest> ProductAnalyticsService::request(ProductAnalyticsEvent event,
                                                            const std::optional<ProductAnalyticsSignal>& signal) {
  HttpRequest request;
  try {
    // This may create and store the identifier, so send checks consent first; otherwise a
    // cancelled send could store a fresh one after revokeConsent removed the old.
    const std::string distinctID = lowerCaseText(installationID());
    request.body = analyticsEventBody(configuration_->projectToken, event, distinctID,
                                      AnalyticsProperties::of(signal, configuration_->appVersion));
  } catch (...) {
    return std::nullopt;
  }
  request.method = "POST";
  request.url = configuration_->endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Tessaloom"}};
  request.timeout = kSendTimeout;
  request.maxResponseBytes = kMaxResponseBytes;
  return request;
}

exec::Task<void> ProductAnalyticsService::send(std::weak_ptr<ProductAnalyticsService> service, crypto::Uuid sendID,
                                               int64_t generation, ProductAnalyticsEvent event,
                                               std::optional<ProductAnalyticsSignal> signal) {
  const std::stop_token stop = co_await exec::currentStopToken();
  std::shared_ptr<ProductAnalyticsTransport> transport;
  std::optional<HttpRequest> prepared;
  {
    // This strong reference ends with the block, so the service can be destroyed during the
    // network wait and its destructor can stop the send. The copied transport pointer keeps the
    // transport alive meanwhile.
    const std::shared_ptr<ProductAnalyticsService> self = service.lock();
    if (!self) co_return;
    if (stop.stop_requested() || !self->hasConsent() || generation != self->consentGeneration_) {
      self->pending_.erase(sendID);
      co_return;
    }
    prepared = self->request(event, signal);
    if (!prepared) {
      self->pending_.erase(sendID);
      co_return;
    }
    transport = self->transport_;
  }
  // The service is held only weakly while the request is on the network.
  try {
    exec::Task<void> sending = transport->send(std::move(*prepared));
    co_await std::move(sending);
  } catch (...) {
  }
  // Reached after success and failure alike, which frees the slot for another send; a destroyed
  // service has no map left to update.
  if (const std::shared_ptr<ProductAnalyticsService> self = service.lock()) self->pending_.erase(sendID);
}

}  // namespace tessaloom::analytics
