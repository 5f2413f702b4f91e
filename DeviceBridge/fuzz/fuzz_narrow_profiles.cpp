// The narrow Apply profiles and the authored target from outside, through the whole request
// check. Each input starts from one valid request (a Dock order, a Dock exchange, a Dock
// transfer each way, a folder rename, a folder intake each way at its child limit, a
// folder removal, a general folder removal, or the authored target with its flag), mutates
// its profile dictionary and, now and then, its states, payload, metrics or inventory, and
// runs baseline_request_values.
//
// Every call either accepts the request or refuses it with ApplyBridgeError. Anything
// else escapes and is a finding.
//
// Input: byte 0 picks the starting request (modulo 10, in the order above); then 5-byte
// mutations: the kind, then four arguments.
//   kind 0-3: a structural edit of the profile: node, node, operation, argument;
//   kind 4:   the same edit of the baseline, and with bit 3 of the kind byte set of the
//             expected state too, so that both keep agreeing elsewhere;
//   kind 5:   of the expected state; kind 6: of the modern payload;
//   kind 7:   of the metrics, or with bit 3 set of the installed-app inventory; with bit 4
//             set instead, the profile moves to the profile key the first argument picks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "test-support/AuthoredTargetFixtures.h"
#include "test-support/DockProfileRequestFixtures.h"
#include "test-support/DockTransferRequestFixtures.h"
#include "test-support/FolderProfileRequestFixtures.h"
#include "test-support/FolderRemovalRequestFixtures.h"
#include "test-support/GeneralFolderRemovalRequestFixtures.h"
#include "test-support/PlistMutation.h"
#include "test-support/ProfileRequestFixtures.h"

using namespace tessaloom;
using plist::Dictionary;
using plist::Value;
namespace gridcommit = tessaloom::gridcommit;

