// The wire format of one analytics event: a JSON object of four keys ("api_key", "event",
// "distinct_id", "properties"), the properties in a fixed order, absent ones left out.
#pragma once

#include <optional>
#include <string>

#include "TessaloomApp/analytics/ProductAnalytics.h"

namespace tessaloom::analytics {

// The "properties" object of an event. "$process_person_profile" (false), "$geoip_disable"
// (true) and "app_version" are always sent; the rest only when present.
struct AnalyticsProperties {
  std::string appVersion;
  // Lower case.
  std::optional<std::string> operationID;
  std::optional<AnalyticsOptimizationMode> lastOptimizationMode;
  std::optional<bool> manualEditsAfterOptimization;
  std::optional<AnalyticsOperation> operation;
  std::optional<AnalyticsFailureStage> stage;
  std::optional<AnalyticsFailureCode> failureCode;

  // What `signal` says (nothing beyond the version without one): the operation of a read or
  // apply signal; the operation, mode and manual-edit flag of applyVerified; the operation,
  // stage, code and the operation when it has one of workflowFailed; nothing for
  // manualDraftEdited.
  static AnalyticsProperties of(const std::optional<ProductAnalyticsSignal>& signal, const std::string& appVersion);
  bool operator==(const AnalyticsProperties&) const = default;
};

// The request body of one event. Throws when the text cannot be encoded as JSON.
std::string analyticsEventBody(const std::string& projectToken, ProductAnalyticsEvent event,
                               const std::string& distinctID, const AnalyticsProperties& properties);

// The lower-case text of a UUID, as every identifier is sent.
std::string lowerCaseText(const crypto::Uuid& uuid);

}  // namespace tessaloom::analytics
