/*
 * Stands in for the phone's end of a fresh read: the configuration a reader is given and the
 * envelopes a worker answers with. A test queues answers in an ApplyWorkerScript, shares that
 * script with a ScriptedApplyWorker, and afterwards finds the requests in the same script.
 * Configuration and envelope both take their device values from a DeviceLayoutIdentity, so when
 * built from the same identity they agree until a test overrides the metadata.
 */
#include "test-support/FreshReadFixtures.h"

#include <stdexcept>
#include <utility>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

using plist::Dictionary;
using plist::Value;

reading::LiveCustomizationReaderConfiguration applyReaderConfiguration(const model::DeviceLayoutIdentity& identity) {
  reading::LiveCustomizationReaderConfiguration::Fields fields;
  fields.readerRoot = "/home/owner/reader";
  fields.deviceIdentifier = identity.identifier;
  fields.toolchainRecord = "/opt/app/CustomerReadToolchain.json";
  fields.libraries = {{"imobiledevice", "/opt/lib/libimobiledevice-1.0.so.6"},
                      {"usbmuxd", "/opt/lib/libusbmuxd-2.0.so.6"},
                      {"plist", "/opt/lib/libplist-2.0.so.3"}};
  fields.expectedDeviceModel = identity.model;
  fields.expectedOSVersion = identity.osVersion;
  fields.expectedOSBuild = identity.osBuild;
  return reading::LiveCustomizationReaderConfiguration::validating(fields);
}

void ApplyWorkerScript::answer(std::vector<uint8_t> response) {
  // The lambda owns the bytes and returns a copy, so the caller's buffer need not outlive the
  // queued answer.
  answers.emplace_back([response = std::move(response)] { return response; });
}

// Encoded while queueing, so later changes to the dictionary do not reach the answer.
void ApplyWorkerScript::answer(const Dictionary& response) { answer(plist::writeBinary(Value(response))); }

exec::Task<std::vector<uint8_t>> ScriptedApplyWorker::run(std::vector<uint8_t> request) {
  // Recorded before the script is checked, so a run that finds no answer still leaves its request
  // behind.
  script_->requests.push_back(std::move(request));
  if (script_->answers.empty()) throw std::logic_error("the scripted worker has no answer left");
  // Taken off the queue before it is called, so an answer that throws is used up too and the next
  // run gets the one after it.
  std::function<std::vector<uint8_t>()> next = std::move(script_->answers.front());
  script_->answers.pop_front();
  co_return next();
}

Dictionary installedAppRecord(const std::string& bundleIdentifier, const std::string& applicationType) {
  return Dictionary{
      {"CFBundleIdentifier", Value(bundleIdentifier)}, {"ApplicationType", Value(applicationType)},
      {"CFBundlePackageType", Value("APPL")},          {"IsAppClip", Value(false)},
      {"CFBundleExecutable", Value("Main")},           {"CFBundleDisplayName", Value("App " + bundleIdentifier)},
      {"CFBundleShortVersionString", Value("1.0")}};
}

plist::Array installedAppRecords(int count) {
  plist::Array records;
  // `count` must not be negative, as the cast would turn it into an enormous size.
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records.emplace_back(installedAppRecord("com.example.app" + std::to_string(i)));
  return records;
}

Value dataOf(const Value& value) { return Value(plist::writeBinary(value)); }

Dictionary freshReadEnvelope(const model::DeviceLayoutState& state, const FreshReadParts& parts) {
  // The eligible count follows the unavailable list: two identifiers there give 2, while the
  // selected count stays 0.
  Dictionary metadata{{"UniqueDeviceID", Value(state.identity.identifier)},
                      {"ProductType", Value(state.identity.model)},
                      {"ProductVersion", Value(state.identity.osVersion)},
                      {"BuildVersion", Value(state.identity.osBuild)},
                      {"installedInventorySource", Value("installation-proxy-browse")},
                      {"installedInventoryRepeatEqual", Value(true)},
                      {"iconSampleLimit", Value::integer(0)},
                      {"eligibleIconCount", Value::integer(static_cast<int64_t>(parts.unavailable.size()))},
                      {"selectedIconCount", Value::integer(0)}};
  // Runs after the defaults are in place, so a test can replace one of them, such as
  // ProductVersion, and describe a phone that differs from `state`.
  for (const auto& [key, value] : parts.metadata) metadata.set(key, value);
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"iconState", Value(state.iconState.vector())},
                    {"metrics", Value(state.metrics.vector())},
                    {"metadata", Value(metadata)},
                    {"icons", Value(Dictionary{})},
                    {"unavailableBundleIdentifiers", Value(parts.unavailable)},
                    {"installedApps", dataOf(Value(parts.installedApps))},
                    {"observedAtUTC", Value(parts.observedAtUTC)}};
}

}  // namespace tessaloom::testing