namespace {

// The request's payloads in the order the mutation kinds 4 to 7 name them.
constexpr std::array<std::string_view, 5> PAYLOAD_KEYS = {"baselineIconState", "expectedReturnedOrder",
                                                          "modernIconState", "metrics", "installedApps"};
constexpr size_t BASELINE = 0;
constexpr size_t EXPECTED = 1;
constexpr size_t MODERN = 2;
constexpr size_t METRICS = 3;
constexpr size_t INVENTORY = 4;

constexpr std::array<std::string_view, 8> PROFILE_KEYS = {
    gridcommit::DOCK_ORDER_APPLY_KEY,     gridcommit::DOCK_EXCHANGE_APPLY_KEY,
    gridcommit::DOCK_TRANSFER_APPLY_KEY,  gridcommit::FOLDER_NAME_APPLY_KEY,
    gridcommit::FOLDER_INTAKE_APPLY_KEY,  gridcommit::FOLDER_REMOVAL_GENERAL_APPLY_KEY,
    gridcommit::FOLDER_REMOVAL_APPLY_KEY, gridcommit::AUTHORED_TARGET_APPLY_KEY};

// One starting request: its decoded parts, its profile and the request built from them
// (payloads serialised), made once per process.
struct StartingRequest {
  testing::ProfileRequestCase parts;
  bool authored = false;
  Dictionary request;
};

StartingRequest narrow(testing::ProfileRequestCase c) {
  Dictionary request = testing::makeProfileRequest(c);
  return StartingRequest{std::move(c), false, std::move(request)};
}

StartingRequest authored() {
  testing::ProfileRequestCase c{std::string(gridcommit::AUTHORED_TARGET_APPLY_KEY), testing::authoredTargetParts(),
                                Value(testing::authoredTargetProfile())};
  Dictionary request = testing::makeAuthoredTargetRequest(c.parts, c.profile);
  return StartingRequest{std::move(c), true, std::move(request)};
}

const std::vector<StartingRequest>& startingRequests() {
  static const std::vector<StartingRequest> kRequests = [] {
    std::vector<StartingRequest> requests;
    requests.push_back(narrow(testing::dockOrderCase()));
    requests.push_back(narrow(testing::dockExchangeCase()));
    requests.push_back(narrow(testing::dockTransferCase("dockToHome")));
    requests.push_back(narrow(testing::dockTransferCase("homeToDock")));
    requests.push_back(narrow(testing::folderNameCase()));
    requests.push_back(narrow(testing::folderIntakeCase(true, 8)));
    requests.push_back(narrow(testing::folderIntakeCase(false, 9)));
    requests.push_back(narrow(testing::folderRemovalCase()));
    requests.push_back(narrow(testing::generalFolderRemovalCase()));
    requests.push_back(authored());
    return requests;
  }();
  return kRequests;
}

// Every key and string of the starting requests' parts, every profile key, member and
// operation name, and a few words the checks look for: what a mutation writes in place of
// a key or a string.
const testing::PlistMutator& mutator() {
  static const testing::PlistMutator kMutator = [] {
    std::set<std::string> texts{"",
                                "folder",
                                "custom",
                                "app",
                                "dock",
                                "small",
                                "medium",
                                "large",
                                "dockToHome",
                                "homeToDock",
                                "homeToFolder",
                                "folderToHome",
                                "listType",
                                "iconType",
                                "gridSize",
                                "uniqueIdentifier",
                                "folder:",
                                "homeScreenIconMaxPages",
                                "homeScreenIconFolderRows",
                                "homeScreenIconFolderColumns",
                                std::string(300, 'a'),
                                "\xC3\xA9"};
    for (std::string_view key : PROFILE_KEYS) texts.emplace(key);
    for (const gridcommit::NameSet* names :
         {&gridcommit::DOCK_ORDER_QUALIFICATION_KEYS, &gridcommit::DOCK_TRANSFER_APPLY_KEYS,
          &gridcommit::FOLDER_INTAKE_APPLY_KEYS, &gridcommit::FOLDER_REMOVAL_APPLY_KEYS,
          &gridcommit::FOLDER_REMOVAL_GENERAL_APPLY_KEYS, &gridcommit::AUTHORED_TARGET_APPLY_KEYS,
          &gridcommit::ALL_LAYOUT_OPERATIONS, &gridcommit::MODERN_ROOT_KEYS}) {
      texts.insert(names->begin(), names->end());
    }
    for (const StartingRequest& start : startingRequests()) {
      const testing::ApplyRequestParts& parts = start.parts.parts;
      for (const Value* value :
           {&parts.baseline, &parts.expected, &parts.modern, &parts.metrics, &parts.inventory, &start.parts.profile}) {
        testing::collectTexts(*value, texts);
      }
    }
    return testing::PlistMutator(texts, {.smallIntegerBase = 8, .realDivisor = 2.0, .integerNudge = 4});
  }();
  return kMutator;
}

const Value& partOf(const testing::ApplyRequestParts& parts, size_t which) {
  switch (which) {
    case BASELINE: return parts.baseline;
    case EXPECTED: return parts.expected;
    case MODERN: return parts.modern;
    case METRICS: return parts.metrics;
    default: return parts.inventory;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<StartingRequest>& starts = startingRequests();
  const StartingRequest& start = starts[data[0] % starts.size()];
  const testing::PlistMutator& edits = mutator();

  Value profile = start.parts.profile;
  std::string profileKey = start.parts.key;
  std::array<Value, PAYLOAD_KEYS.size()> payloads;
  std::array<bool, PAYLOAD_KEYS.size()> edited{};
  auto payload = [&](size_t which) -> Value& {
    if (!edited[which]) {
      payloads[which] = partOf(start.parts.parts, which);
      edited[which] = true;
    }
    return payloads[which];
  };
  for (size_t at = 1; at + 5 <= size; at += 5) {
    const uint8_t kind = data[at];
    const uint8_t a = data[at + 1], b = data[at + 2], c = data[at + 3], d = data[at + 4];
    switch (kind % 8) {
      case 4:
        edits.structuralEdit(payload(BASELINE), a, b, c, d);
        if (kind & 8) edits.structuralEdit(payload(EXPECTED), a, b, c, d);
        break;
      case 5: edits.structuralEdit(payload(EXPECTED), a, b, c, d); break;
      case 6: edits.structuralEdit(payload(MODERN), a, b, c, d); break;
      case 7:
        if (kind & 16) {
          profileKey = PROFILE_KEYS[a % PROFILE_KEYS.size()];
        } else {
          edits.structuralEdit(payload((kind & 8) ? INVENTORY : METRICS), a, b, c, d);
        }
        break;
      default: edits.structuralEdit(profile, a, b, c, d);
    }
  }

  // The request again, its profile under the chosen key and each edited payload in its
  // binary form; a value the binary form cannot hold stays as it was.
  Dictionary request;
  for (const auto& [key, value] : start.request) {
    if (key != start.parts.key) request.set(key, value);
  }
  request.set(profileKey, profile);
  for (size_t which = 0; which < PAYLOAD_KEYS.size(); ++which) {
    if (!edited[which]) continue;
    try {
      request.set(std::string(PAYLOAD_KEYS[which]), Value(plist::writeBinary(payloads[which])));
    } catch (const plist::PlistError&) {
    }
  }

  const testing::ApplyRequestDevice device = testing::simulatedPhoneDevice();
  try {
    gridcommit::detail::baseline_request_values(Value(request), device.identifier, device.model, device.osVersion,
                                                start.authored);
  } catch (const gridcommit::ApplyBridgeError&) {
  }
  return 0;
}
