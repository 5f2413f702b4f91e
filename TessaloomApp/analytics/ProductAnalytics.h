// Usage analytics as the rest of the application sees it: the events, the signals that carry
// an operation's details, the consent an operation captures when it starts, and the abstract
// service the workspace model reports to. The service that sends is ProductAnalyticsService;
// UnconfiguredProductAnalytics never sends anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/crypto/Uuid.h"

namespace tessaloom::analytics {

// Every event that may be sent; the raw value is the event name on the wire.
enum class ProductAnalyticsEvent {
  appOpened,
  readAccepted,
  phoneDataLoaded,
  optimizationCompleted,
  applyVerified,
  readStarted,
  applyStarted,
  manualDraftEdited,
  workflowFailed,
};

enum class AnalyticsOperation { read, apply, phoneDataSync, optimization };
enum class AnalyticsFailureStage { acquisition, validation, retention, analysis, preDispatch, verification };
enum class AnalyticsFailureCode {
  unavailable,
  permissionRequired,
  invalidData,
  storageFailed,
  staleState,
  unsupported,
  timedOut,
  insufficientActivity,
  noFeasibleLayout,
  resultUnverified,
  failed,
  phoneNotConnected,
  iOSNotSupported,
  iOSUntestedDeclined,
  widgetsUnanchored,
  noChanges,
  blankPage,
};
enum class AnalyticsOptimizationMode { efficiency, preserve, none };

// The values sent for each case.
std::string_view rawValue(ProductAnalyticsEvent event);
std::string_view rawValue(AnalyticsOperation operation);
std::string_view rawValue(AnalyticsFailureStage stage);
std::string_view rawValue(AnalyticsFailureCode code);
std::string_view rawValue(AnalyticsOptimizationMode mode);

// The consent generation captured when an operation started.
struct OperationConsent {
  int64_t generation = 0;
  bool operator==(const OperationConsent&) const = default;
};

// How the current draft came about.
struct DraftAnalyticsProvenance {
  AnalyticsOptimizationMode mode = AnalyticsOptimizationMode::none;
  bool manualEditsAfterOptimization = false;
  bool operator==(const DraftAnalyticsProvenance&) const = default;
};

// What an event says beyond its name. The events appOpened, phoneDataLoaded and
// optimizationCompleted carry none.
struct ProductAnalyticsSignal {
  enum class Kind { readStarted, readAccepted, applyStarted, applyVerified, workflowFailed, manualDraftEdited };
  Kind kind = Kind::manualDraftEdited;
  // The operation's identity; none only for manualDraftEdited and some workflow failures.
  std::optional<crypto::Uuid> operationID;
  DraftAnalyticsProvenance provenance;                               // applyVerified
  AnalyticsOperation operation = AnalyticsOperation::read;           // workflowFailed
  AnalyticsFailureStage stage = AnalyticsFailureStage::acquisition;  // workflowFailed
  AnalyticsFailureCode code = AnalyticsFailureCode::failed;          // workflowFailed

  static ProductAnalyticsSignal readStarted(crypto::Uuid id) { return {Kind::readStarted, id, {}}; }
  static ProductAnalyticsSignal readAccepted(crypto::Uuid id) { return {Kind::readAccepted, id, {}}; }
  static ProductAnalyticsSignal applyStarted(crypto::Uuid id) { return {Kind::applyStarted, id, {}}; }
  static ProductAnalyticsSignal applyVerified(crypto::Uuid id, DraftAnalyticsProvenance provenance) {
    return {Kind::applyVerified, id, provenance};
  }
  static ProductAnalyticsSignal workflowFailed(AnalyticsOperation operation, AnalyticsFailureStage stage,
                                               AnalyticsFailureCode code,
                                               std::optional<crypto::Uuid> id = std::nullopt) {
    return {Kind::workflowFailed, id, {}, operation, stage, code};
  }
  static ProductAnalyticsSignal manualDraftEdited() { return {Kind::manualDraftEdited, std::nullopt, {}}; }

  // The event this signal is sent as.
  ProductAnalyticsEvent eventKind() const;
  bool operator==(const ProductAnalyticsSignal&) const = default;
};

// Whether `event` may be recorded without a signal.
bool isSignalFree(ProductAnalyticsEvent event);

class ProductAnalytics {
 public:
  virtual ~ProductAnalytics() = default;
  virtual bool hasConsent() const = 0;
  virtual bool isConfigured() const = 0;
  virtual int64_t consentGeneration() const = 0;
  // Sends one event in the background when consent and configuration allow; returns at once
  // and never fails. `signal` is the event's signal; only the signal-free events come
  // without one, and a signal of another event is not sent.
  virtual void record(ProductAnalyticsEvent event, const std::optional<ProductAnalyticsSignal>& signal) = 0;
  // Renews the consent generation, cancels pending sends and forgets the installation.
  virtual void revokeConsent() = 0;
  // Stores the owner's switch; storing false also revokes consent.
  virtual void setConsent(bool consent) = 0;

  // The signal's own event.
  void record(const ProductAnalyticsSignal& signal) { record(signal.eventKind(), signal); }
  // A signal-free event.
  void record(ProductAnalyticsEvent event) { record(event, std::nullopt); }

  // The consent an operation captures as it starts: the current generation while the owner
  // consents and analytics is configured, else none.
  std::optional<OperationConsent> operationConsent() const;
  // Whether `consent` is present and still of the current generation.
  bool isCurrent(const std::optional<OperationConsent>& consent) const;

  // Whether the app-opened event was attempted in this process.
  bool appOpenedTracked() const { return appOpenedTracked_; }
  // The app-opened event, at most once per process: when it was not attempted yet, the owner
  // consents and analytics is configured, it is marked as attempted, then recorded.
  void recordAppOpenedOnce();

 private:
  bool appOpenedTracked_ = false;
};

// Analytics that is never configured: nothing is ever sent (the practice session, and a
// build without an analytics configuration).
class UnconfiguredProductAnalytics final : public ProductAnalytics {
 public:
  using ProductAnalytics::record;

  bool hasConsent() const override { return false; }
  bool isConfigured() const override { return false; }
  int64_t consentGeneration() const override { return generation_; }
  void record(ProductAnalyticsEvent, const std::optional<ProductAnalyticsSignal>&) override {}
  void revokeConsent() override { ++generation_; }
  void setConsent(bool consent) override {
    if (!consent) revokeConsent();
  }

 private:
  int64_t generation_ = 0;
};

// The consent an operation captures when it starts: present only while the owner consents
// and analytics is configured, and never in a practice session.
inline std::optional<OperationConsent> captureOperationConsent(const ProductAnalytics& analytics,
                                                               bool isPracticeSession) {
  if (isPracticeSession) return std::nullopt;
  return analytics.operationConsent();
}

// Records an event of an operation only when it captured a consent whose generation is
// still the current one.
inline void recordUnderConsent(ProductAnalytics& analytics, const std::optional<OperationConsent>& consent,
                               const ProductAnalyticsSignal& signal) {
  if (analytics.isCurrent(consent)) analytics.record(signal);
}
inline void recordUnderConsent(ProductAnalytics& analytics, const std::optional<OperationConsent>& consent,
                               ProductAnalyticsEvent event) {
  if (analytics.isCurrent(consent)) analytics.record(event);
}

}  // namespace tessaloom::analytics
