// The apply transport's side of a fresh read, for its tests, fuzz target and benchmarks: a
// reader configuration for a captured phone, an apply worker that answers from a script,
// read envelopes built from a phone state, and installed-app inventories.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::testing {

// A development configuration expecting exactly `identity` (its OS build included).
reading::LiveCustomizationReaderConfiguration applyReaderConfiguration(const model::DeviceLayoutIdentity& identity);

// What the scripted worker was asked and what it still has to answer.
struct ApplyWorkerScript {
  // Each run takes the first answer: the response bytes, or it throws.
  std::deque<std::function<std::vector<uint8_t>()>> answers;
  std::vector<std::vector<uint8_t>> requests;

  void answer(std::vector<uint8_t> response);
  // The binary property list of `response`.
  void answer(const plist::Dictionary& response);
};

// Answers every run from a shared script; a run with no answer left throws
// std::logic_error.
class ScriptedApplyWorker : public reading::DedicatedLayoutBridgeRunning {
 public:
  explicit ScriptedApplyWorker(std::shared_ptr<ApplyWorkerScript> script) : script_(std::move(script)) {}
  exec::Task<std::vector<uint8_t>> run(std::vector<uint8_t> request) override;

 private:
  std::shared_ptr<ApplyWorkerScript> script_;
};

// `count` installed-app records, "com.example.app0" onwards, ordinary user apps.
plist::Array installedAppRecords(int count);
// One ordinary app record of `applicationType` ("User" or "System").
plist::Dictionary installedAppRecord(const std::string& bundleIdentifier, const std::string& applicationType = "User");

// The parts of a read envelope; every part defaults to a read of an unchanged phone.
struct FreshReadParts {
  plist::Array installedApps = installedAppRecords(3);
  plist::Array unavailable;
  std::string observedAtUTC = "2026-03-01T10:00:00.250Z";
  // Metadata entries set over the defaults (added at the end when new).
  plist::Dictionary metadata;
};

// The eight keys a read answers with, describing `state` (its identity, icon state and
// metrics) with schema 1, no icons, an icon sample limit of 0, two equal inventory
// browses, an eligible icon count of the unavailable identifiers' number (the apps on the
// Home Screen, none of them sampled) and a selected icon count of 0.
plist::Dictionary freshReadEnvelope(const model::DeviceLayoutState& state, const FreshReadParts& parts = {});

// The binary property list of `value`, as a data value.
plist::Value dataOf(const plist::Value& value);

}  // namespace tessaloom::testing
