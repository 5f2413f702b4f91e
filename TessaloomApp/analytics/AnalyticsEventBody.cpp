/*
 * Turns a signal into the properties of one analytics event, and those properties into the JSON
 * text of the request body. AnalyticsProperties::of decides by the signal's kind which details are
 * filled in; analyticsEventBody then writes whatever is filled in without looking at the kind
 * again. A detail that must not be sent therefore has to stay empty in the first step.
 */
#include "TessaloomApp/analytics/AnalyticsEventBody.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace tessaloom::analytics {

// The cast to unsigned char is needed because tolower is undefined for negative char values other
// than EOF.
std::string lowerCaseText(const crypto::Uuid& uuid) {
  std::string text = uuid.text();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

AnalyticsProperties AnalyticsProperties::of(const std::optional<ProductAnalyticsSignal>& signal,
                                            const std::string& appVersion) {
  AnalyticsProperties properties;
  properties.appVersion = appVersion;
  if (!signal) return properties;
  using Kind = ProductAnalyticsSignal::Kind;
  switch (signal->kind) {
    case Kind::readStarted:
    case Kind::readAccepted:
    case Kind::applyStarted:
    case Kind::applyVerified:
    case Kind::workflowFailed:
      if (signal->operationID) properties.operationID = lowerCaseText(*signal->operationID);
      break;
    case Kind::manualDraftEdited: break;
  }
  // Every signal holds a provenance, by default mode none without manual edits, so the kind
  // decides: copied for readStarted, it would report values nobody set.
  if (signal->kind == Kind::applyVerified) {
    properties.lastOptimizationMode = signal->provenance.mode;
    properties.manualEditsAfterOptimization = signal->provenance.manualEditsAfterOptimization;
  }
  if (signal->kind == Kind::workflowFailed) {
    properties.operation = signal->operation;
    properties.stage = signal->stage;
    properties.failureCode = signal->code;
  }
  return properties;
}

std::string analyticsEventBody(const std::string& projectToken, ProductAnalyticsEvent event,
                               const std::string& distinctID, const AnalyticsProperties& properties) {
  // ordered_json keeps the order of insertion, so the order of these statements is the order on
  // the wire.
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  values["$process_person_profile"] = false;
  values["$geoip_disable"] = true;
  values["app_version"] = properties.appVersion;
  if (properties.operationID) values["operation_id"] = *properties.operationID;
  if (properties.lastOptimizationMode)
    values["last_optimization_mode"] = std::string(rawValue(*properties.lastOptimizationMode));
  // Tests presence, not the flag's value: a stored false is sent as false.
  if (properties.manualEditsAfterOptimization)
    values["manual_edits_after_optimization"] = *properties.manualEditsAfterOptimization;
  if (properties.operation) values["operation"] = std::string(rawValue(*properties.operation));
  if (properties.stage) values["stage"] = std::string(rawValue(*properties.stage));
  if (properties.failureCode) values["failure_code"] = std::string(rawValue(*properties.failureCode));

  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["api_key"] = projectToken;
  body["event"] = std::string(rawValue(event));
  body["distinct_id"] = distinctID;
  body["properties"] = std::move(values);
  // dump throws on text that is not valid UTF-8.
  return body.dump();
}

}  // namespace tessaloom::analytics
