/*
 * Holds the wire names of the analytics enums, the mapping from a signal to its event, and the
 * consent logic shared by the implementations of ProductAnalytics. An operation captures the
 * consent generation when it starts through operationConsent, and isCurrent later compares it with
 * the generation of that moment, so a revocation in between silences the rest of the operation.
 * The functions here rest on the virtual hasConsent, isConfigured and consentGeneration; the
 * sending itself is left to the virtual record.
 */
#include "TessaloomApp/analytics/ProductAnalytics.h"

namespace tessaloom::analytics {

// The names are written out separately from the enumerators, so renaming an enumerator leaves the
// wire unchanged, while editing a string here changes what receivers see.
std::string_view rawValue(ProductAnalyticsEvent event) {
  switch (event) {
    case ProductAnalyticsEvent::appOpened: return "tessaloom app opened";
    case ProductAnalyticsEvent::readAccepted: return "tessaloom read accepted";
    case ProductAnalyticsEvent::phoneDataLoaded: return "tessaloom phone data loaded";
    case ProductAnalyticsEvent::optimizationCompleted: return "tessaloom optimization completed";
    case ProductAnalyticsEvent::applyVerified: return "tessaloom apply verified";
    case ProductAnalyticsEvent::readStarted: return "tessaloom read started";
    case ProductAnalyticsEvent::applyStarted: return "tessaloom apply started";
    case ProductAnalyticsEvent::manualDraftEdited: return "tessaloom manual draft edited";
    case ProductAnalyticsEvent::workflowFailed: return "tessaloom workflow failed";
  }
  // Reached only by a value outside the enum; the switch covers each declared event. The overloads
  // below end the same way.
  return "";
}

std::string_view rawValue(AnalyticsOperation operation) {
  switch (operation) {
    case AnalyticsOperation::read: return "read";
    case AnalyticsOperation::apply: return "apply";
    case AnalyticsOperation::phoneDataSync: return "phone_data_sync";
    case AnalyticsOperation::optimization: return "optimization";
  }
  return "";
}

std::string_view rawValue(AnalyticsFailureStage stage) {
  switch (stage) {
    case AnalyticsFailureStage::acquisition: return "acquisition";
    case AnalyticsFailureStage::validation: return "validation";
    case AnalyticsFailureStage::retention: return "retention";
    case AnalyticsFailureStage::analysis: return "analysis";
    case AnalyticsFailureStage::preDispatch: return "pre_dispatch";
    case AnalyticsFailureStage::verification: return "verification";
  }
  return "";
}

std::string_view rawValue(AnalyticsFailureCode code) {
  switch (code) {
    case AnalyticsFailureCode::unavailable: return "unavailable";
    case AnalyticsFailureCode::permissionRequired: return "permission_required";
    case AnalyticsFailureCode::invalidData: return "invalid_data";
    case AnalyticsFailureCode::storageFailed: return "storage_failed";
    case AnalyticsFailureCode::staleState: return "stale_state";
    case AnalyticsFailureCode::unsupported: return "unsupported";
    case AnalyticsFailureCode::timedOut: return "timed_out";
    case AnalyticsFailureCode::insufficientActivity: return "insufficient_activity";
    case AnalyticsFailureCode::noFeasibleLayout: return "no_feasible_layout";
    case AnalyticsFailureCode::resultUnverified: return "result_unverified";
    case AnalyticsFailureCode::failed: return "failed";
    case AnalyticsFailureCode::phoneNotConnected: return "phone_not_connected";
    case AnalyticsFailureCode::iOSNotSupported: return "ios_not_supported";
    case AnalyticsFailureCode::iOSUntestedDeclined: return "ios_untested_declined";
    case AnalyticsFailureCode::widgetsUnanchored: return "widgets_unanchored";
    case AnalyticsFailureCode::noChanges: return "no_changes";
    case AnalyticsFailureCode::blankPage: return "blank_page";
  }
  return "";
}

// The mode none is sent as the text "none", which differs from an absent mode, where the key is
// left out.
std::string_view rawValue(AnalyticsOptimizationMode mode) {
  switch (mode) {
    case AnalyticsOptimizationMode::efficiency: return "efficiency";
    case AnalyticsOptimizationMode::preserve: return "preserve";
    case AnalyticsOptimizationMode::none: return "none";
  }
  return "";
}

// Each kind maps to the event of the same name. The value after the switch only serves a kind
// outside the enum.
ProductAnalyticsEvent ProductAnalyticsSignal::eventKind() const {
  switch (kind) {
    case Kind::readStarted: return ProductAnalyticsEvent::readStarted;
    case Kind::readAccepted: return ProductAnalyticsEvent::readAccepted;
    case Kind::applyStarted: return ProductAnalyticsEvent::applyStarted;
    case Kind::applyVerified: return ProductAnalyticsEvent::applyVerified;
    case Kind::workflowFailed: return ProductAnalyticsEvent::workflowFailed;
    case Kind::manualDraftEdited: return ProductAnalyticsEvent::manualDraftEdited;
  }
  return ProductAnalyticsEvent::workflowFailed;
}

// These three events have no ProductAnalyticsSignal::Kind; the other six each have one and need
// their signal.
bool isSignalFree(ProductAnalyticsEvent event) {
  return event == ProductAnalyticsEvent::appOpened || event == ProductAnalyticsEvent::phoneDataLoaded ||
         event == ProductAnalyticsEvent::optimizationCompleted;
}

// Captured at generation 4, the consent stops being current once revokeConsent has moved the
// generation on, even if the owner consents again before the operation ends.
std::optional<OperationConsent> ProductAnalytics::operationConsent() const {
  if (!hasConsent() || !isConfigured()) return std::nullopt;
  return OperationConsent{consentGeneration()};
}

// A missing consent is never current. Only generations are compared, not the switch itself, so
// this relies on revokeConsent renewing the generation.
bool ProductAnalytics::isCurrent(const std::optional<OperationConsent>& consent) const {
  return consent && consent->generation == consentGeneration();
}

void ProductAnalytics::recordAppOpenedOnce() {
  // Returning before the flag is set means that a call made without consent or configuration does
  // not use up the single attempt; a later call can still record the event.
  if (appOpenedTracked_ || !hasConsent() || !isConfigured()) return;
  // Set before recording, so the attempt counts whatever becomes of the event.
  appOpenedTracked_ = true;
  record(ProductAnalyticsEvent::appOpened);
}

}  // namespace tessaloom::analytics
